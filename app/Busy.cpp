#include "Busy.h"

#include "Cancel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QWindow>

namespace tessaly {
namespace {

int s_iBusy = 0;
bool s_bEscape = false;
bool s_bCancelled = false; // during the outermost scope
CancelPoll s_pPreviousPoll = nullptr;
QPointer<QAbstractButton> s_pCancel; // the window may go before the next one comes

bool EscapeSeen() {
    BusyScope::KeepAlive();
    const bool b = s_bEscape;
    s_bEscape = false;
    s_bCancelled = s_bCancelled || b;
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

bool IsMouseButton(QEvent::Type type) {
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
           type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
}

// A press, move or release meant for the Cancel button shown: to the button itself, or to its
// window (which hands it on to the widget under the pointer) where the button lies.
bool ForCancel(QObject* pWatched, QEvent* pEvent) {
    if (!s_pCancel || !s_pCancel->isVisible() || !IsMouseButton(pEvent->type())) return false;
    if (pWatched == s_pCancel) return true;
    auto* pWindow = qobject_cast<QWindow*>(pWatched);
    if (!pWindow || pWindow != s_pCancel->window()->windowHandle()) return false;
    const QPoint at = static_cast<QMouseEvent*>(pEvent)->position().toPoint();
    return s_pCancel->rect().contains(s_pCancel->mapFrom(s_pCancel->window(), at));
}

} // namespace

void BusyScope::SetCancelButton(QAbstractButton* pButton) {
    s_pCancel = pButton;
    if (pButton) QObject::connect(pButton, &QAbstractButton::clicked, [] { s_bEscape = true; });
}

BusyScope::BusyScope() {
    if (s_iBusy++ == 0) {
        s_bEscape = false;
        s_bCancelled = false;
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

bool BusyScope::Cancelled() const { return s_bCancelled; }

void BusyScope::NoteCancelled() {
    if (s_iBusy > 0) s_bCancelled = true;
}

void BusyScope::KeepAlive() {
    static QElapsedTimer s_timer;
    if (s_timer.isValid() && s_timer.elapsed() < 30) return;
    s_timer.start();
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
}

bool BusyScope::eventFilter(QObject* pWatched, QEvent* pEvent) {
    if (!IsUserInput(pEvent->type()) || ForCancel(pWatched, pEvent)) return false;
    // A dialog or message box the operation opens (the channel question, "Empty data!") is
    // there to be answered.
    if (QWidget* pModal = QApplication::activeModalWidget()) {
        auto* pWidget = qobject_cast<QWidget*>(pWatched);
        if (pWidget && (pWidget == pModal || pModal->isAncestorOf(pWidget))) return false;
        if (pWatched->isWindowType()) return false; // the dialog's own window
    }
    const bool bEscape =
        (pEvent->type() == QEvent::KeyPress || pEvent->type() == QEvent::ShortcutOverride) &&
        static_cast<QKeyEvent*>(pEvent)->key() == Qt::Key_Escape;
    // Escape's shortcut (clearing a selection) would take the key before it is pressed: taken
    // over here, it comes as the key press the cancel poll waits for.
    if (bEscape && pEvent->type() == QEvent::ShortcutOverride) pEvent->accept();
    else if (bEscape) s_bEscape = true;
    return true; // swallowed
}

BarProgress::BarProgress(QProgressBar* pBar, const BusyShow& show, const QString& sWhat)
    : m_pBar(pBar), m_show(show), m_sWhat(sWhat) {
    m_since.start();
}

BarProgress::~BarProgress() {
    if (!m_bShown) return;
    if (m_show.pLabel) m_show.pLabel->hide();
    if (m_show.pCancel) m_show.pCancel->hide();
}

void BarProgress::Changed() {
    m_pBar->setRange(Min(), Max());
    m_pBar->setValue(Position());
    if (m_since.isValid() && m_since.elapsed() >= m_show.iShownAfterMs) ShowWhatIsDone();
    if (s_iBusy > 0) BusyScope::KeepAlive();
}

void BarProgress::ShowWhatIsDone() {
    if (!m_show.pLabel) return;
    const long long iSpan = static_cast<long long>(Max()) - Min();
    const long long iPercent =
        iSpan > 0 ? (static_cast<long long>(Position()) - Min()) * 100 / iSpan : 0;
    m_show.pLabel->setText(m_sWhat + QStringLiteral("  %1%").arg(iPercent));
    if (m_bShown) return;
    m_bShown = true;
    m_show.pLabel->show();
    m_show.pLabel->raise();
    if (m_show.pCancel) {
        m_show.pCancel->show();
        m_show.pCancel->raise();
    }
}

} // namespace tessaly
