#include "Bitmap.h"
#include "BmpCheck.h"
#include "CoreSupport.h"
#include "FileName.h"
#include "FileWrite.h"
#include "JpegCheck.h"
#include "Parallel.h"
#include "Parse.h"
#include "Progress.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QProcess>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <new>
#include <set>
#include <thread>
#include <vector>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {
namespace {

// Colours cross as 0x00BBGGRR and are kept as their luma, truncated: red weighs 0.299, green
// 0.587 and blue 0.114, a grey is itself.
TEST(BitmapTest, ColoursCrossAsBlueGreenRedWithRedLowestAndBecomeTheirLuma) {
    Bitmap b(3, 2);
    EXPECT_EQ(b.Pixel(0, 0), 0u); // black when made
    EXPECT_EQ(RedOf(0x00332211), 0x11);
    EXPECT_EQ(GreenOf(0x00332211), 0x22);
    EXPECT_EQ(BlueOf(0x00332211), 0x33);
    const std::pair<Color, int> cases[] = {{0x000000ff, 76},  {0x0000ff00, 149}, {0x00ff0000, 29},
                                           {0x00332211, 30},  {Grey(255), 255},  {Grey(1), 1},
                                           {0x00fefeff, 254}, {0x00010000, 0}};
    for (const auto& [colour, iGrey] : cases) {
        b.SetPixel(1, 1, colour);
        EXPECT_EQ(b.Row(1)[1], iGrey) << std::hex << colour;
        EXPECT_EQ(b.Pixel(1, 1), Grey(iGrey)) << std::hex << colour;
        EXPECT_EQ(b.Image().pixel(1, 1), qRgb(iGrey, iGrey, iGrey));
    }
    EXPECT_EQ(b.Image().format(), QImage::Format_Grayscale8);
}

TEST(BitmapTest, OutsideReadsAnswerAndOutsideWritesAreDropped) {
    Bitmap b(2, 2);
    for (auto [x, y] : {std::pair{-1, 0}, {2, 0}, {0, -1}, {0, 2}, {-1000000, 1000000}}) {
        EXPECT_EQ(b.Pixel(x, y), Bitmap::kNoPixel);
        b.SetPixel(x, y, Grey(255));
    }
    b.FillRect(-5, 1, 50, 9, Grey(7)); // clipped to the bottom row
    EXPECT_EQ(b.Pixel(0, 0), 0u);
    EXPECT_EQ(b.Pixel(1, 1), Grey(7));
    EXPECT_EQ(Bitmap().Pixel(0, 0), Bitmap::kNoPixel);
}

TEST(BitmapTest, BmpFilesWithAndWithoutExtension) {
    const std::filesystem::path dir = test::TempDir();
    Bitmap b(4, 3);
    b.SetPixel(3, 2, Grey(0x80));
    const QString sNoExtension = QString::fromStdString((dir / "_1_a").string());
    ASSERT_TRUE(b.SaveBmp(sNoExtension));
    EXPECT_EQ(test::ReadFile(dir / "_1_a").substr(0, 2), "BM");
    Bitmap back;
    ASSERT_TRUE(back.LoadBmp(sNoExtension));
    EXPECT_EQ(back.Width(), 4);
    EXPECT_EQ(back.Pixel(3, 2), Grey(0x80));

    ASSERT_TRUE(b.Save(QString::fromStdString((dir / "x.PNG").string())));
    EXPECT_EQ(test::ReadFile(dir / "x.PNG").substr(1, 3), "PNG");
    ASSERT_TRUE(back.Load(QString::fromStdString((dir / "x.PNG").string())));
    EXPECT_EQ(back.Pixel(3, 2), Grey(0x80));
}

TEST(BitmapTest, GreyPicturesAreWrittenWithOneBytePerPixel) {
    const std::filesystem::path dir = test::TempDir();
    Bitmap grey(5, 3); // a width that needs row padding
    for (int x = 0; x < 5; ++x) grey.SetPixel(x, 1, Grey(40 * x + 3));
    ASSERT_TRUE(grey.SaveBmp(QString::fromStdString((dir / "grey").string())));
    const std::string bytes = test::ReadFile(dir / "grey");
    EXPECT_EQ(bytes[28], 8); // bits per pixel
    EXPECT_EQ(bytes.size(), 14u + 40 + 1024 + 8 * 3);
    Bitmap back;
    ASSERT_TRUE(back.LoadBmp(QString::fromStdString((dir / "grey").string())));
    EXPECT_EQ(back.Image(), grey.Image());

    // A colour given to the picture is its grey already, and written so.
    Bitmap colour(2, 2);
    colour.SetPixel(0, 0, 0x00102030);
    ASSERT_TRUE(colour.SaveBmp(QString::fromStdString((dir / "colour").string())));
    EXPECT_EQ(test::ReadFile(dir / "colour")[28], 8);
    ASSERT_TRUE(back.LoadBmp(QString::fromStdString((dir / "colour").string())));
    EXPECT_EQ(back.Pixel(0, 0), Grey(GreyOfColor(0x00102030)));
}

// The zlib stream of a PNG's IDAT chunks inflated by zlib itself, which checks its Adler-32
// (Qt's reader does not); false when it is broken or holds other than iBytes bytes.
bool PngStreamInflates(const std::string& png, std::size_t iBytes) {
    std::string stream;
    for (std::size_t p = 8; p + 12 <= png.size();) {
        const std::size_t n = (std::size_t(std::uint8_t(png[p])) << 24) |
                              (std::uint8_t(png[p + 1]) << 16) | (std::uint8_t(png[p + 2]) << 8) |
                              std::uint8_t(png[p + 3]);
        if (png.compare(p + 4, 4, "IDAT") == 0) stream += png.substr(p + 8, n);
        p += 12 + n;
    }
    std::string raw(iBytes + 1, '\0');
    uLongf iRaw = static_cast<uLongf>(raw.size());
    return uncompress(reinterpret_cast<Bytef*>(raw.data()), &iRaw,
                      reinterpret_cast<const Bytef*>(stream.data()),
                      static_cast<uLong>(stream.size())) == Z_OK &&
           iRaw == iBytes;
}

// A grey PNG is deflated in bands of rows on every worker and the bands joined into one
// stream: one band, two, and more bands than the workers take at a time all read back as
// written, through libpng (which checks every chunk's CRC) and zlib.
TEST(BitmapTest, GreyPngsReadBackWhateverTheirBands) {
    const std::filesystem::path dir = test::TempDir();
    for (const auto& [w, h] :
         {std::pair{1, 1}, std::pair{7, 33}, std::pair{13, 128 * Workers() + 5}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        Bitmap grey(w, h);
        std::uint32_t iSeed = 7;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                iSeed = iSeed * 1664525u + 1013904223u;
                grey.SetPixel(x, y,
                              Grey(y % 3 == 0 ? static_cast<int>(iSeed >> 24) : (x * y) & 0xff));
            }
        const QString sName = QString::fromStdString((dir / "grey.png").string());
        ASSERT_TRUE(grey.Save(sName));
        const std::string bytes = test::ReadFile(dir / "grey.png");
        EXPECT_EQ(bytes.substr(24, 2), std::string("\x08\x00", 2)); // 8 bits, grey
        EXPECT_TRUE(PngStreamInflates(bytes, static_cast<std::size_t>(w + 1) * h));
        const QImage back(sName, "PNG");
        ASSERT_FALSE(back.isNull());
        EXPECT_EQ(back.convertToFormat(QImage::Format_Grayscale8), grey.Image());
    }
    std::filesystem::remove_all(dir);
}

TEST(BitmapTest, PaletteBmpReadsThroughItsColours) {
    const std::filesystem::path dir = test::TempDir();
    QImage indexed(2, 1, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(200, 200, 200), qRgb(10, 20, 30)});
    indexed.setPixel(0, 0, 1);
    indexed.setPixel(1, 0, 0);
    const QString sName = QString::fromStdString((dir / "grey.bmp").string());
    ASSERT_TRUE(indexed.save(sName, "BMP"));
    Bitmap b;
    ASSERT_TRUE(b.LoadBmp(sName));
    EXPECT_EQ(b.Pixel(0, 0), Grey(18)); // (10, 20, 30) read as its luma
    EXPECT_EQ(b.Pixel(1, 0), Grey(200));
}

TEST(BitmapTest, PicturesAboveQtsDefaultLimitRead) {
    // 8300 x 4100 RGB32 is 136 MB, above the 128 MB Qt reads by default.
    const std::filesystem::path dir = test::TempDir();
    Bitmap big(8300, 4100);
    big.SetPixel(8299, 4099, Grey(99));
    const QString sName = QString::fromStdString((dir / "big").string());
    ASSERT_TRUE(big.SaveBmp(sName));
    Bitmap back;
    QString sError;
    ASSERT_TRUE(back.LoadBmp(sName, &sError)) << sError.toStdString();
    EXPECT_EQ(back.Pixel(8299, 4099), Grey(99));
}

TEST(BitmapTest, UnreadableFilesLeaveTheBitmapAndSayWhy) {
    const std::filesystem::path dir = test::TempDir();
    test::WriteFile(dir / "junk.bmp", "BM but nothing more");
    Bitmap b(2, 2);
    QString sError;
    EXPECT_FALSE(b.LoadBmp(QString::fromStdString((dir / "junk.bmp").string()), &sError));
    EXPECT_FALSE(sError.isEmpty());
    EXPECT_FALSE(b.Load(QString::fromStdString((dir / "none.png").string())));
    EXPECT_EQ(b.Width(), 2);
    EXPECT_FALSE(b.SaveBmp(QString::fromStdString((dir / "no" / "x.bmp").string())));
}

// A picture of each kind the program writes, saved over an earlier file by a process that may
// write only 1000 bytes per file: the save fails with the reason and the earlier file stays.
struct FailedSaveCase {
    const char* sName;
    bool bGrey;
};

[[noreturn]] void SaveUnderAFileSizeLimit(const std::string& sName, bool bGrey) {
    test::LimitFileSize(1000);
    Bitmap picture(300, 200);
    for (int x = 0; x < 300; ++x)
        for (int y = 0; y < 200; ++y) { // noise, so that no format packs it into 1000 bytes
            const std::uint32_t v =
                (static_cast<std::uint32_t>(x) * 2654435761u) ^ (y * 40503u * 2246822519u);
            picture.SetPixel(x, y, bGrey ? Grey((v >> 13) & 0xff) : Color(v >> 8));
        }
    QString sError;
    const bool bSaved = picture.Save(QString::fromStdString(sName), &sError);
    _exit(!bSaved && sError == "File too large" ? 0 : 1);
}

TEST(BitmapTest, FailedSavesLeaveTheEarlierFileAndSayWhy) {
    for (const FailedSaveCase& c :
         {FailedSaveCase{"grey.bmp", true}, FailedSaveCase{"colour.bmp", false},
          FailedSaveCase{"colour.png", false}, FailedSaveCase{"grey.png", true}}) {
        SCOPED_TRACE(c.sName);
        const std::filesystem::path dir = test::TempDir() / c.sName;
        std::filesystem::create_directories(dir);
        const std::string sName = (dir / c.sName).string();
        test::WriteFile(sName, "the earlier file");
        EXPECT_EXIT(SaveUnderAFileSizeLimit(sName, c.bGrey), testing::ExitedWithCode(0), "");
        EXPECT_EQ(test::ReadFile(sName), "the earlier file");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}),
                  1); // nothing beside it
    }
}

// Two files written together where the second fails: while it is written (its writer gives up),
// or only at the renames (its target has become a FIFO meanwhile, after the first file is in
// place). Either way the first target is as it was, the earlier file or no file, and nothing
// is left beside them.
struct FailedSetCase {
    const char* sLabel;
    bool bFirstExisted;
    bool bFailsAtRename;
};

TEST(FileWriteTest, FilesWrittenTogetherAreAllReplacedOrNone) {
    for (const FailedSetCase& c : {FailedSetCase{"earlier first, writer fails", true, false},
                                   FailedSetCase{"new first, writer fails", false, false},
                                   FailedSetCase{"earlier first, FIFO at rename", true, true},
                                   FailedSetCase{"new first, FIFO at rename", false, true}}) {
        SCOPED_TRACE(c.sLabel);
        const std::filesystem::path dir = test::TempDir();
        const std::filesystem::path a = dir / "a.bmp", b = dir / "a_b.bmp";
        if (c.bFirstExisted) test::WriteFile(a, "the earlier a");
        test::WriteFile(b, "the earlier b");
        const auto content = [](const char* pText) {
            return [pText](QIODevice& file, QString&) { return file.write(pText) > 0; };
        };
        const ContentWriter second = [&](QIODevice& file, QString& sReason) {
            if (!c.bFailsAtRename) {
                sReason = QStringLiteral("no room for it");
                return false;
            }
            std::filesystem::remove(b);
            EXPECT_EQ(mkfifo(b.c_str(), 0644), 0);
            return file.write("the new b") > 0;
        };
        QString sError;
        int iFailed = -1;
        EXPECT_FALSE(WriteFilesTogether({{QString::fromStdString(a.string()), content("the new a")},
                                         {QString::fromStdString(b.string()), second}},
                                        &sError, &iFailed));
        EXPECT_EQ(iFailed, 1);
        EXPECT_EQ(sError, c.bFailsAtRename ? "not a regular file" : "no room for it");
        EXPECT_EQ(std::filesystem::exists(a), c.bFirstExisted);
        if (c.bFirstExisted) {
            EXPECT_EQ(test::ReadFile(a), "the earlier a");
        }
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            names.insert(entry.path().filename().string());
        std::set<std::string> expected = {"a_b.bmp"};
        if (c.bFirstExisted) expected.insert("a.bmp");
        EXPECT_EQ(names, expected);
    }
}

// What stands at the name before a save, and the mode the written file must have after it.
struct SavedModeCase {
    const char* sLabel;
    mode_t umask;
    int iEarlierMode; // of the file at the name (or at the link's end); -1: none there
    bool bLink;       // the name is a link to the file
    mode_t expected;
};

// A new file gets what the umask leaves of 0666; a file replaced keeps its mode; a link keeps
// being a link, and the file it names gets the content.
TEST(FileWriteTest, SavesKeepModesAndLinks) {
    namespace fs = std::filesystem;
    for (const SavedModeCase& c : {SavedModeCase{"new, umask 022", 022, -1, false, 0644},
                                   SavedModeCase{"new, umask 027", 027, -1, false, 0640},
                                   SavedModeCase{"new, umask 0", 0, -1, false, 0666},
                                   SavedModeCase{"a file of mode 0604", 022, 0604, false, 0604},
                                   SavedModeCase{"a link to a file", 022, 0640, true, 0640}}) {
        SCOPED_TRACE(c.sLabel);
        const fs::path dir = test::TempDir();
        const fs::path name = dir / "out.png", file = c.bLink ? dir / "aside.png" : name;
        if (c.iEarlierMode >= 0) {
            test::WriteFile(file, "earlier");
            ASSERT_EQ(::chmod(file.c_str(), static_cast<mode_t>(c.iEarlierMode)), 0);
        }
        if (c.bLink) fs::create_symlink("aside.png", name);
        const mode_t earlierMask = ::umask(c.umask);
        QString sError;
        const bool bWritten = WriteFileAtomically(
            QString::fromStdString(name.string()),
            [](QIODevice& device, QString&) { return device.write("new") == 3; }, &sError);
        ::umask(earlierMask);
        ASSERT_TRUE(bWritten) << sError.toStdString();
        EXPECT_EQ(fs::is_symlink(fs::symlink_status(name)), c.bLink);
        EXPECT_EQ(test::ReadFile(file), "new");
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.expected);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), c.bLink ? 2 : 1);
    }
}

// The bytes of a 24-bit BMP and of an 8-bit run-length BMP (64 x 4 pixels).
QByteArray PlainBmp() {
    QImage picture(64, 4, QImage::Format_RGB888);
    picture.fill(qRgb(1, 2, 3));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "BMP").write(picture);
    return bytes;
}

QByteArray RunLengthBmp(const QByteArray& runs) {
    std::string header = "BM";
    const int iOffset = 14 + 40 + 256 * 4;
    test::PutLe(header, iOffset + runs.size(), 4);
    test::PutLe(header, 0, 4);
    test::PutLe(header, iOffset, 4);
    for (int v : {40, 64, 4}) test::PutLe(header, v, 4);
    test::PutLe(header, 1, 2);
    test::PutLe(header, 8, 2);
    for (long long v : {1LL, static_cast<long long>(runs.size()), 2835LL, 2835LL, 256LL, 0LL})
        test::PutLe(header, v, 4);
    for (int v = 0; v < 256; ++v) test::PutLe(header, v * 0x010101, 4);
    return QByteArray::fromStdString(header) + runs;
}

// A header alone, declaring 2^31 - 1 rows of 2^31 - 1 pixels of 32 bits.
QByteArray HugeHeader() {
    std::string header = "BM";
    for (long long v : {54LL, 0LL, 54LL, 40LL, 0x7fffffffLL, 0x7fffffffLL})
        test::PutLe(header, v, 4);
    test::PutLe(header, 1, 2);
    test::PutLe(header, 32, 2);
    for (int k = 0; k < 6; ++k) test::PutLe(header, 0, 4);
    return QByteArray::fromStdString(header);
}

QByteArray WithOffsetZero(QByteArray bytes) {
    bytes.replace(10, 4, QByteArray(4, '\0'));
    return bytes;
}

QByteArray WithInfoSize(QByteArray bytes, std::uint32_t iSize) {
    std::string field;
    test::PutLe(field, iSize, 4);
    bytes.replace(14, 4, QByteArray::fromStdString(field));
    return bytes;
}

TEST(BitmapTest, PicturesCutShortAreRefusedBeforeReading) {
    const QByteArray wholeRuns("\x40\x07\x00\x00\x40\x07\x00\x00\x40\x07\x00\x00\x40\x07\x00\x01",
                               16);
    struct Case {
        const char* sName;
        QByteArray bytes;
        bool bWhole;
    } cases[] = {
        {"plain, whole", PlainBmp(), true},
        {"plain, a row short", PlainBmp().chopped(64 * 3), false},
        {"plain, header only", PlainBmp().left(54), false},
        {"runs, whole", RunLengthBmp(wholeRuns), true},
        {"runs, cut after two rows", RunLengthBmp(wholeRuns.left(8)), false},
        {"runs, ended early", RunLengthBmp(QByteArray("\x40\x07\x00\x01", 4)), false},
        {"runs, a jump over pixels", RunLengthBmp(QByteArray("\x00\x02\x05\x01\x00\x01", 6)),
         false},
        {"rows times their bytes beyond any integer", HugeHeader(), false},
        {"offset inside the header, a row short", WithOffsetZero(PlainBmp().chopped(64 * 3)),
         false},
        {"a header of no known size", WithInfoSize(PlainBmp(), 0x400028), false},
    };
    const std::filesystem::path dir = test::TempDir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sName);
        QString sReason;
        EXPECT_EQ(BmpHoldsEveryPixel(c.bytes, sReason), c.bWhole) << sReason.toStdString();
        const std::string sPath = (dir / "p.bmp").string();
        test::WriteFile(sPath, c.bytes.toStdString());
        Bitmap b(2, 2);
        QString sError;
        EXPECT_EQ(b.LoadBmp(QString::fromStdString(sPath), &sError), c.bWhole)
            << sError.toStdString();
        EXPECT_EQ(b.Width(), c.bWhole ? 64 : 2);
        EXPECT_EQ(sError.isEmpty(), c.bWhole);
    }
}

// A 24-bit BMP whose info header is 44 bytes long, the 4 bytes past the usual 40 zero, the
// pixels moved along with them: whole but for the header's unknown size.
QByteArray WithInfoHeaderOf44() {
    QByteArray bytes = WithInfoSize(PlainBmp(), 44).insert(54, QByteArray(4, '\0'));
    std::string fields;
    test::PutLe(fields, bytes.size(), 4);
    bytes.replace(2, 4, QByteArray::fromStdString(fields));
    fields.clear();
    test::PutLe(fields, 58, 4);
    bytes.replace(10, 4, QByteArray::fromStdString(fields));
    return bytes;
}

// Files at fault in one way only: each is whole but for that, so each is refused by its own
// check and would be read if that check were gone.
struct BmpFaultCase {
    const char* sName;
    QByteArray bytes;
    const char* sReason;
};

TEST(BitmapTest, EachFaultIsRefusedForItsOwnReason) {
    const QByteArray row("\x40\x07\x00\x00", 4); // 64 pixels of 7, then the end of the row
    QByteArray literal("\x00\x40", 2);           // 64 pixels, one byte each, cut after 20
    literal += QByteArray(20, '\x07');
    const BmpFaultCase cases[] = {
        {"a jump followed by whole rows",
         RunLengthBmp(QByteArray("\x00\x02\x05\x00", 4) + row.repeated(4)),
         "its run-length data jump over pixels"},
        {"a literal run cut mid-way by the file's end", RunLengthBmp(row.repeated(3) + literal),
         "its run-length data are cut short"},
        // Read from the offset, the 54 bytes of headers would stand in for the missing 10.
        {"a pixel offset inside the headers, the file 10 bytes short",
         WithOffsetZero(PlainBmp().chopped(10)), "the file is cut short (3 of 4 rows)"},
        {"an info header of 44 bytes", WithInfoHeaderOf44(),
         "its header is of no kind of BMP this program reads"},
    };
    const std::filesystem::path dir = test::TempDir();
    for (const BmpFaultCase& c : cases) {
        SCOPED_TRACE(c.sName);
        QString sReason;
        EXPECT_FALSE(BmpHoldsEveryPixel(c.bytes, sReason));
        EXPECT_EQ(sReason.toStdString(), c.sReason);
        const std::string sPath = (dir / "p.bmp").string();
        test::WriteFile(sPath, c.bytes.toStdString());
        Bitmap b(2, 2);
        QString sError;
        EXPECT_FALSE(b.LoadBmp(QString::fromStdString(sPath), &sError));
        EXPECT_FALSE(sError.isEmpty());
        EXPECT_EQ(b.Width(), 2);
    }
}

// A few bytes that declare a picture of 32000 x 32000: refused from its header when the memory
// cannot hold it, before anything is decoded (here under an address-space limit of 1 GB).
[[noreturn]] void ReadHugeDeclaredPicture(const std::string& sPath) {
    test::LimitAddressSpace(1u << 30);
    QString sError;
    Bitmap b(3, 3);
    const bool bRead = b.Load(QString::fromStdString(sPath), &sError);
    _exit(!bRead && b.Width() == 3 && sError.contains("more than the memory available") ? 0 : 1);
}

TEST(BitmapTest, DeclaredSizesBeyondTheMemoryAreRefusedFromTheHeader) {
    if (test::kAddressSanitizer) GTEST_SKIP() << "needs an address-space limit";
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(qRgb(200, 10, 10));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(QImageWriter(&buffer, "JPEG").write(small));
    const qsizetype iFrame = jpeg.indexOf("\xff\xc0"); // the frame header: height, then width
    ASSERT_GT(iFrame, 0);
    for (int k : {5, 7}) {
        jpeg[iFrame + k] = static_cast<char>(32000 >> 8);
        jpeg[iFrame + k + 1] = static_cast<char>(32000 & 0xff);
    }
    const std::string sPath = (test::TempDir() / "huge.jpg").string();
    test::WriteFile(sPath, jpeg.toStdString());
    EXPECT_EXIT(ReadHugeDeclaredPicture(sPath), testing::ExitedWithCode(0), "");
}

// Where the system refuses threads (here: no address space for their stacks), the work still
// gets done, every index exactly once, on the threads there are.
[[noreturn]] void RunWithoutRoomForThreads() {
    test::LimitAddressSpace(4u << 20);
    std::vector<std::atomic<int>> counts(10000);
    ParallelFor(0, 10000, [&](int i, int w) {
        if (w >= 0 && w < Workers()) counts[i].fetch_add(1);
    });
    for (const std::atomic<int>& n : counts)
        if (n.load() != 1) _exit(1);
    _exit(0);
}

TEST(ParallelTest, WorkIsDoneWhenThreadsCannotBeStarted) {
    if (test::kAddressSanitizer) GTEST_SKIP() << "needs an address-space limit";
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process: no pool made yet
    EXPECT_EXIT(RunWithoutRoomForThreads(), testing::ExitedWithCode(0), "");
}

// A child forked after the pool was made (as a death test's is) has none of its workers: its
// work still gets done, on its own thread, instead of waiting for them for ever.
void RunInAForkedChild() {
    alarm(30); // a wait for the parent's workers ends here, by a signal
    std::vector<std::atomic<int>> counts(10000);
    const bool bDone = ParallelFor(0, 10000, [&](int i, int) { counts[i].fetch_add(1); });
    for (const std::atomic<int>& n : counts)
        if (n.load() != 1) _exit(1);
    _exit(bDone ? 0 : 2);
}

TEST(ParallelTest, WorkIsDoneInAChildForkedAfterThePoolWasMade) {
    if (Workers() == 1) GTEST_SKIP() << "one thread: no pool";
    std::atomic<int> iRun{0};
    ASSERT_TRUE(ParallelFor(0, 1000, [&](int, int) { iRun.fetch_add(1); })); // the pool stands
    GTEST_FLAG_SET(death_test_style, "fast"); // a plain fork of this process, pool and all
    EXPECT_EXIT(RunInAForkedChild(), testing::ExitedWithCode(0), "");
    EXPECT_EQ(iRun.load(), 1000);
}

// A piece that runs out of memory ends the job: ParallelFor says so, no index runs twice, and
// where every piece fails each thread gives up after its first; the pool works on afterwards.
TEST(ParallelTest, OutOfMemoryInAPieceEndsTheJobAndIsReported) {
    struct Case {
        int iLimit;    // threads the job may use (0: all)
        int iFailFrom; // indices from here on throw
    };
    for (const Case& c : {Case{1, 0}, Case{1, 500}, Case{0, 0}, Case{0, 500}, Case{0, 9999}}) {
        const int iBefore = SetParallelLimit(c.iLimit);
        std::vector<std::atomic<int>> counts(10000);
        std::atomic<int> iFailed{0};
        const bool bDone = ParallelFor(0, 10000, [&](int i, int) {
            counts[i].fetch_add(1);
            if (i >= c.iFailFrom) {
                iFailed.fetch_add(1);
                throw std::bad_alloc();
            }
        });
        EXPECT_FALSE(bDone) << c.iLimit << " " << c.iFailFrom;
        for (const std::atomic<int>& n : counts) ASSERT_LE(n.load(), 1);
        EXPECT_GE(iFailed.load(), 1);
        EXPECT_LE(iFailed.load(), c.iLimit == 1 ? 1 : Workers());
        std::atomic<int> iRun{0};
        EXPECT_TRUE(ParallelFor(0, 10000, [&](int, int) { iRun.fetch_add(1); }));
        EXPECT_EQ(iRun.load(), 10000);
        SetParallelLimit(iBefore);
    }
}

// The CPUs a process may use, from its affinity and the cpu.max files of a cgroup folder made
// here, its own and its parents'.
TEST(ParallelTest, CpusAllowedTakeTheFewestOfAffinityAndQuotas) {
    struct Case {
        int iAffinity;
        const char* sProcCgroup;
        std::map<std::string, std::string> cpuMax; // folder below the root: cpu.max
        int iExpected;
    };
    const char* sOwn = "0::/box/job\n";
    const Case cases[] = {
        {15, sOwn, {}, 15},
        {15, sOwn, {{"box/job", "max 100000\n"}}, 15},
        {15, sOwn, {{"box/job", "200000 100000\n"}}, 2},
        {15, sOwn, {{"box/job", "150000 100000\n"}}, 2}, // a part of a CPU counts whole
        {15, sOwn, {{"box/job", "1000 100000\n"}}, 1},
        {15, sOwn, {{"box", "300000 100000\n"}, {"box/job", "max 100000\n"}}, 3},
        {15, sOwn, {{"", "400000 100000\n"}}, 4}, // the root's own file, as in a container
        {2, sOwn, {{"box/job", "800000 100000\n"}}, 2},
        {15, sOwn, {{"box/job", "lots\n"}}, 15},
        {15, sOwn, {{"box/job", "-5 100000\n"}}, 15},
        {15, "4:memory:/box/job\n1:cpu:/box/job\n", {{"box/job", "100000 100000\n"}}, 15},
        {15, "0::/\n", {{"", "100000 100000\n"}}, 1},
        {0, "", {}, 1},
        {500, "", {}, kMostWorkers},
    };
    for (const Case& c : cases) {
        const std::filesystem::path root = test::TempDir();
        for (const auto& [sFolder, sText] : c.cpuMax) {
            std::filesystem::create_directories(root / sFolder);
            test::WriteFile(root / sFolder / "cpu.max", sText);
        }
        EXPECT_EQ(CpusAllowed(c.iAffinity, root.string(), c.sProcCgroup), c.iExpected)
            << c.iAffinity << " " << c.sProcCgroup
            << (c.cpuMax.empty() ? "" : c.cpuMax.begin()->second);
    }
    std::filesystem::remove_all(test::TempDir());
}

// A process pinned to one CPU, or told TESSALY_THREADS, starts that many threads; a value
// that is no count is said and ignored.
TEST(ParallelTest, PoolTakesTheCpusItIsGivenOrTheCountItIsTold) {
    struct Case {
        QString sProgram;
        QStringList arguments;
        const char* sThreadsVariable; // null: not set
        std::string sOut;
        bool bSaid;
    };
    const QString sProbe = QStringLiteral(TESSALY_THREADS_PROBE);
    const std::string sAll = std::to_string(Workers()) + " " + std::to_string(Workers()) + "\n";
    const Case cases[] = {
        {"taskset", {"-c", "0", sProbe}, nullptr, "1 1\n", false},
        {sProbe, {}, "1", "1 1\n", false},
        {sProbe, {}, "3", "3 3\n", false},
        {"taskset", {"-c", "0", sProbe}, "2", "2 2\n", false}, // told wins over found
        {sProbe, {}, "0", sAll, true},
        {sProbe, {}, "many", sAll, true},
    };
    for (const Case& c : cases) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("TESSALY_THREADS");
        if (c.sThreadsVariable) environment.insert("TESSALY_THREADS", c.sThreadsVariable);
        process.setProcessEnvironment(environment);
        process.start(c.sProgram, c.arguments);
        ASSERT_TRUE(process.waitForFinished(60000));
        const std::string sWhat =
            c.sProgram.toStdString() + " " + c.arguments.join(' ').toStdString() +
            " TESSALY_THREADS=" + (c.sThreadsVariable ? c.sThreadsVariable : "");
        EXPECT_EQ(process.exitCode(), 0) << sWhat;
        EXPECT_EQ(process.readAllStandardOutput().toStdString(), c.sOut) << sWhat;
        const std::string sErr = process.readAllStandardError().toStdString();
        EXPECT_EQ(sErr.find("TESSALY_THREADS=\"") == 0, c.bSaid) << sWhat << ": " << sErr;
    }
}

TEST(ProgressTest, StepsClampsAndWraps) {
    test::CountingProgress p;
    p.SetMin(0);
    p.SetMax(3);
    p.SetPosition(7);
    EXPECT_EQ(p.Position(), 3);
    p.SetPosition(0);
    p.StepIt();
    p.StepIt();
    p.StepIt();
    EXPECT_EQ(p.Position(), 3);
    EXPECT_EQ(p.Steps(), 3);
    p.StepIt(); // past the end a stepped bar starts again
    EXPECT_EQ(p.Position(), 0);
}

struct ParseCase {
    const char* sText;
    std::optional<int> iValue;
    std::optional<double> dValue;
};

TEST(ParseTest, WholeTextMustBeTheNumber) {
    const ParseCase cases[] = {
        {"60", 60, 60.0},
        {" 1024 ", 1024, 1024.0},
        {"+5", 5, 5.0},
        {"-3", -3, -3.0},
        {"2.5", std::nullopt, 2.5},
        {"1e3", std::nullopt, 1000.0},
        {"", std::nullopt, std::nullopt},
        {"12ab", std::nullopt, std::nullopt},
        {"abc", std::nullopt, std::nullopt},
        {"99999999999", std::nullopt, 99999999999.0},
        {"inf", std::nullopt, std::nullopt},
        {"nan", std::nullopt, std::nullopt},
    };
    for (const ParseCase& c : cases) {
        EXPECT_EQ(ParseInt(c.sText), c.iValue) << '"' << c.sText << '"';
        EXPECT_EQ(ParseDouble(c.sText), c.dValue) << '"' << c.sText << '"';
    }
}

// Names as bytes through QString and back, unchanged; valid UTF-8 reads as the text it is.
struct NameBytesCase {
    const char* pLabel;
    std::string bytes;
    bool bUtf8;
};
class NameBytesTest : public testing::TestWithParam<NameBytesCase> {};

TEST_P(NameBytesTest, SurviveTheTripThroughQString) {
    const NameBytesCase& c = GetParam();
    const QString sName = NameFromBytes(c.bytes);
    EXPECT_EQ(NameBytes(sName), c.bytes);
    EXPECT_EQ(sName == QString::fromUtf8(c.bytes.data(), c.bytes.size()), c.bUtf8);
}

INSTANTIATE_TEST_SUITE_P(
    Names, NameBytesTest,
    testing::Values(NameBytesCase{"Ascii", "/tmp/a b.wav", true},
                    NameBytesCase{"Accented", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", true},
                    NameBytesCase{"Latin1", "caf\xe9.wav", false},
                    NameBytesCase{"NeverValid", "\xff\xfe\xc0\xc1\xf5", false},
                    NameBytesCase{"OverlongSlash",
                                  "a\xc0\xaf\xe0\x80\xaf"
                                  "b",
                                  false},
                    NameBytesCase{"EncodedSurrogates", "\xed\xa0\xbd\xed\xb3\xbf", false},
                    NameBytesCase{"BeyondUnicode", "\xf4\x90\x80\x80", false},
                    NameBytesCase{"CutShort", "\xe2\x82", false},
                    NameBytesCase{"StrayContinuations",
                                  "\x80\xbf"
                                  "a\xa9",
                                  false}),
    [](const testing::TestParamInfo<NameBytesCase>& info) { return info.param.pLabel; });

// A name as Qt's dialogs show it (U+FFFD for each byte that is not UTF-8) finds the file meant,
// in folders so shown too; several files shown alike leave it open which.
TEST(FileNameTest, ShownNamesFindTheirFiles) {
    const std::filesystem::path dir = test::TempDir();
    std::filesystem::create_directories(dir / "d\xe9" / "x");
    for (const char* pName : {"d\xe9/f\xff.wav", "d\xe9/x/two\xe8.bmp", "d\xe9/x/two\xe9.bmp"})
        test::WriteFile(dir / pName, "-");
    const auto shown = [&](const std::string& sName) {
        return QFile::decodeName(QByteArray::fromStdString((dir / sName).native()));
    };
    const auto kept = [&](const std::string& sName) {
        return NameFromBytes((dir / sName).native());
    };
    EXPECT_EQ(ListedName(shown("d\xe9/f\xff.wav")), kept("d\xe9/f\xff.wav"));
    EXPECT_EQ(ListedName(shown("d\xe9/new\xff.png")), kept("d\xe9/new\xef\xbf\xbd.png"));
    EXPECT_EQ(ListedName(shown("d\xe9/x/two\xe8.bmp")), std::nullopt);
    EXPECT_EQ(ListedName(kept("d\xe9/x/two\xe8.bmp")), kept("d\xe9/x/two\xe8.bmp"));
    EXPECT_EQ(ListedName(shown("caf\xc3\xa9.wav")), shown("caf\xc3\xa9.wav"));
    std::filesystem::remove_all(dir);
}

// Names that open no picture: a folder, a FIFO nobody writes to (no wait for a writer), and a
// name with U+0000, which must not stand for the file named by the bytes before it.
TEST(FileNameTest, NamesOfNoPictureAreRefusedAtOnce) {
    const std::filesystem::path dir = test::TempDir();
    std::filesystem::create_directory(dir / "folder.bmp");
    ASSERT_EQ(::mkfifo((dir / "fifo.bmp").c_str(), 0600), 0);
    ASSERT_TRUE(Bitmap(3, 2).SaveBmp(NameFromBytes((dir / "p.bmp").native())));
    const QString sDir = NameFromBytes(dir.native()) + '/';
    for (const QString& sName :
         {sDir + "folder.bmp", sDir + "fifo.bmp", sDir + "p.bmp" + QChar(0) + ".bmp"}) {
        Bitmap b;
        QString sError;
        EXPECT_FALSE(b.Load(sName, &sError)) << sName.toStdString();
        EXPECT_FALSE(sError.isEmpty());
    }
    QString sError;
    EXPECT_FALSE(Bitmap().Load(sDir + "folder.bmp", &sError));
    EXPECT_EQ(sError, "Is a directory");
    std::filesystem::remove_all(dir);
}

// A JPEG stream of the given scans, each "\xff\xda" header (its length counting itself) and
// two bytes of entropy data; sFill (0xFF fill bytes) goes before every marker but the first.
QByteArray JpegOfScans(int iScans, const QByteArray& sFill) {
    QByteArray b("\xff\xd8", 2);
    for (int k = 0; k < iScans; ++k) b += sFill + QByteArray("\xff\xda\x00\x02\x12\x34", 6);
    return b + sFill + QByteArray("\xff\xd9", 2);
}

// 0xFF fill bytes may stand before any marker, in the entropy data and between segments: each
// scan behind them is counted (else a scan bomb padded with them passes the bound), whether
// one, two or three fill bytes stand before it; restarts and stuffed zeros end no scan.
TEST(JpegCheckTest, FillBytesHideNoScan) {
    for (int iFill = 0; iFill <= 3; ++iFill) {
        SCOPED_TRACE(iFill);
        const QByteArray sFill(iFill, '\xff');
        EXPECT_EQ(JpegScanCount(JpegOfScans(5, sFill)), 5);
        QByteArray withData = JpegOfScans(1, sFill);
        withData.insert(withData.size() - 2 - iFill, QByteArray("\x56\xff\x00\x78\xff\xd3\x9a", 7));
        EXPECT_EQ(JpegScanCount(withData), 1);

        QString sReason;
        EXPECT_FALSE(JpegScansWithinBound(JpegOfScans(kMostJpegScans + 1, sFill), 8, 8, sReason));
        EXPECT_TRUE(sReason.contains(QString::number(kMostJpegScans + 1))) << sReason.toStdString();
        EXPECT_TRUE(JpegScansWithinBound(JpegOfScans(kMostJpegScans, sFill), 8, 8, sReason));
    }
    EXPECT_EQ(JpegScanCount(QByteArray("\xff\xd9\xff\xda\x00\x02", 6)), 0); // no stream begun
}

// Another program saving over a picture while it is read (cutting it short first, then writing
// it again) makes the read come short or see other bytes: the picture is then refused, never
// read from memory the file no longer has (which ends the process). Each read gives the whole
// picture or a reason; a grey BMP (as the undo steps), a colour one, a PNG and a JPEG.
TEST(BitmapTest, APictureSavedOverWhileReadIsReadWholeOrRefused) {
    const std::filesystem::path dir = test::TempDir();
    QImage picture(2400, 1600, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x & 255, y & 255, (x ^ y) & 255));
    Bitmap grey;
    grey.SetImage(picture);
    const struct {
        const char* pName;
        const char* pFormat; // null: the grey BMP the program writes
    } kinds[] = {{"grey.bmp", nullptr}, {"colour.bmp", "BMP"}, {"p.png", "PNG"}, {"p.jpg", "JPEG"}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.pName);
        const std::filesystem::path path = dir / kind.pName;
        const QString sName = QString::fromStdString(path.string());
        ASSERT_TRUE(kind.pFormat ? picture.save(sName, kind.pFormat) : grey.SaveBmp(sName));
        const std::string bytes = test::ReadFile(path);
        Bitmap whole;
        ASSERT_TRUE(whole.Load(sName));
        std::atomic<bool> bDone{false};
        std::thread saver([&] {
            while (!bDone) { // as a program that saves in place does: cut, then written anew
                const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
                for (std::size_t i = 0; fd >= 0 && i < bytes.size(); i += 65536)
                    if (::write(fd, bytes.data() + i,
                                std::min<std::size_t>(65536, bytes.size() - i)) < 0)
                        break;
                if (fd >= 0) ::close(fd);
                std::this_thread::sleep_for(std::chrono::milliseconds(3)); // whole reads too
            }
        });
        int iWhole = 0, iRefused = 0;
        for (int i = 0; i < 30; ++i) {
            Bitmap read;
            QString sError;
            if (read.Load(sName, &sError)) {
                EXPECT_TRUE(read.Image() == whole.Image());
                ++iWhole;
            } else {
                EXPECT_FALSE(sError.isEmpty());
                ++iRefused;
            }
        }
        bDone = true;
        saver.join();
        EXPECT_EQ(iWhole + iRefused, 30);
    }
}

} // namespace
} // namespace tessaly
