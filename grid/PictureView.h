// TPictureView: the part of a picture the paint boxes show, a rectangle of a run of whole
// columns [First(), First() + Columns()) and a stretch of rows, laid out on a frequency axis
// (FrequencyAxis.h). A new picture is seen whole on the Linear axis; that is the default view,
// under which everything is drawn and edited as it always was.
//
// A box W pixels wide shows the run stretched over its width: box x stands for picture column
// First() + x * Columns() / W. In height the box shows the axis's values from that of TopRow()
// to that of BottomRow() evenly: whole and Linear, box y stands for row y * N / H of a picture
// N rows high in a box H pixels high. Both mappings are the view's: whoever turns a box pixel
// into a column or a row (or back) asks the view, never a formula of its own. W and H are the
// lattice's width and height (the paint surface's Width() and Height()): the lattice's last column
// of nodes stands at x = W, where the picture's right edge is, and the warp takes box x to picture
// x * w / W. Every box <-> picture conversion (readout, rulers, cursor, zoom anchor, the lattice
// over another view) goes through this class, so that whatever names a box pixel names the column a
// node put there moves. The drawing alone stretches the picture onto W - 1 by H - 1 pixels, the
// right and bottom edge left out; it lies within one box pixel of this scale.
#pragma once

#include "FrequencyAxis.h"

namespace tessaly {

class TPictureView {
public:
    // How close the zoom goes: at the closest, a picture column is at least this many box
    // pixels wide (a narrower box shows one column).
    static constexpr int kMaxPixelsPerColumn = 8;
    // And in frequency: at the closest, the row under the zoom's anchor is this many box pixels
    // high.
    static constexpr int kMaxPixelsPerRow = 8;
    // The steps of the row scroll bar over the axis's whole height.
    static constexpr int kRowScrollSteps = 10000;

    // The width of the picture viewed. A different width shows the whole new picture; the
    // same width keeps the view (an Apply or an Undo does not move it).
    void SetPictureWidth(int iWidth);
    // The size of the picture viewed: a different width shows it whole, as above; the height
    // is what the rows are counted in.
    void SetPictureSize(int iWidth, int iHeight);
    void ShowWhole();

    int PictureWidth() const { return m_iPictureWidth; }
    int PictureHeight() const { return m_iPictureHeight; }
    int First() const { return m_iFirst; }
    int Columns() const { return m_iColumns; }
    bool IsWhole() const { return m_iFirst == 0 && m_iColumns == m_iPictureWidth; }

    // Zooms by dFactor (above 1: closer) in a box iBoxWidth wide, keeping the column under box
    // x = dAnchorX where it is. Held between the whole picture and kMaxPixelsPerColumn.
    // False when nothing changed.
    bool Zoom(double dFactor, double dAnchorX, int iBoxWidth);
    // Shows columns from iFirst on, held within the picture; false when nothing changed.
    bool ScrollTo(int iFirst);
    bool ScrollBy(int iColumns) { return ScrollTo(m_iFirst + iColumns); }
    // Shows exactly [iFirst, iFirst + iColumns), held within the picture.
    void Show(int iFirst, int iColumns);

    // Box x (in a box iBoxWidth wide) as a picture column, and back.
    double ColumnAt(double x, int iBoxWidth) const;
    double XOf(double dColumn, int iBoxWidth) const;
    // The picture column box pixel x stands for (it may lie outside the picture).
    int ColumnUnder(int x, int iBoxWidth) const;
    // The axis the rows are laid out on, and the rate that tells their frequencies (0: none,
    // and every axis is Linear). The rows in view stay, held to what the axis shows.
    void SetAxis(TFrequencyAxis axis, int iRate);
    TFrequencyAxis Axis() const { return Scale().Axis(); }
    TRowScale Scale() const { return TRowScale(m_axis, m_iPictureHeight, m_iRate); }
    int Rate() const { return m_iRate; }
    // The rows in view, as places (FrequencyAxis.h): all that the axis shows, or a stretch.
    bool AllRows() const { return m_bAllRows; }
    double TopRow() const;
    double BottomRow() const;
    void ShowAllRows() { m_bAllRows = true; }
    // Places [dTop, dBottom) in view, held within what the axis shows.
    void ShowRows(double dTop, double dBottom);
    // Zooms in frequency by dFactor (above 1: closer) in a box iBoxHeight high, keeping the row
    // under box y = dAnchorY where it is; held between all rows and kMaxPixelsPerRow. False when
    // nothing changed.
    bool ZoomRows(double dFactor, double dAnchorY, int iBoxHeight);
    // The whole rows [iTop, iEnd) a lattice laid over this view spans: the whole height while
    // all rows are in view (on every axis), else the rows the stretch in view touches.
    void LatticeRows(int& iTop, int& iEnd) const;
    // Whether a box y is the picture row y * N / H exactly (all rows, Linear).
    bool RowsAsLaid() const { return m_bAllRows && Axis() == TFrequencyAxis::Linear; }
    // The row scroll bar: its position (0 at the top), its page and its end, in steps of
    // kRowScrollSteps over the axis's whole height; false when the rows in view stay.
    int RowScrollValue() const;
    int RowScrollPage() const;
    int RowScrollMax() const { return kRowScrollSteps - RowScrollPage(); }
    bool RowScrollTo(int iValue);

    // Box y (in a box iBoxHeight high) as a picture row place, and back.
    double RowAt(double y, int iBoxHeight) const;
    double YOf(double dRow, int iBoxHeight) const;
    // The picture row box pixel y stands for (it may lie outside the picture).
    int RowUnder(int y, int iBoxHeight) const;

    // The fewest columns shown in a box iBoxWidth wide: each at least kMaxPixelsPerColumn box
    // pixels, so rounded down.
    int FewestColumns(int iBoxWidth) const;

private:
    int m_iPictureWidth = 0;
    int m_iPictureHeight = 0;
    int m_iFirst = 0;
    int m_iColumns = 0;
    TFrequencyAxis m_axis = TFrequencyAxis::Linear;
    int m_iRate = 0;
    bool m_bAllRows = true;
    double m_dTopRow = 0.0, m_dBottomRow = 0.0; // while not all rows
    // The axis values at the box's top and bottom edges.
    void ValuesInView(const TRowScale& scale, double& dTop, double& dBottom) const;
    void ShowValues(const TRowScale& scale, double dTop, double dBottom);
};

bool operator==(const TPictureView& a, const TPictureView& b);

} // namespace tessaly
