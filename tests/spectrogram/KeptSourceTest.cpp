// Sound that keeps the loaded sound outside the edits: the source back to the bit where the
// pictures are as it made them, edits made anew between its own frames, joins without clicks.
#include "CoreSupport.h"
#include "Spectrogram.h"
#include "TestSupport.h"
#include "Wav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <vector>

namespace tessaly {
namespace {

constexpr int N = 256;

// Two gliding tones with a slow swell, a click every 0.3 s and a little noise.
std::vector<int> Material(int n, int iSeed) {
    std::mt19937 random(iSeed);
    std::vector<int> v(n);
    double p1 = 0, p2 = 0;
    for (int t = 0; t < n; ++t) {
        const double s = t / 44100.0;
        p1 += 2 * M_PI * (440 + 90 * std::sin(s * 2.1 + iSeed)) / 44100;
        p2 += 2 * M_PI * (1800 + 300 * std::sin(s * 1.3)) / 44100;
        const double swell = 0.6 + 0.4 * std::sin(s * 5.0);
        v[t] = static_cast<int>(7000 * swell * std::sin(p1) + 3000 * std::sin(p2) +
                                ((t % 13230) < 8 ? 9000 : 0) + static_cast<int>(random() % 401) - 200);
    }
    return v;
}

struct Loaded {
    Bitmap a, b;
    SoundSource source;
    std::vector<int> samples; // interleaved, as written
};

Loaded Load(const std::vector<int>& samples, int iChannels) {
    const std::filesystem::path dir = test::TempDir();
    test::WavSpec spec;
    spec.iChannels = iChannels;
    test::WriteWav(dir / "in.wav", spec, samples);
    Loaded loaded;
    loaded.samples = samples;
    int iUsed = 0, iRate = 0;
    ChannelChoice = 1;
    SetChooseChannel(nullptr);
    SoundToImages((dir / "in.wav").string(), &loaded.a, &loaded.b, iUsed, iRate, 60, 2 * N, true,
                  nullptr, &loaded.source);
    return loaded;
}

std::unique_ptr<std::int16_t[]> Kept(const Loaded& l, const Bitmap& a, const Bitmap* pB, int& iLength) {
    iLength = N;
    return MakeSound({.pImageA = &a,
                      .pImageB = pB,
                      .stereo = pB != nullptr,
                      .iBlockSize = iLength,
                      .phase = PhaseModel::Kept,
                      .pSource = &l.source},
                     iLength);
}

// Spectral convergence (dB) of channel c of a sound against the picture's amplitudes over the
// given columns, at the picture's own frames, after the best scale.
double ConvergenceDb(const std::int16_t* p, int C, int c, const Bitmap& picture,
                     const std::vector<int>& columns) {
    double dCross = 0, dS = 0, dP = 0;
    std::vector<std::vector<double>> s, m;
    for (int x : columns) {
        Block frame(2 * N);
        for (int t = 0; t < 2 * N; ++t)
            frame[t] = p[(static_cast<std::size_t>(x) * N + t) * C + c] * (0.5 - 0.5 * std::cos(M_PI * t / N));
        frame.FFT();
        Block column(N);
        ReadColumnAmplitudes(column, picture, x, true, 60);
        std::vector<double> ms(N), mp(N);
        for (int k = 1; k < N; ++k) {
            ms[k] = std::hypot(frame[k], frame[N + k]);
            mp[k] = column[k];
            dCross += ms[k] * mp[k];
            dS += ms[k] * ms[k];
            dP += mp[k] * mp[k];
        }
        s.push_back(ms);
        m.push_back(mp);
    }
    const double a = dCross / dS;
    double dError = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
        for (int k = 1; k < N; ++k) dError += std::pow(m[i][k] - a * s[i][k], 2);
    return 10 * std::log10(dError / dP);
}

TEST(KeptSourceTest, WithoutAnEditTheSourceComesBackToTheBit) {
    for (int iChannels : {1, 2}) {
        std::vector<int> samples = Material(44100, 1);
        if (iChannels == 2) samples = test::Interleave(samples, Material(44100, 2));
        const Loaded l = Load(samples, iChannels);
        ASSERT_FALSE(l.a.IsEmpty());
        int iLength = 0;
        const auto pSound = Kept(l, l.a, iChannels == 2 ? &l.b : nullptr, iLength);
        ASSERT_TRUE(pSound);
        ASSERT_EQ(iLength, N * l.a.Width());
        for (int i = 0; i < iLength * iChannels; ++i) ASSERT_EQ(pSound[i], samples[i]) << iChannels << " " << i;
    }
}

// Columns [100, 110) moved up by 12 rows: only samples within a frame of them change, the new
// stretch follows the edited picture as closely as the rebuilt phases follow a whole picture,
// and the joins are no steeper than the sound around them.
TEST(KeptSourceTest, AnEditChangesOnlyItsNeighbourhoodWithoutClicks) {
    const std::vector<int> samples = Material(44100 * 2, 3);
    const Loaded l = Load(samples, 1);
    Bitmap edited = l.a;
    const int a = 100, b = 110;
    for (int x = a; x < b; ++x)
        for (int y = 0; y < N; ++y) edited.SetPixel(x, y, l.a.Pixel(x, std::min(N - 1, y + 12)));
    int iLength = 0;
    const auto pSound = Kept(l, edited, nullptr, iLength);
    ASSERT_TRUE(pSound);
    const int iFrom = (a - 2) * N, iTo = (b + 3) * N; // a frame (2N) either side of the change
    bool bChanged = false;
    for (int i = 0; i < iLength; ++i) {
        if (i < iFrom || i >= iTo) ASSERT_EQ(pSound[i], samples[i]) << i;
        else bChanged = bChanged || pSound[i] != samples[i];
    }
    EXPECT_TRUE(bChanged);

    // At the edit, against the edited picture: as close as the rebuilt phases made from the
    // whole edited picture come there.
    std::vector<int> changed;
    for (int x = a; x < b; ++x) changed.push_back(x);
    int iRebuiltLength = N;
    const auto pRebuilt =
        MakeSound({.pImageA = &edited, .iBlockSize = iRebuiltLength, .phase = PhaseModel::Rebuilt},
                  iRebuiltLength);
    const double dKept = ConvergenceDb(pSound.get(), 1, 0, edited, changed);
    const double dRebuilt = ConvergenceDb(pRebuilt.get(), 1, 0, edited, changed);
    EXPECT_LE(dKept, dRebuilt) << "kept " << dKept << " dB, rebuilt " << dRebuilt << " dB";

    // The steepest step at each join within the steepest of the source and of the new stretch.
    const auto steepest = [&](auto get, int i0, int i1) {
        int d = 0;
        for (int i = std::max(i0, 1); i < i1; ++i) d = std::max(d, std::abs(get(i) - get(i - 1)));
        return d;
    };
    const auto out = [&](int i) { return static_cast<int>(pSound[i]); };
    const auto in = [&](int i) { return samples[i]; };
    const int iInside = steepest(out, (a + 1) * N, b * N);
    for (int iJoin : {a * N, (b + 1) * N}) {
        const int iNear = std::max(steepest(in, iJoin - 2 * N, iJoin + 2 * N), iInside);
        EXPECT_LE(steepest(out, iJoin - N, iJoin + N), iNear) << iJoin;
    }
}

// A source spilled to a file gives the same sound; once the file is gone, the sound says so
// and has rebuilt phases.
TEST(KeptSourceTest, ASpilledSourceIsReadBackAndAMissingOneSaidSo) {
    const std::vector<int> samples = Material(44100, 6);
    Loaded l = Load(samples, 1);
    const std::filesystem::path file = test::TempDir() / "source";
    ASSERT_TRUE(l.source.Spill(file.string()));
    EXPECT_FALSE(l.source.pSamples);
    int iLength = 0;
    const auto pSound = Kept(l, l.a, nullptr, iLength);
    ASSERT_TRUE(pSound);
    for (int i = 0; i < iLength; ++i) ASSERT_EQ(pSound[i], samples[i]) << i;

    test::RecordedMessages messages;
    std::filesystem::remove(file);
    const auto pRebuilt = Kept(l, l.a, nullptr, iLength);
    ASSERT_TRUE(pRebuilt);
    ASSERT_EQ(messages.entries.size(), 1u);
    EXPECT_NE(messages.entries[0].sText.find("can not be read"), std::string::npos);
    int iRebuilt = N;
    const auto pDirect = MakeSound(
        {.pImageA = &l.a, .iBlockSize = iRebuilt, .phase = PhaseModel::Rebuilt}, iRebuilt);
    for (int i = 0; i < iLength; ++i) ASSERT_EQ(pRebuilt[i], pDirect[i]);
}

// Two edits a few columns apart are made each by itself: the source stands between them.
TEST(KeptSourceTest, BetweenTwoCloseEditsTheSourceStands) {
    const std::vector<int> samples = Material(44100, 5);
    const Loaded l = Load(samples, 1);
    Bitmap edited = l.a;
    for (int x : {100, 101, 102, 103, 112, 113, 114, 115})
        for (int y = 0; y < N; ++y) edited.SetPixel(x, y, l.a.Pixel(x, std::min(N - 1, y + 9)));
    int iLength = 0;
    const auto pSound = Kept(l, edited, nullptr, iLength);
    ASSERT_TRUE(pSound);
    for (int i = 107 * N; i < 110 * N; ++i) ASSERT_EQ(pSound[i], samples[i]) << i;
    EXPECT_NE(std::vector<std::int16_t>(pSound.get() + 100 * N, pSound.get() + 104 * N),
              std::vector<std::int16_t>(samples.begin() + 100 * N, samples.begin() + 104 * N));
}

TEST(KeptSourceTest, ASourceThatDoesNotFitGivesTheRebuiltSound) {
    const Loaded l = Load(Material(44100, 4), 1);
    Bitmap narrower(l.a.Width() - 1, N);
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < narrower.Width(); ++x) narrower.SetPixel(x, y, l.a.Pixel(x, y));
    int iKept = 0, iRebuilt = N;
    const auto pKept = Kept(l, narrower, nullptr, iKept);
    const auto pRebuilt = MakeSound(
        {.pImageA = &narrower, .iBlockSize = iRebuilt, .phase = PhaseModel::Rebuilt}, iRebuilt);
    ASSERT_EQ(iKept, iRebuilt);
    for (int i = 0; i < iKept; ++i) ASSERT_EQ(pKept[i], pRebuilt[i]);
    // Every column changed: nothing of the source stands.
    Bitmap black(l.a.Width(), N);
    const auto pBlack = Kept(l, black, nullptr, iKept);
    for (int i = 0; i < iKept; ++i) ASSERT_EQ(pBlack[i], 0);
}

} // namespace
} // namespace tessaly
