// The ideal of an edit of a picture, and how far a sound is from it: the source's own complex
// spectrum (frames of 2N under the periodic Hann window, N apart, as the kept sound's engine
// analyses) times the edit's mask, turned back by least squares. Shared by the tests and by
// bench/compare_edits.
#pragma once

#include "FftPlan.h"
#include "Stft.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace tessaly::test {

// The factor of bin k (0 .. N) of frame x.
using EditMask = std::function<double(int x, int k)>;

// The whole frames of n samples at block N.
inline int WholeFrames(std::size_t n, int N) {
    return n >= 2 * static_cast<std::size_t>(N) ? static_cast<int>((n - N) / N) : 0;
}

// The source (n values) with every frame's spectrum times the mask, turned back; the samples
// past the last whole frame stay the source's.
template <class Sample>
std::vector<double> IdealEdit(const Sample* p, std::size_t n, int N, const EditMask& mask) {
    const Stft stft(N, *FftPlan::ForSize(2 * N));
    const FrameGeometry geometry{N, N};
    const int F = WholeFrames(n, N);
    std::vector<double> spectra(static_cast<std::size_t>(F) * 2 * N), x(n);
    for (std::size_t t = 0; t < n; ++t) x[t] = p[t];
    for (int f = 0; f < F; ++f) {
        double* s = spectra.data() + static_cast<std::size_t>(f) * 2 * N;
        stft.Analyse(x.data() + geometry.Start(f), s);
        s[0] *= mask(f, 0);
        s[N] *= mask(f, N);
        for (int k = 1; k < N; ++k) {
            s[k] *= mask(f, k);
            s[N + k] *= mask(f, k);
        }
    }
    const std::vector<double> weights = stft.SynthesisWeights(geometry, F, SIZE_MAX);
    std::vector<double> y(geometry.Samples(F));
    stft.Synthesise(geometry, F, weights, spectra.data(), 1, y.data());
    std::copy(y.begin(), y.end(), x.begin());
    return x;
}

// Spectral convergence in dB of a sound against the ideal over frames [x0, x1): the distance
// of their magnitudes over the ideal's; with bFitScale, the sound's magnitudes first scaled by
// the least-squares factor (for a sound normalised on its own).
template <class Sample>
double ConvergenceToIdealDb(const Sample* p, const std::vector<double>& ideal, int N, int x0,
                            int x1, bool bFitScale = false) {
    const Stft stft(N, *FftPlan::ForSize(2 * N));
    std::vector<double> a(2 * N), b(2 * N), frame(2 * N);
    std::vector<double> out, in;
    for (int x = std::max(0, x0); x < x1 && x < WholeFrames(ideal.size(), N); ++x) {
        for (int t = 0; t < 2 * N; ++t) frame[t] = p[static_cast<std::size_t>(x) * N + t];
        stft.Analyse(frame.data(), a.data());
        stft.Analyse(ideal.data() + static_cast<std::size_t>(x) * N, b.data());
        const PackedBins A(a.data(), N), B(b.data(), N);
        for (int k = 0; k <= N; ++k) {
            out.push_back(A.Magnitude(k));
            in.push_back(B.Magnitude(k));
        }
    }
    double dCross = 0, dSquares = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        dCross += out[i] * in[i];
        dSquares += out[i] * out[i];
    }
    const double dScale = bFitScale && dSquares > 0 ? dCross / dSquares : 1.0;
    double dError = 0, dIdeal = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        dError += std::pow(dScale * out[i] - in[i], 2);
        dIdeal += in[i] * in[i];
    }
    return 10 * std::log10(dError / dIdeal);
}

// The level in dB of samples [t0, t1) of a sound over the ideal's.
template <class Sample>
double LevelToIdealDb(const Sample* p, const std::vector<double>& ideal, std::size_t t0,
                      std::size_t t1) {
    double dOut = 0, dIdeal = 0;
    for (std::size_t t = t0; t < t1 && t < ideal.size(); ++t) {
        dOut += static_cast<double>(p[t]) * p[t];
        dIdeal += ideal[t] * ideal[t];
    }
    return 10 * std::log10(dOut / dIdeal);
}

// A finer look than the picture's own grid, where the sound is heard rather than where it was
// made: frames of 2N under the Hann window every N / 4 samples (an edit consistent on the
// picture's grid alone is not flattered), bins [k0, k1) of those whose every sample lies in
// [t0, t1). Each frame's magnitudes are handed to fn(frame index, magnitudes).
template <class Sample, class Fn>
void ForFineFrames(const Sample* p, std::size_t n, int N, std::size_t t0, std::size_t t1, Fn fn) {
    const Stft stft(N, *FftPlan::ForSize(2 * N));
    const std::size_t iHop = std::max(1, N / 4);
    std::vector<double> frame(2 * N), spectrum(2 * N), magnitudes(N + 1);
    int i = 0;
    for (std::size_t s = t0; s + 2 * N <= std::min(t1, n); s += iHop, ++i) {
        for (int t = 0; t < 2 * N; ++t) frame[t] = p[s + t];
        stft.Analyse(frame.data(), spectrum.data());
        const PackedBins bins(spectrum.data(), N);
        for (int k = 0; k <= N; ++k) magnitudes[k] = bins.Magnitude(k);
        fn(i, magnitudes);
    }
}

// The energy of bins [k0, k1) over the fine frames of [t0, t1), in dB (of squared magnitudes).
template <class Sample>
double FineBandEnergyDb(const Sample* p, std::size_t n, int N, std::size_t t0, std::size_t t1,
                        int k0, int k1) {
    double dEnergy = 0;
    ForFineFrames(p, n, N, t0, t1, [&](int, const std::vector<double>& m) {
        for (int k = std::max(0, k0); k < std::min(k1, N + 1); ++k) dEnergy += m[k] * m[k];
    });
    return 10 * std::log10(std::max(dEnergy, 1e-300));
}

// Spectral convergence in dB of a sound against the ideal on the fine frames of [t0, t1), bins
// [k0, k1); with bFitScale the sound first scaled by the least-squares factor.
template <class Sample>
double FineConvergenceDb(const Sample* p, const std::vector<double>& ideal, int N, std::size_t t0,
                         std::size_t t1, int k0, int k1, bool bFitScale = false) {
    std::vector<double> out, in;
    const auto keep = [&](std::vector<double>& into) {
        return [&, k0, k1](int, const std::vector<double>& m) {
            for (int k = std::max(0, k0); k < std::min(k1, N + 1); ++k) into.push_back(m[k]);
        };
    };
    ForFineFrames(p, ideal.size(), N, t0, t1, keep(out));
    ForFineFrames(ideal.data(), ideal.size(), N, t0, t1, keep(in));
    double dCross = 0, dSquares = 0;
    for (std::size_t i = 0; i < out.size() && i < in.size(); ++i) {
        dCross += out[i] * in[i];
        dSquares += out[i] * out[i];
    }
    const double dScale = bFitScale && dSquares > 0 ? dCross / dSquares : 1.0;
    double dError = 0, dIdeal = 0;
    for (std::size_t i = 0; i < out.size() && i < in.size(); ++i) {
        dError += std::pow(dScale * out[i] - in[i], 2);
        dIdeal += in[i] * in[i];
    }
    return 10 * std::log10(std::max(dError, 1e-300) / std::max(dIdeal, 1e-300));
}

} // namespace tessaly::test
