// Repair of selected pixels, on pictures analysed from sounds made here: a steady tone and a
// glide through a gap across time come back at their frequency and level, the noise keeps its
// band levels, a whistle repaired across frequency leaves no peak, and nothing outside the
// selection changes.
#include "Repair.h"

#include "CoreSupport.h"
#include "Selection.h"
#include "Spectrogram.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace tessaly {
namespace {

constexpr int N = 512; // frames of 1024 samples, bins 43 Hz apart
constexpr int kRate = 44100;
constexpr double kRange = 60.0;

int RowOf(double dHertz) { return N - 1 - static_cast<int>(std::lround(dHertz * 2 * N / kRate)); }

// A second of noise (uniform, +-2000) under a 15 kHz tone loud enough to be every picture's
// loudest level, so that pictures of sounds with and without a fault share their scale; plus
// what `add` gives each sample t.
template <class Add> std::vector<int> Sound(Add add) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-2000, 2000);
    std::vector<int> v(kRate);
    for (int t = 0; t < kRate; ++t)
        v[t] = static_cast<int>(
            std::lround(noise(random) + 12000 * std::cos(2 * M_PI * 15000.0 * t / kRate) + add(t)));
    return v;
}

Bitmap PictureOf(const std::vector<int>& samples, bool bLog) {
    const std::filesystem::path path = test::TempDir() / "sound.wav";
    test::WriteWav(path, {}, samples);
    Bitmap a, b;
    int iChannels = 0, iRate = 0;
    SoundToImages(path.string(), &a, &b, iChannels, iRate, kRange, 2 * N, bLog, nullptr);
    return a;
}

// The level of pixel (x, y) in dB as the picture draws it.
double Db(const Bitmap& picture, int x, int y, bool bLog) {
    const int g = RedOf(picture.Pixel(x, y));
    return bLog ? (g - 255) * kRange / 255.0 : 20 * std::log10(std::max(g, 1) / 255.0);
}

// The mean power of rows [y0, y1) over columns [x0, x1), in dB.
double BandDb(const Bitmap& picture, int x0, int x1, int y0, int y1, bool bLog) {
    double dPower = 0;
    for (int x = x0; x < x1; ++x)
        for (int y = y0; y < y1; ++y) dPower += std::pow(10.0, Db(picture, x, y, bLog) / 10);
    return 10 * std::log10(dPower / ((x1 - x0) * (y1 - y0)));
}

TPixelRuns Rect(int x0, int x1, int y0, int y1) {
    TPixelRuns runs;
    for (int x = x0; x < x1; ++x) runs.push_back({x, y0, y1});
    return runs;
}

// Every pixel outside the runs as it was.
void ExpectSameOutside(const Bitmap& before, const Bitmap& after, const TPixelRuns& runs) {
    TSelection selection;
    selection.SetSize(before.Width(), before.Height());
    selection.SetRuns(runs);
    int iChanged = 0;
    for (int x = 0; x < before.Width(); ++x)
        for (int y = 0; y < before.Height(); ++y)
            iChanged += !selection.Contains(x, y) && before.Pixel(x, y) != after.Pixel(x, y);
    EXPECT_EQ(iChanged, 0);
}

// A click over the runs: every pixel white.
void Click(Bitmap& picture, const TPixelRuns& runs) {
    for (const TPixelRun& run : runs)
        for (int y = run.y0; y < run.y1; ++y) picture.SetPixel(run.x, y, Grey(255));
}

struct GapCase {
    const char* sName;
    int iColumns; // of the gap
    bool bLog;
    TRepairAcross across;
};

class RepairAcrossTimeTest : public testing::TestWithParam<GapCase> {};

// A 2 kHz tone at 30 dB over the noise's bins (so that the noise moves its pixels by a few
// tenths of a dB), a gap of columns from 40 on over 300 Hz to 7 kHz whited out and repaired.
TEST_P(RepairAcrossTimeTest, SteadyToneAndNoiseComeBack) {
    const GapCase& c = GetParam();
    const Bitmap clean = PictureOf(
        Sound([](int t) { return 6000.0 * std::cos(2 * M_PI * 2000.0 * t / kRate); }), c.bLog);
    const int x0 = 40, x1 = x0 + c.iColumns, yTone = RowOf(2000), y0 = RowOf(7000), y1 = RowOf(300);
    const TPixelRuns runs = Rect(x0, x1, y0, y1);
    Bitmap damaged = clean;
    Click(damaged, runs);
    Bitmap repaired = damaged;
    RepairPixels(repaired, runs, c.across, kRange, c.bLog);
    ExpectSameOutside(damaged, repaired, runs);
    for (int x = x0; x < x1; ++x)
        EXPECT_NEAR(Db(repaired, x, yTone, c.bLog), Db(clean, x, yTone, c.bLog), 1.0)
            << "column " << x;
    // The noise rows well away from the tone, above it and below it, within 1 dB (closer than
    // the 2 dB asked: the median of a noise's bins alone is 1.6 dB under their mean power). In
    // linear scale the noise is greys 1 to 4, whose steps are 2 to 6 dB: its level is not told.
    if (!c.bLog) return;
    for (const auto& [ya, yb] : {std::pair{y0, yTone - 5}, std::pair{yTone + 5, y1}})
        EXPECT_NEAR(BandDb(repaired, x0, x1, ya, yb, c.bLog), BandDb(clean, x0, x1, ya, yb, c.bLog),
                    1.0)
            << "rows " << ya << " to " << yb;
}

INSTANTIATE_TEST_SUITE_P(
    Gaps, RepairAcrossTimeTest,
    testing::Values(GapCase{"OneColumnLog", 1, true, TRepairAcross::Auto},
                    GapCase{"FourColumnsLog", 4, true, TRepairAcross::Auto},
                    GapCase{"TwelveColumnsLog", 12, true, TRepairAcross::Time},
                    GapCase{"FourColumnsLinear", 4, false, TRepairAcross::Time}),
    [](const testing::TestParamInfo<GapCase>& info) { return info.param.sName; });

// The row of the loudest pixel of column x within rows [y0, y1).
int PeakRow(const Bitmap& picture, int x, int y0, int y1) {
    int yBest = y0;
    for (int y = y0; y < y1; ++y)
        if (RedOf(picture.Pixel(x, y)) > RedOf(picture.Pixel(x, yBest))) yBest = y;
    return yBest;
}

TEST(RepairTest, GlideThroughAGapFollowsItsLine) {
    // From 1.5 to 3.5 kHz over the second: 2 kHz a second, 1 bin every 1.08 columns.
    const Bitmap clean =
        PictureOf(Sound([](int t) {
                      const double s = static_cast<double>(t) / kRate;
                      return 3000.0 * std::cos(2 * M_PI * (1500.0 * s + 1000.0 * s * s));
                  }),
                  true);
    const int x0 = 38, x1 = 46, y0 = RowOf(4500), y1 = RowOf(800);
    const TPixelRuns runs = Rect(x0, x1, y0, y1);
    Bitmap repaired = clean;
    Click(repaired, runs);
    RepairPixels(repaired, runs, TRepairAcross::Time, kRange, true);
    for (int x = x0; x < x1; ++x) {
        EXPECT_LE(std::abs(PeakRow(repaired, x, y0, y1) - PeakRow(clean, x, y0, y1)), 1)
            << "column " << x;
        const int y = PeakRow(clean, x, y0, y1);
        EXPECT_NEAR(Db(repaired, x, y, true), Db(clean, x, y, true), 3.0) << "column " << x;
    }
}

// A 2 kHz whistle 30 dB over the noise's bins from column 20 to 70, in a band of its main lobe
// (2 kHz - 2 bins to + 1 bin, the whistle lying between two bins) selected over it, repaired across
// frequency, against the same sound without it.
TEST(RepairTest, WhistleAcrossFrequencyLeavesNoPeak) {
    const auto whistle = [](int t) {
        return t >= 20 * N && t < 70 * N ? 2800.0 * std::cos(2 * M_PI * 2000.0 * t / kRate) : 0.0;
    };
    const Bitmap clean = PictureOf(Sound([](int) { return 0.0; }), true);
    const Bitmap whistled = PictureOf(Sound(whistle), true);
    const int yWhistle = RowOf(2000), x0 = 18, x1 = 72, y0 = yWhistle - 2, y1 = yWhistle + 2;
    ASSERT_GT(BandDb(whistled, x0, x1, yWhistle, yWhistle + 1, true),
              BandDb(clean, x0, x1, yWhistle, yWhistle + 1, true) + 25);
    const TPixelRuns runs = Rect(x0, x1, y0, y1);
    Bitmap repaired = whistled;
    RepairPixels(repaired, runs, TRepairAcross::Auto, kRange, true);
    ExpectSameOutside(whistled, repaired, runs);
    // Row by row over the band's columns: the whistle's row at most 1 dB over the clean one and
    // no louder than the rows beside it, no row more than 2 dB over the clean one (a row's 54
    // pixels of noise are a few tenths of a dB off their mean).
    const double dWhistleRow = BandDb(repaired, x0, x1, yWhistle, yWhistle + 1, true);
    EXPECT_LT(dWhistleRow, BandDb(clean, x0, x1, yWhistle, yWhistle + 1, true) + 1.0);
    for (int y = y0; y < y1; ++y)
        EXPECT_LT(BandDb(repaired, x0, x1, y, y + 1, true),
                  BandDb(clean, x0, x1, y, y + 1, true) + 2.0)
            << "row " << y;
    EXPECT_LT(dWhistleRow, BandDb(repaired, x0, x1, yWhistle - 2, yWhistle - 1, true) + 0.5);
    EXPECT_LT(dWhistleRow, BandDb(repaired, x0, x1, yWhistle + 2, yWhistle + 3, true) + 0.5);
    // And the band keeps the level of the noise around it.
    EXPECT_NEAR(BandDb(repaired, x0, x1, y0, y1, true), BandDb(clean, x0, x1, y0, y1, true), 2.0);
}

TEST(RepairTest, AutoChoosesTimeForNarrowAndFrequencyForWideRegions) {
    struct Case {
        TPixelRuns runs;
        TRepairAcross across, chosen;
    };
    const Case cases[] = {
        {Rect(10, 13, 0, 40), TRepairAcross::Auto, TRepairAcross::Time},
        {Rect(10, 50, 100, 110), TRepairAcross::Auto, TRepairAcross::Frequency},
        {Rect(10, 20, 100, 110), TRepairAcross::Auto, TRepairAcross::Frequency}, // square
        {Rect(10, 20, 100, 111), TRepairAcross::Auto, TRepairAcross::Time},
        {Rect(10, 13, 0, 40), TRepairAcross::Frequency, TRepairAcross::Frequency},
        {Rect(10, 50, 100, 110), TRepairAcross::Time, TRepairAcross::Time},
    };
    for (const Case& c : cases) EXPECT_EQ(ChosenAcross(c.runs, c.across), c.chosen);
}

TEST(RepairTest, RunsBeyondThePictureAndWithNothingAroundChangeNothingElse) {
    Bitmap picture(8, 8);
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) picture.SetPixel(x, y, Grey(10 * x + y));
    Bitmap all = picture;
    RepairPixels(all, Rect(-3, 12, -5, 20), TRepairAcross::Time, kRange, true);
    EXPECT_EQ(all.Pixel(3, 3), picture.Pixel(3, 3)); // nothing around: as it was
    Bitmap edge = picture;
    const TPixelRuns runs = {{0, 2, 4}, {7, -2, 1}, {20, 0, 8}};
    RepairPixels(edge, runs, TRepairAcross::Time, kRange, true);
    ExpectSameOutside(picture, edge, {{0, 2, 4}, {7, 0, 1}});
}

TEST(RepairTest, CancelledBetweenPiecesMakesNothing) {
    Bitmap picture(100, 64);
    TPixelRuns runs = Rect(10, 12, 10, 30);
    for (const TPixelRun& run : Rect(50, 52, 10, 30)) runs.push_back(run);
    test::ScriptedCancel cancel(1);
    bool bCancelled = false;
    EXPECT_TRUE(
        RepairedPixels(picture, runs, TRepairAcross::Time, kRange, true, nullptr, &bCancelled)
            .IsEmpty());
    EXPECT_TRUE(bCancelled);
    test::ScriptedCancel never(0);
    test::CountingProgress progress;
    const TRepairedPixels made =
        RepairedPixels(picture, runs, TRepairAcross::Time, kRange, true, &progress, &bCancelled);
    EXPECT_FALSE(bCancelled);
    EXPECT_EQ(made.greys.size(), 80u);
    EXPECT_EQ(progress.Max(), 2);
    EXPECT_EQ(progress.Position(), 2);
}

} // namespace
} // namespace tessaly
