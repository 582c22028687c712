// Sound from pictures with rebuilt phases.
//
// The picture holds magnitudes only: column k is the Hann-windowed frame of 2N samples from
// sample kN on, bin b at row N - 1 - b. Frames that overlap by half are too few to pin the
// phases down, so the work runs on frames N/2 apart: the even ones are the picture's columns,
// each odd one between two columns gets the geometric mean of their amplitudes as a guide.
// Then:
//
// 1. Phase-gradient heap integration (Prusa, Balazs and Sondergaard), one frame at a time,
//    with phase steps measured for the Hann window rather than a Gaussian: where in time a
//    bin's energy sits follows from the columns before and after (ColumnPositions), which
//    gives the phase step from bin to bin; where in frequency, from the bins beside it
//    (ComputeSteps), which gives the step from frame to frame. Both are exact for a lone click
//    and a lone sinusoid. Each bin takes its phase from whichever known neighbour - the same
//    bin one frame before, or the bin next to it in its own frame - is loudest, by the
//    trapezoidal rule.
// 2. Fast Griffin-Lim (the frame engine of Stft.h) from those phases, kRounds rounds of
//    c = t + alpha (t - t_before), t being the analysis of the least-squares signal of c with
//    the picture's amplitudes in the even frames. In the odd ones a bin is drawn a quarter of
//    the way (in logarithms) towards the guide where the sound holds still: where the two
//    columns agree within kSteadyDb on it and on the bins beside it. Elsewhere - a partial
//    gliding from one bin to another, an onset - the geometric mean lies far off what the
//    frame half-way holds (two half-height lobes where one full lobe passes between them),
//    and the bin is drawn only a thirty-second of the way: enough to keep the rounds from
//    wandering in speech and music, too little to split a glide. A last round makes the
//    sound from the picture's columns alone: the signal of the last projections analysed N
//    apart, given the picture's amplitudes, put back together.
//
// The work goes in pieces of kPieceColumns columns, each with kMargin columns more on either
// side that are made too and then dropped, so that a piece stays in a worker's caches and
// pieces run side by side. A piece depends on its columns only, never on the workers.
#include "Spectrogram.h"

#include "Stft.h"
#include "Synthesis.h"

#include "Cancel.h"
#include "FftPlan.h"
#include "Messages.h"
#include "Parallel.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace tessaly {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr int kPieceColumns = 64;
constexpr int kMargin = 8;
// Rounds past 15 buy nothing measurable: 20 and 30 come within 0.2 dB of them, either way,
// on speech, music and glides at blocks 256 to 4096; the start phases hold most of it.
constexpr int kRounds = 15;
// Columns whose amplitudes differ by at most this on a bin and its two neighbours are taken
// to hold a steady sound there (1.5 to 6 dB measure alike; a bin alone, without its
// neighbours, also passes a glide's flanks where its lobe crosses them). Measured on speech,
// music, glides and a tone at blocks 256 to 4096, against drawing every bin a quarter of the
// way: glides 7 to 11 dB closer at blocks 1024 and 4096, speech and music within 0.6 dB at
// 256 and 1024 and 0.3 to 2 dB closer at 4096, the tone alike. Leaving the unsteady bins
// wholly free instead costs speech and music up to 0.6 dB more at block 1024.
constexpr double kSteadyDb = 3.0;
// Pieces per worker in one batch; while the workers make a batch's pieces, one of them
// integrates the next batch's phases, and between batches the calling thread moves the
// progress bar and asks whether to cancel. A batch holds at most kBatchBins bins (columns x
// N), which bounds its memory at large block sizes.
constexpr int kPiecesPerWorker = 2;
constexpr std::size_t kBatchBins = std::size_t(1) << 23;

int PiecesPerBatch(int N) {
    const std::size_t iMost = kBatchBins / (static_cast<std::size_t>(kPieceColumns) * N);
    return static_cast<int>(std::clamp<std::size_t>(iMost, 1, kPiecesPerWorker * Workers()));
}

// Frames of the work: 2W - 1 for W columns, frame j starting at sample jN/2.
int FramesOf(int iColumns) { return std::max(0, 2 * iColumns - 1); }

// How the W columns of a sound at block size N are cut up.
struct Layout {
    Layout(int N, int W)
        : iPieces((W + kPieceColumns - 1) / kPieceColumns), iBatch(PiecesPerBatch(N)),
          iPieceColumns(std::min(W, kPieceColumns + 2 * kMargin)),
          // One worker integrates the next batch's phases beside the pieces.
          iWorkers(std::min(Workers(), std::min(iPieces, iBatch) + 1)),
          iBatchFrames(FramesOf(std::min(W, iBatch * kPieceColumns + 2 * kMargin))) {}
    int iPieces, iBatch;
    int iPieceColumns; // the most a piece has, margins included
    int iWorkers;      // the most that work at once
    int iBatchFrames;  // the most a batch has
};

// Amplitudes as the analysis made them. Log scale: a grey g is the level u = 256 g of 0 .. 255,
// truncated from the level 255 - (loudest - L) * 255 / range, so it stands for the middle of
// its step, L = (min(u + 1/2, 255) - 255) * range / 255 dB, and the amplitude 10^(L / 20);
// black is silence. Linear scale: the grey itself. The greys of grey pixels are 256 values,
// decoded once.
//
// The sound is normalised in the end, so only ratios count: levels are taken from the loudest
// a grey can stand for (0 dB, or the faintest grey's level when a negative range turns the
// scale round) and held within 6000 dB of it, which keeps every amplitude within 1 and 1e-300.
class AmplitudeDecoder {
public:
    AmplitudeDecoder(bool bLog, double dRange)
        : m_bLog(bLog), m_dRange(dRange), m_dTop(std::clamp(Level(0.0), 0.0, kMostDb)) {
        for (int v = 0; v < 256; ++v) {
            m_greyOf[v] = ColorToGrey(v, v, v);
            m_amplitudeOf[v] = Amplitude(m_greyOf[v]);
        }
    }

    double Amplitude(double g) const {
        if (!m_bLog) return g;
        const double u = g * 256.0;
        if (!(u > 0.0)) return 0.0;
        return std::pow(10.0, (std::clamp(Level(u), -kMostDb, kMostDb) - m_dTop) / 20.0);
    }

    // The smallest amplitude above silence: that of grey 1.
    double Faintest() const { return m_amplitudeOf[1]; }

    void Read(Block& column, const Bitmap& image, int x) const {
        ReadImageColumn(column, image, x);
        for (int i = 0; i < column.GetSize(); ++i) {
            const double g = column[i];
            const int v = static_cast<int>(g * 256.0 + 0.5);
            column[i] = (v >= 0 && v < 256 && m_greyOf[v] == g) ? m_amplitudeOf[v] : Amplitude(g);
        }
    }

private:
    static constexpr double kMostDb = 3000.0;

    // The level of the grey level u, in dB (infinite where a huge range overflows).
    double Level(double u) const { return (std::min(u + 0.5, 255.0) - 255.0) * m_dRange / 255.0; }

    bool m_bLog;
    double m_dRange;
    double m_dTop; // the level of the loudest amplitude, 0 dB unless the range is negative
    double m_greyOf[256];
    double m_amplitudeOf[256];
};

// What the integration needs of one frame: its amplitudes, the phase steps from the frame
// before (tstep, without the whole turns that every fourth bin makes) and to the next bin
// (fstep), and a loudness key ordering the bins, 0.25 dB apart. N values each.
struct FrameSteps {
    const double* a;
    const double* tstep;
    const double* fstep;
    const std::uint16_t* key;
};

// The steps of many frames, N after N.
struct StepArrays {
    std::vector<double> tstep, fstep;
    std::vector<std::uint16_t> key;
    void Resize(std::size_t n) {
        tstep.resize(n);
        fstep.resize(n);
        key.resize(n);
    }
};

constexpr int kKeys = 1024;

std::uint16_t LoudnessKey(double a) {
    if (!(a > 0.0)) return 0;
    const double k = std::floor(kKeys - 1 + 4.0 * 20.0 * std::log10(a));
    return static_cast<std::uint16_t>(std::clamp(k, 1.0, kKeys - 1.0));
}

// Where in frame (sample 0 .. 2N) the energy of each bin of a picture column sits, from the
// amplitudes of the columns before, at and after it (null beyond the picture): for the Hann
// window at a hop of N, energy at sample N + u weighs cos^2 (pi u / 2N) here and sin^2 in the
// next column, so u = (2N / pi) atan sqrt(next / cur), and likewise towards the column before.
// A lone click is placed exactly; a steady sound at N.
void ColumnPositions(const double* prev, const double* cur, const double* next, int N, double* n0) {
    for (int b = 0; b < N; ++b) {
        if (!(cur[b] > 0.0)) {
            n0[b] = N;
            continue;
        }
        const double thetaNext = next ? std::atan(std::sqrt(next[b] / cur[b])) : 0.0;
        const double thetaPrev = prev ? std::atan(std::sqrt(prev[b] / cur[b])) : 0.0;
        n0[b] = N + (2.0 * N / kPi) * (thetaNext - thetaPrev);
    }
}

// The same for the frame between two columns, N/2 after the first: the columns' places of the
// energy, averaged by their amplitudes ca and cb.
void BetweenPositions(const double* ca, const double* na, const double* cb, const double* nb, int N,
                      double* n0) {
    for (int b = 0; b < N; ++b) {
        const double w = ca[b] + cb[b];
        n0[b] = w > 0.0 ? (ca[b] * na[b] + cb[b] * (N + nb[b])) / w - 0.5 * N : N;
    }
}

// The steps of a frame with amplitudes a and energy places n0. A bin whose larger neighbour in
// frequency has r times its amplitude holds, for the Hann window, a component (2r - 1) / (r + 1)
// bins towards that neighbour: its phase turns by (pi / 2) (b + that) from one frame to the
// next, N/2 later. From one bin to the next the phase changes by -pi n0 / N.
void ComputeSteps(const double* a, const double* n0, int N, double* tstep, double* fstep,
                  std::uint16_t* key) {
    for (int b = 0; b < N; ++b) {
        key[b] = LoudnessKey(a[b]);
        if (!(a[b] > 0.0)) {
            tstep[b] = fstep[b] = 0.0;
            continue;
        }
        const double below = b > 0 ? a[b - 1] : 0.0;
        const double above = b + 1 < N ? a[b + 1] : 0.0;
        const double r = std::max(below, above) / a[b];
        const double dOffset = std::clamp((2.0 * r - 1.0) / (r + 1.0), 0.0, 2.0);
        tstep[b] = 0.5 * kPi * ((b % 4) + (above >= below ? dOffset : -dOffset));
        fstep[b] = -kPi * n0[b] / N;
    }
}

// A bucket queue of bins by loudness key, highest first; within a key the last pushed first.
// Items are ints below iItems.
class LoudestFirst {
public:
    explicit LoudestFirst(int iItems) : m_next(iItems) { m_head.fill(-1); }

    bool Empty() const { return m_iCount == 0; }

    void Push(int item, int key) {
        m_next[item] = m_head[key];
        m_head[key] = item;
        m_bits[key / 64] |= std::uint64_t(1) << (key % 64);
        ++m_iCount;
    }

    int Pop() {
        int w = kWords - 1;
        while (m_bits[w] == 0) --w;
        const int key = w * 64 + 63 - std::countl_zero(m_bits[w]);
        const int item = m_head[key];
        m_head[key] = m_next[item];
        if (m_head[key] < 0) m_bits[w] &= ~(std::uint64_t(1) << (key % 64));
        --m_iCount;
        return item;
    }

private:
    static constexpr int kWords = kKeys / 64;
    std::array<int, kKeys> m_head;
    std::array<std::uint64_t, kWords> m_bits{};
    std::vector<int> m_next;
    int m_iCount = 0;
};

// Integrates phases frame after frame; holds the last frame made.
class PhaseIntegrator {
public:
    explicit PhaseIntegrator(int N)
        : m_N(N), m_previousA(N), m_previousTstep(N), m_previousKey(N), m_previousPhase(N),
          m_phase(N), m_todo(N), m_queue(2 * N), m_seeds(N) {}

    // The frame of the whole sound the first frame is: a section's first frame starts its
    // islands where a sound steady since the sound's start would have them, frame after frame
    // by its steps, so that a steady partial has one phase in two sections that overlap.
    std::int64_t iFirstFrame = 0;

    // The phases of the next frame into pPhases (N values, within -pi .. pi).
    void Next(const FrameSteps& s, float* pPhases) {
        const int N = m_N;
        int iLeft = 0;
        for (int b = 0; b < N; ++b) {
            m_todo[b] = s.a[b] > 0.0;
            m_phase[b] = 0.0;
            if (!m_todo[b]) continue;
            ++iLeft;
            m_seeds.Push(b, s.key[b]);
            // Item b: bin b of the frame before, N + b: bin b of this one.
            if (m_bHasPrevious && m_previousA[b] > 0.0) m_queue.Push(b, m_previousKey[b]);
        }
        while (iLeft > 0) {
            if (m_queue.Empty()) { // a new island: its loudest bin starts at phase 0
                const int b = m_seeds.Pop();
                if (!m_todo[b]) continue;
                if (!m_bHasPrevious && iFirstFrame > 0)
                    m_phase[b] =
                        std::remainder(static_cast<double>(iFirstFrame) * s.tstep[b], 2.0 * kPi);
                m_todo[b] = false;
                --iLeft;
                m_queue.Push(N + b, s.key[b]);
            }
            const int item = m_queue.Pop();
            if (item < N) {
                const int b = item;
                if (!m_todo[b]) continue;
                m_phase[b] = m_previousPhase[b] + 0.5 * (m_previousTstep[b] + s.tstep[b]);
                m_todo[b] = false;
                --iLeft;
                m_queue.Push(N + b, s.key[b]);
                continue;
            }
            const int b = item - N;
            for (int nb : {b - 1, b + 1}) {
                if (nb < 0 || nb >= N || !m_todo[nb]) continue;
                const double dStep = 0.5 * (s.fstep[b] + s.fstep[nb]);
                m_phase[nb] = m_phase[b] + (nb > b ? dStep : -dStep);
                m_todo[nb] = false;
                --iLeft;
                m_queue.Push(N + nb, s.key[nb]);
            }
        }
        while (!m_queue.Empty()) m_queue.Pop();
        while (!m_seeds.Empty()) m_seeds.Pop();
        for (int b = 0; b < N; ++b) {
            m_previousPhase[b] = std::remainder(m_phase[b], 2.0 * kPi);
            pPhases[b] = static_cast<float>(m_previousPhase[b]);
        }
        std::copy_n(s.a, N, m_previousA.begin());
        std::copy_n(s.tstep, N, m_previousTstep.begin());
        std::copy_n(s.key, N, m_previousKey.begin());
        m_bHasPrevious = true;
    }

private:
    int m_N;
    std::vector<double> m_previousA, m_previousTstep;
    std::vector<std::uint16_t> m_previousKey;
    std::vector<double> m_previousPhase;
    std::vector<double> m_phase;
    std::vector<char> m_todo;
    LoudestFirst m_queue;
    LoudestFirst m_seeds;
    bool m_bHasPrevious = false;
};

// The frames one batch works on, j0 .. j1 - 1: amplitudes (the picture's in even frames, the
// guide in odd ones) and phases, N each.
struct BatchFrames {
    int j0 = 0, j1 = 0;
    std::vector<double> amplitudes;
    std::vector<float> phases;
    const double* Amplitudes(int j, int N) const {
        return amplitudes.data() + static_cast<std::size_t>(j - j0) * N;
    }
    const float* Phases(int j, int N) const {
        return phases.data() + static_cast<std::size_t>(j - j0) * N;
    }
};
// A worker's arrays for one piece: its engine over the frames N/2 apart, the odd frames'
// guides, the picture's columns made from its signal (2N values each), and the piece's sound.
struct PieceScratch {
    explicit PieceScratch(const Stft& stft) : engine(stft) {}
    GriffinLim engine;
    std::vector<double> guides, columns, sound;
};

// The guide G of the frame between columns A and B (N values each) where they agree, within
// kSteadyDb on bin b and its neighbours, else -G: a guide loosely held. Amplitudes below the
// faintest grey's count as it, as in the guide.
void SteadyGuide(const double* A, const double* B, const double* G, int N, double dFloor,
                 double* pGuide) {
    const double dRatio = std::pow(10.0, kSteadyDb / 20.0);
    const auto Agree = [&](int b) {
        if (b < 0 || b >= N) return true;
        const double a = std::max(A[b], dFloor), c = std::max(B[b], dFloor);
        return std::max(a, c) <= dRatio * std::min(a, c);
    };
    bool bBelow = true, bHere = Agree(0);
    for (int b = 0; b < N; ++b) {
        const bool bAbove = Agree(b + 1);
        pGuide[b] = bBelow && bHere && bAbove ? G[b] : -G[b];
        bBelow = bHere;
        bHere = bAbove;
    }
}

class PieceRebuilder {
public:
    PieceRebuilder(int N, int W, double dFloor, const FftPlan& plan)
        : m_N(N), m_W(W), m_dFloor(dFloor), m_stft(N, plan) {}

    const Stft& Engine() const { return m_stft; }

    // Columns p0 .. p1 - 1 of the sound into pChannel, from the batch's frames: the engine over
    // the piece's frames and its margins' from the integrated phases, then the picture's
    // columns alone, frames 0, 2, 4, ... of the piece, given the picture's amplitudes.
    void Rebuild(int p0, int p1, const BatchFrames& frames, PieceScratch& s,
                 double* pChannel) const {
        const int N = m_N;
        const int a = std::max(0, p0 - kMargin), e = std::min(m_W, p1 + kMargin);
        const int F = FramesOf(e - a);
        s.engine.Reset({N, N / 2}, F, 0, F);
        Start(2 * a, F, frames, s.engine);
        // The piece starts on a column (2a is even), so its odd frames are the in-between ones.
        s.guides.resize(static_cast<std::size_t>(F / 2) * N);
        const auto Guide = [&](int f) {
            return s.guides.data() + static_cast<std::size_t>(f / 2) * N;
        };
        for (int f = 1; f < F; f += 2) {
            const int j = 2 * a + f;
            SteadyGuide(frames.Amplitudes(j - 1, N), frames.Amplitudes(j + 1, N),
                        frames.Amplitudes(j, N), N, m_dFloor, Guide(f));
        }
        s.engine.Run(
            [&](int f) {
                return f % 2 == 1 ? FrameTarget{Guide(f), true}
                                  : FrameTarget{frames.Amplitudes(2 * a + f, N), false};
            },
            false, kRounds);
        const double* x = s.engine.Signal().data();
        const FrameGeometry columns{N, N};
        s.columns.resize(static_cast<std::size_t>(e - a) * 2 * N);
        for (int k = 0; k < e - a; ++k) {
            double* y = s.columns.data() + static_cast<std::size_t>(k) * 2 * N;
            m_stft.Analyse(x + columns.Start(k), y);
            ImposeAmplitudes(N, frames.Amplitudes(2 * (a + k), N), y);
        }
        const std::vector<double> weights = m_stft.SynthesisWeights(columns, e - a);
        s.sound.resize(weights.size());
        m_stft.Synthesise(columns, e - a, weights, s.columns.data(), 1, s.sound.data());
        std::copy_n(s.sound.data() + static_cast<std::size_t>(p0 - a) * N,
                    static_cast<std::size_t>(p1 - p0) * N,
                    pChannel + static_cast<std::size_t>(p0) * N);
    }

private:
    // The spectra of frames j0 .. j0 + F - 1 from the integrated phases; bin N is not in the
    // picture.
    void Start(int j0, int F, const BatchFrames& frames, GriffinLim& engine) const {
        const int N = m_N;
        for (int f = 0; f < F; ++f) {
            const double* A = frames.Amplitudes(j0 + f, N);
            const float* phi = frames.Phases(j0 + f, N);
            double* c = engine.Spectrum(f);
            PackedBins bins(c, N);
            for (int b = 0; b < N; ++b) bins.SetPolar(b, A[b], phi[b]);
            c[N] = 0.0;
        }
    }

    int m_N, m_W;
    double m_dFloor; // the faintest grey's amplitude
    Stft m_stft;
};

// One channel, batch by batch; true when the user cancelled (the rest stays silent).
class ChannelRebuilder {
public:
    ChannelRebuilder(const Bitmap& image, int N, int W, const AmplitudeDecoder& decoder,
                     const FftPlan& plan)
        : m_image(image), m_N(N), m_W(W), m_decoder(decoder),
          m_pieces(N, W, decoder.Faintest(), plan), m_integrator(N) {}

    // All on the calling thread, neither cancelled nor moving a bar: for a worker that makes a
    // section of a longer sound. The sound is the same either way.
    bool bSerial = false;
    int iFirstColumn = 0; // of the whole sound, where the picture is a section's

    bool Run(double* pChannel, Progress& progress) {
        const int N = m_N;
        m_integrator.iFirstFrame = 2 * static_cast<std::int64_t>(iFirstColumn);
        std::fill(pChannel, pChannel + static_cast<std::size_t>(N) * m_W, 0.0);
        const Layout layout(N, m_W);
        std::vector<PieceScratch> scratch;
        for (int w = 0; w < (bSerial ? 1 : layout.iWorkers); ++w)
            scratch.emplace_back(m_pieces.Engine());
        const int iPieces = layout.iPieces, iBatch = layout.iBatch;
        // The frames of the batch from piece q0 on, margins included.
        const auto Stage = [&](int q0) {
            const int c0 = q0 * kPieceColumns, c1 = std::min(m_W, (q0 + iBatch) * kPieceColumns);
            return StageFrames(2 * std::max(0, c0 - kMargin),
                               FramesOf(std::min(m_W, c1 + kMargin)));
        };
        if (iPieces > 0) {
            m_frames = Stage(0);
            Integrate(m_frames);
        }
        for (int q0 = 0; q0 < iPieces; q0 += iBatch) {
            const int q1 = std::min(iPieces, q0 + iBatch);
            // The next batch's phases are integrated by one worker while the others make
            // this batch's pieces.
            const bool bMore = q1 < iPieces;
            BatchFrames pending;
            if (bMore) pending = Stage(q1);
            const int iFirstPiece = bMore ? 1 : 0;
            Each(0, iFirstPiece + q1 - q0, [&](int i, int w) {
                if (i < iFirstPiece) {
                    Integrate(pending);
                    return;
                }
                const int p0 = (q0 + i - iFirstPiece) * kPieceColumns;
                m_pieces.Rebuild(p0, std::min(m_W, p0 + kPieceColumns), m_frames, scratch[w],
                                 pChannel);
            });
            for (int k = q0 * kPieceColumns; k < std::min(m_W, q1 * kPieceColumns); ++k)
                progress.StepIt();
            if (!bSerial && Cancel()) return true; // the columns not made stay silent
            if (bMore) m_frames = std::move(pending);
        }
        return false;
    }

private:
    void Each(int i0, int i1, const std::function<void(int, int)>& fn) const {
        if (!bSerial) return ParallelForOrThrow(i0, i1, fn);
        for (int i = i0; i < i1; ++i) fn(i, 0);
    }

    // Amplitudes of frames j0 .. j1 - 1: a picture column, or the guide between two.
    void FrameAmplitudes(int j0, int j1, std::vector<double>& out) {
        const int N = m_N;
        const int k0 = j0 / 2, k1 = std::min(m_W, j1 / 2 + 1);
        std::vector<double>& columns = m_columns;
        columns.resize(static_cast<std::size_t>(k1 - k0) * N);
        std::vector<Block> blocks;
        for (int w = 0; w < Workers(); ++w) blocks.emplace_back(N);
        Each(k0, k1, [&](int k, int w) {
            m_decoder.Read(blocks[w], m_image, k);
            std::copy_n(&blocks[w][0], N, columns.data() + static_cast<std::size_t>(k - k0) * N);
        });
        const double dFloor = m_decoder.Faintest();
        out.resize(static_cast<std::size_t>(j1 - j0) * N);
        Each(j0, j1, [&](int j, int) {
            const double* a = columns.data() + static_cast<std::size_t>(j / 2 - k0) * N;
            double* pOut = out.data() + static_cast<std::size_t>(j - j0) * N;
            if (j % 2 == 0) {
                std::copy_n(a, N, pOut);
                return;
            }
            const double* b = a + N;
            for (int i = 0; i < N; ++i)
                pOut[i] = (a[i] > 0.0 || b[i] > 0.0)
                              ? std::sqrt(std::max(a[i], dFloor) * std::max(b[i], dFloor))
                              : 0.0;
        });
    }

    // Amplitudes of frames j0 .. j1 - 1 and the phases the last batch made of them (phases
    // exist up to m_iIntegrated), with the steps of the others for Integrate.
    BatchFrames StageFrames(int j0, int j1) {
        const int N = m_N;
        const int J = FramesOf(m_W);
        BatchFrames next;
        next.j0 = j0;
        next.j1 = j1;
        next.amplitudes.resize(static_cast<std::size_t>(j1 - j0) * N);
        next.phases.resize(static_cast<std::size_t>(j1 - j0) * N);
        const int iKept = std::max(j0, std::min(m_frames.j1, m_iIntegrated));
        for (int j = j0; j < iKept; ++j) {
            std::copy_n(m_frames.Amplitudes(j, N), N,
                        next.amplitudes.data() + static_cast<std::size_t>(j - j0) * N);
            std::copy_n(m_frames.Phases(j, N), N,
                        next.phases.data() + static_cast<std::size_t>(j - j0) * N);
        }
        // The steps of an odd frame need the energy places of the columns on either side,
        // and those the columns beside them: amplitudes from three frames either side.
        const int d0 = std::max(0, iKept - 3), d1 = std::min(J, j1 + 3);
        std::vector<double>& around = m_around;
        std::vector<double>& places = m_places;
        FrameAmplitudes(d0, d1, around);
        places.resize(around.size());
        auto At = [&](std::vector<double>& v, int j) {
            return (j < d0 || j >= d1) ? nullptr : v.data() + static_cast<std::size_t>(j - d0) * N;
        };
        Each(d0, d1, [&](int j, int) {
            if (j % 2 == 0)
                ColumnPositions(At(around, j - 2), At(around, j), At(around, j + 2), N,
                                At(places, j));
        });
        Each(d0 + 1, d1 - 1, [&](int j, int) {
            if (j % 2 == 1)
                BetweenPositions(At(around, j - 1), At(places, j - 1), At(around, j + 1),
                                 At(places, j + 1), N, At(places, j));
        });
        m_iStagedFrom = iKept;
        m_steps.Resize(static_cast<std::size_t>(j1 - iKept) * N);
        Each(iKept, j1, [&](int j, int) {
            const std::size_t at = static_cast<std::size_t>(j - iKept) * N;
            ComputeSteps(At(around, j), At(places, j), N, m_steps.tstep.data() + at,
                         m_steps.fstep.data() + at, m_steps.key.data() + at);
        });
        for (int j = iKept; j < j1; ++j)
            std::copy_n(around.data() + static_cast<std::size_t>(j - d0) * N, N,
                        next.amplitudes.data() + static_cast<std::size_t>(j - j0) * N);
        return next;
    }

    // The phases of the staged frames, one frame after another.
    void Integrate(BatchFrames& frames) {
        const int N = m_N;
        for (int j = m_iStagedFrom; j < frames.j1; ++j) {
            const std::size_t at = static_cast<std::size_t>(j - m_iStagedFrom) * N;
            m_integrator.Next({frames.Amplitudes(j, N), m_steps.tstep.data() + at,
                               m_steps.fstep.data() + at, m_steps.key.data() + at},
                              frames.phases.data() + static_cast<std::size_t>(j - frames.j0) * N);
        }
        m_iIntegrated = std::max(m_iIntegrated, frames.j1);
    }

    const Bitmap& m_image;
    int m_N, m_W;
    const AmplitudeDecoder& m_decoder;
    PieceRebuilder m_pieces;
    PhaseIntegrator m_integrator;
    BatchFrames m_frames;
    int m_iIntegrated = 0;
    int m_iStagedFrom = 0; // the first frame StageFrames left to Integrate
    // Work arrays of StageFrames, kept from batch to batch.
    std::vector<double> m_columns, m_around, m_places;
    StepArrays m_steps;
};

// A sound longer than a section is made of sections of SectionColumns columns, each on its own
// (its phases integrated afresh from kMargin columns before it, its pieces with their margins
// within it), so that a player can make the section it needs without the ones before. Each is
// made a column longer where another follows: the next one crosses over from it during its
// first hop, since the two sections' phases are apart there and a cut would click. About 3 s
// at any block: a section, its margins and the column more are what a player makes before its
// first sample.
int SectionColumns(int N) { return std::max(kPieceColumns, (1 << 17) / std::max(N, 1)); }

// Section s of a channel of W columns: its samples from column s S on, a column more where a
// section follows; false when the user cancelled (never, made serially): the columns not
// reached are silent.
bool MakeSection(const Bitmap& image, int N, int W, const AmplitudeDecoder& decoder,
                 const FftPlan& plan, int s, bool bSerial, std::vector<double>& out) {
    const int S = SectionColumns(N);
    const int s0 = s * S, s1 = std::min(W, s0 + S), iEnd = std::min(W, s1 + 1);
    const int c0 = std::max(0, s0 - kMargin), c1 = std::min(W, iEnd + kMargin);
    Bitmap part;
    const Bitmap* pImage = &image;
    if (c0 > 0 || c1 < W) { // columns beyond the picture's width come as black
        part.SetImage(image.Image().copy(c0, 0, c1 - c0, image.Height()));
        pImage = &part;
    }
    std::vector<double> made(static_cast<std::size_t>(c1 - c0) * N);
    ChannelRebuilder rebuilder(*pImage, N, c1 - c0, decoder, plan);
    rebuilder.bSerial = bSerial;
    rebuilder.iFirstColumn = c0;
    NoProgress none;
    const bool bCancelled = rebuilder.Run(made.data(), none);
    out.assign(made.begin() + static_cast<std::ptrdiff_t>(s0 - c0) * N,
               made.begin() + static_cast<std::ptrdiff_t>(iEnd - c0) * N);
    return !bCancelled;
}

// Sample i of section s's own hop 0 .. N - 1 crossed over from the section before, whose
// column more holds `before` there: the one rule of the whole sound and of a player's stretch.
inline double CrossedOver(double dNow, double dBefore, int i, int N) {
    const double w = (i + 0.5) / N;
    return w * dNow + (1 - w) * dBefore;
}

// The whole channel section by section: a section at a time on all workers where a section
// holds a batch of pieces or more (asking whether to cancel after each batch, as one picture
// does), else a section to a worker, asking after each round of them. True when the user
// cancelled: the columns not reached stay silent.
bool SectionedChannel(const Bitmap& image, int N, int W, const AmplitudeDecoder& decoder,
                      const FftPlan& plan, double* pChannel, Progress& progress) {
    const int S = SectionColumns(N);
    const int iSections = (W + S - 1) / S;
    std::fill(pChannel, pChannel + static_cast<std::size_t>(N) * W, 0.0);
    std::vector<std::vector<double>> firstHops(iSections), lastHops(iSections);
    const auto Put = [&](int s, const std::vector<double>& section) {
        const std::size_t iOwn = static_cast<std::size_t>(std::min(W, (s + 1) * S) - s * S) * N;
        std::copy_n(section.begin(), iOwn, pChannel + static_cast<std::size_t>(s) * S * N);
        if (s > 0) firstHops[s].assign(section.begin(), section.begin() + N);
        if (section.size() > iOwn) lastHops[s].assign(section.begin() + iOwn, section.end());
    };
    const bool bOneAtATime = S >= kPieceColumns * PiecesPerBatch(N);
    const int iRound = bOneAtATime ? 1 : Workers();
    bool bCancelled = false;
    for (int q0 = 0; q0 < iSections && !bCancelled; q0 += iRound) {
        const int q1 = std::min(iSections, q0 + iRound);
        if (bOneAtATime) {
            std::vector<double> section;
            bCancelled = !MakeSection(image, N, W, decoder, plan, q0, false, section);
            Put(q0, section);
        } else {
            ParallelForOrThrow(q0, q1, [&](int s, int) {
                std::vector<double> section;
                MakeSection(image, N, W, decoder, plan, s, true, section);
                Put(s, section);
            });
            bCancelled = Cancel();
        }
        for (int k = q0 * S; k < std::min(W, q1 * S); ++k) progress.StepIt();
    }
    for (int s = 1; s < iSections; ++s) {
        if (firstHops[s].empty() || lastHops[s - 1].empty()) break; // not reached
        double* pAt = pChannel + static_cast<std::size_t>(s) * S * N;
        for (int i = 0; i < N; ++i) pAt[i] = CrossedOver(firstHops[s][i], lastHops[s - 1][i], i, N);
    }
    return bCancelled;
}

// Working memory beside the channel and the result: a piece's arrays (its engine, guides,
// columns, sound and their weights) per worker, every worker's
// column block, and a batch's frames (two batches' worth while the next is prepared) with
// their neighbours, energy places, steps, and the columns they come from.
std::size_t WorkingBytes(int N, int W) {
    const Layout layout(N, W);
    const std::size_t C = layout.iPieceColumns;
    const std::size_t iPiece =
        GriffinLim::BytesFor({N, N / 2}, FramesOf(static_cast<int>(C)), false) +
        (C * N + C * 2 * N + 2 * (C + 1) * N) * sizeof(double);
    const std::size_t iFrames = static_cast<std::size_t>(layout.iBatchFrames) + 6;
    const std::size_t iBatch = iFrames * N *
                               (2 * (sizeof(double) + sizeof(float)) + 2 * sizeof(double) +
                                2 * sizeof(double) + sizeof(std::uint16_t) + sizeof(double) / 2);
    return layout.iWorkers * iPiece + Workers() * static_cast<std::size_t>(N) * sizeof(double) +
           iBatch;
}

} // namespace

void ReadColumnAmplitudes(Block& column, const Bitmap& image, int x, bool logScale,
                          double rangeDb) {
    AmplitudeDecoder(logScale, rangeDb).Read(column, image, x);
}

std::unique_ptr<std::int16_t[]> RebuiltSound(const SoundRequest& request, int& iFrames) {
    const int N = request.iBlockSize;
    const int W = request.pImageA ? request.pImageA->Width() : 0;
    const FftPlan* pPlan = FftPlan::ForSize(2 * N);
    if (!pPlan) {
        ShowError("Not enough memory!");
        return nullptr;
    }
    const AmplitudeDecoder decoder(request.logScale, request.rangeDb);
    ChannelWork work;
    work.iWorkingBytes = WorkingBytes(N, W);
    work.makeChannel = [&](int, const Bitmap& image, double* pChannel, Progress& progress) {
        if (W <= SectionColumns(N))
            return ChannelRebuilder(image, N, W, decoder, *pPlan).Run(pChannel, progress);
        return SectionedChannel(image, N, W, decoder, *pPlan, pChannel, progress);
    };
    return SoundOfChannels(request, iFrames, work);
}

RebuiltStretches::RebuiltStretches(const Bitmap& image, int iColumns, int N, bool bLog,
                                   double dRange)
    : m_image(image), m_W(iColumns), m_N(N), m_bLog(bLog), m_dRange(dRange) {}

RebuiltStretches::~RebuiltStretches() = default;

const std::vector<double>* RebuiltStretches::Section(int s) {
    if (const auto it = m_sections.find(s); it != m_sections.end()) return &it->second;
    const FftPlan* pPlan = FftPlan::ForSize(2 * m_N);
    if (!pPlan) return nullptr;
    const AmplitudeDecoder decoder(m_bLog, m_dRange);
    std::vector<double> section;
    if (m_W <= SectionColumns(m_N)) {
        section.resize(static_cast<std::size_t>(m_N) * m_W);
        NoProgress none;
        ChannelRebuilder(m_image, m_N, m_W, decoder, *pPlan).Run(section.data(), none);
    } else {
        MakeSection(m_image, m_N, m_W, decoder, *pPlan, s, false, section);
    }
    while (m_sections.size() >= 3) // a player goes on from the last ones it made
        m_sections.erase(m_sections.begin()->first < s ? m_sections.begin()
                                                       : std::prev(m_sections.end()));
    return &(m_sections[s] = std::move(section));
}

bool RebuiltStretches::Make(std::int64_t t0, std::int64_t t1, double* pOut) {
    const std::int64_t N = m_N, iSection = static_cast<std::int64_t>(SectionColumns(m_N)) * N;
    if (t0 < 0 || t1 < t0 || t1 > N * m_W) return false;
    for (std::int64_t t = t0; t < t1;) {
        const int s = static_cast<int>(t / iSection);
        const std::int64_t iEnd = std::min(t1, (s + 1) * iSection);
        const std::vector<double>* pNow = Section(s);
        if (!pNow) return false;
        const std::vector<double> now = *pNow; // the one before may push it out
        const std::vector<double>* pBefore =
            s > 0 && t - s * iSection < N ? Section(s - 1) : nullptr;
        for (; t < iEnd; ++t) {
            const std::int64_t i = t - s * iSection;
            pOut[t - t0] = pBefore && i < N ? CrossedOver(now[i], (*pBefore)[iSection + i],
                                                          static_cast<int>(i), m_N)
                                            : now[i];
        }
    }
    return true;
}

} // namespace tessaly
