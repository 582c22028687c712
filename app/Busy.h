// While a long operation runs inside a command: user input to the application is swallowed (no
// command can start in the middle of another), Escape is remembered for the operation's
// cancel poll, and the window keeps painting itself and its progress bar. A dialog the
// operation opens gets its input as usual.
#pragma once

#include "Progress.h"

#include <QObject>

class QProgressBar;

namespace tessaly {

class BusyScope : public QObject {
public:
    BusyScope();
    ~BusyScope() override;
    // Lets pending paints and timers run, at most every few milliseconds.
    static void KeepAlive();

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
};

// The window's progress bar as the operations see it; it keeps the window alive while busy.
class BarProgress : public Progress {
public:
    explicit BarProgress(QProgressBar* pBar) : m_pBar(pBar) {}

protected:
    void Changed() override;

private:
    QProgressBar* m_pBar;
};

} // namespace tessaly
