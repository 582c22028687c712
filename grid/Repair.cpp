#include "Repair.h"

#include "Cancel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace tessaly {
namespace {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
constexpr int kSideColumns = 3; // columns either side of a gap that tell its floor
constexpr int kFloorRows = 4;   // rows either way of a pixel that tell the floor beside it
constexpr int kSideRows = 3;    // rows above and below a band's selected rows that tell its level
constexpr int kPeakRows = 3;    // a partial's shape: its peak and the rows either side
constexpr int kShape = 2 * kPeakRows + 1;
constexpr double kPeakOverFloorDb = 8.0;
// The median power of exponentially spread powers (a noise band's bins) is ln 2 of their mean:
// the floor is the median lifted by 10 log10(1 / ln 2) dB, so that the band keeps its power.
const double kMedianToMeanDb = -10.0 * std::log10(std::log(2.0));
constexpr int kMarginColumns = kSideColumns;
constexpr int kMarginRows = std::max(kFloorRows, kSideRows) + kPeakRows;

// Greys and levels in dB, both ways.
class GreyLevels {
public:
    GreyLevels(double dRange, bool bLog) : m_dRange(dRange), m_bLog(bLog) {
        for (int g = 0; g < 256; ++g)
            m_db[g] = bLog ? (g - 255) * dRange / 255.0 : 20.0 * std::log10(std::max(g, 1) / 255.0);
    }
    double Db(int g) const { return m_db[g]; }
    double Black() const { return m_db[0]; }
    std::uint8_t Grey(double dDb) const {
        const double g = m_bLog ? 255.0 + dDb * 255.0 / m_dRange : 255.0 * std::pow(10.0, dDb / 20);
        if (!std::isfinite(g)) return g > 0 ? 255 : 0;
        return static_cast<std::uint8_t>(std::clamp(std::round(g), 0.0, 255.0));
    }

private:
    double m_dRange;
    bool m_bLog;
    std::array<double, 256> m_db{};
};

double Lerp(double a, double b, double t) { return a + (b - a) * t; }

// One side's level where only one side is known, else the two drawn together.
double Between(double a, double b, double t) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return Lerp(a, b, t);
}

// A window of the picture around one piece of the selection (columns that touch, with their
// margins): the levels in dB and which pixels are selected, column by column; what the repair
// gives them (kNone: unchanged).
class Patch {
public:
    int x0 = 0, y0 = 0, w = 0, h = 0;
    int gx0 = 0, gx1 = 0; // the piece's first and last columns, in the patch
    int gy0 = 0, gy1 = 0; // its top row and the row past its bottom, in the patch

    std::size_t At(int x, int y) const { return static_cast<std::size_t>(x) * h + y; }
    bool Inside(int x, int y) const { return x >= 0 && x < w && y >= 0 && y < h; }
    bool Selected(int x, int y) const { return Inside(x, y) && selected[At(x, y)]; }
    bool Known(int x, int y) const { return Inside(x, y) && !selected[At(x, y)]; }

    std::vector<double> db;
    std::vector<std::uint8_t> selected;
    std::vector<double> repaired;
};

// The floor of a band from the levels of its pixels: the median, lifted to the mean power of
// a noise (where it is not black: black is below every level the picture holds).
double FloorOf(std::vector<double>& levels, double dBlack) {
    if (levels.empty()) return kNone;
    const auto middle = levels.begin() + levels.size() / 2;
    std::nth_element(levels.begin(), middle, levels.end());
    return *middle <= dBlack ? *middle : *middle + kMedianToMeanDb;
}

// The floor beside a gap at row y: the known pixels of kSideColumns columns from xEdge on, going
// away from the gap (iStep), within kFloorRows rows of y.
double SideFloor(const Patch& p, int xEdge, int iStep, int y, double dBlack) {
    std::vector<double> levels;
    for (int i = 0; i < kSideColumns; ++i)
        for (int dy = -kFloorRows; dy <= kFloorRows; ++dy) {
            const int x = xEdge + i * iStep;
            if (p.Known(x, y + dy)) levels.push_back(p.db[p.At(x, y + dy)]);
        }
    return FloorOf(levels, dBlack);
}

// The level of row y beside a gap: the mean power of the known pixels of the row in the two
// columns nearest the gap from xEdge on (going iStep a column). Measured on speech and music
// (bench/compare_repair.sh, a 40 ms burst): the floor of the pixels around (the median of 3
// columns by 9 rows, lifted to a noise's mean power) came 0.5 dB further from the clean sound,
// the nearest column alone 0.2 dB nearer but 1 to 2.5 dB under a noise's band level.
double RowLevel(const Patch& p, int xEdge, int iStep, int y) {
    double dPower = 0;
    int n = 0;
    for (int i = 0; i < 2; ++i)
        if (p.Known(xEdge + i * iStep, y)) {
            dPower += std::pow(10.0, p.db[p.At(xEdge + i * iStep, y)] / 10);
            ++n;
        }
    return n ? 10 * std::log10(dPower / n) : kNone;
}

// A peak of one side of a gap: its row, its level and its shape (each row's level against the
// peak's, kPeakRows either way).
struct Peak {
    int y = 0;
    double dLevel = 0;
    std::array<double, kShape> shape{};
};

// A partial across a gap, from its peak on the left to its peak on the right.
struct Track {
    Peak left, right;
};

// The levels of a side of the piece: the mean power of the known pixels of its first two
// columns, row by row (kNone where none is known), and the floor there.
struct Side {
    bool bKnown = false;
    std::vector<double> level, floor;
};

Side SideOf(const Patch& p, int xEdge, int iStep, double dBlack) {
    Side side;
    if (xEdge < 0 || xEdge >= p.w) return side;
    side.bKnown = true;
    side.level.assign(p.h, kNone);
    side.floor.assign(p.h, kNone);
    for (int y = 0; y < p.h; ++y) {
        double dPower = 0;
        int n = 0;
        for (int i = 0; i < 2; ++i)
            if (p.Known(xEdge + i * iStep, y)) {
                dPower += std::pow(10.0, p.db[p.At(xEdge + i * iStep, y)] / 10.0);
                ++n;
            }
        if (n > 0) side.level[y] = 10.0 * std::log10(dPower / n);
        side.floor[y] = SideFloor(p, xEdge, iStep, y, dBlack);
    }
    return side;
}

double LevelAt(const std::vector<double>& levels, int y, double dBlack) {
    if (y < 0 || y >= static_cast<int>(levels.size()) || std::isnan(levels[y])) return dBlack;
    return levels[y];
}

// The side's peaks near the piece's rows: rows higher than the row on one side and no lower
// than on the other, standing kPeakOverFloorDb or more over the floor there.
std::vector<Peak> PeaksOf(const Side& side, const Patch& p, double dBlack) {
    std::vector<Peak> peaks;
    if (!side.bKnown) return peaks;
    for (int y = std::max(0, p.gy0 - kPeakRows); y < std::min(p.h, p.gy1 + kPeakRows); ++y) {
        const double d = side.level[y];
        if (std::isnan(d) || std::isnan(side.floor[y]) || d - side.floor[y] < kPeakOverFloorDb)
            continue;
        const double up = LevelAt(side.level, y - 1, dBlack);
        const double down = LevelAt(side.level, y + 1, dBlack);
        if (!(d > up && d >= down)) continue;
        Peak peak{y, d, {}};
        for (int i = 0; i < kShape; ++i)
            peak.shape[i] = LevelAt(side.level, y + i - kPeakRows, dBlack) - d;
        peaks.push_back(peak);
    }
    return peaks;
}

// The peak a partial fades from (or into) on the side where it is not seen: in its place, at
// the floor of the side where it is not seen when that side is known, else as it is.
Peak Faded(const Peak& seen, const Side& unseen) {
    Peak peak = seen;
    if (unseen.bKnown && !std::isnan(unseen.floor[seen.y]))
        peak.dLevel = std::min(seen.dLevel, unseen.floor[seen.y]);
    return peak;
}

// Left peaks matched to right ones, the nearest pairs in frequency first (within two rows and
// 3 % of the frequency, and as much again for every 4 columns of the gap, so that a glide is
// followed), the closer in level where two are as near; the rest fade.
std::vector<Track> Tracks(const Side& left, const Side& right, const Patch& p, int iPictureRows,
                          double dBlack) {
    const std::vector<Peak> ls = PeaksOf(left, p, dBlack), rs = PeaksOf(right, p, dBlack);
    struct Pair {
        int i, j;
        int iApart;
        double dLevels;
    };
    std::vector<Pair> pairs;
    for (int i = 0; i < static_cast<int>(ls.size()); ++i)
        for (int j = 0; j < static_cast<int>(rs.size()); ++j) {
            const int iApart = std::abs(ls[i].y - rs[j].y);
            const int iBin = iPictureRows - 1 - (p.y0 + ls[i].y);
            const double dGlide = 1.0 + (p.gx1 - p.gx0 + 1) / 4.0;
            if (iApart <= 2 + static_cast<int>(0.03 * iBin * dGlide))
                pairs.push_back({i, j, iApart, std::abs(ls[i].dLevel - rs[j].dLevel)});
        }
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
        return a.iApart != b.iApart ? a.iApart < b.iApart : a.dLevels < b.dLevels;
    });
    std::vector<bool> lTaken(ls.size()), rTaken(rs.size());
    std::vector<Track> tracks;
    for (const Pair& pair : pairs) {
        if (lTaken[pair.i] || rTaken[pair.j]) continue;
        lTaken[pair.i] = rTaken[pair.j] = true;
        tracks.push_back({ls[pair.i], rs[pair.j]});
    }
    for (std::size_t i = 0; i < ls.size(); ++i)
        if (!lTaken[i]) tracks.push_back({ls[i], Faded(ls[i], right)});
    for (std::size_t j = 0; j < rs.size(); ++j)
        if (!rTaken[j]) tracks.push_back({Faded(rs[j], left), rs[j]});
    return tracks;
}

// A shape's level at a real offset from its peak, rows between drawn evenly.
double ShapeAt(const std::array<double, kShape>& shape, double dOffset) {
    const double u = dOffset + kPeakRows;
    const int i = std::clamp(static_cast<int>(std::floor(u)), 0, kShape - 2);
    return Lerp(shape[i], shape[i + 1], std::clamp(u - i, 0.0, 1.0));
}

// The level the track gives row y at share t of the gap (kNone beyond its shape).
double TrackLevel(const Track& track, double t, int y) {
    const double dCentre = Lerp(track.left.y, track.right.y, t);
    const double dOffset = y - dCentre;
    if (std::abs(dOffset) > kPeakRows) return kNone;
    return Lerp(track.left.dLevel, track.right.dLevel, t) +
           Lerp(ShapeAt(track.left.shape, dOffset), ShapeAt(track.right.shape, dOffset), t);
}

void RepairAcrossTime(Patch& p, int iPictureRows, double dBlack) {
    // Each row's level drawn between the known pixels either side of each of its runs.
    for (int y = p.gy0; y < p.gy1; ++y)
        for (int x = p.gx0; x <= p.gx1;) {
            if (!p.Selected(x, y)) {
                ++x;
                continue;
            }
            int xEnd = x;
            while (p.Selected(xEnd, y)) ++xEnd;
            const double dLeft = RowLevel(p, x - 1, -1, y), dRight = RowLevel(p, xEnd, 1, y);
            for (int xi = x; xi < xEnd; ++xi)
                p.repaired[p.At(xi, y)] = Between(dLeft, dRight, (xi - x + 1.0) / (xEnd - x + 1.0));
            x = xEnd;
        }
    // The partials over it, across the whole piece.
    const Side left = SideOf(p, p.gx0 - 1, -1, dBlack), right = SideOf(p, p.gx1 + 1, 1, dBlack);
    std::vector<Track> tracks = Tracks(left, right, p, iPictureRows, dBlack);
    if (!left.bKnown) // at the picture's start: the right side's partials held through
        for (Track& track : tracks) track.left = track.right;
    if (!right.bKnown)
        for (Track& track : tracks) track.right = track.left;
    const double dSpan = p.gx1 - p.gx0 + 2.0;
    for (int x = p.gx0; x <= p.gx1; ++x) {
        const double t = (x - p.gx0 + 1.0) / dSpan;
        for (int y = p.gy0; y < p.gy1; ++y) {
            if (!p.Selected(x, y)) continue;
            double& d = p.repaired[p.At(x, y)];
            for (const Track& track : tracks) {
                const double dTrack = TrackLevel(track, t, y);
                if (!std::isnan(dTrack) && (std::isnan(d) || dTrack > d)) d = dTrack;
            }
        }
    }
}

// The band's level beside a column's selected rows: the median of the known pixels of column
// x in the kSideRows rows from yEdge on (going iStep a row), so that a whistle's skirt in the
// first row beside the selection is outvoted while the column's own moment is followed.
// Measured on speech and music (bench/compare_repair.sh): the median of 4 rows over 3 columns,
// lifted to a noise's mean power, came 0.3 dB further from the clean sound and 1.2 dB louder
// on average at the whistle's bins; the lower of the two nearest rows 0.1 dB further.
double BandSide(const Patch& p, int x, int yEdge, int iStep) {
    std::vector<double> levels;
    for (int i = 0; i < kSideRows; ++i)
        if (p.Known(x, yEdge + i * iStep)) levels.push_back(p.db[p.At(x, yEdge + i * iStep)]);
    if (levels.empty()) return kNone;
    const auto middle = levels.begin() + levels.size() / 2;
    std::nth_element(levels.begin(), middle, levels.end());
    return *middle;
}

void RepairAcrossFrequency(Patch& p) {
    // A side's level stands for the middle of its rows, (kSideRows - 1) / 2 beyond its first.
    const double dOut = 1.0 + (kSideRows - 1) / 2.0;
    for (int x = p.gx0; x <= p.gx1; ++x)
        for (int y = p.gy0; y < p.gy1;) {
            if (!p.Selected(x, y)) {
                ++y;
                continue;
            }
            int yEnd = y;
            while (p.Selected(x, yEnd)) ++yEnd;
            const double dAbove = BandSide(p, x, y - 1, -1);
            const double dBelow = BandSide(p, x, yEnd, 1);
            const double dFrom = y - dOut, dTo = yEnd - 1 + dOut;
            for (int yi = y; yi < yEnd; ++yi)
                p.repaired[p.At(x, yi)] = Between(dAbove, dBelow, (yi - dFrom) / (dTo - dFrom));
            y = yEnd;
        }
}

// The runs cut to the picture, in order of column and row.
TPixelRuns CutRuns(const TPixelRuns& runs, int W, int H) {
    TPixelRuns cut;
    for (const TPixelRun& run : runs) {
        const int y0 = std::max(0, run.y0), y1 = std::min(H, run.y1);
        if (run.x >= 0 && run.x < W && y0 < y1) cut.push_back({run.x, y0, y1});
    }
    std::sort(cut.begin(), cut.end(), [](const TPixelRun& a, const TPixelRun& b) {
        return a.x != b.x ? a.x < b.x : a.y0 < b.y0;
    });
    return cut;
}

// The runs [i0, i1) of touching columns, with their margins.
Patch PatchOf(const Bitmap& picture, const TPixelRuns& runs, std::size_t i0, std::size_t i1,
              const GreyLevels& levels) {
    int gy0 = picture.Height(), gy1 = 0;
    for (std::size_t i = i0; i < i1; ++i) {
        gy0 = std::min(gy0, runs[i].y0);
        gy1 = std::max(gy1, runs[i].y1);
    }
    Patch p;
    p.x0 = std::max(0, runs[i0].x - kMarginColumns);
    p.y0 = std::max(0, gy0 - kMarginRows);
    p.w = std::min(picture.Width(), runs[i1 - 1].x + 1 + kMarginColumns) - p.x0;
    p.h = std::min(picture.Height(), gy1 + kMarginRows) - p.y0;
    p.gx0 = runs[i0].x - p.x0;
    p.gx1 = runs[i1 - 1].x - p.x0;
    p.gy0 = gy0 - p.y0;
    p.gy1 = gy1 - p.y0;
    const std::size_t n = static_cast<std::size_t>(p.w) * p.h;
    p.db.resize(n);
    p.selected.assign(n, 0);
    p.repaired.assign(n, kNone);
    const ConstPixelRows rows = picture.Rows();
    for (int y = 0; y < p.h; ++y) {
        const std::uint8_t* pRow = rows.Row(p.y0 + y) + p.x0;
        for (int x = 0; x < p.w; ++x) p.db[p.At(x, y)] = levels.Db(pRow[x]);
    }
    for (std::size_t i = i0; i < i1; ++i)
        for (int y = runs[i].y0; y < runs[i].y1; ++y)
            p.selected[p.At(runs[i].x - p.x0, y - p.y0)] = 1;
    return p;
}

// Whether the piece of runs [i0, i1) (touching columns, sorted) holds every pixel of the
// picture: then nothing tells its levels, and its window (the whole picture) is not made.
bool NothingKnownAround(const TPixelRuns& runs, std::size_t i0, std::size_t i1, int W, int H) {
    if (runs[i0].x != 0 || runs[i1 - 1].x != W - 1) return false;
    long long iPixels = 0;
    for (std::size_t i = i0; i < i1; ++i) iPixels += runs[i].y1 - runs[i].y0;
    return iPixels == static_cast<long long>(W) * H;
}

} // namespace

TRepairAcross ChosenAcross(const TPixelRuns& runs, TRepairAcross across) {
    if (across != TRepairAcross::Auto || runs.empty()) return across;
    int x0 = runs.front().x, x1 = x0, y0 = runs.front().y0, y1 = runs.front().y1;
    for (const TPixelRun& run : runs) {
        x0 = std::min(x0, run.x);
        x1 = std::max(x1, run.x);
        y0 = std::min(y0, run.y0);
        y1 = std::max(y1, run.y1);
    }
    return x1 - x0 + 1 < y1 - y0 ? TRepairAcross::Time : TRepairAcross::Frequency;
}

TRepairedPixels RepairedPixels(const Bitmap& picture, const TPixelRuns& runsIn,
                               TRepairAcross across, double dRange, bool bLog, Progress* pProgress,
                               bool* pCancelled) {
    if (pCancelled) *pCancelled = false;
    TRepairedPixels result;
    const TPixelRuns runs = CutRuns(runsIn, picture.Width(), picture.Height());
    if (runs.empty()) return result;
    across = ChosenAcross(runs, across);
    const GreyLevels levels(dRange, bLog);
    // Pieces: runs of columns that touch.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < runs.size(); ++i)
        if (i == 0 || runs[i].x > runs[i - 1].x + 1) starts.push_back(i);
    starts.push_back(runs.size());
    if (pProgress) {
        pProgress->SetMin(0);
        pProgress->SetMax(static_cast<int>(starts.size() - 1));
        pProgress->SetPosition(0);
        pProgress->SetStep(1);
    }
    result.runs = runs;
    const ConstPixelRows rows = picture.Rows();
    for (std::size_t s = 0; s + 1 < starts.size(); ++s) {
        if (NothingKnownAround(runs, starts[s], starts[s + 1], picture.Width(), picture.Height())) {
            for (std::size_t i = starts[s]; i < starts[s + 1]; ++i)
                for (int y = runs[i].y0; y < runs[i].y1; ++y)
                    result.greys.push_back(rows.Row(y)[runs[i].x]);
            continue;
        }
        Patch p = PatchOf(picture, runs, starts[s], starts[s + 1], levels);
        if (across == TRepairAcross::Time) RepairAcrossTime(p, picture.Height(), levels.Black());
        else RepairAcrossFrequency(p);
        for (std::size_t i = starts[s]; i < starts[s + 1]; ++i)
            for (int y = runs[i].y0; y < runs[i].y1; ++y) {
                const std::size_t at = p.At(runs[i].x - p.x0, y - p.y0);
                const double d = p.repaired[at];
                result.greys.push_back(std::isnan(d) ? rows.Row(y)[runs[i].x] : levels.Grey(d));
            }
        if (pProgress) pProgress->StepIt();
        if (pCancelled && Cancel()) {
            *pCancelled = true;
            return TRepairedPixels();
        }
    }
    return result;
}

void TakeRepair(Bitmap& picture, const TRepairedPixels& repaired) {
    const PixelRows rows = picture.Rows();
    std::size_t i = 0;
    for (const TPixelRun& run : repaired.runs)
        for (int y = run.y0; y < run.y1 && i < repaired.greys.size(); ++y, ++i)
            if (rows.Contains(run.x, y))
                rows.Row(y)[run.x] = static_cast<std::uint8_t>(repaired.greys[i]);
}

void RepairPixels(Bitmap& picture, const TPixelRuns& runs, TRepairAcross across, double dRange,
                  bool bLog) {
    TakeRepair(picture, RepairedPixels(picture, runs, across, dRange, bLog));
}

} // namespace tessaly
