// How the paint boxes lay a picture's rows out from top to bottom: evenly (Linear, the
// default), by octaves (Log) or on the mel scale (Mel). The picture is the same in every
// display; only where its rows are drawn changes.
//
// Places along the rows are continuous: row y spans [y, y + 1), its bin N - 1 - y heard at its
// middle, so place r stands for (N - 0.5 - r) * rate / 2N Hz (place 0 is the picture's top
// edge, place N its bottom edge). An axis gives every place a value that grows downward: Linear
// the place itself, Log the octaves below the top edge, Mel the mels below it. Log shows from
// the top down to 20 Hz or the first bin above 0, whichever is higher; below that (and Mel below
// the bottom edge) the value goes on in a straight line, so that every place has one and the
// mapping stays invertible for nodes dragged out there.
#pragma once

#include <string>

namespace tessaly {

enum class TFrequencyAxis { Linear, Log, Mel };

constexpr double kLowestLogHertz = 20.0;

// The name shown and remembered ("Linear", "Log", "Mel"), and back (Linear for any other).
std::string AxisName(TFrequencyAxis axis);
TFrequencyAxis AxisNamed(const std::string& sName);

// The standard mel formula, 2595 log10(1 + f / 700), and back.
double MelOfHertz(double dHertz);
double HertzOfMel(double dMel);

class TRowScale {
public:
    // A picture iRows high made at iRate. Without a rate (0), or a picture too small for the
    // axis's range, every axis is Linear.
    TRowScale(TFrequencyAxis axis, int iRows, int iRate);

    TFrequencyAxis Axis() const { return m_axis; }
    double ValueOf(double dPlace) const;
    double PlaceOf(double dValue) const;
    // The lowest place the axis shows: N for Linear and Mel, the place of its lowest frequency
    // for Log.
    double BottomPlace() const { return m_dBottomPlace; }
    double HertzAt(double dPlace) const;
    double PlaceAtHertz(double dHertz) const;

private:
    TFrequencyAxis m_axis;
    int m_iRows;
    double m_dHertzPerRow; // rate / 2N
    double m_dTopHertz;    // at place 0
    double m_dBottomPlace;
    // Beyond m_dBendPlace the value runs on straight, m_dBendSlope a place.
    double m_dBendPlace = 0.0, m_dBendValue = 0.0, m_dBendSlope = 1.0;
    double CurvedValue(double dPlace) const;
    double CurvedPlace(double dValue) const;
};

} // namespace tessaly
