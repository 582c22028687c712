#include "Busy.h"

#include "Cancel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QProgressBar>

namespace tessaly {
namespace {

int s_iBusy = 0;
bool s_bEscape = false;
CancelPoll s_pPreviousPoll = nullptr;

bool EscapeSeen() {
    BusyScope::KeepAlive();
    const bool b = s_bEscape;
    s_bEscape = false;
    return b;
}

bool IsUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
    case QEvent::FileOpen:
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

} // namespace

BusyScope::BusyScope() {
    if (s_iBusy++ == 0) {
        s_bEscape = false;
        qApp->installEventFilter(this);
        s_pPreviousPoll = SetCancelPoll(EscapeSeen);
    }
}

BusyScope::~BusyScope() {
    if (--s_iBusy == 0) {
        SetCancelPoll(s_pPreviousPoll);
        qApp->removeEventFilter(this);
    }
}

void BusyScope::KeepAlive() {
    static QElapsedTimer s_timer;
    if (s_timer.isValid() && s_timer.elapsed() < 30) return;
    s_timer.start();
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
}

bool BusyScope::eventFilter(QObject* pWatched, QEvent* pEvent) {
    if (!IsUserInput(pEvent->type())) return false;
    // A dialog or message box the operation opens (the channel question, "Empty data!") is
    // there to be answered.
    if (QWidget* pModal = QApplication::activeModalWidget()) {
        auto* pWidget = qobject_cast<QWidget*>(pWatched);
        if (pWidget && (pWidget == pModal || pModal->isAncestorOf(pWidget))) return false;
        if (pWatched->isWindowType()) return false; // the dialog's own window
    }
    if (pEvent->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(pEvent)->key() == Qt::Key_Escape)
        s_bEscape = true;
    return true; // swallowed
}

void BarProgress::Changed() {
    m_pBar->setRange(Min(), Max());
    m_pBar->setValue(Position());
    if (s_iBusy > 0) BusyScope::KeepAlive();
}

} // namespace tessaly
