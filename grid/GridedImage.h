// TGridedImage: a picture shown in a paint box with a lattice of movable nodes over it.
//
// The lattice lives in paint-box pixels (origin top left, y downward) as doubles, stored by
// columns: node [i][j] is column i (0 = left), row j (0 = top). Built regular, node (i, j)
// stands at (i * W / (DimX - 1), j * H / (DimY - 1)) exactly, so the last column is at x = W,
// one past the last pixel. Positions are never clamped; a node is "moved" from the first time
// the user places it until the lattice is built anew.
//
// The paint box shows a view of the picture (TPictureView): by default the whole of it, and
// then everything is exactly as described above. The lattice spans the picture columns that
// were in view when it was laid (its frame) and the paint box's pixels stand for those columns;
// while the view shows other columns, nodes are drawn and grabbed where their columns are now.
// In height the lattice spans the whole picture while every row is in view (on any frequency
// axis), lattice y standing for row y * N / H; laid over a view zoomed in frequency, the whole
// rows that view touches (TPictureView::LatticeRows), and Apply warps those rows only. Each
// node is drawn at its row's place in the view, each edge, straight between its nodes in the
// picture, as the curve it is on the screen.
#pragma once

#include "Bitmap.h"
#include "PaintSurface.h"
#include "PictureView.h"
#include "Progress.h"
#include "ReducedPicture.h"
#include "Warp.h"

#include <QPointF>
#include <QRect>

#include <memory>
#include <vector>

namespace tessaly {

class TGridNode {
public:
    // bLayout: placed by the program (the moved flag keeps its value), else by the user.
    void SetPosition(double x, double y, bool bLayout);
    // Within the node's box, all bounds inclusive: 7 x 7 pixels for the default half-sizes.
    bool HitTest(int x, int y) const;
    // A white 7 x 7 square with a cross through it, inside a black 9 x 9 square.
    void DrawMarker(QPainter& painter) const;

    double GetX() const { return m_dX; }
    double GetY() const { return m_dY; }
    bool IsMoved() const { return m_bMoved; }

private:
    double m_dX = 0.0;
    double m_dY = 0.0;
    int m_iHalfWidth = 3;
    int m_iHalfHeight = 3;
    bool m_bMoved = false;
};

// A lattice as the warp reads it: every node where it stands now (and whether it was moved),
// in the pixels of a box iBoxWidth x iBoxHeight that stood for the picture columns of frame
// when the lattice was laid.
struct TGridMoves {
    int iDimX = 0;
    int iDimY = 0;
    int iBoxWidth = 0;
    int iBoxHeight = 0;
    std::vector<std::vector<TGridNode>> nodes; // [i][j]: column i, row j
    TPictureView frame; // a frame made for another width than the picture's: the whole picture
};

// The mesh warp of the picture by the lattice: what lay under the regular lattice moves to
// where the nodes are now; the columns outside the frame stay as they were. The new picture,
// the old one left alone; null without a lattice or a box to scale from, after "Not enough
// memory!", or when the user cancelled (a large picture is warped in parts, asking between
// them).
std::unique_ptr<Bitmap> WarpedPicture(const Bitmap& picture, const TGridMoves& moves,
                                      Progress* pProgress, bool resample);

// What the warp changes: the pixels of a rectangle of the picture, its top left at (x0, y0);
// no pixels when it changes nothing.
struct TWarpedRect {
    int x0 = 0, y0 = 0;
    Bitmap pixels;
};
// WarpedPicture as the rectangle it changes, made beside the picture (a node moved changes the
// cells around it only): false where WarpedPicture is null. TakeWarpedRect then writes it into
// the picture in place. bWhole makes all of the lattice's columns, changed or not.
bool WarpedRect(const Bitmap& picture, const TGridMoves& moves, Progress* pProgress, bool resample,
                TWarpedRect& out, bool bWhole = false);
void TakeWarpedRect(Bitmap& picture, const TWarpedRect& rect);

// Where each pixel of WarpedPicture(picture, moves, .., resample) took its content from in
// picture (iWidth x iHeight): the warp's own cells asked of one pixel. Copies share what they
// read; any number of threads may ask at once.
class TWarpMapping {
public:
    TWarpMapping(int iWidth, int iHeight, const TGridMoves& moves, bool resample);

    // The point of the picture before the warp whose colour pixel (x, y) got: the nearest
    // pixel's coordinates, or the real point where resampled (its nearest pixel inside the
    // picture); a column outside the lattice's frame its own. False where the warp left black
    // (no cell reached it, or it read outside the picture or the frame), for a lattice the
    // warp refuses, and everywhere for one whose triangles, dragged far off, would take more
    // than 64 MB to find.
    bool Origin(int x, int y, TRealPoint& from) const;

private:
    struct Writes;
    std::shared_ptr<const Writes> m_pWrites; // null: no warp
    int m_iPictureWidth = 0, m_iHeight = 0;
    int m_iFirst = 0, m_iColumns = 0; // the frame's columns
    int m_iTop = 0, m_iRows = 0;      // and rows
    bool m_bResample = false;
};

class TGridedImage {
public:
    explicit TGridedImage(PaintSurface* pPaintBox);

    // The picture, read and written in place by the callers; Warp replaces it, so fetch it
    // anew each time.
    Bitmap* GetBitmap() { return m_pBitmap; }
    // Shows (and warps) a picture held by someone else, who keeps it alive while it is shown
    // here; null: the image's own again.
    void ShowPicture(Bitmap* pPicture);
    PaintSurface* GetPaintBox() { return m_pPaintBox; }

    // A regular lattice for the paint box's current size; below 2 either way, no lattice.
    void SetGridSize(int dimX, int dimY);
    void ClearGrid();
    bool HasGrid() const { return !m_ppNodes.empty(); }
    int DimX() const { return m_iDimX; }
    int DimY() const { return m_iDimY; }
    const TGridNode& Node(int i, int j) const { return m_ppNodes[i][j]; }
    // Sets a node as the program would (the command line's grid files): moved or not.
    void PlaceNode(int i, int j, double x, double y, bool bMoved);

    // The colour map the picture is drawn in (Grey, the default: as it is).
    void SetColourMap(TColourMap map) { m_colours = map; }
    TColourMap ColourMap() const { return m_colours; }
    // The view shown (held to the whole picture while its width is not the picture's). While no
    // node has been moved since the lattice was laid or applied, a new view lays it afresh over
    // the new view, with the same dimensions; otherwise the lattice stays with the columns it
    // was laid over (nothing moved is lost) and is drawn where they are in the new view, until
    // an Apply or a new grid size.
    void SetView(const TPictureView& view);
    TPictureView View() const;
    // The picture columns the lattice spans, as a view.
    TPictureView GridFrame() const;
    bool HasUnappliedMoves() const { return m_bUnapplied; }
    // Nodes that lie outside this rectangle of the paint box are drawn at the nearest point
    // inside it, over the others, and are grabbed there first (none when empty, the default).
    void SetReach(const QRect& reach) { m_reach = reach; }
    // Where node (i, j) is shown in the paint box under the current view, and where it stands
    // in the picture (column, row; the lattice's frame and height, whatever the display).
    QPointF ShownAt(int i, int j) const;
    QPointF PicturePlaceOf(int i, int j) const;
    // The node being dragged, as its column and row in the lattice; false when none.
    bool DraggedNode(int& i, int& j) const;

    // The picture stretched over the paint box, the lattice and the markers, and the hint
    // "<width> X <height>". Nothing without a lattice.
    void Paint();

    // Mouse events in paint-box pixels, whatever the button. Of several nodes under the
    // press, the one in the rightmost column wins, within it the topmost.
    void MouseDown(int x, int y);
    void MouseMove(int x, int y);
    void MouseUp(int x, int y);

    // Scales the lattice to the paint box's new size; a size of 0 either way changes nothing.
    void Resize();

    // The mesh warp: what lay under the regular lattice moves to where the nodes are now.
    // resample: smoothed grey samples instead of the nearest pixel's colour. Warped makes the
    // new picture and leaves this one alone: null without a lattice or a paint box to scale
    // from, or after "Not enough memory!". Warp puts the new picture in place and paints it;
    // false (the picture as it was) when it could not be made.
    std::unique_ptr<Bitmap> Warped(Progress* pProgress, bool resample) const;
    bool Warp(Progress* pProgress, bool resample);
    // A picture from Warped: the lattice's moves are then applied.
    void SetBitmap(std::unique_ptr<Bitmap> pBitmap);
    // The lattice as Warped reads it, and the word that its moves went into the picture shown
    // (warped by whoever holds it).
    TGridMoves Moves() const;
    void MovesApplied() { m_bUnapplied = false; }

private:
    std::unique_ptr<Bitmap> m_pOwnBitmap;
    Bitmap* m_pBitmap; // the picture shown: the own one, or one held elsewhere
    PaintSurface* m_pPaintBox;
    int m_iDimX = 0;
    int m_iDimY = 0;
    int m_iGridWidth = 0;
    int m_iGridHeight = 0;
    std::vector<std::vector<TGridNode>> m_ppNodes; // empty: no lattice
    TGridNode* m_pDragged = nullptr;

    // Whether the lattice's frame is the view shown: box pixels are then lattice pixels. The
    // columns alone: box x is then lattice x. The picture rows lattice y = 0 and H stand for.
    bool LatticeIsOnView() const;
    bool ColumnsOnView() const;
    void FrameRows(double& dTop, double& dEnd) const;
    // Lattice x and y of box x and y, and the box point where a node shows.
    double LatticeX(double x) const;
    double LatticeY(double y) const;
    QPointF ShownPoint(double x, double y) const;
    // A lattice edge from node a to node b, through the view's mapping.
    void DrawEdge(QPainter& painter, const TGridNode& a, const TGridNode& b) const;
    QPointF Shown(const TGridNode& node) const;
    QPointF Reachable(const QPointF& p) const;
    TGridNode* NodeShownAt(int x, int y, bool bAtReach);

    TPictureView m_view;      // what the paint box shows
    TPictureView m_gridFrame; // what it showed when the lattice was laid
    bool m_bUnapplied = false;
    QRect m_reach;
    TReducedPicture m_reduced;
    TColourMap m_colours = TColourMap::Grey;
};

} // namespace tessaly
