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
    // The runs as the selection: everything else unselected.
    void SetRuns(const TPixelRuns& runs);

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

    int m_iWidth = 0;
    int m_iHeight = 0;
    long long m_iPixels = 0;
    std::vector<std::vector<TSpan>> m_columns; // one list a column while any is selected
};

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
