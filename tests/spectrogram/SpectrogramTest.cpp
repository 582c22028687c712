#include "Spectrogram.h"
#include "CoreSupport.h"
#include "Parallel.h"
#include "SpectrumSupport.h"
#include "TestSupport.h"
#include "Wav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

namespace tessaly {
namespace {

using test::RecordedMessages;
using test::WavSpec;

int GreyAt(const Bitmap& image, int x, int y) { return RedOf(image.Pixel(x, y)); }

// The row with the brightest pixel of column x (the topmost among equals).
int BrightestRow(const Bitmap& image, int x) {
    int iBest = 0;
    for (int y = 1; y < image.Height(); ++y)
        if (GreyAt(image, x, y) > GreyAt(image, x, iBest)) iBest = y;
    return iBest;
}

class SoundToImagesTest : public testing::Test {
protected:
    void SetUp() override {
        dir = test::TempDir();
        ChannelChoice = 1;
        SetChooseChannel(nullptr); // the previous answer (Stereo) stands
    }
    std::string Write(const std::string& sName, const std::vector<int>& samples,
                      int iChannels = 1) {
        WavSpec spec;
        spec.iChannels = iChannels;
        const std::string sPath = (dir / sName).string();
        test::WriteWav(sPath, spec, samples);
        return sPath;
    }
    // Runs the conversion with frames of 2N samples.
    void Convert(const std::string& sPath, int N, bool bLog = true, double dRange = 60.0) {
        iChannels = 0;
        iRate = 0;
        SoundToImages(sPath, &imageA, &imageB, iChannels, iRate, dRange, 2 * N, bLog, &progress);
    }
    std::filesystem::path dir;
    Bitmap imageA, imageB;
    int iChannels = 0, iRate = 0;
    test::CountingProgress progress;
};

TEST_F(SoundToImagesTest, ToneOnABinIsTheBrightestRowOfEveryColumn) {
    const int N = 512, b = 40;
    Convert(Write("tone.wav", test::Tone(44100, test::BinFrequency(b, 2 * N), 10000)), N);
    EXPECT_EQ(iChannels, 1);
    EXPECT_EQ(iRate, 44100);
    ASSERT_EQ(imageA.Width(), 85); // 2 * (44100 / 1024) - 1
    ASSERT_EQ(imageA.Height(), N);
    for (int x = 0; x < imageA.Width(); ++x) {
        ASSERT_EQ(BrightestRow(imageA, x), N - 1 - b) << "column " << x;
        ASSERT_EQ(GreyAt(imageA, x, N - 1 - b), 255) << "column " << x;
    }
    const Color c = imageA.Pixel(3, 100); // every pixel is grey
    EXPECT_TRUE(RedOf(c) == GreenOf(c) && GreenOf(c) == BlueOf(c));
    EXPECT_TRUE(imageB.IsEmpty());
}

TEST_F(SoundToImagesTest, LevelsMapOntoTheRange) {
    // Tones on bins, 30 dB (power) or half the amplitude apart; an on-bin Hann-windowed tone
    // leaks into its two neighbours only.
    const int N = 256;
    std::vector<int> loud = test::Tone(8 * N, test::BinFrequency(20, 2 * N), 8000);
    std::vector<int> quiet30 =
        test::Tone(8 * N, test::BinFrequency(60, 2 * N), 8000 / std::sqrt(1000.0));
    std::vector<int> half = test::Tone(8 * N, test::BinFrequency(60, 2 * N), 4000);
    std::vector<int> mixLog(8 * N), mixLin(8 * N);
    for (int i = 0; i < 8 * N; ++i) {
        mixLog[i] = loud[i] + quiet30[i];
        mixLin[i] = loud[i] + half[i];
    }
    Convert(Write("log.wav", mixLog), N, true, 60.0);
    EXPECT_EQ(GreyAt(imageA, 2, N - 1 - 20), 255);
    EXPECT_EQ(GreyAt(imageA, 2, N - 1 - 60), 127); // trunc(127.5)
    EXPECT_EQ(GreyAt(imageA, 2, N - 1 - 150), 0);  // far below the range
    Convert(Write("lin.wav", mixLin), N, false);
    EXPECT_EQ(GreyAt(imageA, 2, N - 1 - 20), 255);
    EXPECT_EQ(GreyAt(imageA, 2, N - 1 - 60), 127);
}

// Every pixel of noise pictures, against the levels recomputed here frame by frame with the
// Block operations in double precision: the grey of each is that of its exact level, however
// the conversion keeps the levels until the loudest is known. Noise puts levels everywhere,
// some within a float's rounding of a grey's edge.
TEST_F(SoundToImagesTest, EveryGreyIsThatOfItsExactLevel) {
    const int N = 64;
    std::vector<int> noise(401 * N);
    std::uint32_t r = 7;
    for (int& v : noise) v = static_cast<int>((r = r * 1664525u + 1013904223u) >> 20) - 2048;
    const std::string sPath = Write("noise.wav", noise);
    const int s = 2 * (static_cast<int>(noise.size()) / (2 * N)) - 1;
    for (const auto& [bLog, dRange] : {std::pair{true, 37.7}, {true, 60.0}, {false, 60.0}}) {
        SCOPED_TRACE(dRange);
        Convert(sPath, N, bLog, dRange);
        std::vector<std::vector<double>> levels(s);
        double H = -1e300;
        for (int j = 0; j < s; ++j) {
            Block frame(2 * N);
            frame.SetDomain(j == 0 ? dmTime : dmSpec);
            for (int k = 0; k < 2 * N; ++k) frame[k] = noise[j * N + k];
            frame.RemoveMean();
            frame.Spectrum(true, bLog);
            if (!bLog) frame.SignedSqrt();
            for (int b = 0; b < N; ++b) {
                levels[j].push_back(frame[b]);
                H = std::max(H, frame[b]);
            }
        }
        const double dScale = bLog ? 255.0 / dRange : 255.0 / H;
        for (int j = 0; j < s; ++j)
            for (int b = 0; b < N; ++b) {
                const double L = levels[j][b];
                const double u = bLog ? 255.0 - (H - L) * dScale : L * dScale;
                const int v = L >= H ? 255 : (u > 0.0 ? static_cast<int>(u) : 0);
                ASSERT_EQ(GreyAt(imageA, j, N - 1 - b), v) << j << " " << b;
            }
    }
}

TEST_F(SoundToImagesTest, LoudestBinIsAlways255) {
    // Whatever the level of the loudest bin, it maps to 255 exactly, in both scales and for
    // ranges that are not round numbers.
    const int N = 64;
    int iCase = 0;
    for (double dAmplitude : {300.0, 1234.5, 7777.0, 20000.0, 31000.0}) {
        for (double dFrequency : {700.0, 1500.3, 5000.0, 9876.5}) {
            std::string sName = std::to_string(iCase++);
            sName += ".wav";
            const std::string sPath = Write(sName, test::Tone(1024, dFrequency, dAmplitude));
            for (bool bLog : {true, false}) {
                for (double dRange : {60.0, 47.3, 90.1}) {
                    Convert(sPath, N, bLog, dRange);
                    int iMax = 0;
                    for (int x = 0; x < imageA.Width(); ++x)
                        for (int y = 0; y < N; ++y) iMax = std::max(iMax, GreyAt(imageA, x, y));
                    ASSERT_EQ(iMax, 255) << dAmplitude << " " << dFrequency << " log " << bLog
                                         << " range " << dRange;
                }
            }
        }
    }
}

TEST_F(SoundToImagesTest, FrameCountBoundaries) {
    const int N = 64;
    RecordedMessages messages;
    Convert(Write("exact.wav", test::Tone(2 * N, 1000, 5000)), N);
    EXPECT_EQ(imageA.Width(), 1);
    EXPECT_TRUE(messages.entries.empty());

    imageA = Bitmap(3, 3);
    const std::string sShort = Write("short.wav", test::Tone(2 * N - 1, 1000, 5000));
    Convert(sShort, N);
    EXPECT_EQ(messages.Texts(),
              std::vector<std::string>{sShort + ": Not enough data: 127 samples only."});
    EXPECT_EQ(messages.entries.back().sKind, "notice");
    EXPECT_EQ(imageA.Width(), 3); // unchanged
    EXPECT_EQ(iChannels, 1);
    EXPECT_EQ(iRate, 44100);
}

// The mean removed from a frame: the very first frame of a conversion loses the mean of all its
// 2N samples, every later frame (the second channel's first one too) the mean of its first N
// only. Blocks of N equal samples climbing by one step make every frame a step from one level
// to the next: frame 0 becomes -s/2 .. +s/2, every later one 0 .. s. The two differ only by a
// constant, which the window puts into bins 0 and 1; every other bin is the same.
TEST_F(SoundToImagesTest, FirstFrameLosesItsWholeMeanLaterFramesTheirFirstHalfs) {
    const int N = 32, kStep = 1000;
    std::vector<int> samples;
    for (int b = 0; b < 8; ++b) samples.insert(samples.end(), N, b * kStep);
    Convert(Write("steps.wav", test::Interleave(samples, samples), 2), N);
    ASSERT_EQ(imageA.Width(), 7);
    const int yBin0 = N - 1, yBin1 = N - 2;
    EXPECT_GT(GreyAt(imageA, 1, yBin0), GreyAt(imageA, 0, yBin0) + 20); // 0 .. s carries a mean
    EXPECT_NE(GreyAt(imageA, 1, yBin1), GreyAt(imageA, 0, yBin1));
    for (int y = 0; y < N - 2; ++y) ASSERT_EQ(GreyAt(imageA, 1, y), GreyAt(imageA, 0, y)) << y;
    for (int x = 2; x < 7; ++x) ASSERT_EQ(imageA.Pixel(x, yBin0), imageA.Pixel(1, yBin0)) << x;
    for (int y = 0; y < N; ++y) // the second channel's first frame is a later frame
        ASSERT_EQ(imageB.Pixel(0, y), imageA.Pixel(1, y)) << y;
}

// A silent frame in log scale sits 1000 dB below everything: black, whatever the range. Without
// that rule its 0 dB would be a grey well above black in a wide range.
TEST_F(SoundToImagesTest, SilentFramesAreBlackInLogScale) {
    const int N = 64;
    std::vector<int> samples = test::Tone(8 * N, test::BinFrequency(5, 2 * N), 40);
    samples.insert(samples.end(), 8 * N, 0); // frames 8 .. 14 hear nothing at all
    Convert(Write("quiet.wav", samples), N, true, 200.0);
    ASSERT_EQ(imageA.Width(), 15);
    EXPECT_EQ(GreyAt(imageA, 2, N - 1 - 5), 255);
    EXPECT_GT(GreyAt(imageA, 2, 0), 0); // quiet bins of a sounding frame stay above black
    for (int x = 8; x < 15; ++x)
        for (int y = 0; y < N; ++y) ASSERT_EQ(GreyAt(imageA, x, y), 0) << x << ", " << y;
}

TEST_F(SoundToImagesTest, SilenceAndDcAreEmptyInBothScales) {
    for (bool bLog : {true, false}) {
        for (int iValue : {0, 3000}) {
            SCOPED_TRACE(testing::Message() << "log " << bLog << " value " << iValue);
            RecordedMessages messages;
            imageA = Bitmap(2, 2);
            const std::string sPath = Write("flat.wav", std::vector<int>(4096, iValue));
            Convert(sPath, 256, bLog);
            EXPECT_EQ(messages.Texts(), std::vector<std::string>{sPath + ": Empty data!"});
            EXPECT_EQ(imageA.Width(), 2);
        }
    }
}

TEST_F(SoundToImagesTest, StereoGivesTwoImagesOrStopsAtASilentSecondChannel) {
    const int N = 128;
    const std::vector<int> left = test::Tone(4096, test::BinFrequency(10, 2 * N), 9000);
    const std::vector<int> right = test::Tone(4096, test::BinFrequency(30, 2 * N), 9000);
    Convert(Write("pair.wav", test::Interleave(left, right), 2), N);
    EXPECT_EQ(iChannels, 2);
    ASSERT_EQ(imageB.Width(), imageA.Width());
    EXPECT_EQ(BrightestRow(imageA, 5), N - 1 - 10);
    EXPECT_EQ(BrightestRow(imageB, 5), N - 1 - 30);

    RecordedMessages messages;
    imageA = Bitmap();
    imageB = Bitmap(7, 7);
    const std::string sHalf =
        Write("half.wav", test::Interleave(left, std::vector<int>(4096, 0)), 2);
    Convert(sHalf, N);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{sHalf + ": Empty data!"});
    EXPECT_EQ(BrightestRow(imageA, 5), N - 1 - 10); // drawn before the second channel
    EXPECT_EQ(imageB.Width(), 7);
}

TEST_F(SoundToImagesTest, ProgressRunsTwicePerChannel) {
    const int N = 64;
    Convert(Write("p.wav",
                  test::Interleave(test::Tone(1024, 2000, 8000), test::Tone(1024, 3000, 8000)), 2),
            N);
    const int s = 2 * (1024 / 128) - 1;
    EXPECT_EQ(progress.Max(), s);
    EXPECT_EQ(progress.Steps(), 2 * 2 * s); // frames analysed, then columns drawn, per channel
    EXPECT_EQ(progress.Position(), 0);
}

TEST_F(SoundToImagesTest, CancelCutsOneChannelShortAndTheNextRunsWhole) {
    const int N = 64;
    const std::vector<int> tone = test::Tone(4096, test::BinFrequency(8, 2 * N), 9000);
    test::ScriptedCancel cancel(5); // during the fifth frame of the first channel
    Convert(Write("c.wav", test::Interleave(tone, tone), 2), N);
    const int s = 2 * (4096 / 128) - 1;
    ASSERT_EQ(imageA.Width(), s);
    EXPECT_EQ(GreyAt(imageA, 4, N - 1 - 8), 255);
    for (int x = 5; x < s; ++x) ASSERT_EQ(BrightestRow(imageA, x), 0) << x; // all black
    EXPECT_EQ(GreyAt(imageA, 5, 0), 0);
    EXPECT_EQ(GreyAt(imageB, s - 1, N - 1 - 8), 255); // the second channel ran to its end
    EXPECT_EQ(test::ScriptedCancel::Asked(), 5 + s);
}

// In a child process limited to 1 GB of address space: a file promising 1.5 GB of samples must
// be refused with a message and leave the picture as it was. Exits 0 when it did.
[[noreturn]] void ConvertUnderAMemoryLimit(const std::string& sPath) {
    const rlimit limit{1u << 30, 1u << 30};
    setrlimit(RLIMIT_AS, &limit);
    RecordedMessages messages;
    Bitmap imageA(5, 5), imageB;
    int iChannels = 0, iRate = 0;
    SoundToImages(sPath, &imageA, &imageB, iChannels, iRate, 60.0, 2048, true, nullptr);
    const bool bRefused = messages.Texts() == std::vector<std::string>{"Not enough memory!"};
    _exit(bRefused && imageA.Width() == 5 ? 0 : 1);
}

TEST_F(SoundToImagesTest, SoundTooLongForTheMemoryIsRefused) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
    WavSpec spec;
    spec.iDataSizeField = 1500000000;
    const std::string sPath = (dir / "long.wav").string();
    test::WriteWav(sPath, spec, test::Tone(4096, 1000, 5000));
    std::filesystem::resize_file(sPath, 1500000000 + 44); // the file holds it all (sparse)
    EXPECT_EXIT(ConvertUnderAMemoryLimit(sPath), testing::ExitedWithCode(0), "");
}

TEST(ColorToGreyTest, GreysReadBackAsTheirValueOver256) {
    EXPECT_EQ(ColorToGrey(0, 0, 0), 0.0);
    EXPECT_DOUBLE_EQ(ColorToGrey(255, 255, 255), 255.0 / 256);
    for (int v = 0; v < 256; ++v) EXPECT_NEAR(ColorToGrey(v, v, v), v / 256.0, 1e-15) << v;
    EXPECT_DOUBLE_EQ(ColorToGrey(256, 0, 0), 0.299);
}

// --- pictures to sound -----------------------------------------------------------------------

Bitmap Filled(int w, int h, int v) {
    Bitmap b(w, h);
    b.FillRect(0, 0, w, h, Grey(v));
    return b;
}

std::vector<int> Channel(const std::int16_t* p, int L, int C, int c) {
    std::vector<int> v(L);
    for (int i = 0; i < L; ++i) v[i] = p[static_cast<std::size_t>(i) * C + c];
    return v;
}

int PeakOf(const std::vector<int>& v) {
    int iPeak = 0;
    for (int x : v) iPeak = std::max(iPeak, std::abs(x));
    return iPeak;
}

using test::DominantBin;

TEST(ImagesToSoundTest, WhiteRowGivesAFullScaleToneOfItsBin) {
    const int N = 256, W = 40, b = 17;
    Bitmap image = Filled(W, N, 0);
    image.FillRect(0, N - 1 - b, W, N - b, Grey(255));
    int iLength = N;
    test::CountingProgress progress;
    std::unique_ptr<std::int16_t[]> p = MakeSound(
        {.pImageA = &image, .iBlockSize = iLength, .logScale = false, .pProgress = &progress},
        iLength);
    ASSERT_TRUE(p);
    ASSERT_EQ(iLength, N * W);
    const std::vector<int> v = Channel(p.get(), iLength, 1, 0);
    EXPECT_EQ(PeakOf(v), 32767);
    EXPECT_EQ(std::count(v.begin(), v.end(), -32768), 0);
    EXPECT_EQ(DominantBin(v, 10 * N, N), b); // in frames of 2N: bin b
    EXPECT_EQ(progress.Max(), W);
    EXPECT_EQ(progress.Steps(), W);
    EXPECT_EQ(progress.Position(), 0);
}

TEST(ImagesToSoundTest, BlackIsSilentInLinearScaleButNotInLogScale) {
    const Bitmap black = Filled(6, 64, 0);
    int iLength = 64;
    std::unique_ptr<std::int16_t[]> pLin =
        MakeSound({.pImageA = &black, .iBlockSize = iLength, .logScale = false}, iLength);
    EXPECT_EQ(PeakOf(Channel(pLin.get(), iLength, 1, 0)), 0);
    iLength = 64;
    std::unique_ptr<std::int16_t[]> pLog =
        MakeSound({.pImageA = &black, .iBlockSize = iLength}, iLength);
    EXPECT_EQ(PeakOf(Channel(pLog.get(), iLength, 1, 0)), 32767);
}

TEST(ImagesToSoundTest, StereoChannelsAreNormalisedApart) {
    const int N = 64;
    Bitmap a = Filled(8, N, 0), quiet = Filled(8, N, 0), black = Filled(8, N, 0);
    a.FillRect(0, N - 1 - 5, 8, N - 5, Grey(255));
    quiet.FillRect(0, N - 1 - 9, 8, N - 9, Grey(20));
    int iLength = N;
    std::unique_ptr<std::int16_t[]> p = MakeSound({.pImageA = &a,
                                                   .pImageB = &quiet,
                                                   .stereo = true,
                                                   .iBlockSize = iLength,
                                                   .logScale = false},
                                                  iLength);
    EXPECT_EQ(PeakOf(Channel(p.get(), iLength, 2, 0)), 32767);
    EXPECT_EQ(PeakOf(Channel(p.get(), iLength, 2, 1)), 32767);

    iLength = N;
    p = MakeSound({.pImageA = &a,
                   .pImageB = &black,
                   .stereo = true,
                   .iBlockSize = iLength,
                   .logScale = false},
                  iLength);
    EXPECT_EQ(PeakOf(Channel(p.get(), iLength, 2, 1)), 0);

    // Two identical pictures of an even width give identical channels.
    iLength = N;
    p = MakeSound(
        {.pImageA = &a, .pImageB = &a, .stereo = true, .iBlockSize = iLength, .logScale = false},
        iLength);
    EXPECT_EQ(Channel(p.get(), iLength, 2, 0), Channel(p.get(), iLength, 2, 1));

    // Of an odd width, the second channel's odd bins are half a turn against the first's: a
    // tone on bin 5 comes out inverted (to a step of rounding).
    Bitmap odd = Filled(7, N, 0);
    odd.FillRect(0, N - 1 - 5, 7, N - 5, Grey(255));
    iLength = N;
    p = MakeSound({.pImageA = &odd,
                   .pImageB = &odd,
                   .stereo = true,
                   .iBlockSize = iLength,
                   .logScale = false},
                  iLength);
    const std::vector<int> left = Channel(p.get(), iLength, 2, 0),
                           right = Channel(p.get(), iLength, 2, 1);
    for (int i = 0; i < iLength; ++i) ASSERT_NEAR(right[i], -left[i], 1) << i;
}

TEST(ImagesToSoundTest, PictureSizesOtherThanTheBlock) {
    const int N = 64;
    Bitmap empty;
    int iLength = N;
    EXPECT_TRUE(MakeSound({.pImageA = &empty, .iBlockSize = iLength, .logScale = false}, iLength));
    EXPECT_EQ(iLength, 0);

    // A taller picture is read from its top N rows: a white row below them makes no sound.
    Bitmap tall = Filled(4, 2 * N, 0);
    tall.FillRect(0, 2 * N - 3, 4, 2 * N - 2, Grey(255));
    iLength = N;
    std::unique_ptr<std::int16_t[]> p =
        MakeSound({.pImageA = &tall, .iBlockSize = iLength, .logScale = false}, iLength);
    EXPECT_EQ(PeakOf(Channel(p.get(), iLength, 1, 0)), 0);

    // A narrower image b reads as black where it has no columns.
    Bitmap wide = Filled(10, N, 200), narrow = Filled(3, N, 200);
    iLength = N;
    p = MakeSound({.pImageA = &wide,
                   .pImageB = &narrow,
                   .stereo = true,
                   .iBlockSize = iLength,
                   .logScale = false},
                  iLength);
    const std::vector<int> right = Channel(p.get(), iLength, 2, 1);
    EXPECT_GT(PeakOf(std::vector<int>(right.begin(), right.begin() + 3 * N)), 0);
    EXPECT_EQ(PeakOf(std::vector<int>(right.begin() + 4 * N, right.end())), 0);
}

// A picture of pseudo-random greys, the same every time.
Bitmap Speckled(int W, int R, std::uint32_t iSeed) {
    Bitmap picture(W, R);
    for (int y = 0; y < R; ++y)
        for (int x = 0; x < W; ++x) {
            iSeed = iSeed * 1664525u + 1013904223u;
            picture.SetPixel(x, y, Grey(static_cast<int>(iSeed >> 24)));
        }
    return picture;
}

std::uint64_t Fnv1a(const std::int16_t* p, std::size_t n) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < n; ++i) {
        h ^= static_cast<std::uint16_t>(p[i]);
        h *= 1099511628211ull;
    }
    return h;
}

struct SimpleFingerprint {
    bool stereo, logScale;
    std::uint64_t iHash;
};

class SimpleSoundTest : public testing::TestWithParam<SimpleFingerprint> {};

// The simple model's sound of a fixed picture and seed, to the bit as it has always been
// (the fingerprints were taken of it before its synthesis moved onto the frame engine).
TEST_P(SimpleSoundTest, IsTheSameToTheBit) {
    const Bitmap a = Speckled(50, 64, 1), b = Speckled(50, 64, 2);
    std::srand(7);
    int iLength = 0;
    const SimpleFingerprint& print = GetParam();
    const auto p = MakeSound({.pImageA = &a,
                              .pImageB = &b,
                              .stereo = print.stereo,
                              .iBlockSize = 64,
                              .logScale = print.logScale},
                             iLength);
    ASSERT_EQ(iLength, 50 * 64);
    EXPECT_EQ(Fnv1a(p.get(), static_cast<std::size_t>(iLength) * (print.stereo ? 2 : 1)),
              print.iHash);
}

INSTANTIATE_TEST_SUITE_P(Prints, SimpleSoundTest,
                         testing::Values(SimpleFingerprint{false, false, 0x9ed44a99d6718487ull},
                                         SimpleFingerprint{false, true, 0x60ef529033f36113ull},
                                         SimpleFingerprint{true, false, 0x7b0f0bf35f1c1afdull},
                                         SimpleFingerprint{true, true, 0x6be531766028905cull}));

// The simple sound is made in tiles of columns on the workers, two passes over each: on any
// number of threads it is the same, and the same as its stretches made one column after the
// other and normalised by their peak, in both scales and over the picture's last columns.
TEST(ImagesToSoundTest, SimpleSoundInTilesIsTheSameOnAnyThreadsAsColumnByColumn) {
    const int N = 64, W = 709; // tiles of 64 columns: 11 whole, one of 5
    const Bitmap a = Speckled(W, N, 3);
    for (const bool bLog : {true, false}) {
        std::vector<std::vector<std::int16_t>> sounds;
        for (const int iThreads : {1, 3, 0}) {
            const int iBefore = SetParallelLimit(iThreads);
            std::srand(7);
            int iLength = 0;
            const auto p = MakeSound({.pImageA = &a, .iBlockSize = N, .logScale = bLog}, iLength);
            SetParallelLimit(iBefore);
            ASSERT_TRUE(p);
            ASSERT_EQ(iLength, W * N);
            sounds.emplace_back(p.get(), p.get() + iLength);
        }
        EXPECT_EQ(sounds[1], sounds[0]) << bLog;
        EXPECT_EQ(sounds[2], sounds[0]) << bLog;
        std::srand(7);
        const std::vector<double> phases = DrawSimplePhases(N);
        std::vector<double> values(static_cast<std::size_t>(W) * N);
        SimpleStretch(a, W, N, bLog, 60.0, phases, 0, W * N, values.data());
        double dPeak = 0.0;
        for (const double v : values) dPeak = std::max(dPeak, std::abs(v));
        for (std::size_t i = 0; i < values.size(); ++i)
            ASSERT_EQ(sounds[0][i], NormalisedSample(values[i], dPeak)) << bLog << " " << i;
    }
}

TEST(ImagesToSoundTest, PhasesMatchFromPolarBitForBit) {
    // The synthesis fills spectra from a table of whole-degree phasors; FromPolar must agree.
    const int N = 32;
    Bitmap image = Filled(1, N, 0);
    for (int y = 0; y < N; ++y) image.SetPixel(0, y, Grey(8 * y));
    std::srand(123);
    int iLength = N;
    std::unique_ptr<std::int16_t[]> p =
        MakeSound({.pImageA = &image, .iBlockSize = iLength, .logScale = false}, iLength);

    std::srand(123);
    Block magnitudes(N), phases(N), frame(2 * N), window(2 * N);
    for (int b = 0; b < N; ++b) phases[b] = std::rand() % 360;
    for (int b = 1; b < N; b += 2) phases[b] -= 180;
    ReadImageColumn(magnitudes, image, 0);
    frame.FromPolar(magnitudes, phases).IFFT();
    window[0] = 1.0;
    window[1] = -0.5;
    window.IFFT();
    frame *= window;
    double dPeak = 0.0;
    for (int i = 0; i < N; ++i) dPeak = std::max(dPeak, std::abs(frame[i]));
    for (int i = 0; i < N; ++i)
        ASSERT_EQ(p[i], static_cast<std::int16_t>(frame[i] / dPeak * 32767.0)) << i;
}

TEST(RoundTripTest, ToneComesBackAtItsFrequency) {
    const std::filesystem::path dir = test::TempDir();
    const int N = 512;
    const double dFrequency = test::BinFrequency(46, 2 * N); // about 990 Hz
    test::WriteWav(dir / "in.wav", {}, test::Tone(3 * 44100, dFrequency, 12000));
    Bitmap imageA, imageB;
    int iChannels = 0, iRate = 0;
    SoundToImages((dir / "in.wav").string(), &imageA, &imageB, iChannels, iRate, 60, 2 * N, true,
                  nullptr);
    int iLength = N;
    std::unique_ptr<std::int16_t[]> p =
        MakeSound({.pImageA = &imageA, .iBlockSize = iLength}, iLength);
    ASSERT_EQ(iLength, N * imageA.Width());
    const std::vector<int> v = Channel(p.get(), iLength, 1, 0);
    EXPECT_EQ(DominantBin(v, 40 * N, N), 46);
    EXPECT_EQ(DominantBin(v, 100 * N, N), 46);
}

} // namespace
} // namespace tessaly
