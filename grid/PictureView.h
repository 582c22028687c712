// TPictureView: the part of a picture the paint boxes show, a run of whole columns
// [First(), First() + Columns()) and always the whole height. A new picture is seen whole;
// that is the default view, under which everything is drawn and edited as it always was.
//
// A box W pixels wide shows the run stretched over its width: box x stands for picture column
// First() + x * Columns() / W, and box y for row y * N / H of a picture N rows high in a box H
// pixels high. Both mappings are the view's: whoever turns a box pixel into a column or a row
// (or back) asks the view, never a formula of its own. W and H are the lattice's width and height
// (the paint surface's Width() and Height()): the lattice's last column of nodes stands at x = W,
// where the picture's right edge is, and the warp takes box x to picture x * w / W. Every box <->
// picture conversion (readout, rulers, cursor, zoom anchor, the lattice over another view) goes
// through this class, so that whatever names a box pixel names the column a node put there moves.
// The drawing alone stretches the picture onto W - 1 by H - 1 pixels, the right and bottom edge
// left out; it lies within one box pixel of this scale.
#pragma once

namespace tessaly {

class TPictureView {
public:
    // How close the zoom goes: at the closest, a picture column is at least this many box
    // pixels wide (a narrower box shows one column).
    static constexpr int kMaxPixelsPerColumn = 8;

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
    // Box y (in a box iBoxHeight high) as a picture row, and back: the view is always the
    // whole height.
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
};

bool operator==(const TPictureView& a, const TPictureView& b);

} // namespace tessaly
