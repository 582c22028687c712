/*
 * Turns parts given in seconds and Hz into one pixel selection over a spectrogram picture. Each
 * part gets a region of the picture's full size, by pixel runs, a polygon, or a wand or partial
 * search of the levels, and the regions are then joined. The conversions share one scale, in which
 * bins count upward while rows count downward.
 */
#include "SelectionOfParts.h"

#include "PictureScale.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessaly {
namespace {

int Nearest(double d, int iCount) {
    // NaN fails the comparison and gives 0, while positive infinity gives the last index.
    if (!std::isfinite(d)) return d > 0 ? iCount - 1 : 0;
    // Clamped while still a double, since converting an out-of-range value to int is undefined.
    return static_cast<int>(std::clamp(std::round(d), 0.0, iCount - 1.0));
}

TSelection PartOf(const TSelectionPart& part, const Bitmap& picture, int iRate,
                  const TLevelScale& scale) {
    const int W = picture.Width(), N = picture.Height();
    TSelection region;
    region.SetSize(W, N);
    switch (part.kind) {
    case TSelectionPart::Kind::Rect:
    case TSelectionPart::Kind::Band: {
        TTimeBandRect rect = part.rect;
        if (part.kind == TSelectionPart::Kind::Band) {
            // Infinite times let every column pass the comparisons in PixelsInRect, so the part's
            // own times are ignored.
            rect.dT0 = -std::numeric_limits<double>::infinity();
            rect.dT1 = std::numeric_limits<double>::infinity();
        }
        region.SetRuns(RunsOf(PixelsInRect(rect, W, N, iRate), N));
        break;
    }
    case TSelectionPart::Kind::Polygon: {
        std::vector<TSelection::TPlace> places;
        for (const TSelection::TPlace& p : part.corners)
            places.push_back(PlaceOf(p.x, p.y, N, iRate));
        region.AddPolygon(places);
        break;
    }
    case TSelectionPart::Kind::Wand:
        region = WandRegion(picture, scale, ColumnNearest(part.rect.dT0, W, N, iRate),
                            N - 1 - BinNearest(part.rect.dF0, N, iRate), part.dToleranceDb, 0, W);
        break;
    case TSelectionPart::Kind::Partial: {
        // The open frequency range leaves the choice of columns to time alone.
        const TRectPixels columns = PixelsInRect(
            {part.rect.dT0, part.rect.dT1, 0.0, std::numeric_limits<double>::infinity()}, W, N,
            iRate);
        if (columns.IsEmpty()) break;
        TPartialRequest request;
        request.x = columns.x0;
        request.dBin = BinNearest(part.rect.dF0, N, iRate);
        request.xFrom = columns.x0;
        // x1 is inclusive, hence one more.
        request.xTo = columns.x1 + 1;
        request.iHighest = part.iHighest;
        request.dWidthBins = part.dWidthHz * 2.0 * N / iRate;
        region = PartialRegion(picture, scale, request);
        break;
    }
    }
    return region;
}

} // namespace

int ColumnNearest(double dSeconds, int iWidth, int N, int iRate) {
    // Column x's centre is place x + 0.5 on the view's scale.
    return Nearest(PlaceAtSeconds(dSeconds, N, iRate) - 0.5, iWidth);
}

// With N = 500 and a rate of 10000, bins lie 10 Hz apart: 126 Hz gives 12.6, so bin 13, and 5000
// Hz gives 500, held to 499.
int BinNearest(double dHertz, int N, int iRate) { return Nearest(dHertz * 2.0 * N / iRate, N); }

TSelection::TPlace PlaceOf(double dSeconds, double dHertz, int N, int iRate) {
    return {PlaceAtSeconds(dSeconds, N, iRate), RowAtHertz(dHertz, N, iRate) + 0.5};
}

TSelection SelectionOfParts(const std::vector<TSelectionPart>& parts, bool bInvert,
                            const Bitmap& picture, int iRate, const TLevelScale& scale) {
    TSelection selection;
    selection.SetSize(picture.Width(), picture.Height());
    // The rate is a divisor in the conversions; without a positive one the selection stays empty,
    // even when bInvert is set.
    if (iRate <= 0) return selection;
    for (const TSelectionPart& part : parts) selection.Add(PartOf(part, picture, iRate, scale));
    if (bInvert) selection.Invert();
    return selection;
}

} // namespace tessaly
