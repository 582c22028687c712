// The pieces of the mesh warp: each cell of the lattice with a moved corner is split along its
// lower-left to upper-right diagonal into two triangles, and every pixel of a triangle of the
// moved lattice takes the colour found at the matching point of the regular lattice's triangle
// in the old picture (inverse mapping).
#pragma once

#include "Bitmap.h"

namespace tessaly {

struct TRealPoint {
    double x = 0.0;
    double y = 0.0;
};

// p0 anchors the affine map between two triangles.
struct TTriangle {
    TRealPoint p0, p1, p2;
};

// The linear part of an affine map: x' = a11 x + a12 y, y' = a21 x + a22 y.
struct TMatrix2 {
    double a11 = 0.0, a12 = 0.0, a21 = 0.0, a22 = 0.0;
};

// The linear part of the map taking dest onto src (anchored at p0); false, and out untouched,
// when dest has no area.
bool SolveTriangleMap(const TTriangle& dest, const TTriangle& src, TMatrix2& out);

// The vertices by ascending y; among equal y they keep the order p0, p1, p2.
void SortVerticesByY(const TTriangle& t, TRealPoint& top, TRealPoint& mid, TRealPoint& bottom);

// Where the edge from a to b (a.y <= b.y) meets the scan line y; false when it does not.
bool EdgeX(const TRealPoint& a, const TRealPoint& b, double y, double& out);

// from + (3 - 2a) a^2 (to - from)
inline double SmoothStep(double a, double from, double to) {
    return from + (3.0 - 2.0 * a) * a * a * (to - from);
}

// Grey sample at q blended from its four neighbours with SmoothStep weights; neighbours outside
// the picture count as white. A sample falling on a grey pixel (v, v, v) gives v exactly.
Color SampleSmoothed(const Bitmap& source, const TRealPoint& q);

void ScaleTriangle(TTriangle& t, double sy, double sx);

// Fills the pixels of dest (those whose whole-number coordinates lie inside it or on its
// border) in the target with samples of the source taken in src: the nearest pixel's colour
// (black outside the source) or, with resample, SampleSmoothed. Writes outside the target are
// dropped; only target rows y0 .. y1 - 1 are written.
void WarpTriangle(const TTriangle& dest, const TTriangle& src, const Bitmap& source, bool resample,
                  Bitmap& target, int y0, int y1);
inline void WarpTriangle(const TTriangle& dest, const TTriangle& src, const Bitmap& source,
                         bool resample, Bitmap& target) {
    WarpTriangle(dest, src, source, resample, target, 0, target.Height());
}

} // namespace tessaly
