// A view over part of the picture: zooming and scrolling, drawing without losing narrow
// features, and a lattice over the columns in view.
#include "GridedImage.h"
#include "PictureView.h"
#include "ReducedPicture.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <tuple>

namespace tessaly {
namespace {

constexpr int kHourColumns = 155037; // an hour at 44.1 kHz, block 1024

TPictureView ViewOf(int iWidth, int iFirst, int iColumns) {
    TPictureView view;
    view.SetPictureWidth(iWidth);
    view.Show(iFirst, iColumns);
    return view;
}

Bitmap Noise(int w, int h, unsigned iSeed) {
    std::mt19937 random(iSeed);
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.SetPixel(x, y, Grey(static_cast<int>(random() % 256)));
    return b;
}

// The box column (of iBoxColumns) each of iColumns picture columns is drawn in, zoomed out: the
// one its right edge falls in, a right edge on a border counting to the left. Returned as each
// box column's run [first, end) of picture columns, counted from the first in view.
std::vector<std::pair<int, int>> SpansOf(int iColumns, int iBoxColumns) {
    std::vector<std::pair<int, int>> spans(iBoxColumns, {iColumns, -1});
    for (long long k = 0; k < iColumns; ++k) {
        const long long iRightEdge = (k + 1) * iBoxColumns; // in box pixels times iColumns
        const int tx = static_cast<int>((iRightEdge + iColumns - 1) / iColumns - 1);
        spans[tx].first = std::min(spans[tx].first, static_cast<int>(k));
        spans[tx].second = std::max(spans[tx].second, static_cast<int>(k) + 1);
    }
    return spans;
}

bool SameColumns(const Bitmap& a, int ax, const Bitmap& b, int bx, int w) {
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < w; ++x)
            if (a.Pixel(ax + x, y) != b.Pixel(bx + x, y)) return false;
    return true;
}

TEST(PictureViewTest, AnHourGoesFromWholeToColumnsAndBack) {
    TPictureView view;
    view.SetPictureWidth(kHourColumns);
    EXPECT_TRUE(view.IsWhole());
    const int W = 360;
    int iSteps = 0;
    while (view.Zoom(1.5, 100, W)) {
        ++iSteps;
        EXPECT_NEAR(view.ColumnAt(100, W), 100.0 * kHourColumns / W, 1.0 + view.Columns() / 100.0)
            << "the column under the pointer stays there";
    }
    EXPECT_EQ(view.Columns(), W / TPictureView::kMaxPixelsPerColumn);
    EXPECT_LT(iSteps, 30);
    while (view.Zoom(1 / 1.5, 300, W)) {
    }
    EXPECT_TRUE(view.IsWhole());
}

TEST(PictureViewTest, ScrollingStaysWithinThePicture) {
    TPictureView view = ViewOf(1000, 100, 200);
    EXPECT_TRUE(view.ScrollBy(-500));
    EXPECT_EQ(view.First(), 0);
    EXPECT_TRUE(view.ScrollTo(5000));
    EXPECT_EQ(view.First(), 800);
    EXPECT_FALSE(view.ScrollBy(1));
    view.SetPictureWidth(1000); // the same picture width (an Apply, an Undo): the view stays
    EXPECT_EQ(view.First(), 800);
    view.SetPictureWidth(999); // another picture: seen whole
    EXPECT_TRUE(view.IsWhole());
}

// At the closest a column is at least 8 box pixels wide, also where the box's width is not a
// multiple of 8 (395 pixels hold 49 such columns, not 50).
TEST(PictureViewTest, TheClosestZoomGivesColumnsAtLeastEightPixelsWide) {
    for (auto [W, iColumns] : {std::pair{360, 45}, {395, 49}, {401, 50}, {15, 1}, {8, 1}}) {
        TPictureView view;
        view.SetPictureWidth(kHourColumns);
        while (view.Zoom(1.5, W / 3.0, W)) {
        }
        EXPECT_EQ(view.Columns(), iColumns) << W;
        EXPECT_GE(view.XOf(view.First() + 1, W) - view.XOf(view.First(), W), 8.0) << W;
    }
}

// The rows are the view's too: box y stands for row y * N / H, whatever the columns in view,
// and a view of another picture height counts in its rows.
TEST(PictureViewTest, BoxRowsAndPictureRowsAsTheViewMapsThem) {
    struct Case {
        int iHeight, iBoxHeight, y;
        double dRow;
        int iRowUnder;
    };
    for (const Case& c : {Case{512, 256, 0, 0.0, 0},
                          {512, 256, 1, 2.0, 2},
                          {512, 256, 255, 510.0, 510},
                          {512, 256, 256, 512.0, 512},
                          {64, 100, 1, 0.64, 0},
                          {64, 100, 99, 63.36, 63},
                          {64, 100, -1, -0.64, -1},
                          {1024, 595, 297, 511.139, 511}}) {
        TPictureView view = ViewOf(2000, 300, 100);
        view.SetPictureSize(2000, c.iHeight);
        EXPECT_EQ(view.First(), 300) << "the same width keeps the columns";
        EXPECT_NEAR(view.RowAt(c.y, c.iBoxHeight), c.dRow, 1e-3) << c.iHeight << " " << c.y;
        EXPECT_EQ(view.RowUnder(c.y, c.iBoxHeight), c.iRowUnder) << c.iHeight << " " << c.y;
        EXPECT_NEAR(view.YOf(c.dRow, c.iBoxHeight), c.y, 1e-3) << c.iHeight << " " << c.y;
    }
}

// --- drawing -------------------------------------------------------------------------------

TEST(ReducedPictureTest, ZoomedOutAOneColumnClickStaysVisible) {
    for (int iClick : {0, 17, 123457, kHourColumns - 1}) {
        Bitmap picture(kHourColumns, 4);
        picture.FillRect(iClick, 1, iClick + 1, 2, Grey(255));
        TReducedPicture reduced;
        const QImage shown = reduced.Render(picture, 0, kHourColumns, QSize(360, 4));
        const int iExpected = static_cast<int>(static_cast<long long>(iClick) * 360 / kHourColumns);
        int iLit = -1;
        for (int x = 0; x < 360; ++x)
            if (shown.pixel(x, 1) == qRgb(255, 255, 255)) {
                iLit = x;
                break;
            }
        EXPECT_NEAR(iLit, iExpected, 1) << iClick;
        EXPECT_EQ(shown.pixel(iExpected, 0), qRgb(0, 0, 0));
    }
}

TEST(ReducedPictureTest, ABoxPixelShowsTheBrightestGreyItCovers) {
    Bitmap picture(64, 2);
    picture.FillRect(10, 0, 11, 2, Grey(90));
    picture.FillRect(11, 0, 12, 2, Grey(200));
    picture.FillRect(12, 0, 13, 2, Grey(140));
    TReducedPicture reduced;
    EXPECT_EQ(reduced.Render(picture, 0, 64, QSize(2, 1)).pixel(0, 0), qRgb(200, 200, 200));
    EXPECT_EQ(reduced.Render(picture, 0, 64, QSize(2, 1)).pixel(1, 0), qRgb(0, 0, 0));
}

TEST(ReducedPictureTest, ZoomedInAPicturePixelIsABlock) {
    const Bitmap picture = Noise(4, 2, 1);
    TReducedPicture reduced;
    const QImage shown = reduced.Render(picture, 0, 4, QSize(32, 16));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(shown.pixel(x, y) & 0xffffff, picture.Row(y / 8)[x / 8] * 0x010101u);
}

// Every box pixel is at least the brightest picture pixel it covers, and no brighter than the
// brightest within one span of it: reduced copies may reach a little beyond, never far.
TEST(ReducedPictureTest, AgreesWithTheBrightestOfWhatEachPixelCovers) {
    const int w = 20000, h = 6, W = 97, H = 3;
    Bitmap picture(w, h);
    std::mt19937 random(7);
    for (int k = 0; k < 300; ++k) // sparse bright points on black
        picture.SetPixel(static_cast<int>(random() % w), static_cast<int>(random() % h),
                         Grey(1 + static_cast<int>(random() % 255)));
    const auto brightest = [&](int c0, int c1, int r0, int r1) {
        int v = 0;
        for (int y = std::max(r0, 0); y < std::min(r1, h); ++y)
            for (int x = std::max(c0, 0); x < std::min(c1, w); ++x)
                v = std::max(v, RedOf(picture.Pixel(x, y)));
        return v;
    };
    TReducedPicture reduced;
    for (auto [iFirst, iColumns] : {std::pair{0, w}, {3001, 2000}, {777, 300}, {19900, 100}}) {
        const QImage shown = reduced.Render(picture, iFirst, iColumns, QSize(W, H));
        const std::vector<std::pair<int, int>> spans = SpansOf(iColumns, W);
        for (int tx = 0; tx < W; ++tx)
            for (int ty = 0; ty < H; ++ty) {
                const int c0 = iFirst + spans[tx].first, c1 = iFirst + spans[tx].second;
                const int r0 = ty * h / H, r1 = (ty + 1) * h / H;
                const int v = qRed(shown.pixel(tx, ty));
                ASSERT_GE(v, brightest(c0, c1, r0, r1)) << iFirst << " " << tx;
                ASSERT_LE(v, brightest(2 * c0 - c1, 2 * c1 - c0, r0, r1)) << iFirst << " " << tx;
            }
    }
}

// Every picture column differs, so a box column that leaves out a column it covers, or takes in
// one of its neighbour's, shows another grey somewhere.
TEST(ReducedPictureTest, ABoxColumnShowsExactlyTheBrightestOfTheColumnsItCovers) {
    const int w = 2000, h = 5;
    const Bitmap picture = Noise(w, h, 11);
    for (auto [iFirst, iColumns, W] :
         {std::tuple{0, 2000, 397}, {123, 1501, 211}, {1000, 999, 998}, {7, 1800, 125}}) {
        const std::vector<std::pair<int, int>> spans = SpansOf(iColumns, W);
        const QImage shown = TReducedPicture().Render(picture, iFirst, iColumns, QSize(W, h));
        for (int tx = 0; tx < W; ++tx)
            for (int y = 0; y < h; ++y) {
                int iBrightest = 0;
                for (int c = spans[tx].first; c < spans[tx].second; ++c)
                    iBrightest = std::max(iBrightest, RedOf(picture.Pixel(iFirst + c, y)));
                ASSERT_EQ(qRed(shown.pixel(tx, y)), iBrightest) << iFirst << " " << tx << " " << y;
            }
    }
}

// --- the lattice over a view ---------------------------------------------------------------

struct ViewFixture {
    ViewFixture(int W, int H, Bitmap picture) : box(W, H), image(&box) {
        *image.GetBitmap() = std::move(picture);
    }
    void Show(int iFirst, int iColumns) {
        image.SetView(ViewOf(image.GetBitmap()->Width(), iFirst, iColumns));
    }
    void Drag(int x0, int y0, int x1, int y1) {
        image.MouseDown(x0, y0);
        image.MouseMove(x1, y1);
        image.MouseUp(x1, y1);
    }
    ImageSurface box;
    TGridedImage image;
};

struct CropCase {
    int iFirst, iColumns, iDimX, iDimY;
    std::vector<std::array<int, 4>> drags; // box pixels: from x, y to x, y
    bool bResample;
};

// Zoomed on [first, first + columns): the Apply changes those columns as warping them alone
// would, and no other column by a bit.
TEST(ViewWarpTest, OnlyTheColumnsInViewAreWarpedAsTheyWouldBeAlone) {
    const std::vector<CropCase> cases = {
        {100, 200, 5, 5, {{{100, 60, 130, 70}}}, false},
        {0, 37, 3, 4, {{{0, 0, 40, 30}, {200, 120, 150, 100}}}, true},
        {551, 49, 7, 3, {{{400, 60, 500, 60}, {133, 0, 133, -40}}}, false},
    };
    const int W = 400, H = 120;
    for (const CropCase& c : cases) {
        const Bitmap before = Noise(600, 90, 3);
        ViewFixture zoomed(W, H, before);
        zoomed.Show(c.iFirst, c.iColumns);
        zoomed.image.SetGridSize(c.iDimX, c.iDimY);
        Bitmap alonePicture(c.iColumns, 90);
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < c.iColumns; ++x)
                alonePicture.SetPixel(x, y, before.Pixel(c.iFirst + x, y));
        ViewFixture alone(W, H, alonePicture);
        alone.image.SetGridSize(c.iDimX, c.iDimY);
        for (const auto& d : c.drags) {
            zoomed.Drag(d[0], d[1], d[2], d[3]);
            alone.Drag(d[0], d[1], d[2], d[3]);
        }
        ASSERT_TRUE(zoomed.image.Warp(nullptr, c.bResample));
        ASSERT_TRUE(alone.image.Warp(nullptr, c.bResample));
        const Bitmap& after = *zoomed.image.GetBitmap();
        EXPECT_TRUE(SameColumns(after, 0, before, 0, c.iFirst)) << c.iFirst;
        const int iEnd = c.iFirst + c.iColumns;
        EXPECT_TRUE(SameColumns(after, iEnd, before, iEnd, 600 - iEnd)) << c.iFirst;
        EXPECT_TRUE(SameColumns(after, c.iFirst, *alone.image.GetBitmap(), 0, c.iColumns))
            << c.iFirst;
        EXPECT_FALSE(SameColumns(after, c.iFirst, before, c.iFirst, c.iColumns)) << c.iFirst;
    }
}

TEST(ViewWarpTest, UnmovedLatticesFollowTheViewMovedOnesStayWithTheirColumns) {
    ViewFixture f(400, 100, Noise(1000, 20, 5));
    f.Show(100, 100);
    f.image.SetGridSize(5, 3); // columns 100, 125, ... 200 at x = 0, 100, ... 400
    f.Show(300, 200);          // nothing moved: laid afresh over the new view
    EXPECT_EQ(f.image.GridFrame().First(), 300);
    EXPECT_EQ(f.image.Node(4, 0).GetX(), 400.0);

    f.Drag(200, 50, 220, 60); // column 300 + 220 / 2 = 410
    f.Show(400, 100);         // moved and not applied: it stays with column 410
    EXPECT_TRUE(f.image.HasUnappliedMoves());
    EXPECT_EQ(f.image.GridFrame().First(), 300);
    EXPECT_DOUBLE_EQ(f.image.ShownAt(2, 1).x(), 40.0);
    EXPECT_DOUBLE_EQ(f.image.ShownAt(2, 1).y(), 60.0);
    // Grabbed where it shows, and dragged in the new view's scale: box x 80 is column 420.
    f.Drag(40, 60, 80, 60);
    EXPECT_DOUBLE_EQ(f.image.Node(2, 1).GetX(), 240.0);
    const Bitmap before = *f.image.GetBitmap();
    ASSERT_TRUE(f.image.Warp(nullptr, false)); // warps the columns the lattice spans
    EXPECT_TRUE(SameColumns(*f.image.GetBitmap(), 0, before, 0, 300));
    EXPECT_TRUE(SameColumns(*f.image.GetBitmap(), 500, before, 500, 500));
    EXPECT_FALSE(f.image.HasUnappliedMoves());
    f.Show(0, 1000); // applied: the next view lays a fresh lattice
    EXPECT_TRUE(f.image.GridFrame().IsWhole());
    EXPECT_FALSE(f.image.Node(2, 1).IsMoved());
}

// Black with a short click every 997 columns, of greys that vary.
Bitmap Clicks(int w, int h) {
    Bitmap b(w, h);
    for (int x = 0; x < w; x += 997) b.FillRect(x, h / 4, x + 1, 3 * h / 4, Grey(55 + x * 7 % 200));
    return b;
}

// Whether the box shows what a drawing made afresh shows for the picture and view it has now:
// the picture area less the lattice's edges and corner markers (a 2 x 2 lattice draws nothing
// else inside it).
bool ShowsItsPictureNow(ViewFixture& f) {
    const int W = f.box.Width(), H = f.box.Height();
    const TPictureView view = f.image.View();
    const QImage fresh = TReducedPicture().Render(*f.image.GetBitmap(), view.First(),
                                                  view.Columns(), QSize(W - 1, H - 1));
    for (int y = 5; y < H - 6; ++y)
        for (int x = 5; x < W - 6; ++x)
            if (f.box.Image().pixel(x, y) != fresh.pixel(x, y)) return false;
    return true;
}

struct DrawSequence {
    const char* sName;
    std::vector<std::function<void(ViewFixture&)>> steps; // each changes what is to be shown
};

// A picture is drawn, its view or its pixels change, it is drawn again: what the box shows is
// the new content each time, never an earlier drawing or an earlier picture's reduced copies.
TEST(ReducedPictureTest, EachDrawingShowsTheViewAndPixelsOfTheMoment) {
    const int W = 400, H = 41;
    const auto zoom = [](double dFactor) {
        return [dFactor](ViewFixture& f) {
            TPictureView view = f.image.View();
            ASSERT_TRUE(view.Zoom(dFactor, 0, f.box.Width()));
            f.image.SetView(view);
        };
    };
    const auto show = [](int iFirst, int iColumns) {
        return [=](ViewFixture& f) { f.Show(iFirst, iColumns); };
    };
    const std::vector<DrawSequence> sequences = {
        {"zoom in at column 0, zoom out", {zoom(16), zoom(1.0 / 16)}},
        {"scroll", {show(0, kHourColumns / 4), show(kHourColumns / 2, kHourColumns / 4)}},
        {"pixels changed in place",
         {[](ViewFixture& f) { f.image.GetBitmap()->FillRect(50000, 1, 50001, 31, Grey(255)); },
          [](ViewFixture& f) { f.image.GetBitmap()->FillRect(0, 0, 100000, 8, Grey(90)); }}},
        {"an Apply on the whole hour", // the lower right half stretched down
         {[](ViewFixture& f) {
             f.Drag(f.box.Width(), f.box.Height(), f.box.Width(), f.box.Height() + 40);
             ASSERT_TRUE(f.image.Warp(nullptr, false));
         }}},
    };
    for (const DrawSequence& sequence : sequences) {
        SCOPED_TRACE(sequence.sName);
        ViewFixture f(W, H, Clicks(kHourColumns, 32));
        f.image.SetGridSize(2, 2);
        f.image.Paint();
        ASSERT_TRUE(ShowsItsPictureNow(f));
        for (const auto& step : sequence.steps) {
            const QImage before = f.box.Image();
            step(f);
            f.image.Paint();
            EXPECT_FALSE(f.box.Image() == before) << "the step shows nothing new";
            EXPECT_TRUE(ShowsItsPictureNow(f));
        }
    }
}

TEST(ViewWarpTest, ANodeDraggedOutOfReachIsShownAndGrabbedAtTheEdge) {
    ViewFixture f(200, 100, Noise(50, 20, 9));
    f.image.SetGridSize(3, 3);
    f.image.SetReach(QRect(0, 0, 200, 100));
    f.Drag(100, 50, 100, 400);
    f.image.Paint();
    EXPECT_EQ(f.box.Image().pixel(103, 99), qRgb(255, 255, 255)) << "its marker at the bottom";
    f.Drag(100, 98, 120, 60);
    EXPECT_EQ(f.image.Node(1, 1).GetX(), 120.0);
    EXPECT_EQ(f.image.Node(1, 1).GetY(), 60.0);
}

} // namespace
} // namespace tessaly
