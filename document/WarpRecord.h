// The warps applied to the content since it was loaded, as the moves of each Apply (never
// per-pixel maps), following Undo and Redo; and, from them, where the content of each pixel
// shown lay in the pictures as loaded.
#pragma once

#include "GridedImage.h"
#include "PixelEdits.h"
#include "Spectrogram.h"

#include <array>
#include <memory>
#include <vector>

namespace tessaly {

// An edit in place as the kept sound needs it: its runs and the factor each gave the source's
// values under it (0 for an erase, 10^(dB / 20) for a gain, whatever greys it left; the last
// factor for the runs beyond them: one factor for all), in picture a and, in stereo, b.
struct TGainedRegion {
    TPixelRuns runs;
    std::vector<double> factors;
};

// One Apply: the lattices of picture a and b (b unused in mono), the pictures' size, and
// whether the warp resampled. Without a lattice (iDimX 0), an edit of pixels in place.
struct TAppliedWarp {
    std::array<TGridMoves, 2> moves;
    std::array<int, 2> iWidths{}, iHeights{};
    bool bStereo = false;
    bool bResample = false;
    // An edit in place whose factors are known (an erase, a gain, a fade; not a paste).
    std::shared_ptr<const TGainedRegion> pGained;
};

class TWarpRecord {
public:
    // A Load: nothing applied.
    void Clear();
    // An Apply: the warps undone before it go.
    void Applied(TAppliedWarp warp);
    // A step of the history that edited pixels where they are (an erase, a gain, a paste), so
    // that Undo and Redo step over it in turn. Its pixels no longer hold what the warps before
    // it put there, and the step keeps no map of them: no origin passes it.
    // With pGained, what the edit did to the source's values under it is known.
    void AppliedEdit(std::shared_ptr<const TGainedRegion> pGained = nullptr) {
        TAppliedWarp edit;
        edit.pGained = std::move(pGained);
        Applied(std::move(edit));
    }
    // Undo and Redo of the newest applied warp, or of the next one to redo; nothing when there
    // is none.
    void Undone();
    void Redone();
    int Applied() const { return m_iApplied; }
    int Held() const { return static_cast<int>(m_warps.size()); }

    // The origins of the pictures after the warps applied: each warp's mapping asked in turn,
    // the newest first, through the nearest pixel of each step; null when no warp is applied
    // since the newest edit in place. May throw std::bad_alloc.
    std::unique_ptr<PixelOrigins> Origins() const;
    // Whether Origins gives any: a warp applied since the newest edit in place.
    bool AnyOrigins() const {
        return m_iApplied > 0 && m_warps[m_iApplied - 1].moves[0].iDimX != 0;
    }
    // What the edits in place applied since the Load did (in stereo to both pictures alike),
    // where every step applied is such an edit with its factors known; else null (a warp or a
    // paste moved material, and the pixels' greys tell). May throw std::bad_alloc.
    std::unique_ptr<PixelGains> Gains(bool bStereo) const;

private:
    std::vector<TAppliedWarp> m_warps; // [0, m_iApplied) applied, the rest undone
    int m_iApplied = 0;
};

} // namespace tessaly
