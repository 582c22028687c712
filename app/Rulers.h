// The rulers beside the paint boxes: time along the bottom (seconds, then minutes), frequency
// at the left of each paint box (Hz, kHz). They read what they show from the window through
// the functions they are given, and are repainted when the view, the rate or the layout change.
#pragma once

#include "ColourMaps.h"
#include "FrequencyAxis.h"

#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace tessaly {

// The smallest step of the list at least iMinPixels apart on a scale of dUnitsPerPixel; the
// largest when none is.
double TickStep(double dUnitsPerPixel, int iMinPixels, const std::vector<double>& steps);
// Tick labels: "0.5 s", "12 s", "1:30", "29:59.5", "1:00:00"; "500", "1.5k" (Hz).
QString TimeTickLabel(double dSeconds, double dStep);
QString FrequencyTickLabel(double dHertz);

// The colours of the play position and the shade of the time selection, on the time ruler and
// over the paint boxes.
inline QColor PlayPositionColour() { return QColor(0, 220, 120); }
inline QColor SelectionShade() { return QColor(90, 150, 255, 80); }

// What a ruler measures along one paint box: a value (seconds or Hz) at each pixel of its
// length, and back; none (nothing drawn) while the picture or the rate is unknown.
struct RulerScale {
    std::function<bool()> fnKnown;
    std::function<double(double dPixel)> fnValueAt;
    std::function<double(double dValue)> fnPixelOf;
    int iFrom = 0, iLength = 0; // the paint box's span along the ruler, in ruler pixels
    // How the frequencies are laid out (the time ruler is always even).
    TFrequencyAxis axis = TFrequencyAxis::Linear;
};

struct RulerTick {
    int iPosition; // in ruler pixels, the paint box's offset (iFrom) included
    QString sLabel;
    bool operator==(const RulerTick&) const = default;
};

// The ticks of a scale between the values at its two ends, in ascending value: every multiple
// of the step TickStep picks for the ruler (70 pixels apart at least for time, 28 for
// frequency, a coarser step where a frequency label would not fit in five characters). None
// while the scale is unknown or shorter than 2 pixels.
// On a Log axis the ticks are the octaves of 1 kHz from 31.25 Hz up, then, where room is left
// between them (zoomed in), the multiples of the steps from the coarsest down, each kept only
// 28 pixels from every tick before it; on Mel the same without the octaves.
std::vector<RulerTick> TimeTicks(const RulerScale& scale);
std::vector<RulerTick> FrequencyTicks(const RulerScale& scale);

// The colour bar's ticks along a bar iLength pixels high, grey 255 at its top and 0 at its
// bottom: in log scale dB below the loudest ("0", "-20", ... "-60 dB" at the bottom's range), in
// linear scale the amplitude ratio ("1", "0.5", "0"), at least 24 pixels apart. The top one in
// log scale names the unit ("0 dB").
std::vector<RulerTick> ColourBarTicks(bool bLog, double dRangeDb, int iLength);

// The colour map's scale beside the paint boxes: the colours from the brightest grey at the top
// to black at the bottom, and the levels they stand for.
class TColourBar : public QWidget {
public:
    explicit TColourBar(QWidget* pParent) : QWidget(pParent) {}
    TColourMap map = TColourMap::Grey;
    bool bLog = true;
    double dRangeDb = 60;

protected:
    void paintEvent(QPaintEvent*) override;
};

class TTimeRuler : public QWidget {
public:
    explicit TTimeRuler(QWidget* pParent) : QWidget(pParent) {}
    RulerScale scale;
    // The play position and the time selection [from, to), at ruler x; negative: none.
    void SetMarks(double dPlayX, double dFromX, double dToX);
    // Presses, moves with a button held and releases of the left button, at ruler x.
    std::function<void(int x)> onPress, onDrag, onRelease;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;

private:
    double m_dPlayX = -1.0, m_dFromX = -1.0, m_dToX = -1.0;
};

class TFrequencyRuler : public QWidget {
public:
    explicit TFrequencyRuler(QWidget* pParent);
    std::vector<RulerScale> scales; // one per paint box shown

    // Where a tick's label is written: beside the tick, right-aligned, held inside its box's
    // span (the top label below the top, the bottom one above the bottom). Its font holds five
    // characters in the strip's width.
    QRect LabelRect(const RulerScale& s, const RulerTick& tick) const;
    int LabelWidth() const;
    // Presses, moves with a button held and releases of the left button, at ruler y, with the
    // keyboard's modifiers: a band drawn on the ruler.
    std::function<void(int y, Qt::KeyboardModifiers modifiers)> onPress, onDrag, onRelease;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
};

} // namespace tessaly
