// tessaly-cli run as a process on files made here.
#include "CoreSupport.h"
#include "PictureFixtures.h"
#include "Repair.h"
#include "SoundFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QImage>

#include <QProcess>
#include <QStringList>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tessaly {
namespace {

// 24-bit stereo under a format tag that names no coding (0x1234): libsndfile refuses it and the
// WAV reader's answer stands, "Strange kind of data!".
void WriteStrangeWav(const std::filesystem::path& path) {
    test::WavSpec spec;
    spec.iChannels = 2;
    spec.iBits = 24;
    std::string bytes = test::WavBytes(spec, {1, 2, 3, 4});
    bytes[20] = 0x34;
    bytes[21] = 0x12;
    test::WriteFile(path, bytes);
}

struct CliRun {
    int iExit = -1;
    std::string sOut, sErr;
};

CliRun RunCli(const QStringList& arguments,
              const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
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
        for (int iSignal : {SIGXFSZ, SIGTERM, SIGHUP, SIGINT}) std::signal(iSignal, SIG_DFL);
        if (change) change();
    });
    process.start(QStringLiteral(TESSALY_CLI), arguments);
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

// The CLI under an address-space limit of iKb (ulimit -v), as a user with such a limit runs it.
CliRun RunCliLimited(int iKb, const QStringList& arguments) {
    QProcess process;
    process.start("/bin/sh", QStringList{"-c", "ulimit -v \"$1\"; shift; exec \"$@\"", "sh",
                                         QString::number(iKb), QStringLiteral(TESSALY_CLI)} +
                                 arguments);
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
    test::WriteWav(
        dir / "in.wav", spec,
        test::Interleave(test::Tone(8192, 1000, 9000, 22050), test::Tone(8192, 3000, 9000, 22050)));

    CliRun r = RunCli(
        {"wav2img", Path("in.wav"), Path("a.png"), "--out-b", Path("b.bmp"), "--block", "256"});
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

    CliRun r = RunCli({"img2wav", Path("pic.png"), Path("out.wav"), "--block", "128", "--rate",
                       "8000", "--linear"});
    EXPECT_EQ(r.iExit, 0) << r.sErr;
    EXPECT_EQ(r.sOut, "3840 frames, 1 channel(s) at 8000 Hz\n");

    r = RunCli({"wavinfo", Path("out.wav")});
    EXPECT_EQ(r.iExit, 0);
    EXPECT_EQ(r.sOut,
              "format WAV\ndepth 16-bit\nchannels 1\nrate 8000\nframes 3840\ndata offset 44\n"
              "data size 7680\n");

    r = RunCli(
        {"img2wav", Path("pic.png"), "--in-b", Path("pic.png"), Path("st.wav"), "--block", "128"});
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
    std::vector<int> left = test::Tone(33075, 500, 7000, 22050),
                     right = test::Tone(33075, 1500, 5000, 22050);
    for (std::size_t t = 0; t < left.size(); ++t)
        left[t] += static_cast<int>(2000 * std::sin(t * 0.37));
    test::WavSpec spec;
    spec.iChannels = 2;
    spec.iRate = 22050;
    test::WriteWav(dir / "in.wav", spec, test::Interleave(left, right));
    ASSERT_EQ(RunCli({"wav2img", Path("in.wav"), Path("a.png"), "--out-b", Path("b.png"), "--block",
                      "256"})
                  .iExit,
              0);
    const std::vector<std::int16_t> source = WavSamples(test::ReadFile(dir / "in.wav"));
    const int N = 256, W = QImage(Path("a.png")).width();

    CliRun r = RunCli({"img2wav", Path("a.png"), "--in-b", Path("b.png"), Path("same.wav"),
                       "--block", "256", "--original", Path("in.wav")});
    ASSERT_EQ(r.iExit, 0) << r.sErr;
    EXPECT_EQ(r.sOut, std::to_string(source.size() / 2) +
                          " frames, 2 channel(s) at 22050 Hz\npicture a: 0 of " +
                          std::to_string(W) + " columns changed\npicture b: 0 of " +
                          std::to_string(W) + " columns changed\n");
    const std::vector<std::int16_t> same = WavSamples(test::ReadFile(dir / "same.wav"));
    EXPECT_EQ(same, source); // to the last sample, past the pictures' last frame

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
    r = RunCli({"img2wav", Path("a2.png"), "--in-b", Path("b.png"), Path("edit.wav"), "--block",
                "256", "--original", Path("in.wav")});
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

    r = RunCli({"img2wav", Path("a.png"), Path("x.wav"), "--original", Path("in.wav"), "--phase",
                "simple"});
    EXPECT_EQ(r.iExit, 2);
    EXPECT_NE(r.sErr.find("--original and --phase do not go together"), std::string::npos);
    r = RunCli({"img2wav", Path("a.png"), Path("x.wav"), "--channel", "left"});
    EXPECT_EQ(r.iExit, 2);
    r = RunCli({"img2wav", Path("a.png"), Path("x.wav"), "--original", Path("missing.wav")});
    EXPECT_EQ(r.iExit, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "x.wav"));
}

// A deep original kept outside an edit in the middle: without --bits the sound is written at
// the original's depth (by the output's ending), and every sample away from the edit is the
// original's own, read back with libsndfile at full resolution.
struct KeptDepthCase {
    const char* sLabel;
    const char* sIn;
    int iInFormat;
    const char* sOut;
    int iOutFormat; // expected
};

void PrintTo(const KeptDepthCase& c, std::ostream* pOut) { *pOut << c.sLabel; }

class CliKeptDepthTest : public CliTest, public testing::WithParamInterface<KeptDepthCase> {};

TEST_P(CliKeptDepthTest, TheOriginalsSamplesStandAtItsOwnDepth) {
    const KeptDepthCase& c = GetParam();
    const bool bDeep = (c.iInFormat & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_16;
    const std::vector<double> written =
        bDeep ? test::DeepSound(44100, 1) : test::RealishSound(44100, 1);
    ASSERT_TRUE(test::WriteSound(dir / c.sIn, c.iInFormat, 1, 44100, written));
    SF_INFO in{}, out{};
    const std::vector<double> source = test::ReadSoundValues(dir / c.sIn, &in);
    ASSERT_EQ(source.size(), written.size()); // Vorbis too: its granule positions say where it ends
    ASSERT_EQ(RunCli({"wav2img", Path(c.sIn), Path("a.png"), "--block", "256"}).iExit, 0);
    // Four columns in the middle moved up by 12 rows.
    const QImage made = QImage(Path("a.png")).convertToFormat(QImage::Format_RGB32);
    QImage picture = made;
    const int N = 256, W = picture.width(), x0 = W / 2 - 2, x1 = W / 2 + 2;
    for (int x = x0; x < x1; ++x)
        for (int y = 0; y < N; ++y) picture.setPixel(x, y, made.pixel(x, std::min(N - 1, y + 12)));
    ASSERT_TRUE(picture.save(Path("edited.png")));

    const CliRun r = RunCli(
        {"img2wav", Path("edited.png"), Path(c.sOut), "--block", "256", "--original", Path(c.sIn)});
    ASSERT_EQ(r.iExit, 0) << r.sErr;
    EXPECT_NE(r.sOut.find("picture a: 4 of " + std::to_string(W) + " columns changed"),
              std::string::npos)
        << r.sOut;
    const std::vector<double> kept = test::ReadSoundValues(dir / c.sOut, &out);
    EXPECT_EQ(out.format, c.iOutFormat);
    ASSERT_EQ(kept.size(), source.size());
    const int iFrom = (x0 - 2) * N, iTo = (x1 + 3) * N; // a frame either side of the edit
    bool bChanged = false, bFinerThan16 = false;        // the stretch made anew, at the same depth
    for (int t = 0; t < N * W; ++t) {
        if (t < iFrom || t >= iTo) {
            ASSERT_EQ(kept[t], source[t]) << t;
        } else if (kept[t] != source[t]) {
            bChanged = true;
            bFinerThan16 = bFinerThan16 || std::round(kept[t] * 32768) != kept[t] * 32768;
        }
    }
    EXPECT_TRUE(bChanged);
    EXPECT_EQ(bFinerThan16, bDeep);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CliKeptDepthTest,
    testing::Values(KeptDepthCase{"Wav24", "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, "out.wav",
                                  SF_FORMAT_WAV | SF_FORMAT_PCM_24},
                    KeptDepthCase{"WavFloat", "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, "out.wav",
                                  SF_FORMAT_WAV | SF_FORMAT_FLOAT},
                    KeptDepthCase{"Flac24", "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
                                  "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
                    KeptDepthCase{"Flac24AsWav", "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
                                  "out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
                    // FLAC holds no floats: 24 bits, which hold these floats' values exactly.
                    KeptDepthCase{"FloatAsFlac", "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                                  "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
                    KeptDepthCase{"Wav16", "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "out.wav",
                                  SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                    // A lossy original's decoded floats, which may pass full scale.
                    KeptDepthCase{"Vorbis", "in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "out.wav",
                                  SF_FORMAT_WAV | SF_FORMAT_FLOAT}),
    [](const testing::TestParamInfo<KeptDepthCase>& info) { return info.param.sLabel; });

TEST_F(CliTest, RefusedWorkExitsWithTheProgramsMessage) {
    test::WriteWav(dir / "short.wav", {}, std::vector<int>(100, 5));
    CliRun r = RunCli({"wav2img", Path("short.wav"), Path("x.bmp")});
    EXPECT_EQ(r.iExit, 1);
    EXPECT_EQ(r.sErr, Path("short.wav").toStdString() + ": Not enough data: 100 samples only.\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "x.bmp"));

    test::WriteFile(dir / "junk.wav", "not a sound");
    r = RunCli({"wavinfo", Path("junk.wav")});
    EXPECT_EQ(r.iExit, 1);
    EXPECT_EQ(r.sErr.rfind("Can not load " + (dir / "junk.wav").string() + ": ", 0), 0u) << r.sErr;
    EXPECT_EQ(r.sOut, "");

    r = RunCli({"img2wav", Path("missing.png"), Path("y.wav")});
    EXPECT_EQ(r.iExit, 1);
    EXPECT_NE(r.sErr.find("Can not read " + (dir / "missing.png").string()), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "y.wav"));
}

// Pictures whose headers the decoder rejects, that declare more than the program has use for,
// that are of no kind it reads, or that would keep the decoder busy scan after scan: each
// refused, saying why, before it is decoded, and no sound written. Freshly allocated memory
// is filled with a pattern, so that a format left undefined by a failed header is no zero.
TEST_F(CliTest, HostilePicturesAreRefusedUnread) {
    struct Case {
        const char* sName;
        const char* sFile;
        QByteArray bytes;
        const char* sReason; // null: read
    } cases[] = {
        {"no frame at all", "end.jpg", QByteArray("\xff\xd8\xff\xd9", 4),
         "the picture's header can not be read"},
        {"12-bit samples", "p12.jpg", test::JpegWithFrameByte(4, 12),
         "the picture's header can not be read"},
        {"lossless", "sof3.jpg", test::JpegWithFrameByte(1, 0xc3),
         "the picture's header can not be read"},
        {"width 0", "w0.jpg", test::JpegWithFrameByte(8, 0), // 16 = 0x0010: the high byte is 0
         "the picture's header can not be read"},
        {"sampling factor 0", "s0.jpg", test::JpegWithFrameByte(11, 0),
         "the picture's header can not be read"},
        {"1-bit PNG beyond two hours of sound", "bomb.png", test::BlackPng(20000, 16000),
         "the picture is 20000 x 16000 pixels, more than the 317520000 of a two-hour sound's "
         "spectrogram"},
        {"XBM named as a PNG", "bomb.png", test::Xbm(30000, 30000),
         "it is no BMP, PNG or JPEG picture"},
        {"PBM named as a BMP", "bomb.bmp", QByteArray("P4\n30000 30000\n\0", 16),
         "it is no BMP, PNG or JPEG picture"},
        {"400 scans", "scans.jpg", test::JpegOfScans(400),
         "the JPEG picture is made of 400 scans, more than the 300 a picture of 16 x 16 pixels "
         "may have"},
        {"300 scans", "scans.jpg", test::JpegOfScans(300), nullptr},
        {"250 scans of 4096 x 4096", "large.jpg", test::JpegOfScans(250, 4096),
         "the JPEG picture is made of 250 scans, more than the 227 a picture of 4096 x 4096 "
         "pixels may have"},
    };
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("MALLOC_PERTURB_", "165");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sName);
        ASSERT_FALSE(c.bytes.isEmpty());
        test::WriteFile(dir / c.sFile, c.bytes.toStdString());
        std::filesystem::remove(dir / "out.wav");
        const CliRun r =
            RunCli({"img2wav", Path(c.sFile), Path("out.wav"), "--block", "32"}, environment);
        if (!c.sReason) {
            EXPECT_EQ(r.iExit, 0) << r.sErr;
            continue;
        }
        EXPECT_EQ(r.iExit, 1);
        const std::string sMessage =
            "Can not read " + (dir / c.sFile).string() + ": " + c.sReason + "\n";
        EXPECT_NE(r.sErr.find(sMessage), std::string::npos) << r.sErr;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
    }
}

TEST_F(CliTest, GridFileFromTheCommandLineWarpsAPicture) {
    QImage picture(200, 100, QImage::Format_RGB32);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) picture.setPixel(x, y, qRgb(x, y, 0));
    ASSERT_TRUE(picture.save(Path("in.png"), "PNG"));

    CliRun r = RunCli({"grid", "--box", "400", "200", "--dim", "3", "3", Path("g.json")});
    ASSERT_EQ(r.iExit, 0) << r.sErr;
    EXPECT_EQ(test::ReadFile(dir / "g.json").substr(0, 40),
              R"({"box":[400,200],"dim":[3,3],"nodes":[[0)");

    r = RunCli({"warp", Path("in.png"), Path("same.bmp"), "--grid", Path("g.json")});
    ASSERT_EQ(r.iExit, 0) << r.sErr;
    // Nothing moved: the same picture, as the grey it is read as.
    EXPECT_EQ(QImage(Path("same.bmp"), "BMP").convertToFormat(QImage::Format_Grayscale8),
              test::GreyImage(picture));

    // The middle node moved by (40, 20) in box pixels, (20, 10) in picture pixels.
    std::string grid = test::ReadFile(dir / "g.json");
    const std::string middle = "[200,100,false]";
    ASSERT_NE(grid.find(middle), std::string::npos);
    grid.replace(grid.find(middle), middle.size(), "[240,120,true]");
    test::WriteFile(dir / "moved.json", grid);
    r = RunCli(
        {"warp", Path("in.png"), Path("out.png"), "--grid", Path("moved.json"), "--resample"});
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
        const CliRun r =
            RunCli({"warp", Path("in.bmp"), Path("out.bmp"), "--grid", Path("bad.json")});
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
    EXPECT_EQ(r.sOut, "tessaly-cli 1.1\n"); // the version the window's caption shows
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
    WriteStrangeWav(dir / "s24.wav");
    CliRun r = RunCli({"wav2img", Path("s24.wav"), Path("x.bmp")});
    EXPECT_EQ(r.iExit, 1);
    EXPECT_EQ(r.sOut, "");
    EXPECT_EQ(r.sErr, (dir / "s24.wav").string() + ": Strange kind of data!\n");

    test::WriteFile(dir / "list.json", "[1, 2]");
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::white);
    ASSERT_TRUE(picture.save(Path("in.bmp"), "BMP"));
    r = RunCli({"warp", Path("in.bmp"), Path("out.bmp"), "--grid", Path("list.json")});
    EXPECT_EQ(r.iExit, 1);
    EXPECT_NE(r.sErr.find("holds no {\"box\", \"dim\", \"nodes\"} object"), std::string::npos)
        << r.sErr;
}

// wavinfo tells every readable kind in five lines, and nothing on stdout for a file refused.
TEST_F(CliTest, WavinfoTellsEveryKindOnItsOwnLines) {
    const std::vector<double> sound = test::RealishSound(4000, 2);
    const struct {
        const char* sName;
        int iFormat;
        const char* sOut;
    } cases[] = {
        {"s24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24,
         "format WAV\ndepth 24-bit\nchannels 2\nrate 32000\nframes 4000\n"},
        {"f.wav", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT,
         "format WAV (extensible)\ndepth 32-bit float\nchannels 2\nrate 32000\nframes 4000\n"},
        {"x.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
         "format FLAC\ndepth 16-bit\nchannels 2\nrate 32000\nframes 4000\n"},
        {"x.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24,
         "format AIFF\ndepth 24-bit\nchannels 2\nrate 32000\nframes 4000\n"},
        {"x.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS,
         "format Ogg Vorbis\ndepth lossy\nchannels 2\nrate 32000\nframes 4000\n"},
        {"x.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III,
         "format MP3\ndepth lossy\nchannels 2\nrate 32000\nframes 4000\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sName);
        ASSERT_TRUE(test::WriteSound(dir / c.sName, c.iFormat, 2, 32000, sound));
        const CliRun r = RunCli({"wavinfo", Path(c.sName)});
        EXPECT_EQ(r.iExit, 0) << r.sErr;
        EXPECT_EQ(r.sOut, c.sOut);
    }
    // A FLAC stream header that leaves the length out (0 total samples): not told, yet read.
    std::string sFlac = test::ReadFile(dir / "x.flac");
    ASSERT_EQ(sFlac.substr(0, 4), "fLaC");
    sFlac[21] = static_cast<char>(sFlac[21] & 0xf0); // the top 4 of the 36 bits of the length
    for (int i = 22; i < 26; ++i) sFlac[i] = 0;
    test::WriteFile(dir / "untold.flac", sFlac);
    CliRun untold = RunCli({"wavinfo", Path("untold.flac")});
    EXPECT_EQ(untold.sOut, "format FLAC\ndepth 16-bit\nchannels 2\nrate 32000\nframes unknown\n");
    untold = RunCli({"wav2img", Path("untold.flac"), Path("untold.bmp"), "--block", "256"});
    EXPECT_EQ(untold.iExit, 0) << untold.sErr;
    WriteStrangeWav(dir / "strange.wav");
    for (const char* sName : {"strange.wav", "missing.flac"}) {
        const CliRun r = RunCli({"wavinfo", Path(sName)});
        EXPECT_EQ(r.iExit, 1);
        EXPECT_EQ(r.sOut, "");
        EXPECT_NE(r.sErr, "");
    }
}

// img2wav writes by the output's ending and --bits; wav2img reads each back and, for a file of
// more than two channels, says which were used.
TEST_F(CliTest, SoundsAreWrittenByTheirEndingAndDepth) {
    QImage picture(30, 128, QImage::Format_RGB32);
    picture.fill(Qt::black);
    for (int x = 0; x < 30; ++x) picture.setPixel(x, 100, qRgb(255, 255, 255));
    ASSERT_TRUE(picture.save(Path("pic.png"), "PNG"));
    const struct {
        const char* sName;
        const char* sBits; // nullptr: not given
        const char* sDepth;
    } cases[] = {{"a.wav", "24", "format WAV\ndepth 24-bit\n"},
                 {"b.wav", "float", "format WAV\ndepth 32-bit float\n"},
                 {"c.flac", nullptr, "format FLAC\ndepth 16-bit\n"},
                 {"d.FLAC", "24", "format FLAC\ndepth 24-bit\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sName);
        QStringList arguments = {"img2wav", Path("pic.png"), Path(c.sName), "--block", "128"};
        if (c.sBits) arguments << "--bits" << c.sBits;
        CliRun r = RunCli(arguments);
        ASSERT_EQ(r.iExit, 0) << r.sErr;
        r = RunCli({"wavinfo", Path(c.sName)});
        EXPECT_EQ(r.sOut.substr(0, std::strlen(c.sDepth)), c.sDepth);
        r = RunCli({"wav2img", Path(c.sName), Path("back.bmp"), "--block", "128"});
        EXPECT_EQ(r.iExit, 0) << r.sErr;
    }
    CliRun r = RunCli({"img2wav", Path("pic.png"), Path("e.flac"), "--bits", "float"});
    EXPECT_EQ(r.iExit, 2);
    EXPECT_NE(r.sErr.find("FLAC holds 16 or 24 bits, not floats"), std::string::npos) << r.sErr;
    EXPECT_FALSE(std::filesystem::exists(dir / "e.flac"));

    ASSERT_TRUE(test::WriteSound(dir / "six.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 6, 44100,
                                 test::RealishSound(4096, 6)));
    r = RunCli(
        {"wav2img", Path("six.wav"), Path("six.bmp"), "--block", "128", "--channel", "right"});
    EXPECT_EQ(r.iExit, 0) << r.sErr;
    EXPECT_EQ(r.sOut, "sample rate 44100 Hz, 1 channel(s) used\nchannel 2 of 6 used\n");
    r = RunCli({"wav2img", Path("six.wav"), Path("six.bmp"), "--out-b", Path("six_b.bmp"),
                "--block", "128"});
    EXPECT_EQ(r.sOut, "sample rate 44100 Hz, 2 channel(s) used\nchannels 1 and 2 of 6 used\n");
}

// A grid file written where only 512 bytes fit (ulimit -f 1): a failure, said with the file's
// name and the reason, and the earlier file stays.
// The messages about a sound's content name the file they are about.
TEST_F(CliTest, SoundMessagesNameTheirFile) {
    WriteStrangeWav(dir / "s24.wav");
    test::WriteWav(dir / "silent.wav", {}, std::vector<int>(4096, 0));
    const struct {
        const char* sCommand;
        const char* sFile;
        const char* sMessage;
    } cases[] = {
        {"wavinfo", "s24.wav", "Strange kind of data!"},
        {"wav2img", "s24.wav", "Strange kind of data!"},
        {"wav2img", "silent.wav", "Empty data!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sCommand) + " " + c.sFile);
        QStringList arguments = {c.sCommand, Path(c.sFile)};
        if (std::string(c.sCommand) == "wav2img")
            arguments << Path("x.bmp") << "--block"
                      << "32";
        const CliRun r = RunCli(arguments);
        EXPECT_EQ(r.iExit, 1);
        EXPECT_EQ(r.sErr, (dir / c.sFile).string() + ": " + c.sMessage + "\n");
    }
}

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
        for (int x = 0; x < 200; ++x) picture.setPixel(x, y, qRgb(x, y, 7));
    ASSERT_TRUE(picture.save(Path("in.png"), "PNG"));
    CliRun r = RunCli({"grid", "--box", "100000", "100000", "--dim", "3", "3", Path("big.json")});
    ASSERT_EQ(r.iExit, 0) << r.sErr;
    r = RunCli({"warp", Path("in.png"), Path("same.png"), "--grid", Path("big.json")});
    ASSERT_EQ(r.iExit, 0) << r.sErr;
    EXPECT_EQ(QImage(Path("same.png"), "PNG"), test::GreyImage(picture));

    test::WriteFile(dir / "far.json",
                    R"({"box":[10,10],"dim":[2,2],"nodes":)"
                    R"([[-1e308,0,true],[0,1e308,true],[1e308,0,true],[10,-1e308,true]]})");
    r = RunCli({"warp", Path("in.png"), Path("far.png"), "--grid", Path("far.json")});
    EXPECT_EQ(r.iExit, 0) << r.sErr;
    EXPECT_EQ(QImage(Path("far.png"), "PNG").size(), picture.size());
}

// Short of address space, every command either does its work or says "Not enough memory!"
// and writes nothing; the workers' allocations too fail into that refusal, never an abort.
// The limits sweep the stretch where the big arrays fit but the workers' own do not.
TEST_F(CliTest, ShortOfAddressSpaceTheWorkIsRefusedNeverAborted) {
    if (test::kAddressSanitizer) GTEST_SKIP() << "needs an address-space limit";
    test::WriteWav(dir / "in.wav", {}, test::Tone(5291264, 500, 8000));
    QImage picture(749, 1024, QImage::Format_Grayscale8);
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 749; ++x) picture.scanLine(y)[x] = static_cast<uchar>(x * 7 + y * 13);
    ASSERT_TRUE(picture.save(Path("pattern.bmp"), "BMP"));
    ASSERT_EQ(RunCli({"wav2img", Path("in.wav"), Path("in.bmp")}).iExit, 0);
    QImage edited = QImage(Path("in.bmp")).convertToFormat(QImage::Format_RGB32);
    for (int y = 256; y < 512; ++y)
        for (int x = 1000; x < 4000; ++x) edited.setPixel(x, y, qRgb(255, 255, 255));
    ASSERT_TRUE(edited.save(Path("edited.bmp"), "BMP"));

    struct Case {
        QStringList arguments;
        int iFromKb, iToKb, iStepKb;
    };
    const Case cases[] = {
        {{"img2wav", Path("pattern.bmp"), Path("out"), "--phase", "rebuilt"},
         256000,
         376000,
         24000},
        {{"img2wav", Path("edited.bmp"), Path("out"), "--original", Path("in.wav")},
         124000,
         152000,
         4000},
        {{"wav2img", Path("in.wav"), Path("out"), "--block", "32"}, 96000, 112000, 2000},
    };
    for (const Case& c : cases)
        for (int iKb = c.iFromKb; iKb <= c.iToKb; iKb += c.iStepKb) {
            const CliRun r = RunCliLimited(iKb, c.arguments);
            const std::string sWhat =
                c.arguments.join(' ').toStdString() + " at " + std::to_string(iKb) + " kB";
            ASSERT_NE(r.iExit, -1) << sWhat << ": ended by a signal";
            if (r.iExit == 0) {
                EXPECT_TRUE(std::filesystem::exists(dir / "out")) << sWhat;
            } else {
                EXPECT_EQ(r.iExit, 1) << sWhat;
                // The conversions' own message, or the picture reader's for its pixels.
                EXPECT_NE(r.sErr.find("Not enough memory"), std::string::npos) << sWhat << r.sErr;
                EXPECT_FALSE(std::filesystem::exists(dir / "out")) << sWhat;
            }
            std::filesystem::remove(dir / "out");
        }
}

// Picture b of another width than a: refused with both widths, nothing written.
TEST_F(CliTest, StereoPicturesOfUnequalWidthAreRefused) {
    QImage a(30, 64, QImage::Format_RGB32);
    a.fill(Qt::gray);
    ASSERT_TRUE(a.save(Path("a.bmp"), "BMP"));
    for (int iWidth : {20, 40}) {
        ASSERT_TRUE(a.copy(0, 0, iWidth, 64).save(Path("b.bmp"), "BMP"));
        const CliRun r = RunCli(
            {"img2wav", Path("a.bmp"), "--in-b", Path("b.bmp"), Path("x.wav"), "--block", "64"});
        EXPECT_EQ(r.iExit, 1) << iWidth;
        EXPECT_EQ(r.sErr, "The pictures differ in width: " + Path("a.bmp").toStdString() +
                              " is 30 pixels wide, " + Path("b.bmp").toStdString() + " " +
                              std::to_string(iWidth) + ".\n");
        EXPECT_FALSE(std::filesystem::exists(dir / "x.wav"));
    }
}

// A sound longer than a WAV file holds is said to be so, before memory is counted for it (the
// limit makes sure there would not be enough).
TEST_F(CliTest, SoundTooLongForAWavFileIsSaidSoBeforeMemory) {
    if (test::kAddressSanitizer) GTEST_SKIP() << "needs an address-space limit";
    QImage wide(100000, 1, QImage::Format_Grayscale8);
    wide.fill(200);
    ASSERT_TRUE(wide.save(Path("wide.bmp"), "BMP"));
    const CliRun r = RunCliLimited(2000000, {"img2wav", Path("wide.bmp"), "--in-b",
                                             Path("wide.bmp"), Path("x.wav"), "--block", "16384"});
    EXPECT_EQ(r.iExit, 1);
    EXPECT_EQ(r.sErr, "The sound would be 1638400000 frames long, more than 1073741814, "
                      "the most a WAV file holds in stereo.\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "x.wav"));
}

// --threads sets the workers and nothing else: the rebuilt sound is the same bytes with one
// thread as with seven. Values out of range do not parse.
TEST_F(CliTest, ThreadsOptionSetsTheWorkersNotTheResult) {
    QImage picture(300, 128, QImage::Format_Grayscale8);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 300; ++x) picture.scanLine(y)[x] = static_cast<uchar>((x * y) % 251);
    ASSERT_TRUE(picture.save(Path("pic.bmp"), "BMP"));
    for (const char* sThreads : {"1", "7"}) {
        const CliRun r = RunCli({"img2wav", Path("pic.bmp"), Path(sThreads), "--block", "128",
                                 "--threads", sThreads, "--phase", "rebuilt"});
        EXPECT_EQ(r.iExit, 0) << r.sErr;
    }
    EXPECT_EQ(test::ReadFile(dir / "1"), test::ReadFile(dir / "7"));
    // The option wins over the environment, which is then not even read; alone, a variable
    // that is no count is said and ignored.
    for (const bool bOption : {true, false}) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TESSALY_THREADS", "lots");
        process.setProcessEnvironment(environment);
        QStringList arguments{"img2wav", Path("pic.bmp"), Path("env.wav"), "--block", "128"};
        if (bOption)
            arguments << "--threads"
                      << "2";
        process.start(QStringLiteral(TESSALY_CLI), arguments);
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_EQ(process.readAllStandardError().isEmpty(), bOption);
    }
    for (const QStringList& tail : {QStringList{"0"}, QStringList{"65"}, QStringList{"two"},
                                    QStringList{}, QStringList{"2", "--threads", "2"}}) {
        const CliRun r =
            RunCli(QStringList{"img2wav", Path("pic.bmp"), Path("x.wav"), "--threads"} + tail);
        EXPECT_EQ(r.iExit, 2) << tail.join(' ').toStdString();
        EXPECT_NE(r.sErr.find("--threads"), std::string::npos) << r.sErr;
        EXPECT_FALSE(std::filesystem::exists(dir / "x.wav"));
    }
}

// The program run in the folder with argument words as bytes (QProcess would pass them through
// UTF-8) and with the locale set to sLocale alone.
CliRun RunCliWithBytes(const std::vector<std::string>& words, const std::string& sLocale,
                       const std::filesystem::path& folder) {
    std::vector<std::string> env;
    for (char** p = environ; *p; ++p)
        if (std::strncmp(*p, "LC_", 3) != 0 && std::strncmp(*p, "LANG", 4) != 0) env.push_back(*p);
    env.push_back("LC_ALL=" + sLocale);
    std::vector<char*> argv{const_cast<char*>(TESSALY_CLI)}, envp;
    for (const std::string& s : words) argv.push_back(const_cast<char*>(s.c_str()));
    for (std::string& s : env) envp.push_back(s.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    for (int fd : {out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    pid_t pid = -1;
    const int iSpawned =
        posix_spawn(&pid, TESSALY_CLI, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    CliRun run;
    // The messages are short: each pipe holds them whole while the other is read.
    for (auto [fd, pText] : {std::pair{out[0], &run.sOut}, std::pair{err[0], &run.sErr}}) {
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) pText->append(buffer, n);
        ::close(fd);
    }
    int iStatus = 0;
    if (iSpawned == 0 && ::waitpid(pid, &iStatus, 0) == pid && WIFEXITED(iStatus))
        run.iExit = WEXITSTATUS(iStatus);
    return run;
}

std::set<std::string> Listing(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().native());
    return names;
}

// Names the system holds as bytes that are not UTF-8 (a byte never valid, an old Latin-1 é)
// and a valid UTF-8 é, under the C locale and a UTF-8 one, given whole or relative to a current
// folder so named: every input and output of every command is the file named, byte for byte.
struct NameForm {
    const char* pLabel;
    const char* pBytes;
};
class CliNameTest : public testing::TestWithParam<std::tuple<NameForm, const char*, bool>> {};

TEST_P(CliNameTest, FilesAreTheOnesNamedByteForByte) {
    const std::string x = std::get<0>(GetParam()).pBytes, sLocale = std::get<1>(GetParam());
    const bool bWhole = std::get<2>(GetParam());
    const std::filesystem::path top = test::TempDir(), dir = top / ("d" + x);
    std::filesystem::create_directory(dir);
    const auto path = [&](const std::string& sName) {
        return bWhole ? (dir / sName).native() : sName;
    };
    test::WavSpec spec;
    spec.iChannels = 2;
    const std::vector<int> tone = test::Tone(4096, 1000, 9000);
    test::WriteWav(dir / ("in" + x + ".wav"), spec, test::Interleave(tone, tone));

    const std::vector<std::vector<std::string>> commands = {
        {"grid", "--box", "63", "128", "--dim", "3", "3", path("g" + x + ".json")},
        {"wav2img", path("in" + x + ".wav"), path("a" + x + ".bmp"), "--out-b",
         path("b" + x + ".png"), "--block", "128"},
        {"warp", path("a" + x + ".bmp"), path("w" + x + ".bmp"), "--grid", path("g" + x + ".json")},
        {"img2wav", path("w" + x + ".bmp"), "--in-b", path("b" + x + ".png"),
         path("s" + x + ".wav"), "--block", "128", "--original", path("in" + x + ".wav")},
        {"wavinfo", path("s" + x + ".wav")}};
    for (const std::vector<std::string>& words : commands) {
        const CliRun r = RunCliWithBytes(words, sLocale, dir);
        EXPECT_EQ(r.iExit, 0) << words[0] << ": " << r.sErr;
    }
    const std::set<std::string> expected = {"in" + x + ".wav", "g" + x + ".json", "a" + x + ".bmp",
                                            "b" + x + ".png",  "w" + x + ".bmp",  "s" + x + ".wav"};
    EXPECT_EQ(Listing(dir), expected);

    // A message names the file as it was given.
    const CliRun r =
        RunCliWithBytes({"img2wav", path("none" + x + ".bmp"), path("n.wav")}, sLocale, dir);
    EXPECT_EQ(r.iExit, 1);
    EXPECT_EQ(r.sErr.rfind("Can not read " + path("none" + x + ".bmp") + ": ", 0), 0u) << r.sErr;
    std::filesystem::remove_all(top);
}

INSTANTIATE_TEST_SUITE_P(Names, CliNameTest,
                         testing::Combine(testing::Values(NameForm{"NeverUtf8", "\xff"},
                                                          NameForm{"Latin1", "\xe9"},
                                                          NameForm{"Utf8", "\xc3\xa9"}),
                                          testing::Values("C", "C.UTF-8"), testing::Bool()),
                         [](const testing::TestParamInfo<CliNameTest::ParamType>& info) {
                             return std::string(std::get<0>(info.param).pLabel) + "_" +
                                    (std::string(std::get<1>(info.param)) == "C" ? "C" : "CUtf8") +
                                    (std::get<2>(info.param) ? "_Whole" : "_Relative");
                         });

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

void PrintTo(const WriteTargetCase& c, std::ostream* pOut) { *pOut << c.sLabel; }

class WriteTargetTest : public testing::TestWithParam<WriteTargetCase> {};

// The user who may not write the read-only file: this one, or for root (who may), nobody.
// Nobody may not reach the build folder (a clone in root's own 0700 home), so the program is
// opened while still root and started from that descriptor, and the folder of the save lies in
// the shared temporary folder, open to all.
struct RunAsNobody {
    std::vector<std::string> words;
    std::vector<char*> argv;

    explicit RunAsNobody(const QStringList& arguments) {
        words.push_back(TESSALY_CLI);
        for (const QString& s : arguments) words.push_back(s.toStdString());
        for (std::string& s : words) argv.push_back(s.data());
        argv.push_back(nullptr);
    }

    // In the child, before Qt's own start of the program: never returns.
    void Exec() const {
        const int fd = ::open(TESSALY_CLI, O_RDONLY);
        setgroups(0, nullptr);
        if (fd < 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
        fexecve(fd, argv.data(), environ);
        _exit(98);
    }
};

// A folder every user may write in, removed with what is in it at the end of the test.
struct SharedFolder {
    std::filesystem::path path;
    SharedFolder() {
        std::string sTemplate =
            (std::filesystem::temp_directory_path() / "tessaly-nobody-XXXXXX").string();
        if (::mkdtemp(sTemplate.data())) path = sTemplate;
        if (!path.empty()) std::filesystem::permissions(path, std::filesystem::perms::all);
    }
    SharedFolder(const SharedFolder&) = delete;
    SharedFolder& operator=(const SharedFolder&) = delete;
    ~SharedFolder() {
        if (!path.empty()) std::filesystem::remove_all(path);
    }
};

TEST_P(WriteTargetTest, OnlyARegularFileTheUserMayWriteIsReplaced) {
    const WriteTargetCase& c = GetParam();
    const bool bAsNobody = c.eTarget == Target::ReadOnlyFile && geteuid() == 0;
    std::optional<SharedFolder> shared;
    if (bAsNobody) shared.emplace();
    ASSERT_TRUE(!bAsNobody || !shared->path.empty());
    const std::filesystem::path dir = bAsNobody ? shared->path : test::TempDir();
    const std::filesystem::path target =
        dir / (c.eTarget == Target::LongName ? std::string(255, 'n') : "out.json");
    const QStringList arguments{"grid",  "--box", "400", "400",
                                "--dim", "100",   "100", QString::fromStdString(target.string())};
    const RunAsNobody nobody(arguments);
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
        if (bAsNobody) change = [&nobody] { nobody.Exec(); };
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

    const CliRun r = RunCliWith(arguments, change);
    EXPECT_EQ(Listing(dir), std::set<std::string>{target.filename().string()});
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
// bHangupIgnored: started as nohup starts it, SIGHUP ignored.
bool StopMidWrite(QProcess& process, const std::filesystem::path& dir,
                  bool bHangupIgnored = false) {
    test::WriteFile(dir / "out.wav", "the earlier sound");
    const int fdWatch = inotify_init1(IN_CLOEXEC);
    if (fdWatch < 0 || inotify_add_watch(fdWatch, dir.c_str(), IN_CREATE) < 0) return false;
    process.setChildProcessModifier([bHangupIgnored] {
        for (int iSignal : {SIGTERM, SIGHUP, SIGINT}) std::signal(iSignal, SIG_DFL);
        if (bHangupIgnored) std::signal(SIGHUP, SIG_IGN);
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
    std::set<std::string> unfinished = Listing(dir);
    unfinished.erase("in.bmp");
    unfinished.erase("out.wav");
    if (unfinished.size() == 1 && std::filesystem::file_size(dir / *unfinished.begin()) < 65536044u)
        return true;
    kill(pid, SIGKILL);
    process.waitForFinished(60000);
    for (const std::string& sName : unfinished) std::filesystem::remove(dir / sName);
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
    EXPECT_EQ(Listing(dir), (std::set<std::string>{"in.bmp", "out.wav"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalMidSaveTest, testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

// Started with SIGHUP ignored (nohup), a hangup mid-save changes nothing: the save ends whole.
TEST(SignalIgnoredTest, AHangupIgnoredLetsTheSaveEnd) {
    const std::filesystem::path dir = test::TempDir();
    QImage picture(2000, 16, QImage::Format_RGB32);
    picture.fill(qRgb(90, 90, 90));
    ASSERT_TRUE(picture.save(QString::fromStdString((dir / "in.bmp").string()), "BMP"));
    std::unique_ptr<QProcess> pProcess;
    bool bStopped = false;
    for (int iTry = 0; iTry < 10 && !bStopped; ++iTry) {
        pProcess = std::make_unique<QProcess>();
        bStopped = StopMidWrite(*pProcess, dir, true);
    }
    ASSERT_TRUE(bStopped) << "the save was never caught while being written";
    const pid_t pid = static_cast<pid_t>(pProcess->processId());
    kill(pid, SIGHUP);
    kill(pid, SIGCONT);
    ASSERT_TRUE(pProcess->waitForFinished(60000));
    EXPECT_EQ(pProcess->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(pProcess->exitCode(), 0);
    EXPECT_EQ(std::filesystem::file_size(dir / "out.wav"), 65536044u);
    EXPECT_EQ(Listing(dir), (std::set<std::string>{"in.bmp", "out.wav"}));
    std::filesystem::remove_all(dir);
}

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
    EXPECT_EQ(Listing(dir), (std::set<std::string>{"a.png", "b.bmp", "earlier.wav", "in.wav"}));
}

// The pictures of the edit tests: block 32 at 8000 Hz, so column x's frame is centred at
// (x + 1) x 4 ms and bin k (row 31 - k) lies at k x 125 Hz. Greys (7x + 13y + seed) mod 256 take
// every value, black and white among them.
constexpr int kEditWidth = 40, kEditBlock = 32;

int PatternGrey(int x, int y, int iSeed) { return (7 * x + 13 * y + iSeed) % 256; }

QImage PatternPicture(int iWidth, int iHeight, int iSeed) {
    QImage picture(iWidth, iHeight, QImage::Format_RGB32);
    for (int y = 0; y < iHeight; ++y)
        for (int x = 0; x < iWidth; ++x) {
            const int g = PatternGrey(x, y, iSeed);
            picture.setPixel(x, y, qRgb(g, g, g));
        }
    return picture;
}

// The columns x0 .. x1 and bins k0 .. k1 of a rectangle, inclusive.
struct EditSpan {
    int x0, x1, k0, k1;
};

struct EditCase {
    const char* sLabel;
    QStringList edit;     // the operation, the rectangle and the settings
    EditSpan span;        // the pixels expected to change
    int (*pGrey)(int);    // what a grey inside becomes
    bool bStereo = false; // a pair, --in-b and --out-b
};

void PrintTo(const EditCase& c, std::ostream* pOut) { *pOut << c.sLabel; }

int Erased(int) { return 0; }

class CliEditTest : public CliTest, public testing::WithParamInterface<EditCase> {};

// Exactly the pixels of the rule change, each by the rule; both ends of the rectangle count.
TEST_P(CliEditTest, ChangesExactlyTheRectanglesPixels) {
    const EditCase& c = GetParam();
    const EditSpan& in = c.span;
    const int iSeeds[2] = {0, 101};
    ASSERT_TRUE(PatternPicture(kEditWidth, kEditBlock, iSeeds[0]).save(Path("a.png")));
    ASSERT_TRUE(PatternPicture(kEditWidth, kEditBlock, iSeeds[1]).save(Path("b.png")));
    QStringList arguments =
        QStringList{"edit", Path("a.png"), Path("out.png"), "--block", "32", "--rate", "8000"} +
        c.edit;
    if (c.bStereo) arguments << "--in-b" << Path("b.png") << "--out-b" << Path("out_b.bmp");

    const CliRun r = RunCli(arguments);
    ASSERT_EQ(r.iExit, 0) << r.sErr;
    const std::string sColumns =
        "columns " + std::to_string(in.x0) + " to " + std::to_string(in.x1);
    const std::string sBins = "bins " + std::to_string(in.k0) + " to " + std::to_string(in.k1);
    EXPECT_EQ(r.sOut.rfind(sColumns + " (", 0), 0u) << r.sOut;
    EXPECT_NE(r.sOut.find(", " + sBins + " ("), std::string::npos) << r.sOut;
    for (int iPicture = 0; iPicture < (c.bStereo ? 2 : 1); ++iPicture) {
        const QImage out(iPicture == 0 ? Path("out.png") : Path("out_b.bmp"));
        ASSERT_EQ(out.size(), QSize(kEditWidth, kEditBlock));
        for (int y = 0; y < kEditBlock; ++y)
            for (int x = 0; x < kEditWidth; ++x) {
                const int g = PatternGrey(x, y, iSeeds[iPicture]), k = kEditBlock - 1 - y;
                const bool bInside = x >= in.x0 && x <= in.x1 && k >= in.k0 && k <= in.k1;
                const int iExpected = bInside ? c.pGrey(g) : g;
                const QRgb pixel = out.pixel(x, y);
                ASSERT_EQ(qRed(pixel), iExpected)
                    << "picture " << iPicture << " at " << x << ", " << y;
                ASSERT_EQ(qGreen(pixel), iExpected);
                ASSERT_EQ(qBlue(pixel), iExpected);
            }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rectangles, CliEditTest,
    testing::Values(
        // Centres 20 ms (x 4) .. 40 ms (x 9), bins 375 Hz (k 3) .. 875 Hz (k 7): on the edges.
        EditCase{"EraseWithItsEdgesOnCentresAndBins",
                 {"--erase", "--rect", "0.02", "0.04", "375", "875"},
                 {4, 9, 3, 7},
                 Erased},
        EditCase{"EraseWithItsEdgesJustInside",
                 {"--erase", "--rect", "0.02001", "0.03999", "375.01", "874.99"},
                 {5, 8, 4, 6},
                 Erased},
        // -12 dB of 60: 51 greys down, black below; down to bin 0, the bottom row.
        EditCase{"GainInLogScale",
                 {"--gain", "-12", "--rect", "0.1", "0.12", "0", "500"},
                 {24, 29, 0, 4},
                 [](int g) { return std::max(0, g - 51); }},
        // +4 dB of 51: 20 greys up, white above, black left black; reaching beyond the picture,
        // cut to it.
        EditCase{"GainInLogScaleCutToThePicture",
                 {"--gain", "4", "--range", "51", "--rect", "-1", "1", "3000", "4000"},
                 {0, 39, 24, 31},
                 [](int g) { return g == 0 ? 0 : std::min(255, g + 20); }}, // black stays
        // One instant: T0 = T1 on column 4's centre, that column alone.
        EditCase{"EraseOfOneInstant",
                 {"--erase", "--rect", "0.02", "0.02", "375", "875"},
                 {4, 4, 3, 7},
                 Erased},
        // +20 dB: ten times the grey, one bin.
        EditCase{"GainInLinearScale",
                 {"--gain", "20", "--linear", "--rect", "0", "0.008", "1000", "1000"},
                 {0, 1, 8, 8},
                 [](int g) { return std::min(255, 10 * g); }},
        EditCase{"EraseOfAStereoPair",
                 {"--erase", "--rect", "0.06", "0.064", "125", "3875"},
                 {14, 15, 1, 31},
                 Erased,
                 true}),
    [](const testing::TestParamInfo<EditCase>& info) { return info.param.sLabel; });

// The edit of a sound writes it back at its own depth (24 bits for a float one as FLAC), as
// img2wav --original does.
class CliEditDepthTest : public CliTest, public testing::WithParamInterface<KeptDepthCase> {};

TEST_P(CliEditDepthTest, TheEditOfASoundKeepsItsDepth) {
    const KeptDepthCase& c = GetParam();
    const bool bDeep = (c.iInFormat & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_16;
    ASSERT_TRUE(test::WriteSound(dir / c.sIn, c.iInFormat, 1, 44100,
                                 bDeep ? test::DeepSound(44100, 1) : test::RealishSound(44100, 1)));
    const CliRun r = RunCli({"edit", Path(c.sIn), Path(c.sOut), "--gain", "-6", "--rect", "0.3",
                             "0.5", "500", "5000", "--block", "256"});
    ASSERT_EQ(r.iExit, 0) << r.sErr;
    SF_INFO out{};
    EXPECT_EQ(test::ReadSoundValues(dir / c.sOut, &out).size(), 44100u);
    EXPECT_EQ(out.format, c.iOutFormat);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CliEditDepthTest,
    testing::Values(KeptDepthCase{"Wav16", "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "out.wav",
                                  SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                    KeptDepthCase{"Wav24", "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, "out.wav",
                                  SF_FORMAT_WAV | SF_FORMAT_PCM_24},
                    KeptDepthCase{"WavFloat", "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, "out.wav",
                                  SF_FORMAT_WAV | SF_FORMAT_FLOAT},
                    KeptDepthCase{"Flac24", "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
                                  "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
                    KeptDepthCase{"FloatAsFlac", "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                                  "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24}),
    [](const testing::TestParamInfo<KeptDepthCase>& info) { return info.param.sLabel; });

// --repair fills the rectangle by the repair's rule, across time or frequency by its shape
// or as --across says, and says which; the pixels outside stay as they were.
TEST_F(CliTest, RepairFillsTheRectangleByTheRepairsRule) {
    const struct {
        QStringList edit;
        TPixelRuns runs; // what the rectangle holds
        TRepairAcross across;
        const char* sSaid;
    } cases[] = {
        // Column 20's centre is 84 ms; bins 0 .. 31 every row: taller than wide.
        {{"--repair", "--rect", "0.084", "0.084", "0", "4000"},
         {{20, 0, 32}},
         TRepairAcross::Time,
         "repaired across time"},
        // Columns 5 .. 30, bins 10 .. 12 (rows 19 .. 21): wider than tall, or as told.
        {{"--repair", "--rect", "0.024", "0.124", "1250", "1500"},
         {},
         TRepairAcross::Frequency,
         "repaired across frequency"},
        {{"--repair", "--across", "time", "--rect", "0.024", "0.124", "1250", "1500"},
         {},
         TRepairAcross::Time,
         "repaired across time"},
        // Another kind of selection: a band over the whole time, bins 10 .. 12.
        {{"--repair", "--band", "1250", "1500"},
         {{-1, 19, 22}},
         TRepairAcross::Frequency,
         "repaired across frequency"},
    };
    ASSERT_TRUE(PatternPicture(kEditWidth, kEditBlock, 0).save(Path("a.png")));
    for (const auto& c : cases) {
        TPixelRuns runs = c.runs;
        if (runs.empty())
            for (int x = 5; x <= 30; ++x) runs.push_back({x, 19, 22});
        if (runs.front().x < 0) // every column
            for (int x = 0; x < kEditWidth; ++x)
                runs.push_back({x, runs.front().y0, runs.front().y1});
        const CliRun r = RunCli(
            QStringList{"edit", Path("a.png"), Path("out.png"), "--block", "32", "--rate", "8000"} +
            c.edit);
        ASSERT_EQ(r.iExit, 0) << r.sErr;
        EXPECT_NE(r.sOut.find(c.sSaid), std::string::npos) << r.sOut;
        Bitmap expected;
        ASSERT_TRUE(expected.Load(Path("a.png")));
        RepairPixels(expected, runs, c.across, 60.0, true);
        const QImage out(Path("out.png"));
        ASSERT_EQ(out.size(), QSize(kEditWidth, kEditBlock));
        int iChanged = 0;
        for (int y = 0; y < kEditBlock; ++y)
            for (int x = 0; x < kEditWidth; ++x) {
                ASSERT_EQ(qRed(out.pixel(x, y)), RedOf(expected.Pixel(x, y))) << x << ", " << y;
                iChanged += qRed(out.pixel(x, y)) != PatternGrey(x, y, 0);
            }
        EXPECT_GT(iChanged, 0);
    }
}

// Every refused edit says why, with the exit status of its kind, and leaves the earlier OUT
// as it was and nothing beside it.
TEST_F(CliTest, RefusedEditsSayWhyAndLeaveTheOutput) {
    ASSERT_TRUE(PatternPicture(kEditWidth, kEditBlock, 0).save(Path("a.png")));
    ASSERT_TRUE(PatternPicture(kEditWidth - 10, kEditBlock, 0).save(Path("narrow.png")));
    ASSERT_TRUE(PatternPicture(kEditWidth, 2 * kEditBlock, 0).save(Path("tall.png")));
    test::WriteWav(dir / "in.wav", {}, test::Tone(4096, 1000, 9000));
    const QStringList rect = {"--rect", "0.02", "0.04", "375", "875"};
    const QStringList picture = {"--block", "32", "--rate", "8000"};
    const std::string sA = Path("a.png").toStdString();
    const struct {
        const char* sLabel;
        QStringList arguments; // after "edit"
        int iExit;
        std::string sMessage; // the whole first line of stderr
    } cases[] = {
        {"erase and gain",
         QStringList{Path("a.png"), Path("out.png"), "--erase", "--gain", "3"} + rect, 2,
         "tessaly-cli: --erase and --gain do not go together"},
        {"neither", QStringList{Path("a.png"), Path("out.png")} + rect, 2,
         "tessaly-cli: edit takes --erase or --gain DB"},
        {"repair and erase",
         QStringList{Path("a.png"), Path("out.png"), "--repair", "--erase"} + rect, 2,
         "tessaly-cli: --repair goes alone: not with --erase or --gain"},
        {"across without repair",
         QStringList{Path("a.png"), Path("out.png"), "--erase", "--across", "time"} + rect, 2,
         "tessaly-cli: --across goes with --repair"},
        {"across neither way",
         QStringList{Path("a.png"), Path("out.png"), "--repair", "--across", "up"} + rect, 2,
         "tessaly-cli: --across takes time or frequency"},
        {"gain no number", QStringList{Path("a.png"), Path("out.png"), "--gain", "loud"} + rect, 2,
         "tessaly-cli: --gain takes a number of decibels"},
        {"no rectangle",
         {Path("a.png"), Path("out.png"), "--erase"},
         2,
         "tessaly-cli: edit takes --rect T0 T1 F0 F1"},
        {"three corners",
         {Path("a.png"), Path("out.png"), "--erase", "--rect", "0", "1", "2"},
         2,
         "tessaly-cli: --rect needs 4 value(s)"},
        {"time no number",
         {Path("a.png"), Path("out.png"), "--erase", "--rect", "0", "soon", "0", "100"},
         2,
         "tessaly-cli: --rect takes the times T0 T1 in seconds and the frequencies F0 F1 in Hz"},
        {"T0 after T1",
         {Path("a.png"), Path("out.png"), "--erase", "--rect", "0.5", "0.4", "0", "100"},
         2,
         "tessaly-cli: --rect: T0 is after T1"},
        {"F0 above F1",
         {Path("a.png"), Path("out.png"), "--erase", "--rect", "0", "1", "200", "100"},
         2,
         "tessaly-cli: --rect: F0 is above F1"},
        {"range 0",
         QStringList{Path("a.png"), Path("out.png"), "--gain", "3", "--range", "0"} + rect, 2,
         "tessaly-cli: --range takes a number of decibels above 0"},
        {"in-b alone",
         QStringList{Path("a.png"), Path("out.png"), "--erase", "--in-b", Path("a.png")} + rect, 2,
         "tessaly-cli: --in-b and --out-b go together"},
        {"channel of a picture",
         QStringList{Path("a.png"), Path("out.png"), "--erase", "--channel", "left"} + rect, 2,
         "tessaly-cli: --channel goes with a sound"},
        {"picture to a sound", QStringList{Path("a.png"), Path("out.wav"), "--erase"} + rect, 2,
         "tessaly-cli: the edit of a picture is written to a picture"},
        {"sound to a picture", QStringList{Path("in.wav"), Path("out.png"), "--erase"} + rect, 2,
         "tessaly-cli: the edit of a sound is written to a .wav or .flac"},
        {"rate of a sound",
         QStringList{Path("in.wav"), Path("out.wav"), "--erase", "--rate", "8000"} + rect, 2,
         "tessaly-cli: --rate goes with pictures: a sound has its own"},
        {"after the picture",
         QStringList{Path("a.png"), Path("out.png"), "--erase", "--rect", "0.2", "9", "0", "100"} +
             picture,
         1,
         "The rectangle holds no pixel of " + sA +
             ": its columns' centres lie from 0.004 s to 0.16 s, its bins from 0 Hz to 3875 Hz."},
        {"above the highest bin",
         QStringList{Path("a.png"), Path("out.png"), "--erase", "--rect", "0", "9", "3900",
                     "5000"} +
             picture,
         1,
         "The rectangle holds no pixel of " + sA +
             ": its columns' centres lie from 0.004 s to 0.16 s, its bins from 0 Hz to 3875 Hz."},
        {"height not the block",
         QStringList{Path("tall.png"), Path("out.png"), "--erase"} + rect + picture, 1,
         "Can not edit " + Path("tall.png").toStdString() +
             ": it is 64 pixels high, a picture of block 32 is 32 (--block)."},
        {"pair of unequal widths",
         QStringList{Path("a.png"), Path("out.png"), "--erase", "--in-b", Path("narrow.png"),
                     "--out-b", Path("out_b.png")} +
             rect + picture,
         1,
         "The pictures differ in width: " + sA + " is 40 pixels wide, " +
             Path("narrow.png").toStdString() + " 30."},
        {"no such picture", QStringList{Path("none.png"), Path("out.png"), "--erase"} + rect, 1,
         "Can not read " + Path("none.png").toStdString() + ": "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sLabel);
        const std::set<std::string> before = Listing(dir);
        for (const char* sOut : {"out.png", "out.wav", "out_b.png"})
            test::WriteFile(dir / sOut, "the earlier file");
        const CliRun r = RunCli(QStringList{"edit"} + c.arguments);
        EXPECT_EQ(r.iExit, c.iExit) << r.sErr;
        EXPECT_EQ(r.sErr.substr(0, r.sErr.find('\n')).substr(0, c.sMessage.size()), c.sMessage);
        EXPECT_EQ(r.sErr.find("tessaly-cli edit IN OUT") != std::string::npos, c.iExit == 2);
        EXPECT_EQ(r.sOut, "");
        for (const char* sOut : {"out.png", "out.wav", "out_b.png"})
            EXPECT_EQ(test::ReadFile(dir / sOut), "the earlier file") << sOut;
        for (const char* sOut : {"out.png", "out.wav", "out_b.png"})
            std::filesystem::remove(dir / sOut);
        EXPECT_EQ(Listing(dir), before);
    }
    // A write that fails halfway (a file-size limit below the picture's size) leaves the
    // earlier file too.
    test::WriteFile(dir / "out.bmp", "the earlier file");
    const CliRun r =
        RunCliWith(QStringList{"edit", Path("a.png"), Path("out.bmp"), "--erase"} + rect + picture,
                   FileSizeLimit(1000));
    EXPECT_EQ(r.iExit, 1);
    EXPECT_EQ(r.sErr, "Can not write " + Path("out.bmp").toStdString() + ": File too large\n");
    EXPECT_EQ(test::ReadFile(dir / "out.bmp"), "the earlier file");
}

// A gain that lifts a loud tone past full scale, written to a 16-bit file as the source is:
// the samples that clip are counted on stdout; with --no-clip nothing is written and the
// status is 1.
TEST_F(CliTest, EditOfASoundPastFullScaleSaysHowManyClip) {
    constexpr int kRate = 22050;
    test::WavSpec spec;
    spec.iRate = kRate;
    test::WriteWav(dir / "in.wav", spec, test::Tone(22050, 500, 24000, kRate));
    const QStringList words = {"edit", Path("in.wav"), Path("out.wav"), "--gain",
                               "6",    "--rect",       "0.2",           "0.8",
                               "0",    "11025",        "--block",       "256"};
    const QStringList refused = words + QStringList{"--no-clip"};
    const CliRun no = RunCli(refused);
    EXPECT_EQ(no.iExit, 1);
    EXPECT_NE(no.sErr.find(" samples pass full scale and would clip in a 16-bit file: " +
                           Path("out.wav").toStdString() +
                           " not written (--bits float keeps them)"),
              std::string::npos)
        << no.sErr;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
    const CliRun r = RunCli(words);
    ASSERT_EQ(r.iExit, 0) << r.sErr;
    const std::size_t at = r.sOut.find(" samples clipped at full scale in the 16-bit file");
    ASSERT_NE(at, std::string::npos) << r.sOut;
    const std::size_t from = r.sOut.rfind('\n', at) + 1;
    EXPECT_GT(std::stoll(r.sOut.substr(from, at - from)), 1000) << r.sOut;
    EXPECT_TRUE(std::filesystem::exists(dir / "out.wav"));
}

// An erase the picture does not show: a whistle 65 dB below a tone, black in the picture (60
// dB range), erased from a sound. The edit's rectangle tells the kept sound what was erased:
// the whistle is gone (measured under a Hann window, whose sidelobes keep the tone out).
TEST_F(CliTest, EditOfASoundErasesWhatIsBelowTheRange) {
    constexpr int kRate = 22050, n = 33075;
    std::vector<int> samples = test::Tone(n, 500, 7000, kRate);
    const std::vector<int> whistle = test::Tone(n, 3000, 7000 * std::pow(10.0, -65 / 20.0), kRate);
    for (int t = 0; t < n; ++t) samples[t] += whistle[t];
    test::WavSpec spec;
    spec.iRate = kRate;
    test::WriteWav(dir / "in.wav", spec, samples);
    const std::vector<std::int16_t> source = WavSamples(test::ReadFile(dir / "in.wav"));
    const CliRun r = RunCli({"edit", Path("in.wav"), Path("out.wav"), "--erase", "--rect", "0.3",
                             "1.2", "2500", "3500", "--block", "256"});
    ASSERT_EQ(r.iExit, 0) << r.sErr;
    // Centres (x + 1) 256 / 22050 s from 0.3 to 1.2 s: columns 25 to 102, changed though their
    // pixels were black already.
    EXPECT_NE(r.sOut.find("picture a: 78 of "), std::string::npos) << r.sOut;
    const std::vector<std::int16_t> edit = WavSamples(test::ReadFile(dir / "out.wav"));
    ASSERT_EQ(edit.size(), source.size());
    const auto level = [](const std::vector<std::int16_t>& s, double dHz) {
        double re = 0, im = 0;
        const int t0 = 10000, t1 = 22000;
        for (int t = t0; t < t1; ++t) {
            const double w = (0.5 - 0.5 * std::cos(2 * M_PI * (t - t0) / (t1 - t0))) * s[t];
            re += w * std::cos(2 * M_PI * dHz * t / kRate);
            im += w * std::sin(2 * M_PI * dHz * t / kRate);
        }
        return 20 * std::log10(std::hypot(re, im) + 1e-9);
    };
    EXPECT_LT(level(edit, 3000), level(source, 3000) - 30);
    EXPECT_NEAR(level(edit, 500), level(source, 500), 0.1);
}

// A stereo sound edited as a sound: a band erased over a stretch in the middle. Every sample
// more than a frame from the edited columns is the source's own, in both channels; within the
// stretch the erased tone is gone and the other one stays.
TEST_F(CliTest, EditOfASoundKeepsTheSoundOutsideTheEdit) {
    constexpr int kRate = 22050, N = 256;
    std::vector<int> left = test::Tone(33075, 500, 7000, kRate),
                     right = test::Tone(33075, 1200, 7000, kRate);
    const std::vector<int> whistle = test::Tone(33075, 3000, 7000, kRate);
    for (std::size_t t = 0; t < left.size(); ++t) {
        left[t] += whistle[t];
        right[t] += whistle[t];
    }
    test::WavSpec spec;
    spec.iChannels = 2;
    spec.iRate = kRate;
    test::WriteWav(dir / "in.wav", spec, test::Interleave(left, right));
    const std::vector<std::int16_t> source = WavSamples(test::ReadFile(dir / "in.wav"));

    // The rate is the file's: centres (x + 1) x 256 / 22050 s in 0.5 .. 0.8 s, bins k x 43.07 Hz
    // in 2500 .. 3500 Hz.
    const CliRun r = RunCli({"edit", Path("in.wav"), Path("out.wav"), "--erase", "--rect", "0.5",
                             "0.8", "2500", "3500", "--block", "256"});
    ASSERT_EQ(r.iExit, 0) << r.sErr;
    const int x0 = 43, x1 = 67, W = 2 * (33075 / (2 * N)) - 1;
    EXPECT_EQ(r.sOut.rfind("columns 43 to 67 (", 0), 0u) << r.sOut;
    EXPECT_NE(r.sOut.find(", bins 59 to 81 ("), std::string::npos) << r.sOut;
    EXPECT_NE(r.sOut.find("2 channel(s) at 22050 Hz\n"), std::string::npos) << r.sOut;
    EXPECT_NE(r.sOut.find("picture a: 25 of " + std::to_string(W) + " columns changed"),
              std::string::npos)
        << r.sOut;
    const std::vector<std::int16_t> edit = WavSamples(test::ReadFile(dir / "out.wav"));
    ASSERT_GE(edit.size(), static_cast<std::size_t>(2 * N * W));
    const int iFrom = (x0 - 2) * N, iTo = (x1 + 4) * N; // a frame either side
    for (int t = 0; t < N * W; ++t)
        if (t < iFrom || t >= iTo) {
            ASSERT_EQ(edit[2 * t], source[2 * t]) << t;
            ASSERT_EQ(edit[2 * t + 1], source[2 * t + 1]) << t;
        }
    // Levels over the middle of the stretch, against the source's.
    const auto level = [](const std::vector<std::int16_t>& s, int iChannel, double dHz) {
        double re = 0, im = 0;
        for (int t = 12000; t < 16000; ++t) {
            re += s[2 * t + iChannel] * std::cos(2 * M_PI * dHz * t / kRate);
            im += s[2 * t + iChannel] * std::sin(2 * M_PI * dHz * t / kRate);
        }
        return 20 * std::log10(std::hypot(re, im) + 1e-9);
    };
    for (int iChannel : {0, 1}) {
        SCOPED_TRACE(iChannel);
        EXPECT_LT(level(edit, iChannel, 3000), level(source, iChannel, 3000) - 40);
        const double dKept = iChannel == 0 ? 500 : 1200;
        EXPECT_NEAR(level(edit, iChannel, dKept), level(source, iChannel, dKept), 1.0);
    }
}

} // namespace
} // namespace tessaly

namespace tessaly {
namespace {

// The pixels a selection of the edit command erases in the pattern pictures (block 32 at
// 8000 Hz: column x stands for (x + 1) x 4 ms, bin k for k x 125 Hz), told pixel by pixel in
// seconds and Hz as the man page tells the rules.
struct SelectionCase {
    const char* sLabel;
    QStringList selection;
    std::function<bool(const QImage& in, int x, int k)> fnSelected;
    QStringList extra = {}; // --channel and the second picture
    bool bStereo = false;
    int iEdited = -1; // the picture edited alone, -1 both
};

void PrintTo(const SelectionCase& c, std::ostream* pOut) { *pOut << c.sLabel; }

double TimeOf(int x) { return (x + 1) * 0.004; }
double HertzOf(int k) { return k * 125.0; }

// Even-odd rule at a pixel's (time, frequency), the crossings of the line up from it.
bool InPolygon(const std::vector<std::pair<double, double>>& p, int x, int k) {
    const double X = TimeOf(x), Y = HertzOf(k);
    bool bInside = false;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const auto [ax, ay] = p[i];
        const auto [bx, by] = p[(i + 1) % p.size()];
        if ((ax <= X) == (bx <= X)) continue;
        if (ay + (X - ax) * (by - ay) / (bx - ax) >= Y) bInside = !bInside;
    }
    return bInside;
}

// The wand's rule: 8-connected to the clicked pixel through greys within DB of its grey (log
// scale over 60 dB: a grey step is 60 / 255 dB).
std::vector<bool> WandPixels(const QImage& in, int x0, int k0, double dDb) {
    const int w = in.width(), n = in.height();
    std::vector<bool> taken(w * n, false);
    const auto grey = [&](int x, int k) { return qRed(in.pixel(x, n - 1 - k)); };
    const int g0 = grey(x0, k0);
    std::vector<std::pair<int, int>> queue{{x0, k0}};
    taken[k0 * w + x0] = true;
    for (std::size_t i = 0; i < queue.size(); ++i)
        for (int dx = -1; dx <= 1; ++dx)
            for (int dk = -1; dk <= 1; ++dk) {
                const int x = queue[i].first + dx, k = queue[i].second + dk;
                if (x < 0 || x >= w || k < 0 || k >= n || taken[k * w + x]) continue;
                if (std::abs(grey(x, k) - g0) * 60.0 / 255 > dDb + 1e-9) continue;
                taken[k * w + x] = true;
                queue.push_back({x, k});
            }
    return taken;
}

// Smooth blocks of grey, so that the wand finds regions of a few dB; each seed its own blocks.
QImage BlockPicture(int iSeed) {
    QImage picture(kEditWidth, kEditBlock, QImage::Format_RGB32);
    for (int y = 0; y < kEditBlock; ++y)
        for (int x = 0; x < kEditWidth; ++x) {
            const int g =
                40 + ((x / (6 + iSeed) + y / (5 - iSeed) + iSeed) % 4) * 30 + (x * 3 + y) % 7;
            picture.setPixel(x, y, qRgb(g, g, g));
        }
    return picture;
}

class CliSelectionTest : public CliTest, public testing::WithParamInterface<SelectionCase> {};

// Every selection kind erases exactly the pixels of its rule, in the pictures it edits.
TEST_P(CliSelectionTest, ErasesExactlyTheSelectedPixels) {
    const SelectionCase& c = GetParam();
    const QImage inA = BlockPicture(0), inB = BlockPicture(1);
    ASSERT_TRUE(inA.save(Path("a.png")));
    ASSERT_TRUE(inB.save(Path("b.png")));
    QStringList arguments = QStringList{"edit", Path("a.png"), Path("out.png"), "--block",
                                        "32",   "--rate",      "8000",          "--erase"} +
                            c.selection + c.extra;
    if (c.bStereo) arguments << "--in-b" << Path("b.png") << "--out-b" << Path("out_b.png");
    const CliRun r = RunCli(arguments);
    ASSERT_EQ(r.iExit, 0) << r.sErr;
    long long iSelected = 0;
    const QImage& read = c.iEdited == 1 ? inB : inA; // the picture the wand reads
    for (int k = 0; k < kEditBlock; ++k)
        for (int x = 0; x < kEditWidth; ++x) iSelected += c.fnSelected(read, x, k);
    EXPECT_NE(r.sOut.find("\n" + std::to_string(iSelected) + " pixels selected\n"),
              std::string::npos)
        << r.sOut;
    for (int iPicture = 0; iPicture < (c.bStereo ? 2 : 1); ++iPicture) {
        const QImage out(iPicture == 0 ? Path("out.png") : Path("out_b.png"));
        const QImage& in = iPicture == 0 ? inA : inB;
        const bool bEdited = c.iEdited < 0 || c.iEdited == iPicture;
        for (int k = 0; k < kEditBlock; ++k)
            for (int x = 0; x < kEditWidth; ++x) {
                const int y = kEditBlock - 1 - k;
                const int iExpected =
                    bEdited && c.fnSelected(read, x, k) ? 0 : qRed(in.pixel(x, y));
                ASSERT_EQ(qRed(out.pixel(x, y)), iExpected)
                    << "picture " << iPicture << ", column " << x << ", bin " << k;
            }
    }
}

// Corners off the pixels' centres, so that no centre lies on an edge.
const std::vector<std::pair<double, double>> kTriangle = {
    {0.0113, 211}, {0.1517, 917}, {0.0593, 3588}};

INSTANTIATE_TEST_SUITE_P(
    Kinds, CliSelectionTest,
    testing::Values(
        SelectionCase{"Band",
                      {"--band", "375", "875"},
                      [](const QImage&, int, int k) { return k >= 3 && k <= 7; }},
        SelectionCase{"Polygon",
                      {"--polygon", "0.0113,211", "0.1517,917", "0.0593,3588"},
                      [](const QImage&, int x, int k) { return InPolygon(kTriangle, x, k); }},
        SelectionCase{"Wand",
                      {"--wand", "0.0505", "1500", "3"},
                      [](const QImage& in, int x, int k) -> bool {
                          // 0.0505 s lies nearest column 12's centre (0.052 s), 1500 Hz is bin 12
                          return WandPixels(in, 12, 12, 3)[k * kEditWidth + x];
                      }},
        SelectionCase{
            "UnionOfARectAndABandInverted",
            {"--rect", "0.02", "0.04", "375", "875", "--band", "3000", "3500", "--invert"},
            [](const QImage&, int x, int k) {
                return !((x >= 4 && x <= 9 && k >= 3 && k <= 7) || (k >= 24 && k <= 28));
            }},
        SelectionCase{
            "StereoBoth",
            {"--rect", "0.02", "0.04", "375", "875"},
            [](const QImage&, int x, int k) { return x >= 4 && x <= 9 && k >= 3 && k <= 7; },
            {},
            true},
        SelectionCase{"StereoRightAloneItsOwnWand",
                      {"--wand", "0.1", "2000", "4"},
                      [](const QImage& in, int x, int k) -> bool {
                          return WandPixels(in, 24, 16, 4)[k * kEditWidth + x];
                      },
                      {"--channel", "right"},
                      true,
                      1},
        SelectionCase{"StereoLeftAlone",
                      {"--band", "0", "500"},
                      [](const QImage&, int, int k) { return k <= 4; },
                      {"--channel", "left"},
                      true,
                      0}),
    [](const testing::TestParamInfo<SelectionCase>& info) { return info.param.sLabel; });

// Selection words that do not parse are usage errors, said as such.
TEST_F(CliTest, SelectionWordsThatDoNotParseSayWhy) {
    ASSERT_TRUE(PatternPicture(kEditWidth, kEditBlock, 0).save(Path("a.png")));
    const struct {
        QStringList words;
        std::string sMessage;
    } cases[] = {
        {{"--band", "500"}, "tessaly-cli: --band needs 2 value(s)"},
        {{"--band", "900", "500"}, "tessaly-cli: --band: F0 is above F1"},
        {{"--polygon", "0,0", "1,100"}, "tessaly-cli: --polygon takes at least three corners T,F"},
        {{"--polygon", "0,0", "1;100", "2,0"}, "tessaly-cli: --polygon takes corners T,F"},
        {{"--wand", "0.1", "100", "-1"}, "tessaly-cli: --wand: the tolerance is a number of dB"},
        {{"--partial", "0.2", "0.1", "100"}, "tessaly-cli: --partial: T0 is after T1"},
        {{"--partial", "0", "1", "100", "--overtones", "0"},
         "tessaly-cli: --overtones takes the highest multiple K, from 1 up"},
        {{"--partial", "0", "1", "100", "--width", "0"},
         "tessaly-cli: --width takes a width in Hz above 0"},
        {{"--width", "30"}, "tessaly-cli: --width goes right after --partial T0 T1 F"},
        {{"--invert", "--band", "0", "100"}, "tessaly-cli: --invert goes after every selection"},
        {{"--invert"}, "tessaly-cli: edit takes --rect T0 T1 F0 F1 or another selection"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sMessage);
        const CliRun r = RunCli(QStringList{"edit", Path("a.png"), Path("out.png"), "--erase",
                                            "--block", "32", "--rate", "8000"} +
                                c.words);
        EXPECT_EQ(r.iExit, 2);
        EXPECT_EQ(r.sErr.substr(0, c.sMessage.size()), c.sMessage);
        EXPECT_FALSE(std::filesystem::exists(dir / "out.png"));
    }
}

// A recording with a whistle in it: a glide from 800 to 900 Hz over 2 s with five overtones,
// each 10 dB over the noise around it. One --partial at the glide's start erases every one of
// them by 30 dB and more, measured along the whistle's own phase; every sample away from the
// selected pixels' frames is the recording's own.
TEST_F(CliTest, APartialWithItsOvertonesErasesAWhistle) {
    constexpr int kRate = 44100, N = 1024, kFrames = 4 * kRate;
    constexpr double kStart = 1.0, kLength = 2.0;
    // The noise's level in a bin over a sine's: a sine of amplitude S stands S^2 N / (3 s^2)
    // over noise of deviation s in a frame of 2N under a Hann window; 10 dB over it is
    // S = s sqrt(30 / N).
    const double dNoise = 1500.0, dWhistle = dNoise / std::sqrt(3.0) * std::sqrt(30.0 / N);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> uniform(-dNoise, dNoise);
    std::vector<double> recording(kFrames), whistle[6];
    for (int t = 0; t < kFrames; ++t)
        recording[t] = uniform(random) + 3000 * std::sin(2 * M_PI * 3000.0 * t / kRate) +
                       4000 * std::sin(2 * M_PI * 250.0 * t / kRate);
    for (int m = 1; m <= 6; ++m) {
        whistle[m - 1].assign(kFrames, 0.0);
        for (int t = 0; t < kFrames; ++t) {
            const double s = static_cast<double>(t) / kRate - kStart;
            if (s < 0 || s > kLength) continue;
            // 800 Hz rising by 50 Hz a second: the phase is the integral.
            const double dPhase = 2 * M_PI * m * (800.0 * s + 25.0 * s * s);
            const double dTaper = std::min({1.0, s / 0.02, (kLength - s) / 0.02});
            whistle[m - 1][t] = dWhistle * dTaper * std::sin(dPhase);
        }
    }
    std::vector<int> mixed(kFrames);
    for (int t = 0; t < kFrames; ++t) {
        double v = recording[t];
        for (const auto& w : whistle) v += w[t];
        mixed[t] = static_cast<int>(std::lround(v));
    }
    test::WavSpec spec;
    spec.iRate = kRate;
    test::WriteWav(dir / "in.wav", spec, mixed);
    const CliRun r = RunCli(
        {"edit", Path("in.wav"), Path("out.wav"), "--erase", "--partial", "1.0", "3.0", "800"});
    ASSERT_EQ(r.iExit, 0) << r.sErr;
    const std::vector<std::int16_t> source = WavSamples(test::ReadFile(dir / "in.wav"));
    const std::vector<std::int16_t> edit = WavSamples(test::ReadFile(dir / "out.wav"));
    ASSERT_EQ(edit.size(), source.size());
    int x0 = 0, x1 = 0;
    ASSERT_EQ(std::sscanf(r.sOut.c_str(), "columns %d to %d", &x0, &x1), 2) << r.sOut;
    EXPECT_LE(x0, 43); // (x + 1) N / rate from 1.0 s on
    const int iFrom = (x0 - 2) * N, iTo = (x1 + 4) * N;
    for (int t = 0; t < static_cast<int>(source.size()); ++t)
        if (t < iFrom || t >= iTo) {
            ASSERT_EQ(edit[t], source[t]) << t;
        }
    // Each overtone's amplitude along its own phase, before and after.
    const auto along = [&](const std::vector<std::int16_t>& v, int m) {
        double re = 0, im = 0;
        for (int t = static_cast<int>(kStart * kRate); t < (kStart + kLength) * kRate; ++t) {
            const double s = static_cast<double>(t) / kRate - kStart;
            const double dPhase = 2 * M_PI * m * (800.0 * s + 25.0 * s * s);
            re += v[t] * std::cos(dPhase);
            im += v[t] * std::sin(dPhase);
        }
        return 20 * std::log10(std::hypot(re, im) + 1e-9);
    };
    for (int m = 1; m <= 6; ++m) {
        const double dBefore = along(source, m), dAfter = along(edit, m);
        std::printf("multiple %d: %.1f dB below where it was\n", m, dBefore - dAfter);
        EXPECT_GT(dBefore - dAfter, 30.0) << "multiple " << m;
    }
    // The steady tones between and below the overtones stay (within the whistle's stretch).
    const auto level = [&](const auto& s, double dHz) {
        double re = 0, im = 0;
        for (int t = 60000; t < 110000; ++t) {
            re += s[t] * std::cos(2 * M_PI * dHz * t / kRate);
            im += s[t] * std::sin(2 * M_PI * dHz * t / kRate);
        }
        return 20 * std::log10(std::hypot(re, im) + 1e-9);
    };
    for (const double dHz : {250.0, 3000.0})
        EXPECT_NEAR(level(edit, dHz), level(source, dHz), 1.0) << dHz;
}

} // namespace
} // namespace tessaly

namespace tessaly {
namespace {

// An output that is the file an input is (by its own name or through a link) is refused, as cp
// refuses it, and the input stays; an edit in place, made for it, still writes.
TEST_F(CliTest, AnOutputThatIsAnInputIsRefused) {
    test::WavSpec stereo;
    stereo.iChannels = 2;
    const std::vector<int> tone = test::Tone(8192, 1000, 9000);
    test::WriteWav(dir / "a.wav", stereo, test::Interleave(tone, tone));
    ASSERT_EQ(RunCli({"wav2img", Path("a.wav"), Path("p.bmp"), "--out-b", Path("q.bmp"), "--block",
                      "256"})
                  .iExit,
              0);
    std::filesystem::create_symlink(dir / "p.bmp", dir / "link.bmp");
    const std::string sWav = test::ReadFile(dir / "a.wav"), sP = test::ReadFile(dir / "p.bmp"),
                      sQ = test::ReadFile(dir / "q.bmp");
    const struct {
        const char* pLabel;
        QStringList arguments;
        const char *pOut, *pIn;
    } cases[] = {
        {"sound over itself", {"wav2img", Path("a.wav"), Path("a.wav")}, "a.wav", "a.wav"},
        {"second picture over the sound",
         {"wav2img", Path("a.wav"), Path("new.bmp"), "--out-b", Path("a.wav")},
         "a.wav",
         "a.wav"},
        {"picture's sound over it", {"img2wav", Path("p.bmp"), Path("p.bmp")}, "p.bmp", "p.bmp"},
        {"over the second picture",
         {"img2wav", Path("p.bmp"), "--in-b", Path("q.bmp"), Path("q.bmp")},
         "q.bmp",
         "q.bmp"},
        {"over the original",
         {"img2wav", Path("p.bmp"), Path("a.wav"), "--original", Path("a.wav"), "--block", "256"},
         "a.wav",
         "a.wav"},
        {"through a link", {"img2wav", Path("p.bmp"), Path("link.bmp")}, "link.bmp", "p.bmp"},
    };
    for (const auto& c : cases) {
        const CliRun r = RunCli(c.arguments);
        EXPECT_EQ(r.iExit, 1) << c.pLabel;
        EXPECT_EQ(r.sErr, "Can not write " + (dir / c.pOut).string() + ": it is the same file as " +
                              (dir / c.pIn).string() + "\n")
            << c.pLabel;
        EXPECT_EQ(r.sOut, "") << c.pLabel;
        EXPECT_EQ(test::ReadFile(dir / "a.wav"), sWav) << c.pLabel;
        EXPECT_EQ(test::ReadFile(dir / "p.bmp"), sP) << c.pLabel;
        EXPECT_EQ(test::ReadFile(dir / "q.bmp"), sQ) << c.pLabel;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "new.bmp"));
    const CliRun inPlace = RunCli({"edit", Path("a.wav"), Path("a.wav"), "--gain", "-6", "--rect",
                                   "0.05", "0.1", "0", "2000", "--block", "256"});
    EXPECT_EQ(inPlace.iExit, 0) << inPlace.sErr;
    EXPECT_NE(test::ReadFile(dir / "a.wav"), sWav);
}

} // namespace
} // namespace tessaly
