// The selections read from the picture's levels: the magic wand and a partial with its
// overtones.
#include "Selection.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace tessaly {
namespace {

// A pixel's grey: the pictures keep one grey byte a pixel.
inline int GreyOfPixel(std::uint8_t g) { return g; }

std::array<double, 256> LevelTable(const TLevelScale& scale) {
    std::array<double, 256> levels{};
    for (int g = 0; g < 256; ++g) levels[g] = scale.DecibelsOf(g);
    return levels;
}

// The visited pixels of a flood, a bit each, over the columns it may reach.
class VisitedBits {
public:
    VisitedBits(int iColumns, int iRows)
        : m_iColumns(iColumns), m_bits((static_cast<std::size_t>(iColumns) * iRows + 63) / 64, 0) {}
    bool Test(int x, int y) const {
        const std::size_t i = static_cast<std::size_t>(y) * m_iColumns + x;
        return (m_bits[i / 64] >> (i % 64)) & 1;
    }
    void Set(int x, int y) {
        const std::size_t i = static_cast<std::size_t>(y) * m_iColumns + x;
        m_bits[i / 64] |= std::uint64_t{1} << (i % 64);
    }

private:
    int m_iColumns;
    std::vector<std::uint64_t> m_bits;
};

struct RowRun {
    int y, x0, x1; // columns [x0, x1) of row y
};

// Scanline flood: each pixel taken grows to the stretch of its row within reach, and every
// stretch of the rows above and below that touches it, corners included (8-connected), is
// seeded. Rows are walked along their memory; the region is handed over column by column.
using PixelOf = std::remove_const_t<std::remove_pointer_t<decltype(ConstPixelRows::pBits)>>;

TSelection Flood(const Bitmap& picture, const std::array<bool, 256>& within, int x, int y,
                 int xFrom, int xTo) {
    const auto rows = picture.Rows();
    const int H = rows.iHeight;
    VisitedBits visited(xTo - xFrom, H);
    const auto reach = [&](int px, int py) {
        return !visited.Test(px - xFrom, py) &&
               within[GreyOfPixel(static_cast<PixelOf>(rows.Row(py)[px]))];
    };
    std::vector<RowRun> runs;
    std::vector<std::pair<int, int>> seeds{{x, y}};
    while (!seeds.empty()) {
        const auto [sx, sy] = seeds.back();
        seeds.pop_back();
        if (!reach(sx, sy)) continue;
        int x0 = sx, x1 = sx + 1;
        while (x0 > xFrom && reach(x0 - 1, sy)) --x0;
        while (x1 < xTo && reach(x1, sy)) ++x1;
        for (int px = x0; px < x1; ++px) visited.Set(px - xFrom, sy);
        runs.push_back({sy, x0, x1});
        for (const int ny : {sy - 1, sy + 1}) {
            if (ny < 0 || ny >= H) continue;
            for (int px = std::max(xFrom, x0 - 1); px < std::min(xTo, x1 + 1); ++px) {
                if (!reach(px, ny)) continue;
                seeds.push_back({px, ny});
                while (px + 1 < std::min(xTo, x1 + 1) && reach(px + 1, ny)) ++px;
            }
        }
    }
    std::sort(runs.begin(), runs.end(), [](const RowRun& a, const RowRun& b) { return a.y < b.y; });
    std::vector<std::vector<TSelection::TSpan>> columns(picture.Width());
    for (const RowRun& run : runs)
        for (int px = run.x0; px < run.x1; ++px) {
            std::vector<TSelection::TSpan>& spans = columns[px];
            if (!spans.empty() && spans.back().y1 == run.y) ++spans.back().y1;
            else spans.push_back({run.y, run.y + 1});
        }
    TSelection region;
    region.SetSize(picture.Width(), picture.Height());
    region.SetColumns(std::move(columns));
    return region;
}

// The grey of bin k in column x, or -1 outside the picture.
int GreyOfBin(const Bitmap& picture, int x, int k) {
    const int N = picture.Height();
    if (k < 0 || k >= N || x < 0 || x >= picture.Width()) return -1;
    return GreyAt(picture, x, N - 1 - k);
}

// The loudest bin within kPartialSearchBins of dNear in column x (the nearer of two as loud),
// and its grey; -1 when the column holds no such bin.
int LoudestNear(const Bitmap& picture, int x, double dNear, int& iGrey) {
    const int k0 = static_cast<int>(std::lround(dNear));
    int iBest = -1;
    iGrey = -1;
    for (int d = 0; d <= kPartialSearchBins; ++d)
        for (const int k : {k0 - d, k0 + d}) {
            const int g = GreyOfBin(picture, x, k);
            if (g > iGrey) {
                iGrey = g;
                iBest = k;
            }
        }
    return iBest;
}

// The peak (a bin no quieter than either neighbour) within kPartialSearchBins of dNear in
// column x nearest to it, the louder of two as near; without one, the loudest bin there.
int PeakNear(const Bitmap& picture, int x, double dNear, int& iGrey) {
    const int k0 = static_cast<int>(std::lround(dNear));
    int iBest = -1;
    double dBest = 0;
    iGrey = -1;
    for (int k = k0 - kPartialSearchBins; k <= k0 + kPartialSearchBins; ++k) {
        const int g = GreyOfBin(picture, x, k);
        if (g <= 0 || g < GreyOfBin(picture, x, k - 1) || g < GreyOfBin(picture, x, k + 1))
            continue;
        const double dDistance = std::abs(k - dNear);
        if (iBest < 0 || dDistance < dBest || (dDistance == dBest && g > iGrey)) {
            iBest = k;
            dBest = dDistance;
            iGrey = g;
        }
    }
    return iBest >= 0 ? iBest : LoudestNear(picture, x, dNear, iGrey);
}

// The peak's place refined by the parabola through the levels of bin k and its neighbours.
double RefinedPeak(const Bitmap& picture, const std::array<double, 256>& levels, int x, int k) {
    const int gl = GreyOfBin(picture, x, k - 1), g = GreyOfBin(picture, x, k),
              gr = GreyOfBin(picture, x, k + 1);
    if (gl < 0 || gr < 0 || gl == 0 || gr == 0 || g == 0) return k;
    const double a = levels[gl], b = levels[g], c = levels[gr];
    const double dCurve = a - 2 * b + c;
    if (!(dCurve < 0)) return k;
    return k + std::clamp(0.5 * (a - c) / dCurve, -0.5, 0.5);
}

} // namespace

double TLevelScale::DecibelsOf(int iGrey) const {
    if (bLog) return (iGrey - 255) * dRangeDb / 255.0;
    if (iGrey <= 0) return -std::numeric_limits<double>::infinity();
    return 20.0 * std::log10(iGrey / 255.0);
}

int GreyAt(const Bitmap& picture, int x, int y) {
    const ConstPixelRows rows = picture.Rows();
    if (!rows.Contains(x, y)) return 0;
    return GreyOfPixel(static_cast<PixelOf>(rows.Row(y)[x]));
}

TSelection WandRegion(const Bitmap& picture, const TLevelScale& scale, int x, int y,
                      double dToleranceDb, int xFrom, int xTo) {
    xFrom = std::max(xFrom, 0);
    xTo = std::min(xTo, picture.Width());
    if (x < xFrom || x >= xTo || y < 0 || y >= picture.Height() || !(dToleranceDb >= 0)) {
        TSelection none;
        none.SetSize(picture.Width(), picture.Height());
        return none;
    }
    // A hair of slack, so that a tolerance typed as the decimal of a level's distance meets it.
    constexpr double kSlackDb = 1e-9;
    const std::array<double, 256> levels = LevelTable(scale);
    const double dClicked = levels[GreyAt(picture, x, y)];
    std::array<bool, 256> within{};
    for (int g = 0; g < 256; ++g)
        within[g] =
            levels[g] == dClicked || std::abs(levels[g] - dClicked) <= dToleranceDb + kSlackDb;
    return Flood(picture, within, x, y, xFrom, xTo);
}

std::vector<double> PartialTrack(const Bitmap& picture, const TLevelScale& scale,
                                 const TPartialRequest& request) {
    const int W = picture.Width();
    std::vector<double> track(static_cast<std::size_t>(std::max(W, 0)),
                              std::numeric_limits<double>::quiet_NaN());
    const int xFrom = std::max(request.xFrom, 0), xTo = std::min(request.xTo, W);
    if (request.x < xFrom || request.x >= xTo || !std::isfinite(request.dBin)) return track;
    const std::array<double, 256> levels = LevelTable(scale);
    int iGrey = 0;
    const int k = LoudestNear(picture, request.x, request.dBin, iGrey);
    if (k < 0 || iGrey <= 0) return track;
    const double dFloor = levels[iGrey] - kPartialFloorDb;
    track[request.x] = RefinedPeak(picture, levels, request.x, k);
    for (const int iStep : {-1, 1}) {
        double dLast = track[request.x];
        for (int x = request.x + iStep; x >= xFrom && x < xTo; x += iStep) {
            const int kPeak = PeakNear(picture, x, dLast, iGrey);
            if (kPeak < 0 || iGrey <= 0 || levels[iGrey] < dFloor) break;
            dLast = track[x] = RefinedPeak(picture, levels, x, kPeak);
        }
    }
    return track;
}

double PartialHalfWidth(const Bitmap& picture, const TLevelScale& scale,
                        const TPartialRequest& request, double dPeakBin) {
    if (request.dWidthBins > 0) return request.dWidthBins / 2.0;
    const std::array<double, 256> levels = LevelTable(scale);
    const int k = static_cast<int>(std::lround(dPeakBin));
    const int gPeak = GreyOfBin(picture, request.x, k);
    if (gPeak <= 0) return kPartialLeastHalfWidth;
    int iWidest = 0;
    for (const int iStep : {-1, 1}) {
        int d = 0;
        for (int g = gPeak;;) {
            const int gNext = GreyOfBin(picture, request.x, k + iStep * (d + 1));
            if (gNext < 0 || gNext > g || levels[gNext] < levels[gPeak] - kPartialEdgeDb) break;
            g = gNext;
            ++d;
        }
        iWidest = std::max(iWidest, d);
    }
    return std::max(iWidest + 0.5, kPartialLeastHalfWidth);
}

TSelection PartialRegion(const Bitmap& picture, const TLevelScale& scale,
                         const TPartialRequest& request) {
    TSelection region;
    region.SetSize(picture.Width(), picture.Height());
    const std::vector<double> track = PartialTrack(picture, scale, request);
    if (request.x < 0 || request.x >= static_cast<int>(track.size()) ||
        std::isnan(track[request.x]))
        return region;
    const double h = PartialHalfWidth(picture, scale, request, track[request.x]);
    const int N = picture.Height();
    std::vector<std::vector<TSelection::TSpan>> columns(track.size());
    for (std::size_t x = 0; x < track.size(); ++x) {
        const double f = track[x];
        if (std::isnan(f)) continue;
        // Bin 0 is a multiple of nothing: a partial there has no overtones to tell.
        const int iHighest = request.iHighest > 0 ? request.iHighest
                             : f > 0              ? static_cast<int>((N - 1 + h) / f)
                                                  : 1;
        for (int m = 1; m <= std::max(iHighest, 1); ++m) {
            const double c = m * f;
            if (c - h > N - 1) break;
            const int k0 = std::max(0, static_cast<int>(std::ceil(c - h)));
            const int k1 = std::min(N - 1, static_cast<int>(std::floor(c + h)));
            if (k0 <= k1) columns[x].push_back({N - 1 - k1, N - k0});
        }
    }
    region.SetColumns(std::move(columns));
    return region;
}

} // namespace tessaly
