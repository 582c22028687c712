#include "TimeBandRect.h"

#include "PictureScale.h"

namespace tessaly {
namespace {

// The first and last of 0 .. iCount - 1 whose position lies in [dFrom, dTo]; the positions
// grow with the index, so the ones in the interval are one stretch.
template <class Position>
void StretchWithin(int iCount, double dFrom, double dTo, Position position, int& iFirst,
                   int& iLast) {
    iFirst = 0;
    iLast = -1;
    while (iFirst < iCount && position(iFirst) < dFrom) ++iFirst;
    for (int i = iFirst; i < iCount && position(i) <= dTo; ++i) iLast = i;
}

} // namespace

TRectPixels PixelsInRect(const TTimeBandRect& rect, int iWidth, int N, int iRate) {
    TRectPixels pixels;
    StretchWithin(
        iWidth, rect.dT0, rect.dT1, [&](int x) { return SecondsOfColumn(x, N, iRate); }, pixels.x0,
        pixels.x1);
    StretchWithin(
        N, rect.dF0, rect.dF1, [&](int k) { return HertzAtRow(N - 1.0 - k, N, iRate); }, pixels.k0,
        pixels.k1);
    return pixels;
}

TPixelRuns RunsOf(const TRectPixels& pixels, int N) {
    TPixelRuns runs;
    if (pixels.IsEmpty()) return runs;
    runs.reserve(static_cast<std::size_t>(pixels.x1 - pixels.x0 + 1));
    for (int x = pixels.x0; x <= pixels.x1; ++x)
        runs.push_back({x, N - 1 - pixels.k1, N - pixels.k0});
    return runs;
}

} // namespace tessaly
