#include "Warp.h"

#include "GridedImage.h"
#include "Memory.h"
#include "Messages.h"
#include "Parallel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tessaly {
namespace {

// Coordinates this far out are outside any picture; they are kept away from int conversions.
constexpr double kFar = 1e9;

// 256000 * ColorToGrey: the grey level in thousandths of a step of 1/256, as an exact integer,
// so that a grey pixel (v, v, v) is 1000 v to the last bit.
int GreyThousandths(Color c) { return 299 * RedOf(c) + 587 * GreenOf(c) + 114 * BlueOf(c); }

constexpr int kWhiteThousandths = 255000; // a neighbour outside the picture

// floor(d) for |d| < kFar, without a library call.
inline int Floor(double d) {
    const int i = static_cast<int>(d); // toward zero
    return i - (d < i);
}

int NeighbourGrey(const ConstPixelRows& source, int x, int y) {
    return source.Contains(x, y) ? GreyThousandths(ColorFromRaw(source.Row(y)[x]))
                                 : kWhiteThousandths;
}

void WarpTriangleAnywhere(const TTriangle& dest, const TTriangle& src, const ConstPixelRows& source,
                          bool resample, const PixelRows& target, int y0, int y1);

Color Smoothed(const ConstPixelRows& source, const TRealPoint& q);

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
    return Smoothed(source.Rows(), q);
}

namespace {

Color Smoothed(const ConstPixelRows& source, const TRealPoint& q) {
    if (!(std::abs(q.x) < kFar && std::abs(q.y) < kFar)) return Grey(255); // all four outside
    const int x0 = Floor(q.x), x1 = x0 + (q.x != x0);                      // the ceiling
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
    const int v = (static_cast<int>(t) / 1000) & 0xff;
    return Grey(v);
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
    WarpTriangleAnywhere(dest, src, source.Rows(), resample, target.Rows(), y0, y1);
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

template <class Real>
void WarpTriangleIn(const TriangleIn<Real>& dest, const TriangleIn<Real>& src,
                    const ConstPixelRows& source, bool resample, const PixelRows& target, int y0,
                    int y1) {
    MatrixIn<Real> M; // all zero for a triangle without area: every pixel samples src.p0
    SolveMap(dest, src, M);
    PointIn<Real> top, mid, bottom;
    SortByY(dest, top, mid, bottom);
    // Rows outside the target would only be dropped, so they are not scanned. Clipped before
    // any conversion to int; a NaN compares false and scans nothing.
    const Real rFirst = std::floor(top.y), rLast = std::ceil(bottom.y);
    if (!(rFirst <= rLast) || rLast < y0 || rFirst > y1 - 1) return;
    const int yFirst = rFirst < y0 ? y0 : Whole(rFirst);
    const int yLast = rLast > y1 - 1 ? y1 - 1 : Whole(rLast);
    const int w = target.iWidth;
    const int sw = source.iWidth, sh = source.iHeight;
    for (int y = yFirst; y <= yLast; ++y) {
        Real xa, xb;
        if (!EdgeXAt<Real>(top, mid, y, xa) && !EdgeXAt<Real>(mid, bottom, y, xa)) continue;
        if (!EdgeXAt<Real>(top, bottom, y, xb)) continue;
        if (xa > xb) std::swap(xa, xb);
        const Real rColumn0 = std::max<Real>(std::ceil(xa), 0),
                   rColumn1 = std::min<Real>(std::floor(xb), w - 1);
        if (!(rColumn0 <= rColumn1)) continue;
        std::uint32_t* pRow = target.Row(y);
        const Real dy = y - dest.p0.y;
        for (int x = Whole(rColumn0); x <= Whole(rColumn1); ++x) {
            const Real dx = x - dest.p0.x;
            const TRealPoint q{SourceCoordinate(M.a11 * dx + M.a12 * dy + src.p0.x),
                               SourceCoordinate(M.a21 * dx + M.a22 * dy + src.p0.y)};
            if (resample) {
                pRow[x] = RawFromColor(Smoothed(source, q));
                continue;
            }
            // The nearest pixel: add one half, then truncate toward zero.
            const double nx = q.x + 0.5, ny = q.y + 0.5;
            const bool bInside = nx > -1.0 && ny > -1.0 && nx < sw && ny < sh;
            pRow[x] =
                bInside ? source.Row(static_cast<int>(ny))[static_cast<int>(nx)] : RawFromColor(0);
        }
    }
}

bool Near(const TRealPoint& p) { return std::abs(p.x) < kFar && std::abs(p.y) < kFar; }

TriangleIn<long double> Wide(const TTriangle& t, long double sy = 1, long double sx = 1) {
    return {{t.p0.x * sx, t.p0.y * sy}, {t.p1.x * sx, t.p1.y * sy}, {t.p2.x * sx, t.p2.y * sy}};
}

// dest and src unscaled, in paint-box pixels: scaled here, in double where the triangle lies
// near the picture (the common case, and the exact arithmetic of the plain scan), else in long
// double.
void WarpCellTriangle(TTriangle dest, TTriangle src, double sy, double sx,
                      const ConstPixelRows& source, bool resample, const PixelRows& target, int y0,
                      int y1) {
    const TTriangle unscaled = dest;
    ScaleTriangle(dest, sy, sx);
    ScaleTriangle(src, sy, sx);
    if (Near(dest.p0) && Near(dest.p1) && Near(dest.p2)) {
        WarpTriangleIn(In(dest), In(src), source, resample, target, y0, y1);
        return;
    }
    WarpTriangleIn(Wide(unscaled, sy, sx), Wide(src), source, resample, target, y0, y1);
}

void WarpTriangleAnywhere(const TTriangle& dest, const TTriangle& src, const ConstPixelRows& source,
                          bool resample, const PixelRows& target, int y0, int y1) {
    if (Near(dest.p0) && Near(dest.p1) && Near(dest.p2))
        WarpTriangleIn(In(dest), In(src), source, resample, target, y0, y1);
    else WarpTriangleIn(Wide(dest), Wide(src), source, resample, target, y0, y1);
}

// nearest(v): v + 0.5 truncated toward zero.
int Nearest(double v) { return static_cast<int>(v + 0.5); }

// Copies the rectangle [x0, x1) x [y0, y1), clipped to both pictures and to the rows
// yBand0 .. yBand1 - 1, from source to the same place of target.
void CopyRect(const ConstPixelRows& source, const PixelRows& target, int x0, int y0, int x1, int y1,
              int yBand0, int yBand1) {
    x0 = std::max(x0, 0);
    y0 = std::max({y0, 0, yBand0});
    x1 = std::min({x1, source.iWidth, target.iWidth});
    y1 = std::min({y1, source.iHeight, target.iHeight, yBand1});
    if (x0 >= x1) return;
    for (int y = y0; y < y1; ++y)
        std::memcpy(target.Row(y) + x0, source.Row(y) + x0, sizeof(std::uint32_t) * (x1 - x0));
}

// Cells run column by column, top to bottom, and where two cells write the same pixel the later
// one stays. The picture is cut into bands of rows, one per worker; every worker goes through
// all cells in that order but writes only its own band, so the result is the same as one cell
// after the other.
// The bands allocate nothing (all memory is had before they start), so ParallelFor cannot run
// out of memory here and its result is not asked.
std::unique_ptr<Bitmap> WarpedFrom(const Bitmap& old, const TGridMoves& moves, Progress* pProgress,
                                   bool resample) {
    const int W = moves.iBoxWidth, H = moves.iBoxHeight;
    const int iDimX = moves.iDimX, iDimY = moves.iDimY;
    const std::vector<std::vector<TGridNode>>& nodes = moves.nodes;
    const int w = old.Width(), h = old.Height();
    const double sx = static_cast<double>(w) / W, sy = static_cast<double>(h) / H;
    auto pNew = std::make_unique<Bitmap>();
    const std::size_t iBytes = static_cast<std::size_t>(w) * h * sizeof(std::uint32_t);
    if (!MemoryAvailableFor(iBytes) || !pNew->SetSize(w, h, false)) {
        ShowError("Not enough memory!");
        return nullptr;
    }
    Progress noProgress;
    Progress& progress = pProgress ? *pProgress : noProgress;
    progress.SetPosition(0);
    progress.SetStep(1);
    const int iCells = (iDimX - 1) * (iDimY - 1);
    const bool bPerCell = iCells > 255;
    progress.SetMax(bPerCell ? iCells : iDimX - 1);

    const auto regular = [&](int i, int j) {
        return TRealPoint{static_cast<double>(i) * W / (iDimX - 1),
                          static_cast<double>(j) * H / (iDimY - 1)};
    };
    const auto current = [&](int i, int j) {
        return TRealPoint{nodes[i][j].GetX(), nodes[i][j].GetY()};
    };
    const auto moved = [&](int i, int j) { return nodes[i][j].IsMoved(); };

    // Bands of rows, a few per worker, taken in turn so that one slow worker holds up little.
    const int iBands = std::max(1, std::min(4 * Workers(), h));
    const ConstPixelRows source = old.Rows();
    const PixelRows target = pNew->Rows();
    const auto bandBegin = [&](int b) {
        return static_cast<int>(static_cast<long long>(h) * b / iBands);
    };
    // Black to begin with: what no cell reaches stays so. Each band clears its own rows.
    ParallelFor(0, iBands, [&](int b, int) {
        for (int y = bandBegin(b); y < bandBegin(b + 1); ++y)
            std::fill_n(target.Row(y), w, RawFromColor(0));
    });

    // Cells of columns iFirst .. iLast - 1 (1-based cell columns), into rows yBand0 .. yBand1 - 1.
    const auto warpColumns = [&](int iFirst, int iLast, int yBand0, int yBand1) {
        for (int i = iFirst; i < iLast; ++i)
            for (int j = 1; j < iDimY; ++j) {
                if (!moved(i, j) && !moved(i - 1, j) && !moved(i, j - 1) && !moved(i - 1, j - 1)) {
                    CopyRect(source, target, Nearest(((i - 1) * W / (iDimX - 1)) * sx),
                             Nearest(((j - 1) * H / (iDimY - 1)) * sy),
                             Nearest((i * W / (iDimX - 1)) * sx) + 1,
                             Nearest((j * H / (iDimY - 1)) * sy) + 1, yBand0, yBand1);
                    continue;
                }
                // The upper-left triangle, then the lower-right one sharing its diagonal.
                TTriangle dest{current(i - 1, j - 1), current(i - 1, j), current(i, j - 1)};
                TTriangle src{regular(i - 1, j - 1), regular(i - 1, j), regular(i, j - 1)};
                WarpCellTriangle(dest, src, sy, sx, source, resample, target, yBand0, yBand1);
                dest.p0 = current(i, j);
                src.p0 = regular(i, j);
                WarpCellTriangle(dest, src, sy, sx, source, resample, target, yBand0, yBand1);
            }
    };

    // Pictures that warp in a blink go in one piece; larger ones an eighth of the cell columns
    // at a time, so that the bar moves while the workers go.
    const bool bLong = static_cast<long long>(w) * h > (64LL << 20);
    const int iColumnsAtATime = bLong ? std::max(1, (iDimX - 1) / 8) : iDimX - 1;
    for (int i0 = 1; i0 < iDimX; i0 += iColumnsAtATime) {
        const int i1 = std::min(iDimX, i0 + iColumnsAtATime);
        ParallelFor(0, iBands,
                    [&](int b, int) { warpColumns(i0, i1, bandBegin(b), bandBegin(b + 1)); });
        for (int i = i0; i < i1; ++i) {
            if (bPerCell)
                for (int j = 1; j < iDimY; ++j) progress.StepIt();
            else progress.StepIt();
        }
    }
    progress.SetPosition(0);
    return pNew;
}

// Columns [x0, x0 + w) of every row of from, to the same rows of to from column xTo on.
void CopyColumns(const Bitmap& from, int x0, int w, Bitmap& to, int xTo) {
    const ConstPixelRows source = from.Rows();
    const PixelRows target = to.Rows();
    ParallelFor(0, source.iHeight, [&](int y, int) {
        std::memcpy(target.Row(y) + xTo, source.Row(y) + x0, sizeof(std::uint32_t) * w);
    });
}

bool MakeRoom(Bitmap& b, int w, int h) {
    const std::size_t iBytes = static_cast<std::size_t>(w) * h * sizeof(std::uint32_t);
    if (MemoryAvailableFor(iBytes) && b.SetSize(w, h, false)) return true;
    ShowError("Not enough memory!");
    return false;
}

} // namespace

// A lattice over the whole picture warps it whole; one over a part of the picture warps those
// columns as a picture of their own (reads past its edges are outside it) and copies every
// other column as it was.
std::unique_ptr<Bitmap> WarpedPicture(const Bitmap& picture, const TGridMoves& moves,
                                      Progress* pProgress, bool resample) {
    if (moves.iDimX < 2 || moves.iDimY < 2) return nullptr;
    if (moves.iBoxWidth == 0 || moves.iBoxHeight == 0)
        return nullptr; // no scale from the paint box to the picture
    const TPictureView& frame = moves.frame;
    if (frame.IsWhole() || frame.PictureWidth() != picture.Width())
        return WarpedFrom(picture, moves, pProgress, resample);
    const int h = picture.Height();
    Bitmap columns;
    if (!MakeRoom(columns, frame.Columns(), h)) return nullptr;
    CopyColumns(picture, frame.First(), frame.Columns(), columns, 0);
    const std::unique_ptr<Bitmap> pWarped = WarpedFrom(columns, moves, pProgress, resample);
    if (!pWarped) return nullptr;
    auto pNew = std::make_unique<Bitmap>();
    if (!MakeRoom(*pNew, picture.Width(), h)) return nullptr;
    CopyColumns(picture, 0, picture.Width(), *pNew, 0);
    CopyColumns(*pWarped, 0, frame.Columns(), *pNew, frame.First());
    return pNew;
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
