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

namespace {

// The sound's samples: over the whole source in place, else the pictures' length; beside
// them, for a normalised sound, the channel of doubles. Null when they do not fit.
struct SoundMemory {
    LargeArray<double> pChannel;
    std::unique_ptr<std::int16_t[]> pSound;
};

SoundMemory AllocateSound(std::size_t L, int C, const ChannelWork& work) {
    const std::size_t iValues =
        work.pInPlace ? static_cast<std::size_t>(work.pInPlace->iFrames) * C : L * C;
    const std::size_t iChannel = work.pInPlace ? 0 : L;
    SoundMemory memory;
    if (!MemoryAvailableFor(iChannel * sizeof(double) + iValues * sizeof(std::int16_t) +
                            work.iWorkingBytes))
        return memory;
    if (iChannel > 0) memory.pChannel = TryNewLargeArray<double>(iChannel);
    if (iChannel == 0 || memory.pChannel)
        memory.pSound = TryNewArray<std::int16_t>(std::max<std::size_t>(iValues, 1));
    return memory;
}

} // namespace

std::unique_ptr<std::int16_t[]> SoundOfChannels(const SoundRequest& request, int& iFrames,
                                                const ChannelWork& work) {
    NoProgress noProgress;
    Progress& progress = request.pProgress ? *request.pProgress : noProgress;
    const int N = request.iBlockSize;
    const int W = request.pImageA ? request.pImageA->Width() : 0;
    const std::size_t L = static_cast<std::size_t>(N) * W;
    const int C = request.stereo ? 2 : 1;
    if (request.pCancelled) *request.pCancelled = false;
    if (!SoundLengthFits(L, C)) return nullptr;
    SoundMemory memory = AllocateSound(L, C, work);
    if (!memory.pSound) {
        ShowError("Not enough memory!");
        return nullptr;
    }
    if (std::string sProblem;
        work.pInPlace && !work.pInPlace->ReadSamples(memory.pSound.get(), &sProblem)) {
        memory.pSound.reset();
        ShowNotice("The loaded sound kept in " + work.pInPlace->sSpillFile + " " + sProblem +
                   ": the sound has rebuilt phases throughout.");
        return RebuiltSound(request, iFrames);
    }
    progress.SetMax(W);
    try {
        for (int c = 0; c < C; ++c) {
            const Bitmap& image = (c == 0) ? *request.pImageA : *request.pImageB;
            progress.SetPosition(0);
            const bool bCancelled =
                work.pInPlace ? work.keepChannel(c, image, memory.pSound.get(), L, progress)
                              : work.makeChannel(c, image, memory.pChannel.get(), progress);
            if (bCancelled && request.pCancelled) *request.pCancelled = true;
            if (!work.pInPlace)
                NormaliseChannel(memory.pChannel.get(), L, C, c, memory.pSound.get());
        }
    } catch (const std::bad_alloc&) { // past the check: thread arenas, a fragmented space
        progress.SetPosition(0);
        if (request.pCancelled) *request.pCancelled = false;
        ShowError("Not enough memory!");
        return nullptr;
    }
    progress.SetPosition(0);
    iFrames = static_cast<int>(L);
    return std::move(memory.pSound);
}

std::unique_ptr<std::int16_t[]> MakeSound(const SoundRequest& request, int& iFrames) {
    switch (request.phase) {
    case PhaseModel::Kept: return KeptSound(request, iFrames);
    case PhaseModel::Rebuilt: return RebuiltSound(request, iFrames);
    case PhaseModel::Simple: break;
    }
    return SimpleSound(request, iFrames);
}

} // namespace tessaly
