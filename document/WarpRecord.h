// The warps applied to the content since it was loaded, as the moves of each Apply (never
// per-pixel maps), following Undo and Redo; and, from them, where the content of each pixel
// shown lay in the pictures as loaded.
#pragma once

#include "GridedImage.h"
#include "Spectrogram.h"

#include <array>
#include <memory>
#include <vector>

namespace tessaly {

// One Apply: the lattices of picture a and b (b unused in mono), the pictures' size, and
// whether the warp resampled. Without a lattice (iDimX 0), an edit of pixels in place.
struct TAppliedWarp {
    std::array<TGridMoves, 2> moves;
    std::array<int, 2> iWidths{}, iHeights{};
    bool bStereo = false;
    bool bResample = false;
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
    void AppliedEdit() { Applied(TAppliedWarp()); }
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

private:
    std::vector<TAppliedWarp> m_warps; // [0, m_iApplied) applied, the rest undone
    int m_iApplied = 0;
};

} // namespace tessaly
