// What MakeSound promises whatever the phase model: the length and the channels, a sound too
// long or too large refused with its message, a cancel told with the columns not reached
// left as they were (silent, or the source's own).
#include "CoreSupport.h"
#include "Limits.h"
#include "Parallel.h"
#include "Spectrogram.h"
#include "SpectrumSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace tessaly {
namespace {

constexpr int N = 32;

// The columns of three batches of the rebuilt phases (pieces of 64 columns, two a worker, at
// this block size).
int Columns() { return 64 * 2 * Workers() * 3; }

// Material for both channels, long enough for Columns() pictures' columns; loaded once.
const test::Loaded& Stereo() {
    static const test::Loaded loaded = [] {
        const int n = (Columns() + 2) * N + N / 2;
        return test::Load(test::Interleave(test::Material(n, 1), test::Material(n, 2)), 2, N);
    }();
    return loaded;
}
const test::Loaded& Mono() {
    static const test::Loaded loaded =
        test::Load(test::Material((Columns() + 2) * N + N / 2, 1), 1, N);
    return loaded;
}

// A tone in bin iBin over black, as wide as the loaded pictures.
Bitmap Tone(int iBin) {
    const int W = Stereo().a.Width();
    Bitmap picture(W, N);
    picture.FillRect(0, 0, W, N, Grey(0));
    picture.FillRect(0, N - 1 - iBin, W, N - iBin, Grey(200));
    return picture;
}

// The edited pictures of a channel: two short runs of changed columns in picture a (at a sixth
// and at two thirds of the width), one in picture b (at half of it).
int FirstRun(int W) { return W / 6; }
int SecondRun(int W) { return 2 * W / 3; }
int RunOfB(int W) { return W / 2; }
constexpr int kRunColumns = 4;

struct Pictures {
    Bitmap a, b;
    const SoundSource* pMono = nullptr; // the kept sound's sources
    const SoundSource* pStereo = nullptr;
};

class SoundContractTest : public testing::TestWithParam<PhaseModel> {
protected:
    static bool IsKept() { return GetParam() == PhaseModel::Kept; }

    static Pictures MakePictures() {
        if (!IsKept()) return {Tone(5), Tone(9)};
        const test::Loaded& l = Stereo();
        const int W = l.a.Width();
        Bitmap a = test::Shifted(l.a, FirstRun(W), FirstRun(W) + kRunColumns, 3);
        a = test::Shifted(a, SecondRun(W), SecondRun(W) + kRunColumns, 3);
        return {a, test::Shifted(l.b, RunOfB(W), RunOfB(W) + kRunColumns, 3), &Mono().source,
                &l.source};
    }

    // The sound of the pictures in mono or stereo; the simple model's phases from seed 1.
    static std::unique_ptr<std::int16_t[]> Sound(const Pictures& p, bool bStereo, int& iFrames,
                                                 bool* pCancelled = nullptr) {
        std::srand(1);
        return MakeSound({.pImageA = &p.a,
                          .pImageB = &p.b,
                          .stereo = bStereo,
                          .iBlockSize = N,
                          .phase = GetParam(),
                          .pSource = bStereo ? p.pStereo : p.pMono,
                          .pCancelled = pCancelled},
                         iFrames);
    }

    // The sound's frames: N x width, or the kept source's own.
    static int Length(const Pictures& p, bool bStereo) {
        return IsKept() ? (bStereo ? p.pStereo : p.pMono)->iFrames : N * p.a.Width();
    }

    // Sample t of channel c as it stands where nothing is made: silence, or the source's.
    static int Untouched(int t, int c) {
        return IsKept() ? Stereo().samples[2 * static_cast<std::size_t>(t) + c] : 0;
    }
};

std::vector<int> Channel(const std::int16_t* p, int iFrames, int C, int c) {
    std::vector<int> v(iFrames);
    for (int i = 0; i < iFrames; ++i) v[i] = p[static_cast<std::size_t>(i) * C + c];
    return v;
}

// N x width frames (kept: the source's); the first channel of a stereo sound is the mono sound
// of picture a, the second that of picture b, not a copy of the first.
TEST_P(SoundContractTest, LengthAndChannels) {
    const Pictures pictures = MakePictures();
    int iMono = 0, iStereo = 0;
    const auto pMono = Sound(pictures, false, iMono);
    const auto pStereo = Sound(pictures, true, iStereo);
    ASSERT_TRUE(pMono && pStereo);
    EXPECT_EQ(iMono, Length(pictures, false));
    ASSERT_EQ(iStereo, Length(pictures, true));
    EXPECT_EQ(Channel(pStereo.get(), iStereo, 2, 0), Channel(pMono.get(), iMono, 1, 0));
    EXPECT_NE(Channel(pStereo.get(), iStereo, 2, 1), Channel(pStereo.get(), iStereo, 2, 0));
}

// N x width frames must fit an int: 131072 columns at block 16384 are 2^31. Refused with a
// message before any memory is taken for the sound, the frame count untouched (the kept sound's
// source does not fit such pictures: it gives the rebuilt sound's refusal).
TEST_P(SoundContractTest, SoundsTooLongForAFrameCountAreRefused) {
    Bitmap wide(131072, 1);
    test::RecordedMessages messages;
    int iFrames = 7;
    EXPECT_FALSE(MakeSound(
        {.pImageA = &wide, .iBlockSize = 16384, .phase = GetParam(), .pSource = &Mono().source},
        iFrames));
    EXPECT_EQ(iFrames, 7);
    EXPECT_EQ(messages.Texts(),
              std::vector<std::string>{
                  "The sound would be 2147483648 frames long, more than 2147483647."});
}

// Under an address-space limit of 300 MB more, a sound that does not fit is refused with the
// message before anything is made. Exits 0 when it was refused.
[[noreturn]] void RefusedUnderAMemoryLimit(const SoundRequest& request) {
    test::LimitAddressSpace(std::size_t(300) << 20);
    test::RecordedMessages messages;
    int iFrames = 0;
    const bool bNone = !MakeSound(request, iFrames);
    _exit(bNone && messages.Texts() == std::vector<std::string>{"Not enough memory!"} ? 0 : 1);
}

// Simple: samples alone too many (328 million: 0.65 GB; the simple model holds no channel of
// values); rebuilt: 82 million (0.8 GB with the channel), and also samples that fit (10
// million, 0.1 GB) beside pieces and batches of 16384 bins a frame.
// Kept: a source of 200 million frames (0.4 GB, spilled to a file that is never read) for
// pictures of a few columns.
TEST_P(SoundContractTest, SoundsTooLargeForTheMemoryAreRefused) {
    if (test::kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves more address space";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (!IsKept()) {
        const Bitmap many(40000, 64);
        const int iBlock = GetParam() == PhaseModel::Simple ? 8192 : 2048;
        EXPECT_EXIT(
            RefusedUnderAMemoryLimit({.pImageA = &many, .iBlockSize = iBlock, .phase = GetParam()}),
            testing::ExitedWithCode(0), "");
    }
    if (GetParam() == PhaseModel::Rebuilt) {
        const Bitmap tall(600, 64);
        EXPECT_EXIT(RefusedUnderAMemoryLimit(
                        {.pImageA = &tall, .iBlockSize = 16384, .phase = PhaseModel::Rebuilt}),
                    testing::ExitedWithCode(0), "");
    }
    if (IsKept()) {
        Bitmap made(16, 64);
        made.FillRect(0, 0, 16, 64, Grey(90));
        SoundSource source;
        source.sSpillFile = (test::TempDir() / "never-written").string();
        source.iFrames = 200000000;
        source.iChannels = 1;
        source.N = 64;
        source.columnsA = ColumnFingerprints(made);
        Bitmap edited = made;
        edited.SetPixel(3, 10, Grey(200));
        EXPECT_EXIT(RefusedUnderAMemoryLimit({.pImageA = &edited,
                                              .iBlockSize = 64,
                                              .phase = PhaseModel::Kept,
                                              .pSource = &source}),
                    testing::ExitedWithCode(0), "");
    }
}

// A cancel at the first question: told; the sound keeps its length; the columns not reached
// are as they were - silence from the second batch on (the simple model asks after each batch
// of tiles, the rebuilt phases after each batch of pieces: both 64 columns, two a worker, at
// this block size), the source at the second run (the kept sound asks after each run); the
// first channel's first part is made, and the second channel whole.
TEST_P(SoundContractTest, CancelToldAndTheRestLeftAsItWas) {
    const Pictures pictures = MakePictures();
    const int W = pictures.a.Width();
    test::ScriptedCancel cancel(1);
    int iFrames = 0;
    bool bCancelled = false;
    const auto p = Sound(pictures, true, iFrames, &bCancelled);
    ASSERT_TRUE(p);
    EXPECT_TRUE(bCancelled);
    ASSERT_EQ(iFrames, Length(pictures, true));
    // [from, to) of channel c: how many samples differ from those where nothing is made.
    const auto Made = [&](int c, int iFrom, int iTo) {
        int iMade = 0;
        for (int t = iFrom; t < iTo; ++t)
            iMade += p[2 * static_cast<std::size_t>(t) + c] != Untouched(t, c);
        return iMade;
    };
    struct Span {
        int iFrom, iTo;
    };
    Span made{0, 0}, left{0, 0}, second{0, 0};
    if (!IsKept()) {
        const int iBatch = 64 * 2 * Workers();
        ASSERT_GE(W, 2 * iBatch);
        made = {0, 64 * N};
        left = {iBatch * N, W * N};
        second = {(W - 64) * N, W * N};
    }
    if (IsKept()) {
        made = {(FirstRun(W) - 1) * N, (FirstRun(W) + kRunColumns + 1) * N};
        left = {(SecondRun(W) - 3) * N, (SecondRun(W) + kRunColumns + 3) * N};
        second = {(RunOfB(W) - 1) * N, (RunOfB(W) + kRunColumns + 1) * N};
    }
    EXPECT_GT(Made(0, made.iFrom, made.iTo), (made.iTo - made.iFrom) / 2);
    EXPECT_EQ(Made(0, left.iFrom, left.iTo), 0);
    EXPECT_GT(Made(1, second.iFrom, second.iTo), (second.iTo - second.iFrom) / 2);
    if (IsKept()) return;
    // Normalised over what was made: the first channel's peak lies in its first part, the
    // second channel's tone is at full level too.
    const auto Peak = [&](int c, const Span& span) {
        int iPeak = 0;
        for (int t = span.iFrom; t < span.iTo; ++t)
            iPeak = std::max(iPeak, std::abs(int(p[2 * static_cast<std::size_t>(t) + c])));
        return iPeak;
    };
    EXPECT_EQ(Peak(0, made), 32767);
    EXPECT_GT(Peak(1, second), 16000);
}

// The caller learns of a cancel in either channel (a Save must then write nothing), and of
// none.
TEST_P(SoundContractTest, TellsWhetherACancelCame) {
    const Pictures pictures = MakePictures();
    // The questions the first channel asks: one a batch (the simple model's in two passes, the
    // second not asking after its last), one a run.
    const int W = pictures.a.Width();
    const int iBatches = (W + 64 * 2 * Workers() - 1) / (64 * 2 * Workers());
    const int iAsked = GetParam() == PhaseModel::Simple ? 2 * iBatches - 1
                       : IsKept()                       ? 2
                                                        : iBatches;
    for (int iCancelAt : {0, 1, iAsked + 1}) { // never; in the first channel; in the second
        test::ScriptedCancel cancel(iCancelAt);
        int iFrames = 0;
        bool bCancelled = !iCancelAt;
        EXPECT_TRUE(Sound(pictures, true, iFrames, &bCancelled));
        EXPECT_EQ(bCancelled, iCancelAt != 0) << iCancelAt;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, SoundContractTest,
                         testing::Values(PhaseModel::Simple, PhaseModel::Rebuilt, PhaseModel::Kept),
                         [](const testing::TestParamInfo<PhaseModel>& info) {
                             switch (info.param) {
                             case PhaseModel::Simple:
                                 return std::string("Simple");
                             case PhaseModel::Rebuilt:
                                 return std::string("Rebuilt");
                             case PhaseModel::Kept:
                                 return std::string("Kept");
                             }
                             return std::string();
                         });

} // namespace
} // namespace tessaly
