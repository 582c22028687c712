// The frequency axes and the view's rows: where each row is drawn on Linear, Log and Mel, zoom
// in frequency, the lattice drawn and dragged through the axis, and the colour maps.
#include "ColourMaps.h"
#include "FrequencyAxis.h"
#include "GridedImage.h"
#include "PictureView.h"
#include "ReducedPicture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace tessaly {
namespace {

constexpr int kN = 1024, kRate = 44100;
const double kTop = (kN - 0.5) * kRate / (2.0 * kN); // the top edge's frequency
const double kBin = kRate / (2.0 * kN);

double Mel(double f) { return 2595 * std::log10(1 + f / 700); }

TPictureView ViewOn(TFrequencyAxis axis, int iWidth = 100, int iRows = kN, int iRate = kRate) {
    TPictureView view;
    view.SetPictureSize(iWidth, iRows);
    view.SetAxis(axis, iRate);
    return view;
}

// The frequency a box y names, whole in view in a box 600 high: each axis's own formula.
TEST(FrequencyAxisTest, EveryAxisLaysTheRowsOutByItsFormula) {
    const double dLow = std::max(20.0, kBin);
    struct Case {
        TFrequencyAxis axis;
        double y, dHertz;
    };
    const double dMelTop = Mel(kTop), dMelBottom = Mel(-0.5 * kBin);
    const auto melAt = [&](double t) {
        return 700 * (std::pow(10, (dMelTop + t * (dMelBottom - dMelTop)) / 2595) - 1);
    };
    const Case cases[] = {
        {TFrequencyAxis::Linear, 0, kTop},
        {TFrequencyAxis::Linear, 300, kTop - kN / 2.0 * kBin},
        {TFrequencyAxis::Linear, 600, -0.5 * kBin},
        {TFrequencyAxis::Log, 0, kTop},
        {TFrequencyAxis::Log, 60, kTop * std::pow(dLow / kTop, 0.1)},
        {TFrequencyAxis::Log, 300, std::sqrt(kTop * dLow)},
        {TFrequencyAxis::Log, 600, dLow},
        {TFrequencyAxis::Mel, 0, kTop},
        {TFrequencyAxis::Mel, 150, melAt(0.25)},
        {TFrequencyAxis::Mel, 450, melAt(0.75)},
        {TFrequencyAxis::Mel, 600, -0.5 * kBin},
    };
    for (const Case& c : cases) {
        const TPictureView view = ViewOn(c.axis);
        const double dRow = view.RowAt(c.y, 600);
        const double dHertz = (kN - 0.5 - dRow) * kBin;
        EXPECT_NEAR(dHertz, c.dHertz, 1e-6 * kTop) << AxisName(c.axis) << " y " << c.y;
        EXPECT_NEAR(view.YOf(dRow, 600), c.y, 1e-6) << AxisName(c.axis) << " y " << c.y;
    }
    EXPECT_NEAR(Mel(1000), 1000, 0.1); // the formula's anchor
    EXPECT_NEAR(MelOfHertz(1000), Mel(1000), 1e-9);
}

// Log starts at 20 Hz or at bin 1, whichever is higher; without a rate every axis is Linear;
// beyond what is shown (nodes dragged out) the places go on and come back.
TEST(FrequencyAxisTest, LogsLowestRowAndPlacesBeyondTheEnds) {
    EXPECT_DOUBLE_EQ(TRowScale(TFrequencyAxis::Log, kN, kRate).BottomPlace(), kN - 1.5); // bin 1
    EXPECT_DOUBLE_EQ(TRowScale(TFrequencyAxis::Log, 4096, kRate).BottomPlace(),
                     4095.5 - 20 / (kRate / 8192.0)); // 20 Hz above bin 1 (5.4 Hz)
    EXPECT_EQ(TRowScale(TFrequencyAxis::Log, kN, 0).Axis(), TFrequencyAxis::Linear);
    EXPECT_EQ(TRowScale(TFrequencyAxis::Mel, kN, 0).Axis(), TFrequencyAxis::Linear);
    for (TFrequencyAxis axis : {TFrequencyAxis::Log, TFrequencyAxis::Mel}) {
        const TRowScale scale(axis, kN, kRate);
        double dBefore = -1e9;
        for (double dPlace :
             {-40.0, -1.0, 0.0, 0.5, 100.0, 1022.0, 1023.0, 1023.5, 1024.0, 1100.0}) {
            const double dValue = scale.ValueOf(dPlace);
            EXPECT_GT(dValue, dBefore) << AxisName(axis) << " " << dPlace;
            EXPECT_NEAR(scale.PlaceOf(dValue), dPlace, 1e-6) << AxisName(axis) << " " << dPlace;
            dBefore = dValue;
        }
    }
}

// Zoomed in frequency around the pointer: the row under it stays, the closest zoom gives the
// row there 8 box pixels, zoomed out again all rows show; scrolling stays within the axis.
TEST(FrequencyAxisTest, ZoomInFrequencyAroundThePointer) {
    for (TFrequencyAxis axis : {TFrequencyAxis::Linear, TFrequencyAxis::Log, TFrequencyAxis::Mel}) {
        TPictureView view = ViewOn(axis);
        const int H = 600;
        const double dAnchor = view.RowAt(100, H);
        int iSteps = 0;
        while (view.ZoomRows(1.5, 100, H)) {
            ++iSteps;
            ASSERT_NEAR(view.RowAt(100, H), dAnchor, 1e-6) << AxisName(axis);
            ASSERT_LT(iSteps, 40);
        }
        EXPECT_FALSE(view.AllRows()) << AxisName(axis);
        const double dRowHigh =
            view.YOf(std::floor(dAnchor) + 1, H) - view.YOf(std::floor(dAnchor), H);
        EXPECT_NEAR(dRowHigh, TPictureView::kMaxPixelsPerRow, 1e-6) << AxisName(axis);
        EXPECT_TRUE(view.RowScrollTo(view.RowScrollMax())) << AxisName(axis);
        EXPECT_NEAR(view.BottomRow(), view.Scale().BottomPlace(), 1e-6) << AxisName(axis);
        EXPECT_TRUE(view.RowScrollTo(0)) << AxisName(axis);
        EXPECT_NEAR(view.TopRow(), 0.0, 1e-6) << AxisName(axis);
        while (view.ZoomRows(1 / 1.5, 500, H)) {
        }
        EXPECT_TRUE(view.AllRows());
        // On Log the lowest rows are drawn higher than 8 pixels already: no closer there.
        if (axis == TFrequencyAxis::Log) {
            EXPECT_FALSE(view.ZoomRows(1.5, 590, H));
        }
    }
}

// Whole lists: a row zoom keeps its rows when the axis changes, and the default view is the
// picture as it was laid (row y * N / H exactly).
TEST(FrequencyAxisTest, AxisChangesKeepTheRowsInView) {
    TPictureView view = ViewOn(TFrequencyAxis::Linear);
    EXPECT_TRUE(view.RowsAsLaid());
    view.ShowRows(300, 700);
    view.SetAxis(TFrequencyAxis::Mel, kRate);
    EXPECT_NEAR(view.TopRow(), 300, 1e-6);
    EXPECT_NEAR(view.BottomRow(), 700, 1e-6);
    EXPECT_NEAR(view.RowAt(0, 500), 300, 1e-6);
    EXPECT_NEAR(view.RowAt(500, 500), 700, 1e-6);
    view.SetAxis(TFrequencyAxis::Log, kRate);
    view.ShowRows(900, 2000); // held to what Log shows
    EXPECT_NEAR(view.BottomRow(), kN - 1.5, 1e-6);
}

// --- drawing ------------------------------------------------------------------------------

Bitmap Noise(int w, int h, unsigned iSeed) {
    std::mt19937 random(iSeed);
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.SetPixel(x, y, Grey(static_cast<int>(random() % 256)));
    return b;
}

// A box row shows the brightest of the picture rows it covers on the axis, in the colour map's
// colour for that grey.
TEST(FrequencyAxisTest, ABoxRowShowsTheBrightestOfItsRowsInItsColour) {
    const int w = 40, h = 256, W = 40, H = 100;
    const Bitmap picture = Noise(w, h, 3);
    for (TColourMap map : {TColourMap::Grey, TColourMap::Magma, TColourMap::Cividis})
        for (TFrequencyAxis axis : {TFrequencyAxis::Linear, TFrequencyAxis::Log}) {
            TPictureView view = ViewOn(axis, w, h, 8000);
            const QImage shown = TReducedPicture().Render(picture, view, QSize(W, H), map);
            for (int ty = 0; ty < H; ++ty) {
                const int r0 = view.RowUnder(ty, H),
                          r1 = std::max(r0 + 1, view.RowUnder(ty + 1, H));
                for (int tx = 0; tx < W; ++tx) {
                    int iBrightest = 0;
                    for (int r = r0; r < r1; ++r)
                        iBrightest = std::max(iBrightest, RedOf(picture.Pixel(tx, r)));
                    ASSERT_EQ(shown.pixel(tx, ty), ColourTableOf(map)[iBrightest])
                        << ColourMapName(map) << " " << AxisName(axis) << " " << tx << " " << ty;
                }
            }
        }
}

// The tables: Grey is the grey itself; the perceptual maps run from dark to light (their
// published ends) and every grey has its own colour.
TEST(ColourMapTest, TablesFromDarkToLight) {
    EXPECT_EQ(ColourTableOf(TColourMap::Grey)[0], 0xff000000u);
    EXPECT_EQ(ColourTableOf(TColourMap::Grey)[200], 0xffc8c8c8u);
    EXPECT_EQ(ColourTableOf(TColourMap::Viridis)[0], 0xff440154u);
    EXPECT_EQ(ColourTableOf(TColourMap::Viridis)[255], 0xfffde725u);
    EXPECT_EQ(ColourTableOf(TColourMap::Magma)[255], 0xfffcfdbfu);
    EXPECT_EQ(ColourTableOf(TColourMap::Inferno)[255], 0xfffcffa4u);
    EXPECT_EQ(ColourTableOf(TColourMap::Cividis)[0], 0xff00224eu);
    for (TColourMap map : ColourMaps()) {
        EXPECT_EQ(ColourMapNamed(ColourMapName(map)), map);
        const TColourTable& t = ColourTableOf(map);
        EXPECT_LT(GreyOfShown(t[0]), GreyOfShown(t[128])) << ColourMapName(map);
        EXPECT_LT(GreyOfShown(t[128]), GreyOfShown(t[255])) << ColourMapName(map);
    }
}

// --- the lattice on a Log axis -------------------------------------------------------------

struct LogFixture {
    LogFixture(TFrequencyAxis axis, const Bitmap& picture) : box(300, 200), image(&box) {
        *image.GetBitmap() = picture;
        TPictureView view = ViewOn(axis, picture.Width(), picture.Height(), 8000);
        image.SetView(view);
        image.SetGridSize(4, 4);
    }
    ImageSurface box;
    TGridedImage image;
};

// A node dragged on a Log display lands at the picture place under the pointer, and the edges
// drawn from it pass through the mapped points of its straight edges in the picture.
TEST(FrequencyAxisTest, ALatticeOnLogIsDraggedAndDrawnInPicturePlaces) {
    const Bitmap picture = Noise(120, 128, 5);
    LogFixture log(TFrequencyAxis::Log, picture);
    const TPictureView view = log.image.View();
    const QPointF node = log.image.ShownAt(1, 1);
    log.image.MouseDown(static_cast<int>(node.x()), static_cast<int>(node.y()));
    log.image.MouseMove(150, 120);
    log.image.MouseUp(150, 120);
    const double dRow = log.image.Node(1, 1).GetY() * 128 / 200;
    EXPECT_NEAR(dRow, view.RowAt(120, 200), 1e-9) << "the picture row under the pointer";
    EXPECT_NEAR(log.image.Node(1, 1).GetX(), 150, 1e-9);
    // The edge from node (1, 0) to (1, 1), straight in the picture, drawn where it maps.
    const TGridNode& a = log.image.Node(1, 0);
    const TGridNode& b = log.image.Node(1, 1);
    int iMissed = 0;
    for (int k = 1; k < 20; ++k) {
        const double t = k / 20.0;
        const double x = a.GetX() + t * (b.GetX() - a.GetX());
        const double y = view.YOf((a.GetY() + t * (b.GetY() - a.GetY())) * 128 / 200, 200);
        bool bWhite = false;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                bWhite = bWhite ||
                         log.box.Image().pixel(static_cast<int>(x) + dx,
                                               static_cast<int>(y) + dy) == qRgb(255, 255, 255);
        iMissed += !bWhite;
    }
    EXPECT_EQ(iMissed, 0);

    // Apply changes what a lattice with the node at that picture place changes on Linear.
    LogFixture linear(TFrequencyAxis::Linear, picture);
    linear.image.PlaceNode(1, 1, 150, log.image.Node(1, 1).GetY(), true);
    ASSERT_TRUE(log.image.Warp(nullptr, false));
    ASSERT_TRUE(linear.image.Warp(nullptr, false));
    EXPECT_TRUE(log.image.GetBitmap()->Image() == linear.image.GetBitmap()->Image());
    EXPECT_FALSE(log.image.GetBitmap()->Image() == picture.Image());
}

// Zoomed in frequency (and time), a lattice is laid over the whole rows in view: its corners
// stand at the view's edges, and Apply changes those rows and columns as warping them alone
// would, and nothing else by a bit; the mapping of origins knows the rows outside as their own.
TEST(FrequencyAxisTest, ALatticeLaidZoomedInFrequencyWarpsTheRowsInViewAlone) {
    struct Case {
        TFrequencyAxis axis;
        int iFirst, iColumns;
        double dTop, dBottom;
        int iTop, iEnd; // the whole rows they touch
    };
    for (const Case& c : {Case{TFrequencyAxis::Linear, 20, 60, 32.0, 64.0, 32, 64},
                          {TFrequencyAxis::Log, 0, 120, 40.5, 100.25, 40, 101},
                          {TFrequencyAxis::Mel, 50, 70, 3.0, 90.0, 3, 90}}) {
        SCOPED_TRACE(AxisName(c.axis));
        const Bitmap before = Noise(120, 128, 9);
        LogFixture zoomed(c.axis, before);
        TPictureView view = zoomed.image.View();
        view.Show(c.iFirst, c.iColumns);
        view.ShowRows(c.dTop, c.dBottom);
        zoomed.image.SetView(view); // nothing moved: laid afresh over the rows in view
        int iTop = 0, iEnd = 0;
        zoomed.image.GridFrame().LatticeRows(iTop, iEnd);
        ASSERT_EQ(iTop, c.iTop);
        ASSERT_EQ(iEnd, c.iEnd);
        EXPECT_NEAR(zoomed.image.PicturePlaceOf(0, 0).y(), c.iTop, 1e-9);
        EXPECT_NEAR(zoomed.image.PicturePlaceOf(3, 3).y(), c.iEnd, 1e-9);
        EXPECT_NEAR(zoomed.image.ShownAt(0, 0).y(), view.YOf(c.iTop, 200), 1e-6);

        Bitmap alonePicture(c.iColumns, iEnd - iTop);
        for (int y = iTop; y < iEnd; ++y)
            for (int x = 0; x < c.iColumns; ++x)
                alonePicture.SetPixel(x, y - iTop, before.Pixel(c.iFirst + x, y));
        ImageSurface aloneBox(300, 200);
        TGridedImage alone(&aloneBox);
        *alone.GetBitmap() = alonePicture;
        alone.SetGridSize(4, 4);
        for (TGridedImage* pImage : {&zoomed.image, &alone}) {
            const TGridNode& node = pImage->Node(1, 2);
            pImage->PlaceNode(1, 2, node.GetX() + 37, node.GetY() - 21, true);
        }
        const TWarpMapping mapping(120, 128, zoomed.image.Moves(), false);
        ASSERT_TRUE(zoomed.image.Warp(nullptr, false));
        ASSERT_TRUE(alone.Warp(nullptr, false));
        const Bitmap& after = *zoomed.image.GetBitmap();
        int iChanged = 0;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 120; ++x) {
                const bool bInside =
                    y >= iTop && y < iEnd && x >= c.iFirst && x < c.iFirst + c.iColumns;
                const Color expected =
                    bInside ? alone.GetBitmap()->Pixel(x - c.iFirst, y - iTop) : before.Pixel(x, y);
                ASSERT_EQ(after.Pixel(x, y), expected) << x << " " << y;
                iChanged += after.Pixel(x, y) != before.Pixel(x, y);
                if (!bInside) {
                    TRealPoint from;
                    ASSERT_TRUE(mapping.Origin(x, y, from));
                    ASSERT_EQ(from.x, x);
                    ASSERT_EQ(from.y, y);
                }
            }
        EXPECT_GT(iChanged, 100);
    }
}

} // namespace
} // namespace tessaly
