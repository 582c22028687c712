// The radix-2 FFT behind Block::FFT and Block::IFFT, and its cached trigonometric tables.
//
// Tables hold, for t = 0..P-1, CosTable[t] = cos(2*pi*t/P) and SinTable[t] = -sin(2*pi*t/P), so
// that entry t is the twiddle e^(-2*pi*i*t/P). FFT of a Block of N values uses P = N/2 points,
// IFFT uses P = N. One set of tables is cached, keyed by (N, direction): runs of same-size,
// same-direction transforms build them once; alternating directions or sizes rebuild every time.
// Each thread has a cache of its own, so transforms may run on several threads at once.
#pragma once

namespace tessaly {

// Fills entries 0..P-1 by a rotation recurrence: one cosine and one square root per table.
void BuildTables(int P, double* SinTable, double* CosTable);

// Bit-reversal permutation of n = 2^M points, both arrays alike.
void BitReverse(int n, double* re, double* im);

// Unitary complex transform of n = 2^M points in place, scaled by 1/sqrt(n) either way. The
// tables must have been built for P = n points.
void ComplexFFT(int M, int n, bool bInverse, double* re, double* im, const double* SinTable,
                const double* CosTable);

// re/im hold the P-point ComplexFFT of z[j] = x[2j] + i*x[2j+1]; afterwards re[0..P] and
// im[0..P] hold bins 0..P of the real sequence x of N = 2P values, bins 1..P-1 scaled by
// 2/sqrt(N) and bins 0 and P by 1/sqrt(N). re and im need room for P + 1 values. The tables
// must have been built for P points.
void SplitReal(int P, const double* SinTable, const double* CosTable, double* re, double* im);

// Releases the cached tables (and the transforms' scratch memory).
void FreeTables();

// The one static instance releases the tables at program exit.
class CTablesKiller {
public:
    CTablesKiller() {}
    ~CTablesKiller();
};

// How many times this thread's cached tables have been built.
int TableBuildCount();

} // namespace tessaly
