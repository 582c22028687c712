#include "Spectrogram.h"

#include "Cancel.h"
#include "Memory.h"
#include "Messages.h"
#include "Parallel.h"
#include "Wav.h"

#include <algorithm>
#include <cmath>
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

    int operator()(double L) const {
        if (L >= m_dHighest) return m_bLog ? static_cast<int>(m_dTop) : 255; // exactly, no rounding
        const double u = m_bLog ? m_dTop - (m_dHighest - L) * m_dScale : L * m_dScale;
        if (!(u > 0.0)) return 0;
        if (u < 256.0) return static_cast<int>(u);
        // A negative range asks for nothing sensible: the lowest 8 bits of the number.
        return static_cast<int>(std::fmod(std::trunc(u), 256.0));
    }

private:
    bool m_bLog;
    double m_dHighest;
    double m_dScale;
    double m_dTop; // the grey of H in log scale: 255, or 0 for a range of 0
};

// Frames (or columns) handed to the workers at a time; between two batches the calling thread
// moves the progress bar and asks whether to cancel.
constexpr int kBatch = 1024;

// Columns drawn by one worker at a time: their levels are read in order into grey bytes, and
// the rows of the picture are then written in order from those.
constexpr int kTile = 64;

// Draws columns x0 .. x1 - 1 (at most kTile) of the s x N level array (frame-major), bin 0 at
// the bottom; frames from iAnalysed on were not analysed and are drawn black.
void DrawTile(const double* pLevels, int x0, int x1, int N, int iAnalysed,
              const GreyMapping& grey, std::vector<std::uint8_t>& greys, Bitmap& image) {
    greys.resize(static_cast<std::size_t>(kTile) * N);
    for (int x = x0; x < x1; ++x) {
        std::uint8_t* pGrey = greys.data() + static_cast<std::size_t>(x - x0) * N;
        const double* pFrame = pLevels + static_cast<std::size_t>(x) * N;
        for (int b = 0; b < N; ++b)
            pGrey[b] = static_cast<std::uint8_t>(x < iAnalysed ? grey(pFrame[b]) : 0);
    }
    for (int b = 0; b < N; ++b) {
        std::uint32_t* pRow = image.Row(N - 1 - b);
        for (int x = x0; x < x1; ++x)
            pRow[x] = RawFromColor(Grey(greys[static_cast<std::size_t>(x - x0) * N + b]));
    }
}

void DrawLevels(const double* pLevels, int s, int N, int iAnalysed, const GreyMapping& grey,
                Bitmap& image, Progress& progress) {
    std::vector<std::vector<std::uint8_t>> greys(Workers());
    for (int x0 = 0; x0 < s; x0 += kBatch) {
        const int x1 = std::min(s, x0 + kBatch);
        const int iTiles = (x1 - x0 + kTile - 1) / kTile;
        ParallelFor(0, iTiles, [&](int t, int w) {
            const int xt = x0 + t * kTile;
            DrawTile(pLevels, xt, std::min(x1, xt + kTile), N, iAnalysed, grey, greys[w], image);
        });
        for (int x = x0; x < x1; ++x) progress.StepIt();
    }
}

// Frame j of channel c into the levels (N values); returns the frame's largest level. The
// analysis block of the very first frame of a call is a fresh (dmTime) block; every later frame
// finds it as the previous frame's spectrum left it, dmSpec, so its mean is taken over its
// first N samples only, and subtracted from all 2N.
double AnalyseFrame(const std::int16_t* pSamples, int C, int c, int j, int N, bool logScale,
                    Block& frame, double* pLevels) {
    frame.SetDomain((c == 0 && j == 0) ? dmTime : dmSpec);
    const std::int16_t* pFrame = pSamples + static_cast<std::size_t>(j) * N * C + c;
    double* pValues = &frame[0];
    for (int k = 0; k < 2 * N; ++k) pValues[k] = pFrame[static_cast<std::size_t>(k) * C];
    frame.RemoveMean();
    frame.Spectrum(true, logScale);
    if (!logScale) frame.SignedSqrt();
    BlockExtrema st{};
    frame.GetExtrema(st, 0, N - 1);
    // A silent frame (or one peaking at exactly 0 dB) drops far below everything else.
    if (logScale && st.dMax == 0.0) frame += -1000.0;
    std::copy(&frame[0], &frame[0] + N, pLevels);
    return st.dMax;
}

// Analyses channel c into the level array; returns the frames analysed (fewer than s when the
// user cancelled) and the channel's highest level, kept as the float fHighest and exactly.
int AnalyseChannel(const std::int16_t* pSamples, int C, int c, int s, int N, bool logScale,
                   double* pLevels, float& fHighest, double& dHighest, Progress& progress) {
    std::vector<Block> frames;
    for (int w = 0; w < Workers(); ++w) frames.emplace_back(2 * N);
    std::vector<double> maxima(kBatch);
    fHighest = -1e20f;
    dHighest = -1e20;
    for (int j0 = 0; j0 < s; j0 += kBatch) {
        const int j1 = std::min(s, j0 + kBatch);
        ParallelFor(j0, j1, [&](int j, int w) {
            maxima[j - j0] = AnalyseFrame(pSamples, C, c, j, N, logScale, frames[w],
                                          pLevels + static_cast<std::size_t>(j) * N);
        });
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

} // namespace

void SoundToImages(const std::string& sFileName, Bitmap* pImageA, Bitmap* pImageB, int& iChannels,
                   int& iSampleRate, double rangeDb, int frameSize, bool logScale,
                   Progress* pProgress) {
    NoProgress noProgress;
    Progress& progress = pProgress ? *pProgress : noProgress;

    int n = 0;
    std::unique_ptr<std::int16_t[]> pSamples = LoadWavSamples(sFileName, n, iChannels, iSampleRate);
    if (!pSamples) return;
    const int C = iChannels;
    const int N = frameSize / 2;
    const int s = 2 * (n / frameSize) - 1;
    if (s <= 0) {
        ShowNotice("Not enough data: " + std::to_string(n) + " samples only.");
        return;
    }

    // The level array and one channel's new picture exist side by side with the samples.
    const std::size_t iCells = static_cast<std::size_t>(s) * N;
    LargeArray<double> pLevels;
    if (MemoryAvailableFor(iCells * (sizeof(double) + sizeof(std::uint32_t))))
        pLevels = TryNewLargeArray<double>(iCells);
    if (!pLevels) {
        ShowError("Not enough memory!");
        return;
    }

    progress.SetMin(0);
    progress.SetMax(s);
    for (int c = 0; c < C; ++c) {
        Bitmap* pImage = (c == 0) ? pImageA : pImageB;
        progress.SetPosition(0);
        float fHighest;
        double dHighest;
        const int iAnalysed = AnalyseChannel(pSamples.get(), C, c, s, N, logScale, pLevels.get(),
                                             fHighest, dHighest, progress);
        if (fHighest == 0.0f) {
            progress.SetPosition(0);
            ShowError("Empty data!");
            return;
        }
        Bitmap picture;
        if (!picture.SetSize(s, N, false)) { // every pixel is drawn below
            progress.SetPosition(0);
            ShowError("Not enough memory!");
            return;
        }
        progress.SetPosition(0);
        DrawLevels(pLevels.get(), s, N, iAnalysed, GreyMapping(logScale, dHighest, rangeDb),
                   picture, progress);
        progress.SetPosition(0);
        if (pImage) *pImage = std::move(picture);
    }
}

} // namespace tessaly
