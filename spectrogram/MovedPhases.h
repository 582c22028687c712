// The start phases of material an edit moved: the source's own phase at the place the material
// came from, turned by the time and frequency it moved, as a phase vocoder turns a partial. In
// frames N apart a partial at bin position p turns by pi p from one frame to the next, each
// frame's phases measured from its own first sample: material moved by whole columns keeps
// them, from a point between two frames it takes the nearest one's turned by pi p times the
// part of a column between, and moved by dk bins it turns pi dk a frame faster (its phase at
// column x gains pi dk x, column 0 the common reference of every moved bin). Material moved
// whole from one pixel (its grey that pixel's) also takes the source's magnitude there: the
// moved frames are then the source's own values, a consistent signal the engine's rounds
// leave as it is, where the picture's levels (steps of range / 255 dB) would pull them off.
//
// Measured (bench/compare_moved.sh, block 1024, against the source's spectrum moved the same
// way): turning material moved by dx whole columns on by pi p dx as well, which only shifts
// each partial's phase by a constant, multiplies the error of p (wherever no steady partial
// holds the bin) by dx: a block of speech moved 6 columns came out at -13.5 dB where the
// phases as they are give -68.6 dB, and a stretch and squeeze 2.7 dB further off. With the
// picture's levels in place of the source's magnitudes the rounds drew a moved tone burst from
// -35 dB against the source moved to -19 dB.
#pragma once

#include "Spectrogram.h"
#include "Stft.h"

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace tessaly {

class MovedPhases {
public:
    // Channel c (stride C) of a source of iFrames frames, N = stft.N(), whose picture's
    // changed columns are told: the samples are read here only, what the moved material needs
    // of them copied, so that the sound may be made over them afterwards. Nothing is known
    // where the copy would not fit in memory.
    template <class Sample>
    MovedPhases(const PixelOrigins& origins, int c, const Stft& stft,
                const std::vector<bool>& changed, const Sample* pSamples, int C,
                std::size_t iFrames);

    // Whether some pixel of a changed column holds material moved there from elsewhere.
    bool Any() const { return !m_span.empty(); }

    // Bin k of column x: into dPhase the start phase of its material where that was moved
    // there from elsewhere in the source's whole frames; false, dPhase untouched, where the
    // material stayed in place or where it came from is not known. One thread at a time (the
    // origins' frames are analysed once and kept).
    bool StartPhase(int x, int k, double& dPhase) const;
    // Bin k of column x: into dMagnitude, where its material was moved there whole from a
    // pixel elsewhere (its grey is that pixel's, the source's level there in the picture's
    // steps), the source's own magnitude there; false, dMagnitude untouched, elsewhere.
    bool WholeMagnitude(int x, int k, double& dMagnitude) const;

private:
    // What a source frame tells its moved material: each bin's phase and where the partial
    // it holds lies, in bins (from the turn of its phase to the next frame).
    struct Frame {
        std::vector<double> phase, position, magnitude;
    };
    const Frame* Analysed(int x0) const;
    struct Origin {
        double qx = 0, qy = 0; // where the material lay
        int x0 = 0, y0 = 0;    // the pixel nearest to it
    };
    bool OriginOf(int x, int y, Origin& o) const;

    const PixelOrigins& m_origins;
    int m_c;
    const Stft& m_stft;
    int m_N;
    int m_iSourceFrames = 0;   // whole frames of 2N samples
    int m_iFirst = 0;          // the frame at which m_span begins
    std::vector<float> m_span; // the channel's samples from frame m_iFirst on, as read
    mutable std::unordered_map<int, Frame> m_frames;
};

} // namespace tessaly
