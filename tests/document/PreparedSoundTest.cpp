// The sound prepared for playing, as one table: which stream each way of making the sound
// gives (the phase model, Keep original, warps whose material has origins, a deep source, a
// picture, another block), and when the level of an earlier whole sound may be reused (the
// same block, range, scale and rate, and only then).
#include "CoreSupport.h"
#include "Document.h"
#include "SoundFixtures.h"
#include "TestSupport.h"
#include "Wav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

namespace tessaly {
namespace {

constexpr int kRate = 44100;
constexpr int kBoxWidth = 400, kBoxHeight = 300;
using Kind = PreparedSound::StreamKind;

// One node of a 5 x 5 lattice over the whole picture dragged.
TGridMoves OneNodeMoved() {
    SizeSurface box(kBoxWidth, kBoxHeight);
    TGridedImage grid(&box);
    grid.SetGridSize(5, 5);
    grid.PlaceNode(2, 2, grid.Node(2, 2).GetX() + 30, grid.Node(2, 2).GetY() - 20, true);
    return grid.Moves();
}

enum class Loaded { Sound16, Sound24, Picture };
enum class Edit { None, Warp, Erase };

struct ChoiceCase {
    const char* pName;
    PhaseModel phase;
    bool bKeep;
    Loaded loaded;
    Edit edit;
    int iPlayBlock; // the block the sound is made with (loaded with 256)
    Kind expected;
};
void PrintTo(const ChoiceCase& c, std::ostream* pOut) { *pOut << c.pName; }

class PreparedSoundChoiceTest : public ::testing::TestWithParam<ChoiceCase> {
protected:
    void SetUp() override { m_dir = test::TempDir(); }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // A sound (or the picture of one) of 40000 frames, loaded with block 256.
    void Load(Document& document, Loaded loaded) {
        const std::vector<double> samples = test::RealishSound(40000, 1, kRate);
        std::filesystem::path file = m_dir / "sound.wav";
        const int iFormat =
            SF_FORMAT_WAV | (loaded == Loaded::Sound24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16);
        ASSERT_TRUE(test::WriteSound(file, iFormat, 1, kRate, samples));
        TLoadSettings settings;
        settings.iBlock = 256;
        settings.dRange = 60.0;
        ASSERT_TRUE(document.Load(QString::fromStdString(file.string()), settings, nullptr));
        if (loaded != Loaded::Picture) return;
        file = m_dir / "sound.bmp";
        ASSERT_TRUE(document.SavePictures(QString::fromStdString(file.string())));
        ASSERT_TRUE(document.Load(QString::fromStdString(file.string()), settings, nullptr));
    }

    std::filesystem::path m_dir;
    test::RecordedMessages m_messages;
};

TEST_P(PreparedSoundChoiceTest, MakesTheStreamOfItsWay) {
    const ChoiceCase& c = GetParam();
    Document document(QString::fromStdString(m_dir.string()));
    Load(document, c.loaded);
    if (c.edit == Edit::Warp) {
        ASSERT_TRUE(document.Apply(OneNodeMoved(), TGridMoves(), false, nullptr));
    } else if (c.edit == Edit::Erase) {
        ASSERT_TRUE(document.ErasePixels({{40, 10, 30}, {41, 10, 30}}));
    }
    document.SetPhaseModel(c.phase);
    document.SetKeepOriginal(c.bKeep);
    EXPECT_EQ(document.Prepared().Stream(), Kind::None);
    const TSoundSettings settings{c.iPlayBlock, 60.0, true, kRate};
    ASSERT_TRUE(document.PrepareStream(settings, nullptr));
    EXPECT_EQ(document.Prepared().Stream(), c.expected);
    // The whole sound is made for a whole-sound stream only.
    EXPECT_EQ(document.HasSound(), c.expected == Kind::Whole);
    EXPECT_GT(document.StreamFrames(), 0);
    document.ReleaseSound();
    EXPECT_EQ(document.Prepared().Stream(), Kind::None);
    EXPECT_FALSE(document.HasSound());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, PreparedSoundChoiceTest,
    ::testing::Values(ChoiceCase{"Simple", PhaseModel::Simple, false, Loaded::Sound16, Edit::None,
                                 256, Kind::Simple},
                      ChoiceCase{"Rebuilt", PhaseModel::Rebuilt, false, Loaded::Sound16, Edit::None,
                                 256, Kind::Rebuilt},
                      ChoiceCase{"SimpleAfterAWarp", PhaseModel::Simple, false, Loaded::Sound16,
                                 Edit::Warp, 256, Kind::Simple},
                      ChoiceCase{"KeptSimple", PhaseModel::Simple, true, Loaded::Sound16,
                                 Edit::None, 256, Kind::KeptPieces},
                      ChoiceCase{"KeptRebuilt", PhaseModel::Rebuilt, true, Loaded::Sound16,
                                 Edit::None, 256, Kind::KeptPieces},
                      ChoiceCase{"KeptAfterAnErase", PhaseModel::Simple, true, Loaded::Sound16,
                                 Edit::Erase, 256, Kind::KeptPieces},
                      ChoiceCase{"KeptAfterAWarpWithOrigins", PhaseModel::Simple, true,
                                 Loaded::Sound16, Edit::Warp, 256, Kind::Whole},
                      ChoiceCase{"KeptDeepSource", PhaseModel::Simple, true, Loaded::Sound24,
                                 Edit::None, 256, Kind::Whole},
                      ChoiceCase{"KeptRebuiltDeepSource", PhaseModel::Rebuilt, true,
                                 Loaded::Sound24, Edit::None, 256, Kind::Whole},
                      ChoiceCase{"KeptPictureWithoutSound", PhaseModel::Simple, true,
                                 Loaded::Picture, Edit::None, 256, Kind::Whole},
                      ChoiceCase{"KeptWithAnotherBlock", PhaseModel::Simple, true, Loaded::Sound16,
                                 Edit::None, 128, Kind::Whole}));

// A level is reused only for a stream made with the whole sound's very block, range, scale
// and rate: a picture wider than the columns measured exactly has no exact level of its own.
struct LevelCase {
    const char* pName;
    PhaseModel phase;
    TSoundSettings whole, stream;
    bool bReused;
};
void PrintTo(const LevelCase& c, std::ostream* pOut) { *pOut << c.pName; }

class PreparedSoundLevelTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(PreparedSoundLevelTest, ReusesALevelOnlyForTheSameSettings) {
    const LevelCase& c = GetParam();
    const std::filesystem::path dir = test::TempDir();
    {
        // 2100 columns of block 32: wider than the columns a stream measures exactly.
        const int W = PreparedSound::kExactPeakColumns + 52;
        ASSERT_TRUE(test::WriteSound(dir / "wide.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kRate,
                                     test::RealishSound(32 * (W + 1), 1, kRate)));
        Document document(QString::fromStdString(dir.string()));
        TLoadSettings load;
        load.iBlock = 32;
        load.dRange = 60.0;
        ASSERT_TRUE(
            document.Load(QString::fromStdString((dir / "wide.wav").string()), load, nullptr));
        ASSERT_GT(document.PictureA()->Width(), PreparedSound::kExactPeakColumns);
        document.SetPhaseModel(c.phase);
        ASSERT_TRUE(document.PrepareSound(c.whole, nullptr));
        ASSERT_TRUE(document.PrepareStream(c.stream, nullptr));
        EXPECT_EQ(document.StreamLevelExact(), c.bReused);
    }
    std::filesystem::remove_all(dir);
}

constexpr TSoundSettings kMade{32, 60.0, true, kRate};
INSTANTIATE_TEST_SUITE_P(
    Settings, PreparedSoundLevelTest,
    ::testing::Values(
        LevelCase{"SimpleSame", PhaseModel::Simple, kMade, kMade, true},
        LevelCase{"SimpleOtherRange", PhaseModel::Simple, kMade, {32, 50.0, true, kRate}, false},
        LevelCase{"SimpleOtherScale", PhaseModel::Simple, kMade, {32, 60.0, false, kRate}, false},
        LevelCase{"SimpleOtherRate", PhaseModel::Simple, kMade, {32, 60.0, true, 22050}, false},
        LevelCase{"RebuiltSame", PhaseModel::Rebuilt, kMade, kMade, true},
        LevelCase{"RebuiltOtherBlock", PhaseModel::Rebuilt, kMade, {64, 60.0, true, kRate}, false},
        LevelCase{"RebuiltOtherRange", PhaseModel::Rebuilt, kMade, {32, 50.0, true, kRate}, false},
        LevelCase{"RebuiltOtherScale", PhaseModel::Rebuilt, kMade, {32, 60.0, false, kRate}, false},
        LevelCase{"RebuiltOtherRate", PhaseModel::Rebuilt, kMade, {32, 60.0, true, 22050}, false}));

} // namespace
} // namespace tessaly
