// Repair of a picture's selected pixels: each selected pixel's level filled from the unselected
// pixels around the selection, so that a fault (a cough, a click, a whistle, a hum line) goes
// and what sounded around it carries on through its place.
//
// - Across time: each row's level (the mean power of its two known pixels nearest the gap on
//   each side) is drawn in dB from the left of the gap to the right, so that the noise keeps
//   its band levels and its colour; partials that run through the gap (peaks standing 8 dB or
//   more over the floor of the pixels around, the median of 3 columns by 9 rows lifted to a
//   noise's mean power, in the columns either side; matched from left to right by frequency)
//   are continued over it at a frequency and level moving evenly along the gap, each with its
//   own shape across the rows, so that a glide is followed; a partial seen on one side only
//   fades into the floor.
// - Across frequency: in each column the selected rows are filled from the rows just above and
//   below (the median of the three rows beyond each side, a whistle's skirt leaking into the
//   first outvoted), evenly from the one to the other: no peak is left, the band's level is
//   kept.
//
// Greys are decoded to levels as the picture draws them: in log scale grey u is
// (u - 255) x range / 255 dB, in linear scale the amplitude u / 255. Only selected pixels
// change; a pixel with nothing unselected around it to tell its level stays as it is.
#pragma once

#include "Bitmap.h"
#include "PixelEdits.h"
#include "Progress.h"

#include <cstdint>
#include <vector>

namespace tessaly {

enum class TRepairAcross { Auto, Time, Frequency };

// What Auto stands for with the runs: across time when the region's bounds span fewer
// columns than rows, else across frequency. Time or Frequency themselves as they are.
TRepairAcross ChosenAcross(const TPixelRuns& runs, TRepairAcross across);

// The greys a repair gives the runs' pixels, made aside: one grey a pixel, the runs' pixels in
// order (row by row within a run, runs cut to the picture).
struct TRepairedPixels {
    TPixelRuns runs;
    std::vector<std::uint8_t> greys;
    bool IsEmpty() const { return runs.empty(); }
};

// The repair of the runs' pixels of the picture (runs that do not overlap), by the mode
// (Auto resolved by ChosenAcross), greys decoded through dRange and bLog. The bar moves over the
// pieces of the region; a cancel (Cancel()) between them ends it with *pCancelled true and
// nothing made. Throws std::bad_alloc where memory runs out.
TRepairedPixels RepairedPixels(const Bitmap& picture, const TPixelRuns& runs, TRepairAcross across,
                               double dRange, bool bLog, Progress* pProgress = nullptr,
                               bool* pCancelled = nullptr);
// The repaired greys into the picture; nothing else changes.
void TakeRepair(Bitmap& picture, const TRepairedPixels& repaired);
// Both at once, never cancelled.
void RepairPixels(Bitmap& picture, const TPixelRuns& runs, TRepairAcross across, double dRange,
                  bool bLog);

} // namespace tessaly
