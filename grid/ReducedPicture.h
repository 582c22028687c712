// TReducedPicture: draws a run of a picture's columns into a box of any size without dropping
// narrow features. Zoomed in, a box pixel shows the picture pixel under it (a picture pixel is
// a block of box pixels); zoomed out, it shows the brightest of the picture pixels it covers,
// so that a click one column wide stays visible in an hour. The greys are drawn as opaque RGB32.
//
// Far zoom-outs read reduced copies of the picture: level k holds, for every run of 16 * 4^k
// columns, their maxima (a twelfth of the picture in all). They are made the first time they
// are needed and again whenever the picture changes (a new cache key).
#pragma once

#include "Bitmap.h"
#include "ColourMaps.h"
#include "PictureView.h"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <vector>

namespace tessaly {

class TReducedPicture {
public:
    // Columns [iFirst, iFirst + iColumns) of the picture, the whole height, drawn into an image
    // of the target size. Black where there is no picture.
    QImage Render(const Bitmap& picture, int iFirst, int iColumns, QSize target);
    // The view's columns and rows: target row ty shows the brightest of the picture rows from
    // view.RowUnder(ty, Th) up to view.RowUnder(ty + 1, Th) (at least the one), Th the target's
    // height. Each grey is shown in the colour map's colour.
    QImage Render(const Bitmap& picture, const TPictureView& view, QSize target,
                  TColourMap colours = TColourMap::Grey);

private:
    // Picture columns per pixel of reduced level 0, and the growth from one level to the next.
    static constexpr int kFirstRun = 16;
    static constexpr int kRunGrowth = 4;

    struct Level {
        int iRun = 0;   // picture columns per pixel
        int iWidth = 0; // pixels per row
        std::vector<std::uint8_t> pixels;
        const std::uint8_t* Row(int y) const {
            return pixels.data() + static_cast<std::size_t>(y) * iWidth;
        }
    };

    void Rebuild(const Bitmap& picture);

    qint64 m_iKey = 0;
    QSize m_size;
    std::vector<Level> m_levels;
    // The last image rendered and what it shows: repaints of the same view reuse it.
    QImage m_last;
    qint64 m_iLastKey = 0;
    int m_iLastFirst = -1, m_iLastColumns = -1;
    std::vector<std::pair<int, int>> m_lastRows;
    TColourMap m_lastColours = TColourMap::Grey;
};

} // namespace tessaly
