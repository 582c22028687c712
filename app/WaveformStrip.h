// TWaveformStrip: the sound's waveform above the paint boxes, a lane per channel (the first
// channel at the bottom, beside its box, as the boxes stand), drawn from the document's peaks:
// each pixel column the lowest and highest sample of the picture columns that column of the
// boxes shows, so that it follows the time zoom and scroll. The play position, the time
// selection and the playback cursor are drawn over it as over the boxes. Empty (dark) while
// there is no sound to show.
#pragma once

#include "PictureView.h"
#include "WavePeaks.h"

#include <QWidget>

#include <functional>

namespace tessaly {

class PaintBox;

class TWaveformStrip : public QWidget {
public:
    TWaveformStrip(QWidget* pParent, const PaintBox* pMarks);
    // What is drawn: the peaks (null or empty: none) and the view, asked on every paint.
    std::function<const TWavePeaks*()> fnPeaks;
    std::function<TPictureView()> fnView;
    // Lanes of this many pixels each.
    static constexpr int kLaneHeight = 36;
    // The lowest and highest sample drawn at pixel column x of a lane, from the peaks and the
    // view in a box iBoxWidth wide; false where no column is shown.
    static bool RangeAt(const TWavePeaks& peaks, const TPictureView& view, int iBoxWidth,
                        int iChannel, int x, TWavePeaks::TRange& range);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const PaintBox* m_pMarks; // the box whose marks (play position, selection, cursor) it shows
};

} // namespace tessaly
