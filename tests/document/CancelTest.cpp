// Cancelled work is a transaction: a Load, an Apply, a Save or a sound made for Play that the
// user cancels leaves the pictures, the history, the loaded name and the files as they were,
// and asks nothing more once it has been told (the rest of the work is not done).
#include "CoreSupport.h"
#include "Document.h"
#include "PaintSurface.h"
#include "TestSupport.h"
#include "Wav.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <functional>
#include <random>
#include <string>

namespace tessaly {
namespace {

constexpr int kBlock = 64;

TGridMoves OneNodeMoved() {
    SizeSurface box(100, 80);
    TGridedImage grid(&box);
    grid.SetGridSize(5, 5);
    grid.PlaceNode(2, 2, grid.Node(2, 2).GetX() + 7, grid.Node(2, 2).GetY() - 3, true);
    return grid.Moves();
}

TLoadSettings LoadSettings() {
    TLoadSettings settings;
    settings.iBlock = kBlock;
    settings.dRange = 60.0;
    return settings;
}

TSoundSettings SoundSettings() { return TSoundSettings{kBlock, 60.0, true, 44100}; }

// What must not change.
struct Seen {
    QImage a, b;
    bool bStereo;
    int iUndo, iRedo;
    QString sName;
    QStringList steps;
    bool operator==(const Seen&) const = default;
};

Seen SeenOf(const Document& document) {
    return {document.PictureA().Image(),
            document.PictureB().Image(),
            document.Stereo(),
            document.UndoCount(),
            document.RedoCount(),
            document.LoadedName(),
            QDir(document.UndoDir()).entryList(QDir::Files, QDir::Name)};
}

struct Work {
    const char* pName;
    PhaseModel phase; // Kept: the simple phases with the original kept
    std::function<bool(Document&, const std::filesystem::path& dir, Progress*)> run;
};

class CancelTest : public ::testing::TestWithParam<Work> {};

// Stereo content of a sound with one Apply done; another stereo sound waits to be loaded.
TEST_P(CancelTest, ChangesNothingAndStopsAtOnce) {
    const std::filesystem::path dir = test::TempDir();
    test::WavSpec spec;
    spec.iChannels = 2;
    test::WriteWav(dir / "first.wav", spec,
                   test::Interleave(test::Noise(16384, 1), test::Noise(16384, 2)));
    test::WriteWav(dir / "second.wav", spec,
                   test::Interleave(test::Noise(16384, 3), test::Noise(16384, 4)));
    ChannelChoice = 1;
    SetChooseChannel(nullptr);
    test::RecordedMessages messages;
    Document document(QString::fromStdString(dir.string()));
    ASSERT_TRUE(document.Load(QString::fromStdString((dir / "first.wav").string()), LoadSettings(),
                              nullptr));
    ASSERT_TRUE(document.Apply(OneNodeMoved(), OneNodeMoved(), false, nullptr));
    document.SetPhaseModel(GetParam().phase == PhaseModel::Rebuilt ? PhaseModel::Rebuilt
                                                                   : PhaseModel::Simple);
    document.SetKeepOriginal(GetParam().phase == PhaseModel::Kept);
    const Seen before = SeenOf(document);

    test::CountingProgress progress;
    test::ScriptedCancel cancel(1);
    EXPECT_FALSE(GetParam().run(document, dir, &progress));
    EXPECT_EQ(test::ScriptedCancel::Asked(), 1); // nothing more made once cancelled
    EXPECT_TRUE(SeenOf(document) == before);
    EXPECT_FALSE(document.HasSound());
    EXPECT_FALSE(document.HasStream());
    EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
    EXPECT_TRUE(messages.entries.empty());
}

bool LoadSecond(Document& document, const std::filesystem::path& dir, Progress* pProgress) {
    return document.Load(QString::fromStdString((dir / "second.wav").string()), LoadSettings(),
                         pProgress);
}

bool ApplyAgain(Document& document, const std::filesystem::path&, Progress* pProgress) {
    return document.Apply(OneNodeMoved(), OneNodeMoved(), false, pProgress);
}

bool Save(Document& document, const std::filesystem::path& dir, Progress* pProgress) {
    return document.SaveSound(QString::fromStdString((dir / "out.wav").string()),
                              SoundFileKind::Wav16, SoundSettings(), pProgress);
}

bool Prepare(Document& document, const std::filesystem::path&, Progress* pProgress) {
    return document.PrepareSound(SoundSettings(), pProgress);
}

INSTANTIATE_TEST_SUITE_P(Works, CancelTest,
                         ::testing::Values(Work{"Load", PhaseModel::Simple, LoadSecond},
                                           Work{"Apply", PhaseModel::Simple, ApplyAgain},
                                           Work{"SaveSimple", PhaseModel::Simple, Save},
                                           Work{"SaveRebuilt", PhaseModel::Rebuilt, Save},
                                           Work{"SaveKept", PhaseModel::Kept, Save},
                                           Work{"PlaySimple", PhaseModel::Simple, Prepare},
                                           Work{"PlayRebuilt", PhaseModel::Rebuilt, Prepare}),
                         [](const ::testing::TestParamInfo<Work>& info) {
                             return std::string(info.param.pName);
                         });

// Cancels once the samples of the Load are on their way into the undo folder.
struct CancelWhileSpilling {
    static inline std::filesystem::path file;
    static bool Poll() { return std::filesystem::exists(file); }
};

// Escape while the loaded samples are copied into the undo folder (the last work of a Load,
// seconds on an hour): the copy stops between its pieces, the Load takes nothing, no partial
// copy stays, and the earlier content's own samples still make its sound with the original kept.
TEST(CancelDuringTheSpill, TakesNothingAndLeavesNoCopy) {
    const std::filesystem::path dir = test::TempDir();
    test::WavSpec spec;
    spec.iChannels = 2;
    test::WriteWav(dir / "first.wav", spec,
                   test::Interleave(test::Noise(16384, 1), test::Noise(16384, 2)));
    test::WriteWav(dir / "second.wav", spec,
                   test::Interleave(test::Noise(16384, 3), test::Noise(16384, 4)));
    ChannelChoice = 1;
    SetChooseChannel(nullptr);
    test::RecordedMessages messages;
    Document document(QString::fromStdString(dir.string()));
    ASSERT_TRUE(document.Load(QString::fromStdString((dir / "first.wav").string()), LoadSettings(),
                              nullptr));
    ASSERT_TRUE(document.Apply(OneNodeMoved(), OneNodeMoved(), false, nullptr));
    const Seen before = SeenOf(document);
    CancelWhileSpilling::file = (document.UndoDir() + ".source.loaded").toStdString();
    const CancelPoll previous = SetCancelPoll(&CancelWhileSpilling::Poll);
    EXPECT_FALSE(LoadSecond(document, dir, nullptr));
    SetCancelPoll(previous);
    EXPECT_TRUE(SeenOf(document) == before);
    EXPECT_FALSE(std::filesystem::exists(CancelWhileSpilling::file));
    EXPECT_TRUE(messages.entries.empty());
    document.SetKeepOriginal(true);
    EXPECT_TRUE(Save(document, dir, nullptr));
    EXPECT_TRUE(messages.entries.empty());
}

// Cancels once the file beside the target (".NAME.XXXXXX", the atomic write's part file) exists.
struct CancelWhileWriting {
    static inline std::filesystem::path dir;
    static inline std::string sPartPrefix;
    static bool Poll() {
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            if (entry.path().filename().string().rfind(sPartPrefix, 0) == 0) return true;
        return false;
    }
};

// Escape during the final write of a Save (WAV's samples, FLAC's encoded bytes): the write stops
// between its pieces, says nothing (the window says the Save was cancelled), and the earlier
// file stays byte for byte with no part file beside it.
TEST(CancelDuringTheWrite, LeavesTheEarlierFile) {
    const std::pair<const char*, SoundFileKind> kinds[] = {{"out.wav", SoundFileKind::Wav16},
                                                           {"out.flac", SoundFileKind::Flac16},
                                                           {"deep.wav", SoundFileKind::WavFloat}};
    for (const auto& [pName, kind] : kinds) {
        SCOPED_TRACE(pName);
        const std::filesystem::path dir = test::TempDir();
        test::WavSpec spec;
        spec.iChannels = 2;
        test::WriteWav(dir / "first.wav", spec,
                       test::Interleave(test::Noise(16384, 1), test::Noise(16384, 2)));
        test::WriteFile(dir / pName, "the earlier file");
        ChannelChoice = 1;
        SetChooseChannel(nullptr);
        test::RecordedMessages messages;
        Document document(QString::fromStdString(dir.string()));
        ASSERT_TRUE(document.Load(QString::fromStdString((dir / "first.wav").string()),
                                  LoadSettings(), nullptr));
        ASSERT_TRUE(document.Apply(OneNodeMoved(), OneNodeMoved(), false, nullptr));
        CancelWhileWriting::dir = dir;
        CancelWhileWriting::sPartPrefix = std::string(".") + pName + ".";
        const CancelPoll previous = SetCancelPoll(&CancelWhileWriting::Poll);
        EXPECT_FALSE(document.SaveSound(QString::fromStdString((dir / pName).string()), kind,
                                        SoundSettings(), nullptr));
        SetCancelPoll(previous);
        EXPECT_TRUE(test::ReadFile(dir / pName) == "the earlier file");
        EXPECT_FALSE(CancelWhileWriting::Poll());
        EXPECT_TRUE(messages.entries.empty());
        EXPECT_TRUE(document.Unsaved());
        std::filesystem::remove_all(dir);
    }
}

// A FLAC is encoded whole before it is written, and the encode asks too (a Save of it asks more
// often than a 16-bit WAV's of the same sound): cancelled at each of its asks in turn, the Save
// leaves the earlier file and says nothing.
TEST(CancelDuringTheEncode, EveryAskLeavesTheEarlierFile) {
    const std::filesystem::path dir = test::TempDir();
    test::WavSpec spec;
    test::WriteWav(dir / "long.wav", spec, test::Noise(16384 * 20, 5));
    ChannelChoice = 1;
    SetChooseChannel(nullptr);
    test::RecordedMessages messages;
    Document document(QString::fromStdString(dir.string()));
    ASSERT_TRUE(document.Load(QString::fromStdString((dir / "long.wav").string()), LoadSettings(),
                              nullptr));
    ASSERT_TRUE(document.Apply(OneNodeMoved(), OneNodeMoved(), false, nullptr));
    const auto asksOfASave = [&](const char* pName, SoundFileKind kind) {
        const test::ScriptedCancel never(0);
        EXPECT_TRUE(document.SaveSound(QString::fromStdString((dir / pName).string()), kind,
                                       SoundSettings(), nullptr));
        return test::ScriptedCancel::Asked();
    };
    const int iWavAsks = asksOfASave("whole.wav", SoundFileKind::Wav16);
    const int iFlacAsks = asksOfASave("whole.flac", SoundFileKind::Flac16);
    EXPECT_GT(iFlacAsks, iWavAsks);
    for (int iAsk = 1; iAsk <= iFlacAsks; ++iAsk) {
        SCOPED_TRACE(iAsk);
        test::WriteFile(dir / "out.flac", "the earlier file");
        const test::ScriptedCancel cancel(iAsk);
        EXPECT_FALSE(document.SaveSound(QString::fromStdString((dir / "out.flac").string()),
                                        SoundFileKind::Flac16, SoundSettings(), nullptr));
        EXPECT_TRUE(test::ReadFile(dir / "out.flac") == "the earlier file");
    }
    EXPECT_TRUE(messages.entries.empty());
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace tessaly
