// Sound that keeps the loaded sound outside the edits: the source back to the bit where the
// pictures are as it made them, edits made anew between its own frames, joins without clicks.
#include "CoreSupport.h"
#include "EditSupport.h"
#include "Parallel.h"
#include "PixelEdits.h"
#include "Spectrogram.h"
#include "SpectrumSupport.h"
#include "TestSupport.h"
#include "Wav.h"

#include <gtest/gtest.h>

#include <set>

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
        ASSERT_EQ(iLength, static_cast<int>(samples.size()) / iChannels);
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
    // Every column changed: nothing of the source stands where the pictures' frames reach;
    // past them, the source.
    Bitmap black(l.a.Width(), N);
    const auto pBlack = Kept(l, black, nullptr, iKept);
    for (int i = 0; i < iKept; ++i)
        ASSERT_EQ(pBlack[i], i < (l.a.Width() + 1) * N ? 0 : l.samples[i]) << i;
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
    ASSERT_EQ(iLength, static_cast<int>(l.samples.size()));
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

// An edit that meets an end of the picture: from column 1 or up to column W - 2, of a band
// blanked (only the source's bins, held or silent) or of columns moved up in pitch (new
// material, which the unchanged column beside turns to), at blocks 256, 1024 and 4096, with
// fewer than N samples past the last frame (none held there) or more.
struct EndEdit {
    int N;
    bool bAtStart;
    bool bBlank;
    bool bFramePast; // a whole frame of the source past the picture's last one
};

void PrintTo(const EndEdit& e, std::ostream* pOut) {
    *pOut << "block " << e.N << (e.bAtStart ? ", from column 1" : ", up to column W - 2")
          << (e.bBlank ? ", blanked" : ", moved") << (e.bFramePast ? ", a frame past" : "");
}

class KeptEndTest : public testing::TestWithParam<EndEdit> {};

// The hop that only the end frame covers (hop 0, or hop W and the samples past it) is the
// source's to the bit, whether that frame is held or turns to the edit; a blank holds the source
// everywhere but under its own frames.
TEST_P(KeptEndTest, TheSamplesOnlyUnchangedFramesCoverAreTheSources) {
    const EndEdit& e = GetParam();
    const int n = 12 * 2 * e.N + (e.bFramePast ? e.N + e.N / 3 : e.N / 3);
    const Loaded l = test::Load(Material(n, 5), 1, e.N);
    ASSERT_FALSE(l.a.IsEmpty());
    const int W = l.a.Width(), iWidth = 4;
    const int a = e.bAtStart ? 1 : W - 1 - iWidth, b = a + iWidth;
    Bitmap edited = l.a;
    if (e.bBlank) {
        TPixelRuns runs;
        for (int x = a; x < b; ++x) runs.push_back({x, e.N / 2, e.N - 2});
        ErasePixels(edited, runs);
    } else {
        edited = test::Shifted(l.a, a, b, 5);
    }
    SoundSamples sound;
    ASSERT_TRUE(MakeSound(
        {.pImageA = &edited, .iBlockSize = e.N, .phase = PhaseModel::Kept, .pSource = &l.source},
        sound));
    ASSERT_EQ(sound.iFrames, n);
    int iDiffering = 0, iChangedUnder = 0;
    for (int t = 0; t < n; ++t) {
        const int h = t / e.N; // under frames h - 1 and h
        const bool bUnderEdit = (h >= a && h < b) || (h - 1 >= a && h - 1 < b);
        // With a frame past the picture held from the source, the hop under it and the turning
        // last column is made as in the middle of the picture.
        const bool bEndHop = e.bAtStart ? h == 0 : h >= W + (e.bFramePast ? 1 : 0);
        const bool bDiffers = sound[t] != l.samples[t];
        if ((e.bBlank ? !bUnderEdit : bEndHop) && bDiffers) ++iDiffering;
        if (bUnderEdit && bDiffers) ++iChangedUnder;
    }
    EXPECT_EQ(iDiffering, 0);
    EXPECT_GT(iChangedUnder, e.N); // the edit is heard
}

std::vector<EndEdit> EndEdits() {
    std::vector<EndEdit> edits;
    for (int N : {256, 1024, 4096})
        for (bool bAtStart : {true, false})
            for (bool bBlank : {true, false}) edits.push_back({N, bAtStart, bBlank, false});
    edits.push_back({1024, false, true, true});
    edits.push_back({1024, false, false, true});
    return edits;
}

INSTANTIATE_TEST_SUITE_P(Ends, KeptEndTest, testing::ValuesIn(EndEdits()));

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
// made anew, and only its own frame's hops: its other bins, and the columns beside it, keep
// the source's values.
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
        if (h >= x && h <= x + 1) EXPECT_GT(iDiffering, 0) << "hop " << h;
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

// Every column of both pictures drawn again from the source's samples gives the picture's own
// pixels, in both channels of a stereo sound (channel a's first frame is analysed unlike every
// other).
TEST(KeptSourceTest, ColumnsDrawnAgainAreThePicturesPixels) {
    std::vector<int> left = Material(44100, 1), right = Material(44100, 2);
    const Loaded stereo = Load(test::Interleave(left, right), 2);
    for (int c = 0; c < 2; ++c) {
        const Bitmap& picture = c == 0 ? stereo.a : stereo.b;
        ASSERT_FALSE(picture.IsEmpty());
        std::vector<std::uint8_t> greys(N);
        for (int x = 0; x < picture.Width(); ++x) {
            const std::int16_t* pFrame =
                stereo.source.pSamples.get() + static_cast<std::size_t>(x) * N * 2 + c;
            DrawColumnAgain(stereo.source.drawing, c, x, N, pFrame, 2, greys.data());
            for (int k = 0; k < N; ++k)
                ASSERT_EQ(picture.Pixel(x, N - 1 - k), Grey(greys[k])) << c << " " << x << " " << k;
        }
    }
}

// The picture's greys are found from the powers through thresholds; every one of them is the
// grey the levels give drawn again one column at a time, at ranges from narrow steps (many
// powers near a threshold) to wide ones, in both scales, through silence (zero powers), and of
// a sound of deep samples.
struct GreysCase {
    const char* pName;
    double dRange;
    bool bLog;
    bool bDeep;
};
void PrintTo(const GreysCase& c, std::ostream* pOut) { *pOut << c.pName; }
class PictureGreysTest : public testing::TestWithParam<GreysCase> {};

TEST_P(PictureGreysTest, AreTheGreysOfTheLevelsDrawnAgain) {
    const GreysCase& c = GetParam();
    std::vector<int> samples = Material(30000, 4);
    std::fill(samples.begin() + 6000, samples.begin() + 9000, 0); // digital silence
    const std::filesystem::path dir = test::TempDir();
    test::WavSpec spec;
    if (c.bDeep) spec.iBits = 24;
    std::vector<int> written = samples;
    if (c.bDeep)
        for (std::size_t i = 0; i < written.size(); ++i) written[i] = written[i] * 256 + (i % 251);
    test::WriteWav(dir / "in.wav", spec, written);
    Bitmap a, b;
    SoundSource source;
    int iChannels = 0, iRate = 0;
    SoundToImages((dir / "in.wav").string(), &a, &b, iChannels, iRate, c.dRange, 2 * N, c.bLog,
                  nullptr, &source);
    std::filesystem::remove_all(dir);
    ASSERT_FALSE(a.IsEmpty());
    ASSERT_EQ(source.bDeep, c.bDeep);
    std::vector<std::uint8_t> greys(N);
    std::set<int> seen;
    for (int x = 0; x < a.Width(); ++x) {
        const std::size_t iAt = static_cast<std::size_t>(x) * N;
        if (c.bDeep)
            DrawColumnAgain(source.drawing, 0, x, N, source.deep.data() + iAt, 1, greys.data());
        else DrawColumnAgain(source.drawing, 0, x, N, source.pSamples.get() + iAt, 1, greys.data());
        for (int k = 0; k < N; ++k) {
            ASSERT_EQ(a.Row(N - 1 - k)[x], greys[k]) << "column " << x << ", bin " << k;
            seen.insert(greys[k]);
        }
    }
    EXPECT_GT(seen.size(), 20u) << "the picture uses a few greys only";
}

INSTANTIATE_TEST_SUITE_P(Scales, PictureGreysTest,
                         testing::Values(GreysCase{"Log60", 60, true, false},
                                         GreysCase{"LogNarrowSteps", 12, true, false},
                                         GreysCase{"LogWideSteps", 400, true, false},
                                         GreysCase{"Linear", 60, false, false},
                                         GreysCase{"Deep", 60, true, true},
                                         GreysCase{"DeepLinear", 60, false, true}),
                         [](const testing::TestParamInfo<GreysCase>& info) {
                             return info.param.pName;
                         });

// A range so near 0 (and negative) that a grey's step overflows to infinity, as the command
// line's --range lets through: the levels below the top are black, in the picture and drawn
// again, and no conversion of an infinite grey is made (the sanitized suite would stop).
TEST(KeptSourceTest, AGreyStepThatOverflowsIsBlack) {
    const std::filesystem::path dir = test::TempDir();
    test::WriteWav(dir / "in.wav", test::WavSpec(), Material(8192, 3));
    Bitmap a, b;
    SoundSource source;
    int iChannels = 0, iRate = 0;
    SoundToImages((dir / "in.wav").string(), &a, &b, iChannels, iRate, -1e-306, 2 * N, true,
                  nullptr, &source);
    ASSERT_FALSE(a.IsEmpty());
    std::vector<std::uint8_t> greys(N);
    const int x = 3;
    DrawColumnAgain(source.drawing, 0, x, N, source.pSamples.get() + x * N, 1, greys.data());
    for (int k = 0; k < N; ++k) ASSERT_EQ(a.Pixel(x, N - 1 - k), Grey(greys[k])) << k;
    std::filesystem::remove_all(dir);
}

// A band of rows over a stretch of columns, blanked or given a gain in dB.
struct BandEdit {
    const char* sLabel;
    int x0, x1; // columns [x0, x1)
    int k0, k1; // bins [k0, k1)
    bool bBlank;
    double dDb;
};

void PrintTo(const BandEdit& e, std::ostream* pOut) { *pOut << e.sLabel; }

class KeptBandTest : public testing::TestWithParam<BandEdit> {};

// The edit of the picture as the window and the command line make it, and its ideal: the
// source's own spectrum times the same mask, turned back. Unchanged pixels keep the source's
// complex values, the gained ones those times the gain the picture shows, whose greys step by
// range / 255 dB: a gain of d dB moves a grey by d x 255 / range steps, rounded, so the gain
// applied is off by at most half a step, 60 / 510 dB, a factor 1.0136 in magnitude. Were every
// bin of the measured frames off by that much, the convergence would be 20 log10(0.0136) =
// -37.3 dB: the bound, the bins outside the band being exact. A blanked band has no level to
// round: there only the 16-bit rounding and the source's bins below the range that stay
// (black then and black now, so unchanged) part the sound from the ideal.
TEST_P(KeptBandTest, TheOutputIsTheMaskedSourceWithinTheLevelSteps) {
    const BandEdit& e = GetParam();
    const Loaded& l = TwoSeconds();
    TPixelRuns runs;
    for (int x = e.x0; x < e.x1; ++x) runs.push_back({x, N - e.k1, N - e.k0});
    Bitmap edited = l.a;
    if (e.bBlank) ErasePixels(edited, runs);
    else GainPixels(edited, runs, e.dDb, 60, true);
    int iLength = 0;
    const auto p = Kept(l, edited, nullptr, iLength);
    ASSERT_TRUE(p);
    ASSERT_EQ(iLength, static_cast<int>(l.samples.size()));
    const double dFactor = e.bBlank ? 0.0 : std::pow(10.0, e.dDb / 20);
    const std::vector<double> ideal =
        test::IdealEdit(l.samples.data(), l.samples.size(), N, [&](int x, int k) {
            const int b = std::min(k, N - 1);
            return x >= e.x0 && x < e.x1 && b >= e.k0 && b < e.k1 ? dFactor : 1.0;
        });
    const double dConvergence = test::ConvergenceToIdealDb(p.get(), ideal, N, e.x0 - 1, e.x1 + 1);
    EXPECT_LE(dConvergence, e.bBlank ? -50.0 : -37.3);
    const double dLevel = test::LevelToIdealDb(p.get(), ideal, static_cast<std::size_t>(e.x0) * N,
                                               static_cast<std::size_t>(e.x1 + 1) * N);
    EXPECT_NEAR(dLevel, 0.0, 0.2);
    // Outside the hops the frames of the edit and of a turning column either side reach, the
    // source to the bit.
    for (int t = 0; t < iLength; ++t) {
        const bool bNear = t >= (e.x0 - 1) * N && t < (e.x1 + 2) * N;
        ASSERT_TRUE(bNear || p[t] == l.samples[t]) << t;
    }
}

INSTANTIATE_TEST_SUITE_P(Bands, KeptBandTest,
                         testing::Values(BandEdit{"Blanked", 100, 130, 10, 40, true, 0},
                                         BandEdit{"Raised", 100, 130, 10, 40, false, 6},
                                         BandEdit{"Lowered", 100, 130, 10, 40, false, -6},
                                         BandEdit{"LoweredHigh", 60, 64, 40, 256, false, -6}),
                         [](const testing::TestParamInfo<BandEdit>& info) {
                             return std::string(info.param.sLabel);
                         });

// The source's length and level in the edge cases, at a small block and at block 16384: no
// edit (the whole source, every sample), the last columns edited (the samples past the last
// whole frame still the source's), every column lowered by 6 dB (the kept sound, at the
// source's level less 6 dB, not a rebuilt sound at full scale).
struct LengthCase {
    const char* sLabel;
    int N;
    int iSamples;
    enum Edit { kNone, kLastColumns, kEveryColumn } edit;
};

void PrintTo(const LengthCase& c, std::ostream* pOut) { *pOut << c.sLabel; }

class KeptLengthTest : public testing::TestWithParam<LengthCase> {};

TEST_P(KeptLengthTest, TheSourcesLengthAndLevel) {
    const LengthCase& c = GetParam();
    const std::vector<int> samples = Material(c.iSamples, 7);
    const Loaded l = test::Load(samples, 1, c.N);
    ASSERT_FALSE(l.a.IsEmpty());
    const int W = l.a.Width(), n = c.iSamples;
    const int iWhole = test::WholeFrames(n, c.N);
    ASSERT_GT((iWhole + 1) * c.N, W * c.N); // samples the pictures do not show
    ASSERT_LT((iWhole + 1) * c.N, n);       // and a partial frame past the last whole one
    TPixelRuns runs;
    for (int x = c.edit == LengthCase::kEveryColumn ? 0 : W - 3; x < W; ++x)
        runs.push_back({x, 0, c.N});
    Bitmap edited = l.a;
    if (c.edit != LengthCase::kNone) GainPixels(edited, runs, -6, 60, true);
    SoundSamples sound;
    ASSERT_TRUE(MakeSound(
        {.pImageA = &edited, .iBlockSize = c.N, .phase = PhaseModel::Kept, .pSource = &l.source},
        sound));
    ASSERT_EQ(sound.iFrames, n);
    const int iFrom = c.edit == LengthCase::kNone ? 0 : (iWhole + 1) * c.N;
    for (int t = iFrom; t < n; ++t) ASSERT_EQ(sound[t], samples[t]) << t;
    if (c.edit != LengthCase::kEveryColumn) return;
    double dOut = 0, dIn = 0;
    for (int t = c.N; t < W * c.N; ++t) {
        dOut += sound[t] * sound[t];
        dIn += static_cast<double>(samples[t]) * samples[t];
    }
    EXPECT_NEAR(10 * std::log10(dOut / dIn), -6.0, 0.3);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeptLengthTest,
    testing::Values(LengthCase{"NoEdit", N, 44100 + 300, LengthCase::kNone},
                    LengthCase{"NoEditAtBlock16384", 16384, 3 * 44100, LengthCase::kNone},
                    LengthCase{"LastColumns", N, 44100 + 300, LengthCase::kLastColumns},
                    LengthCase{"EveryColumn", N, 44100 + 300, LengthCase::kEveryColumn},
                    LengthCase{"EveryColumnAtBlock16384", 16384, 3 * 44100,
                               LengthCase::kEveryColumn}),
    [](const testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.sLabel); });

} // namespace
} // namespace tessaly
