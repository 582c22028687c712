#include "Stft.h"

#include "Parallel.h"

#include <algorithm>
#include <cmath>

namespace tessaly {
namespace {

constexpr double kPi = 3.141592653589793;

// The element-wise loops run most of the time beside the transforms: built for AVX2 and for
// the base architecture, the loader picking one (GCC; clang builds the base one only).
#ifdef __clang__
#define TS_CLONES
#else
#define TS_CLONES [[gnu::target_clones("avx2", "default")]]
#endif

// With t the amplitudes A on the phases of S (as ImposeAmplitudes makes it, S and c may be
// the same array): c = t + alpha (t - before), and before = t.
TS_CLONES void ImposeAndAccelerate(int N, const double* A, const double* S, double* c,
                                   double* before) {
    auto Step = [&](int i, double t) {
        c[i] = t + kGriffinLimAcceleration * (t - before[i]);
        before[i] = t;
    };
    Step(0, S[0] >= 0.0 ? A[0] : -A[0]);
    Step(N, 0.0);
    for (int b = 1; b < N; ++b) {
        const double re = S[b], im = S[N + b];
        const float r2 = static_cast<float>(re * re + im * im);
        const double f = r2 > 0.0f ? static_cast<float>(A[b]) / std::sqrt(r2) : 0.0f;
        Step(b, r2 > 0.0f ? re * f : A[b]);
        Step(N + b, im * f);
    }
}

// As ImposeAndAccelerate, with the amplitudes between S's own and the guide G's: where G is
// at least 0, |S|^(3/4) G^(1/4), S times the eighth root of G^2 / |S|^2; where G is below 0,
// a guide loosely held, |S|^(31/32) |G|^(1/32), three square roots more.
TS_CLONES void GuideAndAccelerate(int N, const double* G, const double* S, double* c,
                                  double* before) {
    auto Step = [&](int i, double t) {
        c[i] = t + kGriffinLimAcceleration * (t - before[i]);
        before[i] = t;
    };
    // The factor (|g| / sqrt(r2))^(1/4), or ^(1/32) for a guide below 0.
    const auto Factor = [](double g, float r2) {
        const float f = std::sqrt(std::sqrt(std::sqrt(static_cast<float>(g * g) / r2)));
        return g < 0.0 ? std::sqrt(std::sqrt(std::sqrt(f))) : f;
    };
    const float r0 = static_cast<float>(S[0] * S[0]);
    Step(0, r0 > 0.0f ? S[0] * Factor(G[0], r0) : 0.0);
    Step(N, 0.0);
    for (int b = 1; b < N; ++b) {
        const double re = S[b], im = S[N + b];
        const float r2 = static_cast<float>(re * re + im * im);
        const double f = r2 > 0.0f ? Factor(G[b], r2) : 0.0f;
        Step(b, r2 > 0.0f ? re * f : std::abs(G[b]));
        Step(N + b, im * f);
    }
}

// The held bins of c at their values in H, with no step of the acceleration (before = H too).
void HoldBins(int N, const double* H, const std::uint8_t* pbHeld, double* c, double* before) {
    const auto hold = [&](int i) { c[i] = before[i] = H[i]; };
    for (int k : {0, N})
        if (pbHeld[k]) hold(k);
    for (int k = 1; k < N; ++k)
        if (pbHeld[k]) {
            hold(k);
            hold(N + k);
        }
}

// x[n] += w[n] * y[n] over n values.
TS_CLONES void AddWindowed(int n, const double* w, const double* y, double* x) {
    for (int i = 0; i < n; ++i) x[i] += w[i] * y[i];
}

// y[n] = w[n] * x[n] over n values.
TS_CLONES void Windowed(int n, const double* w, const double* x, double* y) {
    for (int i = 0; i < n; ++i) y[i] = w[i] * x[i];
}

// x[n] *= g[n] over n values.
TS_CLONES void Scale(int n, const double* g, double* x) {
    for (int i = 0; i < n; ++i) x[i] *= g[i];
}

} // namespace

double PackedBins::Magnitude(int k) const {
    if (k == 0 || k == m_N) return std::abs(m_p[k]);
    return std::hypot(m_p[k], m_p[m_N + k]);
}

double PackedBins::Phase(int k) const {
    if (k == 0 || k == m_N) return m_p[k] < 0 ? kPi : 0.0;
    return std::atan2(m_p[m_N + k], m_p[k]);
}

void PackedBins::SetPolar(int k, double dMagnitude, double dPhase) {
    if (k == 0 || k == m_N) {
        m_p[k] = std::cos(dPhase) < 0 ? -dMagnitude : dMagnitude;
        return;
    }
    m_p[k] = dMagnitude * std::cos(dPhase);
    m_p[m_N + k] = dMagnitude * std::sin(dPhase);
}

std::vector<double> HannWindow(int N) {
    std::vector<double> w(2 * N);
    for (int t = 0; t < 2 * N; ++t) w[t] = 0.5 - 0.5 * std::cos(kPi * t / N);
    return w;
}

Block HannSynthesisWindow(int N) {
    Block window(2 * N);
    window[0] = 1.0;
    window[1] = -0.5;
    window.IFFT();
    return window;
}

Stft::Stft(int N, const FftPlan& plan) : m_N(N), m_plan(plan), m_window(HannWindow(N)) {}

void Stft::Analyse(const double* p, double* pSpectrum) const {
    Windowed(2 * m_N, m_window.data(), p, pSpectrum);
    m_plan.Forward(pSpectrum);
}

std::vector<double> Stft::SynthesisWeights(const FrameGeometry& geometry, int iFrames,
                                           std::size_t iExactBefore, std::size_t iExactFrom) const {
    const int L = 2 * m_N, hop = geometry.iHop;
    std::vector<double> sum(geometry.Samples(iFrames), 0.0);
    for (int f = 0; f < iFrames; ++f)
        for (int n = 0; n < L; ++n) sum[geometry.Start(f) + n] += m_window[n] * m_window[n];
    double dInside = 0.0; // the largest sum of a sample that every frame over it covers
    for (int n = 0; n < hop; ++n) {
        double s = 0.0;
        for (int t = n; t < L; t += hop) s += m_window[t] * m_window[t];
        dInside = std::max(dInside, s);
    }
    for (std::size_t t = 0; t < sum.size(); ++t) {
        const bool bExact = t < iExactBefore || t >= iExactFrom;
        const double v = sum[t];
        sum[t] = bExact ? (v > 0.0 ? 1.0 / v : 0.0) : 1.0 / std::max(v, 0.5 * dInside);
    }
    return sum;
}

void Stft::Synthesise(const FrameGeometry& geometry, int iFrames,
                      const std::vector<double>& weights, double* pSpectra, int iEvery,
                      double* x) const {
    std::fill(x, x + weights.size(), 0.0);
    for (int f = 0; f < iFrames; ++f) {
        double* y = pSpectra + static_cast<std::size_t>(f) * iEvery * 2 * m_N;
        m_plan.Inverse(y);
        AddWindowed(2 * m_N, m_window.data(), y, x + geometry.Start(f));
    }
    Scale(static_cast<int>(weights.size()), weights.data(), x);
}

TS_CLONES void ImposeAmplitudes(int N, const double* A, double* S) {
    S[0] = S[0] >= 0.0 ? A[0] : -A[0];
    S[N] = 0.0;
    for (int b = 1; b < N; ++b) {
        const double re = S[b], im = S[N + b];
        const float r2 = static_cast<float>(re * re + im * im);
        const double f = r2 > 0.0f ? static_cast<float>(A[b]) / std::sqrt(r2) : 0.0f;
        S[b] = r2 > 0.0f ? re * f : A[b];
        S[N + b] = im * f;
    }
}

void ForEachShared(int iBegin, int iEnd, const std::function<void(int, int)>& fn) {
    constexpr int kWorthSharing = 64;
    if (iEnd - iBegin < kWorthSharing) {
        for (int i = iBegin; i < iEnd; ++i) fn(i, 0);
        return;
    }
    ParallelForOrThrow(iBegin, iEnd, fn);
}

std::size_t GriffinLim::BytesFor(const FrameGeometry& geometry, int F, bool bHeld) {
    // Spectra and projections; the signal, its weights and the held frames' synthesis.
    const std::size_t iSpectra = static_cast<std::size_t>(F) * 2 * geometry.N;
    return (2 * iSpectra + (bHeld ? 3 : 2) * geometry.Samples(F) + 2 * geometry.N) * sizeof(double);
}

void GriffinLim::Reset(const FrameGeometry& geometry, int F, int iFree0, int iFree1) {
    m_geometry = geometry;
    m_F = F;
    m_iFree0 = iFree0;
    m_iFree1 = iFree1;
    const std::size_t iSpectra = static_cast<std::size_t>(F) * 2 * m_stft.N();
    m_c.resize(iSpectra);
    m_before.resize(iSpectra);
    m_fixed.resize(iFree0 > 0 || iFree1 < F ? geometry.Samples(F) : 0);
    m_x.resize(geometry.Samples(F));
    // Where only held frames lie, the signal is theirs: divided exactly, with no floor.
    const std::size_t iFreeFrom = iFree1 > iFree0 ? geometry.Start(iFree0) : 0;
    const std::size_t iFreeTo = iFree1 > iFree0 ? geometry.Start(iFree1 - 1) + 2 * m_stft.N() : 0;
    m_weights = m_stft.SynthesisWeights(geometry, F, iFreeFrom, iFreeTo);
}

// The free frames' windowed inverse transforms added to the held frames' (used up, as
// Stft::Synthesise uses its spectra), weighted.
void GriffinLim::SynthesiseFree() {
    const int N = m_stft.N();
    if (m_fixed.empty()) std::fill(m_x.begin(), m_x.end(), 0.0);
    else std::copy(m_fixed.begin(), m_fixed.end(), m_x.begin());
    const std::vector<double>& w = m_stft.Window();
    for (int f = m_iFree0; f < m_iFree1; ++f) {
        double* y = Spectrum(f);
        m_stft.Inverse(y);
        AddWindowed(2 * N, w.data(), y, m_x.data() + m_geometry.Start(f));
    }
    Scale(static_cast<int>(m_x.size()), m_weights.data(), m_x.data());
}

// The analysis goes into a frame of its own, not into c: the vectorised loops run only where
// their input and output do not overlap.
void GriffinLim::Project(int f, const FrameTarget& target, double* pAnalysis) {
    const int N = m_stft.N();
    double* c = Spectrum(f);
    double* before = m_before.data() + (c - m_c.data());
    m_stft.Analyse(m_x.data() + m_geometry.Start(f), pAnalysis);
    if (target.bGuide) GuideAndAccelerate(N, target.pAmplitudes, pAnalysis, c, before);
    else ImposeAndAccelerate(N, target.pAmplitudes, pAnalysis, c, before);
    if (target.pbHeld) HoldBins(N, target.pHeld, target.pbHeld, c, before);
}

void GriffinLim::Run(const std::function<FrameTarget(int f)>& target, bool bShare, int iRounds) {
    const int N = m_stft.N();
    const std::vector<double>& w = m_stft.Window();
    std::fill(m_fixed.begin(), m_fixed.end(), 0.0);
    for (int f = 0; f < m_F && !m_fixed.empty(); ++f) {
        if (f >= m_iFree0 && f < m_iFree1) continue;
        double* y = Spectrum(f);
        m_stft.Inverse(y);
        AddWindowed(2 * N, w.data(), y, m_fixed.data() + m_geometry.Start(f));
    }
    const std::size_t i0 = static_cast<std::size_t>(m_iFree0) * 2 * N;
    const std::size_t i1 = static_cast<std::size_t>(m_iFree1) * 2 * N;
    std::copy(m_c.begin() + i0, m_c.begin() + i1, m_before.begin() + i0);
    m_analyses.resize(static_cast<std::size_t>(bShare ? Workers() : 1) * 2 * N);
    const auto project = [&](int f, int w) {
        Project(f, target(f), m_analyses.data() + static_cast<std::size_t>(w) * 2 * N);
    };
    for (int r = 0; r < iRounds; ++r) {
        SynthesiseFree();
        if (bShare) ForEachShared(m_iFree0, m_iFree1, project);
        else
            for (int f = m_iFree0; f < m_iFree1; ++f) project(f, 0);
    }
    // The last projections, not their extrapolation.
    std::copy(m_before.begin() + i0, m_before.begin() + i1, m_c.begin() + i0);
    SynthesiseFree();
}

} // namespace tessaly
