#include "Rulers.h"

#include <QPainter>

#include <cmath>

namespace tessaly {
namespace {

const std::vector<double> kTimeSteps = {0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5,
                                        1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600,
                                        7200, 18000, 36000};
const std::vector<double> kFrequencySteps = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000,
                                             5000, 10000, 20000, 50000, 100000, 200000};
constexpr int kMinTimeTickPixels = 70;
constexpr int kMinFrequencyTickPixels = 28;
constexpr int kTickLength = 4;

QColor RulerText() { return QColor(40, 40, 40); }

// Decimals that tell ticks of this step apart.
int DecimalsFor(double dStep) {
    int i = 0;
    while (i < 3 && std::abs(dStep * std::pow(10.0, i) - std::round(dStep * std::pow(10.0, i))) > 1e-9)
        ++i;
    return i;
}

} // namespace

double TickStep(double dUnitsPerPixel, int iMinPixels, const std::vector<double>& steps) {
    for (double d : steps)
        if (d >= dUnitsPerPixel * iMinPixels) return d;
    return steps.back();
}

QString TimeTickLabel(double dSeconds, double dStep) {
    if (dStep < 60 && dSeconds < 60)
        return QString::number(dSeconds, 'f', DecimalsFor(dStep)) + QStringLiteral(" s");
    const long long iSeconds = std::llround(dSeconds);
    const long long h = iSeconds / 3600, m = iSeconds / 60 % 60, s = iSeconds % 60;
    const QString sMinutes = QStringLiteral("%1").arg(m, h > 0 ? 2 : 1, 10, QChar('0'));
    const QString sSeconds = QStringLiteral("%1").arg(s, 2, 10, QChar('0'));
    return h > 0 ? QStringLiteral("%1:%2:%3").arg(h).arg(sMinutes, sSeconds)
                 : QStringLiteral("%1:%2").arg(sMinutes, sSeconds);
}

QString FrequencyTickLabel(double dHertz) {
    if (dHertz < 1000) return QString::number(dHertz, 'g', 4);
    return QString::number(dHertz / 1000, 'g', 4) + QStringLiteral("k");
}

void TTimeRuler::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    if (!scale.fnKnown || !scale.fnKnown() || scale.iLength <= 1) return;
    const double t0 = scale.fnValueAt(0), t1 = scale.fnValueAt(scale.iLength);
    const double dStep = TickStep((t1 - t0) / scale.iLength, kMinTimeTickPixels, kTimeSteps);
    painter.setPen(RulerText());
    for (double t = std::ceil(t0 / dStep) * dStep; t <= t1; t += dStep) {
        const int x = scale.iFrom + static_cast<int>(std::lround(scale.fnPixelOf(t)));
        painter.drawLine(x, 0, x, kTickLength);
        painter.drawText(x + 2, 0, 200, height(), Qt::AlignLeft | Qt::AlignVCenter,
                         TimeTickLabel(t, dStep));
    }
}

void TFrequencyRuler::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    painter.setPen(RulerText());
    for (const RulerScale& s : scales) {
        if (!s.fnKnown || !s.fnKnown() || s.iLength <= 1) continue;
        const double fTop = s.fnValueAt(0), fBottom = s.fnValueAt(s.iLength);
        const double dStep = TickStep(std::abs(fTop - fBottom) / s.iLength, kMinFrequencyTickPixels,
                                      kFrequencySteps);
        for (double f = std::ceil(std::min(fTop, fBottom) / dStep) * dStep;
             f <= std::max(fTop, fBottom); f += dStep) {
            const int y = s.iFrom + static_cast<int>(std::lround(s.fnPixelOf(f)));
            painter.drawLine(width() - kTickLength, y, width() - 1, y);
            painter.drawText(0, y - 8, width() - kTickLength - 2, 16, Qt::AlignRight | Qt::AlignVCenter,
                             FrequencyTickLabel(f));
        }
    }
}

} // namespace tessaly
