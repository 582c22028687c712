#include "BLOFFT.h"

#include "Block.h"
#include "Check.h"
#include "FftPlan.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace tessaly {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;
constexpr double q = 0.707106781186548; // the twiddles q(1 - i) and -q(1 + i)

constexpr int kForward = 0;
constexpr int kInverse = 1;

// For a power of two n: whether log2(n) is odd.
constexpr bool OddLog(int n) { return (n & 0xAAAAAAAA) != 0; }

// The transform of n >= 8 points runs its first three stages together when log2(n) is odd, its
// first two when even, and radix-4 passes from then on: the first of them has this span.
constexpr int FirstPassSpan(int n) { return OddLog(n) ? 8 : 4; }

// Where the radix-4 twiddles of span h start: the spans before it (4, 16, .. or 8, 32, .., as
// h's own) take 6 values per j each.
constexpr int Radix4Offset(int h) { return 2 * (h - FirstPassSpan(h)); }

// Values the radix-4 twiddles of an n-point transform take: less than 2n.
constexpr std::size_t Radix4Size(int n) { return n > 1 ? 2 * static_cast<std::size_t>(n) : 1; }

// Memory that runs out throws std::bad_alloc, here and everywhere below: the transforms run on
// the pool's workers, which hand it to the conversion that asked, and that refuses its work.
// The contract checks are for programming errors only.
std::unique_ptr<double[]> NewZeroed(std::size_t n) {
    return std::unique_ptr<double[]>(new double[n]());
}

// The twiddles of every stage: those of the stage with half-span h at offset h - 1 of pCos and
// pSin, and those of the radix-4 passes (see FillRadix4Twiddles).
struct StageTwiddles {
    const double* pCos;
    const double* pSin;
    const double* pRadix4;
};

// What one direction's kernel reads: tables and derived twiddles, owned by a cache or a plan.
struct KernelTables {
    const double* pStageCos;
    const double* pStageSin;
    const double* pRadix4;
    const int* pBitReversed;
    const double* pSplitCos; // forward only
    const double* pSplitSin;
    const double* CosTable; // inverse only: the N-point tables
    const double* SinTable;

    StageTwiddles Stages() const { return {pStageCos, pStageSin, pRadix4}; }
};

// The tables of one direction for Blocks of N values, and what the transforms derive from
// them once per build so that a transform itself reads everything contiguously.
struct DirectionTables {
    std::unique_ptr<double[]> SinTable;
    std::unique_ptr<double[]> CosTable;
    // For the n = N/2-point complex transform both directions run: the twiddles of each stage
    // side by side (stage with half-span h at offset h - 1, n - 1 values), and the bit-reversed
    // index of every point.
    std::unique_ptr<double[]> pStageCos;
    std::unique_ptr<double[]> pStageSin;
    std::unique_ptr<double[]> pRadix4; // the radix-4 passes' twiddles, from the two above
    std::unique_ptr<int[]> pBitReversed;
    // Forward only: (cos, -sin)(2*pi*k/N) for the split step, k = 1..P-1.
    std::unique_ptr<double[]> pSplitCos;
    std::unique_ptr<double[]> pSplitSin;

    void Allocate(int N) {
        SinTable = NewZeroed(N);
        CosTable = NewZeroed(N);
        const std::size_t iDerived = N / 2 > 0 ? N / 2 : 1;
        pStageCos = NewZeroed(iDerived);
        pStageSin = NewZeroed(iDerived);
        pRadix4 = NewZeroed(Radix4Size(N / 2));
        pBitReversed.reset(new int[iDerived]);
        pSplitCos = NewZeroed(iDerived);
        pSplitSin = NewZeroed(iDerived);
    }
    void Release() {
        SinTable.reset();
        CosTable.reset();
        pStageCos.reset();
        pStageSin.reset();
        pRadix4.reset();
        pBitReversed.reset();
        pSplitCos.reset();
        pSplitSin.reset();
    }
    // Builds the tables for P points (N/2 forward, N inverse) and everything derived.
    void Fill(int N, int iDirection);

    KernelTables View() const {
        return {pStageCos.get(), pStageSin.get(), pRadix4.get(),  pBitReversed.get(),
                pSplitCos.get(), pSplitSin.get(), CosTable.get(), SinTable.get()};
    }
};

// The cached tables of one thread, and the transforms' work arrays.
struct TableCache {
    DirectionTables tables;
    int TableSize = 0;       // Block size N the tables were built for; 0 = none
    int TableDirection = -1; // kForward, kInverse, or -1 before the first build
    int iBuilds = 0;

    // The transforms' work arrays, kept between calls and grown when a larger size comes.
    // Both in one allocation, di kWorkGap values past the end of dr: arrays a power of two
    // long, side by side, would put dr[j] and di[j] in the same first-level cache set, and the
    // wide stages, which touch four points of each a power of two apart, would then need more
    // lines of one set than it holds.
    std::unique_ptr<double[]> pWork;
    double* dr = nullptr;
    double* di = nullptr;
    std::size_t iScratch = 0;
};

// One cache per thread, so that transforms may run on several threads at once. The caches
// belong to this registry, not to their threads: a thread_local object with a destructor would
// make the C library register that destructor on the thread's first transform, and where that
// registration finds no memory the C library ends the process, past any catch. So a thread
// knows its cache by a plain pointer, and a thread that ends leaves its cache here. The
// threads that transform are the calling thread and the pool's workers, which live as long as
// the program; a cache left by a thread that ended goes to the next thread with the same
// std::thread::id (ids are unique among living threads only, and the system reuses them), so
// threads started and ended over and over reuse the caches of those before them. The static
// CTablesKiller releases them all at exit, after the pool's workers have been joined.
struct CacheRegistry {
    std::mutex mutex;
    std::vector<std::pair<std::thread::id, std::unique_ptr<TableCache>>> caches;
};
CacheRegistry s_registry;

thread_local TableCache* t_pCache = nullptr;

TableCache& Cache() {
    if (t_pCache) return *t_pCache;
    const std::thread::id id = std::this_thread::get_id();
    std::lock_guard lock(s_registry.mutex);
    for (auto& [owner, pCache] : s_registry.caches)
        if (owner == id) { // this thread has none yet: the one that had the id has ended
            t_pCache = pCache.get();
            return *t_pCache;
        }
    auto pNew = std::make_unique<TableCache>();
    s_registry.caches.emplace_back(id, std::move(pNew));
    t_pCache = s_registry.caches.back().second.get();
    return *t_pCache;
}

// For an n-point transform from tables of iTablePoints >= n points: twiddle j of the stage with
// half-span h is table entry (iTablePoints / 2h) * j = e^(-2*pi*i*j / 2h), except at j = 0,
// h/4, h/2 and 3h/4, where the exact 1, q(1 - i), -i and -q(1 + i) stand instead of the values
// the recurrence drifted to.
void FillStageTwiddles(int n, int iTablePoints, const double* SinTable, const double* CosTable,
                       double* pStageCos, double* pStageSin) {
    for (int h = 1; h < n; h *= 2) {
        const int iStride = iTablePoints / (2 * h);
        double* wr = pStageCos + h - 1;
        double* wi = pStageSin + h - 1;
        for (int j = 0; j < h; ++j) {
            wr[j] = CosTable[iStride * j];
            wi[j] = SinTable[iStride * j];
        }
        wr[0] = 1.0;
        wi[0] = 0.0;
        if (h >= 2) {
            wr[h / 2] = 0.0;
            wi[h / 2] = -1.0;
        }
        if (h >= 4) {
            wr[h / 4] = q;
            wi[h / 4] = -q;
            wr[3 * h / 4] = -q;
            wi[3 * h / 4] = -q;
        }
    }
}

// For each radix-4 span h (from FirstPassSpan(n), while 4h <= n) and j = 0 .. h-1: u = e^(-2*pi*i*j
// / 4h), u^2 and u^3, from the stage twiddles (u is the stage of half-span 2h's twiddle j, u^2 the
// one of half-span h; u^3 is that stage's twiddle 3j, or minus its twiddle 3j - 2h past the half
// turn), so the exact values stand where the stage twiddles have them. Stored as groups of four
// j: re u, im u, re u^2, im u^2, re u^3, im u^3, four values each.
void FillRadix4Twiddles(int n, const double* pStageCos, const double* pStageSin, double* pRadix4) {
    for (int h = FirstPassSpan(n); 4 * h <= n; h *= 4) {
        double* pSpan = pRadix4 + Radix4Offset(h);
        const double* w1r = pStageCos + h - 1;
        const double* w1i = pStageSin + h - 1;
        const double* w2r = pStageCos + 2 * h - 1;
        const double* w2i = pStageSin + 2 * h - 1;
        for (int j = 0; j < h; ++j) {
            double* g = pSpan + 24 * (j / 4) + j % 4;
            g[0] = w2r[j];
            g[4] = w2i[j];
            g[8] = w1r[j];
            g[12] = w1i[j];
            const int k = 3 * j;
            g[16] = k < 2 * h ? w2r[k] : -w2r[k - 2 * h];
            g[20] = k < 2 * h ? w2i[k] : -w2i[k - 2 * h];
        }
    }
}

void FillBitReversed(int M, int n, int* pIndex) {
    for (int i = 0; i < n; ++i) {
        int r = 0;
        for (int b = 0; b < M; ++b) r |= ((i >> b) & 1) << (M - 1 - b);
        pIndex[i] = r;
    }
}

// The split step's twiddles: odd k from the library functions, even k from the table.
void FillSplitTwiddles(int P, const double* SinTable, const double* CosTable, double* pSplitCos,
                       double* pSplitSin) {
    for (int k = 1; k < P; ++k) {
        if (k % 2 == 1) {
            pSplitCos[k] = std::cos(k * kPi / P);
            pSplitSin[k] = -std::sin(k * kPi / P);
        } else {
            pSplitCos[k] = CosTable[k / 2];
            pSplitSin[k] = SinTable[k / 2];
        }
    }
}

void DirectionTables::Fill(int N, int iDirection) {
    const int P = (iDirection == kForward) ? N / 2 : N;
    BuildTables(P, SinTable.get(), CosTable.get());
    // Both directions run a complex transform of n = N/2 points.
    const int n = N / 2;
    FillStageTwiddles(n, P, SinTable.get(), CosTable.get(), pStageCos.get(), pStageSin.get());
    FillRadix4Twiddles(n, pStageCos.get(), pStageSin.get(), pRadix4.get());
    if (n >= 1) FillBitReversed(Log2(n), n, pBitReversed.get());
    if (iDirection == kForward)
        FillSplitTwiddles(P, SinTable.get(), CosTable.get(), pSplitCos.get(), pSplitSin.get());
}

// The cache tells no size until its tables are whole: a build that runs out of memory leaves
// none, and the next transform builds again.
void EnsureTables(int N, int iDirection) {
    TableCache& c = Cache();
    if (c.TableSize == N && c.TableDirection == iDirection) return;
    c.tables.Release();
    c.TableSize = 0;
    c.TableDirection = -1;
    c.tables.Allocate(N);
    c.tables.Fill(N, iDirection);
    c.TableSize = N;
    c.TableDirection = iDirection;
    ++c.iBuilds;
}

constexpr std::size_t kWorkGap = 264; // 33 cache lines: dr[j] and di[j] half a page apart

void EnsureScratch(std::size_t n) {
    TableCache& c = Cache();
    if (c.iScratch >= n) return;
    c.pWork.reset();
    c.iScratch = 0;
    c.dr = c.di = nullptr;
    c.pWork = NewZeroed(2 * n + kWorkGap);
    c.dr = c.pWork.get();
    c.di = c.dr + n + kWorkGap;
    c.iScratch = n;
}

// (xr, xi) is the bottom value times the twiddle.
inline void Butterfly(double& tr, double& ti, double& br, double& bi, double xr, double xi) {
    br = tr - xr;
    bi = ti - xi;
    tr += xr;
    ti += xi;
}

// Stages 1 and 2 (half-spans 1 and 2) on the 4 points r[k] + i i[k]: doubles, or vectors whose
// lanes are runs of their own. Their twiddles are 1 and -i, applied without tables.
template <class T> inline void FourPointStages(T* r, T* i) {
    const T a0 = r[0] + r[1], a1 = r[0] - r[1], a2 = r[2] + r[3], a3 = r[2] - r[3];
    const T b0 = i[0] + i[1], b1 = i[0] - i[1], b2 = i[2] + i[3], b3 = i[2] - i[3];
    r[0] = a0 + a2;
    i[0] = b0 + b2;
    r[2] = a0 - a2;
    i[2] = b0 - b2;
    r[1] = a1 + b3; // bottom times -i: (b3, -a3)
    i[1] = b1 - a3;
    r[3] = a1 - b3;
    i[3] = b1 + a3;
}

// Stages 1 and 2 on each run of 4 points.
inline void FirstTwoStages(int n, double* re, double* im) {
    for (int g = 0; g < n; g += 4) FourPointStages(re + g, im + g);
}

// Transforms of fewer than 8 points: stages of half-span 1 and 2 one butterfly at a time.
inline void SmallStages(int n, double* re, double* im) {
    for (int t = 0; t + 1 < n; t += 2)
        Butterfly(re[t], im[t], re[t + 1], im[t + 1], re[t + 1], im[t + 1]);
    if (n < 4) return;
    Butterfly(re[0], im[0], re[2], im[2], re[2], im[2]);
    Butterfly(re[1], im[1], re[3], im[3], im[3], -re[3]);
}

// V4 values only pass between inlined functions of this file, so the ABI note on passing them
// by value does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

// Four doubles side by side. GCC's vector extension: one AVX2 register where the machine has it,
// two SSE2 registers otherwise.
using V4 = double __attribute__((vector_size(32)));

inline V4 Load(const double* p) {
    V4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void Store(double* p, V4 v) { std::memcpy(p, &v, sizeof v); }

// The split step for bin k (one double, or four bins side by side): bin k of the real sequence
// from bins k and P - k of the packed complex transform, (A, B) and (C, D), scaled by f.
template <class T> inline void SplitBin(T A, T B, T C, T D, T c, T s, double f, T& re, T& im) {
    re = (c * (B + D) + (A + C) + s * (A - C)) * f;
    im = (s * (B + D) + (B - D) - c * (A - C)) * f;
}

// The inverse's fold for bin k: with a = H[k], b = H[k+P] and the twiddle (c, -s) =
// e^(+2 pi i k / N), conj(Z[k]) = conj((a + b) + i e^(i theta) (a - b)).
template <class T> inline void FoldBin(T ar, T ai, T br, T bi, T c, T s, T& zr, T& zi) {
    const T dr = ar - br, di = ai - bi;
    zr = (ar + br) - (c * di - s * dr);
    zi = -((ai + bi) + (c * dr + s * di));
}

// Where a pass puts the four points p .. p+3 it has made: back in place, or, for the last pass
// of the inverse, into the output as they are wanted there.
struct InPlace {
    double* re;
    double* im;
    void operator()(int p, V4 r, V4 i) const {
        Store(re + p, r);
        Store(im + p, i);
    }
};

// The butterfly of four neighbouring pairs at top t and bottom b, twiddles (wr, wi).
template <class Sink>
inline void Butterfly4(const double* re, const double* im, int t, int b, const double* wr,
                       const double* wi, const Sink& out) {
    const V4 vbr = Load(re + b), vbi = Load(im + b), vwr = Load(wr), vwi = Load(wi);
    const V4 xr = vbr * vwr - vbi * vwi;
    const V4 xi = vbr * vwi + vbi * vwr;
    const V4 vtr = Load(re + t), vti = Load(im + t);
    out(b, vtr - xr, vti - xi);
    out(t, vtr + xr, vti + xi);
}

// One stage of half-span h (h >= 4, so whole vectors): top t0 + j pairs with bottom t0 + j + h.
template <class Sink>
inline void TableStage(int h, int n, const double* re, const double* im, const double* wr,
                       const double* wi, const Sink& out) {
    for (int t0 = 0; t0 < n; t0 += 2 * h)
        for (int j = 0; j < h; j += 4) Butterfly4(re, im, t0 + j, t0 + h + j, wr + j, wi + j, out);
}

// The twiddles u, u^2 and u^3 of four neighbouring j, from their group in a span's table.
struct Radix4Twiddles {
    V4 ur, ui, u2r, u2i, u3r, u3i;
    explicit Radix4Twiddles(const double* w)
        : ur(Load(w)), ui(Load(w + 4)), u2r(Load(w + 8)), u2i(Load(w + 12)), u3r(Load(w + 16)),
          u3i(Load(w + 20)) {}
};

// The radix-4 butterfly of the stages of half-spans h and 2h at the points j .. j+3 (and those
// h, 2h and 3h further on): with the twiddles u = e^(-2*pi*i*j / 4h), u^2 and u^3, the points
// x0 .. x3 become the 4-point transform of (x0, u^2 x1, u x2, u^3 x3), which is what the two
// stages give, with three twiddle products instead of four.
template <class Sink>
inline void Radix4Butterfly(int h, int j, const double* re, const double* im,
                            const Radix4Twiddles& u, const Sink& out) {
    const auto twiddled = [&](int k, V4 wr, V4 wi, V4& xr, V4& xi) {
        const V4 vr = Load(re + j + k * h), vi = Load(im + j + k * h);
        xr = vr * wr - vi * wi;
        xi = vr * wi + vi * wr;
    };
    const V4 ar = Load(re + j), ai = Load(im + j);
    V4 br, bi, cr, ci, dr, di;
    twiddled(1, u.u2r, u.u2i, br, bi);
    twiddled(2, u.ur, u.ui, cr, ci);
    twiddled(3, u.u3r, u.u3i, dr, di);
    const V4 t0r = ar + br, t0i = ai + bi, t1r = ar - br, t1i = ai - bi;
    const V4 t2r = cr + dr, t2i = ci + di, t3r = cr - dr, t3i = ci - di;
    out(j, t0r + t2r, t0i + t2i);
    out(j + 2 * h, t0r - t2r, t0i - t2i);
    out(j + h, t1r + t3i, t1i - t3r);     // t1 - i t3
    out(j + 3 * h, t1r - t3i, t1i + t3r); // t1 + i t3
}

// One radix-4 pass of span h over n points; tw holds the span's u, u^2 and u^3 for j = 0 .. h-1
// in groups of four j. Within a cache block the twiddles of a group are loaded once for every
// run of 4h points; over the whole array the runs go one after the other instead, since there
// the points of one group in all runs, a power of two apart, would crowd one cache set.
template <class Sink>
inline void Radix4Pass(int h, int n, const double* re, const double* im, const double* tw,
                       bool bWithinBlock, const Sink& out) {
    if (bWithinBlock) {
        for (int j0 = 0; j0 < h; j0 += 4) {
            const Radix4Twiddles u(tw + 6 * j0);
            for (int j = j0; j < n; j += 4 * h) Radix4Butterfly(h, j, re, im, u, out);
        }
        return;
    }
    for (int t0 = 0; t0 < n; t0 += 4 * h)
        for (int j0 = 0; j0 < h; j0 += 4)
            Radix4Butterfly(h, t0 + j0, re, im, Radix4Twiddles(tw + 6 * j0), out);
}

// Stages of half-span below the block size run block by block, each block finished while it
// sits in the first-level cache; the remaining stages then run over the whole array. The block
// size has n's parity of log2, so that both parts are whole radix-4 passes.
constexpr int CacheBlock(int n) { return OddLog(n) ? 512 : 1024; }

// The stages of half-span hFirst up to (not including) hEnd on n points, in radix-4 passes (hEnd
// is hFirst times a power of 4). The last pass puts its points into last.
template <class Sink>
inline void Passes(int hFirst, int hEnd, int n, double* re, double* im, const StageTwiddles& w,
                   const Sink& last) {
    const bool bWithinBlock = n <= CacheBlock(n);
    for (int h = hFirst; 4 * h <= hEnd; h *= 4) {
        const double* tw = w.pRadix4 + Radix4Offset(h);
        if (4 * h == hEnd) Radix4Pass(h, n, re, im, tw, bWithinBlock, last);
        else Radix4Pass(h, n, re, im, tw, bWithinBlock, InPlace{re, im});
    }
}

// The radix-4 passes of an n-point transform (n >= 16) after its first stages; the last pass
// puts its points into last (at their indices in the whole array).
template <class Sink>
inline void RadixFourPasses(int n, double* re, double* im, const StageTwiddles& w,
                            const Sink& last) {
    const int h0 = FirstPassSpan(n), iBlock = CacheBlock(n);
    if (n <= iBlock) {
        Passes(h0, n, n, re, im, w, last);
        return;
    }
    for (int b = 0; b < n; b += iBlock)
        Passes(h0, iBlock, iBlock, re + b, im + b, w, InPlace{re + b, im + b});
    Passes(iBlock, n, n, re, im, w, last);
}

// All stages of the decimation-in-time transform on bit-reversed input, unscaled.
inline void Butterflies(int n, double* re, double* im, const StageTwiddles& w) {
    if (n < 8) {
        SmallStages(n, re, im);
        return;
    }
    FirstTwoStages(n, re, im);
    if (OddLog(n)) TableStage(4, n, re, im, w.pCos + 3, w.pSin + 3, InPlace{re, im});
    if (n >= 16) RadixFourPasses(n, re, im, w, InPlace{re, im});
}

} // namespace

void BuildTables(int P, double* SinTable, double* CosTable) {
    const double c1 = std::cos(kTwoPi / P);
    const double s1 = -std::sqrt(1.0 - c1 * c1);
    double c = 1.0, s = 0.0;
    for (int t = 0; t < P; ++t) {
        CosTable[t] = c;
        SinTable[t] = s;
        const double cNext = c * c1 - s * s1;
        s = c * s1 + s * c1;
        c = cNext;
    }
}

void BitReverse(int n, double* re, double* im) {
    int j = 0;
    for (int i = 0; i < n - 1; ++i) {
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
        int m = n / 2;
        while (m <= j) {
            j -= m;
            m /= 2;
        }
        j += m;
    }
}

void ComplexFFT(int M, int n, bool bInverse, double* re, double* im, const double* SinTable,
                const double* CosTable) {
    TS_ASSERT((1 << M) == n);
    BitReverse(n, re, im);
    if (bInverse)
        for (int i = 0; i < n; ++i) im[i] = -im[i];
    std::unique_ptr<double[]> pStageCos = NewZeroed(n), pStageSin = NewZeroed(n);
    std::unique_ptr<double[]> pRadix4 = NewZeroed(Radix4Size(n));
    FillStageTwiddles(n, n, SinTable, CosTable, pStageCos.get(), pStageSin.get());
    FillRadix4Twiddles(n, pStageCos.get(), pStageSin.get(), pRadix4.get());
    Butterflies(n, re, im, {pStageCos.get(), pStageSin.get(), pRadix4.get()});
    // The inverse conjugates its output back through the sign of the imaginary scale.
    const double dScale = 1.0 / std::sqrt(static_cast<double>(n));
    const double dImagScale = bInverse ? -dScale : dScale;
    for (int i = 0; i < n; ++i) {
        re[i] *= dScale;
        im[i] *= dImagScale;
    }
}

void SplitReal(int P, const double* SinTable, const double* CosTable, double* re, double* im) {
    std::unique_ptr<double[]> RealDummy = NewZeroed(P + 1), ImagDummy = NewZeroed(P + 1);
    std::unique_ptr<double[]> pSplitCos = NewZeroed(P), pSplitSin = NewZeroed(P);
    FillSplitTwiddles(P, SinTable, CosTable, pSplitCos.get(), pSplitSin.get());
    const double dRootHalf = 1.0 / std::sqrt(2.0);
    RealDummy[0] = (re[0] + im[0]) * dRootHalf;
    RealDummy[P] = (re[0] - im[0]) * dRootHalf;
    for (int k = 1; k < P; ++k) {
        SplitBin(re[k], im[k], re[P - k], im[P - k], pSplitCos[k], pSplitSin[k], dRootHalf,
                 RealDummy[k], ImagDummy[k]);
    }
    for (int k = 0; k <= P; ++k) {
        re[k] = RealDummy[k];
        im[k] = ImagDummy[k];
    }
}

namespace {

void Empty(TableCache& c) {
    c.tables.Release();
    c.TableSize = 0;
    c.TableDirection = -1;
    c.pWork.reset();
    c.dr = c.di = nullptr;
    c.iScratch = 0;
}

} // namespace

void FreeTables() {
    if (t_pCache) Empty(*t_pCache);
}

// The caches themselves stay (a thread's pointer to its own stays good): what they hold goes.
CTablesKiller::~CTablesKiller() {
    std::lock_guard lock(s_registry.mutex);
    for (auto& entry : s_registry.caches) Empty(*entry.second);
}

int TableBuildCount() { return Cache().iBuilds; }

namespace {
CTablesKiller s_TablesKiller;
} // namespace

// The two transform cores below are built twice, for AVX2 and for the base architecture, and
// the loader picks one for the machine. Neither build contracts products into FMA, so both give
// the same bits. flatten compiles every helper into each build.
namespace {

using V4Index = long long __attribute__((vector_size(32)));

// Lanes picked by constant indices: GCC's shuffle builtin, or clang's. Clang (the fuzz build)
// makes the base architecture's build only: its clones would pass vectors between AVX2 and
// base code, which it refuses.
#ifdef __clang__
#define TS_SHUFFLE2(a, b, i, j, k, l) __builtin_shufflevector(a, b, i, j, k, l)
#define TS_FLATTEN_CLONES
#else
#define TS_SHUFFLE2(a, b, i, j, k, l) __builtin_shuffle(a, b, V4Index{i, j, k, l})
#define TS_FLATTEN_CLONES [[gnu::target_clones("avx2", "default"), gnu::flatten]]
#endif

inline V4 Reversed(V4 v) { return TS_SHUFFLE2(v, v, 3, 2, 1, 0); }

// Rows of the 4 x 4 matrix whose columns are a, b, c and d.
inline void Transpose(V4& a, V4& b, V4& c, V4& d) {
    const V4 t0 = TS_SHUFFLE2(a, b, 0, 4, 2, 6), t1 = TS_SHUFFLE2(a, b, 1, 5, 3, 7);
    const V4 t2 = TS_SHUFFLE2(c, d, 0, 4, 2, 6), t3 = TS_SHUFFLE2(c, d, 1, 5, 3, 7);
    a = TS_SHUFFLE2(t0, t2, 0, 1, 4, 5);
    b = TS_SHUFFLE2(t1, t3, 0, 1, 4, 5);
    c = TS_SHUFFLE2(t0, t2, 2, 3, 6, 7);
    d = TS_SHUFFLE2(t1, t3, 2, 3, 6, 7);
}

// Points j .. j+3 of a transform's input, as (re, im) of four lanes: from the interleaved real
// values of the forward transform (z[j] = x[2j] + i*x[2j+1]), or from separate arrays.
// The interleaved source also sums x[2j] - x[2j+1] over the lines read, for bin N/2.
struct InterleavedPoints {
    const double* x;
    V4 alternating = {0.0, 0.0, 0.0, 0.0};
    void Line(int j, V4& r, V4& i) {
        const V4 a = Load(x + 2 * j), b = Load(x + 2 * j + 4);
        r = TS_SHUFFLE2(a, b, 0, 2, 4, 6);
        i = TS_SHUFFLE2(a, b, 1, 3, 5, 7);
        alternating += r - i;
    }
};

struct SeparatePoints {
    const double* re;
    const double* im;
    void Line(int j, V4& r, V4& i) {
        r = Load(re + j);
        i = Load(im + j);
    }
};

// The last pass of the inverse: the points' real and minus imaginary parts, scaled, as the
// output's even and odd values.
struct ScaledInterleaved {
    double* X;
    double scale;
    void operator()(int p, V4 r, V4 i) const {
        const V4 even = r * scale, odd = i * -scale;
        Store(X + 2 * p, TS_SHUFFLE2(even, odd, 0, 4, 1, 5));
        Store(X + 2 * p + 4, TS_SHUFFLE2(even, odd, 2, 6, 3, 7));
    }
};

// Stage 3 on the 8 points after stages 1 and 2 on each half: point k pairs with k + 4 through
// the twiddle e^(-2*pi*i*k/8), that is 1, q(1 - i), -i and -q(1 + i).
inline void EightPointStage(V4* r, V4* i) {
    const V4 vq = {q, q, q, q};
    const V4 xr[4] = {r[4], (r[5] + i[5]) * vq, i[6], (i[7] - r[7]) * vq};
    const V4 xi[4] = {i[4], (i[5] - r[5]) * vq, -r[6], -(r[7] + i[7]) * vq};
    for (int k = 0; k < 4; ++k) {
        r[k + 4] = r[k] - xr[k];
        i[k + 4] = i[k] - xi[k];
        r[k] += xr[k];
        i[k] += xi[k];
    }
}

// The bit-reversed gather and the first stages in one pass, for n >= 16 points: point p is
// source point pRev[p]. Runs of kRun points (4: two stages; 8: three) go four side by side in
// the vector lanes and are turned back into rows at the end. The four runs are those at p0,
// p0 + n/2, p0 + n/4 and p0 + 3n/4 (p0 < n/4): their element e comes from source points
// pRev[p0 + e] .. pRev[p0 + e] + 3, so every point read is used. (Runs side by side in order
// would read sixteen lines a power of two apart, which the first-level cache cannot hold at
// once for large n.)
template <int kRun, class Source>
inline void GatherFirstStages(int n, Source& src, const int* pRev, double* __restrict re,
                              double* __restrict im) {
    const int iRunOffset[4] = {pRev[0], pRev[1], pRev[2], pRev[3]}; // 0, n/2, n/4, 3n/4
    for (int p0 = 0; p0 < n / 4; p0 += kRun) {
        V4 r[kRun], i[kRun];
        for (int e = 0; e < kRun; ++e) src.Line(pRev[p0 + e], r[e], i[e]);
        for (int g = 0; g < kRun; g += 4) FourPointStages(r + g, i + g);
        if constexpr (kRun == 8) EightPointStage(r, i);
        for (int g = 0; g < kRun; g += 4) {
            Transpose(r[g], r[g + 1], r[g + 2], r[g + 3]);
            Transpose(i[g], i[g + 1], i[g + 2], i[g + 3]);
            for (int l = 0; l < 4; ++l) {
                Store(re + p0 + iRunOffset[l] + g, r[g + l]);
                Store(im + p0 + iRunOffset[l] + g, i[g + l]);
            }
        }
    }
}

// The whole transform of n >= 16 points from the source: the gather with the first stages, then
// the radix-4 passes, the last of them into last.
template <class Source, class Sink>
inline void GatheredTransform(int n, Source& src, const int* pRev, double* re, double* im,
                              const StageTwiddles& w, const Sink& last) {
    if (OddLog(n)) GatherFirstStages<8>(n, src, pRev, re, im);
    else GatherFirstStages<4>(n, src, pRev, re, im);
    RadixFourPasses(n, re, im, w, last);
}

// Sum of x[2j] - x[2j+1] over the n values: the transform's bin N/2, unscaled.
inline double AlternatingSum(int n, const double* x) {
    double S = 0.0;
    for (int i = 0; i + 2 <= n; i += 2) S += x[i] - x[i + 1];
    return S;
}

// The forward transform of the Block's N = 2P values X, in place. The 1/sqrt(P) of the complex
// transform and the 1/sqrt(2) of the split step are applied together as 1/sqrt(N).
TS_FLATTEN_CLONES void RealForward(int P, double* X, const KernelTables& c, double* dr,
                                   double* di) {
    // z[j] = x[2j] + i*x[2j+1], written in order and read in bit-reversed order: scattered
    // writes at power-of-two distances would keep evicting each other from the cache.
    const int* pRev = c.pBitReversed;
    double S;
    if (P >= 16) {
        InterleavedPoints source{X};
        GatheredTransform(P, source, pRev, dr, di, c.Stages(), InPlace{dr, di});
        const V4 a = source.alternating;
        S = (a[0] + a[1]) + (a[2] + a[3]);
    } else {
        S = AlternatingSum(2 * P, X);
        for (int p = 0; p < P; ++p) {
            dr[p] = X[2 * pRev[p]];
            di[p] = X[2 * pRev[p] + 1];
        }
        Butterflies(P, dr, di, c.Stages());
    }

    const double f = 1.0 / std::sqrt(static_cast<double>(2 * P));
    const double* sc = c.pSplitCos;
    const double* ss = c.pSplitSin;
    int k = 1;
    for (; k + 4 <= P; k += 4) {
        const V4 A = Load(dr + k), B = Load(di + k);
        const V4 C = Reversed(Load(dr + P - k - 3)), D = Reversed(Load(di + P - k - 3));
        V4 vre, vim;
        SplitBin(A, B, C, D, Load(sc + k), Load(ss + k), f, vre, vim);
        Store(X + k, vre);
        Store(X + P + k, vim);
    }
    for (; k < P; ++k)
        SplitBin(dr[k], di[k], dr[P - k], di[P - k], sc[k], ss[k], f, X[k], X[P + k]);
    X[0] = 2.0 * (dr[0] + di[0]) * f;
    X[P] = 2.0 * S / std::sqrt(static_cast<double>(2 * P));
}

// The inverse of the packed spectrum X of N = 2P values, in place. With H the Hermitian
// spectrum of N bins (H[0] = X[0], H[P] = X[P], H[k] = X[k] and H[N-k] = conj X[k] below P),
// the result is x[n] = sum H[k] e^(+2*pi*i*kn/N) / (2*sqrt(N)). Its even and odd values are the
// real and imaginary parts of the P-point transform of
//   Z[k] = (H[k] + H[k+P]) + i * e^(+2*pi*i*k/N) * (H[k] - H[k+P]),
// which runs through the forward butterflies as conj(Z), conjugated back at the end. The
// twiddles e^(2*pi*i*k/N) are entries k of the N-point tables.
// Z[k] and Z[P-k] for 0 < k < P/2 (or Z[P/2] alone) read the same four values of the packed
// spectrum X: H[k] = (X[k], X[P+k]) and H[P-k] = (X[P-k], X[N-k]). So Z can take their places,
// Zr[k] at X[k] and Zi[k] at X[P+k], which leaves X as the separate arrays (X, X + P) of Z.
// That spares a pass over the work arrays, but the two halves of X lie a multiple of 4 KB apart:
// from kFoldInPlaceBelow points on, the gather's lines of both would crowd one cache set, and Z
// goes to the work arrays instead.
constexpr int kFoldInPlaceBelow = 2048;

inline void FoldInPlace(int N, double* X, const double* cosK, const double* sinK) {
    const int P = N / 2;
    const double x0 = X[0], xP = X[P]; // H[0] and H[P] are real
    X[0] = x0 + xP;
    X[P] = -(x0 - xP);
    int k = 1;
    for (; k + 4 <= P / 2; k += 4) { // bins k .. k+3, and P-k-3 .. P-k
        const int m = P - k - 3;
        const V4 hr = Load(X + k), hi = Load(X + P + k);     // H[k]
        const V4 mr = Load(X + m), mi = Load(X + N - k - 3); // H[m]
        V4 zr, zi, wr, wi;
        FoldBin(hr, hi, Reversed(mr), -Reversed(mi), Load(cosK + k), Load(sinK + k), zr, zi);
        FoldBin(mr, mi, Reversed(hr), -Reversed(hi), Load(cosK + m), Load(sinK + m), wr, wi);
        Store(X + k, zr);
        Store(X + P + k, zi);
        Store(X + m, wr);
        Store(X + N - k - 3, wi);
    }
    for (; k <= P / 2; ++k) {
        const int m = P - k;
        const double hr = X[k], hi = X[P + k], mr = X[m], mi = X[N - k];
        FoldBin(hr, hi, mr, -mi, cosK[k], sinK[k], X[k], X[P + k]);
        if (m != k) FoldBin(mr, mi, hr, -hi, cosK[m], sinK[m], X[m], X[N - k]);
    }
}

TS_FLATTEN_CLONES void RealInverse(int N, double* X, const KernelTables& c, double* zr,
                                   double* zi) {
    const double c2 = 1.0 / (2.0 * std::sqrt(static_cast<double>(N)));
    if (N == 1) { // no bins below N/2: only half of X[0] as the alternating term is left
        X[0] *= c2;
        return;
    }
    const int P = N / 2;
    const double* cosK = c.CosTable;
    const double* sinK = c.SinTable; // -sin(2*pi*k/N)
    const int* pRev = c.pBitReversed;
    if (P >= 16 && P < kFoldInPlaceBelow) {
        FoldInPlace(N, X, cosK, sinK);
        SeparatePoints source{X, X + P};
        GatheredTransform(P, source, pRev, zr, zi, c.Stages(), ScaledInterleaved{X, c2});
        return;
    }
    // Z in natural order in the upper halves of the work arrays, then bit-reversed below.
    double* Zr = zr + P;
    double* Zi = zi + P;
    Zr[0] = X[0] + X[P]; // H[0] and H[P] are real
    Zi[0] = -(X[0] - X[P]);
    int k = 1;
    for (; k + 4 <= P; k += 4) {
        const V4 ar = Load(X + k), ai = Load(X + P + k); // H[k]
        const V4 br = Reversed(Load(X + P - k - 3));     // H[k+P] = conj H[P-k]
        const V4 bi = -Reversed(Load(X + N - k - 3));
        V4 vzr, vzi;
        FoldBin(ar, ai, br, bi, Load(cosK + k), Load(sinK + k), vzr, vzi);
        Store(Zr + k, vzr);
        Store(Zi + k, vzi);
    }
    for (; k < P; ++k) FoldBin(X[k], X[P + k], X[P - k], -X[N - k], cosK[k], sinK[k], Zr[k], Zi[k]);
    if (P >= 16) {
        SeparatePoints source{Zr, Zi};
        GatheredTransform(P, source, pRev, zr, zi, c.Stages(), ScaledInterleaved{X, c2});
        return;
    }
    for (int p = 0; p < P; ++p) {
        zr[p] = Zr[pRev[p]];
        zi[p] = Zi[pRev[p]];
    }
    Butterflies(P, zr, zi, c.Stages());
    for (int m = 0; m < P; ++m) {
        X[2 * m] = zr[m] * c2;
        X[2 * m + 1] = -zi[m] * c2;
    }
}

} // namespace

Block& Block::FFT() {
    const int N = m_iSize;
    Log2(N / 2);
    EnsureTables(N, kForward);
    EnsureScratch(N / 2);
    RealForward(N / 2, m_pData.get(), Cache().tables.View(), Cache().dr, Cache().di);
    m_dStep = 1.0 / (N * m_dStep);
    m_eDomain = dmComp;
    return *this;
}

Block& Block::IFFT() {
    const int N = m_iSize;
    Log2(N);
    EnsureTables(N, kInverse);
    EnsureScratch(N);
    RealInverse(N, m_pData.get(), Cache().tables.View(), Cache().dr, Cache().di);
    m_dStep = 1.0 / (N * m_dStep);
    m_eDomain = dmTime;
    return *this;
}

} // namespace tessaly

namespace tessaly {

struct FftPlan::Tables : DirectionTables {};

FftPlan::FftPlan(int iSize) : m_iSize(iSize) {}

FftPlan::~FftPlan() = default;

void FftPlan::Build() {
    m_pForward = std::make_unique<Tables>();
    m_pInverse = std::make_unique<Tables>();
    for (auto [pTables, iDirection] :
         {std::pair{m_pForward.get(), kForward}, std::pair{m_pInverse.get(), kInverse}}) {
        pTables->Allocate(m_iSize);
        pTables->Fill(m_iSize, iDirection);
    }
}

const FftPlan* FftPlan::ForSize(int iSize) {
    TS_ASSERT(iSize >= 2);
    Log2(iSize);
    static std::mutex s_mutex;
    static std::map<int, std::unique_ptr<FftPlan>> s_plans;
    std::lock_guard lock(s_mutex);
    try {
        std::unique_ptr<FftPlan>& pPlan = s_plans[iSize];
        if (!pPlan) {
            std::unique_ptr<FftPlan> pNew(new FftPlan(iSize));
            pNew->Build();
            pPlan = std::move(pNew);
        }
        return pPlan.get();
    } catch (const std::bad_alloc&) { // a later call tries again
        return nullptr;
    }
}

// The work arrays are the calling thread's, shared with its Block transforms.
void FftPlan::Forward(double* pValues) const {
    EnsureScratch(m_iSize / 2);
    RealForward(m_iSize / 2, pValues, m_pForward->View(), Cache().dr, Cache().di);
}

void FftPlan::Inverse(double* pValues) const {
    EnsureScratch(m_iSize);
    RealInverse(m_iSize, pValues, m_pInverse->View(), Cache().dr, Cache().di);
}

} // namespace tessaly
