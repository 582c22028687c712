#include "Warp.h"

#include "Cancel.h"
#include "GridedImage.h"
#include "Memory.h"
#include "Messages.h"
#include "Parallel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

namespace tessaly {
namespace {

// Coordinates this far out are outside any picture; they are kept away from int conversions.
constexpr double kFar = 1e9;

// 256000 * ColorToGrey: the grey level in thousandths of a step of 1/256, as an exact integer:
// a grey pixel (v, v, v) is 1000 v to the last bit.
int GreyThousandths(std::uint8_t v) { return 1000 * v; }

constexpr int kWhiteThousandths = 255000; // a neighbour outside the picture

// floor(d) for |d| < kFar, without a library call.
inline int Floor(double d) {
    const int i = static_cast<int>(d); // toward zero
    return i - (d < i);
}

int NeighbourGrey(const ConstPixelRows& source, int x, int y) {
    return source.Contains(x, y) ? GreyThousandths(source.Row(y)[x]) : kWhiteThousandths;
}

// A window [x0, x1) x [y0, y1) of a picture's coordinates over pixels of the window's own size:
// the picture's pixel (x, y) is rows.Row(y - y0)[x - x0]. The warp writes into a window what it
// would write there over the whole picture, and nothing outside it.
struct TargetWindow {
    PixelRows rows;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

TargetWindow WholeOf(const PixelRows& rows) { return {rows, 0, 0, rows.iWidth, rows.iHeight}; }

void WarpTriangleAnywhere(const TTriangle& dest, const TTriangle& src, const ConstPixelRows& source,
                          bool resample, const TargetWindow& target, int y0, int y1);

std::uint8_t Smoothed(const ConstPixelRows& source, const TRealPoint& q);

} // namespace

namespace {

// The scan works on points of a chosen precision: double for every triangle that lies within
// kFar of the picture, long double (whose range holds any double node position times any
// scale) for the rest, so that far-off vertices neither overflow nor make NaNs.
template <class Real> struct PointIn { Real x, y; };
template <class Real> struct TriangleIn { PointIn<Real> p0, p1, p2; };
template <class Real> struct MatrixIn { Real a11 = 0, a12 = 0, a21 = 0, a22 = 0; };

template <class Real>
bool SolveMap(const TriangleIn<Real>& dest, const TriangleIn<Real>& src, MatrixIn<Real>& out) {
    const Real e1x = dest.p1.x - dest.p0.x, e1y = dest.p1.y - dest.p0.y;
    const Real e2x = dest.p2.x - dest.p0.x, e2y = dest.p2.y - dest.p0.y;
    const Real f1x = src.p1.x - src.p0.x, f1y = src.p1.y - src.p0.y;
    const Real f2x = src.p2.x - src.p0.x, f2y = src.p2.y - src.p0.y;
    const Real det = e1x * e2y - e1y * e2x;
    if (det == 0) return false;
    out.a11 = (f1x * e2y - f2x * e1y) / det;
    out.a12 = (e1x * f2x - e2x * f1x) / det;
    out.a21 = (f1y * e2y - f2y * e1y) / det;
    out.a22 = (e1x * f2y - e2x * f1y) / det;
    return true;
}

template <class Real>
void SortByY(const TriangleIn<Real>& t, PointIn<Real>& top, PointIn<Real>& mid,
             PointIn<Real>& bottom) {
    PointIn<Real> v[3] = {t.p0, t.p1, t.p2};
    std::stable_sort(v, v + 3,
                     [](const PointIn<Real>& a, const PointIn<Real>& b) { return a.y < b.y; });
    top = v[0];
    mid = v[1];
    bottom = v[2];
}

template <class Real>
bool EdgeXAt(const PointIn<Real>& a, const PointIn<Real>& b, Real y, Real& out) {
    if (a.y != b.y) {
        if (y < a.y || y > b.y) return false;
        out = b.x + (a.x - b.x) * (y - b.y) / (a.y - b.y);
        return true;
    }
    if (y != a.y) return false;
    out = b.x;
    return true;
}

TriangleIn<double> In(const TTriangle& t) {
    return {{t.p0.x, t.p0.y}, {t.p1.x, t.p1.y}, {t.p2.x, t.p2.y}};
}
TRealPoint Out(const PointIn<double>& p) { return {p.x, p.y}; }

} // namespace

bool SolveTriangleMap(const TTriangle& dest, const TTriangle& src, TMatrix2& out) {
    MatrixIn<double> M;
    if (!SolveMap(In(dest), In(src), M)) return false;
    out = {M.a11, M.a12, M.a21, M.a22};
    return true;
}

void SortVerticesByY(const TTriangle& t, TRealPoint& top, TRealPoint& mid, TRealPoint& bottom) {
    PointIn<double> a, b, c;
    SortByY(In(t), a, b, c);
    top = Out(a);
    mid = Out(b);
    bottom = Out(c);
}

bool EdgeX(const TRealPoint& a, const TRealPoint& b, double y, double& out) {
    return EdgeXAt<double>({a.x, a.y}, {b.x, b.y}, y, out);
}

Color SampleSmoothed(const Bitmap& source, const TRealPoint& q) {
    return Grey(Smoothed(source.Rows(), q));
}

namespace {

std::uint8_t Smoothed(const ConstPixelRows& source, const TRealPoint& q) {
    if (!(std::abs(q.x) < kFar && std::abs(q.y) < kFar)) return 255; // all four outside
    const int x0 = Floor(q.x), x1 = x0 + (q.x != x0);                // the ceiling
    const int y0 = Floor(q.y), y1 = y0 + (q.y != y0);
    const int g00 = NeighbourGrey(source, x0, y0), g01 = NeighbourGrey(source, x0, y1);
    const int g10 = NeighbourGrey(source, x1, y0), g11 = NeighbourGrey(source, x1, y1);
    if (g00 == 0 && g01 == 0 && g10 == 0 && g11 == 0) return 0;
    const double fx = q.x - x0, fy = q.y - y0;
    double t;
    if (y0 != y1) {
        const double left = SmoothStep(fy, g00, g01);
        t = (x0 != x1) ? SmoothStep(fx, left, SmoothStep(fy, g10, g11)) : left;
    } else {
        t = (x0 != x1) ? SmoothStep(fx, g00, g10) : g00;
    }
    // t is in thousandths of 1/256 and not negative: whole thousandths, then whole steps.
    return static_cast<std::uint8_t>((static_cast<int>(t) / 1000) & 0xff);
}

} // namespace

void ScaleTriangle(TTriangle& t, double sy, double sx) {
    for (TRealPoint* p : {&t.p0, &t.p1, &t.p2}) {
        p->x *= sx;
        p->y *= sy;
    }
}

void WarpTriangle(const TTriangle& dest, const TTriangle& src, const Bitmap& source, bool resample,
                  Bitmap& target, int y0, int y1) {
    WarpTriangleAnywhere(dest, src, source.Rows(), resample, WholeOf(target.Rows()), y0, y1);
}

namespace {

// Real to int for a value already clipped to the int range.
template <class Real> int Whole(Real v) { return static_cast<int>(v); }

// A source position as a double: a point of a far-off triangle that rounding carried out of
// every picture stays out of them, and within double's range.
template <class Real> double SourceCoordinate(Real v) {
    constexpr Real kOut = static_cast<Real>(4 * kFar);
    return static_cast<double>(v < -kOut ? -kOut : v > kOut ? kOut : v);
}

// What the scan of one triangle of the moved lattice needs, made once: the map back into the
// triangle of the regular lattice and the vertices by ascending y. The warp fills the pixels
// it covers and the warp's mapping asks it of a single pixel, with the same arithmetic.
template <class Real> struct TriangleScan {
    MatrixIn<Real> M; // all zero for a triangle without area: every pixel samples src.p0
    PointIn<Real> top, mid, bottom;
    PointIn<Real> p0, q0; // dest.p0 and src.p0, the map's anchors

    TriangleScan(const TriangleIn<Real>& dest, const TriangleIn<Real>& src)
        : p0(dest.p0), q0(src.p0) {
        SolveMap(dest, src, M);
        SortByY(dest, top, mid, bottom);
    }

    // The rows it reaches within [y0, y1); false for none. Clipped before any conversion to
    // int; a NaN compares false and scans nothing.
    bool Rows(int y0, int y1, int& yFirst, int& yLast) const {
        const Real rFirst = std::floor(top.y), rLast = std::ceil(bottom.y);
        if (!(rFirst <= rLast) || rLast < y0 || rFirst > y1 - 1) return false;
        yFirst = rFirst < y0 ? y0 : Whole(rFirst);
        yLast = rLast > y1 - 1 ? y1 - 1 : Whole(rLast);
        return true;
    }

    // The pixels of row y inside it or on its border, within columns [xLow, xHigh); false for
    // none.
    bool Columns(int y, int xLow, int xHigh, int& x0, int& x1) const {
        Real xa, xb;
        if (!EdgeXAt<Real>(top, mid, y, xa) && !EdgeXAt<Real>(mid, bottom, y, xa)) return false;
        if (!EdgeXAt<Real>(top, bottom, y, xb)) return false;
        if (xa > xb) std::swap(xa, xb);
        const Real rColumn0 = std::max<Real>(std::ceil(xa), xLow),
                   rColumn1 = std::min<Real>(std::floor(xb), xHigh - 1);
        if (!(rColumn0 <= rColumn1)) return false;
        x0 = Whole(rColumn0);
        x1 = Whole(rColumn1);
        return true;
    }

    bool Covers(int x, int y, int w, int h) const {
        int yFirst, yLast, x0, x1;
        return Rows(0, h, yFirst, yLast) && y >= yFirst && y <= yLast && Columns(y, 0, w, x0, x1) &&
               x >= x0 && x <= x1;
    }

    // The point of the old picture that pixel (x, y) samples.
    TRealPoint Source(int x, int y) const {
        const Real dx = x - p0.x, dy = y - p0.y;
        return {SourceCoordinate(M.a11 * dx + M.a12 * dy + q0.x),
                SourceCoordinate(M.a21 * dx + M.a22 * dy + q0.y)};
    }
};

// The pixel of a picture sw x sh nearest to q: add one half, then truncate toward zero; false
// (black) outside it.
bool NearestPixel(const TRealPoint& q, int sw, int sh, int& px, int& py) {
    const double nx = q.x + 0.5, ny = q.y + 0.5;
    if (!(nx > -1.0 && ny > -1.0 && nx < sw && ny < sh)) return false;
    px = static_cast<int>(nx);
    py = static_cast<int>(ny);
    return true;
}

template <class Real>
void WarpTriangleIn(const TriangleIn<Real>& dest, const TriangleIn<Real>& src,
                    const ConstPixelRows& source, bool resample, const TargetWindow& target, int y0,
                    int y1) {
    const TriangleScan<Real> scan(dest, src);
    // Rows outside the target would only be dropped, so they are not scanned.
    int yFirst, yLast;
    if (!scan.Rows(std::max(y0, target.y0), std::min(y1, target.y1), yFirst, yLast)) return;
    const int sw = source.iWidth, sh = source.iHeight;
    for (int y = yFirst; y <= yLast; ++y) {
        int x0, x1;
        if (!scan.Columns(y, target.x0, target.x1, x0, x1)) continue;
        std::uint8_t* pRow = target.rows.Row(y - target.y0) + (x0 - target.x0);
        for (int x = x0; x <= x1; ++x, ++pRow) {
            const TRealPoint q = scan.Source(x, y);
            if (resample) {
                *pRow = Smoothed(source, q);
                continue;
            }
            int px, py;
            *pRow = NearestPixel(q, sw, sh, px, py) ? source.Row(py)[px] : std::uint8_t{0};
        }
    }
}

bool Near(const TRealPoint& p) { return std::abs(p.x) < kFar && std::abs(p.y) < kFar; }

TriangleIn<long double> Wide(const TTriangle& t, long double sy = 1, long double sx = 1) {
    return {{t.p0.x * sx, t.p0.y * sy}, {t.p1.x * sx, t.p1.y * sy}, {t.p2.x * sx, t.p2.y * sy}};
}

// dest and src unscaled, in paint-box pixels: scaled here, in double where the triangle lies
// near the picture (the common case, and the exact arithmetic of the plain scan), else in long
// double; fn(dest, src) gets them at that precision.
template <class Fn>
void ScaledCellTriangle(TTriangle dest, TTriangle src, double sy, double sx, Fn fn) {
    const TTriangle unscaled = dest;
    ScaleTriangle(dest, sy, sx);
    ScaleTriangle(src, sy, sx);
    if (Near(dest.p0) && Near(dest.p1) && Near(dest.p2)) fn(In(dest), In(src));
    else fn(Wide(unscaled, sy, sx), Wide(src));
}

void WarpCellTriangle(const TTriangle& dest, const TTriangle& src, double sy, double sx,
                      const ConstPixelRows& source, bool resample, const TargetWindow& target,
                      int y0, int y1) {
    ScaledCellTriangle(dest, src, sy, sx, [&](const auto& scaledDest, const auto& scaledSrc) {
        WarpTriangleIn(scaledDest, scaledSrc, source, resample, target, y0, y1);
    });
}

void WarpTriangleAnywhere(const TTriangle& dest, const TTriangle& src, const ConstPixelRows& source,
                          bool resample, const TargetWindow& target, int y0, int y1) {
    if (Near(dest.p0) && Near(dest.p1) && Near(dest.p2))
        WarpTriangleIn(In(dest), In(src), source, resample, target, y0, y1);
    else WarpTriangleIn(Wide(dest), Wide(src), source, resample, target, y0, y1);
}

// nearest(v): v + 0.5 truncated toward zero.
int Nearest(double v) { return static_cast<int>(v + 0.5); }

// Copies the rectangle [x0, x1) x [y0, y1), clipped to the source, the target's window and the
// rows yBand0 .. yBand1 - 1, from source to the same place of target.
void CopyRect(const ConstPixelRows& source, const TargetWindow& target, int x0, int y0, int x1,
              int y1, int yBand0, int yBand1) {
    x0 = std::max({x0, 0, target.x0});
    y0 = std::max({y0, 0, yBand0, target.y0});
    x1 = std::min({x1, source.iWidth, target.x1});
    y1 = std::min({y1, source.iHeight, target.y1, yBand1});
    if (x0 >= x1) return;
    for (int y = y0; y < y1; ++y)
        std::memcpy(target.rows.Row(y - target.y0) + (x0 - target.x0), source.Row(y) + x0,
                    static_cast<std::size_t>(x1 - x0));
}

// The rectangle [x0, x1) x [y0, y1) of lattice cell (i, j) (1-based cell column and row) over a
// picture w x h, not clipped: what the warp copies of a cell with no moved corner. The cells'
// rectangles cover the picture, each overlapping its right and lower neighbours by one pixel.
std::array<int, 4> CellRect(const TGridMoves& moves, int w, int h, int i, int j) {
    const int W = moves.iBoxWidth, H = moves.iBoxHeight;
    const double sx = static_cast<double>(w) / W, sy = static_cast<double>(h) / H;
    return {Nearest(((i - 1) * W / (moves.iDimX - 1)) * sx),
            Nearest(((j - 1) * H / (moves.iDimY - 1)) * sy),
            Nearest((i * W / (moves.iDimX - 1)) * sx) + 1,
            Nearest((j * H / (moves.iDimY - 1)) * sy) + 1};
}

// The writes of the cells of columns iFirst .. iLast - 1 (1-based cell columns) of a lattice
// over a picture w x h, in the order the warp makes them: column by column, top to bottom, a
// cell with no moved corner as copy(x0, y0, x1, y1) of the rectangle [x0, x1) x [y0, y1) (not
// clipped), any other as its upper-left triangle, then its lower-right one sharing the
// diagonal, each as triangle(dest, src) in paint-box pixels. Where two writes reach the same
// pixel, the later one stays.
template <class Copy, class Triangle>
void ForEachCellWrite(const TGridMoves& moves, int w, int h, int iFirst, int iLast, Copy copy,
                      Triangle triangle) {
    const int W = moves.iBoxWidth, H = moves.iBoxHeight;
    const int iDimX = moves.iDimX, iDimY = moves.iDimY;
    const std::vector<std::vector<TGridNode>>& nodes = moves.nodes;
    const auto regular = [&](int i, int j) {
        return TRealPoint{static_cast<double>(i) * W / (iDimX - 1),
                          static_cast<double>(j) * H / (iDimY - 1)};
    };
    const auto current = [&](int i, int j) {
        return TRealPoint{nodes[i][j].GetX(), nodes[i][j].GetY()};
    };
    const auto moved = [&](int i, int j) { return nodes[i][j].IsMoved(); };
    for (int i = iFirst; i < iLast; ++i)
        for (int j = 1; j < iDimY; ++j) {
            if (!moved(i, j) && !moved(i - 1, j) && !moved(i, j - 1) && !moved(i - 1, j - 1)) {
                const std::array<int, 4> r = CellRect(moves, w, h, i, j);
                copy(r[0], r[1], r[2], r[3]);
                continue;
            }
            TTriangle dest{current(i - 1, j - 1), current(i - 1, j), current(i, j - 1)};
            TTriangle src{regular(i - 1, j - 1), regular(i - 1, j), regular(i, j - 1)};
            triangle(dest, src);
            dest.p0 = current(i, j);
            src.p0 = regular(i, j);
            triangle(dest, src);
        }
}

// The smallest rectangle [x0, x1) x [y0, y1) of a picture w x h outside which the warp leaves
// every pixel as it was: the rectangles of the cells with a moved corner (where the warp starts
// from black) and every pixel their triangles may write. Outside it every pixel is only ever
// copied from its own place. Empty (x0 == x1) when no node moved.
std::array<int, 4> ChangedRect(const TGridMoves& moves, int w, int h) {
    std::array<int, 4> rect{w, h, 0, 0};
    const auto add = [&](long double x0, long double y0, long double x1, long double y1) {
        if (!(x0 <= x1 && y0 <= y1)) { // a NaN: the whole picture, to be safe
            x0 = y0 = 0;
            x1 = w;
            y1 = h;
        }
        rect[0] = std::min(rect[0], static_cast<int>(std::clamp<long double>(x0, 0, w)));
        rect[1] = std::min(rect[1], static_cast<int>(std::clamp<long double>(y0, 0, h)));
        rect[2] = std::max(rect[2], static_cast<int>(std::clamp<long double>(x1, 0, w)));
        rect[3] = std::max(rect[3], static_cast<int>(std::clamp<long double>(y1, 0, h)));
    };
    const double sx = static_cast<double>(w) / moves.iBoxWidth,
                 sy = static_cast<double>(h) / moves.iBoxHeight;
    for (int i = 1; i < moves.iDimX; ++i)
        for (int j = 1; j < moves.iDimY; ++j) {
            const auto moved = [&](int a, int b) { return moves.nodes[a][b].IsMoved(); };
            if (!moved(i, j) && !moved(i - 1, j) && !moved(i, j - 1) && !moved(i - 1, j - 1))
                continue;
            const std::array<int, 4> r = CellRect(moves, w, h, i, j);
            add(r[0], r[1], r[2], r[3]);
        }
    ForEachCellWrite(
        moves, w, h, 1, moves.iDimX, [](int, int, int, int) {},
        [&](const TTriangle& dest, const TTriangle& src) {
            ScaledCellTriangle(dest, src, sy, sx, [&](const auto& d, const auto&) {
                const long double x0 = std::min({d.p0.x, d.p1.x, d.p2.x}),
                                  x1 = std::max({d.p0.x, d.p1.x, d.p2.x}),
                                  y0 = std::min({d.p0.y, d.p1.y, d.p2.y}),
                                  y1 = std::max({d.p0.y, d.p1.y, d.p2.y});
                add(std::floor(x0), std::floor(y0), std::ceil(x1) + 1, std::ceil(y1) + 1);
            });
        });
    if (rect[0] >= rect[2] || rect[1] >= rect[3]) return {0, 0, 0, 0};
    return rect;
}

// Cells run column by column, top to bottom, and where two cells write the same pixel the later
// one stays. The window is cut into bands of rows, one per worker; every worker goes through
// all cells in that order but writes only its own band, so the result is the same as one cell
// after the other.
// The bands allocate nothing (all memory is had before they start), so ParallelFor cannot run
// out of memory here and its result is not asked.
// False when the user cancelled.
bool WarpInto(const ConstPixelRows& source, const TGridMoves& moves, Progress& progress,
              bool resample, const TargetWindow& target) {
    const int iDimX = moves.iDimX, iDimY = moves.iDimY;
    const int w = source.iWidth, h = source.iHeight;
    const double sx = static_cast<double>(w) / moves.iBoxWidth,
                 sy = static_cast<double>(h) / moves.iBoxHeight;
    progress.SetPosition(0);
    progress.SetStep(1);
    const int iCells = (iDimX - 1) * (iDimY - 1);
    const bool bPerCell = iCells > 255;
    progress.SetMax(bPerCell ? iCells : iDimX - 1);

    // Bands of rows, a few per worker, taken in turn so that one slow worker holds up little.
    const int iRows = target.y1 - target.y0;
    const int iBands = std::max(1, std::min(4 * Workers(), iRows));
    const auto bandBegin = [&](int b) {
        return target.y0 + static_cast<int>(static_cast<long long>(iRows) * b / iBands);
    };
    // Black to begin with: what no cell reaches stays so. Each band clears its own rows.
    ParallelFor(0, iBands, [&](int b, int) {
        for (int y = bandBegin(b); y < bandBegin(b + 1); ++y)
            std::fill_n(target.rows.Row(y - target.y0), target.x1 - target.x0, std::uint8_t{0});
    });

    // Cells of columns iFirst .. iLast - 1 (1-based cell columns), into rows yBand0 .. yBand1 - 1.
    const auto warpColumns = [&](int iFirst, int iLast, int yBand0, int yBand1) {
        ForEachCellWrite(
            moves, w, h, iFirst, iLast,
            [&](int x0, int y0, int x1, int y1) {
                CopyRect(source, target, x0, y0, x1, y1, yBand0, yBand1);
            },
            [&](const TTriangle& dest, const TTriangle& src) {
                WarpCellTriangle(dest, src, sy, sx, source, resample, target, yBand0, yBand1);
            });
    };

    // An eighth of the cell columns at a time, so that the bar moves while the workers go and
    // a cancel is asked for between them.
    const int iColumnsAtATime = std::max(1, (iDimX - 1) / 8);
    for (int i0 = 1; i0 < iDimX; i0 += iColumnsAtATime) {
        const int i1 = std::min(iDimX, i0 + iColumnsAtATime);
        ParallelFor(0, iBands,
                    [&](int b, int) { warpColumns(i0, i1, bandBegin(b), bandBegin(b + 1)); });
        for (int i = i0; i < i1; ++i) {
            if (bPerCell)
                for (int j = 1; j < iDimY; ++j) progress.StepIt();
            else progress.StepIt();
        }
        if (i1 < iDimX && Cancel()) { // the user cancelled: no new picture
            progress.SetPosition(0);
            return false;
        }
    }
    progress.SetPosition(0);
    return true;
}

bool MakeRoom(Bitmap& b, int w, int h) {
    const std::size_t iBytes = static_cast<std::size_t>(w) * h;
    if (MemoryAvailableFor(iBytes) && b.SetSize(w, h, false)) return true;
    ShowError("Not enough memory!");
    return false;
}

} // namespace

// A lattice over the whole picture warps it whole; one over a part of the picture warps those
// columns as a picture of their own (reads past its edges are outside it). Only the rectangle
// the warp changes is made.
bool WarpedRect(const Bitmap& picture, const TGridMoves& moves, Progress* pProgress, bool resample,
                TWarpedRect& out, bool bWhole) {
    out = TWarpedRect();
    if (moves.iDimX < 2 || moves.iDimY < 2) return false;
    if (moves.iBoxWidth == 0 || moves.iBoxHeight == 0)
        return false; // no scale from the paint box to the picture
    const TPictureView& frame = moves.frame;
    const bool bWholeFrame = frame.IsWhole() || frame.PictureWidth() != picture.Width();
    const int iFirst = bWholeFrame ? 0 : frame.First();
    const int w = bWholeFrame ? picture.Width() : frame.Columns();
    int iTop = 0, iEnd = picture.Height();
    if (frame.PictureHeight() == picture.Height()) frame.LatticeRows(iTop, iEnd);
    const int h = iEnd - iTop;
    Progress noProgress;
    Progress& progress = pProgress ? *pProgress : noProgress;
    const std::array<int, 4> rect =
        bWhole ? std::array<int, 4>{0, 0, w, h} : ChangedRect(moves, w, h); // empty: no move
    if (rect[0] < rect[2] && !MakeRoom(out.pixels, rect[2] - rect[0], rect[3] - rect[1]))
        return false;
    const ConstPixelRows whole = picture.Rows();
    const ConstPixelRows source{whole.pBits + static_cast<std::ptrdiff_t>(iTop) * whole.iStride +
                                    iFirst,
                                w, h, whole.iStride};
    if (!WarpInto(source, moves, progress, resample,
                  {out.pixels.Rows(), rect[0], rect[1], rect[2], rect[3]})) {
        out = TWarpedRect();
        return false;
    }
    out.x0 = iFirst + rect[0];
    out.y0 = iTop + rect[1];
    return true;
}

void TakeWarpedRect(Bitmap& picture, const TWarpedRect& rect) {
    if (rect.pixels.IsEmpty()) return;
    const ConstPixelRows from = rect.pixels.Rows();
    const PixelRows to = picture.Rows();
    const int w = std::min(from.iWidth, to.iWidth - rect.x0);
    if (rect.x0 < 0 || rect.y0 < 0 || w <= 0) return;
    ParallelFor(0, std::min(from.iHeight, to.iHeight - rect.y0), [&](int y, int) {
        std::memcpy(to.Row(rect.y0 + y) + rect.x0, from.Row(y), static_cast<std::size_t>(w));
    });
}

std::unique_ptr<Bitmap> WarpedPicture(const Bitmap& picture, const TGridMoves& moves,
                                      Progress* pProgress, bool resample) {
    TWarpedRect rect;
    if (!WarpedRect(picture, moves, pProgress, resample, rect)) return nullptr;
    auto pNew = std::make_unique<Bitmap>();
    if (!MakeRoom(*pNew, picture.Width(), picture.Height())) return nullptr;
    const ConstPixelRows from = picture.Rows();
    const PixelRows to = pNew->Rows();
    ParallelFor(0, from.iHeight, [&](int y, int) {
        std::memcpy(to.Row(y), from.Row(y), static_cast<std::size_t>(from.iWidth));
    });
    TakeWarpedRect(*pNew, rect);
    return pNew;
}

// The writes of the warp kept by the columns they may reach, kBucketColumns to a bucket, each
// bucket's in the warp's order; a pixel's origin is that of the last write in its bucket that
// covers it. Triangles that nodes dragged far off stretch over the whole picture are in every
// bucket: beyond kMostEntries (64 MB) of them the mapping knows nothing rather than hold more.
constexpr int kBucketColumns = 32;
constexpr std::size_t kMostEntries = std::size_t{8} << 20;

struct TWarpMapping::Writes {
    struct Write {
        int iKind; // 0 a copied rectangle, 1 a triangle in double, 2 one in long double
        int iIndex;
    };
    std::vector<std::array<int, 4>> rects; // x0, y0, x1, y1, clipped to the picture
    std::vector<TriangleScan<double>> near;
    std::vector<TriangleScan<long double>> far;
    std::vector<std::vector<Write>> buckets;
    std::size_t iEntries = 0;

    void Add(Write write, double x0, double x1, int w) {
        if (!(x0 <= x1) || x1 < 0 || x0 > w - 1) return; // nothing of the picture, or a NaN
        const int b0 = x0 <= 0 ? 0 : static_cast<int>(x0) / kBucketColumns;
        const int b1 = std::min((x1 >= w - 1 ? w - 1 : static_cast<int>(x1) + 1) / kBucketColumns,
                                static_cast<int>(buckets.size()) - 1);
        iEntries += b1 - b0 + 1;
        if (iEntries > kMostEntries) return;
        for (int b = b0; b <= b1; ++b) buckets[b].push_back(write);
    }
    template <class Real> void AddTriangle(const TriangleScan<Real>& scan, int w) {
        const bool bNear = std::is_same_v<Real, double>;
        if constexpr (std::is_same_v<Real, double>) near.push_back(scan);
        else far.push_back(scan);
        const int iIndex = static_cast<int>(bNear ? near.size() : far.size()) - 1;
        const Real x0 = std::min({scan.top.x, scan.mid.x, scan.bottom.x});
        const Real x1 = std::max({scan.top.x, scan.mid.x, scan.bottom.x});
        Add({bNear ? 1 : 2, iIndex}, SourceCoordinate(std::floor(x0)),
            SourceCoordinate(std::ceil(x1)), w);
    }
};

TWarpMapping::TWarpMapping(int iWidth, int iHeight, const TGridMoves& moves, bool resample)
    : m_iHeight(iHeight), m_bResample(resample) {
    if (moves.iDimX < 2 || moves.iDimY < 2 || moves.iBoxWidth == 0 || moves.iBoxHeight == 0 ||
        iWidth <= 0 || iHeight <= 0)
        return; // no warp: nothing is known
    const TPictureView& frame = moves.frame;
    const bool bWhole = frame.IsWhole() || frame.PictureWidth() != iWidth;
    m_iFirst = bWhole ? 0 : frame.First();
    m_iColumns = bWhole ? iWidth : frame.Columns();
    m_iPictureWidth = iWidth;
    m_iTop = 0;
    m_iRows = iHeight;
    if (frame.PictureHeight() == iHeight) {
        int iEnd = iHeight;
        frame.LatticeRows(m_iTop, iEnd);
        m_iRows = iEnd - m_iTop;
    }
    const int w = m_iColumns, h = m_iRows;
    const double sx = static_cast<double>(w) / moves.iBoxWidth,
                 sy = static_cast<double>(h) / moves.iBoxHeight;
    const auto pWrites = std::make_shared<Writes>();
    Writes& writes = *pWrites;
    writes.buckets.resize((w + kBucketColumns - 1) / kBucketColumns);
    ForEachCellWrite(
        moves, w, h, 1, moves.iDimX,
        [&](int x0, int y0, int x1, int y1) {
            x0 = std::max(x0, 0);
            y0 = std::max(y0, 0);
            x1 = std::min(x1, w);
            y1 = std::min(y1, h);
            if (x0 >= x1 || y0 >= y1) return;
            writes.rects.push_back({x0, y0, x1, y1});
            writes.Add({0, static_cast<int>(writes.rects.size()) - 1}, x0, x1 - 1, w);
        },
        [&](const TTriangle& dest, const TTriangle& src) {
            ScaledCellTriangle(dest, src, sy, sx,
                               [&](const auto& scaledDest, const auto& scaledSrc) {
                                   writes.AddTriangle(TriangleScan(scaledDest, scaledSrc), w);
                               });
        });
    if (writes.iEntries <= kMostEntries) m_pWrites = pWrites;
}

bool TWarpMapping::Origin(int x, int y, TRealPoint& from) const {
    if (!m_pWrites || x < 0 || y < 0 || x >= m_iPictureWidth || y >= m_iHeight) return false;
    if (x < m_iFirst || x >= m_iFirst + m_iColumns || y < m_iTop || y >= m_iTop + m_iRows) {
        from = {static_cast<double>(x), static_cast<double>(y)}; // outside the lattice's frame
        return true;
    }
    const int lx = x - m_iFirst, w = m_iColumns, h = m_iRows;
    y -= m_iTop;
    const Writes& writes = *m_pWrites;
    const std::vector<Writes::Write>& bucket = writes.buckets[lx / kBucketColumns];
    for (auto it = bucket.rbegin(); it != bucket.rend(); ++it) {
        TRealPoint q;
        if (it->iKind == 0) {
            const std::array<int, 4>& r = writes.rects[it->iIndex];
            if (lx < r[0] || lx >= r[2] || y < r[1] || y >= r[3]) continue;
            q = {static_cast<double>(lx), static_cast<double>(y)};
        } else if (it->iKind == 1) {
            const TriangleScan<double>& scan = writes.near[it->iIndex];
            if (!scan.Covers(lx, y, w, h)) continue;
            q = scan.Source(lx, y);
        } else {
            const TriangleScan<long double>& scan = writes.far[it->iIndex];
            if (!scan.Covers(lx, y, w, h)) continue;
            q = scan.Source(lx, y);
        }
        // What the pixel was given: the nearest pixel's colour, black outside; resampled, a
        // blend that counts neighbours outside as white, taken for known where the nearest
        // pixel lies inside.
        int px, py;
        if (!NearestPixel(q, w, h, px, py)) return false;
        from = m_bResample ? q : TRealPoint{static_cast<double>(px), static_cast<double>(py)};
        from.x += m_iFirst;
        from.y += m_iTop;
        return true;
    }
    return false; // black: no cell reached it
}

TGridMoves TGridedImage::Moves() const {
    TGridMoves moves;
    if (!HasGrid()) return moves;
    moves.iDimX = m_iDimX;
    moves.iDimY = m_iDimY;
    moves.iBoxWidth = m_pPaintBox->Width();
    moves.iBoxHeight = m_pPaintBox->Height();
    moves.nodes = m_ppNodes;
    moves.frame = GridFrame();
    return moves;
}

std::unique_ptr<Bitmap> TGridedImage::Warped(Progress* pProgress, bool resample) const {
    return WarpedPicture(*m_pBitmap, Moves(), pProgress, resample);
}

// A picture held elsewhere stays where its holder has it; the own one is replaced.
void TGridedImage::SetBitmap(std::unique_ptr<Bitmap> pBitmap) {
    if (m_pBitmap == m_pOwnBitmap.get()) {
        m_pOwnBitmap = std::move(pBitmap);
        m_pBitmap = m_pOwnBitmap.get();
    } else {
        *m_pBitmap = std::move(*pBitmap);
    }
    m_bUnapplied = false;
}

bool TGridedImage::Warp(Progress* pProgress, bool resample) {
    std::unique_ptr<Bitmap> pNew = Warped(pProgress, resample);
    if (!pNew) return false;
    SetBitmap(std::move(pNew));
    Paint();
    return true;
}

} // namespace tessaly
