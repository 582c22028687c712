// A selection of a picture's pixels as row spans per column: against a pixel-by-pixel model
// through long mixed sequences of rectangles and brush stamps, and copied pixels pasted
// elsewhere.
#include "Selection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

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
    // Even-odd rule at each pixel's middle: the crossings of the line up from it.
    void Polygon(const std::vector<TSelection::TPlace>& p, bool bAdd) {
        for (int y = 0; y < m_iHeight; ++y)
            for (int x = 0; x < m_iWidth; ++x) {
                const double X = x + 0.5, Y = y + 0.5;
                bool bInside = false;
                for (std::size_t i = 0; i < p.size(); ++i) {
                    const auto& a = p[i];
                    const auto& b = p[(i + 1) % p.size()];
                    if ((a.x <= X) == (b.x <= X)) continue;
                    if (a.y + (X - a.x) * (b.y - a.y) / (b.x - a.x) <= Y) bInside = !bInside;
                }
                if (bInside) Set(x, y, bAdd);
            }
    }
    void Invert() { m_bits.flip(); }
    // Another region, by its Contains, added or taken away.
    template <class Area> void Region(const Area& region, bool bAdd) {
        for (int y = 0; y < m_iHeight; ++y)
            for (int x = 0; x < m_iWidth; ++x)
                if (region.Contains(x, y)) Set(x, y, bAdd);
    }
    bool At(int x, int y) const { return m_bits[y * m_iWidth + x]; }
    int Width() const { return m_iWidth; }
    int Height() const { return m_iHeight; }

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

// The wand's rule pixel by pixel: breadth first through the 8 neighbours, a pixel taken when
// its level lies within the tolerance of the clicked one's.
class WandModel {
public:
    WandModel(const Bitmap& picture, const TLevelScale& scale, int x, int y, double dTol, int xFrom,
              int xTo)
        : m_iWidth(picture.Width()), m_bits(picture.Width() * picture.Height(), false) {
        const int h = picture.Height();
        const auto level = [&](int px, int py) {
            const int g = RedOf(picture.Pixel(px, py));
            if (scale.bLog) return (g - 255) * scale.dRangeDb / 255.0;
            return g == 0 ? -1e300 : 20 * std::log10(g / 255.0);
        };
        if (x < xFrom || x >= xTo) return;
        const double dClicked = level(x, y);
        std::vector<std::pair<int, int>> queue{{x, y}};
        m_bits[y * m_iWidth + x] = true;
        for (std::size_t i = 0; i < queue.size(); ++i)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int px = queue[i].first + dx, py = queue[i].second + dy;
                    if (px < xFrom || px >= xTo || py < 0 || py >= h || m_bits[py * m_iWidth + px])
                        continue;
                    if (std::abs(level(px, py) - dClicked) > dTol + 1e-9) continue;
                    m_bits[py * m_iWidth + px] = true;
                    queue.push_back({px, py});
                }
    }
    bool Contains(int x, int y) const { return m_bits[y * m_iWidth + x]; }

private:
    int m_iWidth;
    std::vector<bool> m_bits;
};

// The partial's rule pixel by pixel, over the track and half width the selection found: bin
// N - 1 - y within the half width of a multiple of the track's bin in its column.
class PartialModel {
public:
    PartialModel(const Bitmap& picture, const TLevelScale& scale, const TPartialRequest& request)
        : m_iHeight(picture.Height()), m_track(PartialTrack(picture, scale, request)),
          m_iHighest(request.iHighest) {
        if (!std::isnan(m_track.at(request.x)))
            m_dHalf = PartialHalfWidth(picture, scale, request, m_track[request.x]);
    }
    bool Contains(int x, int y) const {
        const double f = m_track[x];
        if (std::isnan(f)) return false;
        const int k = m_iHeight - 1 - y;
        for (int m = 1; m <= (m_iHighest > 0 ? m_iHighest : 10000); ++m) {
            if (m > 1 && m_iHighest == 0 && !(m * f - m_dHalf <= m_iHeight - 1)) break;
            if (std::abs(k - m * f) <= m_dHalf) return true;
        }
        return false;
    }

private:
    int m_iHeight;
    std::vector<double> m_track;
    int m_iHighest;
    double m_dHalf = 0;
};

// Noise with bright blobs and a gliding partial with overtones: regions for the wand and the
// partial to find.
Bitmap BlobsAndPartial(int w, int h, std::mt19937& random) {
    Bitmap picture(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) picture.SetPixel(x, y, Grey(40 + random() % 30));
    for (int i = 0; i < 6; ++i) {
        const int cx = random() % w, cy = random() % h, r = 2 + random() % 5;
        const int g = 180 + random() % 20;
        for (int y = cy - r; y <= cy + r; ++y)
            for (int x = cx - r; x <= cx + r; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                    picture.SetPixel(x, y, Grey(g));
    }
    for (int x = 0; x < w; ++x)
        for (int m = 1; m <= 4; ++m) {
            const int k = static_cast<int>(std::lround(m * (4.0 + 0.05 * x)));
            for (int d = -1; d <= 1; ++d)
                picture.SetPixel(x, h - 1 - (k + d), Grey(d == 0 ? 240 : 215));
        }
    return picture;
}

// Every kind of selection, added and taken away in turn over one picture, and inverted now and
// then: the spans hold what the pixel models hold.
TEST(SelectionTest, EveryKindFollowsAPixelModel) {
    const int w = 41, h = 32;
    std::mt19937 random(5);
    const Bitmap picture = BlobsAndPartial(w, h, random);
    const auto any = [&](int iFrom, int iTo) {
        return iFrom + static_cast<int>(random() % static_cast<unsigned>(iTo - iFrom + 1));
    };
    TSelection selection;
    selection.SetSize(w, h);
    PixelModel model(w, h);
    for (int iStep = 0; iStep < 200; ++iStep) {
        const bool bAdd = random() % 3 != 0;
        const int iKind = random() % 5;
        if (iKind == 0) {
            const int x0 = any(-3, w + 3), y0 = any(-3, h + 3), x1 = any(-3, w + 3),
                      y1 = any(-3, h + 3);
            if (bAdd) selection.AddRect(x0, y0, x1, y1);
            else selection.RemoveRect(x0, y0, x1, y1);
            model.Rect(x0, y0, x1, y1, bAdd);
        } else if (iKind == 1) {
            std::vector<TSelection::TPlace> corners(3 + random() % 6);
            for (TSelection::TPlace& p : corners)
                p = {any(-40, 10 * w + 40) / 10.0 + 0.013, any(-40, 10 * h + 40) / 10.0 + 0.007};
            if (bAdd) selection.AddPolygon(corners);
            else selection.RemovePolygon(corners);
            model.Polygon(corners, bAdd);
        } else if (iKind == 2) {
            const TLevelScale scale{any(20, 120) * 1.0, random() % 4 != 0};
            const int x = any(0, w - 1), y = any(0, h - 1), xFrom = any(-2, x),
                      xTo = any(x + 1, w + 2);
            const double dTol = any(0, 20) / 2.0;
            const TSelection region = WandRegion(picture, scale, x, y, dTol, xFrom, xTo);
            if (bAdd) selection.Add(region);
            else selection.Remove(region);
            model.Region(
                WandModel(picture, scale, x, y, dTol, std::max(xFrom, 0), std::min(xTo, w)), bAdd);
        } else if (iKind == 3) {
            TPartialRequest request;
            request.x = any(0, w - 1);
            request.dBin = any(0, h - 1) + 0.3;
            request.xFrom = any(-2, request.x);
            request.xTo = any(request.x + 1, w + 2);
            request.iHighest = any(0, 5);
            request.dWidthBins = any(0, 1) * any(1, 8) * 0.75;
            const TLevelScale scale{60.0, true};
            const TSelection region = PartialRegion(picture, scale, request);
            if (bAdd) selection.Add(region);
            else selection.Remove(region);
            model.Region(PartialModel(picture, scale, request), bAdd);
        } else {
            selection.Invert();
            model.Invert();
        }
        ExpectSame(selection, model, iStep);
        if (HasFatalFailure()) return;
    }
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
