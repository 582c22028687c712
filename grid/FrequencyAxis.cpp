/*
 * Converts between places along a picture's rows, frequencies and the values at which an axis lays
 * them out. The constructor settles the axis and the bend, beyond which a straight line replaces
 * the curve. ValueOf and PlaceOf then pick curve or line on the same bend, which keeps them
 * inverse to each other.
 */
#include "FrequencyAxis.h"

#include <cmath>

namespace tessaly {

std::string AxisName(TFrequencyAxis axis) {
    switch (axis) {
    case TFrequencyAxis::Log:
        return "Log";
    case TFrequencyAxis::Mel:
        return "Mel";
    default:
        return "Linear";
    }
}

TFrequencyAxis AxisNamed(const std::string& sName) {
    if (sName == "Log") return TFrequencyAxis::Log;
    if (sName == "Mel") return TFrequencyAxis::Mel;
    return TFrequencyAxis::Linear;
}

double MelOfHertz(double dHertz) { return 2595.0 * std::log10(1.0 + dHertz / 700.0); }
double HertzOfMel(double dMel) { return 700.0 * (std::pow(10.0, dMel / 2595.0) - 1.0); }

TRowScale::TRowScale(TFrequencyAxis axis, int iRows, int iRate)
    : m_axis(axis), m_iRows(iRows),
      m_dHertzPerRow(iRows > 0 && iRate > 0 ? iRate / (2.0 * iRows) : 0.0),
      m_dTopHertz((iRows - 0.5) * m_dHertzPerRow), m_dBottomPlace(iRows) {
    if (m_dHertzPerRow <= 0) m_axis = TFrequencyAxis::Linear;
    if (m_axis == TFrequencyAxis::Log) {
        // With 100 rows at rate 8000 a row is 40 Hz, more than 20, so the curve ends at 40 Hz,
        // place 98.5.
        const double dLowest = std::max(kLowestLogHertz, m_dHertzPerRow); // bin 1 at the least
        // A single row always ends here: its top edge is only half a row's hertz.
        if (dLowest >= m_dTopHertz) {
            m_axis = TFrequencyAxis::Linear;
        } else {
            m_dBendPlace = m_dBottomPlace = PlaceAtHertz(dLowest);
        }
    } else if (m_axis == TFrequencyAxis::Mel) {
        // The formula down to the bottom edge (half a bin below 0 Hz), short of its pole at
        // -700 Hz.
        m_dBendPlace = std::min<double>(iRows, PlaceAtHertz(-350.0));
    }
    if (m_axis == TFrequencyAxis::Linear) return;
    // The curve's own slope at the bend, so that the straight run joins it smoothly.
    m_dBendValue = CurvedValue(m_dBendPlace);
    // The slope is the curve's derivative by place, with frequency falling by m_dHertzPerRow a
    // place; at 40 Hz and 40 Hz a row, Log gives 1 / ln 2, about 1.44 octaves a place.
    const double f = HertzAt(m_dBendPlace);
    m_dBendSlope = m_axis == TFrequencyAxis::Log
                       ? m_dHertzPerRow / (f * std::log(2.0))
                       : 2595.0 / std::log(10.0) * m_dHertzPerRow / (700.0 + f);
}

double TRowScale::HertzAt(double dPlace) const { return (m_iRows - 0.5 - dPlace) * m_dHertzPerRow; }

double TRowScale::PlaceAtHertz(double dHertz) const {
    return m_dHertzPerRow > 0 ? m_iRows - 0.5 - dHertz / m_dHertzPerRow : 0.0;
}

double TRowScale::CurvedValue(double dPlace) const {
    const double f = HertzAt(dPlace);
    // Needs f above 0, which holds because ValueOf comes here only down to the bend.
    if (m_axis == TFrequencyAxis::Log) return std::log2(m_dTopHertz / f);
    return MelOfHertz(m_dTopHertz) - MelOfHertz(f);
}

double TRowScale::CurvedPlace(double dValue) const {
    if (m_axis == TFrequencyAxis::Log) return PlaceAtHertz(m_dTopHertz * std::exp2(-dValue));
    return PlaceAtHertz(HertzOfMel(MelOfHertz(m_dTopHertz) - dValue));
}

double TRowScale::ValueOf(double dPlace) const {
    if (m_axis == TFrequencyAxis::Linear) return dPlace;
    if (dPlace > m_dBendPlace) return m_dBendValue + (dPlace - m_dBendPlace) * m_dBendSlope;
    return CurvedValue(dPlace);
}

double TRowScale::PlaceOf(double dValue) const {
    if (m_axis == TFrequencyAxis::Linear) return dValue;
    // Values grow with the place, so this test picks the same side of the bend as the one in
    // ValueOf.
    if (dValue > m_dBendValue) return m_dBendPlace + (dValue - m_dBendValue) / m_dBendSlope;
    return CurvedPlace(dValue);
}

} // namespace tessaly
