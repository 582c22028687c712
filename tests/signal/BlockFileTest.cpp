#include "Block.h"
#include "FileWrite.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace tessaly {
namespace {

std::vector<unsigned char> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

class BlockFileTest : public testing::Test {
protected:
    void SetUp() override {
        dir = test::TempDir();
        file = (dir / "three.blo").string();
        Block b(3);
        b[0] = 1.0;
        b[1] = -2.0;
        b[2] = 0.5;
        b.SetStart(0.25);
        b.SetStep(1.0 / 8);
        b.SetDomain(dmSpec);
        b.SetTag(0x7f);
        ASSERT_TRUE(b.SaveBlock(file.c_str()));
    }
    std::filesystem::path dir;
    std::string file;
};

TEST_F(BlockFileTest, SavedBytesAreTheLittleEndianLayout) {
    const std::vector<unsigned char> expected = {
        'B', 'L',  'O', 'W', 3, 0, 0,    0,    32,   0,
        0,   0,    0,   0,   0, 0, 0,    0,    0xD0, 0x3F, // start 0.25
        0,   0,    0,   0,   0, 0, 0xC0, 0x3F,             // step 0.125
        2,   0x7f, 0,   0,                                 // domain, tag, reserved
        0,   0,    0,   0,   0, 0, 0xF0, 0x3F,             // 1.0
        0,   0,    0,   0,   0, 0, 0x00, 0xC0,             // -2.0
        0,   0,    0,   0,   0, 0, 0xE0, 0x3F};            // 0.5
    EXPECT_EQ(ReadBytes(file), expected);
}

TEST_F(BlockFileTest, PartialLoadsKeepTheStoredAttributes) {
    Block b;
    ASSERT_TRUE(b.LoadBlock(file.c_str(), 1, -1));
    ASSERT_EQ(b.GetSize(), 2);
    EXPECT_EQ(b[0], -2.0);
    EXPECT_EQ(b[1], 0.5);
    EXPECT_EQ(b.GetStart(), 0.25);
    EXPECT_EQ(b.GetStep(), 0.125);
    EXPECT_EQ(b.GetDomain(), dmSpec);
    EXPECT_EQ(b.GetTag(), 0x7f);
    EXPECT_TRUE(b.SetCheckRange(true));

    Block longer; // values the file does not hold are 0.0
    ASSERT_TRUE(longer.LoadBlock(file.c_str(), 0, 5));
    ASSERT_EQ(longer.GetSize(), 5);
    EXPECT_EQ(longer[2], 0.5);
    EXPECT_EQ(longer[3], 0.0);
    EXPECT_EQ(longer[4], 0.0);
}

TEST_F(BlockFileTest, RefusedLoadsLeaveTheBlockAlone) {
    Block b(1);
    b[0] = 42.0;
    const auto expectUntouched = [&b] {
        ASSERT_EQ(b.GetSize(), 1);
        EXPECT_EQ(b[0], 42.0);
    };
    EXPECT_FALSE(b.LoadBlock(file.c_str(), 3, -1)); // nothing left after the third value
    expectUntouched();

    std::vector<unsigned char> bytes = ReadBytes(file);
    const std::string shortFile = (dir / "short.blo").string();
    WriteBytes(shortFile, std::vector<unsigned char>(bytes.begin(), bytes.begin() + 31));
    EXPECT_FALSE(b.LoadBlock(shortFile.c_str(), 0, -1));
    expectUntouched();

    bytes[3] = 'X';
    const std::string foreignFile = (dir / "foreign.blo").string();
    WriteBytes(foreignFile, bytes);
    EXPECT_FALSE(b.LoadBlock(foreignFile.c_str(), 0, -1));
    expectUntouched();

    EXPECT_FALSE(b.LoadBlock((dir / "missing.blo").string().c_str(), 0, -1));
    expectUntouched();
}

TEST_F(BlockFileTest, SaveToAnUnwritablePlaceFails) {
    Block b(2);
    EXPECT_FALSE(b.SaveBlock((dir / "no-such-folder" / "x.blo").string().c_str()));
}

// Counts and offsets come from the file and are checked before anything is allocated; no
// file's bytes reach a contract check.
TEST_F(BlockFileTest, HostileHeadersAreRefusedWithTheBlockUntouched) {
    const std::vector<unsigned char> good = ReadBytes(file);
    const auto with = [&good](int iOffset, std::uint32_t v) {
        std::vector<unsigned char> bytes = good;
        for (int i = 0; i < 4; ++i)
            bytes.at(iOffset + i) = static_cast<unsigned char>(v >> (8 * i));
        return bytes;
    };
    struct Case {
        const char* sName;
        std::vector<unsigned char> bytes;
        int iFirst;
    } cases[] = {
        {"16 GiB promised by 56 bytes", with(4, 0x7fffffffu), 0},
        {"a count of INT_MIN", with(4, 0x80000000u), 1},
        {"a count of -1", with(4, 0xffffffffu), 0},
        {"four values in a file of three", with(4, 4), 0},
        {"header size past the end", with(8, 0x7fffffffu), 0},
        {"negative header size", with(8, 0xfffffff0u), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sName);
        const std::string sPath = (dir / "hostile.blo").string();
        WriteBytes(sPath, c.bytes);
        Block b(1);
        b[0] = 42.0;
        EXPECT_FALSE(b.LoadBlock(sPath.c_str(), c.iFirst, -1));
        ASSERT_EQ(b.GetSize(), 1);
        EXPECT_EQ(b[0], 42.0);
    }
}

// The values start where the header size says, whatever it is.
TEST_F(BlockFileTest, ValuesAreReadFromTheHeaderSizeOn) {
    std::vector<unsigned char> bytes = ReadBytes(file);
    bytes[8] = 40; // 8 bytes of something between the header and the values
    bytes.insert(bytes.begin() + 32, 8, 0xff);
    const std::string sPath = (dir / "wide.blo").string();
    WriteBytes(sPath, bytes);
    Block b;
    ASSERT_TRUE(b.LoadBlock(sPath.c_str(), 0, -1));
    ASSERT_EQ(b.GetSize(), 3);
    EXPECT_EQ(b[0], 1.0);
    EXPECT_EQ(b[2], 0.5);
}

// In a child process that may write only 40 bytes per file: the save fails, the earlier file
// stays as it was and nothing is left beside it. Exits 0 when so.
[[noreturn]] void SaveUnderAFileSizeLimit(const std::string& sPath) {
    test::LimitFileSize(40);
    Block b(100);
    _exit(b.SaveBlock(sPath.c_str()) ? 1 : 0);
}

TEST_F(BlockFileTest, FailedSaveLeavesTheEarlierFile) {
    const std::vector<unsigned char> before = ReadBytes(file);
    EXPECT_EXIT(SaveUnderAFileSizeLimit(file), testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadBytes(file), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

// Saves onto what may stand at a name: a FIFO and a link to nothing are refused and stay; a
// link to a file is written through and stays a link; a name of 255 bytes is saved. Nothing
// else is ever left in the folder.
struct SaveTargetCase {
    const char* sLabel;
    bool bSaved;
};

TEST_F(BlockFileTest, OnlyRegularFilesAreReplaced) {
    namespace fs = std::filesystem;
    const std::vector<unsigned char> three = ReadBytes(file);
    for (const SaveTargetCase& c :
         {SaveTargetCase{"FIFO", false}, SaveTargetCase{"link to nothing", false},
          SaveTargetCase{"link to a file", true}, SaveTargetCase{"name of 255 bytes", true}}) {
        SCOPED_TRACE(c.sLabel);
        const fs::path sub = dir / c.sLabel;
        fs::create_directory(sub);
        fs::path target = sub / "x.blo", written = target;
        const std::string sLabel = c.sLabel;
        if (sLabel == "FIFO") {
            ASSERT_EQ(mkfifo(target.c_str(), 0644), 0);
        }
        if (sLabel == "link to nothing") fs::create_symlink("missing.blo", target);
        if (sLabel == "link to a file") {
            written = sub / "aside.blo";
            WriteBytes(written, {1, 2, 3});
            fs::create_symlink("aside.blo", target);
        }
        if (sLabel == "name of 255 bytes") target = written = sub / std::string(255, 'n');
        std::set<std::string> before;
        for (const auto& entry : fs::directory_iterator(sub))
            before.insert(entry.path().filename());

        Block b;
        ASSERT_TRUE(b.LoadBlock(file.c_str(), 0, -1));
        EXPECT_EQ(b.SaveBlock(target.c_str()), c.bSaved);
        std::set<std::string> after;
        for (const auto& entry : fs::directory_iterator(sub)) after.insert(entry.path().filename());
        if (c.bSaved) {
            EXPECT_EQ(ReadBytes(written), three);
            before.insert(written.filename());
        }
        EXPECT_EQ(after, before);
        const fs::file_status status = fs::symlink_status(target);
        EXPECT_EQ(fs::is_fifo(status), sLabel == "FIFO");
        EXPECT_EQ(fs::is_symlink(status), sLabel.rfind("link", 0) == 0);
    }
}

// A save by the library's own writer, and by the platform's flushed one as the programs
// install it, onto a file whose mode is not what a new file gets: the file keeps its mode, as
// every other file the programs replace does.
class BlockSaveTest : public testing::TestWithParam<BlockFileWriter> {
protected:
    void SetUp() override { SetBlockFileWriter(GetParam()); }
    void TearDown() override { SetBlockFileWriter(nullptr); }
};

TEST_P(BlockSaveTest, AFileReplacedKeepsItsMode) {
    const std::filesystem::path dir = test::TempDir();
    const std::filesystem::path target = dir / "kept.blo";
    Block b(4);
    for (mode_t mode : {0600, 0640, 0604}) {
        SCOPED_TRACE(mode);
        WriteBytes(target, {1, 2, 3});
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        ASSERT_TRUE(b.SaveBlock(target.c_str()));
        struct stat info {};
        ASSERT_EQ(::stat(target.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, mode);
        EXPECT_EQ(ReadBytes(target).size(), 32u + 4 * 8);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, BlockSaveTest,
                         testing::Values(BlockFileWriter{nullptr},
                                         BlockFileWriter{&WriteBytesAtomically}),
                         [](const testing::TestParamInfo<BlockFileWriter>& info) {
                             return info.param ? "Platform" : "Own";
                         });

} // namespace
} // namespace tessaly
