// TGridedImage: a picture shown in a paint box with a lattice of movable nodes over it.
//
// The lattice lives in paint-box pixels (origin top left, y downward) as doubles, stored by
// columns: node [i][j] is column i (0 = left), row j (0 = top). Built regular, node (i, j)
// stands at (i * W / (DimX - 1), j * H / (DimY - 1)) exactly, so the last column is at x = W,
// one past the last pixel. Positions are never clamped; a node is "moved" from the first time
// the user places it until the lattice is built anew.
#pragma once

#include "Bitmap.h"
#include "PaintSurface.h"
#include "Progress.h"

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

class TGridedImage {
public:
    explicit TGridedImage(PaintSurface* pPaintBox);

    // The picture, read and written in place by the callers; Warp replaces it, so fetch it
    // anew each time.
    Bitmap* GetBitmap() { return m_pBitmap.get(); }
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
    void SetBitmap(std::unique_ptr<Bitmap> pBitmap);

private:
    std::unique_ptr<Bitmap> m_pBitmap;
    PaintSurface* m_pPaintBox;
    int m_iDimX = 0;
    int m_iDimY = 0;
    int m_iGridWidth = 0;
    int m_iGridHeight = 0;
    std::vector<std::vector<TGridNode>> m_ppNodes; // empty: no lattice
    TGridNode* m_pDragged = nullptr;
};

} // namespace tessaly
