// Sound that keeps the loaded sound outside the edits: the source back to the bit where the
// pictures are as it made them, edits made anew between its own frames, joins without clicks.
#include "CoreSupport.h"
#include "Parallel.h"
#include "Spectrogram.h"
#include "SpectrumSupport.h"
#include "TestSupport.h"
#include "Wav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <vector>

namespace tessaly {
namespace {

constexpr int N = 256;

using test::ConvergenceDb;
using test::Loaded;
using test::Material;

Loaded Load(const std::vector<int>& samples, int iChannels) {
    return test::Load(samples, iChannels, N);
}

std::unique_ptr<std::int16_t[]> Kept(const Loaded& l, const Bitmap& a, const Bitmap* pB,
                                     int& iLength) {
    return MakeSound({.pImageA = &a,
                      .pImageB = pB,
                      .stereo = pB != nullptr,
                      .iBlockSize = N,
                      .phase = PhaseModel::Kept,
                      .pSource = &l.source},
                     iLength);
}

TEST(KeptSourceTest, WithoutAnEditTheSourceComesBackToTheBit) {
    for (int iChannels : {1, 2}) {
        std::vector<int> samples = Material(44100, 1);
        if (iChannels == 2) samples = test::Interleave(samples, Material(44100, 2));
        const Loaded l = Load(samples, iChannels);
        ASSERT_FALSE(l.a.IsEmpty());
        int iLength = 0;
        const auto pSound = Kept(l, l.a, iChannels == 2 ? &l.b : nullptr, iLength);
        ASSERT_TRUE(pSound);
        ASSERT_EQ(iLength, N * l.a.Width());
        for (int i = 0; i < iLength * iChannels; ++i)
            ASSERT_EQ(pSound[i], samples[i]) << iChannels << " " << i;
    }
}

// Columns [100, 110) moved up by 12 rows: only samples within a frame of them change, the new
// stretch follows the edited picture as closely as the rebuilt phases follow a whole picture,
// and the joins are no steeper than the sound around them.
TEST(KeptSourceTest, AnEditChangesOnlyItsNeighbourhoodWithoutClicks) {
    const std::vector<int> samples = Material(44100 * 2, 3);
    const Loaded l = Load(samples, 1);
    Bitmap edited = l.a;
    const int a = 100, b = 110;
    for (int x = a; x < b; ++x)
        for (int y = 0; y < N; ++y) edited.SetPixel(x, y, l.a.Pixel(x, std::min(N - 1, y + 12)));
    int iLength = 0;
    const auto pSound = Kept(l, edited, nullptr, iLength);
    ASSERT_TRUE(pSound);
    const int iFrom = (a - 2) * N, iTo = (b + 3) * N; // a frame (2N) either side of the change
    bool bChanged = false;
    for (int i = 0; i < iLength; ++i) {
        if (i < iFrom || i >= iTo) ASSERT_EQ(pSound[i], samples[i]) << i;
        else bChanged = bChanged || pSound[i] != samples[i];
    }
    EXPECT_TRUE(bChanged);

    // At the edit, against the edited picture: as close as the rebuilt phases made from the
    // whole edited picture come there.
    std::vector<int> changed;
    for (int x = a; x < b; ++x) changed.push_back(x);
    int iRebuiltLength = N;
    const auto pRebuilt =
        MakeSound({.pImageA = &edited, .iBlockSize = iRebuiltLength, .phase = PhaseModel::Rebuilt},
                  iRebuiltLength);
    const double dKept = ConvergenceDb(pSound.get(), 1, 0, edited, changed, N);
    const double dRebuilt = ConvergenceDb(pRebuilt.get(), 1, 0, edited, changed, N);
    EXPECT_LE(dKept, dRebuilt) << "kept " << dKept << " dB, rebuilt " << dRebuilt << " dB";

    // The steepest step at each join within the steepest of the source and of the new stretch.
    const auto steepest = [&](auto get, int i0, int i1) {
        int d = 0;
        for (int i = std::max(i0, 1); i < i1; ++i) d = std::max(d, std::abs(get(i) - get(i - 1)));
        return d;
    };
    const auto out = [&](int i) { return static_cast<int>(pSound[i]); };
    const auto in = [&](int i) { return samples[i]; };
    const int iInside = steepest(out, (a + 1) * N, b * N);
    for (int iJoin : {a * N, (b + 1) * N}) {
        const int iNear = std::max(steepest(in, iJoin - 2 * N, iJoin + 2 * N), iInside);
        EXPECT_LE(steepest(out, iJoin - N, iJoin + N), iNear) << iJoin;
    }
}

// A source spilled to a file gives the same sound; once the file is gone, the sound says so
// and has rebuilt phases.
TEST(KeptSourceTest, ASpilledSourceIsReadBackAndAMissingOneSaidSo) {
    const std::vector<int> samples = Material(44100, 6);
    Loaded l = Load(samples, 1);
    const std::filesystem::path file = test::TempDir() / "source";
    ASSERT_TRUE(l.source.Spill(file.string()));
    EXPECT_FALSE(l.source.pSamples);
    int iLength = 0;
    const auto pSound = Kept(l, l.a, nullptr, iLength);
    ASSERT_TRUE(pSound);
    for (int i = 0; i < iLength; ++i) ASSERT_EQ(pSound[i], samples[i]) << i;

    test::RecordedMessages messages;
    std::filesystem::remove(file);
    const auto pRebuilt = Kept(l, l.a, nullptr, iLength);
    ASSERT_TRUE(pRebuilt);
    ASSERT_EQ(messages.entries.size(), 1u);
    EXPECT_NE(messages.entries[0].sText.find("can not be read"), std::string::npos);
    int iRebuilt = N;
    const auto pDirect = MakeSound(
        {.pImageA = &l.a, .iBlockSize = iRebuilt, .phase = PhaseModel::Rebuilt}, iRebuilt);
    for (int i = 0; i < iLength; ++i) ASSERT_EQ(pRebuilt[i], pDirect[i]);
}

// Two edits a few columns apart are made each by itself: the source stands between them.
TEST(KeptSourceTest, BetweenTwoCloseEditsTheSourceStands) {
    const std::vector<int> samples = Material(44100, 5);
    const Loaded l = Load(samples, 1);
    Bitmap edited = l.a;
    for (int x : {100, 101, 102, 103, 112, 113, 114, 115})
        for (int y = 0; y < N; ++y) edited.SetPixel(x, y, l.a.Pixel(x, std::min(N - 1, y + 9)));
    int iLength = 0;
    const auto pSound = Kept(l, edited, nullptr, iLength);
    ASSERT_TRUE(pSound);
    for (int i = 107 * N; i < 110 * N; ++i) ASSERT_EQ(pSound[i], samples[i]) << i;
    EXPECT_NE(std::vector<std::int16_t>(pSound.get() + 100 * N, pSound.get() + 104 * N),
              std::vector<std::int16_t>(samples.begin() + 100 * N, samples.begin() + 104 * N));
}

TEST(KeptSourceTest, ASourceThatDoesNotFitGivesTheRebuiltSound) {
    const Loaded l = Load(Material(44100, 4), 1);
    Bitmap narrower(l.a.Width() - 1, N);
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < narrower.Width(); ++x) narrower.SetPixel(x, y, l.a.Pixel(x, y));
    int iKept = 0, iRebuilt = N;
    const auto pKept = Kept(l, narrower, nullptr, iKept);
    const auto pRebuilt = MakeSound(
        {.pImageA = &narrower, .iBlockSize = iRebuilt, .phase = PhaseModel::Rebuilt}, iRebuilt);
    ASSERT_EQ(iKept, iRebuilt);
    for (int i = 0; i < iKept; ++i) ASSERT_EQ(pKept[i], pRebuilt[i]);
    // Every column changed: nothing of the source stands.
    Bitmap black(l.a.Width(), N);
    const auto pBlack = Kept(l, black, nullptr, iKept);
    for (int i = 0; i < iKept; ++i) ASSERT_EQ(pBlack[i], 0);
}

// Two seconds of the material, loaded once for the tests that edit it.
const Loaded& TwoSeconds() {
    static const Loaded loaded = Load(Material(44100 * 2, 3), 1);
    return loaded;
}

// Hop h is samples [hN, hN + N): its samples that differ from the source's.
int DifferingInHop(const std::int16_t* p, const std::vector<int>& source, int h) {
    int iDiffering = 0;
    for (int t = h * N; t < (h + 1) * N; ++t) iDiffering += p[t] != source[t];
    return iDiffering;
}

// Edited columns [a, b), as offsets from the picture's start (a >= 0) or its end (a < 0).
struct EditedColumns {
    int a, b;
};

class KeptEditPlaceTest : public testing::TestWithParam<EditedColumns> {};

// The frames of columns [a, b) reach hops a - 1 .. b, and a turning column either side is made
// with them: hops a - 1 .. b + 1 are new. The crossovers in hops a - 2 and b + 2 lie wholly
// under frames held from the source, which give its samples back to the bit there; before and
// after, the source. Near either end of the picture too, where fewer frames are held.
TEST_P(KeptEditPlaceTest, TheNewStretchSitsBetweenItsCrossovers) {
    const Loaded& l = TwoSeconds();
    const int W = l.a.Width();
    const int a = GetParam().a < 0 ? W + GetParam().a : GetParam().a;
    const int b = GetParam().b < 0 ? W + GetParam().b : GetParam().b;
    int iLength = 0;
    const auto p = Kept(l, test::Shifted(l.a, a, b, 12), nullptr, iLength);
    ASSERT_TRUE(p);
    ASSERT_EQ(iLength, N * W);
    for (int h = 0; h < W; ++h) {
        const bool bNew = h >= a - 1 && h <= b + 1;
        const int iDiffering = DifferingInHop(p.get(), l.samples, h);
        // Sample 0 lies under no window: the crossover there starts from nothing.
        const int iFirst = h == 0 && !bNew && p[0] != l.samples[0] ? 1 : 0;
        if (bNew) EXPECT_GT(iDiffering, N / 2) << "hop " << h;
        else EXPECT_EQ(iDiffering - iFirst, 0) << "hop " << h;
    }
}

INSTANTIATE_TEST_SUITE_P(Edits, KeptEditPlaceTest,
                         testing::Values(EditedColumns{100, 110}, EditedColumns{2, 6},
                                         EditedColumns{-7, -3}));

// A pitch shift moves the level to other bins, it does not change it: the new stretch is as
// loud as the source there, within 1 dB.
TEST(KeptSourceTest, AnEditedStretchHasTheSourcesLevel) {
    const Loaded& l = TwoSeconds();
    const int a = 100, b = 140;
    int iLength = 0;
    const auto p = Kept(l, test::Shifted(l.a, a, b, 12), nullptr, iLength);
    ASSERT_TRUE(p);
    double dOut = 0, dIn = 0;
    for (int t = a * N; t < b * N; ++t) {
        dOut += static_cast<double>(p[t]) * p[t];
        dIn += static_cast<double>(l.samples[t]) * l.samples[t];
    }
    EXPECT_NEAR(10 * std::log10(dOut / dIn), 0.0, 1.0);
}

class KeptRowTest : public testing::TestWithParam<int> {};

// One pixel changed in the top row (bin N - 1), or in the bottom row (bin 0): the column is
// made anew, and only around it.
TEST_P(KeptRowTest, AnEditOfOneRowIsSeen) {
    const Loaded& l = TwoSeconds();
    const int x = 150, y = GetParam();
    Bitmap edited = l.a;
    edited.SetPixel(x, y, l.a.Pixel(x, y) == Grey(255) ? Grey(0) : Grey(255));
    int iLength = 0;
    const auto p = Kept(l, edited, nullptr, iLength);
    ASSERT_TRUE(p);
    for (int h = 0; h < l.a.Width(); ++h) {
        const int iDiffering = DifferingInHop(p.get(), l.samples, h);
        if (h >= x - 1 && h <= x + 2) EXPECT_GT(iDiffering, 0) << "hop " << h;
        else EXPECT_EQ(iDiffering, 0) << "hop " << h;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, KeptRowTest, testing::Values(0, N - 1),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? std::string("Top") : std::string("Bottom");
                         });

// A run long enough for its frames to be shared among the workers in every round: the same
// bytes on one thread, on three, on all, and twice.
TEST(KeptSourceTest, SameSoundWhateverTheThreads) {
    const Loaded& l = TwoSeconds();
    const Bitmap edited = test::Shifted(l.a, 100, 250, 7);
    std::vector<std::vector<std::int16_t>> sounds;
    for (int iThreads : {0, 1, 3, 0}) {
        const int iBefore = SetParallelLimit(iThreads);
        int iLength = 0;
        const auto p = Kept(l, edited, nullptr, iLength);
        SetParallelLimit(iBefore);
        ASSERT_TRUE(p);
        sounds.emplace_back(p.get(), p.get() + iLength);
    }
    for (std::size_t i = 1; i < sounds.size(); ++i) EXPECT_EQ(sounds[i], sounds[0]) << i;
}

} // namespace
} // namespace tessaly
