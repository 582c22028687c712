#include "ReducedPicture.h"

#include "Memory.h"
#include "Parallel.h"

#include <algorithm>
#include <cstring>

namespace tessaly {
namespace {

inline std::uint8_t MaxOf(const std::uint8_t* p, int n) {
    std::uint8_t v = p[0];
    for (int i = 1; i < n; ++i) v = std::max(v, p[i]);
    return v;
}

// floor(a * b / c) for non-negative values without overflow.
inline int Scaled(long long a, long long b, long long c) { return static_cast<int>(a * b / c); }

} // namespace

void TReducedPicture::Rebuild(const Bitmap& picture) {
    m_levels.clear();
    m_iKey = picture.Image().cacheKey();
    m_size = QSize(picture.Width(), picture.Height());
    const int w = picture.Width(), h = picture.Height();
    std::size_t iBytes = 0;
    for (long long iWidth = (w + kFirstRun - 1) / kFirstRun;;
         iWidth = (iWidth + kRunGrowth - 1) / kRunGrowth) {
        iBytes += static_cast<std::size_t>(iWidth) * h;
        if (iWidth <= 1) break;
    }
    // Without room for the copies, far zoom-outs read the picture itself: slower, the same.
    if (w <= kFirstRun || !MemoryAvailableFor(iBytes)) return;
    const ConstPixelRows source = picture.Rows();
    int iRun = kFirstRun, iWidth = (w + kFirstRun - 1) / kFirstRun;
    for (;;) {
        Level level;
        level.iRun = iRun;
        level.iWidth = iWidth;
        level.pixels.resize(static_cast<std::size_t>(iWidth) * h);
        const Level* pBelow = m_levels.empty() ? nullptr : &m_levels.back();
        ParallelFor(0, h, [&](int y, int) {
            std::uint8_t* pOut = level.pixels.data() + static_cast<std::size_t>(y) * iWidth;
            const std::uint8_t* pIn = pBelow ? pBelow->Row(y) : source.Row(y);
            const int iIn = pBelow ? pBelow->iWidth : w;
            const int iStep = pBelow ? kRunGrowth : kFirstRun;
            for (int c = 0; c < iWidth; ++c) {
                const int i0 = c * iStep;
                pOut[c] = MaxOf(pIn + i0, std::min(iStep, iIn - i0));
            }
        });
        m_levels.push_back(std::move(level));
        if (iWidth <= 1) break;
        iRun *= kRunGrowth;
        iWidth = (iWidth + kRunGrowth - 1) / kRunGrowth;
    }
}

QImage TReducedPicture::Render(const Bitmap& picture, int iFirst, int iColumns, QSize target) {
    TPictureView view;
    view.SetPictureSize(picture.Width(), picture.Height());
    view.Show(iFirst, iColumns);
    return Render(picture, view, target);
}

QImage TReducedPicture::Render(const Bitmap& picture, const TPictureView& view, QSize target,
                               TColourMap colours) {
    if (target.isEmpty()) return QImage();
    const qint64 iKey = picture.Image().cacheKey();
    const int w = picture.Width(), h = picture.Height();
    const int Tw = target.width(), Th = target.height();
    // The picture rows each target row shows: [first, end), empty outside the picture.
    std::vector<std::pair<int, int>> rows(Th);
    TPictureView held = view;
    held.SetPictureSize(w, h);
    for (int ty = 0; ty < Th; ++ty) {
        const int r0 = held.RowUnder(ty, Th);
        const int r1 = std::max(r0 + 1, held.RowUnder(ty + 1, Th));
        rows[ty] = {std::clamp(r0, 0, h), std::clamp(r1, 0, h)};
    }
    int iFirst = held.First(), iColumns = held.Columns();
    if (!m_last.isNull() && iKey == m_iLastKey && iFirst == m_iLastFirst &&
        iColumns == m_iLastColumns && m_last.size() == target && rows == m_lastRows &&
        colours == m_lastColours)
        return m_last;
    QImage out(target, QImage::Format_RGB32);
    iFirst = std::clamp(iFirst, 0, std::max(0, w - 1));
    iColumns = std::min(iColumns, w - iFirst);
    if (picture.IsEmpty() || iColumns <= 0) {
        out.fill(Qt::black);
        return out;
    }
    const bool bLevelsCurrent = iKey == m_iKey && m_size == QSize(w, h);
    if (iColumns >= kFirstRun * Tw && !bLevelsCurrent) Rebuild(picture);
    const int iLevels = iKey == m_iKey ? static_cast<int>(m_levels.size()) : 0;

    // Where each box column reads: a level (-1: the picture), and the run of its pixels.
    struct Span {
        int iLevel, i0, i1;
    };
    std::vector<Span> spans(Tw);
    for (int tx = 0; tx < Tw; ++tx) {
        const int c0 = iFirst + Scaled(tx, iColumns, Tw);
        const int c1 = std::max(c0 + 1, iFirst + Scaled(tx + 1, iColumns, Tw));
        Span s{-1, c0, c1};
        for (int k = iLevels - 1; k >= 0; --k)
            if (m_levels[k].iRun <= c1 - c0) {
                const int iRun = m_levels[k].iRun;
                s = {k, c0 / iRun, std::min(m_levels[k].iWidth, (c1 + iRun - 1) / iRun)};
                break;
            }
        spans[tx] = s;
    }

    // The brightest of each box column's span, row by row of the picture rows shown.
    int iTop = h, iEnd = 0;
    for (const auto& [r0, r1] : rows)
        if (r0 < r1) {
            iTop = std::min(iTop, r0);
            iEnd = std::max(iEnd, r1);
        }
    std::vector<std::uint8_t> maxima(static_cast<std::size_t>(std::max(0, iEnd - iTop)) * Tw);
    const ConstPixelRows source = picture.Rows();
    ParallelFor(iTop, std::max(iTop, iEnd), [&](int y, int) {
        std::uint8_t* pOut = maxima.data() + static_cast<std::size_t>(y - iTop) * Tw;
        for (int tx = 0; tx < Tw; ++tx) {
            const Span& s = spans[tx];
            const std::uint8_t* pRow = s.iLevel < 0 ? source.Row(y) : m_levels[s.iLevel].Row(y);
            pOut[tx] = MaxOf(pRow + s.i0, s.i1 - s.i0);
        }
    });
    // Then of the picture rows each box row covers (one row, nearest, when zoomed in), each
    // grey shown in its colour (Grey: as an opaque grey).
    const TColourTable& colourOf = ColourTableOf(colours);
    ParallelFor(0, Th, [&](int ty, int) {
        const auto [r0, r1] = rows[ty];
        auto* pOut = reinterpret_cast<std::uint32_t*>(out.scanLine(ty));
        if (r0 >= r1) {
            std::fill_n(pOut, Tw, 0xff000000u);
            return;
        }
        std::uint8_t greys[4096];
        for (int t0 = 0; t0 < Tw; t0 += 4096) {
            const int n = std::min(4096, Tw - t0);
            std::memcpy(greys, maxima.data() + static_cast<std::size_t>(r0 - iTop) * Tw + t0, n);
            for (int r = r0 + 1; r < r1; ++r) {
                const std::uint8_t* pIn =
                    maxima.data() + static_cast<std::size_t>(r - iTop) * Tw + t0;
                for (int i = 0; i < n; ++i) greys[i] = std::max(greys[i], pIn[i]);
            }
            for (int i = 0; i < n; ++i) pOut[t0 + i] = colourOf[greys[i]];
        }
    });
    m_last = out;
    m_lastRows = std::move(rows);
    m_lastColours = colours;
    m_iLastKey = iKey;
    m_iLastFirst = iFirst;
    m_iLastColumns = iColumns;
    return out;
}

} // namespace tessaly
