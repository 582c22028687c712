#include "CoreSupport.h"
#include "GridedImage.h"
#include "Spectrogram.h"
#include "TestSupport.h"
#include "Warp.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace tessaly {
namespace {

// A grid image on a paint box of the given size, with a picture of the same size unless told.
struct Fixture {
    Fixture(int W, int H, int dimX, int dimY) : box(W, H), image(&box) {
        image.SetGridSize(dimX, dimY);
    }
    ImageSurface box;
    TGridedImage image;
};

void Drag(TGridedImage& image, int x0, int y0, int x1, int y1) {
    image.MouseDown(x0, y0);
    image.MouseMove((x0 + x1) / 2, (y0 + y1) / 2);
    image.MouseUp(x1, y1);
}

// A picture whose every pixel differs from its neighbours: colour from position.
Bitmap Pattern(int w, int h) {
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixel(x, y, static_cast<Color>((x * 7 + y * 13) & 0xff) * 0x010203u);
    return b;
}

bool SamePixels(const Bitmap& a, const Bitmap& b, int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (a.Pixel(x, y) != b.Pixel(x, y)) return false;
    return true;
}

TEST(GridTest, RegularPositionsAreExactFractions) {
    Fixture f(400, 200, 5, 3);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(f.image.Node(i, j).GetX(), 100.0 * i);
            EXPECT_EQ(f.image.Node(i, j).GetY(), 100.0 * j);
            EXPECT_FALSE(f.image.Node(i, j).IsMoved());
        }
    Fixture narrow(10, 10, 4, 2);
    EXPECT_EQ(narrow.image.Node(1, 0).GetX(), 10.0 / 3);
    EXPECT_EQ(narrow.image.Node(2, 0).GetX(), 20.0 / 3);
    EXPECT_EQ(narrow.image.Node(3, 1).GetX(), 10.0);
}

TEST(GridTest, PressesHitWithinThreePixels) {
    Fixture f(400, 200, 5, 3);
    for (auto [dx, bHit] : {std::pair{3, true}, {-3, true}, {4, false}, {-4, false}}) {
        f.image.MouseDown(200 + dx, 100);
        f.image.MouseUp(50, 50);
        EXPECT_EQ(f.image.Node(2, 1).IsMoved(), bHit) << dx;
        f.image.SetGridSize(5, 3);
    }
    f.image.MouseDown(250, 150); // no node there: the drag does nothing
    f.image.MouseMove(10, 10);
    f.image.MouseUp(10, 10);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_FALSE(f.image.Node(i, j).IsMoved());
}

TEST(GridTest, RightmostColumnThenTopmostRowWinsWhereNodesMeet) {
    Fixture f(400, 200, 5, 3);
    Drag(f.image, 100, 100, 150, 150); // node (1, 1)
    Drag(f.image, 200, 200, 150, 150); // node (2, 2) onto the same spot
    Drag(f.image, 150, 150, 160, 160); // picks (2, 2)
    EXPECT_EQ(f.image.Node(2, 2).GetX(), 160.0);
    EXPECT_EQ(f.image.Node(1, 1).GetX(), 150.0);

    Drag(f.image, 300, 0, 320, 20);   // (3, 0)
    Drag(f.image, 300, 100, 320, 20); // (3, 1) onto it: same column
    Drag(f.image, 320, 20, 330, 30);  // picks the topmost, (3, 0)
    EXPECT_EQ(f.image.Node(3, 0).GetX(), 330.0);
    EXPECT_EQ(f.image.Node(3, 1).GetX(), 320.0);
}

TEST(GridTest, DraggedNodesKeepWhereTheyAreDroppedAndStayMoved) {
    Fixture f(400, 200, 2, 2); // the four corners only; all of them move
    Drag(f.image, 400, 200, 450, -30);
    EXPECT_EQ(f.image.Node(1, 1).GetX(), 450.0);
    EXPECT_EQ(f.image.Node(1, 1).GetY(), -30.0);
    Drag(f.image, 0, 0, 5, 5);
    Drag(f.image, 5, 5, 0, 0); // back onto its regular place
    EXPECT_TRUE(f.image.Node(0, 0).IsMoved());
}

TEST(GridTest, WithoutAGridNothingIsDrawnOrPicked) {
    Fixture f(40, 20, 1, 5);
    EXPECT_FALSE(f.image.HasGrid());
    *f.image.GetBitmap() = Bitmap(40, 20);
    f.image.GetBitmap()->FillRect(0, 0, 40, 20, Grey(255));
    f.image.Paint();
    EXPECT_EQ(f.box.Changes(), 0);
    EXPECT_EQ(f.box.Image().pixel(10, 10), qRgb(0, 0, 0));
    f.image.MouseDown(0, 0);
    f.image.MouseUp(5, 5); // nothing picked, nothing moved
    f.image.Resize();
    f.image.Warp(nullptr, false);
    EXPECT_EQ(f.image.GetBitmap()->Pixel(0, 0), Grey(255));
}

TEST(GridTest, PaintStretchesThePictureDrawsTheLatticeAndSetsTheHint) {
    Fixture f(100, 50, 3, 3); // nodes at x = 0, 50, 100 and y = 0, 25, 50
    f.image.Paint();
    EXPECT_EQ(f.box.Hint(), "0 X 0");
    *f.image.GetBitmap() = Bitmap(512, 256);
    f.image.GetBitmap()->FillRect(0, 0, 512, 256, Grey(180));
    f.image.Paint();
    EXPECT_EQ(f.box.Hint(), "512 X 256");
    const QImage& shown = f.box.Image();
    EXPECT_EQ(shown.pixel(30, 12), qRgb(180, 180, 180)); // the picture, stretched
    EXPECT_EQ(shown.pixel(20, 0), qRgb(255, 255, 255));  // the top border
    EXPECT_EQ(shown.pixel(50, 40), qRgb(255, 255, 255)); // the middle column's line
    EXPECT_EQ(shown.pixel(53, 23), qRgb(255, 255, 255)); // node (1, 1): the white 7 x 7 square
    EXPECT_EQ(shown.pixel(52, 23), qRgb(180, 180, 180)); // hollow
    EXPECT_EQ(shown.pixel(54, 23), qRgb(0, 0, 0));       // inside the black 9 x 9 frame
    EXPECT_EQ(shown.pixel(55, 23), qRgb(180, 180, 180));
    EXPECT_EQ(shown.pixel(99, 30), qRgb(0, 0, 0)); // the last column is not the picture's
}

TEST(GridTest, MarkersTrailWhileDraggingUntilTheRelease) {
    Fixture f(200, 200, 3, 3);
    *f.image.GetBitmap() = Bitmap(200, 200); // black
    f.image.Paint();
    f.image.MouseDown(100, 100);
    f.image.MouseMove(150, 150);
    f.image.MouseMove(160, 160);
    EXPECT_EQ(f.box.Image().pixel(150 + 3, 150), qRgb(255, 255, 255)); // the earlier marker stays
    f.image.MouseUp(160, 160);
    EXPECT_EQ(f.box.Image().pixel(150 + 3, 150), qRgb(0, 0, 0)); // gone with the full paint
}

TEST(GridTest, ResizeScalesAndIgnoresAZeroSize) {
    Fixture f(311, 100, 4, 2);
    Drag(f.image, 311, 0, 300, 10);
    f.box.SetSize(622, 100);
    f.image.Resize();
    EXPECT_EQ(f.image.Node(1, 0).GetX(), 2 * 311.0 / 3);
    EXPECT_EQ(f.image.Node(3, 0).GetX(), 600.0);
    EXPECT_TRUE(f.image.Node(3, 0).IsMoved());
    f.box.SetSize(0, 100);
    f.image.Resize();
    f.box.SetSize(622, 100);
    f.image.Resize();
    EXPECT_EQ(f.image.Node(3, 0).GetX(), 600.0);
}

// --- the warp ------------------------------------------------------------------------------

TEST(WarpTest, NoNodeMovedGivesTheSamePicture) {
    Fixture f(300, 200, 7, 5);
    *f.image.GetBitmap() = Pattern(517, 333); // not a multiple of the cells
    const Bitmap before = *f.image.GetBitmap();
    const Bitmap* pOld = f.image.GetBitmap();
    f.image.Warp(nullptr, false);
    EXPECT_NE(f.image.GetBitmap(), pOld); // a new picture
    EXPECT_TRUE(SamePixels(*f.image.GetBitmap(), before, 0, 0, 517, 333));
}

TEST(WarpTest, OneMovedNodeReRendersItsFourCellsOnly) {
    Fixture f(400, 400, 5, 5); // cells of 100 x 100, picture 1:1
    *f.image.GetBitmap() = Pattern(400, 400);
    const Bitmap before = *f.image.GetBitmap();
    Drag(f.image, 200, 200, 230, 210);
    f.image.Warp(nullptr, false);
    const Bitmap& after = *f.image.GetBitmap();
    // Outside cells (1..2, 1..2) the picture is untouched; the moved node now shows what lay
    // under its regular place.
    EXPECT_TRUE(SamePixels(after, before, 0, 0, 400, 100));
    EXPECT_TRUE(SamePixels(after, before, 0, 301, 400, 400));
    EXPECT_TRUE(SamePixels(after, before, 0, 0, 100, 400));
    EXPECT_TRUE(SamePixels(after, before, 301, 0, 400, 400));
    EXPECT_FALSE(SamePixels(after, before, 101, 101, 300, 300));
    EXPECT_EQ(after.Pixel(230, 210), before.Pixel(200, 200));
}

// A picture held elsewhere (the window's document) is shown, warped and replaced where its
// holder keeps it; the moves the lattice hands out warp it the same way.
TEST(WarpTest, APictureHeldElsewhereIsWarpedInPlace) {
    Fixture f(400, 400, 5, 5);
    Bitmap held = Pattern(400, 400);
    const Bitmap before = held;
    f.image.ShowPicture(&held);
    EXPECT_EQ(f.image.GetBitmap(), &held);
    Drag(f.image, 200, 200, 230, 210);
    const std::unique_ptr<Bitmap> pByMoves = WarpedPicture(held, f.image.Moves(), nullptr, false);
    ASSERT_TRUE(pByMoves);
    ASSERT_TRUE(f.image.Warp(nullptr, false));
    EXPECT_EQ(f.image.GetBitmap(), &held);
    EXPECT_FALSE(f.image.HasUnappliedMoves());
    EXPECT_EQ(held.Pixel(230, 210), before.Pixel(200, 200));
    EXPECT_TRUE(SamePixels(held, *pByMoves, 0, 0, 400, 400));
    f.image.ShowPicture(nullptr);
    EXPECT_TRUE(f.image.GetBitmap()->IsEmpty()); // its own again
}

TEST(WarpTest, TwoByTwoGridWithAMovedCornerWarpsEverything) {
    Fixture f(100, 100, 2, 2);
    *f.image.GetBitmap() = Pattern(100, 100);
    const Bitmap before = *f.image.GetBitmap();
    Drag(f.image, 0, 0, 20, 20); // the top left corner inward: a black wedge at the border
    f.image.Warp(nullptr, false);
    const Bitmap& after = *f.image.GetBitmap();
    EXPECT_EQ(after.Pixel(5, 5), 0u);
    EXPECT_EQ(after.Pixel(20, 20), before.Pixel(0, 0));
    EXPECT_EQ(after.Pixel(99, 99), before.Pixel(99, 99));
}

TEST(WarpTest, NodesDraggedBeyondThePictureDropTheirWrites) {
    Fixture f(100, 100, 3, 3);
    *f.image.GetBitmap() = Pattern(100, 100);
    Drag(f.image, 100, 100, 180, 190); // outward, beyond the paint box
    Drag(f.image, 0, 50, -500, 50);
    f.image.Warp(nullptr, true);
    EXPECT_EQ(f.image.GetBitmap()->Width(), 100);
    EXPECT_EQ(f.image.GetBitmap()->Height(), 100);
}

TEST(WarpTest, TwoAppliesDoubleTheDisplacement) {
    Fixture f(400, 400, 5, 5);
    Bitmap dot(400, 400);
    dot.FillRect(199, 199, 202, 202, Grey(255));
    *f.image.GetBitmap() = dot;
    Drag(f.image, 200, 200, 220, 210);
    f.image.Warp(nullptr, false);
    EXPECT_EQ(f.image.GetBitmap()->Pixel(220, 210), Grey(255));
    // The second Apply maps the regular lattice onto the moved one again, taking the dot on
    // by the map of the cell it now lies in: (220, 210) + 0.2 (80, -10) + 0.1 (-20, 90).
    f.image.Warp(nullptr, false);
    EXPECT_EQ(f.image.GetBitmap()->Pixel(234, 217), Grey(255));
    EXPECT_EQ(f.image.GetBitmap()->Pixel(220, 210), 0u);
}

TEST(WarpTest, ProgressStepsPerColumnUpTo255CellsAndPerCellAbove) {
    for (auto [iDim, iMax] : {std::pair{16, 15}, {17, 256}}) {
        Fixture f(160, 160, iDim, iDim);
        *f.image.GetBitmap() = Pattern(64, 64);
        test::CountingProgress progress;
        f.image.Warp(&progress, false);
        EXPECT_EQ(progress.Max(), iMax);
        EXPECT_EQ(progress.Steps(), iMax);
        EXPECT_EQ(progress.Position(), 0);
    }
}

TEST(WarpTest, ZeroSizedPaintBoxLeavesThePictureAlone) {
    Fixture f(100, 100, 3, 3);
    *f.image.GetBitmap() = Pattern(50, 50);
    const Bitmap* pOld = f.image.GetBitmap();
    Drag(f.image, 50, 50, 60, 60);
    f.box.SetSize(0, 100);
    f.image.Warp(nullptr, false);
    EXPECT_EQ(f.image.GetBitmap(), pOld);
}

// Node positions anywhere a grid file can put them (finite, however large): the warp runs to
// its end without a crash or an undefined conversion (the sanitizer build checks the casts).
TEST(WarpTest, NodesAnywhereNeverCrash) {
    const double kMax = 1.7976931348623157e308;
    for (auto [x, y] : {std::pair{1e12, 1e12},
                        {2147483648.0, -2147483648.0},
                        {150.0, 1e9},
                        {kMax, kMax},
                        {-1e308, 1e308},
                        {-kMax, -kMax}}) {
        for (bool bResample : {false, true}) {
            SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
            Fixture f(100, 50, 3, 3);
            *f.image.GetBitmap() = Pattern(200, 100);
            f.image.PlaceNode(1, 1, x, y, true);
            f.image.PlaceNode(2, 0, -x, y, true);
            f.image.PlaceNode(0, 2, y, -x, true);
            ASSERT_TRUE(f.image.Warp(nullptr, bResample));
            EXPECT_EQ(f.image.GetBitmap()->Width(), 200);
        }
    }
}

// A triangle with far-off vertices still draws the part of it inside the picture: mapped onto
// itself, it copies every pixel it covers.
TEST(TriangleTest, FarTrianglesDrawTheirPartInsideThePicture) {
    const Bitmap source = Pattern(100, 100);
    for (const TTriangle& t : {TTriangle{{0, 0}, {0, 1e10}, {100, 0}},      // tall: y beyond 1e9
                               TTriangle{{-5, -5}, {-5, 1e12}, {1e12, -5}}, // far both ways
                               TTriangle{{-3e9, -3e9}, {-3e9, 4e9}, {4e9, -3e9}}}) {
        for (bool bResample : {false, true}) {
            Bitmap target(100, 100);
            WarpTriangle(t, t, source, bResample, target);
            const int yLast = t.p1.y == 1e10 ? 98 : 99; // the tall one leaves out the last column
            for (int y = 0; y <= yLast; ++y)
                for (int x = 0; x < 99; ++x) {
                    const Color expected = bResample
                                               ? SampleSmoothed(source, {double(x), double(y)})
                                               : source.Pixel(x, y);
                    ASSERT_EQ(target.Pixel(x, y), expected) << x << ", " << y;
                }
        }
    }
}

// The new picture cannot be had (here: an address-space limit): the warp says so and the
// picture stays as it was. Exits 0 when it did.
[[noreturn]] void WarpWithoutMemory() {
    Fixture f(100, 100, 3, 3);
    *f.image.GetBitmap() = Pattern(3000, 3000); // 36 MB; the new one would be as large
    const Bitmap* pOld = f.image.GetBitmap();
    Drag(f.image, 50, 50, 60, 60);
    test::RecordedMessages messages;
    test::LimitAddressSpace(8u << 20);
    const bool bWarped = f.image.Warp(nullptr, false);
    const bool bKept = f.image.GetBitmap() == pOld && f.image.GetBitmap()->Width() == 3000;
    _exit(!bWarped && bKept && messages.Texts() == std::vector<std::string>{"Not enough memory!"}
              ? 0
              : 1);
}

TEST(WarpTest, NoMemoryForTheNewPictureLeavesTheOldOneAndSaysSo) {
    if (test::kAddressSanitizer) GTEST_SKIP() << "needs an address-space limit";
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // the workers of earlier tests do not fork
    EXPECT_EXIT(WarpWithoutMemory(), testing::ExitedWithCode(0), "");
}

// A colour is the grey the smoothing reads it as, in resampled and copied cells alike.
TEST(WarpTest, ResampledCellsComeOutGrey) {
    Fixture f(90, 90, 4, 4); // nodes every 30 pixels
    Bitmap colour(90, 90);
    colour.FillRect(0, 0, 90, 90, 0x0000ff00); // green
    *f.image.GetBitmap() = colour;
    Drag(f.image, 30, 30, 30, 30); // moved without changing place
    f.image.Warp(nullptr, true);
    const int v = static_cast<int>(ColorToGrey(0, 255, 0) * 256);
    EXPECT_EQ(f.image.GetBitmap()->Pixel(40, 40), Grey(v));
    EXPECT_EQ(f.image.GetBitmap()->Pixel(80, 80), Grey(v)); // an unmoved cell: copied
}

TEST(SampleSmoothedTest, BlendsNeighboursAndReadsGreysExactly) {
    Bitmap b(6, 3); // columns 3 .. 5 stay black
    b.SetPixel(1, 1, Grey(200));
    b.SetPixel(2, 1, Grey(100));
    b.SetPixel(1, 2, Grey(40));
    EXPECT_EQ(SampleSmoothed(b, {1.0, 1.0}), Grey(200)); // on a pixel
    EXPECT_EQ(SampleSmoothed(b, {1.5, 1.0}), Grey(150)); // half way right
    EXPECT_EQ(SampleSmoothed(b, {1.0, 1.25}),
              Grey(static_cast<int>(SmoothStep(0.25, 200, 40)))); // a quarter down
    EXPECT_EQ(SampleSmoothed(b, {3.5, 0.5}), 0u);                 // four black: black
    EXPECT_EQ(SampleSmoothed(b, {-5.0, -5.0}), Grey(255));        // outside: white
    EXPECT_EQ(SampleSmoothed(b, {5.5, 0.0}), Grey(static_cast<int>(SmoothStep(0.5, 0, 255))));

    // Every grey comes back as itself, so repeated Applies do not darken the picture.
    Bitmap grey(1, 1);
    for (int v = 0; v < 256; ++v) {
        grey.SetPixel(0, 0, Grey(v));
        ASSERT_EQ(SampleSmoothed(grey, {0.0, 0.0}), Grey(v)) << v;
    }
}

// The blend weights are 3a^2 - 2a^3, worked out here by hand: a straight line would give 50,
// 150, 20 and 125 at these points.
TEST(SampleSmoothedTest, WeightsFollowTheSmoothCurveNotAStraightLine) {
    Bitmap b(2, 2);
    b.SetPixel(0, 0, Grey(0));
    b.SetPixel(1, 0, Grey(200));
    b.SetPixel(0, 1, Grey(200));
    b.SetPixel(1, 1, Grey(200));
    struct Case {
        double x, y;
        int iGrey;
    } cases[] = {
        {0.25, 0.0, 31},  // 200 x 0.15625
        {0.75, 0.0, 168}, // 200 x 0.84375
        {0.1, 0.0, 5},    // 200 x 0.028
        {0.5, 0.25, 115}, // left 31.25, right 200; then 31.25 + 0.5 x 168.75
    };
    for (const Case& c : cases)
        EXPECT_EQ(SampleSmoothed(b, {c.x, c.y}), Grey(c.iGrey)) << c.x << ", " << c.y;
}

// A folded cell: its lower-right corner dragged over the diagonal, into the upper-left
// triangle. The two triangles then overlap, and the cell's second triangle (the lower-right
// one) is drawn last, so the overlap shows what lay below the diagonal.
TEST(WarpTest, OnAFoldedCellTheLowerRightTriangleIsDrawnLast) {
    Fixture f(100, 100, 2, 2);
    Bitmap halves(100, 100); // dark above the diagonal x + y = 100, light below it
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) halves.SetPixel(x, y, x + y < 100 ? Grey(60) : Grey(200));
    *f.image.GetBitmap() = halves;
    f.image.PlaceNode(1, 1, 20, 20, true);
    ASSERT_TRUE(f.image.Warp(nullptr, false));
    const Bitmap& after = *f.image.GetBitmap();
    EXPECT_EQ(after.Pixel(30, 40), Grey(200)); // inside both triangles: the second one's
    EXPECT_EQ(after.Pixel(60, 25), Grey(200));
    EXPECT_EQ(after.Pixel(5, 5), Grey(60)); // the first triangle only
    EXPECT_EQ(after.Pixel(90, 90), 0u);     // no triangle: black
}

TEST(TriangleTest, MapsSortsAndEdges) {
    const TTriangle dest{{0, 0}, {10, 0}, {0, 10}}, src{{5, 5}, {25, 5}, {5, 15}};
    TMatrix2 M;
    ASSERT_TRUE(SolveTriangleMap(dest, src, M));
    EXPECT_DOUBLE_EQ(M.a11, 2.0);
    EXPECT_DOUBLE_EQ(M.a22, 1.0);
    EXPECT_DOUBLE_EQ(M.a12, 0.0);
    TMatrix2 untouched{9, 9, 9, 9};
    EXPECT_FALSE(SolveTriangleMap({{0, 0}, {1, 1}, {2, 2}}, src, untouched));
    EXPECT_EQ(untouched.a11, 9.0);

    TRealPoint top, mid, bottom; // equal y keep the order p0, p1, p2
    SortVerticesByY({{1, 5}, {2, 5}, {3, 5}}, top, mid, bottom);
    EXPECT_EQ(top.x, 1.0);
    EXPECT_EQ(mid.x, 2.0);
    EXPECT_EQ(bottom.x, 3.0);

    double x = 0;
    EXPECT_TRUE(EdgeX({0, 0}, {10, 10}, 5, x));
    EXPECT_EQ(x, 5.0);
    EXPECT_FALSE(EdgeX({0, 0}, {10, 10}, 11, x));
    EXPECT_TRUE(EdgeX({3, 4}, {8, 4}, 4, x)); // a horizontal edge meets its own line at b.x
    EXPECT_EQ(x, 8.0);
    EXPECT_FALSE(EdgeX({3, 4}, {8, 4}, 5, x));
}

TEST(TriangleTest, NearestSamplesOutsideTheSourceAreBlack) {
    Bitmap source(10, 10), target(10, 10);
    source.FillRect(0, 0, 10, 10, Grey(255));
    // Target pixels map 20 pixels to the right: beyond the source.
    WarpTriangle({{0, 0}, {9, 0}, {0, 9}}, {{20, 0}, {29, 0}, {20, 9}}, source, false, target);
    EXPECT_EQ(target.Pixel(2, 2), 0u);
    WarpTriangle({{0, 0}, {9, 0}, {0, 9}}, {{0, 0}, {9, 0}, {0, 9}}, source, false, target);
    EXPECT_EQ(target.Pixel(2, 2), Grey(255));
    EXPECT_EQ(target.Pixel(8, 8), 0u); // beyond the diagonal: not in the triangle
}

// --- where a warp took each pixel from -----------------------------------------------------

// A lattice and the nodes placed on it (lattice column, row, where to): the mapping of its warp
// asked of every pixel of a picture whose pixels all differ.
struct MappingCase {
    const char* pName;
    int iBoxWidth, iBoxHeight, iWidth, iHeight, iDimX, iDimY;
    std::vector<std::array<double, 4>> placed; // i, j, x, y
    bool bResample;
    int iFrameFirst = 0, iFrameColumns = 0; // a lattice over these columns only (0: all)
};
void PrintTo(const MappingCase& c, std::ostream* pOut) { *pOut << c.pName; }

class WarpMappingTest : public testing::TestWithParam<MappingCase> {};

// The mapping names, for every pixel of the warped picture, the pixel whose colour it got (or,
// resampled, the point whose smoothed sample it got), and black where it names none: the same
// cells, the same order, the same arithmetic as the warp.
TEST_P(WarpMappingTest, NamesWherePixelByPixelTheWarpTookItsColour) {
    const MappingCase& c = GetParam();
    SizeSurface box(c.iBoxWidth, c.iBoxHeight);
    TGridedImage image(&box);
    image.SetGridSize(c.iDimX, c.iDimY);
    for (const auto& p : c.placed)
        image.PlaceNode(static_cast<int>(p[0]), static_cast<int>(p[1]), p[2], p[3], true);
    TGridMoves moves = image.Moves();
    if (c.iFrameColumns > 0) {
        moves.frame.SetPictureWidth(c.iWidth);
        moves.frame.Show(c.iFrameFirst, c.iFrameColumns);
    }
    // Greys telling each pixel's column, then its row (to 254), none black: an origin named
    // wrongly by a pixel or more shows in one of the two.
    for (const bool bByRow : {false, true}) {
        Bitmap picture(c.iWidth, c.iHeight);
        for (int y = 0; y < c.iHeight; ++y)
            for (int x = 0; x < c.iWidth; ++x)
                picture.SetPixel(x, y,
                                 c.bResample ? Grey(1 + (x * 3 + y * 5) % 254)
                                             : Grey(1 + (bByRow ? y : x) % 254));
        const std::unique_ptr<Bitmap> pWarped = WarpedPicture(picture, moves, nullptr, c.bResample);
        ASSERT_TRUE(pWarped);
        const TWarpMapping mapping(c.iWidth, c.iHeight, moves, c.bResample);
        int iKnown = 0, iBlack = 0, iMoved = 0;
        for (int y = 0; y < c.iHeight; ++y)
            for (int x = 0; x < c.iWidth; ++x) {
                TRealPoint from;
                const Color got = pWarped->Pixel(x, y);
                if (!mapping.Origin(x, y, from)) {
                    ASSERT_EQ(got, 0u) << x << ", " << y << " named nothing";
                    ++iBlack;
                    continue;
                }
                ++iKnown;
                iMoved += from.x != x || from.y != y;
                const Color expected =
                    c.bResample ? SampleSmoothed(picture, from)
                                : picture.Pixel(static_cast<int>(from.x), static_cast<int>(from.y));
                ASSERT_EQ(got, expected) << x << ", " << y << " from " << from.x << ", " << from.y;
            }
        EXPECT_GT(iKnown, 0);
        EXPECT_GT(iMoved, 0);
        TRealPoint from;
        EXPECT_FALSE(mapping.Origin(-1, 0, from));
        EXPECT_FALSE(mapping.Origin(0, c.iHeight, from));
    }
}

// The warp makes only the rectangle it changes, and writes it into the picture in place: the
// same picture as all of the lattice's columns made anew.
TEST_P(WarpMappingTest, TheRectangleMadeHoldsEverythingTheWarpChanges) {
    const MappingCase& c = GetParam();
    SizeSurface box(c.iBoxWidth, c.iBoxHeight);
    TGridedImage image(&box);
    image.SetGridSize(c.iDimX, c.iDimY);
    for (const auto& p : c.placed)
        image.PlaceNode(static_cast<int>(p[0]), static_cast<int>(p[1]), p[2], p[3], true);
    TGridMoves moves = image.Moves();
    if (c.iFrameColumns > 0) {
        moves.frame.SetPictureWidth(c.iWidth);
        moves.frame.Show(c.iFrameFirst, c.iFrameColumns);
    }
    Bitmap picture(c.iWidth, c.iHeight);
    for (int y = 0; y < c.iHeight; ++y)
        for (int x = 0; x < c.iWidth; ++x) picture.SetPixel(x, y, Grey(1 + (x * 7 + y * 3) % 255));
    Bitmap inPlace = picture, whole = picture;
    TWarpedRect changed, all;
    ASSERT_TRUE(WarpedRect(picture, moves, nullptr, c.bResample, changed));
    ASSERT_TRUE(WarpedRect(picture, moves, nullptr, c.bResample, all, true));
    EXPECT_LE(static_cast<long long>(changed.pixels.Width()) * changed.pixels.Height(),
              static_cast<long long>(all.pixels.Width()) * all.pixels.Height());
    TakeWarpedRect(inPlace, changed);
    TakeWarpedRect(whole, all);
    EXPECT_EQ(inPlace.Image(), whole.Image());
}

INSTANTIATE_TEST_SUITE_P(
    Lattices, WarpMappingTest,
    testing::Values(
        MappingCase{"NodesMovedAndFoldedOverCellsOfUnevenSize",
                    300,
                    200,
                    517,
                    333,
                    7,
                    5,
                    {{2, 2, 130, 90}, {3, 2, 118, 120}, {4, 1, 260, 30}, {5, 3, 170, 140}},
                    false},
        MappingCase{"ACornerInwardAndANodeFarBeyondThePicture",
                    100,
                    100,
                    120,
                    90,
                    3,
                    3,
                    {{0, 0, 20, 20}, {2, 2, 1e12, 190}, {1, 1, 40, 70}},
                    false},
        MappingCase{
            "Resampled", 200, 200, 150, 130, 5, 5, {{2, 2, 120, 80}, {1, 3, 60, 170}}, true},
        MappingCase{"TheLeftBorderMovedInwardLeavesItsCellsBlack",
                    120,
                    90,
                    150,
                    100,
                    4,
                    4,
                    {{0, 0, 15, 0}, {0, 1, 15, 30}, {0, 2, 15, 60}, {0, 3, 15, 90}},
                    false},
        MappingCase{"ANodeDraggedDownLeftPastItsCellsReachesEarlierOnes",
                    120,
                    90,
                    120,
                    90,
                    4,
                    4,
                    {{2, 1, 20, 80}},
                    false},
        MappingCase{"ALatticeOverAPartOfThePicture",
                    100,
                    64,
                    300,
                    64,
                    5,
                    3,
                    {{2, 1, 60, 40}, {1, 1, 20, 20}},
                    false,
                    120,
                    80}),
    [](const testing::TestParamInfo<MappingCase>& info) { return info.param.pName; });

// Nodes dragged far off, every one of them, stretch each triangle over the whole picture: the
// mapping would have to hold each in every bucket of columns (here 2178 triangles in 4096
// buckets, beyond 64 MB) and knows nothing instead; one such triangle is mapped as any other.
TEST(WarpMappingTest, TrianglesOverTheWholePictureKnowNothingBeyondTheirBound) {
    const int w = 32 * 4096, h = 12;
    const auto mapping = [&](bool bEveryNode) {
        SizeSurface box(w, h);
        TGridedImage image(&box);
        image.SetGridSize(100, 12);
        for (int i = 0; i < 100; ++i)
            for (int j = 0; j < 12; ++j)
                if (bEveryNode || (i == 50 && j == 5))
                    image.PlaceNode(i, j, (i % 2 ? 1e12 : -1e12), image.Node(i, j).GetY(), true);
        return TWarpMapping(w, h, image.Moves(), false);
    };
    TRealPoint from;
    EXPECT_FALSE(mapping(true).Origin(0, 0, from));
    EXPECT_TRUE(mapping(false).Origin(0, 0, from));
    EXPECT_EQ(from.x, 0.0);
}

} // namespace
} // namespace tessaly
