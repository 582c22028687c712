// The frame engine under the sounds made from pictures: frames of 2N samples under the
// periodic Hann window, their spectra in the transforms' packed layout, and fast Griffin-Lim
// (Perraudin, Balazs and Sondergaard) over a range of frames, some of them held fixed.
#pragma once

#include "Block.h"
#include "FftPlan.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tessaly {

// Fast Griffin-Lim: rounds of c = t + alpha (t - t_before), t the projection of c.
constexpr int kGriffinLimRounds = 30;
constexpr double kGriffinLimAcceleration = 0.99;

// A spectrum of 2N values in FftPlan's packed layout: the real parts of bins 0 .. N - 1, bin N,
// then the imaginary parts of bins 1 .. N - 1. Bins 0 and N are real, so their phase is 0 or
// pi, and a phase given them keeps only the sign of its cosine.
class PackedBins {
public:
    PackedBins(double* p, int N) : m_p(p), m_N(N) {}
    double Magnitude(int k) const;
    double Phase(int k) const;
    void SetPolar(int k, double dMagnitude, double dPhase);

private:
    double* m_p;
    int m_N;
};

// Frames of 2N samples iHop apart: frame f covers samples [f iHop, f iHop + 2N).
struct FrameGeometry {
    int N = 0;
    int iHop = 0;
    std::size_t Start(int f) const { return static_cast<std::size_t>(f) * iHop; }
    std::size_t Samples(int iFrames) const {
        return iFrames > 0 ? Start(iFrames - 1) + 2 * static_cast<std::size_t>(N) : 0;
    }
};

// The periodic Hann window of 2N values, 0.5 - 0.5 cos(pi t / N), that the analysis applies.
std::vector<double> HannWindow(int N);

// The same window times the inverse transform's scale, made by Block::IFFT from bins 0 and 1:
// the simple phase model's synthesis window, kept to its very bits.
Block HannSynthesisWindow(int N);

// Analysis and synthesis of frames at one block size N on a plan of 2N values, which any
// number of threads may share.
class Stft {
public:
    Stft(int N, const FftPlan& plan);

    int N() const { return m_N; }
    const std::vector<double>& Window() const { return m_window; }

    // The packed spectrum of the windowed 2N values from p on, every iStride-th one.
    template <class Sample>
    void Analyse(const Sample* p, std::ptrdiff_t iStride, double* pSpectrum) const {
        for (int t = 0; t < 2 * m_N; ++t) pSpectrum[t] = m_window[t] * p[t * iStride];
        m_plan.Forward(pSpectrum);
    }
    void Analyse(const double* p, double* pSpectrum) const;
    // The inverse transform of a packed spectrum, in place, not windowed.
    void Inverse(double* pSpectrum) const { m_plan.Inverse(pSpectrum); }

    // The least-squares weights 1 / (sum of w^2 over the frames covering a sample) of iFrames
    // frames. Inside, the sums repeat every hop (1.5 at a hop of N/2, 0.5 .. 1 at N); at the
    // ends a single frame's edge covers a sample, and dividing a frame that is not the
    // analysis of a signal by its tiny square would blow the edge up, so there the division
    // stops at half the inside's largest sum. Samples before iExactBefore and from iExactFrom
    // on are divided exactly (0 where no window reaches): frames analysed from a signal give
    // it back there.
    std::vector<double> SynthesisWeights(const FrameGeometry& geometry, int iFrames,
                                         std::size_t iExactBefore = 0,
                                         std::size_t iExactFrom = SIZE_MAX) const;

    // x (geometry.Samples(iFrames) values) = the least-squares signal of iFrames packed spectra,
    // frame f at pSpectra + f * iEvery * 2N: windowed inverse transforms, overlap-added and
    // weighted. The spectra are transformed in place, and so used up.
    void Synthesise(const FrameGeometry& geometry, int iFrames, const std::vector<double>& weights,
                    double* pSpectra, int iEvery, double* x) const;

private:
    int m_N;
    const FftPlan& m_plan;
    std::vector<double> m_window;
};

// The amplitudes A (N values, bin N silent) on the phases of the packed spectrum S, in place;
// a bin of S at 0 takes phase 0. The factor A / |S| is taken in single precision: its rounding
// (6e-8) lies far below what a 16-bit sound shows.
void ImposeAmplitudes(int N, const double* A, double* S);

// What a round's projection gives a frame: the amplitudes pAmplitudes (N values, bin N
// silent) on the frame's own phases; with bGuide, its own amplitudes drawn a quarter of the
// way, in logarithms, towards them instead (a thirty-second of the way where the guide is
// below 0, towards its magnitude: a guide loosely held). With pbHeld, every bin k (0 .. N)
// where pbHeld[k] is set takes the value it has in the packed spectrum pHeld instead, in
// every round: a frame part fixed, part free.
struct FrameTarget {
    const double* pAmplitudes = nullptr;
    bool bGuide = false;
    const double* pHeld = nullptr;
    const std::uint8_t* pbHeld = nullptr;
};

// fn(i, worker) for i in [iBegin, iEnd): on the workers when there is enough to share, else on
// the calling thread as worker 0 (a short range's rounds are quicker than waking the workers
// for each of them).
void ForEachShared(int iBegin, int iEnd, const std::function<void(int, int)>& fn);

// Fast Griffin-Lim over the frames [0, F) of one geometry: the free frames [iFree0, iFree1)
// are made, every other frame is held to the spectrum it is given. Reset keeps the arrays'
// memory, so one engine serves piece after piece.
class GriffinLim {
public:
    explicit GriffinLim(const Stft& stft) : m_stft(stft) {}

    void Reset(const FrameGeometry& geometry, int F, int iFree0, int iFree1);

    // Frame f's packed spectrum: set every frame's before Run, the free frames' as the start.
    double* Spectrum(int f) { return m_c.data() + static_cast<std::size_t>(f) * 2 * m_stft.N(); }

    // iRounds rounds, each the least-squares signal of the frames and the projection of every
    // free frame onto target(f); then Signal() holds the least-squares signal of the last
    // projections (geometry.Samples(F) values from frame 0's first sample). With bShare the
    // free frames of a round are shared among the workers (never from inside one); the result
    // is the same either way.
    void Run(const std::function<FrameTarget(int f)>& target, bool bShare,
             int iRounds = kGriffinLimRounds);

    const std::vector<double>& Signal() const { return m_x; }

    // What Reset and Run hold for F frames, in bytes (bHeld: some of them held), but for the
    // analyses of the workers when they share a round.
    static std::size_t BytesFor(const FrameGeometry& geometry, int F, bool bHeld);

private:
    void SynthesiseFree();
    void Project(int f, const FrameTarget& target, double* pAnalysis);

    const Stft& m_stft;
    FrameGeometry m_geometry;
    int m_F = 0, m_iFree0 = 0, m_iFree1 = 0;
    std::vector<double> m_c, m_before; // spectra, and the free frames' last projections
    std::vector<double> m_fixed;       // the held frames' windowed synthesis, unweighted
    std::vector<double> m_weights, m_x;
    std::vector<double> m_analyses; // a frame's analysis, one frame per worker
};

} // namespace tessaly
