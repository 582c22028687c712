// A gain of the whole picture with the original kept is the source times the gain everywhere:
// in the loud band the picture shows, and in a quiet band below the range that the picture
// shows black (a gain leaves black black; the kept sound takes such pixels of a column gained
// whole to have had the gain too).
#include "EditSupport.h"
#include "PixelEdits.h"
#include "SoundFixtures.h"
#include "Spectrogram.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tessaly {
namespace {

constexpr int N = 256;
constexpr int kRate = 44100;

struct QuietBand {
    const char* pLabel;
    double dDb; // the gain
};
void PrintTo(const QuietBand& q, std::ostream* pOut) { *pOut << q.pLabel; }

class KeptGainTest : public testing::TestWithParam<QuietBand> {};

TEST_P(KeptGainTest, AWholeGainIsTheSourceTimesTheGainEvenBelowTheRange) {
    const std::filesystem::path dir = test::TempDir();
    // A loud tone on bin 20 and one 75 dB below it on bin 200: black in a 60 dB picture.
    const int iFrames = kRate;
    std::vector<double> samples(iFrames);
    for (int t = 0; t < iFrames; ++t)
        samples[t] = 10000 * std::sin(2 * M_PI * 20.3 * t / (2 * N)) +
                     10000 * std::pow(10.0, -75.0 / 20) * std::sin(2 * M_PI * 200.3 * t / (2 * N));
    const std::filesystem::path file = dir / "tones.wav";
    ASSERT_TRUE(test::WriteSound(file, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, kRate, samples));
    Bitmap a, b;
    SoundSource source;
    int iChannels = 0, iRate = 0;
    SoundToImages(file.string(), &a, &b, iChannels, iRate, 60, 2 * N, true, nullptr, &source);
    ASSERT_EQ(iChannels, 1);
    ASSERT_EQ(RedOf(a.Pixel(a.Width() / 2, N - 1 - 200)), 0); // the quiet tone is below the range

    Bitmap gained = a;
    TPixelRuns runs;
    for (int x = 0; x < a.Width(); ++x) runs.push_back({x, 0, N});
    GainPixels(gained, runs, GetParam().dDb, 60, true);
    SoundSamples sound;
    ASSERT_TRUE(MakeSound(
        {.pImageA = &gained, .iBlockSize = N, .phase = PhaseModel::Kept, .pSource = &source},
        sound));
    ASSERT_TRUE(sound.bDeep);
    ASSERT_EQ(sound.iFrames, iFrames);
    // Away from the ends, in each tone's band: the level over the source's is the gain, within
    // the picture's steps of range / 255 dB (the quiet band: a dB).
    const std::size_t t0 = 4 * N, t1 = iFrames - 4 * N;
    const auto change = [&](int k0, int k1) {
        return test::FineBandEnergyDb(sound.deep.data(), sound.deep.size(), N, t0, t1, k0, k1) -
               test::FineBandEnergyDb(samples.data(), samples.size(), N, t0, t1, k0, k1);
    };
    EXPECT_NEAR(change(15, 26), GetParam().dDb, 0.2);
    EXPECT_NEAR(change(190, 211), GetParam().dDb, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Gains, KeptGainTest,
                         testing::Values(QuietBand{"Raised", 6}, QuietBand{"Lowered", -6}),
                         [](const testing::TestParamInfo<QuietBand>& info) {
                             return std::string(info.param.pLabel);
                         });

// Black is silence: a gain leaves it black in either scale, as deep as the gain goes; every
// other grey moves.
TEST(GainedGreyTest, BlackStaysBlack) {
    const struct {
        int g;
        double dDb;
        bool bLog;
        int iExpected;
    } cases[] = {{0, 6, true, 0},   {0, 40, true, 0},   {0, 20, false, 0},  {1, 6, true, 27},
                 {26, 6, true, 52}, {1, 20, false, 10}, {200, -60, true, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(GainedGrey(c.g, c.dDb, 60, c.bLog), c.iExpected)
            << c.g << " " << c.dDb << " " << c.bLog;
}

} // namespace
} // namespace tessaly
