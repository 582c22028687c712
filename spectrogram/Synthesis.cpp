#include "Synthesis.h"

#include "Memory.h"
#include "Messages.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <string>

namespace tessaly {
namespace {

// Scales the channel's L values to a peak of 32767 and stores them at every C-th place of
// pResult from c on; a silent channel stays silent. Dividing by the peak first makes the peak
// itself exactly +-32767.
void NormaliseChannel(const double* pChannel, std::size_t L, int C, int c, std::int16_t* pResult) {
    double P = 0.0;
    for (std::size_t i = 0; i < L; ++i) P = std::max(P, std::abs(pChannel[i]));
    for (std::size_t i = 0; i < L; ++i)
        pResult[i * C + c] =
            (P != 0.0) ? static_cast<std::int16_t>(pChannel[i] / P * 32767.0) : std::int16_t(0);
}

} // namespace

std::size_t MostWavFrames(int iChannels) {
    // A WAV file's RIFF size counts 36 header bytes and the 16-bit samples, in 32 bits.
    return (0xffffffffu - 36u) / (2u * static_cast<unsigned>(std::max(iChannels, 1)));
}

bool SoundLengthFits(std::size_t L, int iChannels) {
    const std::size_t iMostInt = std::numeric_limits<int>::max();
    if (L > iMostInt) {
        ShowError("The sound would be " + std::to_string(L) + " frames long, more than " +
                  std::to_string(iMostInt) + ".");
        return false;
    }
    if (L > MostWavFrames(iChannels)) {
        ShowError("The sound would be " + std::to_string(L) + " frames long, more than " +
                  std::to_string(MostWavFrames(iChannels)) + ", the most a WAV file holds in " +
                  (iChannels == 2 ? "stereo." : "mono."));
        return false;
    }
    return true;
}

std::unique_ptr<std::int16_t[]> MakeSound(const Bitmap* pImageA, const Bitmap* pImageB,
                                          Progress* pProgress, bool stereo, int& iBlockSize,
                                          bool* pCancelled, std::size_t iWorkingBytes,
                                          const ChannelMaker& makeChannel) {
    NoProgress noProgress;
    Progress& progress = pProgress ? *pProgress : noProgress;
    const int N = iBlockSize;
    const int W = pImageA ? pImageA->Width() : 0;
    const std::size_t L = static_cast<std::size_t>(N) * W;
    const int C = stereo ? 2 : 1;
    if (pCancelled) *pCancelled = false;
    if (!SoundLengthFits(L, C)) return nullptr;
    progress.SetMax(W);

    LargeArray<double> pChannel;
    std::unique_ptr<std::int16_t[]> pResult;
    if (MemoryAvailableFor(L * (sizeof(double) + C * sizeof(std::int16_t)) + iWorkingBytes)) {
        pChannel = TryNewLargeArray<double>(L);
        pResult = TryNewArray<std::int16_t>(std::max<std::size_t>(L * C, 1));
    }
    if (!pChannel || !pResult) {
        ShowError("Not enough memory!");
        return nullptr;
    }

    try {
        for (int c = 0; c < C; ++c) {
            const Bitmap& image = (c == 0) ? *pImageA : *pImageB;
            if (makeChannel(c, image, pChannel.get(), progress) && pCancelled) *pCancelled = true;
            NormaliseChannel(pChannel.get(), L, C, c, pResult.get());
        }
    } catch (const std::bad_alloc&) { // past the check: thread arenas, a fragmented space
        progress.SetPosition(0);
        if (pCancelled) *pCancelled = false;
        ShowError("Not enough memory!");
        return nullptr;
    }
    progress.SetPosition(0);
    iBlockSize = static_cast<int>(L);
    return pResult;
}

} // namespace tessaly
