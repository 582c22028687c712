/*
 * Builds a pyramid of lowest and highest values from interleaved samples and answers range queries
 * from it. The constructor scans the samples into the finest level, then joins entries four at a
 * time until one is left. Range combines entries of several levels; neither it nor Bytes needs the
 * samples again.
 */
#include "WavePeaks.h"

#include <algorithm>
#include <limits>

namespace tessaly {
namespace {

constexpr int kGrowth = 4; // columns a run of one level holds of the level below

TWavePeaks::TRange Joined(TWavePeaks::TRange a, TWavePeaks::TRange b) {
    return {std::min(a.lo, b.lo), std::max(a.hi, b.hi)};
}

} // namespace

template <class Sample>
TWavePeaks::TWavePeaks(const Sample* pSamples, std::int64_t iFrames, int iChannels, int N,
                       int iColumns)
    : m_iColumns(std::max(0, iColumns)), m_iChannels(std::max(0, iChannels)) {
    if (!pSamples || m_iColumns == 0 || m_iChannels == 0 || N <= 0) {
        // With no columns, Range returns before it would index m_levels, which stays empty here.
        m_iColumns = 0;
        return;
    }
    std::vector<std::vector<TRange>> columns(m_iChannels, std::vector<TRange>(m_iColumns));
    const float fNone = std::numeric_limits<float>::infinity();
    for (int c = 0; c < m_iColumns; ++c) {
        // 64-bit, since c * N can pass the int range. With N = 1024, column 1 covers frames 1536
        // to 2559; a column past the end gets f0 == f1.
        const std::int64_t f0 =
            std::min<std::int64_t>(iFrames, static_cast<std::int64_t>(c) * N + N / 2);
        const std::int64_t f1 = std::min<std::int64_t>(iFrames, f0 + N);
        for (int k = 0; k < m_iChannels; ++k) {
            float lo = fNone, hi = -fNone;
            for (std::int64_t f = f0; f < f1; ++f) {
                const float v = static_cast<float>(pSamples[f * m_iChannels + k]);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            columns[k][c] = f0 < f1 ? TRange{lo, hi} : TRange{};
        }
    }
    m_levels.push_back(std::move(columns));
    while (m_levels.back()[0].size() > 1) {
        const std::vector<std::vector<TRange>>& below = m_levels.back();
        // Rounded up, so the last run may be short: 10 columns give levels of 10, 3 and 1 entries.
        const std::size_t n = (below[0].size() + kGrowth - 1) / kGrowth;
        std::vector<std::vector<TRange>> level(m_iChannels, std::vector<TRange>(n));
        for (int k = 0; k < m_iChannels; ++k)
            for (std::size_t i = 0; i < n; ++i) {
                TRange r = below[k][i * kGrowth];
                for (std::size_t j = i * kGrowth + 1;
                     j < std::min(below[k].size(), (i + 1) * kGrowth); ++j)
                    r = Joined(r, below[k][j]);
                level[k][i] = r;
            }
        // The push may reallocate m_levels, so below is not used after it and is taken anew each
        // round.
        m_levels.push_back(std::move(level));
    }
}

template TWavePeaks::TWavePeaks(const std::int16_t*, std::int64_t, int, int, int);
template TWavePeaks::TWavePeaks(const float*, std::int64_t, int, int, int);

// From the left, the largest run that starts where the range stands and ends within it: at
// most kGrowth - 1 runs a level up and as many down.
TWavePeaks::TRange TWavePeaks::Range(int iChannel, int c0, int c1) const {
    c0 = std::max(c0, 0);
    c1 = std::min(c1, m_iColumns);
    if (iChannel < 0 || iChannel >= m_iChannels || c0 >= c1) return {};
    // Seeded from a real column, since {0, 0} would pull zero into the result; joining it again
    // changes nothing.
    TRange r = m_levels[0][iChannel][c0];
    long long a = c0;
    while (a < c1) {
        int k = 0;
        long long iRun = 1;
        // A run must be aligned and end by c1, so a short last run is never read. With enough
        // levels, [3, 21) takes 3, 4-7, 8-11, 12-15, 16-19 and 20.
        while (k + 1 < static_cast<int>(m_levels.size()) && a % (iRun * kGrowth) == 0 &&
               a + iRun * kGrowth <= c1) {
            ++k;
            iRun *= kGrowth;
        }
        r = Joined(r, m_levels[k][iChannel][a / iRun]);
        a += iRun;
    }
    return r;
}

std::size_t TWavePeaks::Bytes() const {
    std::size_t n = 0;
    for (const auto& level : m_levels)
        for (const auto& channel : level) n += channel.capacity() * sizeof(TRange);
    return n;
}

} // namespace tessaly
