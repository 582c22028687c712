// Material a warp moved, made into sound with the loaded sound kept: it starts from the phases
// of where it came from, so that a block of columns moved in time sounds as the source moved.
#include "CoreSupport.h"
#include "Document.h"
#include "TestSupport.h"
#include "spectrogram/SpectrumSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

namespace tessaly {
namespace {

constexpr int N = 256;
constexpr int kWidth = 255;                         // columns of the picture
constexpr int kShift = 8;                           // columns it moves later
constexpr int kBurst0 = 136 * N, kBurst1 = 152 * N; // the burst's samples, inside the block
constexpr double kBin = 37.3;                       // the tone's bin position: between bins

// A tone burst with 10 ms fades in and out and a faint noise floor, so that every column has
// a picture of its own (the picture of n samples is 2 floor(n / 2N) - 1 columns wide).
std::vector<int> Burst() {
    std::vector<int> v((kWidth + 1) * N + N / 2);
    unsigned iNoise = 1;
    for (std::size_t t = 0; t < v.size(); ++t) {
        iNoise = iNoise * 1103515245u + 12345u;
        double d = static_cast<int>(iNoise >> 16 & 0xff) - 128.0;
        const int i = static_cast<int>(t);
        if (i >= kBurst0 && i < kBurst1) {
            const double dFade = std::min({1.0, (i - kBurst0) / 441.0, (kBurst1 - 1 - i) / 441.0});
            d += 12000 * dFade * std::sin(M_PI * kBin * i / N);
        }
        v[t] = static_cast<int>(std::lround(d));
    }
    return v;
}

// The lattice's columns 4 and 5 (of 9, over a box the picture's size) moved kShift later, from
// top to bottom: the columns between them move as a block, those either side stretch or
// squeeze.
TGridMoves BlockMoved() {
    SizeSurface box(kWidth, N);
    TGridedImage grid(&box);
    grid.SetGridSize(9, 2);
    for (int i : {4, 5})
        for (int j : {0, 1})
            grid.PlaceNode(i, j, grid.Node(i, j).GetX() + kShift, grid.Node(i, j).GetY(), true);
    return grid.Moves();
}

// A steady tone at bin position dBin with the same faint noise floor.
std::vector<int> Tone(double dBin) {
    std::vector<int> v((kWidth + 1) * N + N / 2);
    unsigned iNoise = 7;
    for (std::size_t t = 0; t < v.size(); ++t) {
        iNoise = iNoise * 1103515245u + 12345u;
        const double d = static_cast<int>(iNoise >> 16 & 0xff) - 128.0;
        v[t] = static_cast<int>(std::lround(d + 8000 * std::sin(M_PI * dBin * t / N)));
    }
    return v;
}

// The rows between the lattice's rows 6 and 7 (of 9: picture rows 192 to 224, bins 31 to 63),
// over its columns 3 to 5, moved up iBins rows: a band moved in frequency there, squeezed above
// and stretched below.
TGridMoves BandMoved(int iBins) {
    SizeSurface box(kWidth, N);
    TGridedImage grid(&box);
    grid.SetGridSize(9, 9);
    for (int i : {3, 4, 5})
        for (int j : {6, 7})
            grid.PlaceNode(i, j, grid.Node(i, j).GetX(), grid.Node(i, j).GetY() - iBins, true);
    return grid.Moves();
}

// The largest second difference of v over [t0, t1): a click is a corner in the wave.
template <class Get> double Sharpest(Get v, int t0, int t1) {
    double d = 0;
    for (int t = t0 + 1; t + 1 < t1; ++t) d = std::max(d, std::abs(v(t - 1) - 2 * v(t) + v(t + 1)));
    return d;
}

class MovedSoundTest : public testing::Test {
protected:
    MovedSoundTest() : m_dir(test::TempDir()), m_document(QString::fromStdString(m_dir.string())) {}
    ~MovedSoundTest() override {
        m_document.RemoveHistory();
        std::filesystem::remove_all(m_dir);
    }

    std::vector<int> KeptSound() {
        if (!m_document.PrepareSound(TSoundSettings{N, 60.0, true, 44100}, nullptr)) return {};
        return std::vector<int>(m_document.Sound(), m_document.Sound() + m_document.SoundFrames());
    }

    std::filesystem::path m_dir;
    Document m_document;
};

// The burst, moved kShift columns later as a block, is the source's burst moved: its pitch,
// its phases (within the picture's level steps) and edges no sharper than its own; Undo and
// Redo give the same sound again.
TEST_F(MovedSoundTest, ABurstMovedInTimeIsTheSourceMoved) {
    const std::vector<int> source = Burst();
    test::WriteWav(m_dir / "burst.wav", test::WavSpec{}, source);
    TLoadSettings settings;
    settings.iBlock = N;
    settings.dRange = 60.0;
    ASSERT_TRUE(
        m_document.Load(QString::fromStdString((m_dir / "burst.wav").string()), settings, nullptr));
    ASSERT_EQ(m_document.PictureA()->Width(), kWidth);
    ASSERT_TRUE(m_document.Apply(BlockMoved(), TGridMoves(), false, nullptr));
    m_document.SetKeepOriginal(true);
    const std::vector<int> made = KeptSound();
    ASSERT_GE(made.size(), static_cast<std::size_t>(kBurst1 + (kShift + 2) * N));

    const int D = kShift * N;
    const auto moved = [&](int t) { return static_cast<double>(source[t - D]); };
    const auto out = [&](int t) { return static_cast<double>(made[t]); };
    // The block's frames start from the source's own values (phases and, the greys being the
    // origin's, magnitudes) and are a consistent signal, which the rounds leave as it is: only
    // the 16-bit rounding (-90 dB) and the frames either side of the block, remade from the
    // picture, reach the burst; -40 dB leaves room for them and none for a burst of other
    // phases (about +5 dB) or of the picture's levels (about -20 dB).
    double dError = 0, dEnergy = 0;
    for (int t = kBurst0 + D - N; t < kBurst1 + D + N; ++t) {
        dError += (out(t) - moved(t)) * (out(t) - moved(t));
        dEnergy += moved(t) * moved(t);
    }
    EXPECT_LT(10 * std::log10(dError / dEnergy), -40.0);

    const std::vector<double> madeBurst(made.begin() + kBurst0 + D, made.begin() + kBurst1 + D);
    const std::vector<double> sourceBurst(source.begin() + kBurst0, source.begin() + kBurst1);
    EXPECT_EQ(test::DominantBin(madeBurst, 4 * N, N), test::DominantBin(sourceBurst, 4 * N, N));
    for (int iEdge : {kBurst0, kBurst1}) {
        const double dOwn = Sharpest(moved, iEdge + D - N, iEdge + D + N);
        EXPECT_LE(Sharpest(out, iEdge + D - N, iEdge + D + N), 1.1 * dOwn) << iEdge;
    }

    ASSERT_TRUE(m_document.Undo());
    const std::vector<int> undone = KeptSound();
    ASSERT_LE(undone.size(), source.size());
    EXPECT_EQ(undone, std::vector<int>(source.begin(), source.begin() + undone.size()))
        << "no edit: the source";
    ASSERT_TRUE(m_document.Redo());
    EXPECT_EQ(KeptSound(), made) << "the warp again";
}

// A tone moved up an odd number of bins over a stretch of columns: its frames turn pi dk
// from one to the next, else each would cancel its neighbours where they overlap. In the
// middle of the stretch the sound is one steady sine at the new pitch: what a sine of that
// frequency leaves unexplained there lies below -30 dB: the noise floor's own share is -38 dB
// (rms 74 against the tone's 5657); frames whose neighbours cancel them leave -4 dB or more.
TEST_F(MovedSoundTest, AToneMovedInFrequencyIsOneSteadySineAtItsNewPitch) {
    constexpr double kTone = 40.3;
    constexpr int kBins = 9;
    test::WriteWav(m_dir / "tone.wav", test::WavSpec{}, Tone(kTone));
    TLoadSettings settings;
    settings.iBlock = N;
    settings.dRange = 60.0;
    ASSERT_TRUE(
        m_document.Load(QString::fromStdString((m_dir / "tone.wav").string()), settings, nullptr));
    ASSERT_TRUE(m_document.Apply(BandMoved(kBins), TGridMoves(), false, nullptr));
    m_document.SetKeepOriginal(true);
    const std::vector<int> made = KeptSound();
    // Lattice columns 3 and 5 stand at 95.6 and 159.4: the middle of the stretch between.
    const int t0 = 112 * N, t1 = 144 * N;
    ASSERT_GE(made.size(), static_cast<std::size_t>(t1));
    const double w = M_PI * (kTone + kBins) / N;
    double cc = 0, cs = 0, ss = 0, yc = 0, ys = 0, yy = 0;
    for (int t = t0; t < t1; ++t) {
        const double c = std::cos(w * t), s = std::sin(w * t), y = made[t];
        cc += c * c;
        cs += c * s;
        ss += s * s;
        yc += y * c;
        ys += y * s;
        yy += y * y;
    }
    const double det = cc * ss - cs * cs;
    const double a = (yc * ss - ys * cs) / det, b = (ys * cc - yc * cs) / det;
    const double dExplained = a * yc + b * ys;
    EXPECT_GT(std::hypot(a, b), 4000) << "the tone at its new pitch";
    EXPECT_LT(10 * std::log10((yy - dExplained) / yy), -30.0);
}

} // namespace
} // namespace tessaly
