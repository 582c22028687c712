#include "Bitmap.h"
#include "CoreSupport.h"
#include "Parse.h"
#include "Progress.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QImage>

namespace tessaly {
namespace {

TEST(BitmapTest, ColoursCrossAsBlueGreenRedWithRedLowest) {
    Bitmap b(3, 2);
    EXPECT_EQ(b.Pixel(0, 0), 0u); // black when made
    b.SetPixel(1, 1, 0x00332211); // red 0x11, green 0x22, blue 0x33
    EXPECT_EQ(b.Pixel(1, 1), 0x00332211u);
    EXPECT_EQ(b.Image().pixel(1, 1), qRgb(0x11, 0x22, 0x33));
    EXPECT_EQ(ColorFromRaw(b.Row(1)[1]), 0x00332211u);
    EXPECT_EQ(RedOf(0x00332211), 0x11);
    EXPECT_EQ(BlueOf(0x00332211), 0x33);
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
    b.SetPixel(3, 2, 0x00ff8000);
    const QString sNoExtension = QString::fromStdString((dir / "_1_a").string());
    ASSERT_TRUE(b.SaveBmp(sNoExtension));
    EXPECT_EQ(test::ReadFile(dir / "_1_a").substr(0, 2), "BM");
    Bitmap back;
    ASSERT_TRUE(back.LoadBmp(sNoExtension));
    EXPECT_EQ(back.Width(), 4);
    EXPECT_EQ(back.Pixel(3, 2), 0x00ff8000u);

    ASSERT_TRUE(b.Save(QString::fromStdString((dir / "x.PNG").string())));
    EXPECT_EQ(test::ReadFile(dir / "x.PNG").substr(1, 3), "PNG");
    ASSERT_TRUE(back.Load(QString::fromStdString((dir / "x.PNG").string())));
    EXPECT_EQ(back.Pixel(3, 2), 0x00ff8000u);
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

    Bitmap colour(2, 2);
    colour.SetPixel(0, 0, 0x00010203);
    ASSERT_TRUE(colour.SaveBmp(QString::fromStdString((dir / "colour").string())));
    EXPECT_NE(test::ReadFile(dir / "colour")[28], 8);
    ASSERT_TRUE(back.LoadBmp(QString::fromStdString((dir / "colour").string())));
    EXPECT_EQ(back.Pixel(0, 0), 0x00010203u);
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
    EXPECT_EQ(b.Pixel(0, 0), 0x001e140au);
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
        {"60", 60, 60.0},      {" 1024 ", 1024, 1024.0}, {"+5", 5, 5.0},  {"-3", -3, -3.0},
        {"2.5", std::nullopt, 2.5}, {"1e3", std::nullopt, 1000.0},     {"", std::nullopt, std::nullopt},
        {"12ab", std::nullopt, std::nullopt}, {"abc", std::nullopt, std::nullopt},
        {"99999999999", std::nullopt, 99999999999.0}, {"inf", std::nullopt, std::nullopt},
        {"nan", std::nullopt, std::nullopt},
    };
    for (const ParseCase& c : cases) {
        EXPECT_EQ(ParseInt(c.sText), c.iValue) << '"' << c.sText << '"';
        EXPECT_EQ(ParseDouble(c.sText), c.dValue) << '"' << c.sText << '"';
    }
}

} // namespace
} // namespace tessaly
