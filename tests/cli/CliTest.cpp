// tessaly-cli run as a process on files made here.
#include "CoreSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QImage>

#include <QProcess>
#include <QStringList>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <sstream>

#include <csignal>
#include <grp.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tessaly {
namespace {

struct CliRun {
    int iExit = -1;
    std::string sOut, sErr;
};

CliRun RunCli(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(TESSALY_CLI), arguments);
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

// As RunCli, with the child changed just before exec (a file-size limit, another user). Every
// signal the program deals with has its default action there, whatever the test was started
// with: what is seen is what the program does.
CliRun RunCliWith(const QStringList& arguments, const std::function<void()>& change) {
    QProcess process;
    process.setChildProcessModifier([&change] {
        for (int iSignal : {SIGXFSZ, SIGTERM, SIGHUP, SIGINT})
            std::signal(iSignal, SIG_DFL);
        if (change) change();
    });
    process.start(QStringLiteral(TESSALY_CLI), arguments);
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

std::function<void()> FileSizeLimit(rlim_t iBytes) {
    return [iBytes] {
        const rlimit limit{iBytes, iBytes};
        setrlimit(RLIMIT_FSIZE, &limit);
    };
}

// The names in a folder, hidden ones too: what a failed save must not leave behind.
std::set<std::string> Names(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

class CliTest : public testing::Test {
protected:
    void SetUp() override { dir = test::TempDir(); }
    QString Path(const char* sName) const { return QString::fromStdString((dir / sName).string()); }
    std::filesystem::path dir;
};

using test::WavSpec;

TEST_F(CliTest, StereoWavBecomesTwoPicturesOrOneChannel) {
    test::WavSpec spec;
    spec.iChannels = 2;
    spec.iRate = 22050;
    test::WriteWav(dir / "in.wav", spec,
                   test::Interleave(test::Tone(8192, 1000, 9000, 22050), test::Tone(8192, 3000, 9000, 22050)));

    CliRun r = RunCli({"wav2img", Path("in.wav"), Path("a.png"), "--out-b", Path("b.bmp"), "--block", "256"});
    EXPECT_EQ(r.iExit, 0) << r.sErr;
    EXPECT_EQ(r.sOut, "sample rate 22050 Hz, 2 channel(s) used\n");
    const QImage a(Path("a.png"), "PNG"), b(Path("b.bmp"), "BMP");
    EXPECT_EQ(a.size(), QSize(2 * (8192 / 512) - 1, 256));
    EXPECT_EQ(b.size(), a.size());
    EXPECT_EQ(test::ReadFile(dir / "b.bmp").substr(0, 2), "BM");

    r = RunCli({"wav2img", Path("in.wav"), Path("right"), "--channel", "right", "--linear"});
    EXPECT_EQ(r.iExit, 0) << r.sErr;
    EXPECT_EQ(r.sOut, "sample rate 22050 Hz, 1 channel(s) used\n");
    EXPECT_EQ(test::ReadFile(dir / "right").substr(0, 2), "BM"); // no extension: BMP
}

TEST_F(CliTest, PictureBecomesSoundAndWavinfoTellsItsShape) {
    QImage picture(30, 128, QImage::Format_RGB32);
    picture.fill(Qt::black);
    for (int x = 0; x < 30; ++x) picture.setPixel(x, 100, qRgb(255, 255, 255));
    ASSERT_TRUE(picture.save(Path("pic.png"), "PNG"));

    CliRun r = RunCli({"img2wav", Path("pic.png"), Path("out.wav"), "--block", "128", "--rate", "8000", "--linear"});
    EXPECT_EQ(r.iExit, 0) << r.sErr;
    EXPECT_EQ(r.sOut, "3840 frames, 1 channel(s) at 8000 Hz\n");

    r = RunCli({"wavinfo", Path("out.wav")});
    EXPECT_EQ(r.iExit, 0);
    EXPECT_EQ(r.sOut, "channels 1\nbits 16\nrate 8000\nframes 3840\ndata offset 44\ndata size 7680\n");

    r = RunCli({"img2wav", Path("pic.png"), "--in-b", Path("pic.png"), Path("st.wav"), "--block", "128"});
    EXPECT_EQ(r.iExit, 0) << r.sErr;
    EXPECT_EQ(r.sOut, "3840 frames, 2 channel(s) at 44100 Hz\n");
}

// --phase simple is the default; rebuilt phases make another sound, the same one every run.
TEST_F(CliTest, PhaseChoosesHowTheSoundIsMade) {
    QImage picture(40, 128, QImage::Format_RGB32);
    picture.fill(Qt::black);
    for (int x = 0; x < 40; ++x) picture.setPixel(x, 90, qRgb(200, 200, 200));
    ASSERT_TRUE(picture.save(Path("pic.png"), "PNG"));
    for (const char* sName : {"default.wav", "simple.wav", "rebuilt.wav", "again.wav"}) {
        QStringList arguments{"img2wav", Path("pic.png"), Path(sName), "--block", "128"};
        if (sName != std::string("default.wav"))
            arguments << "--phase" << (sName == std::string("simple.wav") ? "simple" : "rebuilt");
        const CliRun r = RunCli(arguments);
        EXPECT_EQ(r.iExit, 0) << r.sErr;
        EXPECT_EQ(r.sOut, "5120 frames, 1 channel(s) at 44100 Hz\n");
    }
    EXPECT_EQ(test::ReadFile(dir / "simple.wav"), test::ReadFile(dir / "default.wav"));
    EXPECT_EQ(test::ReadFile(dir / "again.wav"), test::ReadFile(dir / "rebuilt.wav"));
    EXPECT_NE(test::ReadFile(dir / "rebuilt.wav"), test::ReadFile(dir / "simple.wav"));

    const CliRun r = RunCli({"img2wav", Path("pic.png"), Path("x.wav"), "--phase", "random"});
    EXPECT_EQ(r.iExit, 2);
    EXPECT_NE(r.sErr.find("--phase takes simple or rebuilt"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "x.wav"));
}

// 16-bit samples after a canonical 44-byte header.
std::vector<std::int16_t> WavSamples(const std::string& sBytes) {
    std::vector<std::int16_t> v((sBytes.size() - 44) / 2);
    std::memcpy(v.data(), sBytes.data() + 44, v.size() * 2);
    return v;
}

// The original's own samples wherever its pictures are unchanged: all of them without an edit,
// all but those near the warped columns after a warp moving one node.
TEST_F(CliTest, OriginalKeepsTheSoundOutsideTheEdit) {
    std::vector<int> left = test::Tone(33075, 500, 7000, 22050), right = test::Tone(33075, 1500, 5000, 22050);
    for (std::size_t t = 0; t < left.size(); ++t) left[t] += static_cast<int>(2000 * std::sin(t * 0.37));
    test::WavSpec spec;
    spec.iChannels = 2;
    spec.iRate = 22050;
    test::WriteWav(dir / "in.wav", spec, test::Interleave(left, right));
    ASSERT_EQ(RunCli({"wav2img", Path("in.wav"), Path("a.png"), "--out-b", Path("b.png"), "--block", "256"}).iExit, 0);
    const std::vector<std::int16_t> source = WavSamples(test::ReadFile(dir / "in.wav"));
    const int N = 256, W = QImage(Path("a.png")).width();

    CliRun r = RunCli({"img2wav", Path("a.png"), "--in-b", Path("b.png"), Path("same.wav"), "--block", "256",
                       "--original", Path("in.wav")});
    ASSERT_EQ(r.iExit, 0) << r.sErr;
    EXPECT_EQ(r.sOut, std::to_string(N * W) + " frames, 2 channel(s) at 22050 Hz\npicture a: 0 of " +
                          std::to_string(W) + " columns changed\npicture b: 0 of " + std::to_string(W) +
                          " columns changed\n");
    const std::vector<std::int16_t> same = WavSamples(test::ReadFile(dir / "same.wav"));
    ASSERT_EQ(same.size(), static_cast<std::size_t>(2 * N * W));
    EXPECT_TRUE(std::equal(same.begin(), same.end(), source.begin()));

    // One node of a 9 x 3 grid over picture a moved: its four cells change, no other column.
    std::ostringstream grid;
    grid << "{\"box\":[" << W << ",256],\"dim\":[9,3],\"nodes\":[";
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 3; ++j) {
            const double x = i * static_cast<double>(W) / 8, y = j * 128.0;
            const bool bMoved = i == 4 && j == 1;
            grid << (i + j > 0 ? "," : "") << "[" << (bMoved ? x + 4 : x) << ","
                 << (bMoved ? y - 20 : y) << (bMoved ? ",true]" : ",false]");
        }
    grid << "]}";
    test::WriteFile(dir / "g.json", grid.str());
    r = RunCli({"warp", Path("a.png"), Path("a2.png"), "--grid", Path("g.json")});
    ASSERT_EQ(r.iExit, 0) << r.sErr;
    const QImage before(Path("a.png")), after(Path("a2.png"));
    int iFirst = W, iLast = -1;
    for (int x = 0; x < W; ++x)
        for (int y = 0; y < 256; ++y)
            if (before.pixel(x, y) != after.pixel(x, y)) {
                iFirst = std::min(iFirst, x);
                iLast = std::max(iLast, x);
            }
    ASSERT_LT(iFirst, iLast);
    ASSERT_GT(iFirst, 4);
    ASSERT_LT(iLast, W - 5);
    r = RunCli({"img2wav", Path("a2.png"), "--in-b", Path("b.png"), Path("edit.wav"), "--block", "256",
                "--original", Path("in.wav")});
    ASSERT_EQ(r.iExit, 0) << r.sErr;
    const std::vector<std::int16_t> edit = WavSamples(test::ReadFile(dir / "edit.wav"));
    const int iFrom = (iFirst - 2) * N, iTo = (iLast + 4) * N; // a frame either side
    bool bChanged = false;
    for (int t = 0; t < N * W; ++t) {
        ASSERT_EQ(edit[2 * t + 1], source[2 * t + 1]) << t; // picture b as made
        if (t < iFrom || t >= iTo) ASSERT_EQ(edit[2 * t], source[2 * t]) << t;
        else bChanged = bChanged || edit[2 * t] != source[2 * t];
    }
    EXPECT_TRUE(bChanged);

    r = RunCli({"img2wav", Path("a.png"), Path("x.wav"), "--original", Path("in.wav"), "--phase", "simple"});
    EXPECT_EQ(r.iExit, 2);
    EXPECT_NE(r.sErr.find("--original and --phase do not go together"), std::string::npos);
    r = RunCli({"img2wav", Path("a.png"), Path("x.wav"), "--channel", "left"});
    EXPECT_EQ(r.iExit, 2);
    r = RunCli({"img2wav", Path("a.png"), Path("x.wav"), "--original", Path("missing.wav")});
    EXPECT_EQ(r.iExit, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "x.wav"));
}

TEST_F(CliTest, RefusedWorkExitsWithTheProgramsMessage) {
    test::WriteWav(dir / "short.wav", {}, std::vector<int>(100, 5));
    CliRun r = RunCli({"wav2img", Path("short.wav"), Path("x.bmp")});
    EXPECT_EQ(r.iExit, 1);
    EXPECT_EQ(r.sErr, "Not enough data: 100 samples only.\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "x.bmp"));

    test::WriteFile(dir / "junk.wav", "not a sound");
    r = RunCli({"wavinfo", Path("junk.wav")});
    EXPECT_EQ(r.iExit, 1);
    EXPECT_EQ(r.sErr, "Can not load " + (dir / "junk.wav").string() + "\n");

    r = RunCli({"img2wav", Path("missing.png"), Path("y.wav")});
    EXPECT_EQ(r.iExit, 1);
    EXPECT_NE(r.sErr.find("Can not read " + (dir / "missing.png").string()), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "y.wav"));
}

TEST_F(CliTest, GridFileFromTheCommandLineWarpsAPicture) {
    QImage picture(200, 100, QImage::Format_RGB32);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) picture.setPixel(x, y, qRgb(x, y, 0));
    ASSERT_TRUE(picture.save(Path("in.png"), "PNG"));

    CliRun r = RunCli({"grid", "--box", "400", "200", "--dim", "3", "3", Path("g.json")});
    ASSERT_EQ(r.iExit, 0) << r.sErr;
    EXPECT_EQ(test::ReadFile(dir / "g.json").substr(0, 40), R"({"box":[400,200],"dim":[3,3],"nodes":[[0)");

    r = RunCli({"warp", Path("in.png"), Path("same.bmp"), "--grid", Path("g.json")});
    ASSERT_EQ(r.iExit, 0) << r.sErr;
    EXPECT_EQ(QImage(Path("same.bmp"), "BMP"), picture); // nothing moved: the same picture

    // The middle node moved by (40, 20) in box pixels, (20, 10) in picture pixels.
    std::string grid = test::ReadFile(dir / "g.json");
    const std::string middle = "[200,100,false]";
    ASSERT_NE(grid.find(middle), std::string::npos);
    grid.replace(grid.find(middle), middle.size(), "[240,120,true]");
    test::WriteFile(dir / "moved.json", grid);
    r = RunCli({"warp", Path("in.png"), Path("out.png"), "--grid", Path("moved.json"), "--resample"});
    ASSERT_EQ(r.iExit, 0) << r.sErr;
    const QImage out(Path("out.png"), "PNG");
    EXPECT_EQ(out.size(), picture.size());
    EXPECT_EQ(qRed(out.pixel(120, 60)), qGreen(out.pixel(120, 60))); // resampled: grey
}

TEST_F(CliTest, MalformedGridFilesAreRefusedWithoutOutput) {
    QImage picture(20, 20, QImage::Format_RGB32);
    picture.fill(Qt::white);
    ASSERT_TRUE(picture.save(Path("in.bmp"), "BMP"));
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not json", "is no grid file"},
        {R"({"box":[10,10],"dim":[2,2],"nodes":[[0,0,false],[0,10,false],[10,0,false]]})",
         "must list 4 nodes"},
        {R"({"box":[10,10],"dim":[1,2],"nodes":[]})", "\"dim\" must be"},
        {R"({"box":[0,10],"dim":[2,2],"nodes":[]})", "\"box\" must be"},
        {R"({"box":[10,10],"dim":[2,2],"nodes":[[0,0,false],[0,10,"yes"],[10,0,false],[10,10,false]]})",
         "node 1 must be"},
    };
    for (const auto& [sContent, sMessage] : cases) {
        test::WriteFile(dir / "bad.json", sContent);
        const CliRun r = RunCli({"warp", Path("in.bmp"), Path("out.bmp"), "--grid", Path("bad.json")});
        EXPECT_EQ(r.iExit, 1) << sContent;
        EXPECT_NE(r.sErr.find(sMessage), std::string::npos) << r.sErr;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.bmp"));
    }
}

TEST_F(CliTest, CommandLinesThatDoNotParse) {
    for (const QStringList& arguments :
         {QStringList{}, QStringList{"frobnicate"}, QStringList{"wav2img", "a.wav"},
          QStringList{"wav2img", "a.wav", "b.bmp", "--block", "1000"},
          QStringList{"wav2img", "a.wav", "b.bmp", "--channel", "middle"},
          QStringList{"img2wav", "a.bmp", "b.wav", "--rate", "fast"},
          QStringList{"wavinfo", "a.wav", "--loud"}, QStringList{"warp", "a.bmp", "b.bmp"},
          QStringList{"grid", "--box", "10", "--dim", "2", "2", "g.json"},
          QStringList{"grid", "--box", "10", "10", "--dim", "1", "2", "g.json"}}) {
        const CliRun r = RunCli(arguments);
        EXPECT_EQ(r.iExit, 2) << arguments.join(' ').toStdString();
        EXPECT_NE(r.sErr.find("usage:"), std::string::npos);
    }
}

TEST_F(CliTest, HelpAndVersionAnswerAndExitZero) {
    for (const char* sAsk : {"--help", "-h"}) {
        const CliRun r = RunCli({sAsk});
        EXPECT_EQ(r.iExit, 0);
        EXPECT_EQ(r.sOut.rfind("usage:", 0), 0u) << r.sOut;
        EXPECT_EQ(r.sErr, "");
    }
    EXPECT_EQ(RunCli({"warp", "--help"}).iExit, 0);
    const CliRun r = RunCli({"--version"});
    EXPECT_EQ(r.iExit, 0);
    EXPECT_EQ(r.sOut.rfind("tessaly-cli ", 0), 0u) << r.sOut;
}

TEST_F(CliTest, ValuesThatLookLikeOptionsAndOptionsGivenTwiceDoNotParse) {
    for (const QStringList& arguments :
         {QStringList{"wav2img", "a.wav", "b.bmp", "--out-b", "--linear"},
          QStringList{"wav2img", "a.wav", "b.bmp", "--block", "256", "--block", "512"},
          QStringList{"wav2img", "a.wav", "b.bmp", "--linear", "--linear"},
          QStringList{"grid", "--box", "10", "--dim", "2", "2", "g.json"},
          QStringList{"img2wav", "a.bmp", "b.wav", "--rate", "0"},
          QStringList{"img2wav", "a.bmp", "b.wav", "--rate", "2147483647"}}) {
        const CliRun r = RunCli(arguments);
        EXPECT_EQ(r.iExit, 2) << arguments.join(' ').toStdString();
        EXPECT_NE(r.sErr.find("usage:"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "--linear"));
    const CliRun r = RunCli({"img2wav", "a.bmp", "b.wav", "--rate", "0"});
    EXPECT_NE(r.sErr.find("A sample rate of 0 Hz can not be used"), std::string::npos) << r.sErr;
}

TEST_F(CliTest, RefusedFilesPrintNoResultLine) {
    WavSpec spec;
    spec.iChannels = 2;
    spec.iBits = 24;
    test::WriteWav(dir / "s24.wav", spec, {1, 2, 3, 4});
    CliRun r = RunCli({"wav2img", Path("s24.wav"), Path("x.bmp")});
    EXPECT_EQ(r.iExit, 1);
    EXPECT_EQ(r.sOut, "");
    EXPECT_EQ(r.sErr, "Strange kind of data!\n");

    test::WriteFile(dir / "list.json", "[1, 2]");
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::white);
    ASSERT_TRUE(picture.save(Path("in.bmp"), "BMP"));
    r = RunCli({"warp", Path("in.bmp"), Path("out.bmp"), "--grid", Path("list.json")});
    EXPECT_EQ(r.iExit, 1);
    EXPECT_NE(r.sErr.find("holds no {\"box\", \"dim\", \"nodes\"} object"), std::string::npos)
        << r.sErr;
}

// A grid file written where only 512 bytes fit (ulimit -f 1): a failure, said with the file's
// name and the reason, and the earlier file stays.
TEST_F(CliTest, GridFileThatCannotBeWrittenWhollyFails) {
    test::WriteFile(dir / "g.json", "the earlier grid");
    QProcess process;
    process.start("/bin/sh",
                  {"-c",
                   "trap '' XFSZ; ulimit -f 1; exec \"$0\" grid --box 400 400 --dim 100 100 \"$1\"",
                   QStringLiteral(TESSALY_CLI), Path("g.json")});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_EQ(process.readAllStandardError().toStdString(),
              "Can not write " + (dir / "g.json").string() + ": File too large\n");
    EXPECT_EQ(test::ReadFile(dir / "g.json"), "the earlier grid");
}

// The paint box of a grid file is only a scale: a box of 100000 x 100000 over a small picture
// needs no memory of its size, and nodes far off warp without a crash.
TEST_F(CliTest, WarpNeedsNoSurfaceOfTheBoxesSize) {
    QImage picture(200, 100, QImage::Format_RGB32);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            picture.setPixel(x, y, qRgb(x, y, 7));
    ASSERT_TRUE(picture.save(Path("in.png"), "PNG"));
    CliRun r = RunCli({"grid", "--box", "100000", "100000", "--dim", "3", "3", Path("big.json")});
    ASSERT_EQ(r.iExit, 0) << r.sErr;
    r = RunCli({"warp", Path("in.png"), Path("same.png"), "--grid", Path("big.json")});
    ASSERT_EQ(r.iExit, 0) << r.sErr;
    EXPECT_EQ(QImage(Path("same.png"), "PNG"), picture);

    test::WriteFile(dir / "far.json",
                    R"({"box":[10,10],"dim":[2,2],"nodes":)"
                    R"([[-1e308,0,true],[0,1e308,true],[1e308,0,true],[10,-1e308,true]]})");
    r = RunCli({"warp", Path("in.png"), Path("far.png"), "--grid", Path("far.json")});
    EXPECT_EQ(r.iExit, 0) << r.sErr;
    EXPECT_EQ(QImage(Path("far.png"), "PNG").size(), picture.size());
}

// What stands at a name, for "as it was" checks: its kind, and a regular file's bytes.
std::string Describe(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    const fs::file_status status = fs::symlink_status(path);
    if (fs::is_symlink(status)) return "link to " + fs::read_symlink(path).string();
    if (fs::is_fifo(status)) return "FIFO";
    if (fs::is_character_file(status)) return "device";
    if (!fs::is_regular_file(status)) return "nothing";
    const std::string sBytes = test::ReadFile(path);
    return sBytes.size() < 100 ? "file: " + sBytes
                               : "file of " + std::to_string(sBytes.size()) + " bytes";
}

// A save onto a target that is not a regular file the user may write is refused with the
// file's name and the reason, and leaves the target as it was and nothing beside it; a long
// name, and the same save under a file-size limit, with SIGXFSZ at its default action.
enum class Target { Fifo, Device, ReadOnlyFile, LinkToNothing, LongName, FileSizeLimit };
struct WriteTargetCase {
    const char* sLabel;
    Target eTarget;
    const char* sReason; // nullptr: the save succeeds
};

void PrintTo(const WriteTargetCase& c, std::ostream* pOut) {
    *pOut << c.sLabel;
}

class WriteTargetTest : public testing::TestWithParam<WriteTargetCase> {};

// The user who may not write the read-only file: this one, or for root (who may), nobody.
void BecomeNobody() {
    if (geteuid() != 0) return;
    setgroups(0, nullptr);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
}

TEST_P(WriteTargetTest, OnlyARegularFileTheUserMayWriteIsReplaced) {
    const WriteTargetCase& c = GetParam();
    const std::filesystem::path dir = test::TempDir();
    const std::filesystem::path target =
        dir / (c.eTarget == Target::LongName ? std::string(255, 'n') : "out.json");
    std::function<void()> change;
    switch (c.eTarget) {
    case Target::Fifo:
        ASSERT_EQ(mkfifo(target.c_str(), 0644), 0);
        break;
    case Target::Device: // the kernel's /dev/full, made here
        if (mknod(target.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
            GTEST_SKIP() << "no device can be made here";
        break;
    case Target::ReadOnlyFile:
        test::WriteFile(target, "the earlier grid");
        std::filesystem::permissions(target, std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::group_read |
                                                 std::filesystem::perms::others_read);
        std::filesystem::permissions(dir, std::filesystem::perms::all); // the folder is writable
        change = BecomeNobody;
        break;
    case Target::LinkToNothing:
        std::filesystem::create_symlink("missing.json", target);
        break;
    case Target::LongName:
        break;
    case Target::FileSizeLimit:
        test::WriteFile(target, "the earlier grid");
        change = FileSizeLimit(1000);
        break;
    }
    const std::string sBefore = Describe(target);

    const CliRun r = RunCliWith({"grid", "--box", "400", "400", "--dim", "100", "100",
                                 QString::fromStdString(target.string())},
                                change);
    EXPECT_EQ(Names(dir), std::set<std::string>{target.filename().string()});
    if (!c.sReason) {
        EXPECT_EQ(r.iExit, 0) << r.sErr;
        EXPECT_EQ(test::ReadFile(target).substr(0, 8), "{\"box\":[");
        return;
    }
    EXPECT_EQ(r.iExit, 1);
    EXPECT_EQ(r.sErr, "Can not write " + target.string() + ": " + c.sReason + "\n");
    EXPECT_EQ(Describe(target), sBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, WriteTargetTest,
    testing::Values(WriteTargetCase{"Fifo", Target::Fifo, "not a regular file"},
                    WriteTargetCase{"Device", Target::Device, "not a regular file"},
                    WriteTargetCase{"ReadOnlyFileOfAnother", Target::ReadOnlyFile,
                                    "Permission denied"},
                    WriteTargetCase{"LinkToNothing", Target::LinkToNothing,
                                    "a symbolic link to a file that does not exist"},
                    WriteTargetCase{"NameOf255Bytes", Target::LongName, nullptr},
                    WriteTargetCase{"FileSizeLimit", Target::FileSizeLimit, "File too large"}),
    [](const testing::TestParamInfo<WriteTargetCase>& info) { return info.param.sLabel; });

// Waits until a file whose name begins so is made in the folder watched by the inotify
// descriptor; false after a minute without one.
bool WaitForFileMade(int fdWatch, const std::string& sPrefix) {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        pollfd watched{fdWatch, POLLIN, 0};
        if (poll(&watched, 1, 60000) != 1) return false;
        const ssize_t n = read(fdWatch, buffer, sizeof buffer);
        for (ssize_t i = 0; i < n;) {
            const auto* pEvent = reinterpret_cast<const inotify_event*>(buffer + i);
            if (pEvent->len > 0 && std::string(pEvent->name).rfind(sPrefix, 0) == 0) return true;
            i += static_cast<ssize_t>(sizeof(inotify_event) + pEvent->len);
        }
    }
}

// Whether the process is stopped: its main thread, the one that saves, in state T.
bool IsStopped(pid_t pid) {
    const std::string sStat = test::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t iEnd = sStat.rfind(')'); // the name in parentheses may hold anything
    return iEnd != std::string::npos && sStat.compare(iEnd, 3, ") T") == 0;
}

// Starts tessaly-cli on a save of 65 MB over an earlier out.wav and stops it (SIGSTOP) the
// moment its unfinished file appears. True when it stands stopped with that file part-written;
// false (the process killed, the folder as before) when the save got ahead of the stop, as a
// heavy load can make it: the caller tries again.
bool StopMidWrite(QProcess& process, const std::filesystem::path& dir) {
    test::WriteFile(dir / "out.wav", "the earlier sound");
    const int fdWatch = inotify_init1(IN_CLOEXEC);
    if (fdWatch < 0 || inotify_add_watch(fdWatch, dir.c_str(), IN_CREATE) < 0) return false;
    process.setChildProcessModifier([] {
        for (int iSignal : {SIGTERM, SIGHUP, SIGINT})
            std::signal(iSignal, SIG_DFL);
    });
    process.start(QStringLiteral(TESSALY_CLI),
                  {"img2wav", QString::fromStdString((dir / "in.bmp").string()),
                   QString::fromStdString((dir / "out.wav").string()), "--block", "16384"});
    const bool bMade = process.waitForStarted() && WaitForFileMade(fdWatch, ".out.wav.");
    close(fdWatch);
    if (!bMade) return false;
    const pid_t pid = static_cast<pid_t>(process.processId());
    kill(pid, SIGSTOP);
    for (int i = 0; i < 100000 && !IsStopped(pid); ++i) // ten seconds at most
        usleep(100);
    std::set<std::string> unfinished = Names(dir);
    unfinished.erase("in.bmp");
    unfinished.erase("out.wav");
    if (unfinished.size() == 1 && std::filesystem::file_size(dir / *unfinished.begin()) < 65536044u)
        return true;
    kill(pid, SIGKILL);
    process.waitForFinished(60000);
    for (const std::string& sName : unfinished)
        std::filesystem::remove(dir / sName);
    return false;
}

// A save of 65 MB ended by a signal while it is being written: the process ends as the signal
// ends it, the earlier file stays byte for byte, and no unfinished file is left beside it.
class SignalMidSaveTest : public testing::TestWithParam<int> {};

TEST_P(SignalMidSaveTest, LeavesTheEarlierFileAndNothingBeside) {
    const std::filesystem::path dir = test::TempDir();
    QImage picture(2000, 16, QImage::Format_RGB32); // 2000 columns of 32768 frames
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 2000; ++x)
            picture.setPixel(x, y,
                             qRgb((x * 7 + y) & 0xff, (x * 7 + y) & 0xff, (x * 7 + y) & 0xff));
    ASSERT_TRUE(picture.save(QString::fromStdString((dir / "in.bmp").string()), "BMP"));
    std::unique_ptr<QProcess> pProcess;
    bool bStopped = false;
    for (int iTry = 0; iTry < 10 && !bStopped; ++iTry) {
        pProcess = std::make_unique<QProcess>();
        bStopped = StopMidWrite(*pProcess, dir);
    }
    ASSERT_TRUE(bStopped) << "the save was never caught while being written";
    const pid_t pid = static_cast<pid_t>(pProcess->processId());
    kill(pid, GetParam());
    kill(pid, SIGCONT);

    ASSERT_TRUE(pProcess->waitForFinished(60000));
    EXPECT_EQ(pProcess->exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(pProcess->exitCode(), GetParam());
    EXPECT_EQ(test::ReadFile(dir / "out.wav"), "the earlier sound");
    EXPECT_EQ(Names(dir), (std::set<std::string>{"in.bmp", "out.wav"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalMidSaveTest, testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

// A stereo pair whose second picture does not fit under a file-size limit: neither file of
// the earlier pair changes (the first picture, a small PNG, would have fitted).
TEST_F(CliTest, StereoPairIsReplacedWhollyOrNotAtAll) {
    WavSpec spec;
    spec.iChannels = 2;
    spec.iRate = 22050;
    test::WriteWav(dir / "earlier.wav", spec,
                   test::Interleave(test::Tone(32768, 1000, 9000, 22050),
                                    test::Tone(32768, 3000, 9000, 22050)));
    test::WriteWav(dir / "in.wav", spec,
                   test::Interleave(test::Tone(32768, 2000, 9000, 22050),
                                    test::Tone(32768, 5000, 9000, 22050)));
    const QStringList save = {"wav2img",     "",        Path("a.png"), "--out-b",
                              Path("b.bmp"), "--block", "256"};
    QStringList earlier = save, again = save;
    earlier[1] = Path("earlier.wav");
    again[1] = Path("in.wav");
    ASSERT_EQ(RunCli(earlier).iExit, 0);
    const std::string sA = test::ReadFile(dir / "a.png"), sB = test::ReadFile(dir / "b.bmp");
    ASSERT_LT(2 * sA.size(), sB.size()); // the limit lies between the two

    const CliRun r = RunCliWith(again, FileSizeLimit(sB.size() - 1));
    EXPECT_EQ(r.iExit, 1);
    EXPECT_EQ(r.sErr, "Can not write " + (dir / "b.bmp").string() + ": File too large\n");
    EXPECT_EQ(r.sOut, "");
    EXPECT_EQ(test::ReadFile(dir / "a.png"), sA);
    EXPECT_EQ(test::ReadFile(dir / "b.bmp"), sB);
    EXPECT_EQ(Names(dir), (std::set<std::string>{"a.png", "b.bmp", "earlier.wav", "in.wav"}));
}

} // namespace
} // namespace tessaly
