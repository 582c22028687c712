#include "Selection.h"

#include <algorithm>
#include <cmath>

namespace tessaly {
namespace {

const std::vector<TSelection::TSpan> kNoSpans;

int Length(const std::vector<TSelection::TSpan>& spans) {
    int n = 0;
    for (const TSelection::TSpan& s : spans) n += s.y1 - s.y0;
    return n;
}

// The column's spans with [y0, y1) added (merged with those it overlaps or touches) or taken
// away (those it covers cut), still sorted and apart.
std::vector<TSelection::TSpan> Changed(const std::vector<TSelection::TSpan>& spans, int y0, int y1,
                                       bool bAdd) {
    std::vector<TSelection::TSpan> out;
    out.reserve(spans.size() + 2);
    TSelection::TSpan added{y0, y1};
    bool bPlaced = !bAdd;
    for (const TSelection::TSpan& s : spans) {
        if (bAdd) {
            if (s.y1 < y0) {
                out.push_back(s);
            } else if (s.y0 > y1) {
                if (!bPlaced) out.push_back(added);
                bPlaced = true;
                out.push_back(s);
            } else {
                added = {std::min(added.y0, s.y0), std::max(added.y1, s.y1)};
            }
            continue;
        }
        if (s.y1 <= y0 || s.y0 >= y1) {
            out.push_back(s);
            continue;
        }
        if (s.y0 < y0) out.push_back({s.y0, y0});
        if (s.y1 > y1) out.push_back({y1, s.y1});
    }
    if (!bPlaced) out.push_back(added);
    return out;
}

using TSpans = std::vector<TSelection::TSpan>;

// Spans sorted by their first row, overlapping or touching ones joined.
TSpans Joined(TSpans spans) {
    std::sort(spans.begin(), spans.end(),
              [](const TSelection::TSpan& a, const TSelection::TSpan& b) { return a.y0 < b.y0; });
    TSpans out;
    out.reserve(spans.size());
    for (const TSelection::TSpan& s : spans) {
        if (s.y0 >= s.y1) continue;
        if (!out.empty() && s.y0 <= out.back().y1) out.back().y1 = std::max(out.back().y1, s.y1);
        else out.push_back(s);
    }
    return out;
}

// The rows of a that are not in b; both sorted and apart.
TSpans Without(const TSpans& a, const TSpans& b) {
    TSpans out;
    std::size_t j = 0;
    for (TSelection::TSpan s : a) {
        while (j < b.size() && b[j].y1 <= s.y0) ++j;
        for (std::size_t k = j; k < b.size() && b[k].y0 < s.y1; ++k) {
            if (b[k].y0 > s.y0) out.push_back({s.y0, b[k].y0});
            s.y0 = std::max(s.y0, b[k].y1);
        }
        if (s.y0 < s.y1) out.push_back(s);
    }
    return out;
}

} // namespace

void TSelection::SetSize(int iWidth, int iHeight) {
    iWidth = std::max(0, iWidth);
    iHeight = std::max(0, iHeight);
    if (iWidth == m_iWidth && iHeight == m_iHeight) return;
    m_iWidth = iWidth;
    m_iHeight = iHeight;
    Clear();
}

void TSelection::Clear() {
    m_columns.clear();
    m_iPixels = 0;
    m_bBoundsKnown = false;
}

void TSelection::SelectAll() { ChangeRect(0, 0, m_iWidth, m_iHeight, true); }

void TSelection::ChangeColumn(int x, int y0, int y1, bool bAdd) {
    y0 = std::max(y0, 0);
    y1 = std::min(y1, m_iHeight);
    if (x < 0 || x >= m_iWidth || y0 >= y1) return;
    if (m_columns.empty()) {
        if (!bAdd) return;
        m_columns.resize(m_iWidth);
    }
    std::vector<TSpan>& spans = m_columns[x];
    m_bBoundsKnown = false;
    m_iPixels -= Length(spans);
    spans = Changed(spans, y0, y1, bAdd);
    m_iPixels += Length(spans);
    if (m_iPixels == 0) m_columns.clear();
}

void TSelection::ChangeRect(int x0, int y0, int x1, int y1, bool bAdd) {
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    for (int x = std::max(x0, 0); x < std::min(x1, m_iWidth); ++x) ChangeColumn(x, y0, y1, bAdd);
}

void TSelection::AddEllipse(double dX, double dY, double dRx, double dRy) {
    ChangeEllipse(dX, dY, dRx, dRy, true);
}

void TSelection::RemoveEllipse(double dX, double dY, double dRx, double dRy) {
    ChangeEllipse(dX, dY, dRx, dRy, false);
}

void TSelection::ChangeEllipse(double dX, double dY, double dRx, double dRy, bool bAdd) {
    if (!std::isfinite(dX) || !std::isfinite(dY) || !(dRx >= 0) || !(dRy >= 0)) return;
    dRx = std::min(dRx, 2.0 * m_iWidth);
    dRy = std::min(dRy, 2.0 * m_iHeight);
    const auto under = [](double d) { return static_cast<int>(std::floor(d)); };
    const int xMiddle = under(dX);
    ChangeColumn(xMiddle, under(dY), under(dY) + 1, bAdd);
    for (int x = under(dX - dRx - 0.5); x <= under(dX + dRx + 0.5); ++x) {
        const double dx = dRx > 0 ? (x + 0.5 - dX) / dRx : (x == xMiddle ? 0.0 : 2.0);
        if (std::abs(dx) > 1.0) continue;
        // The rows whose middles y + 0.5 lie within h of dY.
        const double h = dRy * std::sqrt(1.0 - dx * dx);
        ChangeColumn(x, static_cast<int>(std::ceil(dY - h - 0.5)), under(dY + h - 0.5) + 1, bAdd);
    }
}

// Column x holds the rows whose middles y + 0.5 lie between the first and second crossing of
// the line through the column's middle with the edges, the third and fourth, and so on. An edge
// crosses that line when one end lies at or left of it and the other right of it.
void TSelection::ChangePolygon(const std::vector<TPlace>& corners, bool bAdd) {
    if (corners.size() < 3 || m_iWidth == 0) return;
    for (const TPlace& p : corners)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    const auto [left, right] = std::minmax_element(
        corners.begin(), corners.end(), [](const TPlace& a, const TPlace& b) { return a.x < b.x; });
    const int xFirst = std::max(0, static_cast<int>(std::ceil(left->x - 0.5)));
    const int xEnd = std::min(m_iWidth, static_cast<int>(std::ceil(right->x - 0.5)));
    if (xFirst >= xEnd) return;
    std::vector<std::vector<double>> crossings(static_cast<std::size_t>(xEnd - xFirst));
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const TPlace a = corners[i], b = corners[(i + 1) % corners.size()];
        if (a.x == b.x) continue;
        const double x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x);
        const int from = std::max(xFirst, static_cast<int>(std::ceil(x0 - 0.5)));
        const int to = std::min(xEnd, static_cast<int>(std::ceil(x1 - 0.5)));
        for (int x = from; x < to; ++x) {
            const double X = x + 0.5;
            crossings[x - xFirst].push_back(a.y + (X - a.x) * (b.y - a.y) / (b.x - a.x));
        }
    }
    const auto firstRow = [](double y) {
        return static_cast<int>(std::clamp(std::ceil(y - 0.5), -1.0, 1.0e9));
    };
    for (int x = xFirst; x < xEnd; ++x) {
        std::vector<double>& ys = crossings[x - xFirst];
        std::sort(ys.begin(), ys.end());
        for (std::size_t k = 0; k + 1 < ys.size(); k += 2)
            ChangeColumn(x, firstRow(ys[k]), firstRow(ys[k + 1]), bAdd);
    }
}

void TSelection::Combine(const TSelection& other, bool bAdd) {
    if (other.m_iWidth != m_iWidth || other.m_iHeight != m_iHeight || other.IsEmpty()) return;
    if (m_columns.empty()) {
        if (bAdd) *this = other;
        return;
    }
    for (int x = 0; x < m_iWidth; ++x) {
        const TSpans& theirs = other.m_columns[x];
        if (theirs.empty()) continue;
        TSpans& ours = m_columns[x];
        if (bAdd) {
            TSpans both = ours;
            both.insert(both.end(), theirs.begin(), theirs.end());
            ours = Joined(std::move(both));
        } else {
            ours = Without(ours, theirs);
        }
    }
    Recount();
}

void TSelection::Invert() {
    if (m_iWidth == 0 || m_iHeight == 0) return;
    if (m_columns.empty()) {
        SelectAll();
        return;
    }
    const TSpans all{{0, m_iHeight}};
    for (TSpans& spans : m_columns) spans = Without(all, spans);
    Recount();
}

void TSelection::SetColumns(std::vector<std::vector<TSpan>> columns) {
    Clear();
    if (m_iWidth == 0) return;
    columns.resize(m_iWidth);
    for (TSpans& spans : columns) {
        for (TSpan& s : spans) s = {std::max(s.y0, 0), std::min(s.y1, m_iHeight)};
        spans = Joined(std::move(spans));
    }
    m_columns = std::move(columns);
    Recount();
}

void TSelection::Recount() {
    m_bBoundsKnown = false;
    m_iPixels = 0;
    for (const TSpans& spans : m_columns) m_iPixels += Length(spans);
    if (m_iPixels == 0) m_columns.clear();
}

void TSelection::SetRuns(const TPixelRuns& runs) {
    Clear();
    for (const TPixelRun& run : runs) ChangeColumn(run.x, run.y0, run.y1, true);
}

bool TSelection::Contains(int x, int y) const {
    for (const TSpan& s : Column(x))
        if (y >= s.y0 && y < s.y1) return true;
    return false;
}

const std::vector<TSelection::TSpan>& TSelection::Column(int x) const {
    if (m_columns.empty() || x < 0 || x >= m_iWidth) return kNoSpans;
    return m_columns[x];
}

TPixelRuns TSelection::Runs() const {
    TPixelRuns runs;
    for (int x = 0; x < static_cast<int>(m_columns.size()); ++x)
        for (const TSpan& s : m_columns[x]) runs.push_back({x, s.y0, s.y1});
    return runs;
}

bool TSelection::Bounds(int& x0, int& x1, int& y0, int& y1) const {
    if (IsEmpty()) return false;
    if (m_bBoundsKnown) {
        x0 = m_bounds[0], x1 = m_bounds[1], y0 = m_bounds[2], y1 = m_bounds[3];
        return true;
    }
    x0 = m_iWidth;
    x1 = -1;
    y0 = m_iHeight;
    y1 = -1;
    for (int x = 0; x < static_cast<int>(m_columns.size()); ++x) {
        const std::vector<TSpan>& spans = m_columns[x];
        if (spans.empty()) continue;
        x0 = std::min(x0, x);
        x1 = x;
        y0 = std::min(y0, spans.front().y0);
        y1 = std::max(y1, spans.back().y1 - 1);
    }
    m_bounds[0] = x0, m_bounds[1] = x1, m_bounds[2] = y0, m_bounds[3] = y1;
    m_bBoundsKnown = true;
    return true;
}

TPictureClip CopiedPixels(const std::vector<const Bitmap*>& pictures, const TSelection& selection) {
    TPictureClip clip;
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    if (!selection.Bounds(x0, x1, y0, y1)) return clip;
    clip.iWidth = x1 - x0 + 1;
    clip.iHeight = y1 - y0 + 1;
    const TPixelRuns runs = selection.Runs();
    for (const Bitmap* pPicture : pictures) {
        const ConstPixelRows rows = pPicture->Rows();
        std::vector<std::uint8_t>& pixels = clip.pixels.emplace_back();
        pixels.reserve(static_cast<std::size_t>(selection.Pixels()));
        for (const TPixelRun& run : runs)
            for (int y = run.y0; y < run.y1; ++y)
                pixels.push_back(rows.Contains(run.x, y) ? rows.Row(y)[run.x] : std::uint8_t{0});
    }
    for (const TPixelRun& run : runs) clip.runs.push_back({run.x - x0, run.y0 - y0, run.y1 - y0});
    return clip;
}

void TakeSelectedPixels(Bitmap& picture, const Bitmap& from, int x0, int y0,
                        const TSelection& selection) {
    if (picture.Width() != selection.Width() || picture.Height() != selection.Height()) return;
    const PixelRows to = picture.Rows();
    const ConstPixelRows rows = from.Rows();
    const int xEnd = std::min(selection.Width(), x0 + rows.iWidth);
    for (int x = std::max(0, x0); x < xEnd; ++x)
        for (const TSelection::TSpan& s : selection.Column(x))
            for (int y = std::max(s.y0, y0); y < std::min(s.y1, y0 + rows.iHeight); ++y)
                to.Row(y)[x] = rows.Row(y - y0)[x - x0];
}

TPixelRuns PlacedRuns(const TPictureClip& clip, int x, int y, int iWidth, int iHeight) {
    TPixelRuns runs;
    for (const TPixelRun& run : clip.runs) {
        const long long xAt = static_cast<long long>(run.x) + x;
        const long long y0 = std::max(0LL, static_cast<long long>(run.y0) + y);
        const long long y1 = std::min<long long>(iHeight, static_cast<long long>(run.y1) + y);
        if (xAt < 0 || xAt >= iWidth || y0 >= y1) continue;
        runs.push_back({static_cast<int>(xAt), static_cast<int>(y0), static_cast<int>(y1)});
    }
    return runs;
}

void PastePixels(Bitmap& picture, const TPictureClip& clip, int k, int x, int y) {
    if (k < 0 || k >= static_cast<int>(clip.pixels.size())) return;
    const std::vector<std::uint8_t>& pixels = clip.pixels[k];
    const PixelRows rows = picture.Rows();
    std::size_t i = 0;
    for (const TPixelRun& run : clip.runs)
        for (int yRun = run.y0; yRun < run.y1; ++yRun, ++i) {
            const long long xAt = static_cast<long long>(run.x) + x;
            const long long yAt = static_cast<long long>(yRun) + y;
            if (i >= pixels.size()) return;
            if (xAt >= 0 && xAt < rows.iWidth && yAt >= 0 && yAt < rows.iHeight)
                rows.Row(static_cast<int>(yAt))[xAt] = pixels[i];
        }
}

} // namespace tessaly
