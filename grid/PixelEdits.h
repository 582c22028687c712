// Changes of a picture's pixels inside a region: erasing to black and a gain. A region is a
// list of runs, rows [y0, y1) of column x, cut to the picture where they reach beyond it. The
// runs of one region do not overlap: a pixel in two runs of a gain would be changed twice.
#pragma once

#include "Bitmap.h"

#include <vector>

namespace tessaly {

struct TPixelRun {
    int x = 0;
    int y0 = 0, y1 = 0; // rows [y0, y1)
};
using TPixelRuns = std::vector<TPixelRun>;

// Every pixel of the runs black.
void ErasePixels(Bitmap& picture, const TPixelRuns& runs);

// Every pixel of the runs dDb louder (quieter when negative), each of red, green and blue alike.
// Log scale (greys span dRange dB): a shift of the grey by dDb x 255 / dRange, rounded, held to
// 0 .. 255. Linear scale: the grey times 10^(dDb / 20), rounded, held to 0 .. 255. Black stays
// black in both: it is silence, and a gain of silence is silence.
void GainPixels(Bitmap& picture, const TPixelRuns& runs, double dDb, double dRange, bool bLog);

// The grey a gain makes of grey g (0 .. 255), by the rule above.
int GainedGrey(int g, double dDb, double dRange, bool bLog);

} // namespace tessaly
