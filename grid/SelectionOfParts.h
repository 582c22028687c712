// A selection told in seconds and Hz, as the edit command and the window's exact bounds take
// it: rectangles, bands, polygons, wand clicks and partials, joined as one union, inverted at
// the end when asked. Where each lands in the picture is one rule (see TimeBandRect.h): column x
// stands for the centre of its frame, (x + 1) N / rate seconds, bin k (row N - 1 - k) for
// k rate / 2N Hz.
#pragma once

#include "Selection.h"
#include "TimeBandRect.h"

#include <vector>

namespace tessaly {

struct TSelectionPart {
    enum class Kind { Rect, Band, Polygon, Wand, Partial };
    Kind kind = Kind::Rect;
    // Rect: dT0..dT1, dF0..dF1. Band: dF0..dF1 over all time. Wand: the pixel nearest (dT0,
    // dF0), within dToleranceDb. Partial: the one nearest dF0 at dT0, followed to dT1.
    TTimeBandRect rect;
    std::vector<TSelection::TPlace> corners; // Polygon: (seconds, Hz) each
    double dToleranceDb = 6.0;
    int iHighest = 0;      // Partial: as TPartialRequest
    double dWidthHz = 0.0; // Partial: 0, its own width
};

// The column whose centre lies nearest the time and the bin nearest the frequency, held to the
// picture iWidth x N.
int ColumnNearest(double dSeconds, int iWidth, int N, int iRate);
int BinNearest(double dHertz, int N, int iRate);
// A polygon's corner of (seconds, Hz) as a place of the picture: pixel x, y's middle
// (x + 0.5, y + 0.5) is column x's centre time and bin N - 1 - y's frequency.
TSelection::TPlace PlaceOf(double dSeconds, double dHertz, int N, int iRate);

// The union of the parts over the picture (N = its height), inverted when bInvert; the wand
// and the partial read the picture's levels through the scale.
TSelection SelectionOfParts(const std::vector<TSelectionPart>& parts, bool bInvert,
                            const Bitmap& picture, int iRate, const TLevelScale& scale);

} // namespace tessaly
