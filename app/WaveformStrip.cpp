/*
 * Paints the waveform strip from peaks and a view fetched through callbacks on each paint, so the
 * strip keeps no copy of either. Each pixel column goes through RangeAt, which turns it into
 * picture columns and then into a lowest and highest sample. The marks are read from the box
 * passed to the constructor, which must outlive the strip.
 */
#include "WaveformStrip.h"

#include "PaintBox.h"
#include "Rulers.h"

#include <QPainter>

#include <algorithm>

namespace tessaly {

TWaveformStrip::TWaveformStrip(QWidget* pParent, const PaintBox* pMarks)
    : QWidget(pParent), m_pMarks(pMarks) {
    // Qt skips clearing the background with this attribute, so paintEvent has to fill the whole
    // widget before any early return.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setToolTip(QStringLiteral("The waveform (Ctrl+Shift+W shows or hides it): the lowest and "
                              "highest sample under each pixel"));
}

// The picture columns box pixel x shows, as the boxes draw them.
bool TWaveformStrip::RangeAt(const TWavePeaks& peaks, const TPictureView& view, int iBoxWidth,
                             int iChannel, int x, TWavePeaks::TRange& range) {
    const int c0 = view.ColumnUnder(x, iBoxWidth);
    // The end is exclusive and at least one past c0: zoomed in, x and x + 1 may both fall on
    // column 7, giving 7 to 8 instead of an empty range.
    const int c1 = std::max(c0 + 1, view.ColumnUnder(x + 1, iBoxWidth));
    if (c1 <= 0 || c0 >= peaks.Columns()) return false;
    range = peaks.Range(iChannel, c0, c1);
    return true;
}

void TWaveformStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(24, 24, 28));
    const TWavePeaks* pPeaks = fnPeaks ? fnPeaks() : nullptr;
    if (!pPeaks || pPeaks->IsEmpty() || !fnView) return;
    const TPictureView view = fnView();
    // RangeAt needs this width rather than the strip's own, or the waveform would drift from the
    // picture's columns.
    const int W = m_pMarks->Width(); // the boxes' lattice width: their pixels' columns
    const int iLanes = pPeaks->Channels();
    const int iLane = height() / std::max(1, iLanes);
    for (int k = 0; k < iLanes; ++k) {
        // With two lanes in a height of 72, channel 0 starts at 36 and channel 1 at 0; a sample of
        // 16384 in channel 0 lands at 54 - 0.5 * 17, row 45.
        const int iTop = (iLanes - 1 - k) * iLane; // the first channel lowest
        const double dMiddle = iTop + iLane / 2.0, dHalf = iLane / 2.0 - 1;
        painter.setPen(QColor(60, 60, 70));
        painter.drawLine(0, static_cast<int>(dMiddle), W - 1, static_cast<int>(dMiddle));
        painter.setPen(QColor(120, 200, 255));
        for (int x = 0; x < std::min(W, width()); ++x) {
            TWavePeaks::TRange r;
            if (!RangeAt(*pPeaks, view, W, k, x, r)) continue;
            const int yHigh =
                static_cast<int>(dMiddle - std::clamp(r.hi / 32768.0, -1.0, 1.0) * dHalf);
            const int yLow =
                static_cast<int>(dMiddle - std::clamp(r.lo / 32768.0, -1.0, 1.0) * dHalf);
            painter.drawLine(x, yHigh, x, yLow);
        }
        if (iLanes == 2) {
            painter.setPen(QColor(200, 200, 200));
            painter.drawText(2, iTop + 11, k == 0 ? QStringLiteral("L") : QStringLiteral("R"));
        }
    }
    const double dFrom = m_pMarks->SelectionFromX(), dTo = m_pMarks->SelectionToX();
    // Drawn after the lanes so that the shade lies over the waveform; a negative start or an empty
    // span draws nothing.
    if (dFrom >= 0 && dTo > dFrom)
        painter.fillRect(QRectF(dFrom, 0, dTo - dFrom, height()), SelectionShade());
    if (m_pMarks->PlayX() >= 0) {
        painter.setPen(PlayPositionColour());
        const int x = static_cast<int>(m_pMarks->PlayX());
        painter.drawLine(x, 0, x, height());
    }
    if (m_pMarks->CursorX() >= 0) {
        painter.setPen(QColor(255, 200, 0));
        const int x = static_cast<int>(m_pMarks->CursorX());
        painter.drawLine(x, 0, x, height());
    }
}

} // namespace tessaly
