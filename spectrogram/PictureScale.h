// Where a spectrogram picture's pixels lie in time and frequency, and what a grey stands for.
// A picture N rows high was made from frames of 2N samples, N apart: column x is the frame
// that starts at sample x * N, row y is bin N - 1 - y (bin 0 at the bottom), and bin k lies at
// k * rate / (2N) Hz.
#pragma once

namespace tessaly {

// Time along a picture is where its columns are heard: column x is heard most at the middle of
// its frame, sample (x + 1) N. On the continuous scale of the view (column x spans places
// [x, x + 1)) that middle is place x + 0.5, so place p stands for sample frame (p + 0.5) N, and
// the scale's left edge for half a frame: the first N / 2 samples lie left of place 0.
inline double FrameAtPlace(double dPlace, int N) { return (dPlace + 0.5) * N; }
inline double PlaceAtFrame(double dFrame, int N) { return N > 0 ? dFrame / N - 0.5 : 0.0; }
inline double SecondsAtPlace(double dPlace, int N, int iRate) {
    return iRate > 0 ? FrameAtPlace(dPlace, N) / iRate : 0.0;
}
inline double PlaceAtSeconds(double dSeconds, int N, int iRate) {
    return PlaceAtFrame(dSeconds * iRate, N);
}
// The time a whole column stands for: its frame's centre, (x + 1) N / rate.
inline double SecondsOfColumn(int iColumn, int N, int iRate) {
    return SecondsAtPlace(iColumn + 0.5, N, iRate);
}
inline double HertzAtRow(double dRow, int N, int iRate) {
    return N > 0 ? (N - 1 - dRow) * iRate / (2.0 * N) : 0.0;
}
inline double RowAtHertz(double dHertz, int N, int iRate) {
    return iRate > 0 ? N - 1 - dHertz * 2.0 * N / iRate : 0.0;
}

// The level of grey u (0 .. 255) against the loudest of its channel (grey 255): in log scale
// (u - 255) * range / 255 dB, in linear scale the ratio u / 255.
inline double DecibelsOfGrey(int u, double dRangeDb) { return (u - 255) * dRangeDb / 255.0; }
inline double RatioOfGrey(int u) { return u / 255.0; }

} // namespace tessaly
