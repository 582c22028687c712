// The waveform's peaks: every range of columns gives exactly the lowest and highest sample of
// the hops those columns stand for, whatever its length and wherever it starts.
#include "WavePeaks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace tessaly {
namespace {

// The lowest and highest sample of channel k over columns [c0, c1): column c the frames
// [(c + 0.5) N, (c + 1.5) N), cut to the sound.
template <class Sample>
TWavePeaks::TRange Brute(const std::vector<Sample>& samples, int iChannels, int k, int N, int c0,
                         int c1) {
    const long long iFrames = static_cast<long long>(samples.size()) / iChannels;
    bool bAny = false;
    TWavePeaks::TRange r;
    for (long long f = static_cast<long long>(c0) * N + N / 2;
         f < std::min(iFrames, static_cast<long long>(c1) * N + N / 2); ++f) {
        const float v = static_cast<float>(samples[f * iChannels + k]);
        r = bAny ? TWavePeaks::TRange{std::min(r.lo, v), std::max(r.hi, v)}
                 : TWavePeaks::TRange{v, v};
        bAny = true;
    }
    return r;
}

TEST(WavePeaksTest, EveryRangeOfColumnsIsItsSamplesLowestAndHighest) {
    struct Case {
        int iChannels, N, iColumns;
        long long iFrames;
    };
    std::mt19937 random(3);
    for (const Case& c :
         {Case{1, 32, 1000, 32 * 1001}, {2, 16, 3001, 16 * 3001 + 5}, {2, 64, 77, 64 * 78}}) {
        std::vector<std::int16_t> samples(static_cast<std::size_t>(c.iFrames * c.iChannels));
        for (auto& s : samples)
            s = static_cast<std::int16_t>(static_cast<int>(random() % 60001) - 30000);
        samples[samples.size() / 3] = 32767; // one loud click
        const TWavePeaks peaks(samples.data(), c.iFrames, c.iChannels, c.N, c.iColumns);
        ASSERT_EQ(peaks.Columns(), c.iColumns);
        std::vector<std::pair<int, int>> ranges = {
            {0, c.iColumns},     {0, 1},   {c.iColumns - 1, c.iColumns},
            {1, c.iColumns - 1}, {16, 32}, {15, 33},
            {63, 64 + 256}};
        for (int i = 0; i < 200; ++i) {
            const int a = static_cast<int>(random() % c.iColumns);
            ranges.push_back({a, a + 1 + static_cast<int>(random() % (c.iColumns - a))});
        }
        for (const auto& [c0, c1] : ranges)
            for (int k = 0; k < c.iChannels; ++k)
                ASSERT_EQ(peaks.Range(k, c0, std::min(c1, c.iColumns)),
                          Brute(samples, c.iChannels, k, c.N, c0, std::min(c1, c.iColumns)))
                    << c.N << " " << c0 << " " << c1 << " " << k;
    }
}

// Deep samples keep their own values; an hour of stereo at block 1024 costs a few MB.
TEST(WavePeaksTest, DeepSamplesAndTheCostOfAnHour) {
    const std::vector<float> deep = {0.25f, -1.5f, 40000.5f, 3.0f, -0.125f, 2.0f, 7.0f, -9.0f};
    const TWavePeaks peaks(deep.data(), 4, 2, 2, 2); // column 0: frame 1 and 2; column 1: frame 3
    EXPECT_EQ(peaks.Range(0, 0, 1), (TWavePeaks::TRange{-0.125f, 40000.5f}));
    EXPECT_EQ(peaks.Range(1, 0, 2), (TWavePeaks::TRange{-9.0f, 3.0f}));
    // The cost is the columns' (each column's samples are read once, whatever N): an hour's
    // 155 037 columns from a stand-in of 2 samples a column.
    const int iColumns = 155037, N = 2;
    std::vector<std::int16_t> hour(static_cast<std::size_t>(iColumns + 1) * N * 2, 1);
    const TWavePeaks hourPeaks(hour.data(), static_cast<long long>(iColumns + 1) * N, 2, N,
                               iColumns);
    EXPECT_LT(hourPeaks.Bytes(), 16u << 20);
    EXPECT_GT(hourPeaks.Bytes(), 2u << 20);
}

} // namespace
} // namespace tessaly
