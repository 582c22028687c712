// Files of the undo folder changed under the document: the loaded sound's kept samples and the
// step files, changed in place at the same size or replaced by a link to another picture of
// the same size. Play, Save, Undo and Redo refuse or tell; none plays or shows what changed.
#include "CoreSupport.h"
#include "Document.h"
#include "PixelEdits.h"
#include "TestSupport.h"
#include "UndoFolder.h"
#include "Wav.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cmath>
#include <filesystem>
#include <string>

namespace tessaly {
namespace {

constexpr int kBlock = 64;

TLoadSettings LoadSettings() {
    TLoadSettings settings;
    settings.iBlock = kBlock;
    settings.dRange = 60.0;
    return settings;
}

TSoundSettings SoundSettings() { return TSoundSettings{kBlock, 60.0, true, 44100}; }

// Bytes [iAt, iAt + n) of the file turned over in place: its size stays.
void ChangeInPlace(const std::filesystem::path& path, std::size_t iAt, std::size_t n) {
    std::string bytes = test::ReadFile(path);
    ASSERT_LE(iAt + n, bytes.size());
    for (std::size_t i = iAt; i < iAt + n; ++i) bytes[i] = static_cast<char>(~bytes[i]);
    test::WriteFile(path, bytes);
}

class ChangedFilesTest : public testing::Test {
protected:
    void SetUp() override {
        dir = test::TempDir();
        ChannelChoice = 0;
        SetChooseChannel(nullptr);
        samples = test::Tone(65536, 1500, 9000);
        for (std::size_t t = 0; t < samples.size(); ++t)
            samples[t] += static_cast<int>(2000 * std::sin(0.0137 * t * t / 65536));
        test::WriteWav(dir / "in.wav", {}, samples);
        pDocument = std::make_unique<Document>(QString::fromStdString(dir.string()));
        ASSERT_TRUE(pDocument->Load(QString::fromStdString((dir / "in.wav").string()),
                                    LoadSettings(), nullptr));
        // An edit near the start: the columns from the middle on stay the source's.
        TPixelRuns runs;
        for (int x = 20; x < 40; ++x) runs.push_back({x, 10, 30});
        ASSERT_TRUE(pDocument->ErasePixels(runs));
    }
    std::filesystem::path Undo(const char* pName) const {
        return (pDocument->UndoDir() + pName).toStdString();
    }

    std::filesystem::path dir;
    std::vector<int> samples;
    std::unique_ptr<Document> pDocument;
    test::RecordedMessages messages;
};

// The kept samples changed in place, far from the edit: the stream ends before the changed
// stretch, every frame it gave the source's own; a Save says what happened and keeps none.
TEST_F(ChangedFilesTest, ChangedKeptSamplesAreNeitherPlayedNorSaved) {
    Document& document = *pDocument;
    document.SetKeepOriginal(true);
    ASSERT_TRUE(document.PrepareStream(SoundSettings(), nullptr));
    const std::size_t iChangedFrom = 40000; // frames; the edit lies in the first 8000
    ChangeInPlace(Undo("source"), 2 * iChangedFrom, 2 * 100);
    const std::unique_ptr<PlayStream> pStream = document.OpenStream(0, -1, false);
    ASSERT_TRUE(pStream);
    std::vector<std::int16_t> played;
    for (int iTries = 0; !pStream->Ended() && iTries < 2000; ++iTries) {
        std::int16_t buffer[4096];
        const std::int64_t n = pStream->Read(buffer, 4096);
        played.insert(played.end(), buffer, buffer + n);
        if (n == 0) pStream->WaitForFrames(1);
    }
    EXPECT_LT(played.size(), iChangedFrom);
    EXPECT_TRUE(pStream->Failed());                     // the window says so
    for (std::size_t t = 16384; t < played.size(); ++t) // past the edit: the source, bit for bit
        ASSERT_EQ(played[t], samples[t]) << t;

    const QString sOut = QString::fromStdString((dir / "out.wav").string());
    messages.entries.clear();
    document.SaveSound(sOut, SoundFileKind::Wav16, SoundSettings(), nullptr);
    ASSERT_EQ(messages.entries.size(), 1u);
    EXPECT_NE(messages.entries[0].sText.find("is not what was loaded"), std::string::npos)
        << messages.entries[0].sText;
}

// A step changed at the same size, or a link to another picture of its size put in its place:
// Undo (and Redo) refuse with the file's name, the pictures and both counts as they were.
TEST_F(ChangedFilesTest, ChangedStepsAreRefused) {
    Document& document = *pDocument;
    const Document& shown = document;
    const QImage applied = shown.PictureA().Image();
    const std::filesystem::path step0 = Undo("_0_a");
    const std::string kept = test::ReadFile(step0);
    struct Change {
        const char* pLabel;
        std::function<void()> make;
    } changes[] = {
        {"changed in place",
         [&] { ChangeInPlace(step0, kept.size() - 500, 200); }}, // pixels, not the header
        {"a link to another picture",
         [&] {
             Bitmap other(shown.PictureA().Width(), shown.PictureA().Height());
             ASSERT_TRUE(other.SaveBmp(QString::fromStdString((dir / "other.bmp").string())));
             std::filesystem::remove(step0);
             std::filesystem::create_symlink(dir / "other.bmp", step0);
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.pLabel);
        change.make();
        messages.entries.clear();
        EXPECT_FALSE(document.Undo());
        ASSERT_EQ(messages.entries.size(), 1u);
        EXPECT_EQ(messages.entries[0].sText.rfind("Can not read " + step0.string() + ": ", 0), 0u)
            << messages.entries[0].sText;
        EXPECT_TRUE(shown.PictureA().Image() == applied);
        EXPECT_EQ(document.UndoCount(), 1);
        EXPECT_EQ(document.RedoCount(), 0);
        std::filesystem::remove(step0);
        test::WriteFile(step0, kept);
    }
    // Put back as written, it is taken; then the step to redo changed is refused alike.
    ASSERT_TRUE(document.Undo());
    const QImage loaded = shown.PictureA().Image();
    const std::filesystem::path step1 = Undo("_1_a");
    ChangeInPlace(step1, test::ReadFile(step1).size() - 500, 200);
    messages.entries.clear();
    EXPECT_FALSE(document.Redo());
    ASSERT_EQ(messages.entries.size(), 1u);
    EXPECT_EQ(messages.entries[0].sText.rfind("Can not read " + step1.string() + ": ", 0), 0u);
    EXPECT_TRUE(shown.PictureA().Image() == loaded);
    EXPECT_EQ(document.UndoCount(), 0);
    EXPECT_EQ(document.RedoCount(), 1);
}

} // namespace
} // namespace tessaly
