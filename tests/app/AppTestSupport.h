// For the window's tests: settings of their own, never the user's; one way of starting and
// closing the window; answers to the modal dialogs it opens.
#pragma once

#include "MainWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace tessaly::test {

// Points the settings at a fresh folder for the rest of the process.
inline void UseFreshSettings() {
    static QTemporaryDir s_folder;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, s_folder.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, s_folder.path());
}

// The window of one test: made with an undo folder of its own and shown in Start (init), its
// history and folder removed and the window gone in Close (cleanup).
class WindowFixture {
public:
    // bActive: also waits for the window to be the active one (keys go to its shortcuts).
    void Start(bool bActive = false) {
        m_pUndoParent = std::make_unique<QTemporaryDir>();
        m_pForm = std::make_unique<TForm1>(m_pUndoParent->path());
        m_pForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pForm.get()));
        if (!bActive) return;
        QApplication::setActiveWindow(m_pForm.get());
        QVERIFY(QTest::qWaitForWindowActive(m_pForm.get()));
    }
    void Close() {
        if (!m_pForm) return;
        m_pForm->FormClose(true);
        m_pForm.reset();
        m_pUndoParent.reset();
    }
    TForm1& Form() { return *m_pForm; }
    QString UndoParent() const { return m_pUndoParent->path(); }

private:
    std::unique_ptr<QTemporaryDir> m_pUndoParent;
    std::unique_ptr<TForm1> m_pForm;
};

// Keeps looking until a modal widget is up that act answers (returning true), once.
inline void ActOnNextModal(std::function<bool(QWidget*)> act) {
    auto* pTimer = new QTimer;
    QObject::connect(pTimer, &QTimer::timeout, [pTimer, act] {
        QWidget* pModal = QApplication::activeModalWidget();
        if (pModal && act(pModal)) {
            pTimer->stop();
            pTimer->deleteLater();
        }
    });
    pTimer->start(10);
}

// The same, pressing the button pick finds.
inline void AnswerNextModal(std::function<QAbstractButton*(QWidget*)> pick) {
    ActOnNextModal([pick](QWidget* pModal) {
        QAbstractButton* pButton = pick(pModal);
        if (pButton) pButton->click();
        return pButton != nullptr;
    });
}

inline QAbstractButton* MessageBoxButton(QWidget* pModal, QMessageBox::StandardButton which) {
    auto* pBox = qobject_cast<QMessageBox*>(pModal);
    return pBox ? pBox->button(which) : nullptr;
}

} // namespace tessaly::test
