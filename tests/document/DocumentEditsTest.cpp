// The document's edits of a selection: exactly the selected pixels change, by the edit's rule,
// in each picture; Undo and Redo give the pictures back bit for bit; the sound of a selection
// alone; an erased band with the loaded sound kept.
#include "CoreSupport.h"
#include "Document.h"
#include "GridedImage.h"
#include "PaintSurface.h"
#include "PixelEdits.h"
#include "Selection.h"
#include "SoundFile.h"
#include "TestSupport.h"
#include "Wav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>

namespace tessaly {
namespace {

constexpr int kBlock = 64;

// The running test's folder, gone with it however the test ends.
struct TestFolder {
    const std::filesystem::path dir = test::TempDir();
    ~TestFolder() { std::filesystem::remove_all(dir); }
};

TLoadSettings LoadSettings(int iBlock = kBlock) {
    TLoadSettings settings;
    settings.iBlock = iBlock;
    settings.dRange = 60.0;
    return settings;
}

// A picture with red, green and blue of their own in every pixel, or a stereo sound of noise.
enum class Kind { MonoPicture, StereoSound };

QString MakeContent(Kind kind, const std::filesystem::path& dir) {
    if (kind == Kind::MonoPicture) {
        Bitmap picture(48, 40);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 48; ++x)
                picture.SetPixel(x, y, (x * 5) | (y * 6) << 8 | ((x ^ y) * 4) << 16);
        const QString sFile = QString::fromStdString((dir / "picture.bmp").string());
        EXPECT_TRUE(picture.SaveBmp(sFile));
        return sFile;
    }
    std::mt19937 random(3);
    std::vector<int> left(4096), right(4096);
    for (int& v : left) v = static_cast<int>(random() % 20001) - 10000;
    for (int& v : right) v = static_cast<int>(random() % 2001) - 1000;
    test::WavSpec spec;
    spec.iChannels = 2;
    test::WriteWav(dir / "sound.wav", spec, test::Interleave(left, right));
    ChannelChoice = 1; // both channels, asked of no one
    SetChooseChannel(nullptr);
    return QString::fromStdString((dir / "sound.wav").string());
}

// A rectangle and a stamp, less a hole: runs of several lengths in a column, and columns
// with more than one run.
TSelection Region(const Bitmap& picture) {
    TSelection selection;
    selection.SetSize(picture.Width(), picture.Height());
    selection.AddRect(5, 4, 20, 18);
    selection.RemoveRect(9, 8, 13, 12);
    selection.AddEllipse(30, 25, 6, 5);
    return selection;
}

struct Edit {
    const char* pName;
    char cKind; // E erase, G gain, P paste
    double dDb; // of a gain
    bool bLog;  // of a gain
    int dx, dy; // of a paste: from the selection's place
};
void PrintTo(const Edit& edit, std::ostream* pOut) { *pOut << edit.pName; }

const Edit kEdits[] = {
    {"Erase", 'E', 0, true, 0, 0},
    {"GainUpLog", 'G', 9.0, true, 0, 0},
    {"GainDownLog", 'G', -20.0, true, 0, 0},
    {"GainDownLinear", 'G', -6.0, false, 0, 0},
    {"PasteRightAndUp", 'P', 0, true, 14, -3},
    {"PastePastTheEdge", 'P', 0, true, 20, 9},
    {"FadeInLog", 'I', 0, true, 0, 0},
    {"FadeOutLinear", 'O', 0, false, 0, 0},
};

// What the edit makes of pixel (x, y) of picture `before`.
Color Expected(const Edit& edit, const Bitmap& before, const TSelection& selection, int x, int y) {
    if (edit.cKind == 'P') {
        const int xFrom = x - edit.dx, yFrom = y - edit.dy;
        return selection.Contains(xFrom, yFrom) ? before.Pixel(xFrom, yFrom) : before.Pixel(x, y);
    }
    const Color c = before.Pixel(x, y);
    if (!selection.Contains(x, y)) return c;
    if (edit.cKind == 'E') return Grey(0);
    double dDb = edit.dDb;
    if (edit.cKind == 'I' || edit.cKind == 'O') { // the share of the selection's columns
        int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        selection.Bounds(x0, x1, y0, y1);
        const double dShare = (edit.cKind == 'I' ? x - x0 + 0.5 : x1 - x + 0.5) / (x1 - x0 + 1);
        dDb = 20 * std::log10(dShare);
    }
    const auto gained = [&](int v) { return GainedGrey(v, dDb, 60.0, edit.bLog); };
    return static_cast<Color>(gained(RedOf(c)) | gained(GreenOf(c)) << 8 | gained(BlueOf(c)) << 16);
}

class DocumentEditTest : public testing::TestWithParam<std::tuple<Edit, Kind>> {};

TEST_P(DocumentEditTest, ChangesExactlyTheSelectedPixelsAndUndoesBitForBit) {
    const auto& [edit, kind] = GetParam();
    const TestFolder folder;
    const std::filesystem::path& dir = folder.dir;
    test::RecordedMessages messages;
    {
        Document editable(QString::fromStdString(dir.string()));
        const Document& document = editable;
        ASSERT_TRUE(editable.Load(MakeContent(kind, dir), LoadSettings(), nullptr));
        const int iPictures = document.Stereo() ? 2 : 1;
        ASSERT_EQ(iPictures, kind == Kind::StereoSound ? 2 : 1);
        const Bitmap before[2] = {document.PictureA(), document.PictureB()};
        const TSelection selection = Region(before[0]);
        ASSERT_TRUE(editable.PrepareSound(TSoundSettings{kBlock, 60.0, true, 44100}, nullptr));
        bool bDone = false;
        if (edit.cKind == 'E') {
            bDone = editable.ErasePixels(selection.Runs());
        } else if (edit.cKind == 'G') {
            bDone = editable.GainPixels(selection.Runs(), edit.dDb, 60.0, edit.bLog);
        } else if (edit.cKind == 'I' || edit.cKind == 'O') {
            bDone = editable.FadePixels(selection.Runs(), edit.cKind == 'I', 60.0, edit.bLog);
        } else {
            const TPictureClip clip = document.CopyPixels(selection);
            int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
            ASSERT_TRUE(selection.Bounds(x0, x1, y0, y1));
            bDone = editable.PastePixels(clip, x0 + edit.dx, y0 + edit.dy);
        }
        ASSERT_TRUE(bDone);
        EXPECT_FALSE(document.HasSound()); // the pictures changed: the sound goes
        EXPECT_EQ(document.UndoCount(), 1);
        int iChanged = 0;
        for (int k = 0; k < iPictures; ++k) {
            const Bitmap& after = k == 0 ? document.PictureA() : document.PictureB();
            for (int y = 0; y < after.Height(); ++y)
                for (int x = 0; x < after.Width(); ++x) {
                    const Color c = Expected(edit, before[k], selection, x, y);
                    ASSERT_EQ(after.Pixel(x, y), c) << "picture " << k << " at " << x << ", " << y;
                    iChanged += c != before[k].Pixel(x, y);
                }
        }
        EXPECT_GT(iChanged, 100) << "the edit must change pixels of the picture";
        const Bitmap edited[2] = {document.PictureA(), document.PictureB()};
        for (int iRound = 0; iRound < 2; ++iRound) {
            ASSERT_TRUE(editable.Undo());
            EXPECT_EQ(document.PictureA().Image(), before[0].Image());
            EXPECT_EQ(document.PictureB().Image(), before[1].Image());
            ASSERT_TRUE(editable.Redo());
            EXPECT_EQ(document.PictureA().Image(), edited[0].Image());
            EXPECT_EQ(document.PictureB().Image(), edited[1].Image());
        }
        EXPECT_EQ(document.UndoCount(), 1);
        EXPECT_EQ(document.RedoCount(), 0);
    }
    EXPECT_TRUE(messages.entries.empty());
}

INSTANTIATE_TEST_SUITE_P(Edits, DocumentEditTest,
                         testing::Combine(testing::ValuesIn(kEdits),
                                          testing::Values(Kind::MonoPicture, Kind::StereoSound)),
                         [](const testing::TestParamInfo<DocumentEditTest::ParamType>& info) {
                             return std::string(std::get<0>(info.param).pName) +
                                    (std::get<1>(info.param) == Kind::MonoPicture ? "_Mono"
                                                                                  : "_Stereo");
                         });

// With one channel chosen the edits change that picture of stereo content alone: the other
// stays bit for bit, through Undo and Redo.
TEST(DocumentEditTest, OneChannelChosenEditsThatPictureAlone) {
    for (const int iChannel : {0, 1}) {
        SCOPED_TRACE(iChannel);
        const TestFolder folder;
        test::RecordedMessages messages;
        Document editable(QString::fromStdString(folder.dir.string()));
        const Document& document = editable;
        ASSERT_TRUE(
            editable.Load(MakeContent(Kind::StereoSound, folder.dir), LoadSettings(), nullptr));
        const Bitmap before[2] = {document.PictureA(), document.PictureB()};
        const TSelection selection = Region(before[0]);
        editable.SetEditedChannel(iChannel);
        ASSERT_TRUE(editable.ErasePixels(selection.Runs()));
        for (int k = 0; k < 2; ++k) {
            const Bitmap& after = k == 0 ? document.PictureA() : document.PictureB();
            for (int y = 0; y < after.Height(); ++y)
                for (int x = 0; x < after.Width(); ++x) {
                    const bool bErased = k == iChannel && selection.Contains(x, y);
                    ASSERT_EQ(after.Pixel(x, y), bErased ? Grey(0) : before[k].Pixel(x, y))
                        << "picture " << k << " at " << x << ", " << y;
                }
        }
        while (document.UndoCount() > 0) ASSERT_TRUE(editable.Undo());
        EXPECT_EQ(document.PictureA().Image(), before[0].Image());
        EXPECT_EQ(document.PictureB().Image(), before[1].Image());
        // The band played: the chosen channel's, the other silent.
        int iFrames = 0;
        const std::unique_ptr<std::int16_t[]> pBand = editable.SelectionSound(
            selection, TSoundSettings{kBlock, 60.0, true, 44100}, nullptr, iFrames);
        ASSERT_TRUE(pBand);
        long long iHeard[2] = {0, 0};
        for (int t = 0; t < iFrames; ++t)
            for (int c = 0; c < 2; ++c) iHeard[c] += pBand[2 * t + c] != 0;
        EXPECT_GT(iHeard[iChannel], iFrames / 4);
        EXPECT_EQ(iHeard[1 - iChannel], 0);
    }
}

// A node in the middle of a 5 x 5 lattice over the whole picture dragged right and up.
TGridMoves MiddleNodeDragged(const Bitmap& picture, int iSalt) {
    SizeSurface box(picture.Width(), picture.Height());
    TGridedImage grid(&box);
    grid.SetGridSize(5, 5);
    grid.PlaceNode(2, 2, grid.Node(2, 2).GetX() + 7 + iSalt, grid.Node(2, 2).GetY() - 5, true);
    return grid.Moves();
}

class SelectionBoundApplyTest : public testing::TestWithParam<std::tuple<Kind, int>> {};

// With a selection standing, Apply gives the selected pixels of the pictures it warps their
// warped greys and leaves every other pixel as it was (the other picture whole, with one
// channel chosen); Undo and Redo give both pictures back bit for bit.
TEST_P(SelectionBoundApplyTest, ChangesNoUnselectedPixel) {
    const auto& [kind, iChannel] = GetParam();
    const TestFolder folder;
    test::RecordedMessages messages;
    Document editable(QString::fromStdString(folder.dir.string()));
    const Document& document = editable;
    ASSERT_TRUE(editable.Load(MakeContent(kind, folder.dir), LoadSettings(), nullptr));
    const Bitmap before[2] = {document.PictureA(), document.PictureB()};
    const TGridMoves moves[2] = {MiddleNodeDragged(before[0], 0), MiddleNodeDragged(before[0], 3)};
    const TSelection selection = Region(before[0]);
    ASSERT_TRUE(editable.Apply(moves[0], moves[1], false, nullptr, {&selection, iChannel}));
    int iChanged = 0;
    for (int k = 0; k < (document.Stereo() ? 2 : 1); ++k) {
        const bool bWarped = iChannel < 0 || iChannel == k || !document.Stereo();
        const std::unique_ptr<Bitmap> pWarped = WarpedPicture(before[k], moves[k], nullptr, false);
        const Bitmap& after = k == 0 ? document.PictureA() : document.PictureB();
        for (int y = 0; y < after.Height(); ++y)
            for (int x = 0; x < after.Width(); ++x) {
                const Color c = bWarped && selection.Contains(x, y) ? pWarped->Pixel(x, y)
                                                                    : before[k].Pixel(x, y);
                ASSERT_EQ(after.Pixel(x, y), c) << "picture " << k << " at " << x << ", " << y;
                iChanged += c != before[k].Pixel(x, y);
            }
    }
    EXPECT_GT(iChanged, 50) << "the warp must move pixels of the selection";
    const Bitmap applied[2] = {document.PictureA(), document.PictureB()};
    for (int iRound = 0; iRound < 2; ++iRound) {
        ASSERT_TRUE(editable.Undo());
        EXPECT_EQ(document.PictureA().Image(), before[0].Image());
        EXPECT_EQ(document.PictureB().Image(), before[1].Image());
        ASSERT_TRUE(editable.Redo());
        EXPECT_EQ(document.PictureA().Image(), applied[0].Image());
        EXPECT_EQ(document.PictureB().Image(), applied[1].Image());
    }
    EXPECT_TRUE(messages.entries.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Applies, SelectionBoundApplyTest,
    testing::Values(std::tuple{Kind::MonoPicture, -1}, std::tuple{Kind::StereoSound, -1},
                    std::tuple{Kind::StereoSound, 0}, std::tuple{Kind::StereoSound, 1}),
    [](const testing::TestParamInfo<SelectionBoundApplyTest::ParamType>& info) {
        const int c = std::get<1>(info.param);
        return std::string(std::get<0>(info.param) == Kind::MonoPicture ? "Mono" : "Stereo") +
               (c < 0    ? "Both"
                : c == 0 ? "Left"
                         : "Right");
    });

double AmplitudeAt(const std::int16_t* p, int iFrom, int iTo, double f) {
    double c = 0, s = 0;
    for (int i = iFrom; i < iTo; ++i) {
        c += p[i] * std::cos(2 * M_PI * f * i / 44100);
        s += p[i] * std::sin(2 * M_PI * f * i / 44100);
    }
    return 2 * std::hypot(c, s) / (iTo - iFrom);
}

// Two tones, a band around the upper one erased over the middle of the time, the loaded sound
// kept: the samples beyond the erased columns and a turning column either side are the
// source's to the bit; inside them the lower tone is as it was recorded (the band's bins are
// made anew, converging on the source less the band: what differs is 50 dB below the tone) and
// the upper one is gone.
TEST(DocumentKeptEditTest, ErasedBandLeavesTheOtherToneAsRecorded) {
    const TestFolder folder;
    const std::filesystem::path& dir = folder.dir;
    const int N = 1024, n = 44100 * 3 / 2;
    const std::vector<int> low = test::Tone(n, 1000, 8000), high = test::Tone(n, 5000, 8000);
    std::vector<int> both(n);
    for (int i = 0; i < n; ++i) both[i] = low[i] + high[i];
    test::WriteWav(dir / "tones.wav", test::WavSpec(), both);
    test::RecordedMessages messages;
    {
        Document document(QString::fromStdString(dir.string()));
        document.SetKeepOriginal(true);
        ASSERT_TRUE(document.Load(QString::fromStdString((dir / "tones.wav").string()),
                                  LoadSettings(N), nullptr));
        const int W = document.PictureA()->Width();
        const int kHigh = static_cast<int>(std::lround(5000.0 * 2 * N / 44100));
        const int x0 = 20, x1 = W - 20; // columns [x0, x1) erased
        TSelection band;
        band.SetSize(W, N);
        band.AddRect(x0, N - 1 - (kHigh + 30), x1, N - (kHigh - 30));
        ASSERT_TRUE(document.ErasePixels(band.Runs()));
        ASSERT_TRUE(document.PrepareSound(TSoundSettings{N, 60.0, true, 44100}, nullptr));
        const std::int16_t* pSound = document.Sound();
        const int m = std::min(n, document.SoundFrames());
        // Frame x (samples x N .. x N + 2N) reads column x: the frames before x0 - 1 and from
        // x1 + 1 on hold neither an erased column nor one beside them.
        int iSource = 0;
        double dError = 0, dLow = 0;
        for (int i = 0; i < m; ++i) {
            if (i < (x0 - 1) * N || i >= (x1 + 2) * N) {
                iSource = std::max(iSource, std::abs(pSound[i] - both[i]));
            } else if (i >= (x0 + 2) * N && i < (x1 - 1) * N) {
                dError += std::pow(pSound[i] - low[i], 2);
                dLow += std::pow(low[i], 2);
            }
        }
        EXPECT_EQ(iSource, 0) << "beside the erased columns: the source's samples";
        const double dErrorDb = 10 * std::log10(dError / dLow);
        EXPECT_LT(dErrorDb, -50.0) << "the lower tone inside the erased columns";
        const double dHighDb =
            20 * std::log10(AmplitudeAt(pSound, (x0 + 2) * N, (x1 - 1) * N, 5000) / 8000);
        EXPECT_LT(dHighDb, -50.0) << "the erased tone";
    }
    EXPECT_TRUE(messages.entries.empty());
}

// An edit whose greys do not show it: a tone 65 dB below a louder one (black, below the 60 dB
// range) erased, where the picture stays as it was; the louder tone raised by 6 dB around the
// one pixel the Load drew white, which stays white. The kept sound reads the edit from the
// document's record of it: the quiet tone gone, the loud one's white bin twice as strong as
// the source's there; Undo gives the source back.
struct HiddenEdit {
    const char* pName;
    double dTone;  // the frequency of the band's tone
    double dDb;    // the gain, or -inf for an erase
    double dLevel; // what is expected of the tone in dB against the source's, at most or near
};
void PrintTo(const HiddenEdit& e, std::ostream* pOut) { *pOut << e.pName; }

class DocumentHiddenEditTest : public testing::TestWithParam<HiddenEdit> {};

// The magnitude of bin k of the Hann-windowed frame of 2N samples from p on.
template <class Sample> double BinMagnitude(const Sample* p, int N, int k) {
    double c = 0, s = 0;
    for (int t = 0; t < 2 * N; ++t) {
        const double w = (0.5 - 0.5 * std::cos(M_PI * t / N)) * p[t];
        c += w * std::cos(M_PI * k * t / N);
        s += w * std::sin(M_PI * k * t / N);
    }
    return std::hypot(c, s);
}

// The amplitude of frequency f in p[iFrom, iTo) under a Hann window, whose sidelobes keep a
// tone 4.5 kHz away 100 dB and more below (a plain sum would leak it at -60 dB).
double HannAmplitudeAt(const std::int16_t* p, int iFrom, int iTo, double f) {
    double c = 0, s = 0;
    const int n = iTo - iFrom;
    for (int i = iFrom; i < iTo; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * M_PI * (i - iFrom) / n);
        c += w * p[i] * std::cos(2 * M_PI * f * i / 44100);
        s += w * p[i] * std::sin(2 * M_PI * f * i / 44100);
    }
    return 4 * std::hypot(c, s) / n;
}

TEST_P(DocumentHiddenEditTest, TheKeptSoundHearsTheEditTheGreysDoNotShow) {
    const HiddenEdit& e = GetParam();
    const bool bErase = std::isinf(e.dDb);
    const TestFolder folder;
    const std::filesystem::path& dir = folder.dir;
    const int N = 1024, n = 44100 * 3 / 2;
    const std::vector<int> loud = test::Tone(n, 1000, 8000), quiet = test::Tone(n, 5500, 4.5);
    std::vector<int> both(n);
    for (int i = 0; i < n; ++i) both[i] = loud[i] + quiet[i];
    const std::vector<std::int16_t> source(both.begin(), both.end());
    test::WriteWav(dir / "tones.wav", test::WavSpec(), both);
    test::RecordedMessages messages;
    Document document(QString::fromStdString(dir.string()));
    document.SetKeepOriginal(true);
    ASSERT_TRUE(document.Load(QString::fromStdString((dir / "tones.wav").string()), LoadSettings(N),
                              nullptr));
    const Bitmap& picture = *document.PictureA();
    const int W = picture.Width();
    const int k = static_cast<int>(std::lround(e.dTone * 2 * N / 44100));
    int xWhite = -1, yWhite = -1; // the pixel the Load drew white
    for (int x = 0; x < W && xWhite < 0; ++x)
        for (int y = 0; y < N; ++y)
            if (picture.Pixel(x, y) == Grey(255)) {
                xWhite = x;
                yWhite = y;
            }
    ASSERT_GE(xWhite, 5);
    ASSERT_LT(xWhite, W - 5);
    const int x0 = bErase ? 20 : xWhite - 4, x1 = bErase ? W - 20 : xWhite + 5;
    TSelection band;
    band.SetSize(W, N);
    band.AddRect(x0, N - 1 - (k + 30), x1, N - (k - 30));
    ASSERT_TRUE(bErase ? document.ErasePixels(band.Runs())
                       : document.GainPixels(band.Runs(), e.dDb, 60.0, true));
    if (bErase) ASSERT_EQ(document.PictureA()->Pixel(W / 2, N - 1 - k), Grey(0));
    else ASSERT_EQ(document.PictureA()->Pixel(xWhite, yWhite), Grey(255));
    const TSoundSettings settings{N, 60.0, true, 44100};
    ASSERT_TRUE(document.PrepareSound(settings, nullptr));
    const std::int16_t* pSound = document.Sound();
    const double dLevel =
        bErase
            ? 20 * std::log10(HannAmplitudeAt(pSound, (x0 + 2) * N, (x1 - 1) * N, e.dTone) /
                              HannAmplitudeAt(source.data(), (x0 + 2) * N, (x1 - 1) * N, e.dTone))
            : 20 * std::log10(BinMagnitude(pSound + xWhite * N, N, N - 1 - yWhite) /
                              BinMagnitude(source.data() + xWhite * N, N, N - 1 - yWhite));
    if (bErase) EXPECT_LT(dLevel, e.dLevel);
    else EXPECT_NEAR(dLevel, e.dLevel, 0.1);
    ASSERT_TRUE(document.Undo());
    ASSERT_TRUE(document.PrepareSound(settings, nullptr));
    for (int i = 0; i < std::min(n, document.SoundFrames()); ++i)
        ASSERT_EQ(document.Sound()[i], both[i]) << i;
    EXPECT_TRUE(messages.entries.empty());
}

INSTANTIATE_TEST_SUITE_P(Edits, DocumentHiddenEditTest,
                         testing::Values(HiddenEdit{"QuietToneErased", 5500, -INFINITY, -40.0},
                                         HiddenEdit{"WhiteToneRaised", 1000, 6.0, 6.02}),
                         [](const testing::TestParamInfo<HiddenEdit>& info) {
                             return std::string(info.param.pName);
                         });

// The kept sound is not normalised: a gain that lifts a tone past full scale clips it, and the
// count of samples an edit drove to full scale is that of the whole kept sound (at full scale
// where the source is not); an edit that lowers or erases clips nothing; a sound not kept so
// tells no count.
struct ClipCase {
    const char* pName;
    double dGainDb; // over the tone's band in the middle third; NaN: erased
    bool bKeep;
    bool bClips;
};

void PrintTo(const ClipCase& clip, std::ostream* pOut) { *pOut << clip.pName; }

class ClippedByEditsTest : public ::testing::TestWithParam<ClipCase> {};

TEST_P(ClippedByEditsTest, CountsTheSamplesDrivenToFullScale) {
    const ClipCase& clip = GetParam();
    const std::filesystem::path dir = test::TempDir();
    const int N = 1024, n = 44100;
    std::vector<int> tone = test::Tone(n, 1000, 16000); // -6 dBFS
    tone[n / 2] = 32767; // the source's own full scale, in the edit: not the edit's clip
    test::WriteWav(dir / "tone.wav", test::WavSpec(), tone);
    {
        Document document(QString::fromStdString(dir.string()));
        document.SetKeepOriginal(clip.bKeep);
        ASSERT_TRUE(document.Load(QString::fromStdString((dir / "tone.wav").string()),
                                  LoadSettings(N), nullptr));
        const int W = document.PictureA()->Width();
        const int k = static_cast<int>(std::lround(1000.0 * 2 * N / 44100));
        TSelection band;
        band.SetSize(W, N);
        band.AddRect(W / 3, N - 1 - (k + 8), 2 * W / 3, N - (k - 8));
        ASSERT_TRUE(std::isnan(clip.dGainDb)
                        ? document.ErasePixels(band.Runs())
                        : document.GainPixels(band.Runs(), clip.dGainDb, 60.0, true));
        const TSoundSettings settings{N, 60.0, true, 44100};
        const std::int64_t iClipped = document.ClippedByEdits(settings);
        if (!clip.bKeep) {
            EXPECT_EQ(iClipped, -1);
        } else {
            ASSERT_TRUE(document.PrepareSound(settings, nullptr));
            std::int64_t iExpected = 0;
            const auto full = [](int v) { return v == 32767 || v == -32768; };
            for (int t = 0; t < document.SoundFrames(); ++t)
                iExpected += full(document.Sound()[t]) && !full(tone[t]);
            EXPECT_EQ(iClipped, iExpected);
            EXPECT_EQ(iClipped > 0, clip.bClips) << iClipped;
        }
    }
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Edits, ClippedByEditsTest,
                         ::testing::Values(ClipCase{"RaisedPastFullScale", 12.0, true, true},
                                           ClipCase{"Lowered", -6.0, true, false},
                                           ClipCase{"Erased", std::nan(""), true, false},
                                           ClipCase{"NotKept", 12.0, false, false}),
                         [](const auto& info) { return std::string(info.param.pName); });

// A loud tone raised 6 dB past full scale with the loaded sound kept. A float WAV keeps what
// passes full scale; a 16-bit Save asks first with the count of samples that clip, writes
// nothing when told not to, and writes them clipped, counted, when told so.
TEST(DocumentKeptEditTest, ASavePastFullScaleKeepsItInFloatAndCountsWhatClips) {
    const TestFolder folder;
    const std::filesystem::path& dir = folder.dir;
    const int N = 1024, n = 44100;
    test::WriteWav(dir / "tone.wav", test::WavSpec(), test::Tone(n, 1000, 24000));
    test::RecordedMessages messages;
    Document document(QString::fromStdString(dir.string()));
    document.SetKeepOriginal(true);
    ASSERT_TRUE(document.Load(QString::fromStdString((dir / "tone.wav").string()), LoadSettings(N),
                              nullptr));
    const int W = document.PictureA()->Width();
    TSelection band;
    band.SetSize(W, N);
    band.AddRect(10, 0, W - 10, N - 1);
    ASSERT_TRUE(document.GainPixels(band.Runs(), 6.0, 60.0, true));
    const TSoundSettings settings{N, 60.0, true, 44100};
    const auto path = [&](const char* pName) {
        return QString::fromStdString((dir / pName).string());
    };
    long long iAsked = 0, iClipped = -1;
    ASSERT_TRUE(document.SaveSound(
        path("float.wav"), SoundFileKind::WavFloat, settings, nullptr,
        [&](SoundFileKind, long long i) {
            iAsked = i;
            return std::optional<SoundFileKind>();
        },
        &iClipped));
    EXPECT_EQ(iAsked, 0) << "a float WAV clips nothing: nothing to ask";
    EXPECT_EQ(iClipped, 0);
    SoundSamples read;
    int iChannels = 0, iRate = 0;
    ASSERT_TRUE(LoadSound((dir / "float.wav").string(), read, iChannels, iRate));
    ASSERT_TRUE(read.bDeep);
    double dPeak = 0;
    for (int i = 0; i < read.iFrames; ++i) dPeak = std::max(dPeak, std::abs(read[i]));
    EXPECT_NEAR(20 * std::log10(dPeak / 24000), 6.0, 0.1) << "past full scale, kept";

    EXPECT_FALSE(document.SaveSound(path("no.wav"), SoundFileKind::Wav16, settings, nullptr,
                                    [&](SoundFileKind kind, long long i) {
                                        EXPECT_EQ(kind, SoundFileKind::Wav16);
                                        iAsked = i;
                                        return std::optional<SoundFileKind>();
                                    }));
    EXPECT_GT(iAsked, n / 4);
    EXPECT_FALSE(std::filesystem::exists(dir / "no.wav"));
    ASSERT_TRUE(document.SaveSound(
        path("clipped.wav"), SoundFileKind::Wav16, settings, nullptr,
        [&](SoundFileKind kind, long long) { return std::optional<SoundFileKind>(kind); },
        &iClipped));
    EXPECT_EQ(iClipped, iAsked);
    EXPECT_TRUE(messages.entries.empty());
}

} // namespace
} // namespace tessaly
