// Repairs of faults added to a recording, against the clean recording in the selected region.
// One sound a run:
//     compare_repair SOUND.wav NAME
// Block 1024, range 60 dB, log scale, as the window's defaults. Two faults, each at three
// places of the sound (30 %, 50 % and 70 % of the way in), each made with Keep original:
// - burst: 40 ms of noise from 300 Hz to 4 kHz, 6 dB over the clean sound's level in that band
//   and time, selected as a rectangle (the columns whose frames hold the burst, the band's
//   bins) and repaired (across time, as R chooses for it);
// - whistle: a steady 2 kHz tone 30 dB over the clean sound's bins around it (+-100 Hz), for
//   1 s, selected as a band (those bins over the columns whose frames hold the tone) and
//   repaired across frequency.
// For each, the spectral convergence against the clean sound over the selected region (the
// selection's frames and bins, magnitudes of the picture's own analysis) of the damaged sound,
// of Erase, of a plain interpolation (across time: each row's level in dB drawn from the column
// left of the gap to the column right of it; across frequency: each column's from the row
// above to the row below) and of Repair; for the whistle also the level at its bin (and the
// bins either side) against the clean sound's there; and the samples outside the selection's
// frames that are not the damaged source's (goal: none).
#include "EditSupport.h"
#include "PixelEdits.h"
#include "Repair.h"
#include "Spectrogram.h"
#include "Wav.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace tessaly;

constexpr int N = 1024;
constexpr double kRange = 60.0;

struct Region {
    int x0, x1; // columns, inclusive
    int k0, k1; // bins, inclusive
    TPixelRuns Runs() const {
        TPixelRuns runs;
        for (int x = x0; x <= x1; ++x) runs.push_back({x, N - 1 - k1, N - k0});
        return runs;
    }
};

// The columns whose frames (x N .. x N + 2N) hold samples [t0, t1).
void ColumnsHolding(std::size_t t0, std::size_t t1, int W, int& x0, int& x1) {
    x0 = std::max(0, static_cast<int>((static_cast<long long>(t0) - 2 * N) / N + 1));
    x1 = std::min(W - 1, static_cast<int>((t1 - 1) / N));
}

int BinOf(double dHertz, int iRate) {
    return static_cast<int>(std::lround(dHertz * 2 * N / iRate));
}

// Magnitudes of the picture's analysis (frames of 2N under the Hann window, N apart).
class Analysis {
public:
    Analysis() : m_stft(N, *FftPlan::ForSize(2 * N)), m_spectrum(2 * N), m_frame(2 * N) {}
    // Frame x's magnitudes (N + 1) of the samples.
    template <class Sample> std::vector<double> Frame(const Sample* p, int x) {
        for (int t = 0; t < 2 * N; ++t) m_frame[t] = p[static_cast<std::size_t>(x) * N + t];
        m_stft.Analyse(m_frame.data(), m_spectrum.data());
        const PackedBins bins(m_spectrum.data(), N);
        std::vector<double> m(N + 1);
        for (int k = 0; k <= N; ++k) m[k] = bins.Magnitude(k);
        return m;
    }

private:
    Stft m_stft;
    std::vector<double> m_spectrum, m_frame;
};

// Spectral convergence in dB of a sound against the clean one over the region.
template <class A, class B> double ConvergenceDb(const A* pOut, const B* pClean, const Region& r) {
    Analysis analysis;
    double dError = 0, dClean = 0;
    for (int x = r.x0; x <= r.x1; ++x) {
        const std::vector<double> o = analysis.Frame(pOut, x), c = analysis.Frame(pClean, x);
        for (int k = r.k0; k <= r.k1; ++k) {
            dError += (o[k] - c[k]) * (o[k] - c[k]);
            dClean += c[k] * c[k];
        }
    }
    return 10 * std::log10(dError / dClean);
}

// The mean power over the region's frames of bins [k0, k1], in dB.
template <class A> double LevelDb(const A* p, const Region& r, int k0, int k1) {
    Analysis analysis;
    double d = 0;
    int n = 0;
    for (int x = r.x0; x <= r.x1; ++x) {
        const std::vector<double> m = analysis.Frame(p, x);
        for (int k = k0; k <= k1; ++k, ++n) d += m[k] * m[k];
    }
    return 10 * std::log10(d / n);
}

// Sinusoids 25 Hz apart from f0 to f1 (orthogonal over 40 ms), random phases, unit amplitude
// each, over samples [t0, t1).
std::vector<double> BandNoise(std::size_t n, double f0, double f1, int iRate,
                              std::mt19937& random) {
    std::uniform_real_distribution<double> phase(0, 2 * M_PI);
    std::vector<double> v(n, 0.0);
    for (double f = f0; f <= f1; f += 25.0) {
        const double p = phase(random);
        for (std::size_t t = 0; t < n; ++t) v[t] += std::cos(2 * M_PI * f * t / iRate + p);
    }
    return v;
}

// The clean sound's RMS in the band f0 .. f1 over [t0, t0 + n): its projections on the
// sinusoids of whole periods over that time (the DFT's bins) in the band.
double BandRms(const std::vector<double>& x, std::size_t t0, std::size_t n, double f0, double f1,
               int iRate) {
    double d = 0;
    const double dStep = static_cast<double>(iRate) / n;
    for (double f = std::ceil(f0 / dStep) * dStep; f <= f1; f += dStep) {
        double c = 0, s = 0;
        for (std::size_t t = 0; t < n; ++t) {
            c += x[t0 + t] * std::cos(2 * M_PI * f * t / iRate);
            s += x[t0 + t] * std::sin(2 * M_PI * f * t / iRate);
        }
        d += 2 * (c * c + s * s) / (n * n); // amplitude^2 / 2 of the component
    }
    return std::sqrt(d);
}

std::vector<std::int16_t> Rounded(const std::vector<double>& v) {
    std::vector<std::int16_t> out(v.size());
    for (std::size_t i = 0; i < v.size(); ++i)
        out[i] = static_cast<std::int16_t>(std::clamp(std::round(v[i]), -32768.0, 32767.0));
    return out;
}

// Each row's level in dB drawn from column x0 - 1 to column x1 + 1 (across time), or each
// column's from the row above to the row below (across frequency): the plain interpolation.
void PlainInterpolation(Bitmap& picture, const Region& r, bool bAcrossTime) {
    const auto db = [&](int x, int y) {
        return (RedOf(picture.Pixel(x, y)) - 255) * kRange / 255.0;
    };
    const auto grey = [&](double d) {
        return Grey(static_cast<int>(std::clamp(std::round(255 + d * 255 / kRange), 0.0, 255.0)));
    };
    const int y0 = N - 1 - r.k1, y1 = N - 1 - r.k0;
    const Bitmap before = picture;
    const auto dbBefore = [&](int x, int y) {
        return (RedOf(before.Pixel(x, y)) - 255) * kRange / 255.0;
    };
    (void)db;
    for (int x = r.x0; x <= r.x1; ++x)
        for (int y = y0; y <= y1; ++y) {
            double d;
            if (bAcrossTime) {
                const double t = (x - r.x0 + 1.0) / (r.x1 - r.x0 + 2.0);
                d = (1 - t) * dbBefore(r.x0 - 1, y) + t * dbBefore(r.x1 + 1, y);
            } else {
                const double t = (y - y0 + 1.0) / (y1 - y0 + 2.0);
                d = (1 - t) * dbBefore(x, y0 - 1) + t * dbBefore(x, y1 + 1);
            }
            picture.SetPixel(x, y, grey(d));
        }
}

// The kept sound's values at the 16-bit scale (16-bit samples, or floats past full scale).
std::vector<double> Values(const SoundSamples& sound) {
    std::vector<double> v(sound.iFrames);
    for (int t = 0; t < sound.iFrames; ++t) v[t] = sound[t];
    return v;
}

SoundSamples Kept(const Bitmap& picture, const SoundSource& source) {
    SoundSamples sound;
    MakeSound({.pImageA = &picture,
               .rangeDb = kRange,
               .iBlockSize = N,
               .phase = PhaseModel::Kept,
               .pSource = &source},
              sound);
    return sound;
}

// The damaged sound analysed, its source kept.
bool Analyse(const std::vector<std::int16_t>& samples, int iRate, const std::string& sFile,
             Bitmap& picture, SoundSource& source) {
    if (!SaveWav(sFile, samples.data(), static_cast<int>(samples.size()), 1, iRate)) return false;
    Bitmap b;
    int iChannels = 0, iRateRead = 0;
    SoundToImages(sFile, &picture, &b, iChannels, iRateRead, kRange, 2 * N, true, nullptr, &source);
    return !picture.IsEmpty();
}

// A place where the clean sound is silent in the region tells nothing: no row.
void Row(const char* sName, const char* sFault, double dAt, double dDamaged, double dErased,
         double dPlain, double dRepaired, const std::string& sMore, int iOff) {
    if (!std::isfinite(dDamaged) || !std::isfinite(dRepaired)) return;
    std::printf("%-14s %-8s %4.0f%% %8.1f %8.1f %8.1f %8.1f %s %8d\n", sName, sFault, dAt * 100,
                dDamaged, dErased, dPlain, dRepaired, sMore.c_str(), iOff);
}

// Samples outside the frames of the region's columns (and one column either side, which turns
// to the new material) that are not the damaged source's.
int OffSource(const SoundSamples& made, const std::vector<std::int16_t>& damaged, const Region& r) {
    const std::size_t t0 = static_cast<std::size_t>(std::max(0, r.x0 - 1)) * N;
    const std::size_t t1 = static_cast<std::size_t>(r.x1 + 3) * N;
    int iOff = 0;
    for (std::size_t t = 0; t < damaged.size(); ++t)
        if ((t < t0 || t >= t1) &&
            (t >= static_cast<std::size_t>(made.iFrames) || made[t] != damaged[t]))
            ++iOff;
    return iOff;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: compare_repair SOUND.wav NAME\n");
        return 2;
    }
    Bitmap cleanPicture, b;
    SoundSource cleanSource;
    int iChannels = 0, iRate = 0;
    SoundToImages(argv[1], &cleanPicture, &b, iChannels, iRate, kRange, 2 * N, true, nullptr,
                  &cleanSource);
    if (cleanPicture.IsEmpty() || iChannels != 1) {
        std::fprintf(stderr, "%s: a mono sound is wanted\n", argv[1]);
        return 1;
    }
    std::vector<std::int16_t> clean16(cleanSource.iFrames);
    if (!cleanSource.ReadSamples(clean16.data())) return 1;
    const std::vector<double> clean(clean16.begin(), clean16.end());
    const std::size_t n = clean.size();
    const int W = cleanPicture.Width();
    const std::string sFile = std::string(argv[2]) + "-damaged.wav";
    std::mt19937 random(11);
    for (const double dAt : {0.3, 0.5, 0.7}) {
        // The burst.
        {
            const std::size_t t0 = static_cast<std::size_t>(dAt * n), iLength = iRate / 25;
            if (t0 + iLength + 2 * N > n) continue;
            std::vector<double> noise = BandNoise(iLength, 300, 4000, iRate, random);
            // 6 dB over the band's level around it: its RMS over the quarter second either side.
            const std::size_t iAround = iRate / 4;
            if (t0 < iAround || t0 + iLength + iAround > n) continue;
            const double dWant =
                2 * BandRms(clean, t0 - iAround, 2 * iAround + iLength, 300, 4000, iRate);
            double dHas = 0;
            for (const double v : noise) dHas += v * v;
            dHas = std::sqrt(dHas / iLength);
            std::vector<double> damaged = clean;
            for (std::size_t t = 0; t < iLength; ++t) damaged[t0 + t] += noise[t] * dWant / dHas;
            const std::vector<std::int16_t> damaged16 = Rounded(damaged);
            Bitmap picture;
            SoundSource source;
            if (!Analyse(damaged16, iRate, sFile, picture, source)) return 1;
            Region r{};
            ColumnsHolding(t0, t0 + iLength, W, r.x0, r.x1);
            r.k0 = BinOf(300, iRate);
            r.k1 = BinOf(4000, iRate);
            Bitmap erased = picture, plain = picture, repaired = picture;
            ErasePixels(erased, r.Runs());
            PlainInterpolation(plain, r, true);
            RepairPixels(repaired, r.Runs(), TRepairAcross::Auto, kRange, true);
            const SoundSamples e = Kept(erased, source), p = Kept(plain, source),
                               m = Kept(repaired, source);
            const std::vector<double> ev = Values(e), pv = Values(p), mv = Values(m);
            Row(argv[2], "burst", dAt, ConvergenceDb(damaged16.data(), clean16.data(), r),
                ConvergenceDb(ev.data(), clean16.data(), r),
                ConvergenceDb(pv.data(), clean16.data(), r),
                ConvergenceDb(mv.data(), clean16.data(), r), "                           ",
                OffSource(m, damaged16, r));
        }
        // The whistle.
        {
            const std::size_t t0 = static_cast<std::size_t>(dAt * n) - iRate / 2, iLength = iRate;
            if (dAt * n < iRate / 2.0 || t0 + iLength + 2 * N > n) continue;
            Region r{};
            ColumnsHolding(t0, t0 + iLength, W, r.x0, r.x1);
            const int kWhistle = BinOf(2000, iRate);
            r.k0 = BinOf(1900, iRate);
            r.k1 = BinOf(2100, iRate);
            // 30 dB over the clean sound's bins there: a tone's magnitude at its bin measured
            // through the same analysis.
            const double dBand = LevelDb(clean16.data(), r, r.k0, r.k1);
            std::vector<double> tone(n, 0.0);
            for (std::size_t t = t0; t < t0 + iLength; ++t)
                tone[t] = std::cos(2 * M_PI * 2000.0 * t / iRate);
            const double dTone =
                LevelDb(tone.data(), {r.x0 + 2, r.x1 - 2, 0, 0}, kWhistle, kWhistle);
            const double dGain = std::pow(10.0, (dBand + 30 - dTone) / 20);
            std::vector<double> damaged = clean;
            for (std::size_t t = t0; t < t0 + iLength; ++t) damaged[t] += dGain * tone[t];
            const std::vector<std::int16_t> damaged16 = Rounded(damaged);
            Bitmap picture;
            SoundSource source;
            if (!Analyse(damaged16, iRate, sFile, picture, source)) return 1;
            Bitmap erased = picture, plain = picture, repaired = picture;
            ErasePixels(erased, r.Runs());
            PlainInterpolation(plain, r, false);
            RepairPixels(repaired, r.Runs(), TRepairAcross::Frequency, kRange, true);
            const SoundSamples e = Kept(erased, source), p = Kept(plain, source),
                               m = Kept(repaired, source);
            const std::vector<double> ev = Values(e), pv = Values(p), mv = Values(m);
            const double dClean = LevelDb(clean16.data(), r, kWhistle - 1, kWhistle + 1);
            char sMore[128];
            std::snprintf(sMore, sizeof sMore, "%8.1f %8.1f %8.1f",
                          LevelDb(damaged16.data(), r, kWhistle - 1, kWhistle + 1) - dClean,
                          LevelDb(pv.data(), r, kWhistle - 1, kWhistle + 1) - dClean,
                          LevelDb(mv.data(), r, kWhistle - 1, kWhistle + 1) - dClean);
            Row(argv[2], "whistle", dAt, ConvergenceDb(damaged16.data(), clean16.data(), r),
                ConvergenceDb(ev.data(), clean16.data(), r),
                ConvergenceDb(pv.data(), clean16.data(), r),
                ConvergenceDb(mv.data(), clean16.data(), r), sMore, OffSource(m, damaged16, r));
        }
    }
    std::remove(sFile.c_str());
    return 0;
}
