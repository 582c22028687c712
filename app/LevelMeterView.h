// The level meter beside the readout: each channel's RMS (a bar) and peak (a line) in dBFS of
// what is heard, from the samples handed to the sound server, and a clip light that turns red
// when a sample reaches full scale and holds so for a while.
#pragma once

#include "LevelMeter.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace tessaly {

class TLevelMeterView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kFloorDb = -60.0; // the bars' left end
    static constexpr int kClipHoldMs = 2000;
    static constexpr double kWindowSeconds = 0.05; // of the levels shown

    // fnLevels: the levels heard now, asked every kIntervalMs.
    TLevelMeterView(std::function<TLevels()> fnLevels, QWidget* pParent);
    const TLevels& Levels() const { return m_levels; }
    bool ClipLit() const;
    // "L -3.0 dBFS peak, -6.0 RMS; R ...", or "No sound" when nothing is heard.
    QString Text() const;
    // Asks for the levels now (as the timer does).
    void Update();

protected:
    void paintEvent(QPaintEvent* pEvent) override;

private:
    static constexpr int kIntervalMs = 30;
    std::function<TLevels()> m_fnLevels;
    TLevels m_levels;
    QElapsedTimer m_sinceClip; // invalid: never lit
    QTimer m_timer;
};

} // namespace tessaly
