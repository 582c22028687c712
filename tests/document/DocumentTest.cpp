// The document's commands without a window: sequences of Load, Apply, Undo, Redo and Save with
// the pictures after every step known by their fingerprints, step files that can not be written
// or read in the middle of a sequence, and two documents side by side.
#include "Document.h"
#include "CoreSupport.h"
#include "TestSupport.h"
#include "Wav.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tessaly {
namespace {

constexpr int kBlock = 64; // the sound's pictures: 64 rows
constexpr int kBoxWidth = 100, kBoxHeight = 80;

std::uint64_t Fingerprint(const Bitmap& picture) {
    std::uint64_t h = 1469598103934665603ull ^ (static_cast<std::uint64_t>(picture.Width()) << 32 |
                                                static_cast<std::uint32_t>(picture.Height()));
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x)
            h = (h ^ (picture.Pixel(x, y) & 0xffffffu)) * 1099511628211ull;
    return h;
}

// The moves of Apply number k (1 to 9): one node of a 5 x 5 lattice over the whole picture
// dragged, a different one for each k and for picture b than for picture a.
TGridMoves Moves(int k, bool bPictureB) {
    SizeSurface box(kBoxWidth, kBoxHeight);
    TGridedImage grid(&box);
    grid.SetGridSize(5, 5);
    const int i = 1 + (k - 1) % 3, j = bPictureB ? 3 - (k - 1) / 3 : 1 + (k - 1) / 3;
    grid.PlaceNode(i, j, grid.Node(i, j).GetX() + 4 + 3 * k, grid.Node(i, j).GetY() - 2 - k, true);
    return grid.Moves();
}

// Samples with every frequency in them, so that every warp changes the pictures.
// What the content looks like: a mono picture with a pixel of its own everywhere, or a stereo
// sound (two channels of noise) as its two pictures.
enum class Kind { MonoPicture, StereoSound };

std::string KindName(Kind kind) {
    return kind == Kind::MonoPicture ? "MonoPicture" : "StereoSound";
}

// A file to load, and the pictures of the content after any list of Applies ("" the loaded
// ones, "12" after Apply 1 then Apply 2), made by the warp itself without a document.
class Content {
public:
    Content(Kind kind, const std::filesystem::path& dir) {
        if (kind == Kind::MonoPicture) {
            m_sFile = QString::fromStdString((dir / "picture.bmp").string());
            Bitmap picture(48, 40);
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 48; ++x)
                    picture.SetPixel(x, y, (x * 5) | (y * 6) << 8 | (x ^ y) << 16);
            EXPECT_TRUE(picture.SaveBmp(m_sFile));
            m_base = {picture, Bitmap()};
            m_bStereo = false;
            return;
        }
        m_sFile = QString::fromStdString((dir / "sound.wav").string());
        test::WavSpec spec;
        spec.iChannels = 2;
        test::WriteWav(dir / "sound.wav", spec,
                       test::Interleave(test::Noise(4096, 1), test::Noise(4096, 2)));
        int iChannels = 0, iRate = 0;
        ChannelChoice = 1; // both channels, asked of no one
        SetChooseChannel(nullptr);
        SoundToImages(m_sFile.toStdString(), &m_base[0], &m_base[1], iChannels, iRate, 60,
                      2 * kBlock, true, nullptr);
        EXPECT_EQ(iChannels, 2);
        m_bStereo = true;
    }

    const QString& File() const { return m_sFile; }
    bool Stereo() const { return m_bStereo; }
    const Bitmap& Loaded(int c) const { return m_base[c]; }

    std::array<std::uint64_t, 2> Prints(const std::string& sApplied) const {
        std::array<Bitmap, 2> pictures = m_base;
        for (char c : sApplied)
            for (int k = 0; k < (m_bStereo ? 2 : 1); ++k) {
                const std::unique_ptr<Bitmap> pNew =
                    WarpedPicture(pictures[k], Moves(c - '0', k == 1), nullptr, false);
                pictures[k] = *pNew;
            }
        return {Fingerprint(pictures[0]), m_bStereo ? Fingerprint(pictures[1]) : 0};
    }

private:
    QString m_sFile;
    std::array<Bitmap, 2> m_base;
    bool m_bStereo = false;
};

TLoadSettings LoadSettings() {
    TLoadSettings settings;
    settings.iBlock = kBlock;
    settings.dRange = 60.0;
    return settings;
}

TSoundSettings SoundSettings() { return TSoundSettings{kBlock, 60.0, true, 44100}; }

std::array<std::uint64_t, 2> PrintsOf(const Document& document) {
    return {Fingerprint(document.PictureA()),
            document.Stereo() ? Fingerprint(document.PictureB()) : 0};
}

// The step numbers whose picture a file is in the document's folder.
std::set<int> StepFiles(const Document& document) {
    std::set<int> steps;
    for (const QString& sName : QDir(document.UndoDir()).entryList(QDir::Files)) {
        if (!sName.endsWith(QLatin1String("_a"))) continue;
        steps.insert(sName.mid(1, sName.size() - 3).toInt());
    }
    return steps;
}

// Every undo and redo step is on disk (a picture a file, and b in stereo); none lies above them.
void ExpectStepsOnDisk(const Document& document, const std::string& sWhere) {
    const std::set<int> steps = StepFiles(document);
    const int iTop = document.UndoCount() + document.RedoCount();
    for (int n = 0; n <= iTop; ++n) {
        if (n == document.UndoCount()) continue; // the pictures shown: on disk or not
        EXPECT_TRUE(steps.count(n)) << sWhere << ": step " << n << " is missing";
        if (document.Stereo()) {
            EXPECT_TRUE(QFile::exists(document.StepFile(n, 'b'))) << sWhere << ": step " << n;
        }
    }
    EXPECT_TRUE(steps.empty() || *steps.rbegin() <= iTop)
        << sWhere << ": step " << *steps.rbegin() << " is left above the " << iTop << " held";
}

// A command of a sequence: L Load, A<k> Apply k, U Undo, R Redo, P prepare the sound, S save
// the pictures; then what it gives: the Applies the pictures show, the undo and redo counts
// and whether a prepared sound is held ("L=,0,0" "A1=1,1,0" "P=1,1,0,s").
struct Step {
    std::string sCommand, sApplied;
    int iUndo = 0, iRedo = 0;
    bool bSound = false;
};

std::vector<Step> Parse(const std::string& sSteps) {
    std::vector<Step> steps;
    std::istringstream in(sSteps);
    std::string sWord;
    while (in >> sWord) {
        Step step;
        const std::size_t iEq = sWord.find('=');
        step.sCommand = sWord.substr(0, iEq);
        std::istringstream fields(sWord.substr(iEq + 1));
        std::string sField;
        std::getline(fields, step.sApplied, ',');
        std::getline(fields, sField, ',');
        step.iUndo = std::stoi(sField);
        std::getline(fields, sField, ',');
        step.iRedo = std::stoi(sField);
        step.bSound = std::getline(fields, sField, ',') && sField == "s";
        steps.push_back(step);
    }
    return steps;
}

// Runs one command; false when it did not complete.
bool RunCommand(Document& document, const std::string& sCommand, const QString& sFile,
                const std::filesystem::path& dir) {
    switch (sCommand[0]) {
    case 'L':
        return document.Load(sFile, LoadSettings(), nullptr);
    case 'A': {
        const int k = sCommand[1] - '0';
        return document.Apply(Moves(k, false), Moves(k, true), false, nullptr);
    }
    case 'U':
        return document.Undo();
    case 'R':
        return document.Redo();
    case 'P':
        return document.PrepareSound(SoundSettings(), nullptr);
    case 'S':
        return document.SavePictures(QString::fromStdString((dir / "saved.png").string()));
    }
    ADD_FAILURE() << "no command " << sCommand;
    return false;
}

class DocumentFixture {
public:
    explicit DocumentFixture(Kind kind)
        : m_dir(test::TempDir()), m_content(kind, m_dir),
          m_document(QString::fromStdString(m_dir.string())) {}
    ~DocumentFixture() {
        m_document.RemoveHistory();
        std::filesystem::remove_all(m_dir);
    }

    // Runs the steps, checking the document after each.
    void Follow(const std::string& sSteps) {
        for (const Step& step : Parse(sSteps)) {
            const std::string sWhere = "after " + step.sCommand;
            RunCommand(m_document, step.sCommand, m_content.File(), m_dir);
            EXPECT_EQ(PrintsOf(m_document), m_content.Prints(step.sApplied))
                << sWhere << " the pictures are not those of \"" << step.sApplied << "\"";
            EXPECT_EQ(m_document.UndoCount(), step.iUndo) << sWhere;
            EXPECT_EQ(m_document.RedoCount(), step.iRedo) << sWhere;
            EXPECT_EQ(m_document.HasSound(), step.bSound) << sWhere;
            ExpectStepsOnDisk(m_document, sWhere);
            ExpectOrigins(step.sApplied, sWhere);
            if (step.sCommand == "S") ExpectSaved(step.sApplied);
        }
    }

    // Where the document says each pixel shown came from in the pictures as loaded: a pixel of
    // that colour there (the warps do not resample), black where it says nothing; moved
    // somewhere by the Applies the pictures show, nowhere without one.
    void ExpectOrigins(const std::string& sApplied, const std::string& sWhere) {
        const std::unique_ptr<PixelOrigins> pOrigins = m_document.Warps().Origins();
        ASSERT_EQ(pOrigins != nullptr, !sApplied.empty()) << sWhere;
        if (!pOrigins) return;
        for (int c = 0; c < (m_content.Stereo() ? 2 : 1); ++c) {
            const Document& document = m_document;
            const Bitmap& shown = c == 0 ? document.PictureA() : document.PictureB();
            const Bitmap& loaded = m_content.Loaded(c);
            int iMoved = 0;
            for (int y = 0; y < shown.Height(); ++y)
                for (int x = 0; x < shown.Width(); ++x) {
                    double qx = 0, qy = 0;
                    if (!pOrigins->Origin(c, x, y, qx, qy)) {
                        ASSERT_EQ(shown.Pixel(x, y), 0u) << sWhere << ": " << x << ", " << y;
                        continue;
                    }
                    iMoved += qx != x || qy != y;
                    ASSERT_EQ(shown.Pixel(x, y),
                              loaded.Pixel(static_cast<int>(qx), static_cast<int>(qy)))
                        << sWhere << ": " << x << ", " << y << " from " << qx << ", " << qy;
                }
            EXPECT_GT(iMoved, 0) << sWhere;
        }
    }

    void ExpectSaved(const std::string& sApplied) {
        Bitmap a, b;
        EXPECT_TRUE(a.Load(QString::fromStdString((m_dir / "saved.png").string())));
        if (m_content.Stereo()) {
            EXPECT_TRUE(b.Load(QString::fromStdString((m_dir / "saved_b.png").string())));
        }
        const std::array<std::uint64_t, 2> saved = {Fingerprint(a),
                                                    m_content.Stereo() ? Fingerprint(b) : 0};
        EXPECT_EQ(saved, m_content.Prints(sApplied)) << "the pictures saved";
    }

    const std::filesystem::path m_dir;
    Content m_content;
    Document m_document;
    test::RecordedMessages m_messages;
};

struct Sequence {
    const char* pName;
    const char* pSteps;
};
void PrintTo(const Sequence& sequence, std::ostream* pOut) { *pOut << sequence.pSteps; }

const Sequence kSequences[] = {
    {"ApplyUndoRedo", "L=,0,0 A1=1,1,0 U=,0,1 R=1,1,0"},
    {"TwoAppliesUndoneAndRedoneInTurn",
     "L=,0,0 A1=1,1,0 A2=12,2,0 U=1,1,1 U=,0,2 R=1,1,1 R=12,2,0"},
    {"ApplyAfterUndoDropsTheRedoSteps",
     "L=,0,0 A1=1,1,0 A2=12,2,0 U=1,1,1 U=,0,2 A3=3,1,0 R=3,1,0 U=,0,1"},
    {"ApplyAfterOneOfTwoUndosKeepsTheStepBelow",
     "L=,0,0 A1=1,1,0 A2=12,2,0 U=1,1,1 A3=13,2,0 U=1,1,1 U=,0,2 R=1,1,1"},
    {"LoadDropsUndoAndRedo", "L=,0,0 A1=1,1,0 A2=12,2,0 U=1,1,1 L=,0,0 R=,0,0 U=,0,0"},
    {"NothingToUndoOrRedoKeepsTheSound", "L=,0,0 P=,0,0,s U=,0,0,s R=,0,0,s A1=1,1,0 R=1,1,0"},
    {"EveryChangeLetsThePreparedSoundGo",
     "L=,0,0 A1=1,1,0 P=1,1,0,s U=,0,1 P=,0,1,s R=1,1,0 P=1,1,0,s L=,0,0"},
    {"SaveWritesThePicturesShown", "L=,0,0 A1=1,1,0 A2=12,2,0 U=1,1,1 S=1,1,1 R=12,2,0 S=12,2,0"},
    {"UndoRedoUndoAgain",
     "L=,0,0 A1=1,1,0 A2=12,2,0 U=1,1,1 R=12,2,0 U=1,1,1 U=,0,2 R=1,1,1 R=12,2,0"},
};

class DocumentSequenceTest : public testing::TestWithParam<std::tuple<Sequence, Kind>> {};

TEST_P(DocumentSequenceTest, GivesThePicturesOfTheAppliesItHolds) {
    const auto& [sequence, kind] = GetParam();
    DocumentFixture f(kind);
    ASSERT_FALSE(f.m_document.UndoDir().isEmpty());
    for (int k = 0; k < (f.m_content.Stereo() ? 2 : 1); ++k) {
        std::set<std::uint64_t> distinct;
        for (const char* pApplied : {"", "1", "12", "3", "13", "123"})
            distinct.insert(f.m_content.Prints(pApplied)[k]);
        ASSERT_EQ(distinct.size(), 6u) << "the Applies must give pictures of their own";
    }
    f.Follow(sequence.pSteps);
    EXPECT_TRUE(f.m_messages.entries.empty()) << f.m_messages.entries.front().sText;
}

INSTANTIATE_TEST_SUITE_P(Sequences, DocumentSequenceTest,
                         testing::Combine(testing::ValuesIn(kSequences),
                                          testing::Values(Kind::MonoPicture, Kind::StereoSound)),
                         [](const testing::TestParamInfo<DocumentSequenceTest::ParamType>& info) {
                             return std::string(std::get<0>(info.param).pName) + "_" +
                                    KindName(std::get<1>(info.param));
                         });

// A command that can not complete in the middle of a sequence: it says so (a step file with
// its name) and the document stays as it was, its steps, their files and the prepared sound
// included; the sequence then goes on as if the command had never been given.
struct Failure {
    const char* pName;
    const char* pBefore;  // steps that set the scene
    const char* pCommand; // A0: an Apply whose lattice has no nodes
    // 'w': step iStep's file can not be written (a folder has its name); 'r': it holds no
    // picture; ' ': no step file is to blame, and nothing is said.
    char cHow;
    int iStep;
    const char* pAfter; // steps that follow, from the document as the scene left it
};

const Failure kFailures[] = {
    {"ApplyThatCanNotKeepItsStep", "L=,0,0 A1=1,1,0 A2=12,2,0 P=12,2,0,s", "A3", 'w', 2,
     "U=1,1,1 R=12,2,0"},
    {"ApplyThatCanNotWarpKeepsTheRedoSteps", "L=,0,0 A1=1,1,0 A2=12,2,0 U=1,1,1 P=1,1,1,s", "A0",
     ' ', 0, "R=12,2,0 U=1,1,1 U=,0,2"},
    {"UndoThatCanNotKeepThePicturesItLeaves", "L=,0,0 A1=1,1,0 A2=12,2,0 P=12,2,0,s", "U", 'w', 2,
     "U=1,1,1 R=12,2,0"},
    {"UndoOfAStepThatCanNotBeRead", "L=,0,0 A1=1,1,0 A2=12,2,0 P=12,2,0,s", "U", 'r', 1,
     "U=1,1,1 R=12,2,0 A3=123,3,0"},
    {"RedoOfAStepThatCanNotBeRead", "L=,0,0 A1=1,1,0 A2=12,2,0 U=1,1,1 U=,0,2 P=,0,2,s", "R", 'r',
     1, "R=1,1,1 U=,0,2 A3=3,1,0"},
};

void PrintTo(const Failure& failure, std::ostream* pOut) {
    *pOut << failure.pBefore << " then " << failure.pCommand;
}

class DocumentFailureTest : public testing::TestWithParam<std::tuple<Failure, Kind>> {};

TEST_P(DocumentFailureTest, LeavesTheDocumentAsItWas) {
    const auto& [failure, kind] = GetParam();
    DocumentFixture f(kind);
    Document& document = f.m_document;
    f.Follow(failure.pBefore);
    // In stereo the second picture's file is the one to blame: the first one, read or written
    // already, must not stay.
    const QString sStep = document.StepFile(failure.iStep, kind == Kind::StereoSound ? 'b' : 'a');
    const std::array<std::uint64_t, 2> before = PrintsOf(document);
    const int iUndo = document.UndoCount(), iRedo = document.RedoCount();
    std::map<QString, std::string> files;
    for (const QString& sName : QDir(document.UndoDir()).entryList(QDir::Files))
        files[sName] = test::ReadFile((document.UndoDir() + sName).toStdString());
    const std::string sWas = failure.cHow == 'r' ? files[QFileInfo(sStep).fileName()] : "";
    if (failure.cHow == 'r') test::WriteFile(sStep.toStdString(), "no picture at all");
    if (failure.cHow == 'w') {
        ASSERT_TRUE(QDir().mkdir(sStep));
    }

    const std::string sCommand = failure.pCommand;
    const bool bDone = sCommand == "A0"
                           ? document.Apply(TGridMoves(), TGridMoves(), false, nullptr)
                           : RunCommand(document, sCommand, f.m_content.File(), f.m_dir);
    EXPECT_FALSE(bDone);
    if (failure.cHow == ' ') {
        EXPECT_TRUE(f.m_messages.entries.empty());
    } else {
        ASSERT_EQ(f.m_messages.entries.size(), 1u);
        const std::string sSaid =
            (failure.cHow == 'r' ? "Can not read " : "Can not write ") + sStep.toStdString() + ": ";
        EXPECT_EQ(f.m_messages.entries[0].sText.rfind(sSaid, 0), 0u)
            << f.m_messages.entries[0].sText;
    }
    EXPECT_EQ(PrintsOf(document), before);
    EXPECT_EQ(document.UndoCount(), iUndo);
    EXPECT_EQ(document.RedoCount(), iRedo);
    EXPECT_TRUE(document.HasSound());
    if (failure.cHow == 'r') test::WriteFile(sStep.toStdString(), sWas);
    if (failure.cHow == 'w') {
        ASSERT_TRUE(QDir().rmdir(sStep));
    }
    std::map<QString, std::string> after;
    for (const QString& sName : QDir(document.UndoDir()).entryList(QDir::Files))
        after[sName] = test::ReadFile((document.UndoDir() + sName).toStdString());
    EXPECT_EQ(after, files) << "the step files";

    f.m_messages.entries.clear();
    f.Follow(failure.pAfter);
    EXPECT_TRUE(f.m_messages.entries.empty());
}

INSTANTIATE_TEST_SUITE_P(Failures, DocumentFailureTest,
                         testing::Combine(testing::ValuesIn(kFailures),
                                          testing::Values(Kind::MonoPicture, Kind::StereoSound)),
                         [](const testing::TestParamInfo<DocumentFailureTest::ParamType>& info) {
                             return std::string(std::get<0>(info.param).pName) + "_" +
                                    KindName(std::get<1>(info.param));
                         });

// Two documents in one process: folders, counts and steps of their own.
TEST(DocumentTest, TwoDocumentsKeepHistoriesOfTheirOwn) {
    DocumentFixture first(Kind::MonoPicture);
    Document second(QString::fromStdString(first.m_dir.string()));
    ASSERT_FALSE(second.UndoDir().isEmpty());
    EXPECT_NE(second.UndoDir(), first.m_document.UndoDir());
    first.Follow("L=,0,0 A1=1,1,0 A2=12,2,0");
    ASSERT_TRUE(second.Load(first.m_content.File(), LoadSettings(), nullptr));
    ASSERT_TRUE(second.Apply(Moves(3, false), TGridMoves(), false, nullptr));
    EXPECT_EQ(second.UndoCount(), 1);
    EXPECT_EQ(first.m_document.UndoCount(), 2);
    EXPECT_EQ(StepFiles(second), std::set<int>{0});
    EXPECT_EQ(StepFiles(first.m_document), (std::set<int>{0, 1}));
    first.Follow("U=1,1,1");
    EXPECT_EQ(second.RedoCount(), 0);
    EXPECT_FALSE(second.Redo());
    ASSERT_TRUE(second.Undo());
    EXPECT_EQ(PrintsOf(second), first.m_content.Prints(""));
    first.Follow("R=12,2,0");
    ASSERT_TRUE(second.Redo());
    EXPECT_EQ(PrintsOf(second), first.m_content.Prints("3"));
    second.RemoveHistory();
    EXPECT_FALSE(QDir(second.UndoDir()).exists());
    first.Follow("U=1,1,1 U=,0,2 R=1,1,1");
    EXPECT_TRUE(first.m_messages.entries.empty());
}

// An unedited sound saved with Keep original is the loaded file's every sample, the last ones
// past the pictures' last frame too: the sound prepared and the file saved have its length.
TEST(DocumentTest, AnUneditedSoundSavedKeepingTheOriginalIsTheLoadedOne) {
    const std::filesystem::path dir = test::TempDir();
    test::WavSpec spec;
    spec.iChannels = 2;
    const int n = 40 * kBlock + 37; // 37 samples past the last whole frame
    test::WriteWav(dir / "in.wav", spec, test::Interleave(test::Noise(n, 1), test::Noise(n, 2)));
    ChannelChoice = 1; // both channels, asked of no one
    SetChooseChannel(nullptr);
    Document document(QString::fromStdString(dir.string()));
    ASSERT_TRUE(
        document.Load(QString::fromStdString((dir / "in.wav").string()), LoadSettings(), nullptr));
    document.SetKeepOriginal(true);
    ASSERT_TRUE(document.PrepareSound(SoundSettings(), nullptr));
    EXPECT_EQ(document.SoundFrames(), n);
    const QString sSaved = QString::fromStdString((dir / "saved.wav").string());
    ASSERT_TRUE(document.SaveSound(sSaved, SoundFileKind::Wav16, SoundSettings(), nullptr));
    EXPECT_EQ(test::ReadFile(dir / "saved.wav"), test::ReadFile(dir / "in.wav"));
    document.RemoveHistory();
    std::filesystem::remove_all(dir);
}

// An edit of pixels in place ends what the warps before it tell, and Undo and Redo step over
// it in turn: undone, the warp under it tells where its pixels came from again.
TEST(WarpRecordTest, AnEditInPlaceIsSteppedOverInTurn) {
    TAppliedWarp warp;
    warp.moves[0] = Moves(1, false);
    warp.iWidths[0] = 48;
    warp.iHeights[0] = 40;
    const TWarpMapping mapping(48, 40, warp.moves[0], false);
    // The pixels the warp moved, and where from.
    std::vector<std::array<double, 4>> moved;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 48; ++x) {
            TRealPoint from;
            if (mapping.Origin(x, y, from) && (from.x != x || from.y != y))
                moved.push_back({double(x), double(y), from.x, from.y});
        }
    ASSERT_FALSE(moved.empty());
    const auto expectWarp = [&](const TWarpRecord& record, const char* pWhere) {
        const std::unique_ptr<PixelOrigins> pOrigins = record.Origins();
        ASSERT_TRUE(pOrigins) << pWhere;
        for (const auto& m : moved) {
            double qx = 0, qy = 0;
            ASSERT_TRUE(pOrigins->Origin(0, int(m[0]), int(m[1]), qx, qy)) << pWhere;
            EXPECT_EQ(qx, m[2]) << pWhere;
            EXPECT_EQ(qy, m[3]) << pWhere;
        }
    };
    TWarpRecord record;
    record.Applied(warp);
    record.AppliedEdit();
    EXPECT_FALSE(record.Origins()) << "under the edit";
    record.Undone();
    expectWarp(record, "the edit undone");
    record.Undone();
    EXPECT_FALSE(record.Origins()) << "both undone";
    record.Redone();
    expectWarp(record, "the warp redone");
    record.Redone();
    EXPECT_EQ(record.Applied(), 2);
    EXPECT_FALSE(record.Origins()) << "both redone";
    record.Applied(warp);
    expectWarp(record, "a warp after the edit");
}

} // namespace
} // namespace tessaly
