#include "PixelEdits.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tessaly {
namespace {

template <class Change> void ForEachPixel(Bitmap& picture, const TPixelRuns& runs, Change change) {
    const PixelRows rows = picture.Rows();
    for (const TPixelRun& run : runs) {
        if (run.x < 0 || run.x >= rows.iWidth) continue;
        const int y0 = std::max(0, run.y0), y1 = std::min(rows.iHeight, run.y1);
        for (int y = y0; y < y1; ++y) {
            std::uint8_t& grey = rows.Row(y)[run.x];
            grey = change(grey);
        }
    }
}

} // namespace

int GainedGrey(int g, double dDb, double dRange, bool bLog) {
    if (g == 0) return 0; // black is silence: no gain brings it back as sound
    const double d = bLog ? g + dDb * 255.0 / dRange : g * std::pow(10.0, dDb / 20.0);
    if (!std::isfinite(d)) return d > 0 ? 255 : 0;
    return static_cast<int>(std::clamp(std::round(d), 0.0, 255.0));
}

void ErasePixels(Bitmap& picture, const TPixelRuns& runs) {
    ForEachPixel(picture, runs, [](std::uint8_t) { return std::uint8_t{0}; });
}

void GainPixels(Bitmap& picture, const TPixelRuns& runs, double dDb, double dRange, bool bLog) {
    std::array<std::uint8_t, 256> gained{};
    for (int g = 0; g < 256; ++g)
        gained[g] = static_cast<std::uint8_t>(GainedGrey(g, dDb, dRange, bLog));
    ForEachPixel(picture, runs, [&](std::uint8_t g) { return gained[g]; });
}

} // namespace tessaly
