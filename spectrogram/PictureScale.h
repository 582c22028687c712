// Where a spectrogram picture's pixels lie in time and frequency, and what a grey stands for.
// A picture N rows high was made from frames of 2N samples, N apart: column x is the frame
// that starts at sample x * N, row y is bin N - 1 - y (bin 0 at the bottom), and bin k lies at
// k * rate / (2N) Hz.
#pragma once

namespace tessaly {

inline double SecondsAtColumn(double dColumn, int N, int iRate) {
    return iRate > 0 ? dColumn * N / iRate : 0.0;
}
inline double ColumnAtSeconds(double dSeconds, int N, int iRate) {
    return N > 0 ? dSeconds * iRate / N : 0.0;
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
