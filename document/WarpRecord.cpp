#include "WarpRecord.h"

#include <algorithm>
#include <utility>

namespace tessaly {
namespace {

class WarpOrigins : public PixelOrigins {
public:
    void Add(const TAppliedWarp& warp) {
        std::array<std::shared_ptr<const TWarpMapping>, 2> step;
        for (int c = 0; c < (warp.bStereo ? 2 : 1); ++c)
            step[c] = std::make_shared<const TWarpMapping>(warp.iWidths[c], warp.iHeights[c],
                                                           warp.moves[c], warp.bResample);
        m_newestFirst.insert(m_newestFirst.begin(), std::move(step));
    }

    // A step's origin lies between pixels only where it resampled; the step before it got the
    // colour of the nearest pixel there, so that is where it is asked.
    bool Origin(int c, int x, int y, double& qx, double& qy) const override {
        if (c < 0 || c > 1) return false;
        TRealPoint at{static_cast<double>(x), static_cast<double>(y)};
        for (const auto& step : m_newestFirst) {
            if (!step[c]) return false;
            const int ix = static_cast<int>(at.x + 0.5); // as the warp rounds: toward zero
            const int iy = static_cast<int>(at.y + 0.5);
            if (!step[c]->Origin(ix, iy, at)) return false;
        }
        qx = at.x;
        qy = at.y;
        return true;
    }

private:
    std::vector<std::array<std::shared_ptr<const TWarpMapping>, 2>> m_newestFirst;
};

} // namespace

void TWarpRecord::Clear() {
    m_warps.clear();
    m_iApplied = 0;
}

void TWarpRecord::Applied(TAppliedWarp warp) {
    m_warps.resize(m_iApplied);
    m_warps.push_back(std::move(warp));
    ++m_iApplied;
}

void TWarpRecord::Undone() {
    if (m_iApplied > 0) --m_iApplied;
}

void TWarpRecord::Redone() {
    if (m_iApplied < Held()) ++m_iApplied;
}

// Only the warps since the newest edit in place count: below it no origin is known.
std::unique_ptr<PixelOrigins> TWarpRecord::Origins() const {
    int iFirst = m_iApplied;
    while (iFirst > 0 && m_warps[iFirst - 1].moves[0].iDimX != 0) --iFirst;
    if (iFirst == m_iApplied) return nullptr;
    auto pOrigins = std::make_unique<WarpOrigins>();
    for (int i = iFirst; i < m_iApplied; ++i) pOrigins->Add(m_warps[i]);
    return pOrigins;
}

std::unique_ptr<PixelGains> TWarpRecord::Gains(bool bStereo) const {
    if (m_iApplied == 0) return nullptr;
    for (int i = 0; i < m_iApplied; ++i)
        if (!m_warps[i].pGained) return nullptr;
    auto pGains = std::make_unique<RegionGains>();
    for (int i = 0; i < m_iApplied; ++i)
        for (int c = 0; c < (bStereo ? 2 : 1); ++c) {
            const TGainedRegion& edit = *m_warps[i].pGained;
            for (std::size_t r = 0; r < edit.runs.size() && !edit.factors.empty(); ++r)
                pGains->Add(c, edit.runs[r].x, edit.runs[r].y0, edit.runs[r].y1,
                            edit.factors[std::min(r, edit.factors.size() - 1)]);
        }
    return pGains;
}

} // namespace tessaly
