// The level meter against levels worked out from the samples themselves: each channel's peak
// and RMS over the window within 0.5 dB, the clip light on for a single full-scale sample and
// off without one, whatever the pieces the frames were handed in.
#include "LevelMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace tessaly {
namespace {

struct MeterCase {
    const char* pName;
    int iChannels;
    double dLeft, dRight; // sine amplitudes, as fractions of full scale
    int iFullScale;       // a sample of the left channel set to this value at frame 30000; 0: none
    bool bClipped;
};

void PrintTo(const MeterCase& meter, std::ostream* pOut) { *pOut << meter.pName; }

class LevelMeterTest : public ::testing::TestWithParam<MeterCase> {};

TEST_P(LevelMeterTest, TellsPeakRmsAndClipsOfTheWindow) {
    const MeterCase& meter = GetParam();
    const int C = meter.iChannels, iFrames = 44100;
    std::vector<std::int16_t> sound;
    for (int t = 0; t < iFrames; ++t)
        for (int c = 0; c < C; ++c) {
            const double a = c == 0 ? meter.dLeft : meter.dRight;
            // 997 Hz: no whole number of periods in a block or the window
            sound.push_back(static_cast<std::int16_t>(
                std::lround(a * 32767 * std::sin(2 * M_PI * 997.0 * t / 44100 + c))));
        }
    if (meter.iFullScale != 0)
        sound[std::size_t(30000) * C] = static_cast<std::int16_t>(meter.iFullScale);
    TLevelMeter levelMeter;
    levelMeter.Start(C);
    for (int t = 0, iPiece = 1; t < iFrames; t += iPiece, iPiece = iPiece * 7 % 1013 + 1)
        levelMeter.Feed(sound.data() + std::size_t(t) * C, std::min(iPiece, iFrames - t));
    ASSERT_EQ(levelMeter.Fed(), iFrames);

    const int iEnd = 30100, iWindow = 2205; // 50 ms, the full-scale sample in it
    const TLevels levels = levelMeter.Levels(iEnd, iWindow);
    ASSERT_EQ(levels.iChannels, C);
    for (int c = 0; c < C; ++c) {
        double dPeak = 0, dSquares = 0;
        for (int t = iEnd - iWindow; t < iEnd; ++t) {
            const double v = sound[std::size_t(t) * C + c];
            dPeak = std::max(dPeak, std::abs(v));
            dSquares += v * v;
        }
        const double dTruePeak = TLevels::Decibels(dPeak / 32768);
        const double dTrueRms = TLevels::Decibels(std::sqrt(dSquares / iWindow) / 32768);
        EXPECT_NEAR(TLevels::Decibels(levels.peak[c]), dTruePeak, 0.5) << c;
        EXPECT_NEAR(TLevels::Decibels(levels.rms[c]), dTrueRms, 0.5) << c;
    }
    EXPECT_EQ(levels.bClipped, meter.bClipped);
    // A window before the full-scale sample knows nothing of it.
    EXPECT_FALSE(levelMeter.Levels(29000, iWindow).bClipped);
}

INSTANTIATE_TEST_SUITE_P(Sounds, LevelMeterTest,
                         ::testing::Values(MeterCase{"MonoHalfScale", 1, 0.5, 0, 0, false},
                                           MeterCase{"StereoTwoLevels", 2, 0.5, 0.01, 0, false},
                                           MeterCase{"OneSampleAtTheTop", 2, 0.3, 0.3, 32767, true},
                                           MeterCase{"OneSampleAtTheBottom", 1, 0.3, 0, -32768,
                                                     true},
                                           MeterCase{"OneBelowTheTop", 1, 0.3, 0, 32766, false}),
                         [](const auto& info) { return std::string(info.param.pName); });

// What is no longer kept, or not yet handed, is not known; a new sound starts afresh.
TEST(LevelMeterTest, KnowsOnlyWhatIsKept) {
    TLevelMeter meter;
    meter.Start(1);
    const std::vector<std::int16_t> loud(TLevelMeter::kBlockFrames * TLevelMeter::kBlocksKept * 2,
                                         32767);
    meter.Feed(loud.data(), static_cast<std::int64_t>(loud.size()));
    EXPECT_EQ(meter.Levels(1000, 500).iChannels, 0); // long gone
    EXPECT_TRUE(meter.Levels(meter.Fed(), 500).bClipped);
    EXPECT_EQ(meter.Levels(meter.Fed() + 5000, 500).iChannels, 0); // not handed yet
    meter.Start(2);
    EXPECT_EQ(meter.Levels(100, 100).iChannels, 0);
}

} // namespace
} // namespace tessaly
