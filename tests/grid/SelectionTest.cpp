// A selection of a picture's pixels as row spans per column: against a pixel-by-pixel model
// through long mixed sequences of rectangles and brush stamps, and copied pixels pasted
// elsewhere.
#include "Selection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace tessaly {
namespace {

// The same region a byte a pixel, for comparison.
class PixelModel {
public:
    PixelModel(int w, int h) : m_iWidth(w), m_iHeight(h), m_bits(w * h, false) {}
    void Rect(int x0, int y0, int x1, int y1, bool bAdd) {
        if (x1 < x0) std::swap(x0, x1);
        if (y1 < y0) std::swap(y0, y1);
        for (int y = std::max(y0, 0); y < std::min(y1, m_iHeight); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, m_iWidth); ++x) Set(x, y, bAdd);
    }
    void Ellipse(double dX, double dY, double dRx, double dRy, bool bAdd) {
        for (int y = 0; y < m_iHeight; ++y)
            for (int x = 0; x < m_iWidth; ++x) {
                const double u = dRx > 0 ? (x + 0.5 - dX) / dRx : (x == std::floor(dX) ? 0 : 2);
                const double v = dRy > 0 ? (y + 0.5 - dY) / dRy : (y == std::floor(dY) ? 0 : 2);
                if (u * u + v * v <= 1.0) Set(x, y, bAdd);
            }
        Set(static_cast<int>(std::floor(dX)), static_cast<int>(std::floor(dY)), bAdd);
    }
    bool At(int x, int y) const { return m_bits[y * m_iWidth + x]; }

private:
    void Set(int x, int y, bool b) {
        if (x >= 0 && x < m_iWidth && y >= 0 && y < m_iHeight) m_bits[y * m_iWidth + x] = b;
    }
    int m_iWidth, m_iHeight;
    std::vector<bool> m_bits;
};

void ExpectSame(const TSelection& selection, const PixelModel& model, int iStep) {
    long long iPixels = 0;
    int x0 = 1 << 30, x1 = -1, y0 = 1 << 30, y1 = -1;
    for (int x = 0; x < selection.Width(); ++x)
        for (int y = 0; y < selection.Height(); ++y) {
            ASSERT_EQ(selection.Contains(x, y), model.At(x, y))
                << "pixel " << x << ", " << y << " after step " << iStep;
            if (!model.At(x, y)) continue;
            ++iPixels;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    EXPECT_EQ(selection.Pixels(), iPixels);
    int a = 0, b = 0, c = 0, d = 0;
    ASSERT_EQ(selection.Bounds(a, b, c, d), iPixels > 0);
    if (iPixels > 0) {
        EXPECT_EQ(std::make_tuple(a, b, c, d), std::make_tuple(x0, x1, y0, y1));
    }
    // The runs name every selected pixel once, sorted and apart within each column.
    long long iInRuns = 0;
    const TPixelRuns runs = selection.Runs();
    for (std::size_t i = 0; i < runs.size(); ++i) {
        iInRuns += runs[i].y1 - runs[i].y0;
        ASSERT_LT(runs[i].y0, runs[i].y1);
        if (i > 0 && runs[i].x == runs[i - 1].x) {
            ASSERT_GT(runs[i].y0, runs[i - 1].y1);
        }
    }
    EXPECT_EQ(iInRuns, iPixels);
}

// Rectangles and stamps reaching past every edge, added and taken away in turn.
TEST(SelectionTest, FollowsAPixelModelThroughMixedEdits) {
    const int w = 37, h = 23;
    TSelection selection;
    selection.SetSize(w, h);
    PixelModel model(w, h);
    std::mt19937 random(11);
    const auto any = [&](int iFrom, int iTo) {
        return iFrom + static_cast<int>(random() % static_cast<unsigned>(iTo - iFrom + 1));
    };
    for (int iStep = 0; iStep < 300; ++iStep) {
        const bool bAdd = random() % 3 != 0;
        if (random() % 2 == 0) {
            const int x0 = any(-5, w + 5), y0 = any(-5, h + 5), x1 = any(-5, w + 5),
                      y1 = any(-5, h + 5);
            if (bAdd) selection.AddRect(x0, y0, x1, y1);
            else selection.RemoveRect(x0, y0, x1, y1);
            model.Rect(x0, y0, x1, y1, bAdd);
        } else {
            const double dX = any(-30, 10 * w + 30) / 10.0, dY = any(-30, 10 * h + 30) / 10.0;
            const double dRx = any(0, 60) / 10.0, dRy = any(0, 60) / 10.0;
            if (bAdd) selection.AddEllipse(dX, dY, dRx, dRy);
            else selection.RemoveEllipse(dX, dY, dRx, dRy);
            model.Ellipse(dX, dY, dRx, dRy, bAdd);
        }
        ExpectSame(selection, model, iStep);
        if (HasFatalFailure()) return;
    }
    selection.SelectAll();
    EXPECT_EQ(selection.Pixels(), w * h);
    selection.SetSize(w + 1, h); // another picture: nothing selected
    EXPECT_TRUE(selection.IsEmpty());
}

// An hour of sound at block 1024, all selected and then a band taken out: a span or two a
// column, not a byte a pixel.
TEST(SelectionTest, AnHourIsSpansNotPixels) {
    TSelection selection;
    selection.SetSize(155037, 1024);
    selection.SelectAll();
    selection.RemoveRect(0, 100, 155037, 200);
    EXPECT_EQ(selection.Pixels(), 155037LL * 924);
    EXPECT_EQ(selection.Runs().size(), 2u * 155037);
}

Bitmap Numbered(int w, int h, int iSalt) {
    Bitmap picture(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) picture.SetPixel(x, y, (x * 7 + iSalt) | (y * 11) << 8);
    return picture;
}

// Copied pixels pasted at an offset (partly beyond the picture): at their new place they are the
// copied ones, in each picture; every other pixel is as it was.
TEST(SelectionTest, PastedPixelsAreTheCopiedOnesAtTheirNewPlace) {
    const int w = 30, h = 20;
    const Bitmap a = Numbered(w, h, 0), b = Numbered(w, h, 100);
    TSelection selection;
    selection.SetSize(w, h);
    selection.AddRect(4, 3, 10, 9);
    selection.AddEllipse(12, 12, 3, 2);
    selection.RemoveRect(6, 5, 8, 7);
    const TPictureClip clip = CopiedPixels({&a, &b}, selection);
    ASSERT_EQ(clip.pixels.size(), 2u);
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    ASSERT_TRUE(selection.Bounds(x0, x1, y0, y1));
    for (const auto& [dx, dy] : {std::pair{17, 8}, std::pair{-6, -4}, std::pair{22, 15}}) {
        for (int k = 0; k < 2; ++k) {
            const Bitmap& from = k == 0 ? a : b;
            Bitmap to = Numbered(w, h, 50);
            const Bitmap before = to;
            const int x = x0 + dx, y = y0 + dy; // where the clip's corner lands
            PastePixels(to, clip, k, x, y);
            TSelection placed;
            placed.SetSize(w, h);
            placed.SetRuns(PlacedRuns(clip, x, y, w, h));
            for (int py = 0; py < h; ++py)
                for (int px = 0; px < w; ++px) {
                    const bool bCopied = selection.Contains(px - dx, py - dy);
                    ASSERT_EQ(placed.Contains(px, py), bCopied) << px << ", " << py;
                    ASSERT_EQ(to.Pixel(px, py),
                              bCopied ? from.Pixel(px - dx, py - dy) : before.Pixel(px, py))
                        << "picture " << k << " at " << px << ", " << py << " pasted " << dx << ", "
                        << dy;
                }
        }
    }
}

} // namespace
} // namespace tessaly
