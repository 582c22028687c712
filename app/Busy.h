// While a long operation runs inside a command: user input to the application is swallowed (no
// command can start in the middle of another), Escape and the window's Cancel button are
// remembered for the operation's cancel poll, and the window keeps painting itself and its
// progress bar. A dialog the operation opens gets its input as usual.
#pragma once

#include "Progress.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QAbstractButton;
class QLabel;
class QProgressBar;

namespace tessaly {

class BusyScope : public QObject {
public:
    BusyScope();
    ~BusyScope() override;
    // Lets pending paints and timers run, at most every few milliseconds.
    static void KeepAlive();
    // The button that does what Escape does while an operation runs: its clicks get through
    // (the window's Cancel; none: null).
    static void SetCancelButton(QAbstractButton* pButton);
    // Whether the operation was cancelled: its cancel poll answered yes, or a question it asked
    // (the channel dialog) was cancelled and said so through NoteCancelled.
    bool Cancelled() const;
    static void NoteCancelled();

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
};

// What the window shows of an operation that takes long: a label that says what is being done
// and how far it is ("Loading music.wav  42%"), and the Cancel button, both shown once the
// operation has run iShownAfterMs and hidden when it ends.
struct BusyShow {
    QLabel* pLabel = nullptr;
    QAbstractButton* pCancel = nullptr;
    int iShownAfterMs = 500;
};

// The window's progress bar as the operations see it; it keeps the window alive while busy.
class BarProgress : public Progress {
public:
    explicit BarProgress(QProgressBar* pBar) : m_pBar(pBar) {}
    BarProgress(QProgressBar* pBar, const BusyShow& show, const QString& sWhat);
    ~BarProgress() override;
    BarProgress(const BarProgress&) = delete;
    BarProgress& operator=(const BarProgress&) = delete;

protected:
    void Changed() override;

private:
    void ShowWhatIsDone();

    QProgressBar* m_pBar;
    BusyShow m_show;
    QString m_sWhat;
    QElapsedTimer m_since;
    bool m_bShown = false;
};

} // namespace tessaly
