// One sound written in every kind of file the loader reads: the pictures of each copy against
// those of the 16-bit WAV the WAV reader reads.
#include "CoreSupport.h"
#include "SoundFixtures.h"
#include "Spectrogram.h"
#include "TestSupport.h"
#include "Wav.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tessaly {
namespace {

constexpr int kFrames = 16384, kN = 256;

struct Pictures {
    Bitmap a, b;
    int iChannels = 0, iRate = 0;
    std::vector<std::string> messages;
};

Pictures Convert(const std::string& sPath) {
    test::RecordedMessages messages;
    Pictures r;
    SoundToImages(sPath, &r.a, &r.b, r.iChannels, r.iRate, 60.0, 2 * kN, true, nullptr);
    r.messages = messages.Texts();
    return r;
}

// How far two pictures of one size are apart: pixels whose grey differs, and by more than one
// level.
struct Difference {
    long long iPixels = 0, iDiffering = 0, iBeyondOne = 0;
};

Difference Compare(const Bitmap& x, const Bitmap& y) {
    Difference d;
    for (int j = 0; j < x.Height(); ++j)
        for (int i = 0; i < x.Width(); ++i) {
            const int e = std::abs(RedOf(x.Pixel(i, j)) - RedOf(y.Pixel(i, j)));
            ++d.iPixels;
            d.iDiffering += e > 0;
            d.iBeyondOne += e > 1;
        }
    return d;
}

// The mean grey difference over the pixels the reference shows bright.
double BrightMeanDifference(const Bitmap& copy, const Bitmap& reference) {
    long long n = 0, iSum = 0;
    for (int j = 0; j < reference.Height(); ++j)
        for (int i = 0; i < reference.Width(); ++i) {
            const int r = RedOf(reference.Pixel(i, j));
            if (r < 160) continue;
            ++n;
            iSum += std::abs(RedOf(copy.Pixel(i, j)) - r);
        }
    return n > 0 ? static_cast<double>(iSum) / n : 0.0;
}

struct FormatCase {
    const char* sName;
    const char* sEnding;
    int iFormat;
    int iRate = 44100;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.sName; }

class SoundFormatsTest : public testing::TestWithParam<FormatCase> {
protected:
    void SetUp() override {
        dir = test::TempDir();
        ChannelChoice = 1;
        SetChooseChannel([](const std::string&, int* pChannel) { *pChannel = 1; });
    }
    void TearDown() override {
        SetChooseChannel(nullptr);
        std::filesystem::remove_all(dir);
    }
    // The 16-bit WAV of the sound, as the WAV reader reads it, and its copy in the case's kind.
    void Write(int iRate) {
        sound = test::RealishSound(kFrames, 2, iRate);
        test::WavSpec spec;
        spec.iChannels = 2;
        spec.iRate = iRate;
        sReference = (dir / "reference.wav").string();
        test::WriteWav(sReference, spec, std::vector<int>(sound.begin(), sound.end()));
        sCopy = (dir / (std::string("copy") + GetParam().sEnding)).string();
        std::string sReason;
        ASSERT_TRUE(test::WriteSound(sCopy, GetParam().iFormat, 2, iRate, sound, &sReason))
            << sReason;
    }
    std::filesystem::path dir;
    std::vector<double> sound;
    std::string sReference, sCopy;
};

using LosslessTest = SoundFormatsTest;

// A deeper or other copy of a 16-bit sound holds the same values at the 16-bit scale: its
// pictures are the 16-bit one's, but for rounding in the last bits.
TEST_P(LosslessTest, PicturesAreThoseOfTheSixteenBitWav) {
    Write(GetParam().iRate);
    const Pictures reference = Convert(sReference), copy = Convert(sCopy);
    ASSERT_TRUE(reference.messages.empty());
    EXPECT_TRUE(copy.messages.empty()) << copy.messages.front();
    ASSERT_EQ(copy.iChannels, 2);
    EXPECT_EQ(copy.iRate, GetParam().iRate);
    for (const auto& [pCopy, pReference] :
         {std::pair{&copy.a, &reference.a}, std::pair{&copy.b, &reference.b}}) {
        ASSERT_EQ(pCopy->Width(), pReference->Width());
        ASSERT_EQ(pCopy->Height(), pReference->Height());
        const Difference d = Compare(*pCopy, *pReference);
        EXPECT_EQ(d.iBeyondOne, 0);
        EXPECT_LT(d.iDiffering * 1000, d.iPixels); // fewer than 0.1 %
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, LosslessTest,
    testing::Values(FormatCase{"Wav24", ".wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
                    FormatCase{"Wav32", ".wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32},
                    FormatCase{"WavFloat", ".wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
                    FormatCase{"WavDouble", ".wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
                    FormatCase{"Extensible16", ".wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16},
                    FormatCase{"Extensible24", ".wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24},
                    FormatCase{"Rf64Float", ".rf64", SF_FORMAT_RF64 | SF_FORMAT_FLOAT},
                    FormatCase{"W64Of24", ".w64", SF_FORMAT_W64 | SF_FORMAT_PCM_24},
                    FormatCase{"Flac16", ".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                    FormatCase{"Flac24", ".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
                    FormatCase{"Aiff16", ".aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
                    FormatCase{"Aiff24", ".aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24}),
    [](const testing::TestParamInfo<FormatCase>& i) { return i.param.sName; });

using LossyTest = SoundFormatsTest;

// A lossy copy decodes at the sound's own rate and length, its codec's delay taken off, so its
// pictures have the reference's columns in their places. Their greys are close, not equal: the
// encoder drops what it deems unheard (the quiet noise), a fifth of the pixels of a 60 dB
// picture. Where the sound is loud (grey 160 and up, within 22 dB of the top) the mean
// difference stays within 4 greys (1 dB; measured 0.3 to 2.6); a sound one hop late or early
// gives 8 and more.
TEST_P(LossyTest, PicturesAreCloseToThoseOfTheSixteenBitWav) {
    Write(GetParam().iRate);
    const Pictures reference = Convert(sReference), copy = Convert(sCopy);
    ASSERT_TRUE(reference.messages.empty());
    EXPECT_TRUE(copy.messages.empty()) << copy.messages.front();
    ASSERT_EQ(copy.iChannels, 2);
    EXPECT_EQ(copy.iRate, GetParam().iRate);
    for (const auto& [pCopy, pReference] :
         {std::pair{&copy.a, &reference.a}, std::pair{&copy.b, &reference.b}}) {
        ASSERT_EQ(pCopy->Width(), pReference->Width());
        ASSERT_EQ(pCopy->Height(), pReference->Height());
        EXPECT_LE(BrightMeanDifference(*pCopy, *pReference), 4.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, LossyTest,
    testing::Values(FormatCase{"OggVorbis", ".ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
                    FormatCase{"Opus", ".opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000},
                    FormatCase{"Mp3", ".mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III}),
    [](const testing::TestParamInfo<FormatCase>& i) { return i.param.sName; });

// A 24-bit tone a quarter of a 16-bit step loud: cut to 16 bits it would be silence ("Empty
// data!"); its picture shows it on its bin, in every column.
TEST(DeepSoundTest, ToneBelowTheSixteenBitStepIsInThePicture) {
    const std::filesystem::path dir = test::TempDir();
    const int b = 40;
    std::vector<double> tone;
    for (int t = 0; t < 8192; ++t)
        tone.push_back(std::round(64 * std::cos(2 * M_PI * b * t / (2.0 * kN))) / 256);
    const std::string sName = (dir / "quiet.flac").string();
    ASSERT_TRUE(test::WriteSound(sName, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, 44100, tone));
    const Pictures r = Convert(sName);
    EXPECT_TRUE(r.messages.empty()) << r.messages.front();
    ASSERT_EQ(r.a.Width(), 2 * (8192 / (2 * kN)) - 1);
    for (int x = 0; x < r.a.Width(); ++x) EXPECT_EQ(RedOf(r.a.Pixel(x, kN - 1 - b)), 255) << x;
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace tessaly
