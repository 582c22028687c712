// LevelMeter: the level of the 16-bit frames handed to the sound server, kept block by block
// for the last few seconds handed, so that the level of what is heard now (some way behind
// what has been handed) can be told: each channel's peak and RMS over a window ending at a
// frame, and whether a sample in it reached full scale.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tessaly {

struct TLevels {
    int iChannels = 0; // 0: nothing known (nothing handed in the window)
    // Per channel, as fractions of full scale (32768): 1 is 0 dBFS. A full-scale sine has an
    // RMS of 1/sqrt 2, -3.01 dBFS.
    std::array<double, 2> peak{}, rms{};
    bool bClipped = false; // a sample at full scale, 32767 or -32768, in either channel
    static double Decibels(double dFraction); // dBFS; -inf for 0
};

class TLevelMeter {
public:
    static constexpr int kBlockFrames = 64;
    static constexpr int kBlocksKept = 4096; // 262144 frames: about 6 s at 44.1 kHz

    // A new sound of iChannels (1 or 2; a third and further are not measured): nothing handed.
    void Start(int iChannels);
    // The next iFrames frames handed, interleaved.
    void Feed(const std::int16_t* pFrames, std::int64_t iFrames);
    // The levels of the frames handed from iEnd - iWindow to iEnd (counted from the sound's
    // start), in whole blocks: those the window touches that are still kept.
    TLevels Levels(std::int64_t iEnd, std::int64_t iWindow) const;
    std::int64_t Fed() const { return m_iFed; }

private:
    struct Block {
        std::array<std::int32_t, 2> peak{};
        std::array<double, 2> squares{};
        int iFrames = 0;
        bool bClipped = false;
    };
    int m_iChannels = 1;
    int m_iStride = 1; // values per frame handed
    std::int64_t m_iFed = 0;
    std::vector<Block> m_blocks = std::vector<Block>(kBlocksKept);
};

} // namespace tessaly
