#include "Spectrogram.h"

#include "Cancel.h"
#include "Memory.h"
#include "Messages.h"
#include "Parallel.h"
#include "SoundFile.h"

#include <algorithm>
#include <cmath>
#include <new>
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
template <class Sample>
void LoadValues(const Sample* pFrame, std::ptrdiff_t iStride, int N, bool bFresh, Block& frame) {
    frame.SetDomain(bFresh ? dmTime : dmSpec);
    double* pValues = &frame[0];
    for (int k = 0; k < 2 * N; ++k) pValues[k] = pFrame[k * iStride];
    frame.RemoveMean();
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

// AnalyseFrame's largest level and its levels, in one analysis: the largest power is found
// and converted as the peak alone would be, then the whole frame as the levels are.
double AnalyseFrameOnce(const Analysis& a, int j, Block& frame) {
    LoadFrame(a, j, frame);
    frame.Spectrum(true, false);
    BlockExtrema st{};
    frame.GetExtrema(st, 0, a.N - 1);
    Block peak(1);
    peak[0] = st.dMax;
    if (a.bLog) {
        peak.ToDB();
        frame.ToDB();
    } else {
        peak.SignedSqrt();
        frame.SignedSqrt();
    }
    frame.GetExtrema(st, 0, a.N - 1);
    if (a.bLog && st.dMax == 0.0) frame += -1000.0;
    return peak[0];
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

// Columns x0 .. x1 - 1 (at most kTile) of the picture, bin 0 at the bottom: each frame analysed
// again and its levels mapped to grey; frames from iAnalysed on were not analysed and are
// drawn black.
void DrawTile(const Analysis& a, int x0, int x1, int iAnalysed, const GreyMapping& grey,
              Block& frame, std::vector<std::uint8_t>& greys, const PixelRows& image) {
    const int N = a.N;
    greys.resize(static_cast<std::size_t>(kTile) * N);
    for (int x = x0; x < x1; ++x) {
        std::uint8_t* pGrey = greys.data() + static_cast<std::size_t>(x - x0) * N;
        if (x >= iAnalysed) {
            std::fill_n(pGrey, N, std::uint8_t(0));
            continue;
        }
        AnalyseFrame(a, x, frame);
        const double* pLevels = &frame[0];
        for (int b = 0; b < N; ++b) pGrey[b] = static_cast<std::uint8_t>(grey(pLevels[b]));
    }
    for (int b = 0; b < N; ++b) {
        std::uint8_t* pRow = image.Row(N - 1 - b);
        for (int x = x0; x < x1; ++x) pRow[x] = greys[static_cast<std::size_t>(x - x0) * N + b];
    }
}

// The levels of frames x0 .. x1 - 1 (at most kTile) as floats, laid out as the picture's pixels
// (bin 0 at the bottom) until the channel's highest level is known; each frame's largest level
// into maxima.
void StoreTile(const Analysis& a, int x0, int x1, Block& frame, std::vector<float>& levels,
               double* maxima, const PixelRowsOf<float>& image) {
    const int N = a.N;
    levels.resize(static_cast<std::size_t>(kTile) * N);
    for (int x = x0; x < x1; ++x) {
        maxima[x] = AnalyseFrameOnce(a, x, frame);
        float* pLevels = levels.data() + static_cast<std::size_t>(x - x0) * N;
        for (int b = 0; b < N; ++b) pLevels[b] = static_cast<float>(frame[b]);
    }
    for (int b = 0; b < N; ++b) {
        float* pRow = image.Row(N - 1 - b);
        for (int x = x0; x < x1; ++x) pRow[x] = levels[static_cast<std::size_t>(x - x0) * N + b];
    }
}

// Every frame analysed once, its levels stored in the picture; the channel's highest level kept
// as the float fHighest and exactly, as AnalyseChannel keeps it. Returns the frames analysed.
int AnalyseAndStore(const Analysis& a, int s, const PixelRowsOf<float>& rows, float& fHighest,
                    double& dHighest, Progress& progress) {
    std::vector<Block> frames = FrameBlocks(a.N);
    std::vector<std::vector<float>> levels(Workers());
    std::vector<double> maxima(s);
    fHighest = -1e20f;
    dHighest = -1e20;
    for (int j0 = 0; j0 < s; j0 += kBatch) {
        const int j1 = std::min(s, j0 + kBatch);
        ParallelForOrThrow(0, (j1 - j0 + kTile - 1) / kTile, [&](int t, int w) {
            const int xt = j0 + t * kTile;
            StoreTile(a, xt, std::min(j1, xt + kTile), frames[w], levels[w], maxima.data(), rows);
        });
        for (int j = j0; j < j1; ++j) {
            const double M = maxima[j];
            if (M > fHighest) fHighest = static_cast<float>(M);
            dHighest = std::max(dHighest, M);
            progress.StepIt();
            if (Cancel()) return j + 1;
        }
    }
    return s;
}

// The stored levels of columns x0 .. x1 - 1 turned into greys where the float tells the grey
// for sure: the level it was rounded from lies within half a float step of it, and when both
// ends of that interval map to one grey, so does the level. Columns where they do not are
// marked for analysing again; columns from iAnalysed on are black.
void MapTile(int x0, int x1, int N, int iAnalysed, const GreyMapping& grey,
             std::vector<char>& again, const PixelRowsOf<float>& levels, const PixelRows& image) {
    for (int b = 0; b < N; ++b) {
        std::uint8_t* pRow = image.Row(N - 1 - b);
        const float* pLevels = levels.Row(N - 1 - b);
        for (int x = x0; x < x1; ++x) {
            if (x >= iAnalysed) {
                pRow[x] = 0;
                continue;
            }
            if (again[x]) continue;
            const double L = pLevels[x];
            const int v = grey.OfEveryLevelNear(L, std::max(std::abs(L) * 0x1p-24, 0x1p-149));
            if (v >= 0) pRow[x] = static_cast<std::uint8_t>(v);
            else again[x] = 1;
        }
    }
}

// The greys of the channel from its stored levels: most at once, the few columns whose floats
// leave a grey in doubt from a new analysis, exactly as DrawTile draws them.
void MapChannel(const Analysis& a, int s, int iAnalysed, const GreyMapping& grey,
                const PixelRowsOf<float>& levels, Bitmap& image, Progress& progress) {
    const PixelRows rows = image.Rows();
    std::vector<char> again(s, 0);
    ParallelForOrThrow(0, (s + kTile - 1) / kTile, [&](int t, int) {
        MapTile(t * kTile, std::min(s, (t + 1) * kTile), a.N, iAnalysed, grey, again, levels, rows);
    });
    std::vector<int> columns;
    for (int x = 0; x < s; ++x)
        if (again[x]) columns.push_back(x);
    std::vector<Block> frames = FrameBlocks(a.N);
    std::vector<std::vector<std::uint8_t>> greys(Workers());
    ParallelForOrThrow(0, static_cast<int>(columns.size()), [&](int i, int w) {
        const int x = columns[i];
        DrawTile(a, x, x + 1, iAnalysed, grey, frames[w], greys[w], rows);
    });
    for (int x = 0; x < s; ++x) progress.StepIt();
}

// What the analysis holds beside the samples and one channel's picture: every worker's frame
// block, levels and greys of a tile, and each frame's peak and mark.
std::size_t WorkingBytes(int N, int s) {
    const std::size_t iWorker = 2 * static_cast<std::size_t>(N) * sizeof(double) +
                                static_cast<std::size_t>(kTile) * N * (sizeof(float) + 1);
    return Workers() * iWorker + static_cast<std::size_t>(s) * (sizeof(double) + 1 + sizeof(int));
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
    if (!MemoryAvailableFor(iPixels * (1 + sizeof(float)) + WorkingBytes(N, s))) {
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
        // The picture holds the levels until the highest is known, then their greys.
        Bitmap picture;
        LargeArray<float> pLevels = TryNewLargeArray<float>(iPixels);
        if (!pLevels || !picture.SetSize(s, N, false)) { // every pixel is written below
            // Without it the channel may still be empty, which is said first.
            AnalyseChannel(analysis, s, fHighest, dHighest, progress);
            progress.SetPosition(0);
            ShowError(fHighest == 0.0f ? sFileName + ": Empty data!" : "Not enough memory!");
            return;
        }
        const PixelRowsOf<float> levels{pLevels.get(), s, N, s};
        const int iAnalysed = AnalyseAndStore(analysis, s, levels, fHighest, dHighest, progress);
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
        MapChannel(analysis, s, iAnalysed, GreyMapping(logScale, dHighest, rangeDb), levels,
                   picture, progress);
        pLevels.reset();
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
