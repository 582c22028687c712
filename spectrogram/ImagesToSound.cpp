#include "Spectrogram.h"

#include "Stft.h"
#include "Synthesis.h"

#include "Cancel.h"
#include "Parallel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace tessaly {
namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;

// Phases are whole degrees: rand() % 360 at the start, then steps of 180 on the odd bins, so
// they stay within -360 .. 359 (the second channel starts half a turn further back when the
// first had an odd number of columns). This table holds the cosine and sine of every whole degree
// of that range, computed exactly as FromPolar computes them; filling the spectrum from it gives
// FromPolar's very bits without a cosine and a sine per bin and column.
class WholeDegreePhasors {
public:
    WholeDegreePhasors() {
        for (int d = kLowest; d <= kHighest; ++d) {
            m_cos[d - kLowest] = std::cos(d * kRadiansPerDegree);
            m_sin[d - kLowest] = std::sin(d * kRadiansPerDegree);
        }
    }
    double Cos(double dPhase) const { return m_cos[static_cast<int>(dPhase) - kLowest]; }
    double Sin(double dPhase) const { return m_sin[static_cast<int>(dPhase) - kLowest]; }

private:
    static constexpr int kLowest = -360;
    static constexpr int kHighest = 359;
    double m_cos[kHighest - kLowest + 1];
    double m_sin[kHighest - kLowest + 1];
};

// FromPolar of (magnitudes, phases) into the frame: bin b = magnitude * e^(-i phase).
void FillSpectrum(const Block& magnitudes, const Block& phases, const WholeDegreePhasors& phasors,
                  Block& frame) {
    const int N = magnitudes.GetSize();
    for (int b = 0; b < N; ++b) {
        frame[b] = phasors.Cos(phases[b]) * magnitudes[b];
        frame[N + b] = -phasors.Sin(phases[b]) * magnitudes[b];
    }
}

// Column magnitudes: the grey values themselves in linear scale; in log scale a grey g stands
// for the level g * range - range dB, used as the amplitude 10^(level / 10). The greys of grey
// pixels are only 256 values, so their magnitudes are computed once per call.
class ColumnMagnitudes {
public:
    ColumnMagnitudes(bool bLog, double dRange) : m_bLog(bLog), m_dRange(dRange) {
        for (int v = 0; v < 256; ++v) {
            m_greyOf[v] = ColorToGrey(v, v, v);
            m_magnitudeOf[v] = Magnitude(m_greyOf[v]);
        }
    }

    // The magnitude of a grey pixel.
    double OfGrey(std::uint8_t v) const { return m_bLog ? m_magnitudeOf[v] : m_greyOf[v]; }
    // Whether black (and a bin below every row) is silence: in linear scale only.
    bool BlackIsSilent() const { return !m_bLog; }

    void Read(Block& column, const Bitmap& image, int x) const {
        ReadImageColumn(column, image, x);
        if (!m_bLog) return;
        for (int i = 0; i < column.GetSize(); ++i) {
            const double g = column[i];
            const int v = static_cast<int>(g * 256.0 + 0.5);
            column[i] = (v >= 0 && v < 256 && m_greyOf[v] == g) ? m_magnitudeOf[v] : Magnitude(g);
        }
    }

private:
    double Magnitude(double g) const {
        return m_bLog ? std::pow(10.0, 0.1 * (g * m_dRange + -m_dRange)) : g;
    }
    bool m_bLog;
    double m_dRange;
    double m_greyOf[256];
    double m_magnitudeOf[256];
};

// The phases of column k: odd bins turn by 180 degrees from column to column, before the
// column is used, starting from the channel's start phases: start - 180 in even columns,
// start in odd ones. Even bins keep their start phase.
void PhasesOfColumn(const Block& start, int k, Block& phases) {
    const int N = start.GetSize();
    const double d = (k % 2 == 0) ? -180.0 : 0.0;
    for (int b = 0; b < N; ++b) phases[b] = start[b] + ((b % 2 == 1) ? d : 0.0);
}

// Everything one worker needs for one column at a time.
struct ColumnScratch {
    explicit ColumnScratch(int N) : column(N), phases(N), frame(2 * N) {}
    Block column, phases, frame;
};

// The windowed frame of column k (2N values) into pFrame.
void SynthesiseColumn(const Bitmap& image, int k, const Block& start,
                      const ColumnMagnitudes& magnitudes, const WholeDegreePhasors& phasors,
                      const Block& window, ColumnScratch& scratch, double* pFrame) {
    magnitudes.Read(scratch.column, image, k);
    PhasesOfColumn(start, k, scratch.phases);
    FillSpectrum(scratch.column, scratch.phases, phasors, scratch.frame);
    scratch.frame.IFFT();
    scratch.frame *= window;
    std::copy(&scratch.frame[0], &scratch.frame[0] + scratch.frame.GetSize(), pFrame);
}

// The simple sound of a channel made a tile of columns at a time on the workers, without the
// channel's values held: a first pass finds its peak, a second makes its samples again and
// stores them normalised. A tile of columns [k0, k1) makes the samples [k0 N, k1 N), which
// need the frames of columns k0 - 1 .. k1 - 1; its greys are read from the picture row by row.
// Every sample is the sum the serial overlap-add makes (this frame's first half plus the last
// one's second), so the sound is the same whatever the number of workers.
class TiledSimpleChannel {
public:
    TiledSimpleChannel(const Bitmap& image, int W, const ColumnMagnitudes& magnitudes,
                       const WholeDegreePhasors& phasors, const Block& window, const Block& start)
        : m_rows(image.Rows()), m_W(W), m_N(start.GetSize()), m_magnitudes(magnitudes),
          m_window(window), m_iTile(std::clamp(65536 / std::max(m_N, 1), 1, 64)) {
        // A column's phases depend only on whether it is even or odd: their phasors, once.
        Block phases(m_N);
        for (int iParity = 0; iParity < 2; ++iParity) {
            PhasesOfColumn(start, iParity, phases);
            m_cos[iParity].resize(m_N);
            m_sin[iParity].resize(m_N);
            for (int b = 0; b < m_N; ++b) {
                m_cos[iParity][b] = phasors.Cos(phases[b]);
                m_sin[iParity][b] = phasors.Sin(phases[b]);
            }
        }
        for (int w = 0; w < Workers(); ++w) m_workers.emplace_back(m_N, m_iTile);
    }

    int Tiles() const { return (m_W + m_iTile - 1) / m_iTile; }
    int TileBegin(int t) const { return t * m_iTile; }
    int TileEnd(int t) const { return std::min(m_W, (t + 1) * m_iTile); }

    // The samples of tile t with columns from iMade on silent: fn(i, v) for each sample i of
    // the channel (of the tile's span) and its value v.
    template <class Fn> void MakeTile(int t, int w, int iMade, Fn fn) {
        Worker& worker = m_workers[w];
        const int N = m_N;
        const int k0 = TileBegin(t), k1 = std::min(TileEnd(t), iMade);
        const int kFirst = std::max(0, k0 - 1);
        if (k1 > k0) ReadGreys(kFirst, k1, worker.greys);
        double* pBefore = worker.frames.data();
        double* pFrame = pBefore + 2 * N;
        if (kFirst < k0) Synthesise(worker, kFirst, 0, pBefore);
        for (int k = k0; k < TileEnd(t); ++k) {
            const std::size_t iFirst = static_cast<std::size_t>(k) * N;
            if (k >= k1) { // after a cancel: silence
                for (int i = 0; i < N; ++i) fn(iFirst + i, 0.0);
                continue;
            }
            Synthesise(worker, k, k - kFirst, pFrame);
            // Column 0 has no frame before it: its second half of nothing adds 0.
            const bool bCarry = k > 0;
            for (int i = 0; i < N; ++i) fn(iFirst + i, pFrame[i] + (bCarry ? pBefore[N + i] : 0.0));
            std::swap(pBefore, pFrame);
        }
    }

private:
    struct Worker {
        Worker(int N, int iTile)
            : frame(2 * N), greys(static_cast<std::size_t>(iTile + 1) * N),
              frames(4 * static_cast<std::size_t>(N)) {}
        Block frame;
        std::vector<std::uint8_t> greys; // column after column, bin 0 first
        std::vector<double> frames;      // the frame before and this one
    };

    // Greys of columns [k0, k1) into column-major order, read row by row: bin i is row R - 1 - i
    // of the R = min(height, N) rows used; bins above them, and columns beyond the picture,
    // read as black (as ReadImageColumn reads them).
    void ReadGreys(int k0, int k1, std::vector<std::uint8_t>& out) const {
        const int N = m_N, R = std::min(m_rows.iHeight, N);
        const int kIn = std::min(k1, m_rows.iWidth);
        if (R < N || kIn < k1)
            std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(k1 - k0) * N, 0);
        for (int i = 0; i < R; ++i) {
            const std::uint8_t* pRow = m_rows.Row(R - 1 - i);
            for (int k = k0; k < kIn; ++k) out[static_cast<std::size_t>(k - k0) * N + i] = pRow[k];
        }
    }

    // The windowed frame of column k (2N values) into pFrame from its greys (tile column j):
    // FillSpectrum's values, bin b = magnitude * e^(-i phase).
    void Synthesise(Worker& worker, int k, int j, double* pFrame) const {
        const int N = m_N;
        const std::uint8_t* pGreys = worker.greys.data() + static_cast<std::size_t>(j) * N;
        const double* pCos = m_cos[k % 2].data();
        const double* pSin = m_sin[k % 2].data();
        double* pSpectrum = &worker.frame[0];
        for (int b = 0; b < N; ++b) {
            const double m = m_magnitudes.OfGrey(pGreys[b]);
            pSpectrum[b] = pCos[b] * m;
            pSpectrum[N + b] = -pSin[b] * m;
        }
        worker.frame.IFFT();
        worker.frame *= m_window;
        std::copy(pSpectrum, pSpectrum + 2 * N, pFrame);
    }

    const ConstPixelRows m_rows;
    int m_W, m_N;
    const ColumnMagnitudes& m_magnitudes;
    const Block& m_window;
    int m_iTile;
    std::vector<double> m_cos[2], m_sin[2];
    std::vector<Worker> m_workers;
};

// Tiles handed to the workers at a time, two a worker; between two batches the calling thread
// moves the bar and asks whether to cancel.
int TilesAtATime() { return 2 * Workers(); }

// One channel, normalised, at every C-th place of pResult from c on, from the phases in
// `phases`, which afterwards hold the phases of the last column made. Columns after a cancel
// are silence; true when the user cancelled. The bar moves by one step a column over both
// passes; the user is asked after every batch of the first pass, and of the second but its last
// (a cancel there silences the columns after it; the peak stays the first pass's).
bool SynthesiseChannelNormalised(const Bitmap& image, int W, const ColumnMagnitudes& magnitudes,
                                 const WholeDegreePhasors& phasors, const Block& window,
                                 Block& phases, std::int16_t* pResult, int C, int c, double& dPeak,
                                 Progress& progress) {
    const Block start(phases);
    TiledSimpleChannel channel(image, W, magnitudes, phasors, window, start);
    const int iTiles = channel.Tiles();
    progress.SetPosition(0);
    int iMade = W;
    bool bCancelled = false;
    // The peak: each tile's, then the largest (the same whatever tile found it).
    std::vector<double> peaks(iTiles, 0.0);
    for (int t0 = 0; t0 < iTiles && !bCancelled; t0 += TilesAtATime()) {
        const int t1 = std::min(iTiles, t0 + TilesAtATime());
        ParallelForOrThrow(t0, t1, [&](int t, int w) {
            double dMost = 0.0;
            channel.MakeTile(t, w, W,
                             [&](std::size_t, double v) { dMost = std::max(dMost, std::abs(v)); });
            peaks[t] = dMost;
        });
        for (int k = channel.TileBegin(t0); k < channel.TileEnd(t1 - 1); k += 2) progress.StepIt();
        if (Cancel()) {
            bCancelled = true;
            iMade = channel.TileEnd(t1 - 1);
        }
    }
    dPeak = 0.0;
    for (const double d : peaks) dPeak = std::max(dPeak, d);
    for (int t0 = 0; t0 < iTiles; t0 += TilesAtATime()) {
        const int t1 = std::min(iTiles, t0 + TilesAtATime());
        ParallelForOrThrow(t0, t1, [&](int t, int w) {
            channel.MakeTile(t, w, iMade, [&](std::size_t i, double v) {
                pResult[i * C + c] = NormalisedSample(v, dPeak);
            });
        });
        for (int k = channel.TileBegin(t0) + 1; k < channel.TileEnd(t1 - 1); k += 2)
            progress.StepIt();
        if (!bCancelled && channel.TileEnd(t1 - 1) < W && Cancel()) {
            bCancelled = true;
            iMade = channel.TileEnd(t1 - 1);
        }
    }
    if (iMade > 0) PhasesOfColumn(start, iMade - 1, phases);
    return bCancelled;
}

// Beside the sound: every worker's column scratch, tile of magnitudes and two frames, and each
// tile's peak.
std::size_t TiledWorkingBytes(int N, int W) {
    const std::size_t iTile = std::clamp(65536 / std::max(N, 1), 1, 64);
    return Workers() * (8 + iTile + 1) * static_cast<std::size_t>(N) * sizeof(double) +
           (static_cast<std::size_t>(W) / iTile + 1) * sizeof(double);
}

} // namespace

void ReadImageColumn(Block& column, const Bitmap& image, int x) {
    column.Fill(0.0);
    if (x < 0 || x >= image.Width()) return;
    static const GreyValues greyOf;
    const int R = std::min(image.Height(), column.GetSize());
    for (int i = 0; i < R; ++i) column[i] = greyOf[image.Row(R - 1 - i)[x]];
}

std::unique_ptr<std::int16_t[]> SimpleSound(const SoundRequest& request, int& iFrames) {
    const int N = request.iBlockSize;
    const int W = request.pImageA ? request.pImageA->Width() : 0;
    const Block window = HannSynthesisWindow(N);
    const WholeDegreePhasors phasors;
    const ColumnMagnitudes magnitudes(request.logScale, request.rangeDb);
    Block phases(N);
    ChannelWork work;
    work.iWorkingBytes = TiledWorkingBytes(N, W);
    // The second channel goes on from the first one's phases.
    work.makeNormalised = [&](int c, const Bitmap& image, std::int16_t* pSound, int C,
                              double& dPeak, Progress& progress) {
        if (c == 0) {
            const std::vector<double> start =
                request.pSimplePhases ? *request.pSimplePhases : DrawSimplePhases(N);
            for (int b = 0; b < N; ++b)
                phases[b] = b < static_cast<int>(start.size()) ? start[b] : 0;
        }
        return SynthesiseChannelNormalised(image, W, magnitudes, phasors, window, phases, pSound, C,
                                           c, dPeak, progress);
    };
    return SoundOfChannels(request, iFrames, work);
}

std::vector<double> DrawSimplePhases(int N) {
    std::vector<double> phases(std::max(N, 0));
    for (double& dPhase : phases) dPhase = std::rand() % 360;
    return phases;
}

std::vector<double> SimpleChannelPhases(const std::vector<double>& first, int c, int W) {
    if (c == 0 || W <= 0) return first;
    Block start(static_cast<int>(first.size())), phases(static_cast<int>(first.size()));
    for (int b = 0; b < start.GetSize(); ++b) start[b] = first[b];
    PhasesOfColumn(start, W - 1, phases);
    return std::vector<double>(&phases[0], &phases[0] + phases.GetSize());
}

namespace {

// N start phases as a block; phases missing read as 0.
Block StartBlock(const std::vector<double>& phases, int N) {
    Block start(N);
    for (int b = 0; b < N; ++b) start[b] = b < static_cast<int>(phases.size()) ? phases[b] : 0.0;
    return start;
}

} // namespace

// The column frames the whole sound overlap-adds, made here for the columns the stretch covers
// and the one before (its second half), and added in the same order: frame k's first half,
// then the carry of frame k - 1 (none before column 0).
void SimpleStretch(const Bitmap& image, int iColumns, int N, bool bLog, double dRange,
                   const std::vector<double>& startPhases, std::int64_t t0, std::int64_t t1,
                   double* pOut) {
    const std::int64_t iLength = static_cast<std::int64_t>(N) * iColumns;
    t0 = std::clamp<std::int64_t>(t0, 0, iLength);
    t1 = std::clamp<std::int64_t>(t1, t0, iLength);
    if (t1 <= t0) return;
    const int k0 = static_cast<int>(t0 / N), k1 = static_cast<int>((t1 + N - 1) / N);
    const int kFirst = std::max(0, k0 - 1);
    const Block window = HannSynthesisWindow(N);
    const WholeDegreePhasors phasors;
    const ColumnMagnitudes magnitudes(bLog, dRange);
    const Block start = StartBlock(startPhases, N);
    std::vector<ColumnScratch> scratch;
    for (int w = 0; w < Workers(); ++w) scratch.emplace_back(N);
    std::vector<double> frames(static_cast<std::size_t>(k1 - kFirst) * 2 * N);
    ParallelForOrThrow(kFirst, k1, [&](int k, int w) {
        SynthesiseColumn(image, k, start, magnitudes, phasors, window, scratch[w],
                         frames.data() + static_cast<std::size_t>(k - kFirst) * 2 * N);
    });
    for (int k = k0; k < k1; ++k) {
        const double* pFrame = frames.data() + static_cast<std::size_t>(k - kFirst) * 2 * N;
        const double* pCarry = k > 0 ? pFrame - N : nullptr; // frame k - 1's second half
        for (int i = 0; i < N; ++i) {
            const std::int64_t t = static_cast<std::int64_t>(k) * N + i;
            if (t < t0 || t >= t1) continue;
            double v = pFrame[i];
            v += pCarry ? pCarry[i] : 0.0;
            pOut[t - t0] = v;
        }
    }
}

// Consecutive columns share their frames: a run of n columns takes n + 1 of them.
double SimplePeakOfColumns(const Bitmap& image, int iColumns, int N, bool bLog, double dRange,
                           const std::vector<double>& startPhases, const std::vector<int>& columns,
                           Progress* pProgress) {
    NoProgress noProgress;
    Progress& progress = pProgress ? *pProgress : noProgress;
    progress.SetMax(std::max(iColumns, 1));
    progress.SetPosition(0);
    std::vector<std::pair<int, int>> runs; // [first, last] of consecutive columns
    for (const int k : columns) {
        if (k < 0 || k >= iColumns) continue;
        if (!runs.empty() && runs.back().second + 1 == k) ++runs.back().second;
        else runs.push_back({k, k});
    }
    const Block window = HannSynthesisWindow(N);
    const WholeDegreePhasors phasors;
    const ColumnMagnitudes magnitudes(bLog, dRange);
    const Block start = StartBlock(startPhases, N);
    std::vector<ColumnScratch> scratch;
    std::vector<std::vector<double>> frames;
    for (int w = 0; w < Workers(); ++w) {
        scratch.emplace_back(N);
        frames.emplace_back(4 * static_cast<std::size_t>(N));
    }
    std::vector<double> peaks(Workers(), 0.0);
    const int n = static_cast<int>(runs.size());
    constexpr int kRunsAtATime = 64;
    for (int i0 = 0; i0 < n; i0 += kRunsAtATime) {
        const int i1 = std::min(n, i0 + kRunsAtATime);
        ParallelForOrThrow(i0, i1, [&](int i, int w) {
            double* pBefore = frames[w].data();
            double* pFrame = pBefore + 2 * N;
            const auto [k0, k1] = runs[i];
            if (k0 > 0)
                SynthesiseColumn(image, k0 - 1, start, magnitudes, phasors, window, scratch[w],
                                 pBefore);
            for (int k = k0; k <= k1; ++k) {
                SynthesiseColumn(image, k, start, magnitudes, phasors, window, scratch[w], pFrame);
                for (int t = 0; t < N; ++t) {
                    double v = pFrame[t];
                    v += k > 0 ? pBefore[N + t] : 0.0;
                    peaks[w] = std::max(peaks[w], std::abs(v));
                }
                std::swap(pBefore, pFrame);
            }
        });
        progress.SetPosition(static_cast<int>(static_cast<std::int64_t>(runs[i1 - 1].second + 1) *
                                              iColumns / std::max(1, runs.back().second + 1)));
    }
    progress.SetPosition(0);
    return *std::max_element(peaks.begin(), peaks.end());
}

} // namespace tessaly
