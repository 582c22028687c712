// Sound from pictures with rebuilt phases: how close it comes back, that it is the same sound
// every time, how it decodes the picture, and how it stops.
#include "CoreSupport.h"
#include "Parallel.h"
#include "Spectrogram.h"
#include "SpectrumSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

namespace tessaly {
namespace {

// Magnitudes of v in Hann frames of 2N every 2N/8 samples (a grid four times finer than the
// pictures'), frame after frame.
std::vector<std::vector<double>> FineMagnitudes(const std::vector<double>& v, int N) {
    std::vector<std::vector<double>> frames;
    const int hop = 2 * N / 8;
    for (std::size_t at = 0; at + 2 * N <= v.size(); at += hop) {
        Block frame(2 * N);
        for (int k = 0; k < 2 * N; ++k) frame[k] = v[at + k] * (0.5 - 0.5 * std::cos(M_PI * k / N));
        frame.FFT();
        std::vector<double> m(N + 1);
        m[0] = std::abs(frame[0]);
        m[N] = std::abs(frame[N]);
        for (int b = 1; b < N; ++b) m[b] = std::hypot(frame[b], frame[N + b]);
        frames.push_back(m);
    }
    return frames;
}

// Spectral convergence of a resynthesis r against its original o, in dB: the resynthesis
// scaled by the least-squares factor first, so that only the shape counts.
double SpectralConvergenceDb(const std::vector<double>& o, const std::vector<double>& r, int N) {
    const std::size_t n = std::min(o.size(), r.size());
    const auto Mo = FineMagnitudes({o.begin(), o.begin() + n}, N);
    const auto Mr = FineMagnitudes({r.begin(), r.begin() + n}, N);
    double dCross = 0.0, dR = 0.0, dO = 0.0;
    for (std::size_t j = 0; j < Mo.size(); ++j)
        for (int b = 0; b <= N; ++b) {
            dCross += Mo[j][b] * Mr[j][b];
            dR += Mr[j][b] * Mr[j][b];
            dO += Mo[j][b] * Mo[j][b];
        }
    const double a = dCross / dR;
    double dError = 0.0;
    for (std::size_t j = 0; j < Mo.size(); ++j)
        for (int b = 0; b <= N; ++b) dError += std::pow(Mo[j][b] - a * Mr[j][b], 2);
    return 10.0 * std::log10(dError / dO);
}

std::vector<double> Doubles(const std::vector<int>& v) { return {v.begin(), v.end()}; }

std::vector<double> Sound(const std::unique_ptr<std::int16_t[]>& p, int L) {
    return {p.get(), p.get() + L};
}

// The picture of samples as the window makes it (log scale, 60 dB).
Bitmap PictureOf(const std::vector<int>& samples, int N) {
    const std::filesystem::path dir = test::TempDir();
    test::WriteWav(dir / "in.wav", {}, samples);
    Bitmap imageA, imageB;
    int iChannels = 0, iRate = 0;
    SoundToImages((dir / "in.wav").string(), &imageA, &imageB, iChannels, iRate, 60, 2 * N, true,
                  nullptr);
    return imageA;
}

// A linear sweep from f0 to f1 Hz over n samples.
std::vector<int> Chirp(int n, double f0, double f1, double dAmplitude) {
    std::vector<int> v(n);
    for (int t = 0; t < n; ++t) {
        const double s = static_cast<double>(t) / 44100;
        const double phase = 2 * M_PI * (f0 * s + (f1 - f0) * s * s * 44100 / (2.0 * n));
        v[t] = static_cast<int>(std::lround(dAmplitude * std::sin(phase)));
    }
    return v;
}

using test::DominantBin;

struct Resynthesis {
    double dRebuiltDb, dSimpleDb;
    std::vector<double> rebuilt;
};

Resynthesis Resynthesise(const std::vector<int>& samples, int N) {
    const Bitmap picture = PictureOf(samples, N);
    int iRebuilt = N, iSimple = N;
    const auto pRebuilt = MakeSound(
        {.pImageA = &picture, .iBlockSize = iRebuilt, .phase = PhaseModel::Rebuilt}, iRebuilt);
    const auto pSimple = MakeSound({.pImageA = &picture, .iBlockSize = iSimple}, iSimple);
    EXPECT_EQ(iRebuilt, N * picture.Width()); // the simple path's length
    EXPECT_EQ(iSimple, iRebuilt);
    const std::vector<double> original = Doubles(samples);
    Resynthesis r{0, 0, Sound(pRebuilt, iRebuilt)};
    r.dRebuiltDb = SpectralConvergenceDb(original, r.rebuilt, N);
    r.dSimpleDb = SpectralConvergenceDb(original, Sound(pSimple, iSimple), N);
    return r;
}

// For a lone sinusoid the phase steps are exact and only the 8-bit levels (0.24 dB apart, an
// error of about -40 dB) and the frames at the ends keep the sound from coming back whole
// (-40.4 dB when written; the simple model makes -12.8 dB of the same picture).
TEST(RebuiltPhaseTest, ToneComesBackCloseAndAtItsPitch) {
    const int N = 512;
    const Resynthesis r =
        Resynthesise(test::Tone(2 * 44100, test::BinFrequency(46.3, 2 * N), 12000), N);
    EXPECT_LT(r.dRebuiltDb, -33.0);
    EXPECT_LT(r.dRebuiltDb, r.dSimpleDb - 20.0);
    EXPECT_EQ(DominantBin(r.rebuilt, 40 * N, N), 46);
    EXPECT_EQ(DominantBin(r.rebuilt, 100 * N, N), 46);
}

// A sweep moves by about a bin every frame here: the steps are no longer exact, and the sound
// still comes back far closer than with the simple model (-31.8 against -9.5 dB when written).
TEST(RebuiltPhaseTest, ChirpComesBackCloseAndFollowsItsPitch) {
    const int N = 512;
    const int n = 2 * 44100;
    const Resynthesis r = Resynthesise(Chirp(n, 300, 3000, 12000), N);
    EXPECT_LT(r.dRebuiltDb, -25.0);
    EXPECT_LT(r.dRebuiltDb, r.dSimpleDb - 15.0);
    for (int at : {20 * N, 80 * N, 150 * N}) {
        const double dSeconds = (at + N) / 44100.0;
        const double dHz = 300 + (3000 - 300) * dSeconds / (n / 44100.0);
        EXPECT_NEAR(DominantBin(r.rebuilt, at, N), dHz * 2 * N / 44100, 1.0) << at;
    }
}

// The frames between the columns follow the sound. A fast glide (200 to 8000 Hz in 3 s, six
// bins a column at block 1024) crosses from one bin to another between two columns, where a
// frame half-way drawn towards the columns' geometric mean holds two half lobes (-25.3 dB when
// written, -13.6 so drawn everywhere). A steady tone is where that mean is right: holding it
// only loosely everywhere costs the tone 1.6 dB (-32.1 against -30.5), leaving those frames
// free about 2 dB.
struct FollowingCase {
    const char* sName;
    std::vector<int> samples;
    double dBoundDb;
    friend void PrintTo(const FollowingCase& c, std::ostream* os) { *os << c.sName; }
};

class BetweenFramesTest : public testing::TestWithParam<FollowingCase> {};

TEST_P(BetweenFramesTest, ComesBackWithinItsBound) {
    EXPECT_LT(Resynthesise(GetParam().samples, 1024).dRebuiltDb, GetParam().dBoundDb);
}

INSTANTIATE_TEST_SUITE_P(
    RebuiltPhaseTest, BetweenFramesTest,
    testing::Values(FollowingCase{"FastGlide", Chirp(3 * 44100, 200, 8000, 12000), -20.0},
                    FollowingCase{"SteadyTone", test::Tone(3 * 44100, 440.0, 12000), -31.0}),
    [](const testing::TestParamInfo<FollowingCase>& info) { return info.param.sName; });

// Clicks: the energy of a frame sits at one instant, which the phase steps across the bins
// place (-24.5 dB when written, the simple model -4.3 dB; steps of the wrong sign give -6.7).
TEST(RebuiltPhaseTest, ClicksComeBackSharp) {
    const int N = 512;
    std::vector<int> clicks(2 * 44100, 0);
    for (std::size_t t = 3000; t < clicks.size(); t += 4410) clicks[t] = 20000;
    const Resynthesis r = Resynthesise(clicks, N);
    EXPECT_LT(r.dRebuiltDb, -20.0);
}

// Same input, same bytes: on one thread, on three, on all, and twice.
TEST(RebuiltPhaseTest, SameSoundWhateverTheThreads) {
    const int N = 64;
    const Bitmap picture = PictureOf(Chirp(200 * N, 500, 8000, 9000), N);
    std::vector<std::vector<double>> sounds;
    for (int iThreads : {0, 1, 3, 0}) {
        const int iBefore = SetParallelLimit(iThreads);
        int iLength = N;
        const auto p = MakeSound({.pImageA = &picture,
                                  .pImageB = &picture,
                                  .stereo = true,
                                  .iBlockSize = iLength,
                                  .phase = PhaseModel::Rebuilt},
                                 iLength);
        SetParallelLimit(iBefore);
        sounds.push_back(Sound(p, 2 * iLength));
    }
    for (std::size_t i = 1; i < sounds.size(); ++i) EXPECT_EQ(sounds[i], sounds[0]) << i;
}

// The decoding undoes the analysis: a grey stands for the level in the middle of its step, as
// an amplitude; black is silence; the linear scale reads the greys as they are.
TEST(RebuiltPhaseTest, GreysDecodeToTheAmplitudesOfTheirLevels) {
    Bitmap column(1, 4);
    const int greys[] = {255, 128, 1, 0}; // bins 3, 2, 1, 0
    for (int y = 0; y < 4; ++y) column.SetPixel(0, y, Grey(greys[y]));
    Block log(4), linear(4);
    ReadColumnAmplitudes(log, column, 0, true, 60);
    ReadColumnAmplitudes(linear, column, 0, false, 60);
    const double expected[] = {0.0, std::pow(10.0, (1.5 - 255) * 60 / 255 / 20),
                               std::pow(10.0, (128.5 - 255) * 60 / 255 / 20), 1.0};
    for (int b = 0; b < 4; ++b) {
        EXPECT_DOUBLE_EQ(log[b], expected[b]) << b;
        EXPECT_DOUBLE_EQ(linear[b], greys[3 - b] / 256.0 * (0.299 + 0.587 + 0.114)) << b;
    }
}

// Two tones 20 dB apart, analysed into a picture, decode to amplitudes a tenth apart (the simple
// model's powers would be a hundredth apart).
TEST(RebuiltPhaseTest, APictureOfAKnownSpectrumDecodesToItsAmplitudes) {
    const int N = 256;
    std::vector<int> a = test::Tone(100 * N, test::BinFrequency(20, 2 * N), 10000);
    const std::vector<int> b = test::Tone(100 * N, test::BinFrequency(70, 2 * N), 1000);
    for (std::size_t i = 0; i < a.size(); ++i) a[i] += b[i];
    const Bitmap picture = PictureOf(a, N);
    Block amplitudes(N);
    ReadColumnAmplitudes(amplitudes, picture, 50, true, 60);
    EXPECT_NEAR(amplitudes[20], 1.0, 0.02);
    EXPECT_NEAR(amplitudes[70] / amplitudes[20], 0.1, 0.1 * 0.03); // a step is 0.24 dB, 2.7 %
}

// Pieces of 64 columns are made apart, each with margins that are made too and dropped: at
// the borders between pieces (columns 64k - 2 .. 64k + 1) the sound follows the picture as
// closely as in their middles (64k + 30 .. 64k + 33), within 1 dB.
TEST(RebuiltPhaseTest, PieceBordersComeAsCloseAsPieceMiddles) {
    const int N = 256;
    const Bitmap picture = PictureOf(test::Material(330 * N, 4), N);
    int iLength = 0;
    const auto p =
        MakeSound({.pImageA = &picture, .iBlockSize = N, .phase = PhaseModel::Rebuilt}, iLength);
    ASSERT_TRUE(p);
    std::vector<int> borders, middles;
    for (int k = 1; 64 * k + 34 < picture.Width(); ++k)
        for (int d = 0; d < 4; ++d) {
            borders.push_back(64 * k - 2 + d);
            middles.push_back(64 * k + 30 + d);
        }
    const double dBorders = test::ConvergenceDb(p.get(), 1, 0, picture, borders, N);
    const double dMiddles = test::ConvergenceDb(p.get(), 1, 0, picture, middles, N);
    EXPECT_LT(dBorders, dMiddles + 1.0) << "borders " << dBorders << " dB, middles " << dMiddles;
}

// A long sound is rebuilt section by section, each started where a sound steady since the
// start would have its phases: a steady tone between two bins keeps its level through every
// section's first hop (where it crosses over from the section before), within 1 dB of the
// level elsewhere. Started with another phase, the two sections' tones cancel part of each
// other there (a dip of a few dB at every join).
TEST(RebuiltPhaseTest, SectionJoinsKeepASteadyTonesLevel) {
    const int N = 1024, S = 128; // a section's columns at this block (3 s)
    const double dHz = 40.37 * 44100 / (2 * N);
    const Bitmap picture = PictureOf(test::Tone(3 * S * N + 40 * N, dHz, 12000), N);
    ASSERT_GT(picture.Width(), 3 * S + 20);
    int iLength = 0;
    const auto p =
        MakeSound({.pImageA = &picture, .iBlockSize = N, .phase = PhaseModel::Rebuilt}, iLength);
    ASSERT_TRUE(p);
    const auto HopDb = [&](int x) {
        double d = 0;
        for (int i = 0; i < N; ++i) d += std::pow(p[static_cast<std::size_t>(x) * N + i], 2.0);
        return 10 * std::log10(d / N);
    };
    std::vector<double> levels;
    for (int x = 10; x < picture.Width() - 10; ++x) levels.push_back(HopDb(x));
    std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
    const double dMedian = levels[levels.size() / 2];
    for (int s = 1; s <= 3; ++s) {
        SCOPED_TRACE(s);
        for (int x = s * S - 1; x <= s * S + 1; ++x) EXPECT_GT(HopDb(x), dMedian - 1.0) << x;
    }
}

// A long sound is made a round of sections at a time, a section to a worker, and Escape is
// asked after each round: a cancel at the first question leaves every section after the first
// round silent (the sound keeps its length), and is told.
TEST(RebuiltPhaseTest, ACancelStopsTheSectionsAfterTheirRound) {
    if (Workers() < 2) GTEST_SKIP() << "one worker makes a section at a time";
    const int N = 1024, S = 128; // a section's columns at this block: two pieces
    const int iRound = Workers() * S;
    const Bitmap picture =
        PictureOf(test::Tone((iRound + 2 * S) * N, 40.0 * 44100 / (2 * N), 12000), N);
    test::ScriptedCancel cancel(1);
    int iLength = 0;
    bool bCancelled = false;
    const auto p = MakeSound({.pImageA = &picture,
                              .iBlockSize = N,
                              .phase = PhaseModel::Rebuilt,
                              .pCancelled = &bCancelled},
                             iLength);
    ASSERT_TRUE(p);
    EXPECT_TRUE(bCancelled);
    ASSERT_EQ(iLength, picture.Width() * N);
    const auto Sounding = [&](int x0, int x1) {
        int iSounding = 0;
        for (auto t = static_cast<std::size_t>(x0) * N; t < static_cast<std::size_t>(x1) * N; ++t)
            iSounding += p[t] != 0;
        return iSounding;
    };
    EXPECT_GT(Sounding(10, iRound - 10), (iRound - 20) * N / 2);
    EXPECT_EQ(Sounding(iRound + 1, picture.Width()), 0);
}

} // namespace
} // namespace tessaly
