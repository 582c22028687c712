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
// itself exactly +-32767. The peak is handed back.
double NormaliseChannel(const double* pChannel, std::size_t L, int C, int c,
                        std::int16_t* pResult) {
    double P = 0.0;
    for (std::size_t i = 0; i < L; ++i) P = std::max(P, std::abs(pChannel[i]));
    for (std::size_t i = 0; i < L; ++i) pResult[i * C + c] = NormalisedSample(pChannel[i], P);
    return P;
}

} // namespace

std::int16_t NormalisedSample(double dValue, double dPeak) {
    if (dPeak == 0.0) return 0;
    return static_cast<std::int16_t>(std::clamp(dValue / dPeak * 32767.0, -32768.0, 32767.0));
}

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

// The sound's samples: over the whole source in place (in its form), else the pictures'
// length; beside them, for a normalised sound, the channel of doubles. Empty when they do not
// fit.
struct SoundMemory {
    LargeArray<double> pChannel;
    SoundSamples sound;
    bool bHeld = false;
};

SoundMemory AllocateSound(std::size_t L, int C, const ChannelWork& work) {
    const std::size_t iValues =
        work.pInPlace ? static_cast<std::size_t>(work.pInPlace->iFrames) * C : L * C;
    const std::size_t iChannel = work.pInPlace || work.makeNormalised ? 0 : L;
    // Made in place, the sound is floats whatever the source's depth, so that what an edit
    // lifts past full scale is kept for a deeper Save (a 16-bit source read through 16-bit
    // values beside them).
    const bool bDeep = work.pInPlace != nullptr;
    const std::size_t iSampleBytes =
        bDeep ? sizeof(float) + (work.pInPlace->bDeep ? 0 : sizeof(std::int16_t))
              : sizeof(std::int16_t);
    SoundMemory memory;
    if (!MemoryAvailableFor(iChannel * sizeof(double) + iValues * iSampleBytes +
                            work.iWorkingBytes))
        return memory;
    if (iChannel > 0 && !(memory.pChannel = TryNewLargeArray<double>(iChannel))) return memory;
    memory.sound.bDeep = bDeep;
    if (bDeep) {
        // A 16-bit source's floats are made from its values as they are read (ReadInto): no
        // pass of zeros over them first.
        try {
            if (work.pInPlace->bDeep) memory.sound.deep.resize(std::max<std::size_t>(iValues, 1));
        } catch (const std::bad_alloc&) {
            return memory;
        }
        memory.bHeld = true;
    } else {
        memory.sound.p16 = TryNewArray<std::int16_t>(std::max<std::size_t>(iValues, 1));
        memory.bHeld = memory.sound.p16 != nullptr;
    }
    return memory;
}

// The source's samples into the floats of the sound made over it: a 16-bit source's values
// (read back and checked whole first where they were spilled) each exactly a float.
bool ReadInto(const SoundSource& source, SoundSamples& sound, std::string& sProblem) {
    if (source.bDeep) return source.ReadSamples(sound.deep.data(), &sProblem);
    const std::size_t n = static_cast<std::size_t>(source.iFrames) * source.iChannels;
    LargeArray<std::int16_t> p16;
    const std::int16_t* pFrom = source.pSamples.get();
    if (!pFrom) {
        p16 = TryNewLargeArray<std::int16_t>(std::max<std::size_t>(n, 1));
        if (!p16) throw std::bad_alloc();
        if (!source.ReadSamples(p16.get(), &sProblem)) return false;
        pFrom = p16.get();
    }
    sound.deep.assign(pFrom, pFrom + n);
    if (sound.deep.empty()) sound.deep.resize(1);
    sProblem.clear();
    return true;
}

} // namespace

bool SoundOfChannels(const SoundRequest& request, const ChannelWork& work, SoundSamples& sound) {
    NoProgress noProgress;
    Progress& progress = request.pProgress ? *request.pProgress : noProgress;
    const int N = request.iBlockSize;
    const int W = request.pImageA ? request.pImageA->Width() : 0;
    // In place the sound is the source's length: past the pictures' last frame, its samples.
    const std::size_t L = work.pInPlace ? static_cast<std::size_t>(work.pInPlace->iFrames)
                                        : static_cast<std::size_t>(N) * W;
    const int C = request.stereo ? 2 : 1;
    if (request.pCancelled) *request.pCancelled = false;
    if (!SoundLengthFits(L, C)) return false;
    SoundMemory memory = AllocateSound(L, C, work);
    if (!memory.bHeld) {
        ShowError("Not enough memory!");
        return false;
    }
    SoundSamples& made = memory.sound;
    std::string sProblem;
    bool bRead = true;
    try {
        bRead = !work.pInPlace || ReadInto(*work.pInPlace, made, sProblem);
    } catch (const std::bad_alloc&) {
        ShowError("Not enough memory!");
        return false;
    }
    if (!bRead) {
        made = SoundSamples();
        ShowNotice("The loaded sound kept in " + work.pInPlace->sSpillFile + " " + sProblem +
                   ": the sound has rebuilt phases throughout.");
        int iFrames = N;
        std::unique_ptr<std::int16_t[]> pRebuilt = RebuiltSound(request, iFrames);
        if (!pRebuilt) return false;
        sound = SoundSamples();
        sound.p16 = std::move(pRebuilt);
        sound.iFrames = iFrames;
        sound.iChannels = C;
        return true;
    }
    progress.SetMax(W);
    try {
        for (int c = 0; c < C; ++c) {
            const Bitmap& image = (c == 0) ? *request.pImageA : *request.pImageB;
            progress.SetPosition(0);
            double dMadePeak = 0.0;
            const bool bCancelled =
                work.pInPlace ? work.keepChannel(c, image, made, L, progress)
                : work.makeNormalised
                    ? work.makeNormalised(c, image, made.p16.get(), C, dMadePeak, progress)
                    : work.makeChannel(c, image, memory.pChannel.get(), progress);
            if (bCancelled && request.pCancelled) *request.pCancelled = true;
            if (bCancelled && request.bCancelEndsAll) break;
            if (work.pInPlace) continue;
            if (work.makeNormalised) {
                if (request.pPeaks) request.pPeaks[c] = dMadePeak;
                continue;
            }
            const double dPeak = NormaliseChannel(memory.pChannel.get(), L, C, c, made.p16.get());
            if (request.pPeaks) request.pPeaks[c] = dPeak;
        }
    } catch (const std::bad_alloc&) { // past the check: thread arenas, a fragmented space
        progress.SetPosition(0);
        if (request.pCancelled) *request.pCancelled = false;
        ShowError("Not enough memory!");
        return false;
    }
    progress.SetPosition(0);
    made.iFrames = static_cast<int>(L);
    made.iChannels = C;
    if (work.pInPlace) made.ownKind = work.pInPlace->ownKind;
    sound = std::move(made);
    return true;
}

namespace {

// The sound as 16-bit samples, a deep one rounded (for playback and the callers of 16-bit
// sound); null after "Not enough memory!".
std::unique_ptr<std::int16_t[]> SixteenBitsOf(SoundSamples& sound, int& iFrames) {
    std::unique_ptr<std::int16_t[]> p16 = sound.bDeep ? sound.Rounded16() : std::move(sound.p16);
    if (!p16) {
        ShowError("Not enough memory!");
        return nullptr;
    }
    iFrames = sound.iFrames;
    return p16;
}

} // namespace

std::unique_ptr<std::int16_t[]> SoundOfChannels(const SoundRequest& request, int& iFrames,
                                                const ChannelWork& work) {
    SoundSamples sound;
    if (!SoundOfChannels(request, work, sound)) return nullptr;
    return SixteenBitsOf(sound, iFrames);
}

bool MakeSound(const SoundRequest& request, SoundSamples& sound) {
    if (request.phase == PhaseModel::Kept) return KeptSound(request, sound);
    int iFrames = request.iBlockSize;
    std::unique_ptr<std::int16_t[]> p = request.phase == PhaseModel::Rebuilt
                                            ? RebuiltSound(request, iFrames)
                                            : SimpleSound(request, iFrames);
    if (!p) return false;
    sound = SoundSamples();
    sound.p16 = std::move(p);
    sound.iFrames = iFrames;
    sound.iChannels = request.stereo ? 2 : 1;
    return true;
}

std::unique_ptr<std::int16_t[]> MakeSound(const SoundRequest& request, int& iFrames) {
    SoundSamples sound;
    if (!MakeSound(request, sound)) return nullptr;
    return SixteenBitsOf(sound, iFrames);
}

} // namespace tessaly
