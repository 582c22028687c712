#include "BLOFFT.h"
#include "Block.h"
#include "FftPlan.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace tessaly {
namespace {

const double kPi = std::acos(-1.0);

Block RandomBlock(int N, unsigned iSeed) {
    std::mt19937 gen(iSeed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    Block b(N);
    for (int i = 0; i < N; ++i) b[i] = dist(gen);
    return b;
}

// The packed spectrum by the definition, in long double: X[k] = (2/sqrt(N)) sum x[n] e^(-2 pi i
// kn/N).
std::vector<double> DirectPackedDft(const Block& x) {
    const int N = x.GetSize(), h = N / 2;
    std::vector<double> packed(N);
    std::vector<std::complex<long double>> turn(N); // e^(-2 pi i m/N), indexed by kn mod N
    for (int m = 0; m < N; ++m) turn[m] = std::polar(1.0L, -2.0L * std::acos(-1.0L) * m / N);
    for (int k = 0; k <= h; ++k) {
        std::complex<long double> sum = 0;
        for (int n = 0; n < N; ++n)
            sum += static_cast<long double>(x[n]) * turn[(static_cast<long long>(k) * n) % N];
        sum *= 2.0L / std::sqrt(static_cast<long double>(N));
        if (k < h) packed[k] = static_cast<double>(sum.real());
        if (k == h) packed[h] = static_cast<double>(sum.real());
        if (k > 0 && k < h) packed[h + k] = static_cast<double>(sum.imag());
    }
    return packed;
}

double MaxAbs(const Block& b) {
    double d = 0.0;
    for (int i = 0; i < b.GetSize(); ++i) d = std::max(d, std::abs(b[i]));
    return d;
}

// The tables are built by rotating with s1 = -sqrt(1 - c1^2). For the small angle 2pi/P that
// difference cancels: s1 carries a relative error of about eps/angle^2, so every rotation step
// is off by about eps/angle and entry t by t*eps*P/2pi, up to eps*P^2/2pi at the table's end.
// That drift, not the butterflies' log2(N) roundings, dominates from a few hundred points on;
// the factor 4 leaves room for how the roundings happen to fall, and 1e-13 covers tiny sizes.
// Layout, scale or sign faults are of the order of the values themselves.
double TableDrift(int P) {
    return 1e-13 + 4.0 * std::numeric_limits<double>::epsilon() * P * P / (2 * kPi);
}

class FftSizeTest : public testing::TestWithParam<int> {};

TEST_P(FftSizeTest, MatchesDirectDftInPackedLayout) {
    const int N = GetParam();
    Block x = RandomBlock(N, 17u + N);
    const std::vector<double> expected = DirectPackedDft(x);
    x.FFT();
    EXPECT_EQ(x.GetDomain(), dmComp);
    const double dTolerance = TableDrift(N / 2) * MaxAbs(x);
    for (int k = 0; k < N; ++k) EXPECT_NEAR(x[k], expected[k], dTolerance) << "element " << k;
}

// From 4096 on (odd and even powers) the transform also runs passes over the whole array after
// those within its cache-sized blocks.
INSTANTIATE_TEST_SUITE_P(PowersOfTwo, FftSizeTest,
                         testing::Values(2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096,
                                         8192),
                         testing::PrintToStringParamName());

TEST(FftTest, RoundTripForEverySizeRestoresValuesAndStep) {
    for (int N = 2; N <= 32768; N *= 2) {
        SCOPED_TRACE(N);
        Block x = RandomBlock(N, 5u + N);
        const Block original(x);
        x.SetStep(1.0 / 44100);
        x.FFT();
        EXPECT_DOUBLE_EQ(x.GetStep(), 44100.0 / N);
        x.IFFT();
        EXPECT_EQ(x.GetDomain(), dmTime);
        EXPECT_DOUBLE_EQ(x.GetStep(), 1.0 / 44100);
        // The inverse's tables (P = N) drift most; measured here: 1.6e-11 at N = 1024, 3.6e-8
        // at N = 32768 on values in [-1, 1], all well inside 16-bit sample precision.
        const double dTolerance = TableDrift(N) + TableDrift(N / 2);
        double dWorst = 0.0;
        for (int i = 0; i < N; ++i) dWorst = std::max(dWorst, std::abs(x[i] - original[i]));
        EXPECT_LE(dWorst, dTolerance);
    }
}

TEST(FftTest, SpectraKnownByHand) {
    Block pair(2); // (a, b) -> (sqrt2 (a + b), sqrt2 (a - b))
    pair[0] = 3.0;
    pair[1] = 1.0;
    pair.FFT();
    EXPECT_NEAR(pair[0], std::sqrt(2.0) * 4.0, 1e-15);
    EXPECT_NEAR(pair[1], std::sqrt(2.0) * 2.0, 1e-15);
    pair.IFFT();
    EXPECT_NEAR(pair[0], 3.0, 1e-15);
    EXPECT_NEAR(pair[1], 1.0, 1e-15);

    Block impulse(8); // flat: 2/sqrt(8) in every real slot and bin N/2, no imaginary parts
    impulse[0] = 1.0;
    impulse.FFT();
    for (int k = 0; k <= 4; ++k) EXPECT_NEAR(impulse[k], 1.0 / std::sqrt(2.0), 1e-15) << k;
    for (int k = 5; k < 8; ++k) EXPECT_NEAR(impulse[k], 0.0, 1e-15) << k;

    Block constant(64); // 2c*sqrt(N) in bin 0 only
    constant.Fill(0.5);
    constant.FFT();
    EXPECT_NEAR(constant[0], 2 * 0.5 * 8.0, 1e-13);
    for (int k = 1; k < 64; ++k) EXPECT_NEAR(constant[k], 0.0, 1e-13) << k;

    Block cosine(16); // amplitude a on bin k gives a*sqrt(N) there
    for (int n = 0; n < 16; ++n) cosine[n] = std::cos(2 * kPi * 3 * n / 16);
    cosine.FFT();
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(cosine[k], k == 3 ? 4.0 : 0.0, 1e-14) << k;

    Block alternating(32); // all energy in bin N/2, at the slot N/2
    for (int n = 0; n < 32; ++n) alternating[n] = (n % 2) ? -1.0 : 1.0;
    alternating.FFT();
    for (int k = 0; k < 32; ++k)
        EXPECT_NEAR(alternating[k], k == 16 ? 2.0 * std::sqrt(32.0) : 0.0, 1e-13) << k;
}

TEST(FftTest, TablesAreBuiltOncePerSizeAndDirection) {
    Block a = RandomBlock(256, 1), b = RandomBlock(512, 2);
    FreeTables();
    int iBefore = TableBuildCount();
    for (int i = 0; i < 3; ++i) RandomBlock(256, i).FFT();
    EXPECT_EQ(TableBuildCount() - iBefore, 1);

    iBefore = TableBuildCount(); // the forward tables of 256 are cached now
    a.IFFT().FFT().IFFT();       // direction alternates: three builds
    EXPECT_EQ(TableBuildCount() - iBefore, 3);

    iBefore = TableBuildCount();
    b.FFT(); // another size
    a.IFFT();
    a.IFFT();
    EXPECT_EQ(TableBuildCount() - iBefore, 2);

    FreeTables(); // the next transform builds again
    iBefore = TableBuildCount();
    a.FFT();
    EXPECT_EQ(TableBuildCount() - iBefore, 1);
}

// A shared plan gives Block::FFT's and Block::IFFT's very bits, from several threads at once,
// builds no per-thread tables and leaves the Block cache as it was.
TEST(FftTest, SharedPlansGiveTheBlockTransformsBits) {
    for (int N : {2, 4, 8, 64, 2048, 32768}) {
        SCOPED_TRACE(N);
        const FftPlan* pPlan = FftPlan::ForSize(N);
        ASSERT_NE(pPlan, nullptr);
        EXPECT_EQ(FftPlan::ForSize(N), pPlan);
        Block forward = RandomBlock(N, 7), inverse = RandomBlock(N, 8);
        std::vector<double> viaPlanForward(&forward[0], &forward[0] + N);
        std::vector<double> viaPlanInverse(&inverse[0], &inverse[0] + N);
        forward.FFT();
        inverse.IFFT();
        const int iBuilds = TableBuildCount();
        std::vector<std::thread> threads;
        std::vector<std::vector<double>> results(4);
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                results[t] = (t % 2 == 0) ? viaPlanForward : viaPlanInverse;
                for (int r = 0; r < 3; ++r) { // forward then back, then once more the one way
                    if (t % 2 == 0) {
                        pPlan->Forward(results[t].data());
                        if (r < 2) pPlan->Inverse(results[t].data());
                    } else {
                        pPlan->Inverse(results[t].data());
                        if (r < 2) pPlan->Forward(results[t].data());
                    }
                }
            });
        for (std::thread& t : threads) t.join();
        pPlan->Forward(viaPlanForward.data());
        pPlan->Inverse(viaPlanInverse.data());
        EXPECT_EQ(TableBuildCount(), iBuilds);
        for (int i = 0; i < N; ++i) {
            ASSERT_EQ(viaPlanForward[i], forward[i]) << i;
            ASSERT_EQ(viaPlanInverse[i], inverse[i]) << i;
        }
        // The threads' round trips are not exact, so they are compared with each other.
        EXPECT_EQ(results[0], results[2]);
        EXPECT_EQ(results[1], results[3]);
    }
}

TEST(FftTest, PublicKernelPiecesAgreeWithTheBlockTransform) {
    const int N = 64, P = N / 2;
    const Block x = RandomBlock(N, 99);
    std::vector<double> sinTable(P), cosTable(P);
    BuildTables(P, sinTable.data(), cosTable.data());
    for (int t = 0; t < P; ++t) {
        EXPECT_NEAR(cosTable[t], std::cos(2 * kPi * t / P), 1e-14);
        EXPECT_NEAR(sinTable[t], -std::sin(2 * kPi * t / P), 1e-14);
    }

    std::vector<double> re(P + 1), im(P + 1);
    for (int j = 0; j < P; ++j) {
        re[j] = x[2 * j];
        im[j] = x[2 * j + 1];
    }
    ComplexFFT(Log2(P), P, false, re.data(), im.data(), sinTable.data(), cosTable.data());
    SplitReal(P, sinTable.data(), cosTable.data(), re.data(), im.data());

    Block X(x);
    X.FFT();
    EXPECT_NEAR(2 * re[0], X[0], 1e-13); // FFT brings bins 0 and N/2 to the common scale
    EXPECT_NEAR(2 * re[P], X[P], 1e-13);
    for (int k = 1; k < P; ++k) {
        EXPECT_NEAR(re[k], X[k], 1e-13) << k;
        EXPECT_NEAR(im[k], X[P + k], 1e-13) << k;
    }

    // The inverse direction of the complex kernel undoes the forward one.
    std::vector<double> re2(P), im2(P);
    for (int j = 0; j < P; ++j) {
        re2[j] = x[j];
        im2[j] = x[P + j];
    }
    ComplexFFT(Log2(P), P, false, re2.data(), im2.data(), sinTable.data(), cosTable.data());
    ComplexFFT(Log2(P), P, true, re2.data(), im2.data(), sinTable.data(), cosTable.data());
    for (int j = 0; j < P; ++j) {
        EXPECT_NEAR(re2[j], x[j], 1e-14);
        EXPECT_NEAR(im2[j], x[P + j], 1e-14);
    }
}

TEST(FftTest, BitReverseOfEightPoints) {
    std::vector<double> re{0, 1, 2, 3, 4, 5, 6, 7}, im{0, 10, 20, 30, 40, 50, 60, 70};
    BitReverse(8, re.data(), im.data());
    EXPECT_EQ(re, (std::vector<double>{0, 4, 2, 6, 1, 5, 3, 7}));
    EXPECT_EQ(im, (std::vector<double>{0, 40, 20, 60, 10, 50, 30, 70}));
}

TEST(FftDeathTest, SizesThatAreNotPowersOfTwo) {
    Block b12(12);
    EXPECT_DEATH(b12.FFT(), test::CheckMessage("(1 << M) == N"));
    EXPECT_DEATH(b12.IFFT(), test::CheckMessage("(1 << M) == N"));
    Block b1(1); // FFT needs N/2 >= 1
    EXPECT_DEATH(b1.FFT(), test::CheckMessage("(1 << M) == N"));
}

} // namespace
} // namespace tessaly
