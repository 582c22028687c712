// TSelection: a region of a picture's pixels, kept per column as a sorted list of row spans
// that neither overlap nor touch. An hour of sound at block 1024 is a picture of 155 000 x 1024
// pixels: the region costs a list a column, never a byte a pixel. Rows are picture rows (row 0
// at the top, the highest bin); everything reaching beyond the picture is cut to it.
//
// A selection is made for one picture size (SetSize); a picture of another size clears it.
#pragma once

#include "Bitmap.h"
#include "PixelEdits.h"

#include <cstdint>
#include <vector>

namespace tessaly {

class TSelection {
public:
    struct TSpan {
        int y0 = 0, y1 = 0; // rows [y0, y1)
    };

    // The picture's size; a different one clears the selection.
    void SetSize(int iWidth, int iHeight);
    int Width() const { return m_iWidth; }
    int Height() const { return m_iHeight; }

    bool IsEmpty() const { return m_iPixels == 0; }
    long long Pixels() const { return m_iPixels; }
    void Clear();
    void SelectAll();

    // Columns [x0, x1) by rows [y0, y1) (either corner first) added or taken away.
    void AddRect(int x0, int y0, int x1, int y1) { ChangeRect(x0, y0, x1, y1, true); }
    void RemoveRect(int x0, int y0, int x1, int y1) { ChangeRect(x0, y0, x1, y1, false); }
    // The pixels whose middles lie inside the ellipse around column dX, row dY (picture
    // coordinates, pixel x's middle at x + 0.5) with half-axes dRx columns and dRy rows, and
    // always the pixel under the middle: a brush stamp.
    void AddEllipse(double dX, double dY, double dRx, double dRy);
    void RemoveEllipse(double dX, double dY, double dRx, double dRy);
    // The pixels whose middles lie inside the polygon (even-odd rule; picture places, pixel x's
    // middle at x + 0.5), the last corner joined to the first: a lasso. A middle exactly on a
    // left or top edge is inside, on a right or bottom edge outside.
    struct TPlace {
        double x = 0.0, y = 0.0;
    };
    void AddPolygon(const std::vector<TPlace>& corners) { ChangePolygon(corners, true); }
    void RemovePolygon(const std::vector<TPlace>& corners) { ChangePolygon(corners, false); }
    // Another selection of the same size added or taken away (one of another size changes
    // nothing).
    void Add(const TSelection& other) { Combine(other, true); }
    void Remove(const TSelection& other) { Combine(other, false); }
    // Every pixel of the picture that was not selected, and none that was.
    void Invert();
    // The runs as the selection: everything else unselected.
    void SetRuns(const TPixelRuns& runs);
    // The columns' spans as the selection, column x from columns[x] (sorted and joined here;
    // cut to the picture): the fast way to build a region of many spans.
    void SetColumns(std::vector<std::vector<TSpan>> columns);

    bool Contains(int x, int y) const;
    // Column x's spans, top first (none outside the picture).
    const std::vector<TSpan>& Column(int x) const;
    // Every span as a run, column by column: what the pixel edits take.
    TPixelRuns Runs() const;
    // The first and last column, and the top and bottom row, holding a selected pixel
    // (inclusive); false when nothing is selected.
    bool Bounds(int& x0, int& x1, int& y0, int& y1) const;

private:
    void ChangeRect(int x0, int y0, int x1, int y1, bool bAdd);
    void ChangeEllipse(double dX, double dY, double dRx, double dRy, bool bAdd);
    void ChangeColumn(int x, int y0, int y1, bool bAdd);
    void ChangePolygon(const std::vector<TPlace>& corners, bool bAdd);
    void Combine(const TSelection& other, bool bAdd);
    void Recount();

    int m_iWidth = 0;
    int m_iHeight = 0;
    long long m_iPixels = 0;
    // Bounds() as last found, until the selection changes: the readout asks at every paint,
    // and an hour has 155 000 columns to look through.
    mutable bool m_bBoundsKnown = false;
    mutable int m_bounds[4] = {};
    std::vector<std::vector<TSpan>> m_columns; // one list a column while any is selected
};

// How a grey stands for a level, as the readout tells it: in log scale grey g is
// (g - 255) x range / 255 dB below the loudest, in linear scale 20 log10(g / 255) dB (black
// lies infinitely far below everything else).
struct TLevelScale {
    double dRangeDb = 60.0;
    bool bLog = true;
    double DecibelsOf(int iGrey) const;
};

// The grey a picture's pixel is read as (the luma of its colour; a grey pixel's own value).
int GreyAt(const Bitmap& picture, int x, int y);

// A magic wand: the pixels 8-connected to (x, y) through pixels whose level lies within
// dToleranceDb of (x, y)'s own (both ends included), within columns [xFrom, xTo); empty when
// (x, y) lies outside the picture or those columns. Walks the picture row by row.
TSelection WandRegion(const Bitmap& picture, const TLevelScale& scale, int x, int y,
                      double dToleranceDb, int xFrom, int xTo);

// A partial and its overtones, followed through the columns [xFrom, xTo) from column x.
struct TPartialRequest {
    int x = 0;         // the column it is picked up in
    double dBin = 0.0; // the bin near which it is picked up there (bin 0: row N - 1)
    int xFrom = 0, xTo = 0;
    int iHighest = 0;      // the highest multiple of its frequency selected: 1 the partial
                           // alone, 0 every multiple up to the top
    double dWidthBins = 0; // the width selected around each multiple, in bins; 0: its own
};
// How far a partial is looked for and followed.
constexpr int kPartialSearchBins = 2;  // a column's peak within this many bins of the last one
constexpr double kPartialFloorDb = 24; // the track ends where its peak falls this far below
                                       // the peak it was picked up at
constexpr double kPartialEdgeDb = 36;  // its own width: where it falls this far, or stops falling
constexpr double kPartialLeastHalfWidth = 2.5; // bins: the window's main lobe, at the least

// The partial's frequency in each column, in fractional bins (the peak, a bin no quieter than
// its neighbours, nearest the last column's within kPartialSearchBins, else the loudest bin
// there, refined by a parabola through it and its neighbours' levels); NaN outside the columns
// it was followed through. In column x it is the loudest bin within kPartialSearchBins of dBin;
// from there it is followed left and right, each way until the columns end or the peak lies
// more than kPartialFloorDb below the first one (or is black).
std::vector<double> PartialTrack(const Bitmap& picture, const TLevelScale& scale,
                                 const TPartialRequest& request);
// Half the width selected around each multiple, in bins: dWidthBins / 2, or without one from
// the peak in column x: the bins either side over which its level keeps falling and lies
// within kPartialEdgeDb of the peak, plus half a bin, at least kPartialLeastHalfWidth.
double PartialHalfWidth(const Bitmap& picture, const TLevelScale& scale,
                        const TPartialRequest& request, double dPeakBin);
// In each column of the track, the bins k with |k - m f| <= the half width for m = 1 ..
// iHighest (every multiple below the top when 0), f the track's bin there; cut to the picture.
TSelection PartialRegion(const Bitmap& picture, const TLevelScale& scale,
                         const TPartialRequest& request);

// The selected pixels of from, whose pixel (0, 0) stands at (x0, y0) of picture, written into
// picture (of the selection's size); the others stay as they are.
void TakeSelectedPixels(Bitmap& picture, const Bitmap& from, int x0, int y0,
                        const TSelection& selection);

// Pixels copied out of a selection, to be pasted elsewhere: the runs moved so that the
// selection's first column and top row are column 0 and row 0, and the grey bytes of each
// picture (a, and b for stereo content) in the runs' order, row by row within a run.
struct TPictureClip {
    int iWidth = 0, iHeight = 0; // of the selection's bounds
    TPixelRuns runs;
    std::vector<std::vector<std::uint8_t>> pixels; // one list a picture
    bool IsEmpty() const { return runs.empty(); }
};

// The selected pixels of each picture (all of one size, the selection's). Throws
// std::bad_alloc where memory runs out.
TPictureClip CopiedPixels(const std::vector<const Bitmap*>& pictures, const TSelection& selection);
// The clip's runs with its column 0 at column x and its row 0 at row y, cut to a picture of
// iWidth x iHeight.
TPixelRuns PlacedRuns(const TPictureClip& clip, int x, int y, int iWidth, int iHeight);
// Picture k of the clip into the picture at (x, y): only its pixels that land inside change.
void PastePixels(Bitmap& picture, const TPictureClip& clip, int k, int x, int y);

} // namespace tessaly
