/*
 * Measures peak, RMS and clipping of interleaved 16-bit sound. Feed gathers frames into a ring of
 * blocks, and Levels merges every block its window touches, so a result may cover somewhat more
 * than the window asked for. Both find a block from the frame count since Start.
 */
#include "LevelMeter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tessaly {

double TLevels::Decibels(double dFraction) {
    return dFraction > 0 ? 20.0 * std::log10(dFraction) : -std::numeric_limits<double>::infinity();
}

void TLevelMeter::Start(int iChannels) {
    // The stride spans all channels though at most two are measured: with six, Feed reads the
    // first two samples and steps six.
    m_iStride = std::max(iChannels, 1);
    m_iChannels = std::min(m_iStride, 2);
    m_iFed = 0;
    // One block is enough: Feed clears each later one on entering it.
    m_blocks[0] = Block();
}

void TLevelMeter::Feed(const std::int16_t* pFrames, std::int64_t iFrames) {
    for (std::int64_t i = 0; i < iFrames; ++i, ++m_iFed) {
        Block& block = m_blocks[static_cast<std::size_t>(m_iFed / kBlockFrames % kBlocksKept)];
        if (m_iFed % kBlockFrames == 0) block = Block();
        const std::int16_t* pFrame = pFrames + i * m_iStride;
        for (int c = 0; c < m_iChannels; ++c) {
            // Widened first, so that -32768 has an absolute value.
            const std::int32_t v = pFrame[c];
            block.peak[c] = std::max(block.peak[c], std::abs(v));
            block.squares[c] += double(v) * v;
            block.bClipped = block.bClipped || v == 32767 || v == -32768;
        }
        ++block.iFrames;
    }
}

TLevels TLevelMeter::Levels(std::int64_t iEnd, std::int64_t iWindow) const {
    TLevels levels;
    // Older blocks are overwritten: with 4 blocks of 100 frames and 1050 fed, the start is at
    // least 750, in block 7, whose slot is still its own.
    const std::int64_t iFirst =
        std::max<std::int64_t>({iEnd - std::max<std::int64_t>(iWindow, 1), 0,
                                m_iFed - std::int64_t(kBlocksKept - 1) * kBlockFrames});
    iEnd = std::min(iEnd, m_iFed); // what is not handed yet is not known
    if (iEnd <= iFirst) return levels;
    std::array<double, 2> squares{};
    std::int64_t iFrames = 0;
    // With iEnd - 1, an end on a block boundary leaves out the next block, whose slot may hold old
    // sound.
    for (std::int64_t b = iFirst / kBlockFrames; b <= (iEnd - 1) / kBlockFrames; ++b) {
        const Block& block = m_blocks[static_cast<std::size_t>(b % kBlocksKept)];
        for (int c = 0; c < m_iChannels; ++c) {
            levels.peak[c] = std::max(levels.peak[c], block.peak[c] / 32768.0);
            squares[c] += block.squares[c];
        }
        levels.bClipped = levels.bClipped || block.bClipped;
        iFrames += block.iFrames;
    }
    if (iFrames == 0) return levels;
    levels.iChannels = m_iChannels;
    for (int c = 0; c < m_iChannels; ++c) levels.rms[c] = std::sqrt(squares[c] / iFrames) / 32768.0;
    return levels;
}

} // namespace tessaly
