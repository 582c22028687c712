// The document's Repair: one step of the history changing exactly the selected pixels of each
// picture by the repair's rule, a cancel changing nothing, and with the loaded sound kept a
// noise burst over a tone repaired: the tone comes back at its level, the burst goes, and the
// samples away from the repaired columns are the source's to the bit.
#include "CoreSupport.h"
#include "Document.h"
#include "Repair.h"
#include "Selection.h"
#include "TestSupport.h"
#include "Wav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>

namespace tessaly {
namespace {

constexpr int N = 512;
constexpr int kRate = 44100;

struct TestFolder {
    const std::filesystem::path dir = test::TempDir();
    ~TestFolder() { std::filesystem::remove_all(dir); }
};

TLoadSettings LoadSettings() {
    TLoadSettings settings;
    settings.iBlock = N;
    settings.dRange = 60.0;
    return settings;
}

// A second of a 1 kHz tone over noise; with bBurst, a 40 ms burst of louder noise from 0.5 s.
std::vector<int> ToneAndNoise(bool bBurst, int iSeed = 5) {
    std::mt19937 random(iSeed);
    std::uniform_real_distribution<double> noise(-300, 300), burst(-3000, 3000);
    std::vector<int> v(kRate);
    for (int t = 0; t < kRate; ++t) {
        double d = 6000 * std::cos(2 * M_PI * 1000.0 * t / kRate) + noise(random);
        if (bBurst && t >= kRate / 2 && t < kRate / 2 + kRate / 25) d += burst(random);
        v[t] = static_cast<int>(std::lround(d));
    }
    return v;
}

QString WriteSound(const std::filesystem::path& dir, const std::vector<int>& samples,
                   int iChannels) {
    test::WavSpec spec;
    spec.iChannels = iChannels;
    test::WriteWav(dir / "sound.wav", spec, samples);
    ChannelChoice = 1; // both channels, asked of no one
    SetChooseChannel(nullptr);
    return QString::fromStdString((dir / "sound.wav").string());
}

// The columns whose frames hold the burst (frame x: samples x N .. x N + 2N), at every
// frequency but the lowest 40 Hz.
TSelection BurstRegion(int W) {
    TSelection selection;
    selection.SetSize(W, N);
    const int x0 = kRate / 2 / N - 1, x1 = (kRate / 2 + kRate / 25) / N + 1;
    selection.AddRect(x0, 0, x1, N - 1);
    return selection;
}

class DocumentRepairTest : public testing::TestWithParam<bool> {};

TEST_P(DocumentRepairTest, OneStepOfTheSelectedPixelsUndoneBitForBit) {
    const bool bStereo = GetParam();
    const TestFolder folder;
    test::RecordedMessages messages;
    {
        Document document(QString::fromStdString(folder.dir.string()));
        const std::vector<int> left = ToneAndNoise(true, 5), right = ToneAndNoise(true, 6);
        ASSERT_TRUE(document.Load(
            WriteSound(folder.dir, bStereo ? test::Interleave(left, right) : left, bStereo ? 2 : 1),
            LoadSettings(), nullptr));
        ASSERT_EQ(document.Stereo(), bStereo);
        const Bitmap before[2] = {*document.PictureA(), *document.PictureB()};
        const TSelection selection = BurstRegion(before[0].Width());
        const TPixelRuns runs = selection.Runs();
        test::CountingProgress progress;
        ASSERT_TRUE(document.RepairPixels(runs, TRepairAcross::Auto, 60.0, true, &progress));
        EXPECT_EQ(document.UndoCount(), 1);
        EXPECT_GT(progress.Steps(), 0);
        for (int k = 0; k < (bStereo ? 2 : 1); ++k) {
            Bitmap expected = before[k];
            RepairPixels(expected, runs, TRepairAcross::Time, 60.0, true);
            const Bitmap& after = k == 0 ? *document.PictureA() : *document.PictureB();
            EXPECT_EQ(after.Image(), expected.Image()) << "picture " << k;
            EXPECT_NE(after.Image(), before[k].Image()) << "picture " << k;
        }
        const Bitmap edited[2] = {*document.PictureA(), *document.PictureB()};
        for (int iRound = 0; iRound < 2; ++iRound) {
            ASSERT_TRUE(document.Undo());
            EXPECT_EQ(document.PictureA()->Image(), before[0].Image());
            EXPECT_EQ(document.PictureB()->Image(), before[1].Image());
            ASSERT_TRUE(document.Redo());
            EXPECT_EQ(document.PictureA()->Image(), edited[0].Image());
            EXPECT_EQ(document.PictureB()->Image(), edited[1].Image());
        }
    }
    EXPECT_TRUE(messages.entries.empty());
}

INSTANTIATE_TEST_SUITE_P(Channels, DocumentRepairTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Stereo" : "Mono";
                         });

TEST(DocumentRepairCancelTest, CancelLeavesPicturesAndHistoryAsTheyWere) {
    const TestFolder folder;
    test::RecordedMessages messages;
    Document document(QString::fromStdString(folder.dir.string()));
    ASSERT_TRUE(
        document.Load(WriteSound(folder.dir, ToneAndNoise(true), 1), LoadSettings(), nullptr));
    const Bitmap before = *document.PictureA();
    const TSelection selection = BurstRegion(before.Width());
    test::ScriptedCancel cancel(1);
    EXPECT_FALSE(document.RepairPixels(selection.Runs(), TRepairAcross::Time, 60.0, true, nullptr));
    EXPECT_EQ(document.PictureA()->Image(), before.Image());
    EXPECT_EQ(document.UndoCount(), 0);
    EXPECT_TRUE(messages.entries.empty());
}

// Everything selected: nothing around tells a level, nothing changes, no step is kept.
TEST(DocumentRepairCancelTest, NothingAroundTheSelectionMakesNoStep) {
    const TestFolder folder;
    test::RecordedMessages messages;
    Document document(QString::fromStdString(folder.dir.string()));
    ASSERT_TRUE(
        document.Load(WriteSound(folder.dir, ToneAndNoise(true), 1), LoadSettings(), nullptr));
    const Bitmap before = *document.PictureA();
    TSelection all;
    all.SetSize(before.Width(), before.Height());
    all.SelectAll();
    for (const TRepairAcross across : {TRepairAcross::Time, TRepairAcross::Frequency})
        EXPECT_FALSE(document.RepairPixels(all.Runs(), across, 60.0, true, nullptr));
    EXPECT_EQ(document.PictureA()->Image(), before.Image());
    EXPECT_EQ(document.UndoCount(), 0);
    EXPECT_TRUE(messages.entries.empty());
}

// The amplitude of frequency f over samples [iFrom, iTo).
double AmplitudeAt(const std::int16_t* p, int iFrom, int iTo, double f) {
    double c = 0, s = 0;
    for (int i = iFrom; i < iTo; ++i) {
        c += p[i] * std::cos(2 * M_PI * f * i / kRate);
        s += p[i] * std::sin(2 * M_PI * f * i / kRate);
    }
    return 2 * std::hypot(c, s) / (iTo - iFrom);
}

// The energy of the samples less the tone, over [iFrom, iTo), in dB.
double ResidueDb(const std::int16_t* p, int iFrom, int iTo) {
    double d = 0;
    for (int i = iFrom; i < iTo; ++i) {
        const double r = p[i] - 6000 * std::cos(2 * M_PI * 1000.0 * i / kRate);
        d += r * r;
    }
    return 10 * std::log10(d / (iTo - iFrom));
}

TEST(DocumentRepairKeptTest, BurstOverAToneGoesTheToneStaysTheRestIsTheSource) {
    const TestFolder folder;
    test::RecordedMessages messages;
    {
        Document document(QString::fromStdString(folder.dir.string()));
        document.SetKeepOriginal(true);
        const std::vector<int> damaged = ToneAndNoise(true), clean = ToneAndNoise(false);
        ASSERT_TRUE(document.Load(WriteSound(folder.dir, damaged, 1), LoadSettings(), nullptr));
        const TSelection selection = BurstRegion(document.PictureA()->Width());
        int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        ASSERT_TRUE(selection.Bounds(x0, x1, y0, y1));
        ASSERT_TRUE(
            document.RepairPixels(selection.Runs(), TRepairAcross::Auto, 60.0, true, nullptr));
        ASSERT_TRUE(document.PrepareSound(TSoundSettings{N, 60.0, true, kRate}, nullptr));
        const std::int16_t* p = document.Sound();
        ASSERT_EQ(document.SoundFrames(), kRate);
        // The frames of the repaired columns, one beside them either side that turns to the new
        // material, and their frames' reach: samples (x0 - 1) N .. (x1 + 3) N.
        const int t0 = (x0 - 1) * N, t1 = (x1 + 3) * N;
        int iOff = 0;
        for (int t = 0; t < kRate; ++t)
            if (t < t0 || t >= t1) iOff += p[t] != damaged[t];
        EXPECT_EQ(iOff, 0) << "away from the repaired columns: the source's samples";
        const int b0 = kRate / 2, b1 = kRate / 2 + kRate / 25; // the burst
        const double dTone = 20 * std::log10(AmplitudeAt(p, b0, b1, 1000) / 6000);
        EXPECT_NEAR(dTone, 0.0, 1.0) << "the tone through the burst's time";
        std::vector<std::int16_t> c16(clean.begin(), clean.end()),
            d16(damaged.begin(), damaged.end());
        const double dClean = ResidueDb(c16.data(), b0, b1),
                     dDamaged = ResidueDb(d16.data(), b0, b1);
        ASSERT_GT(dDamaged, dClean + 15);
        // What is not the tone: the noise as loud as it was (and the tone's few tenths of a dB
        // off), the burst's 20 dB gone.
        const double dResidue = ResidueDb(p, b0, b1);
        EXPECT_LT(dResidue, dClean + 6) << "the burst gone";
        EXPECT_GT(dResidue, dClean - 3) << "the noise left";
    }
    EXPECT_TRUE(messages.entries.empty());
}

} // namespace
} // namespace tessaly
