/*
 * Checks the spectral operations of Block on short inputs whose results can be worked out by hand.
 * A complex Block of N values keeps the real parts in its first half and the imaginary parts in
 * its second, and the expected lists follow that layout. The operations work in place, so a test
 * that needs the same input twice builds it twice.
 */
#include "Block.h"
#include "BlockSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

namespace tessaly {
namespace {

const double kPi = std::acos(-1.0);

using test::MakeBlock;

void ExpectValues(const Block& b, std::initializer_list<double> expected, double dTolerance) {
    // A size mismatch leaves this helper at once, so the loop can not index past b; the calling
    // test still goes on.
    ASSERT_EQ(b.GetSize(), static_cast<int>(expected.size()));
    int i = 0;
    for (double d : expected) {
        EXPECT_NEAR(b[i], d, dTolerance) << "element " << i;
        ++i;
    }
}

// Exactly one period fills the 8 samples, so the whole power falls into bin 1 and none leaks into
// its neighbours.
Block CosineFrame() {
    Block b(8);
    for (int n = 0; n < 8; ++n) b[n] = std::cos(2 * kPi * n / 8);
    return b;
}

TEST(SpectrumTest, PowerWithAndWithoutHannWindow) {
    Block plain = CosineFrame();
    plain.Spectrum(false, false);
    EXPECT_EQ(plain.GetDomain(), dmSpec);
    ExpectValues(plain, {0, 8, 0, 0, 0, 0, 0, 0}, 1e-13);

    // The window spreads bin 1 onto bins 0 and 2; bin 0's missing left neighbour counts as 0.
    Block windowed = CosineFrame();
    // Hann halves the amplitude of bin 1, so 8 / 4 = 2, and gives each neighbour a quarter of it,
    // so 8 / 16 = 0.5.
    windowed.Spectrum(true, false);
    ExpectValues(windowed, {0.5, 2, 0.5, 0, 0, 0, 0, 0}, 1e-13);
}

TEST(SpectrumTest, DecibelsOfAFrame) {
    Block b = CosineFrame();
    b.Spectrum(false, true); // the zero bins and the filler take the level of the smallest power
    EXPECT_NEAR(b[1], 10 * std::log10(8.0), 1e-12);
    BlockExtrema st{};
    b.GetExtrema(st);
    EXPECT_EQ(st.iMax, 1);
}

TEST(HannCompTest, ConvolvesPairsWithZeroEdges) {
    // pairs (re, im): (1, 5) (2, 6) (3, 7) (4, 8); bin 0's pair holds bin N/2 as "im"
    Block b = MakeBlock({1, 2, 3, 4, 5, 6, 7, 8}, dmComp);
    // Each part becomes half of itself less a quarter of both neighbours: the last real part gives
    // 4 / 2 - 3 / 4 = 1.25.
    b.HannComp();
    ExpectValues(b, {0.5 - 0.5, 1 - 1, 1.5 - 1.5, 2 - 0.75, 2.5 - 1.5, 3 - 3, 3.5 - 3.5, 4 - 1.75},
                 1e-15);
}

struct DbCase {
    const char* sName;
    std::vector<double> input;
    std::vector<double> expected;
};

void PrintTo(const DbCase& c, std::ostream* os) { *os << c.sName; }

class ToDBTest : public testing::TestWithParam<DbCase> {};

TEST_P(ToDBTest, FloorIsTheSmallestPositiveValue) {
    const DbCase& c = GetParam();
    Block b(static_cast<int>(c.input.size()));
    for (int i = 0; i < b.GetSize(); ++i) b[i] = c.input[i];
    b.ToDB();
    for (int i = 0; i < b.GetSize(); ++i) EXPECT_NEAR(b[i], c.expected[i], 1e-12) << i;
}

// About 6.02 dB; since 0.25 is 1 / 4, its level is the same number negated.
const double kDb4 = 10 * std::log10(4.0);
INSTANTIATE_TEST_SUITE_P(
    Cases, ToDBTest,
    testing::Values(DbCase{"NegativesAndZerosTakeTheFloor", {100, 0, 1, -5}, {20, 0, 0, 0}},
                    DbCase{"AllZeroStaysZero", {0, 0, 0, 0}, {0, 0, 0, 0}},
                    DbCase{"FloorFromALaterValue", {4, 0, 0.25}, {kDb4, -kDb4, -kDb4}},
                    DbCase{"FloorFromAnEarlierValue", {0.01, 1, 0, 10}, {-20, 0, -20, 10}},
                    DbCase{"HugeValuesOfferNoFloor", {1e39, 0, 1e40}, {390, 0, 1e40}},
                    DbCase{"NotANumberTakesTheFloor", {NAN, 10}, {10, 10}}),
    [](const testing::TestParamInfo<DbCase>& info) { return info.param.sName; });

TEST(SpectralTest, FromDBAndSignedSqrt) {
    Block db = MakeBlock({0, 10, -10});
    db.FromDB();
    ExpectValues(db, {1, 10, 0.1}, 1e-15);

    Block s = MakeBlock({4, -9, 0});
    s.SignedSqrt();
    // Roots of perfect squares are exact, hence the zero tolerance.
    ExpectValues(s, {2, -3, 0}, 0.0);
}

TEST(SpectralTest, FromPolarPacksMagnitudeAndPhase) {
    Block b(4);
    // The second half takes minus the sine part: magnitude 1 at 90 degrees gives 0 in element 0
    // and -1 in element 2.
    b.FromPolar(MakeBlock({1, 2}), MakeBlock({90, 0}));
    ExpectValues(b, {0, 2, -1, 0}, 1e-15); // element 2 is the slot of bin N/2

    Block resized(3); // a Block of the wrong size is resized and reset
    resized.SetDomain(dmComp);
    resized.FromPolar(MakeBlock({1, 2}), MakeBlock({0, 180}));
    ExpectValues(resized, {1, -2, 0, 0}, 1e-15);
    EXPECT_EQ(resized.GetDomain(), dmTime);
}

TEST(SpectralTest, PolarSpectrumThroughIfftGivesTheCosine) {
    // Magnitude sqrt(N) on bin 3 with phase 0 is the cosine of amplitude 1.
    const int N = 32;
    Block magn(N / 2), phase(N / 2), x;
    magn[3] = std::sqrt(N);
    x.FromPolar(magn, phase).IFFT();
    for (int n = 0; n < N; ++n) EXPECT_NEAR(x[n], std::cos(2 * kPi * 3 * n / N), 1e-14) << n;
}

TEST(SpectralTest, MulConjMultipliesByTheConjugate) {
    Block a = MakeBlock({1, 2, 3, 4}, dmComp);  // pairs (1, 3), (2, 4)
    // (1 + 3i)(1 - i) = 4 + 2i and (2 + 4i)(-i) = 4 - 2i; bin 0 is multiplied like any other pair.
    a.MulConj(MakeBlock({1, 0, 1, 1}, dmComp)); // times conj of (1, 1) and (0, 1)
    ExpectValues(a, {4, 4, 2, -2}, 0.0);
}

// Each statement dies in a child process, so the same Block serves all three checks.
TEST(SpectralDeathTest, Violations) {
    Block time(8);
    EXPECT_DEATH(time.HannComp(), test::CheckMessage("m_eDomain==dmComp"));
    EXPECT_DEATH(time.FromPolar(Block(4), Block(3)), test::CheckMessage("bPhase.GetSize() == nk"));
    EXPECT_DEATH(time.MulConj(Block(4)), test::CheckMessage("nt.GetSize() == m_iSize"));
}

} // namespace
} // namespace tessaly
