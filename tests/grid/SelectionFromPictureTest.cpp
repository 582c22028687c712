// The selections read from a picture's levels: the wand at the edges of its tolerance, and a
// partial that glides, that fades out and whose overtones pass the top.
#include "Selection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <random>

namespace tessaly {
namespace {

struct WandCase {
    const char* pName;
    TLevelScale scale;
    int iClicked, iNeighbour;
    double dToleranceDb;
    bool bTaken;
};

class WandEdgeTest : public testing::TestWithParam<WandCase> {};

// Two pixels side by side: the neighbour is taken exactly when its level lies within the
// tolerance of the clicked one's.
TEST_P(WandEdgeTest, TakesTheNeighbourWithinTheTolerance) {
    const WandCase& c = GetParam();
    Bitmap picture(3, 2);
    picture.FillRect(0, 0, 3, 2, Grey(0));
    picture.SetPixel(0, 1, Grey(c.iClicked));
    picture.SetPixel(1, 0, Grey(c.iNeighbour)); // a corner away: 8-connected
    const TSelection region = WandRegion(picture, c.scale, 0, 1, c.dToleranceDb, 0, 3);
    EXPECT_TRUE(region.Contains(0, 1));
    EXPECT_EQ(region.Contains(1, 0), c.bTaken);
}

// In log scale over a range of 255 dB a grey step is 1 dB, over 60 dB 0.235 dB; in linear
// scale grey 200 lies 6.0206 dB above grey 100, and black is a level of its own.
const WandCase kWandCases[] = {
    {"six_steps_up_in", {255, true}, 100, 106, 6.0, true},
    {"seven_steps_up_out", {255, true}, 100, 107, 6.0, false},
    {"six_steps_down_in", {255, true}, 100, 94, 6.0, true},
    {"seven_steps_down_out", {255, true}, 100, 93, 6.0, false},
    {"range60_25_steps_in", {60, true}, 100, 125, 6.0, true},
    {"range60_26_steps_out", {60, true}, 100, 126, 6.0, false},
    {"range60_twelve_db_typed_exactly", {60, true}, 200, 149, 12.0, true},
    {"zero_tolerance_same_grey", {60, true}, 77, 77, 0.0, true},
    {"zero_tolerance_next_grey", {60, true}, 77, 78, 0.0, false},
    {"linear_double_in", {60, false}, 100, 200, 6.03, true},
    {"linear_double_out", {60, false}, 100, 200, 6.02, false},
    {"linear_black_with_black", {60, false}, 0, 0, 0.0, true},
    {"linear_black_not_with_grey", {60, false}, 0, 1, 100.0, false},
};
INSTANTIATE_TEST_SUITE_P(Selection, WandEdgeTest, testing::ValuesIn(kWandCases),
                         [](const auto& info) { return std::string(info.param.pName); });

// The wand keeps to its columns: a level the same everywhere still stops at their ends.
TEST(WandTest, KeepsToItsColumns) {
    Bitmap picture(50, 8);
    picture.FillRect(0, 0, 50, 8, Grey(90));
    const TSelection region = WandRegion(picture, {60, true}, 20, 3, 6.0, 10, 30);
    EXPECT_EQ(region.Pixels(), 20 * 8);
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    ASSERT_TRUE(region.Bounds(x0, x1, y0, y1));
    EXPECT_EQ(std::make_pair(x0, x1), std::make_pair(10, 29));
    EXPECT_TRUE(WandRegion(picture, {60, true}, 5, 3, 6.0, 10, 30).IsEmpty());
}

// A window's lobe (a Hann frame's response, 0.5 one bin away, nothing two bins away) in dB.
double LobeDb(double dBins) {
    const double d = std::abs(dBins);
    if (d < 1e-9) return 0;
    if (std::abs(d - 1) < 1e-9) return 20 * std::log10(0.5);
    const double s = std::sin(std::numbers::pi * d) / (std::numbers::pi * d) / (1 - d * d);
    return 20 * std::log10(std::max(std::abs(s), 1e-6));
}

// A picture N rows high in log scale (60 dB): noise about 45 dB down, and a partial at bin
// fOf(x) (NaN: none) with overtones at its multiples up to iMultiples, at levelOf(x) dB, each
// multiple 3 dB below the one under it.
Bitmap PartialPicture(int w, int N, const std::function<double(int)>& fOf,
                      const std::function<double(int)>& levelOf, int iMultiples) {
    std::mt19937 random(3);
    Bitmap picture(w, N);
    for (int x = 0; x < w; ++x)
        for (int k = 0; k < N; ++k) {
            double dDb = -45.0 - static_cast<double>(random() % 40) / 10.0;
            const double f = fOf(x);
            for (int m = 1; m <= iMultiples && !std::isnan(f); ++m)
                dDb = std::max(dDb, levelOf(x) - 3.0 * (m - 1) + LobeDb(k - m * f));
            const int g = static_cast<int>(std::lround(255 + dDb * 255 / 60));
            picture.SetPixel(x, N - 1 - k, Grey(std::clamp(g, 0, 255)));
        }
    return picture;
}

bool HasBin(const TSelection& region, int x, int k) {
    return region.Contains(x, region.Height() - 1 - k);
}

// A partial that glides up by three bins over the picture, picked up in its middle: the track
// follows it within a quarter bin in every column, every multiple asked for is selected
// column by column, and none above.
TEST(PartialTest, FollowsAGlideAndItsOvertones) {
    const int w = 120, N = 256;
    const auto f = [](int x) { return 18.3 + 0.025 * x; };
    const Bitmap picture = PartialPicture(
        w, N, f, [](int) { return -3.0; }, 6);
    TPartialRequest request{.x = 60, .dBin = 20, .xFrom = 0, .xTo = w, .iHighest = 4};
    const std::vector<double> track = PartialTrack(picture, {60, true}, request);
    ASSERT_EQ(static_cast<int>(track.size()), w);
    for (int x = 0; x < w; ++x) ASSERT_NEAR(track[x], f(x), 0.25) << "column " << x;
    const TSelection region = PartialRegion(picture, {60, true}, request);
    for (int x = 0; x < w; ++x)
        for (int m = 1; m <= 5; ++m) {
            const int k = static_cast<int>(std::lround(m * f(x)));
            for (const int d : {-1, 0, 1})
                ASSERT_EQ(HasBin(region, x, k + d), m <= 4)
                    << "column " << x << ", multiple " << m << ", bin " << k + d;
        }
    EXPECT_FALSE(HasBin(region, 60, static_cast<int>(f(60) * 1.5))); // between multiples
}

// Fading by a dB a column from column 40, the track ends where its peak lies more than
// kPartialFloorDb below the one it was picked up at; nothing is selected after it, and from
// columns xFrom .. xTo only.
TEST(PartialTest, EndsWhereItFadesBelowTheFloor) {
    const int w = 100, N = 128;
    const Bitmap picture = PartialPicture(
        w, N, [](int) { return 30.0; }, [](int x) { return x < 40 ? -2.0 : -2.0 - (x - 40); }, 1);
    const TPartialRequest request{.x = 10, .dBin = 31, .xFrom = 5, .xTo = w};
    const std::vector<double> track = PartialTrack(picture, {60, true}, request);
    // Column 40 + 24 is 24 dB down (give or take a grey step); the next one is past the floor.
    for (int x = 0; x < w; ++x) EXPECT_EQ(std::isnan(track[x]), x < 5 || x > 64) << "column " << x;
    const TSelection region = PartialRegion(picture, {60, true}, request);
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    ASSERT_TRUE(region.Bounds(x0, x1, y0, y1));
    EXPECT_EQ(std::make_pair(x0, x1), std::make_pair(5, 64));
}

// Overtones up to the top: every multiple whose band reaches into the picture, the last one cut
// at the top row; the partial alone when asked.
TEST(PartialTest, OvertonesStopAtTheTop) {
    const int w = 20, N = 128;
    const double f = 25.9; // the fifth multiple's band, 129.5 +- 2.5, just reaches bin 127
    const Bitmap picture = PartialPicture(
        w, N, [&](int) { return f; }, [](int) { return -1.0; }, 5);
    TPartialRequest request{.x = 3, .dBin = 26, .xFrom = 0, .xTo = w};
    const TSelection region = PartialRegion(picture, {60, true}, request);
    const double h = PartialHalfWidth(picture, {60, true}, request, f);
    ASSERT_GE(h, kPartialLeastHalfWidth);
    for (int m = 1; m <= 4; ++m)
        EXPECT_TRUE(HasBin(region, 7, static_cast<int>(std::lround(m * f))));
    EXPECT_TRUE(HasBin(region, 7, N - 1));
    EXPECT_TRUE(region.Contains(7, 0)); // the top row, bin N - 1
    request.iHighest = 1;
    const TSelection alone = PartialRegion(picture, {60, true}, request);
    EXPECT_TRUE(HasBin(alone, 7, 26));
    EXPECT_FALSE(HasBin(alone, 7, 52));
    EXPECT_LE(alone.Pixels(), w * (2 * h + 1));
}

// A click on black, or off the picture, selects nothing.
TEST(PartialTest, NothingWhereThereIsNoPartial) {
    Bitmap picture(10, 16);
    picture.FillRect(0, 0, 10, 16, Grey(0));
    EXPECT_TRUE(
        PartialRegion(picture, {60, true}, {.x = 4, .dBin = 5, .xFrom = 0, .xTo = 10}).IsEmpty());
    picture.FillRect(0, 0, 10, 16, Grey(200));
    EXPECT_TRUE(
        PartialRegion(picture, {60, true}, {.x = 14, .dBin = 5, .xFrom = 0, .xTo = 10}).IsEmpty());
}

} // namespace
} // namespace tessaly
