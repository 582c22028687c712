// Where the document's content, its history and the sound made of it meet: an edit is one step
// of the history wherever it comes, and what the kept sound, a stream and a band's sound make
// of the pictures follows every edit.
#include "CoreSupport.h"
#include "Document.h"
#include "TestSupport.h"
#include "Wav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <vector>

namespace tessaly {
namespace {

constexpr int kRate = 44100, N = 256;

// The level of a frequency over samples [t0, t1) of one channel, in dB of full scale.
double LevelDb(const std::int16_t* p, int C, int c, int t0, int t1, double dHz) {
    double re = 0.0, im = 0.0;
    for (int t = t0; t < t1; ++t) {
        const double w = 2 * M_PI * dHz * t / kRate;
        re += p[static_cast<std::size_t>(t) * C + c] * std::cos(w);
        im += p[static_cast<std::size_t>(t) * C + c] * std::sin(w);
    }
    return 20 * std::log10(2 * std::hypot(re, im) / (t1 - t0) / 32768.0 + 1e-12);
}

// One node of a 5 x 5 lattice over a box of 400 x 300 dragged (its cells: the first half of
// the columns, the lower half of the bins): a warp whose material has origins.
TGridMoves OneNodeMoved() {
    SizeSurface box(400, 300);
    TGridedImage grid(&box);
    grid.SetGridSize(5, 5);
    grid.PlaceNode(1, 3, grid.Node(1, 3).GetX() + 25, grid.Node(1, 3).GetY() + 15, true);
    return grid.Moves();
}

class DocumentSeamsTest : public ::testing::Test {
protected:
    void SetUp() override { m_dir = test::TempDir(); }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // A tone of 2 kHz in each channel (stereo: 3 kHz in the second too), 1.5 s, block 256.
    void Load(Document& document, bool bStereo) {
        std::vector<int> left = test::Tone(66150, 2000, 8000, kRate);
        test::WavSpec spec;
        spec.iChannels = bStereo ? 2 : 1;
        const std::filesystem::path file = m_dir / "tone.wav";
        test::WriteWav(file, spec,
                       bStereo ? test::Interleave(left, test::Tone(66150, 3000, 8000, kRate))
                               : left);
        ChannelChoice = 1;
        SetChooseChannel(nullptr);
        TLoadSettings settings;
        settings.iBlock = N;
        settings.dRange = 60.0;
        ASSERT_TRUE(document.Load(QString::fromStdString(file.string()), settings, nullptr));
    }
    // Every column's rows of bins k0 .. k1 (inclusive).
    TPixelRuns Band(const Document& document, int k0, int k1) const {
        TPixelRuns runs;
        for (int x = 0; x < document.PictureA().Width(); ++x)
            runs.push_back({x, N - 1 - k1, N - k0});
        return runs;
    }
    TSoundSettings Settings() const { return {N, 60.0, true, kRate}; }

    std::filesystem::path m_dir;
    test::RecordedMessages m_messages;
};

// An edit after Undo is a new step: the steps to redo go, and Redo brings nothing back over it;
// Undo then returns to the pictures before the edit.
struct EditCase {
    const char* pName;
    std::function<bool(Document&, const TPixelRuns&)> edit;
};
void PrintTo(const EditCase& c, std::ostream* pOut) { *pOut << c.pName; }
class EditAfterUndoTest : public DocumentSeamsTest,
                          public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditAfterUndoTest, DropsTheStepsToRedo) {
    Document document(QString::fromStdString(m_dir.string()));
    Load(document, false);
    const Bitmap loaded = *document.PictureA();
    ASSERT_TRUE(document.Apply(OneNodeMoved(), TGridMoves(), false, nullptr));
    ASSERT_TRUE(document.Undo());
    ASSERT_EQ(document.RedoCount(), 1);
    const TPixelRuns runs = {{10, 100, 140}, {11, 100, 140}, {12, 90, 150}};
    ASSERT_TRUE(GetParam().edit(document, runs));
    EXPECT_EQ(document.UndoCount(), 1);
    EXPECT_EQ(document.RedoCount(), 0);
    const Bitmap edited = *document.PictureA();
    EXPECT_FALSE(document.Redo());
    EXPECT_EQ(document.PictureA()->Pixel(11, 120), edited.Pixel(11, 120));
    ASSERT_TRUE(document.Undo());
    for (const TPixelRun& run : runs)
        for (int y = run.y0; y < run.y1; ++y)
            ASSERT_EQ(document.PictureA()->Pixel(run.x, y), loaded.Pixel(run.x, y));
    ASSERT_TRUE(document.Redo());
    EXPECT_EQ(document.PictureA()->Pixel(11, 120), edited.Pixel(11, 120));
}

INSTANTIATE_TEST_SUITE_P(
    Edits, EditAfterUndoTest,
    ::testing::Values(
        EditCase{"Erase", [](Document& d, const TPixelRuns& r) { return d.ErasePixels(r); }},
        EditCase{"Gain",
                 [](Document& d, const TPixelRuns& r) { return d.GainPixels(r, 9.0, 60.0, true); }},
        EditCase{"Fade", [](Document& d,
                            const TPixelRuns& r) { return d.FadePixels(r, true, 60.0, true); }},
        EditCase{"Paste",
                 [](Document& d, const TPixelRuns&) {
                     TSelection selection;
                     selection.SetSize(d.PictureA()->Width(), d.PictureA()->Height());
                     selection.AddRect(40, 60, 43, 100);
                     return d.PastePixels(d.CopyPixels(selection), 10, 100);
                 }}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.pName); });

// An edit in place after a warp is recorded like the warp: the kept sound no longer takes the
// edited band's material from where the warp found it, in the warp's cells as elsewhere.
struct KeptEditCase {
    const char* pName;
    double dGainDb; // -inf: an erase
    double dMostDb; // the edited tone's level against the source's, at most
};
void PrintTo(const KeptEditCase& c, std::ostream* pOut) { *pOut << c.pName; }
class KeptEditAfterWarpTest : public DocumentSeamsTest,
                              public ::testing::WithParamInterface<KeptEditCase> {};

TEST_P(KeptEditAfterWarpTest, KeepsTheEditInTheKeptSound) {
    Document document(QString::fromStdString(m_dir.string()));
    Load(document, false);
    document.SetKeepOriginal(true);
    ASSERT_TRUE(document.PrepareSound(Settings(), nullptr));
    const int iFrames = document.SoundFrames();
    const std::vector<std::int16_t> source(document.Sound(), document.Sound() + iFrames);
    ASSERT_TRUE(document.Apply(OneNodeMoved(), TGridMoves(), false, nullptr));
    const int k = static_cast<int>(std::lround(2000.0 * 2 * N / kRate)); // the tone's bin
    const TPixelRuns band = Band(document, k - 6, k + 6);
    ASSERT_TRUE(std::isinf(GetParam().dGainDb)
                    ? document.ErasePixels(band)
                    : document.GainPixels(band, GetParam().dGainDb, 60.0, true));
    ASSERT_TRUE(document.PrepareSound(Settings(), nullptr));
    for (const auto& [t0, t1] :
         {std::pair{iFrames / 8, iFrames * 3 / 8}, std::pair{iFrames * 5 / 8, iFrames * 7 / 8}}) {
        const double dSource = LevelDb(source.data(), 1, 0, t0, t1, 2000.0);
        const double dKept = LevelDb(document.Sound(), 1, 0, t0, t1, 2000.0);
        EXPECT_LT(dKept - dSource, GetParam().dMostDb) << "frames " << t0 << " to " << t1;
    }
}

INSTANTIATE_TEST_SUITE_P(Edits, KeptEditAfterWarpTest,
                         ::testing::Values(KeptEditCase{"Erase", -INFINITY, -40.0},
                                           KeptEditCase{"Gain", -36.0, -24.0}),
                         [](const ::testing::TestParamInfo<KeptEditCase>& info) {
                             return std::string(info.param.pName);
                         });

// A gain of a band is heard at its dB in the kept sound, in log and in linear scale alike.
struct KeptGainCase {
    const char* pName;
    bool bLog;
    double dDb;
};
void PrintTo(const KeptGainCase& c, std::ostream* pOut) { *pOut << c.pName; }
class KeptGainTest : public DocumentSeamsTest,
                     public ::testing::WithParamInterface<KeptGainCase> {};

TEST_P(KeptGainTest, TheBandSoundsAtItsGain) {
    const KeptGainCase& c = GetParam();
    Document document(QString::fromStdString(m_dir.string()));
    std::vector<int> tone = test::Tone(66150, 2000, 8000, kRate);
    test::WriteWav(m_dir / "tone.wav", test::WavSpec(), tone);
    TLoadSettings load;
    load.iBlock = N;
    load.dRange = 60.0;
    load.bLog = c.bLog;
    ASSERT_TRUE(
        document.Load(QString::fromStdString((m_dir / "tone.wav").string()), load, nullptr));
    const int k = static_cast<int>(std::lround(2000.0 * 2 * N / kRate));
    ASSERT_TRUE(document.GainPixels(Band(document, k - 8, k + 8), c.dDb, 60.0, c.bLog));
    document.SetKeepOriginal(true);
    const TSoundSettings settings{N, 60.0, c.bLog, kRate};
    ASSERT_TRUE(document.PrepareSound(settings, nullptr));
    const int iFrames = document.SoundFrames();
    std::vector<std::int16_t> source(tone.begin(), tone.end());
    const double dSource = LevelDb(source.data(), 1, 0, iFrames / 4, iFrames * 3 / 4, 2000.0);
    const double dKept = LevelDb(document.Sound(), 1, 0, iFrames / 4, iFrames * 3 / 4, 2000.0);
    EXPECT_NEAR(dKept - dSource, c.dDb, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Scales, KeptGainTest,
                         ::testing::Values(KeptGainCase{"LogDown12", true, -12.0},
                                           KeptGainCase{"LogDown20", true, -20.0},
                                           KeptGainCase{"LinearDown12", false, -12.0},
                                           KeptGainCase{"LinearDown20", false, -20.0}),
                         [](const ::testing::TestParamInfo<KeptGainCase>& info) {
                             return std::string(info.param.pName);
                         });

// The stereo pair's second file: "_b" before the extension, the dots of the name kept.
TEST_F(DocumentSeamsTest, TheSecondPictureOfAPairKeepsTheNamesDots) {
    Document document(QString::fromStdString(m_dir.string()));
    Load(document, true);
    ASSERT_TRUE(document.Stereo());
    ASSERT_TRUE(document.SavePictures(QString::fromStdString((m_dir / "a.b.bmp").string())));
    EXPECT_TRUE(std::filesystem::exists(m_dir / "a.b.bmp"));
    EXPECT_TRUE(std::filesystem::exists(m_dir / "a.b_b.bmp"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "a_b.bmp"));
}

// A band's sound holds every row selected: a one-row band around the tone's bin sounds.
TEST_F(DocumentSeamsTest, ABandOfOneRowSoundsItsRow) {
    Document document(QString::fromStdString(m_dir.string()));
    Load(document, false);
    const int k = static_cast<int>(std::lround(2000.0 * 2 * N / kRate));
    TSelection selection;
    selection.SetSize(document.PictureA()->Width(), N);
    selection.AddRect(20, N - 1 - k, 200, N - k); // rows [y0, y1): the tone's row alone
    int iFrames = 0;
    const std::unique_ptr<std::int16_t[]> pBand =
        document.SelectionSound(selection, Settings(), nullptr, iFrames);
    ASSERT_TRUE(pBand);
    ASSERT_EQ(iFrames, 180 * N);
    EXPECT_GT(LevelDb(pBand.get(), 1, 0, iFrames / 4, iFrames * 3 / 4, k * kRate / (2.0 * N)),
              -30.0);
}

// Keep original unticked lets the kept pieces go with the sound: the next stream is the
// simple one, made of the pictures.
TEST_F(DocumentSeamsTest, UntickingKeepOriginalStreamsThePicturesAgain) {
    Document document(QString::fromStdString(m_dir.string()));
    Load(document, false);
    ASSERT_TRUE(document.ErasePixels({{30, 10, 60}}));
    document.SetKeepOriginal(true);
    ASSERT_TRUE(document.PrepareStream(Settings(), nullptr));
    ASSERT_EQ(document.Prepared().Stream(), PreparedSound::StreamKind::KeptPieces);
    document.SetKeepOriginal(false);
    EXPECT_FALSE(document.HasStream());
    ASSERT_TRUE(document.PrepareStream(Settings(), nullptr));
    EXPECT_EQ(document.Prepared().Stream(), PreparedSound::StreamKind::Simple);
    EXPECT_EQ(document.StreamFrames(), std::int64_t(N) * document.PictureA()->Width());
}

// A picture wider than the columns measured exactly takes its simple stream's level from a
// spread of columns that reaches the last ones: loud only at its end, the stream there is the
// whole sound's.
TEST_F(DocumentSeamsTest, TheLevelsSpreadReachesThePicturesLastColumns) {
    Document document(QString::fromStdString(m_dir.string()));
    const int W = PreparedSound::kExactPeakColumns + 500, M = 32;
    Bitmap picture(W, M);
    for (int x = W - 3; x < W; ++x) picture.SetPixel(x, M / 2, Grey(255));
    for (int x = 0; x < W - 3; ++x) picture.SetPixel(x, M / 2, Grey(40));
    const std::filesystem::path file = m_dir / "end.bmp";
    ASSERT_TRUE(picture.SaveBmp(QString::fromStdString(file.string())));
    ASSERT_TRUE(document.Load(QString::fromStdString(file.string()), TLoadSettings(), nullptr));
    const TSoundSettings settings{M, 60.0, true, kRate};
    ASSERT_TRUE(document.PrepareStream(settings, nullptr));
    const std::int64_t iFrom = std::int64_t(W - 8) * M, iTo = std::int64_t(W) * M;
    std::unique_ptr<PlayStream> pStream = document.OpenStream(iFrom, iTo, false);
    ASSERT_TRUE(pStream);
    std::vector<std::int16_t> streamed(static_cast<std::size_t>(iTo - iFrom));
    std::int64_t iGot = 0;
    while (iGot < iTo - iFrom) {
        pStream->WaitForFrames(1);
        const std::int64_t n = pStream->Read(streamed.data() + iGot, iTo - iFrom - iGot);
        if (n == 0 && pStream->Ended()) break;
        iGot += n;
    }
    ASSERT_EQ(iGot, iTo - iFrom);
    pStream.reset();
    ASSERT_TRUE(document.PrepareSound(settings, nullptr)); // the same start phases
    int iDiffering = 0;
    for (std::int64_t t = iFrom; t < iTo; ++t)
        iDiffering += std::abs(streamed[t - iFrom] - document.Sound()[t]) > 1;
    EXPECT_EQ(iDiffering, 0);
}

} // namespace
} // namespace tessaly
