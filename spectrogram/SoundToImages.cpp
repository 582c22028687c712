#include "Spectrogram.h"

#include "Cancel.h"
#include "Memory.h"
#include "Messages.h"
#include "Parallel.h"
#include "SoundFile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

namespace tessaly {
namespace {

// A dummy bar for callers that show no progress.
class NoProgress : public Progress {};

// The grey value of a level L. The loudest level H maps to 255 exactly, and nothing maps
// above it: in log scale u = 255 - (H - L) * 255 / range, in linear scale u = L * 255 / H.
class GreyMapping {
public:
    GreyMapping(bool bLog, double dHighest, double dRange)
        : m_bLog(bLog), m_dHighest(dHighest),
          m_dScale(bLog ? (dRange != 0.0 ? 255.0 / dRange : 1.0) : 255.0 / dHighest),
          m_dTop(bLog && dRange != 0.0 ? 255.0 : 0.0) {}

    // The grey of every level within e of L, or -1 when they do not all have one. The grey
    // never falls as the level rises (but for a negative range, left in doubt), so it is
    // decided by where the interval's ends fall; inside, u is computed once, with room for
    // the rounding of the computation itself.
    int OfEveryLevelNear(double L, double e) const {
        if (m_dScale < 0.0) return -1;
        if (!(L + e < m_dHighest)) {
            const int v = (*this)(L - e);
            return (*this)(L + e) == v ? v : -1;
        }
        const double u = m_bLog ? m_dTop - (m_dHighest - L) * m_dScale : L * m_dScale;
        const double du = e * m_dScale * (1.0 + 1e-6) +
                          1e-9 * (1.0 + std::abs(u) + std::abs(m_dHighest * m_dScale));
        if (u + du <= 0.0) return 0;
        if (u - du <= 0.0 || u + du >= 256.0) return -1;
        const double f = std::floor(u - du);
        return f == std::floor(u + du) ? static_cast<int>(f) : -1;
    }

    int operator()(double L) const {
        if (L >= m_dHighest) return m_bLog ? static_cast<int>(m_dTop) : 255; // exactly, no rounding
        const double u = m_bLog ? m_dTop - (m_dHighest - L) * m_dScale : L * m_dScale;
        if (!(u > 0.0)) return 0;
        if (u < 256.0) return static_cast<int>(u);
        // A negative range asks for nothing sensible: the lowest 8 bits of the number (none for
        // a range so near 0 that the step overflows: black).
        if (std::isinf(u)) return 0;
        return static_cast<int>(std::fmod(std::trunc(u), 256.0));
    }

private:
    bool m_bLog;
    double m_dHighest;
    double m_dScale;
    double m_dTop; // the grey of H in log scale: 255, or 0 for a range of 0
};

// Frames handed to the workers at a time; between two batches the calling thread moves the
// progress bar and asks whether to cancel.
constexpr int kBatch = 1024;

// Columns drawn by one worker at a time: their levels go into grey bytes column by column, and
// the rows of the picture are then written in order from those.
constexpr int kTile = 64;

// What each frame needs: the channel's samples (16-bit, or deeper ones as floats at the
// 16-bit scale) and the settings.
struct Analysis {
    const std::int16_t* pSamples;
    const float* pDeep; // null: the samples are pSamples
    int C;              // channels in the buffer
    int c;              // the channel analysed
    int N;
    bool bLog;
};

// The 2N samples from pFrame on, every iStride-th, their mean removed. The analysis block of
// the very first frame of a call is a fresh (dmTime) block (bFresh); every later frame finds it
// as the previous frame's spectrum left it, dmSpec, so its mean is taken over its first N
// samples only, and subtracted from all 2N. The same frame always gives the same values, to
// the bit.
//
// Of 16-bit samples the sum is taken in integers: every partial sum of at most 32768 of them is a
// whole number below 2^53, so the double sum RemoveMean takes is exactly this one.
template <class Sample>
void LoadValues(const Sample* pFrame, std::ptrdiff_t iStride, int N, bool bFresh, Block& frame) {
    frame.SetDomain(bFresh ? dmTime : dmSpec);
    double* pValues = &frame[0];
    for (int k = 0; k < 2 * N; ++k) pValues[k] = pFrame[k * iStride];
    if constexpr (std::is_same_v<Sample, std::int16_t>) {
        const int n = bFresh ? 2 * N : N; // the range the mean is taken over
        std::int64_t iSum = 0;
        for (int k = 0; k < n; ++k) iSum += pFrame[k * iStride];
        const double dMean = static_cast<double>(iSum) / n;
        frame += -dMean;
    } else {
        frame.RemoveMean();
    }
}

// The samples of frame j, as LoadValues loads them.
void LoadFrame(const Analysis& a, int j, Block& frame) {
    const std::size_t iFirst = static_cast<std::size_t>(j) * a.N * a.C + a.c;
    const bool bFresh = a.c == 0 && j == 0;
    if (a.pDeep) LoadValues(a.pDeep + iFirst, a.C, a.N, bFresh, frame);
    else LoadValues(a.pSamples + iFirst, a.C, a.N, bFresh, frame);
}

// The levels of the loaded frame (N values, in the block's first N elements); returns the
// frame's largest level.
//
// With bPeakOnly only the largest level is wanted: decibels and amplitudes grow with the
// power, so the largest power is found and only it converted, with the very operations the
// whole frame would get (a frame without any positive power stays all zeros in decibels).
double LevelsOfFrame(Block& frame, int N, bool bLog, bool bPeakOnly) {
    frame.Spectrum(true, bLog && !bPeakOnly);
    BlockExtrema st{};
    if (bPeakOnly) {
        frame.GetExtrema(st, 0, N - 1);
        Block peak(1);
        peak[0] = st.dMax;
        if (bLog) peak.ToDB();
        else peak.SignedSqrt();
        return peak[0];
    }
    if (!bLog) frame.SignedSqrt();
    frame.GetExtrema(st, 0, N - 1);
    // A silent frame (or one peaking at exactly 0 dB) drops far below everything else.
    if (bLog && st.dMax == 0.0) frame += -1000.0;
    return st.dMax;
}

// The levels of frame j, as LevelsOfFrame gives them.
double AnalyseFrame(const Analysis& a, int j, Block& frame, bool bPeakOnly = false) {
    LoadFrame(a, j, frame);
    return LevelsOfFrame(frame, a.N, a.bLog, bPeakOnly);
}

// One analysis block per worker.
std::vector<Block> FrameBlocks(int N) {
    std::vector<Block> frames;
    for (int w = 0; w < Workers(); ++w) frames.emplace_back(2 * N);
    return frames;
}

// Analyses the channel's s frames for its highest level, kept as the float fHighest and
// exactly; returns the frames analysed (fewer than s when the user cancelled).
int AnalyseChannel(const Analysis& a, int s, float& fHighest, double& dHighest,
                   Progress& progress) {
    std::vector<Block> frames = FrameBlocks(a.N);
    std::vector<double> maxima(kBatch);
    fHighest = -1e20f;
    dHighest = -1e20;
    for (int j0 = 0; j0 < s; j0 += kBatch) {
        const int j1 = std::min(s, j0 + kBatch);
        ParallelForOrThrow(
            j0, j1, [&](int j, int w) { maxima[j - j0] = AnalyseFrame(a, j, frames[w], true); });
        for (int j = j0; j < j1; ++j) {
            const double M = maxima[j - j0];
            if (M > fHighest) fHighest = static_cast<float>(M);
            dHighest = std::max(dHighest, M);
            progress.StepIt();
            if (Cancel()) return j + 1;
        }
    }
    return s;
}

// The grey of every power of a channel, found without a logarithm per bin. The greys are
// those of the exact mapping (the power's level, decibels or amplitude, then GreyMapping):
// T[v], the smallest power whose grey is v or more, is searched once per channel on that very
// mapping, and a power takes the grey v with T[v] <= power < T[v + 1]. A quick estimate of the
// grey is moved to the step whose thresholds hold the power; a power within a margin of a
// threshold far beyond the rounding of either computation has its grey computed exactly, and
// a frame the thresholds do not speak for (see Map, or a mapping that does not rise with the
// level) is left to the exact mapping.
class PowerGreys {
public:
    PowerGreys(bool bLog, const GreyMapping& grey, double dHighest, double dRange)
        : m_bLog(bLog), m_grey(grey) {
        m_bUsable = std::isfinite(dHighest) && std::isfinite(dRange) &&
                    (bLog ? dRange > 0.0 : dHighest > 0.0);
        if (!m_bUsable) return;
        m_threshold[0] = 0.0;
        for (int v = 1; v < 256; ++v) m_threshold[v] = SmallestPowerOf(v);
        m_threshold[256] = kInfinity;
        for (int v = 0; v < 256; ++v) {
            m_low[v] = v == 0 ? 0.0 : m_threshold[v] * (1.0 + kMargin);
            m_high[v] = m_threshold[v + 1] * (1.0 - kMargin);
        }
        // The estimate: u = c0 + c1 log2(power) in log scale, u = sqrt(power) c1 in linear.
        const double dScale = bLog ? 255.0 / dRange : 255.0 / dHighest;
        m_c1 = bLog ? dScale * 10.0 * std::log10(2.0) : dScale;
        m_c0 = bLog ? 255.0 - dHighest * dScale : 0.0;
    }

    // The greys of a frame's N powers; false (pGreys undefined) when the frame is left to the
    // exact mapping: in log scale a frame with a power of 0 (its level is the frame's smallest)
    // or of exactly 1 (a frame peaking at 0 dB drops 1000 dB), in either a power that is no
    // number or infinite.
    bool Map(const double* pPowers, int N, std::uint8_t* pGreys) const {
        if (!m_bUsable) return false;
        for (int b = 0; b < N; ++b) {
            const double P = pPowers[b];
            if (!m_bLog && P == 0.0) {
                pGreys[b] = 0; // an amplitude of 0 is black
                continue;
            }
            if (!(P > 0.0 && P < kInfinity) || (m_bLog && P == 1.0)) return false;
            const double u = m_bLog ? m_c0 + m_c1 * Log2(P) : std::sqrt(P) * m_c1;
            pGreys[b] = GreyNear(P, static_cast<int>(std::clamp(u, 0.0, 255.0)));
        }
        return true;
    }

private:
    static constexpr double kInfinity = std::numeric_limits<double>::infinity();
    static constexpr double kMargin = 1e-9;

    // The grey of a positive finite power P from an estimate v: moved to the step whose
    // thresholds hold P, then taken where P lies clear of both, else computed exactly.
    std::uint8_t GreyNear(double P, int v) const {
        if (!(P > m_low[v] && P < m_high[v])) {
            while (v > 0 && P < m_threshold[v]) --v;
            while (v < 255 && P >= m_threshold[v + 1]) ++v;
            if (!(P > m_low[v] && P < m_high[v])) return static_cast<std::uint8_t>(GreyOf(P));
        }
        return static_cast<std::uint8_t>(v);
    }

    // log2 of a positive finite x to about 1e-4: its exponent, and a polynomial in its mantissa
    // (anything for other x: the thresholds refuse those).
    static double Log2(double x) {
        const std::uint64_t iBits = std::bit_cast<std::uint64_t>(x);
        const double e = static_cast<double>(static_cast<int>(iBits >> 52) - 1023);
        const double m =
            std::bit_cast<double>((iBits & 0x000fffffffffffffull) | 0x3ff0000000000000ull) - 1.0;
        return e + m * (1.4425449 +
                        m * (-0.7181452 + m * (0.4575485 + m * (-0.2779042 + m * 0.0959831))));
    }
    // The exact grey of a positive power, as the whole frame's conversion gives it.
    int GreyOf(double P) const {
        Block level(1);
        level[0] = P;
        if (m_bLog) level.ToDB();
        else level.SignedSqrt();
        return m_grey(level[0]);
    }

    // The smallest positive double whose grey is v or more (infinity for none): positive
    // doubles are ordered as their bits.
    double SmallestPowerOf(int v) const {
        std::uint64_t iLow = 1, iHigh = std::bit_cast<std::uint64_t>(kInfinity);
        if (GreyOf(std::bit_cast<double>(iHigh - 1)) < v) return kInfinity;
        if (GreyOf(std::bit_cast<double>(iLow)) >= v) return std::bit_cast<double>(iLow);
        while (iHigh - iLow > 1) { // GreyOf(iLow) < v <= GreyOf(iHigh)
            const std::uint64_t iMiddle = iLow + (iHigh - iLow) / 2;
            if (GreyOf(std::bit_cast<double>(iMiddle)) >= v) iHigh = iMiddle;
            else iLow = iMiddle;
        }
        return std::bit_cast<double>(iHigh);
    }

    bool m_bLog;
    GreyMapping m_grey;
    bool m_bUsable = false;
    double m_c0 = 0.0, m_c1 = 0.0;
    double m_threshold[257] = {};
    double m_low[256] = {}, m_high[256] = {};
};

// The greys of frame x (N of them): from its powers through the thresholds, or where they do
// not speak for every bin, from its levels as the exact mapping draws them.
void DrawFrame(const Analysis& a, int x, const GreyMapping& grey, const PowerGreys& greys,
               Block& frame, std::uint8_t* pGreys) {
    const int N = a.N;
    LoadFrame(a, x, frame);
    frame.Spectrum(true, false);
    if (greys.Map(&frame[0], N, pGreys)) return;
    AnalyseFrame(a, x, frame);
    const double* pLevels = &frame[0];
    for (int b = 0; b < N; ++b) pGreys[b] = static_cast<std::uint8_t>(grey(pLevels[b]));
}

// Columns x0 .. x1 - 1 (at most kTile) of the picture, bin 0 at the bottom: each frame analysed
// again and its powers mapped to grey; frames from iAnalysed on were not analysed and are
// drawn black.
void DrawTile(const Analysis& a, int x0, int x1, int iAnalysed, const GreyMapping& grey,
              const PowerGreys& powerGreys, Block& frame, std::vector<std::uint8_t>& greys,
              const PixelRows& image) {
    const int N = a.N;
    greys.resize(static_cast<std::size_t>(kTile) * N);
    for (int x = x0; x < x1; ++x) {
        std::uint8_t* pGrey = greys.data() + static_cast<std::size_t>(x - x0) * N;
        if (x >= iAnalysed) std::fill_n(pGrey, N, std::uint8_t(0));
        else DrawFrame(a, x, grey, powerGreys, frame, pGrey);
    }
    for (int b = 0; b < N; ++b) {
        std::uint8_t* pRow = image.Row(N - 1 - b);
        for (int x = x0; x < x1; ++x) pRow[x] = greys[static_cast<std::size_t>(x - x0) * N + b];
    }
}

// The greys of the channel, a batch of tiles at a time on the workers; false when the user
// cancelled (asked only where a cancel ends the whole conversion).
bool DrawChannel(const Analysis& a, int s, int iAnalysed, const GreyMapping& grey,
                 const PowerGreys& powerGreys, bool bAskCancel, Bitmap& image, Progress& progress) {
    const PixelRows rows = image.Rows();
    std::vector<Block> frames = FrameBlocks(a.N);
    std::vector<std::vector<std::uint8_t>> greys(Workers());
    for (int j0 = 0; j0 < s; j0 += kBatch) {
        const int j1 = std::min(s, j0 + kBatch);
        ParallelForOrThrow(0, (j1 - j0 + kTile - 1) / kTile, [&](int t, int w) {
            const int xt = j0 + t * kTile;
            DrawTile(a, xt, std::min(j1, xt + kTile), iAnalysed, grey, powerGreys, frames[w],
                     greys[w], rows);
        });
        for (int j = j0; j < j1; ++j) progress.StepIt();
        if (bAskCancel && Cancel()) return false;
    }
    return true;
}

// What the analysis holds beside the samples and one channel's picture: every worker's frame
// block and greys of a tile.
std::size_t WorkingBytes(int N) {
    const std::size_t iWorker =
        2 * static_cast<std::size_t>(N) * sizeof(double) + static_cast<std::size_t>(kTile) * N;
    return Workers() * iWorker;
}

// SoundToImages, but for memory that runs out past the check: that throws std::bad_alloc. The
// images are written only once every channel is complete.
void Analyse(const std::string& sFileName, Bitmap* pImageA, Bitmap* pImageB, int& iChannels,
             int& iSampleRate, double rangeDb, int frameSize, bool logScale, Progress& progress,
             SoundSource* pSource, bool* pCancelled) {
    SoundSamples sound;
    if (!LoadSound(sFileName, sound, iChannels, iSampleRate)) return;
    const int n = sound.iFrames;
    const int C = iChannels;
    const int N = frameSize / 2;
    const int s = 2 * (n / frameSize) - 1;
    if (s <= 0) {
        ShowNotice(sFileName + ": Not enough data: " + std::to_string(n) + " samples only.");
        return;
    }

    // One channel's new picture exists beside the samples and the pictures shown.
    const std::size_t iPixels = static_cast<std::size_t>(s) * N;
    if (!MemoryAvailableFor(iPixels + WorkingBytes(N))) {
        ShowError("Not enough memory!");
        return;
    }

    // The kept source holds a deep sound's floats as they are; the values of a sound whose own
    // kind is 16-bit (a 16-bit FLAC or AIFF read as floats) as 16-bit values, rounded (they are
    // whole) before any picture is handed over.
    const bool bKeepDeep = sound.bDeep && IsDeepKind(sound.ownKind);
    std::unique_ptr<std::int16_t[]> pKept;
    if (pSource && sound.bDeep && !bKeepDeep && !(pKept = sound.Rounded16())) {
        ShowError("Not enough memory!");
        return;
    }

    progress.SetMin(0);
    progress.SetMax(s);
    // A conversion that may be cancelled hands its images over only once all are complete.
    Bitmap pending[2];
    std::vector<std::uint64_t> prints[2];
    double highest[2] = {0.0, 0.0};
    for (int c = 0; c < C; ++c) {
        Bitmap* pImage = (c == 0) ? pImageA : pImageB;
        const Analysis analysis{sound.p16.get(), sound.bDeep ? sound.deep.data() : nullptr, C, c, N,
                                logScale};
        progress.SetPosition(0);
        float fHighest;
        double dHighest;
        // The frames analysed twice: for the channel's highest level, then for their greys.
        const int iAnalysed = AnalyseChannel(analysis, s, fHighest, dHighest, progress);
        if (iAnalysed < s && pCancelled) { // the whole conversion ends: nothing is handed over
            progress.SetPosition(0);
            *pCancelled = true;
            return;
        }
        if (fHighest == 0.0f) {
            progress.SetPosition(0);
            ShowError(sFileName + ": Empty data!");
            return;
        }
        progress.SetPosition(0);
        Bitmap picture;
        if (!picture.SetSize(s, N, false)) { // every pixel is written below
            ShowError("Not enough memory!");
            return;
        }
        const GreyMapping grey(logScale, dHighest, rangeDb);
        if (!DrawChannel(analysis, s, iAnalysed, grey,
                         PowerGreys(logScale, grey, dHighest, rangeDb), pCancelled != nullptr,
                         picture, progress)) {
            progress.SetPosition(0);
            *pCancelled = true;
            return;
        }
        highest[c] = dHighest;
        progress.SetPosition(0);
        if (pSource) (c == 0 ? prints[0] : prints[1]) = ColumnFingerprints(picture);
        if (pImage) (pCancelled ? pending[c] : *pImage) = std::move(picture);
    }
    if (pCancelled)
        for (int c = 0; c < C; ++c)
            if (Bitmap* pImage = c == 0 ? pImageA : pImageB) *pImage = std::move(pending[c]);
    if (pSource) {
        pSource->iFrames = n;
        pSource->iChannels = C;
        pSource->N = N;
        pSource->iSampleRate = iSampleRate;
        pSource->columnsA = std::move(prints[0]);
        pSource->columnsB = std::move(prints[1]);
        pSource->ownKind = sound.ownKind;
        pSource->drawing = {.bKnown = true,
                            .highest = {highest[0], highest[1]},
                            .dRangeDb = rangeDb,
                            .bLog = logScale};
        pSource->bDeep = bKeepDeep;
        if (bKeepDeep) pSource->deep = std::move(sound.deep);
        else pSource->pSamples = sound.bDeep ? std::move(pKept) : std::move(sound.p16);
    }
}

} // namespace

template <class Sample>
void DrawColumnAgain(const SourceDrawing& drawing, int c, int x, int N, const Sample* pFrame,
                     std::ptrdiff_t iStride, std::uint8_t* pGreys) {
    Block frame(2 * N);
    LoadValues(pFrame, iStride, N, c == 0 && x == 0, frame);
    LevelsOfFrame(frame, N, drawing.bLog, false);
    const GreyMapping grey(drawing.bLog, drawing.highest[c], drawing.dRangeDb);
    const double* pLevels = &frame[0];
    for (int b = 0; b < N; ++b) pGreys[b] = static_cast<std::uint8_t>(grey(pLevels[b]));
}

template void DrawColumnAgain(const SourceDrawing&, int, int, int, const std::int16_t*,
                              std::ptrdiff_t, std::uint8_t*);
template void DrawColumnAgain(const SourceDrawing&, int, int, int, const float*, std::ptrdiff_t,
                              std::uint8_t*);

void SoundToImages(const std::string& sFileName, Bitmap* pImageA, Bitmap* pImageB, int& iChannels,
                   int& iSampleRate, double rangeDb, int frameSize, bool logScale,
                   Progress* pProgress, SoundSource* pSource, bool* pCancelled) {
    NoProgress noProgress;
    Progress& progress = pProgress ? *pProgress : noProgress;
    if (pCancelled) *pCancelled = false;
    try {
        Analyse(sFileName, pImageA, pImageB, iChannels, iSampleRate, rangeDb, frameSize, logScale,
                progress, pSource, pCancelled);
    } catch (const std::bad_alloc&) { // past the check: thread arenas, a fragmented space
        progress.SetPosition(0);
        ShowError("Not enough memory!");
    }
}

} // namespace tessaly
