// The rulers beside the paint boxes: time along the bottom (seconds, then minutes), frequency
// at the left of each paint box (Hz, kHz). They read what they show from the window through
// the functions they are given, and are repainted when the view, the rate or the layout change.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace tessaly {

// The smallest step of the list at least iMinPixels apart on a scale of dUnitsPerPixel; the
// largest when none is.
double TickStep(double dUnitsPerPixel, int iMinPixels, const std::vector<double>& steps);
// Tick labels: "0.5 s", "12 s", "1:30", "1:00:00"; "500", "1.5k" (Hz).
QString TimeTickLabel(double dSeconds, double dStep);
QString FrequencyTickLabel(double dHertz);

// What a ruler measures along one paint box: a value (seconds or Hz) at each pixel of its
// length, and back; none (nothing drawn) while the picture or the rate is unknown.
struct RulerScale {
    std::function<bool()> fnKnown;
    std::function<double(double dPixel)> fnValueAt;
    std::function<double(double dValue)> fnPixelOf;
    int iFrom = 0, iLength = 0; // the paint box's span along the ruler, in ruler pixels
};

struct RulerTick {
    int iPosition; // in ruler pixels, the paint box's offset (iFrom) included
    QString sLabel;
    bool operator==(const RulerTick&) const = default;
};

// The ticks of a scale between the values at its two ends, in ascending value: every multiple
// of the step TickStep picks for the ruler (70 pixels apart at least for time, 28 for
// frequency). None while the scale is unknown or shorter than 2 pixels.
std::vector<RulerTick> TimeTicks(const RulerScale& scale);
std::vector<RulerTick> FrequencyTicks(const RulerScale& scale);

class TTimeRuler : public QWidget {
public:
    explicit TTimeRuler(QWidget* pParent) : QWidget(pParent) {}
    RulerScale scale;

protected:
    void paintEvent(QPaintEvent*) override;
};

class TFrequencyRuler : public QWidget {
public:
    explicit TFrequencyRuler(QWidget* pParent) : QWidget(pParent) {}
    std::vector<RulerScale> scales; // one per paint box shown

protected:
    void paintEvent(QPaintEvent*) override;
};

} // namespace tessaly
