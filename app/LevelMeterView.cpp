/*
 * Draws a level meter with a clip light and puts the same readings into words. A repeating timer
 * asks the caller's function for the current levels and keeps the answer; painting and text both
 * work from that kept copy, so neither asks the source again. The light depends on a separate
 * clock, started by a clipped reading.
 */
#include "LevelMeterView.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tessaly {
namespace {

constexpr int kLightWidth = 8;

// Where a level stands along a bar of w pixels: kFloorDb at the left end, 0 dBFS at the right.
int BarX(double dFraction, int w) {
    const double dDb = TLevels::Decibels(dFraction);
    // NaN would pass through the clamp below, and lround has no defined result for it.
    if (!std::isfinite(dDb)) return 0;
    // For example, -30 dB gives 1 - 30/60 = 0.5, half the bar; levels below the floor clamp to 0.
    const double dShare = 1.0 - dDb / TLevelMeterView::kFloorDb;
    return static_cast<int>(std::lround(std::clamp(dShare, 0.0, 1.0) * w));
}

} // namespace

TLevelMeterView::TLevelMeterView(std::function<TLevels()> fnLevels, QWidget* pParent)
    : QWidget(pParent), m_fnLevels(std::move(fnLevels)) {
    // The text spells out the floor and the hold time, so it must follow kFloorDb and kClipHoldMs.
    setToolTip(QStringLiteral(
        "Level of what is heard, channel by channel: RMS (bar) and peak (line), -60 to 0 dBFS "
        "(a full-scale sine: peak 0, RMS -3); the light turns red for 2 s when a sample reaches "
        "full scale"));
    // Asked all along, also while nothing plays: the light goes off when its time is up.
    m_timer.setInterval(kIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &TLevelMeterView::Update);
    m_timer.start();
}

bool TLevelMeterView::ClipLit() const {
    // elapsed() is undefined on a timer never started, hence isValid() first.
    return m_sinceClip.isValid() && m_sinceClip.elapsed() < kClipHoldMs;
}

void TLevelMeterView::Update() {
    const bool bWasLit = ClipLit();
    const TLevels levels = m_fnLevels ? m_fnLevels() : TLevels();
    // Each clipped reading restarts the hold, so it counts from the latest one.
    if (levels.bClipped) m_sinceClip.start();
    const bool bChanged = levels.iChannels != m_levels.iChannels || levels.peak != m_levels.peak ||
                          levels.rms != m_levels.rms || ClipLit() != bWasLit;
    m_levels = levels;
    if (bChanged) update();
}

QString TLevelMeterView::Text() const {
    if (m_levels.iChannels == 0) return QStringLiteral("No sound");
    QString s;
    for (int c = 0; c < m_levels.iChannels; ++c) {
        if (c > 0) s += QStringLiteral("; ");
        if (m_levels.iChannels == 2) s += c == 0 ? QStringLiteral("L ") : QStringLiteral("R ");
        s += QStringLiteral("%1 dBFS peak, %2 RMS")
                 .arg(TLevels::Decibels(m_levels.peak[c]), 0, 'f', 1)
                 .arg(TLevels::Decibels(m_levels.rms[c]), 0, 'f', 1);
    }
    return s;
}

void TLevelMeterView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int w = std::max(width() - kLightWidth - 2, 1), h = height();
    painter.fillRect(0, 0, w, h, QColor(40, 40, 40));
    // At least 1, since the bar height divides by it even without sound.
    const int C = std::max(m_levels.iChannels, 1);
    // With a height of 20 and two channels, bars are 18 / 2 - 1 = 8 high, at y 1 and 10.
    const int iBar = std::max((h - 2) / C - 1, 1);
    for (int c = 0; c < m_levels.iChannels; ++c) {
        const int y = 1 + c * (iBar + 1);
        const int xRms = BarX(m_levels.rms[c], w), xPeak = BarX(m_levels.peak[c], w);
        painter.fillRect(0, y, xRms, iBar, QColor(60, 190, 80));
        // The last 6 dB before full scale in yellow, the top itself in red.
        const QColor peak = m_levels.peak[c] >= 32767.0 / 32768 ? QColor(230, 40, 40)
                            : m_levels.peak[c] >= 0.5           ? QColor(240, 210, 60)
                                                                : QColor(170, 240, 170);
        // The line ends at the peak's place, but stays inside the left edge for very low peaks.
        painter.fillRect(std::max(xPeak - 2, 0), y, 2, iBar, peak);
    }
    const QRect light(width() - kLightWidth, (h - kLightWidth) / 2, kLightWidth, kLightWidth);
    painter.fillRect(light, ClipLit() ? QColor(240, 30, 30) : QColor(70, 20, 20));
}

} // namespace tessaly
