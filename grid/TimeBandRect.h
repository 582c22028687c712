// A rectangle of time and frequency over a spectrogram picture, as the edit command takes it,
// and the pixels it holds. Column x is in it when its frame's centre, (x + 1) N / rate seconds
// (frame x spans samples x N .. x N + 2N), lies in [dT0, dT1]; bin k (row N - 1 - k) when
// k rate / 2N Hz lies in [dF0, dF1]. Both ends count: each position is one product of whole
// numbers divided once, so a bound typed as the decimal of a column's or bin's position meets
// it exactly.
#pragma once

#include "PixelEdits.h"

namespace tessaly {

struct TTimeBandRect {
    double dT0 = 0.0, dT1 = 0.0; // seconds
    double dF0 = 0.0, dF1 = 0.0; // Hz
};

// Columns x0 .. x1 and bins k0 .. k1, both inclusive; empty when no pixel is in the rectangle.
struct TRectPixels {
    int x0 = 0, x1 = -1;
    int k0 = 0, k1 = -1;
    bool IsEmpty() const { return x1 < x0 || k1 < k0; }
};

// The pixels of a picture iWidth columns wide and N rows high (bin k at row N - 1 - k) that lie
// in the rectangle, at the sample rate iRate.
TRectPixels PixelsInRect(const TTimeBandRect& rect, int iWidth, int N, int iRate);

// The runs of those pixels: one for each column, rows N - 1 - k1 .. N - 1 - k0.
TPixelRuns RunsOf(const TRectPixels& pixels, int N);

} // namespace tessaly
