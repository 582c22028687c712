/*
 * Turns scales into labelled ticks and paints them for the time ruler, the frequency ruler and the
 * colour bar. Each paint event computes its ticks anew from a scale's two functions, pixel to
 * value and value to pixel, so a changed scale needs only a repaint. Time, linear frequency and
 * the colour bar use one step for the whole length, taken from a sorted list so that labels keep
 * their distance; log and mel axes fill the strip greedily from coarse ticks to fine. Mouse events
 * on the rulers go out through callbacks as widget pixels, which the receiver converts.
 */
#include "Rulers.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tessaly {
namespace {

// Must stay in ascending order: TickStep takes the first entry that is large enough. Above a
// minute the steps follow the clock (120, 300, 900) instead of powers of ten.
const std::vector<double> kTimeSteps = {0.001, 0.002, 0.005, 0.01, 0.02, 0.05,  0.1,  0.2, 0.5,
                                        1,     2,     5,     10,   15,   30,    60,   120, 300,
                                        600,   900,   1800,  3600, 7200, 18000, 36000};
// Ascending as well: CurvedFrequencyTicks walks it backwards from the coarsest, and FrequencyTicks
// searches it with upper_bound.
const std::vector<double> kFrequencySteps = {
    1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000, 200000};
constexpr int kMinTimeTickPixels = 70;
constexpr int kMinFrequencyTickPixels = 28;
constexpr qsizetype kFrequencyLabelLength = 5; // what the strip holds: "22.5k", "500"
constexpr int kTickLength = 4;
constexpr int kLabelGap = 2; // between a frequency label and its tick

QColor RulerText() { return QColor(40, 40, 40); }

// Decimals that tell ticks of this step apart.
int DecimalsFor(double dStep) {
    // Counts how often the step must be multiplied by ten to become whole: 0.05 gives 0.5, then 5,
    // so two decimals; 15 needs none. The small tolerance absorbs binary rounding, and three
    // decimals are the limit, enough for the finest step of 0.001.
    int i = 0;
    while (i < 3 &&
           std::abs(dStep * std::pow(10.0, i) - std::round(dStep * std::pow(10.0, i))) > 1e-9)
        ++i;
    return i;
}

} // namespace

// The smallest step whose ticks stand at least iMinPixels apart. For 22050 Hz over 400 pixels,
// 55.125 * 28 is 1543.5, so 2000 is taken. When no step is large enough the last one is returned,
// and ticks may then stand closer. The list must not be empty.
double TickStep(double dUnitsPerPixel, int iMinPixels, const std::vector<double>& steps) {
    for (double d : steps)
        if (d >= dUnitsPerPixel * iMinPixels) return d;
    return steps.back();
}

QString TimeTickLabel(double dSeconds, double dStep) {
    const int iDecimals = DecimalsFor(dStep);
    // Plain seconds serve only while both value and step are under a minute, so one ruler can pass
    // from "50 s" to "1:00".
    if (dStep < 60 && dSeconds < 60)
        return QString::number(dSeconds, 'f', iDecimals) + QStringLiteral(" s");
    // Counted in the step's smallest decimal, so that a half second stays one ("29:59.5") and
    // is never rounded up into the next whole second.
    long long iScale = 1;
    for (int i = 0; i < iDecimals; ++i) iScale *= 10;
    const long long iUnits = std::llround(dSeconds * static_cast<double>(iScale));
    const long long iSeconds = iUnits / iScale, iFraction = iUnits % iScale;
    // For 3725 seconds this gives h = 1, m = 2 and s = 5, shown as "1:02:05". Minutes are padded
    // to two digits only behind an hour, so 125 seconds is "2:05".
    const long long h = iSeconds / 3600, m = iSeconds / 60 % 60, s = iSeconds % 60;
    const QString sMinutes = QStringLiteral("%1").arg(m, h > 0 ? 2 : 1, 10, QChar('0'));
    QString sSeconds = QStringLiteral("%1").arg(s, 2, 10, QChar('0'));
    if (iDecimals > 0)
        sSeconds += '.' + QStringLiteral("%1").arg(iFraction, iDecimals, 10, QChar('0'));
    return h > 0 ? QStringLiteral("%1:%2:%3").arg(h).arg(sMinutes, sSeconds)
                 : QStringLiteral("%1:%2").arg(sMinutes, sSeconds);
}

// The 'g' format drops trailing zeros: 22500 becomes "22.5k" and 2000 becomes "2k". Callers
// compare the label's length with what the strip holds.
QString FrequencyTickLabel(double dHertz) {
    if (dHertz < 1000) return QString::number(dHertz, 'g', 6);
    return QString::number(dHertz / 1000, 'g', 6) + QStringLiteral("k");
}

namespace {

// Every multiple of dStep from dFrom to dTo (either order), as the scale places it. The ends
// are widened by a hair so that a tick falling on an end is not lost to rounding (0.3 / 0.1
// is 2.9999999999999996); each value is k * dStep, never a running sum.
template <class Label>
std::vector<RulerTick> TicksOf(const RulerScale& s, double dFrom, double dTo, double dStep,
                               Label label) {
    std::vector<RulerTick> ticks;
    // A frequency scale may run downwards, its highest value at pixel 0, so the ends are put in
    // order first. From 0.25 to 1 with step 0.5, k runs from 1 to 2 and the ticks are 0.5 and 1.
    const double dLow = std::min(dFrom, dTo), dHigh = std::max(dFrom, dTo);
    const long long k0 = std::llround(std::ceil(dLow / dStep - 1e-9));
    const long long k1 = std::llround(std::floor(dHigh / dStep + 1e-9));
    for (long long k = k0; k <= k1; ++k) {
        const double dValue = static_cast<double>(k) * dStep;
        ticks.push_back(
            {s.iFrom + static_cast<int>(std::lround(s.fnPixelOf(dValue))), label(dValue)});
    }
    return ticks;
}

// Has to be asked before fnValueAt or fnPixelOf is called, as those may rely on what fnKnown
// checks. The length test also keeps the divisions by iLength from meeting zero.
bool Shown(const RulerScale& s) { return s.fnKnown && s.fnKnown() && s.iLength > 1; }

} // namespace

std::vector<RulerTick> TimeTicks(const RulerScale& scale) {
    if (!Shown(scale)) return {};
    // Eight seconds over 800 pixels is 0.01 a pixel; times 70 that is 0.7, so the step is 1 s and
    // nine ticks result, both ends included.
    const double t0 = scale.fnValueAt(0), t1 = scale.fnValueAt(scale.iLength);
    const double dStep =
        TickStep(std::abs(t1 - t0) / scale.iLength, kMinTimeTickPixels, kTimeSteps);
    return TicksOf(scale, t0, t1, dStep, [dStep](double t) { return TimeTickLabel(t, dStep); });
}

namespace {

// Greedy: values in the order given, each kept where it lies within the scale, its label fits,
// it stands at least kMinFrequencyTickPixels from every tick kept before it, and its family is
// legible there: its neighbours in the family (fnBelow, fnAbove: the octave below and above,
// or a step down and up) as far from it on the scale. So a fine step fills in only where the
// scale spreads it out, and no stray multiple of it lands in a gap of coarser ticks.
template <class Below, class Above>
void KeepWhereRoom(const RulerScale& s, const std::vector<double>& values, Below fnBelow,
                   Above fnAbove, std::vector<std::pair<double, RulerTick>>& kept) {
    // Distance is measured in pixels on the scale, since on a curved axis the same difference in
    // hertz is wide in one place and narrow in another.
    const auto far = [&](double a, double b) {
        return std::abs(s.fnPixelOf(a) - s.fnPixelOf(b)) >= kMinFrequencyTickPixels;
    };
    for (double dValue : values) {
        const double dPixel = s.fnPixelOf(dValue);
        // Half a pixel of slack keeps a tick that rounding puts just past an end. Written as a
        // negated range, the test also refuses a value that is not a number.
        if (!(dPixel >= -0.5 && dPixel <= s.iLength + 0.5)) continue;
        const QString sLabel = FrequencyTickLabel(dValue);
        if (sLabel.size() > kFrequencyLabelLength) continue;
        if (!far(dValue, fnBelow(dValue)) || !far(dValue, fnAbove(dValue))) continue;
        // kept carries the ticks of earlier, coarser calls, so a finer value never displaces one
        // of them. Stored positions include iFrom, which is taken off before the comparison with
        // dPixel.
        const bool bRoom = std::all_of(kept.begin(), kept.end(), [&](const auto& k) {
            return std::abs(k.second.iPosition - s.iFrom - dPixel) >= kMinFrequencyTickPixels;
        });
        if (bRoom)
            kept.push_back({dValue, {s.iFrom + static_cast<int>(std::lround(dPixel)), sLabel}});
    }
}

std::vector<RulerTick> CurvedFrequencyTicks(const RulerScale& s) {
    const double f0 = s.fnValueAt(0), f1 = s.fnValueAt(s.iLength);
    // The scale may run either way, and anything below 0 Hz is left out.
    const double dLow = std::max(0.0, std::min(f0, f1)), dHigh = std::max(f0, f1);
    std::vector<std::pair<double, RulerTick>> kept;
    if (s.axis == TFrequencyAxis::Log) {
        std::vector<double> octaves;
        // Doubling from 31.25 passes through 62.5, 125, 250, 500 and 1000, values with short
        // labels. On a log axis they are evenly spaced, and being offered first they get their
        // room before the multiples below.
        for (double f = 31.25; f <= dHigh; f *= 2)
            if (f >= dLow) octaves.push_back(f);
        KeepWhereRoom(
            s, octaves, [](double f) { return f / 2; }, [](double f) { return f * 2; }, kept);
    }
    // Coarsest first, because KeepWhereRoom favours what comes earlier; the other way round, fine
    // ticks would crowd out the round values.
    for (auto it = kFrequencySteps.rbegin(); it != kFrequencySteps.rend(); ++it) {
        const double dStep = *it;
        // The steps shrink from here on, so the first one that is too fine ends the search. For
        // 22050 Hz over 400 pixels the limit is 1600 values: step 20 gives about 1102 and is
        // tried, step 10 gives 2205 and stops the loop.
        if ((dHigh - dLow) / dStep > 4 * s.iLength) break; // finer than a pixel everywhere
        std::vector<double> multiples;
        for (long long k = std::llround(std::ceil(dLow / dStep - 1e-9));
             static_cast<double>(k) * dStep <= dHigh + 1e-9 * dStep; ++k)
            multiples.push_back(static_cast<double>(k) * dStep);
        KeepWhereRoom(
            s, multiples, [dStep](double f) { return f - dStep; },
            [dStep](double f) { return f + dStep; }, kept);
    }
    // The ticks were collected step by step, coarse to fine, and are returned by rising frequency.
    std::sort(kept.begin(), kept.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<RulerTick> ticks;
    for (const auto& k : kept) ticks.push_back(k.second);
    return ticks;
}

} // namespace

std::vector<RulerTick> FrequencyTicks(const RulerScale& scale) {
    if (!Shown(scale)) return {};
    // On a linear axis ticks of one step are equally far apart everywhere, so a single step does
    // for the whole scale.
    if (scale.axis != TFrequencyAxis::Linear) return CurvedFrequencyTicks(scale);
    const double f0 = scale.fnValueAt(0), f1 = scale.fnValueAt(scale.iLength);
    double dStep =
        TickStep(std::abs(f1 - f0) / scale.iLength, kMinFrequencyTickPixels, kFrequencySteps);
    // A label longer than the strip holds ("10.05k") takes the next, coarser step.
    for (;;) {
        std::vector<RulerTick> ticks = TicksOf(scale, f0, f1, dStep, FrequencyTickLabel);
        const bool bFit = std::all_of(ticks.begin(), ticks.end(), [](const RulerTick& tick) {
            return tick.sLabel.size() <= kFrequencyLabelLength;
        });
        if (bFit || dStep >= kFrequencySteps.back()) return ticks;
        // upper_bound finds the first step larger than the present one. There is one, because the
        // line above returns at the largest step, and so the loop ends.
        dStep = *std::upper_bound(kFrequencySteps.begin(), kFrequencySteps.end(), dStep);
    }
}

std::vector<RulerTick> ColourBarTicks(bool bLog, double dRangeDb, int iLength) {
    std::vector<RulerTick> ticks;
    if (iLength < 2) return ticks;
    constexpr int kMinPixels = 24;
    // The level at fraction t of the way up (grey 255 t).
    const double dFull = bLog ? dRangeDb : 1.0;
    // A range of zero, as passed for unreadable text, would divide by zero below; the negated test
    // refuses one that is not a number too.
    if (!(dFull > 0)) return ticks;
    const std::vector<double> steps = bLog ? std::vector<double>{1, 2, 5, 10, 20, 50, 100, 200, 500}
                                           : std::vector<double>{0.05, 0.1, 0.2, 0.25, 0.5, 1};
    // For 60 dB over 300 pixels, 0.2 * 24 is 4.8, so the step is 5. The tick at k = 1 then stands
    // at 5 / 60 * 299, rounded to 25, and reads "-5".
    const double dStep = TickStep(dFull / iLength, kMinPixels, steps);
    for (long long k = 0; static_cast<double>(k) * dStep <= dFull + 1e-9; ++k) {
        const double dBelow = static_cast<double>(k) * dStep; // below the top
        const int y = static_cast<int>(std::lround(dBelow / dFull * (iLength - 1)));
        // Positions count from the top, where the level is full: a linear bar reads 1 there and
        // falls to 0, a logarithmic one starts at "0 dB" and goes negative.
        const QString sLabel = !bLog    ? QString::number(1.0 - dBelow, 'g', 3)
                               : k == 0 ? QStringLiteral("0 dB")
                                        : QString::number(-dBelow, 'g', 4);
        ticks.push_back({y, sLabel});
    }
    return ticks;
}

void TColourBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    constexpr int kBarWidth = 8;
    const int H = height();
    const TColourTable& table = ColourTableOf(map);
    for (int y = 0; y < H; ++y) {
        // The top row takes entry 255 and the bottom row entry 0, the same direction as the ticks.
        // A bar one pixel high would divide by zero and takes the top entry.
        const int iGrey = H > 1 ? 255 - static_cast<int>(std::lround(255.0 * y / (H - 1))) : 255;
        painter.setPen(QColor::fromRgb(table[iGrey]));
        painter.drawLine(0, y, kBarWidth - 1, y);
    }
    painter.setPen(RulerText());
    QFont f = font();
    f.setPixelSize(9);
    painter.setFont(f);
    const int iText = QFontMetrics(f).height();
    for (const RulerTick& tick : ColourBarTicks(bLog, dRangeDb, H)) {
        painter.drawLine(kBarWidth, tick.iPosition, kBarWidth + 2, tick.iPosition);
        // Keeps the first and last labels whole instead of half outside the bar. The inner limit
        // of 0 matters when the bar is lower than the text, as std::clamp needs its bounds in
        // order.
        const int y = std::clamp(tick.iPosition - iText / 2, 0, std::max(0, H - iText));
        painter.drawText(kBarWidth + 3, y, width() - kBarWidth - 3, iText,
                         Qt::AlignLeft | Qt::AlignVCenter, tick.sLabel);
    }
}

void TTimeRuler::SetMarks(double dPlayX, double dFromX, double dToX) {
    // Unchanged marks cause no repaint, so this can be called freely whenever the rulers are
    // refreshed.
    if (dPlayX == m_dPlayX && dFromX == m_dFromX && dToX == m_dToX) return;
    m_dPlayX = dPlayX;
    m_dFromX = dFromX;
    m_dToX = dToX;
    update();
}

void TTimeRuler::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    // Drawn before the ticks so that the labels stay readable on the shade. A negative start, or
    // an end not beyond it, means no selection.
    if (m_dFromX >= 0 && m_dToX > m_dFromX)
        painter.fillRect(QRectF(m_dFromX, 0, m_dToX - m_dFromX, height()), SelectionShade());
    if (m_dPlayX >= 0) {
        painter.setPen(PlayPositionColour());
        painter.drawLine(QPointF(m_dPlayX, 0), QPointF(m_dPlayX, height()));
    }
    painter.setPen(RulerText());
    for (const RulerTick& tick : TimeTicks(scale)) {
        painter.drawLine(tick.iPosition, 0, tick.iPosition, kTickLength);
        painter.drawText(tick.iPosition + 2, 0, 200, height(), Qt::AlignLeft | Qt::AlignVCenter,
                         tick.sLabel);
    }
}

TFrequencyRuler::TFrequencyRuler(QWidget* pParent) : QWidget(pParent) {}

int TFrequencyRuler::LabelWidth() const { return std::max(0, width() - kTickLength - kLabelGap); }

// The largest of the usual sizes in which the widest label of five characters fits the strip.
void TFrequencyRuler::resizeEvent(QResizeEvent* pEvent) {
    QWidget::resizeEvent(pEvent);
    QFont f = QWidget::font();
    // Goes from 11 pixels down to 7 and stops at the first size that fits. If none does, 7 stays
    // set.
    for (int iPixels = 11; iPixels > 6; --iPixels) {
        f.setPixelSize(iPixels);
        if (QFontMetrics(f).horizontalAdvance(QStringLiteral("88.88")) <= LabelWidth()) break;
    }
    setFont(f);
}

QRect TFrequencyRuler::LabelRect(const RulerScale& s, const RulerTick& tick) const {
    const int iHeight = fontMetrics().height();
    // Centres the label on its tick but keeps it inside its own scale, so that labels of two
    // stacked boxes do not run into each other. On a scale of 300 from 0 with text 12 high, the
    // tick at 300 would start its label at 294 and gets 288. The max keeps the bounds in order
    // when the scale is shorter than the text.
    const int iLowest = std::max(s.iFrom, s.iFrom + s.iLength - iHeight);
    return QRect(0, std::clamp(tick.iPosition - iHeight / 2, s.iFrom, iLowest), LabelWidth(),
                 iHeight);
}

void TTimeRuler::mousePressEvent(QMouseEvent* pEvent) {
    if (pEvent->button() == Qt::LeftButton && onPress) onPress(pEvent->position().toPoint().x());
}

void TTimeRuler::mouseMoveEvent(QMouseEvent* pEvent) {
    // Moves are tested with buttons(), the set of those held, because button() names none for a
    // move event.
    if ((pEvent->buttons() & Qt::LeftButton) && onDrag) onDrag(pEvent->position().toPoint().x());
}

void TTimeRuler::mouseReleaseEvent(QMouseEvent* pEvent) {
    if (pEvent->button() == Qt::LeftButton && onRelease)
        onRelease(pEvent->position().toPoint().x());
}

void TFrequencyRuler::mousePressEvent(QMouseEvent* pEvent) {
    // Unlike the time ruler, this one passes the modifier keys along too, so the receiver can tell
    // a plain press from one with Ctrl or Shift.
    if (pEvent->button() == Qt::LeftButton && onPress)
        onPress(pEvent->position().toPoint().y(), pEvent->modifiers());
}

void TFrequencyRuler::mouseMoveEvent(QMouseEvent* pEvent) {
    if ((pEvent->buttons() & Qt::LeftButton) && onDrag)
        onDrag(pEvent->position().toPoint().y(), pEvent->modifiers());
}

void TFrequencyRuler::mouseReleaseEvent(QMouseEvent* pEvent) {
    if (pEvent->button() == Qt::LeftButton && onRelease)
        onRelease(pEvent->position().toPoint().y(), pEvent->modifiers());
}

void TFrequencyRuler::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    painter.setPen(RulerText());
    // There is one scale for each box shown, and its tick positions already include the box's
    // offset. The ticks sit at the right edge, towards the picture, with their labels to the left
    // of them.
    for (const RulerScale& s : scales)
        for (const RulerTick& tick : FrequencyTicks(s)) {
            painter.drawLine(width() - kTickLength, tick.iPosition, width() - 1, tick.iPosition);
            painter.drawText(LabelRect(s, tick), Qt::AlignRight | Qt::AlignVCenter, tick.sLabel);
        }
}

} // namespace tessaly
