#include "Spectrogram.h"

#include "Cancel.h"
#include "Memory.h"
#include "Messages.h"
#include "Wav.h"

#include <algorithm>
#include <cmath>

namespace tessaly {
namespace {

// A dummy bar for callers that show no progress.
class NoProgress : public Progress {};

// The grey value of a level L. The loudest level H maps to 255 exactly: in log scale the level
// is taken relative to H before the range is applied, in linear scale as the ratio L / H.
struct GreyMapping {
    bool bLog;
    double dHighest; // H
    double dRange;   // rangeDb

    int operator()(double L) const {
        double u;
        if (bLog)
            u = (dRange != 0.0) ? ((L - dHighest) + dRange) / dRange * 255.0 : (L - dHighest);
        else
            u = L / dHighest * 255.0;
        if (!(u > 0.0)) return 0;
        if (u < 256.0) return static_cast<int>(u);
        return static_cast<int>(std::fmod(std::trunc(u), 256.0)); // lowest 8 bits, as the
                                                                    // range asks for nothing better
    }
};

// Draws the s x N level array (frame-major) into the image, bin 0 at the bottom; frames from
// iAnalysed on were not analysed and are drawn black. Works on tiles of columns so that both
// the level array and the image rows are walked in order.
void DrawLevels(const double* pLevels, int s, int N, int iAnalysed, const GreyMapping& grey,
                Bitmap& image, Progress& progress) {
    constexpr int kTile = 64;
    for (int x0 = 0; x0 < s; x0 += kTile) {
        const int x1 = std::min(s, x0 + kTile);
        for (int b = 0; b < N; ++b) {
            std::uint32_t* pRow = image.Row(N - 1 - b);
            for (int x = x0; x < x1; ++x) {
                const int v = (x < iAnalysed) ? grey(pLevels[static_cast<std::size_t>(x) * N + b])
                                              : 0;
                pRow[x] = RawFromColor(Grey(v));
            }
        }
        for (int x = x0; x < x1; ++x) progress.StepIt();
    }
}

// Analyses channel c of the samples into the level array; returns the frames analysed (fewer
// than s when the user cancelled) and the channel's highest level.
int AnalyseChannel(const std::int16_t* pSamples, int C, int c, int s, int N, bool logScale,
                   Block& frame, double* pLevels, float& fHighest, double& dHighest,
                   Progress& progress) {
    fHighest = -1e20f;
    dHighest = -1e20;
    for (int j = 0; j < s; ++j) {
        const std::int16_t* pFrame = pSamples + static_cast<std::size_t>(j) * N * C + c;
        for (int k = 0; k < 2 * N; ++k) frame[k] = pFrame[static_cast<std::size_t>(k) * C];
        // After the first frame the block carries dmSpec, so the mean is that of the frame's
        // first N samples; it is subtracted from all 2N.
        frame.RemoveMean();
        frame.Spectrum(true, logScale);
        if (!logScale) frame.SignedSqrt();
        BlockExtrema st{};
        frame.GetExtrema(st, 0, N - 1);
        if (st.dMax > fHighest) fHighest = static_cast<float>(st.dMax);
        dHighest = std::max(dHighest, st.dMax);
        // A silent frame (or one peaking at exactly 0 dB) drops far below everything else.
        if (logScale && st.dMax == 0.0) frame += -1000.0;
        std::copy(&frame[0], &frame[0] + N, pLevels + static_cast<std::size_t>(j) * N);
        progress.StepIt();
        if (Cancel()) return j + 1;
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
    std::unique_ptr<double[]> pLevels;
    if (MemoryAvailableFor(iCells * (sizeof(double) + sizeof(std::uint32_t))))
        pLevels = TryNewArray<double>(iCells);
    if (!pLevels) {
        ShowError("Not enough memory!");
        return;
    }

    Block frame(2 * N);
    progress.SetMin(0);
    progress.SetMax(s);
    for (int c = 0; c < C; ++c) {
        Bitmap* pImage = (c == 0) ? pImageA : pImageB;
        progress.SetPosition(0);
        float fHighest;
        double dHighest;
        const int iAnalysed = AnalyseChannel(pSamples.get(), C, c, s, N, logScale, frame,
                                             pLevels.get(), fHighest, dHighest, progress);
        if (fHighest == 0.0f) {
            progress.SetPosition(0);
            ShowError("Empty data!");
            return;
        }
        Bitmap picture;
        if (!picture.SetSize(s, N)) {
            progress.SetPosition(0);
            ShowError("Not enough memory!");
            return;
        }
        progress.SetPosition(0);
        DrawLevels(pLevels.get(), s, N, iAnalysed, GreyMapping{logScale, dHighest, rangeDb},
                   picture, progress);
        progress.SetPosition(0);
        if (pImage) *pImage = std::move(picture);
    }
}

} // namespace tessaly
