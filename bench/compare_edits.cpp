// Edits of a sound's picture made with Keep original and with the rebuilt phases on the whole
// edited picture, each against the ideal edit: the source's own complex spectrum with the same
// change, turned back (tests/spectrogram/EditSupport.h). Any sound the program loads: mono or
// stereo (both channels, each measured), 16-bit or deeper, short or long (the edits placed and
// sized from its length). One sound a run:
//     compare_edits SOUND NAME [--block N]
// prints a row per edit and channel:
//   grid, fine: the kept sound's spectral convergence against the ideal over the edited stretch
//          and a frame either side, on the picture's own frames and on frames N / 4 apart;
//   rebuilt: the rebuilt phases' on the fine frames (scaled first by the least-squares factor);
//   band:  for an erase, the energy left in the erased band (fine frames, two bins in from each
//          edge) against the source's there, in dB; for a gain, the in-band convergence;
//   ideal: for an erase, the ideal erase's energy left in the band against the source's;
//   off:   for an erase, band minus ideal; for a gain, the band's level against the ideal's;
//   outside: samples that no frame of the edit covers and that are not the source's;
//   clipped: the ideal's samples beyond the 16 bits' range;
// then the length check: the unedited picture kept gives every sample of the file. Range 60 dB,
// log scale, as the window's defaults; block 1024 unless given. The kept sound knows the edit's
// region, as the window's record of its edits tells it; with TESSALY_FROM_GREYS set it reads
// the edit from the greys alone, as img2wav --original does.
#include "EditSupport.h"
#include "PixelEdits.h"
#include "Spectrogram.h"
#include "Wav.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace tessaly;

constexpr double kRange = 60.0;

// An edit: the picture changed in place, and the mask of its ideal.
struct Edit {
    std::string sName;
    std::function<void(Bitmap&)> apply;
    test::EditMask mask;
    int x0, x1; // the edited stretch's columns
    int k0, k1; // and its bins
    bool bErase;
    double dFactor; // what it does to the source's values there
};

// Rows of bins [k0, k1) over columns [x0, x1) of a picture N high.
TPixelRuns Band(int N, int x0, int x1, int k0, int k1) {
    TPixelRuns runs;
    for (int x = x0; x < x1; ++x) runs.push_back({x, N - k1, N - k0});
    return runs;
}

test::EditMask BandMask(int N, int x0, int x1, int k0, int k1, double dFactor) {
    return [=](int x, int k) {
        const int b = std::min(k, N - 1);
        return x >= x0 && x < x1 && b >= k0 && b < k1 ? dFactor : 1.0;
    };
}

// The edits of a picture W columns wide, N high, of a sound at iRate: a band from 300 Hz to
// 3 kHz (held below the picture's top) over a quarter of the picture (at most 40 columns,
// 0.93 s at block 1024 and 44.1 kHz) from a third of the way in, blanked, raised and lowered by
// 6 dB; and blanked from column 1 and up to column W - 2, where an edit meets the file's ends.
std::vector<Edit> Edits(int W, int N, int iRate) {
    const int iWidth = std::clamp(W / 4, 1, 40);
    const int x0 = W / 3, x1 = std::min(W, x0 + iWidth);
    const int k1 = std::clamp(static_cast<int>(3000.0 * 2 * N / iRate), 6, N);
    const int k0 = std::clamp(static_cast<int>(300.0 * 2 * N / iRate), 1, k1 - 5);
    std::vector<Edit> edits;
    const auto erase = [&](const std::string& sName, int a, int b) {
        edits.push_back({sName, [=](Bitmap& p) { ErasePixels(p, Band(N, a, b, k0, k1)); },
                         BandMask(N, a, b, k0, k1, 0.0), a, b, k0, k1, true, 0.0});
    };
    erase("band blanked", x0, x1);
    for (const double dDb : {6.0, -6.0})
        edits.push_back(
            {dDb > 0 ? "band +6 dB" : "band -6 dB",
             [=](Bitmap& p) { GainPixels(p, Band(N, x0, x1, k0, k1), dDb, kRange, true); },
             BandMask(N, x0, x1, k0, k1, std::pow(10.0, dDb / 20)), x0, x1, k0, k1, false,
             std::pow(10.0, dDb / 20)});
    if (W > 2 * iWidth + 4) {
        erase("blanked, start", 1, 1 + iWidth);
        erase("blanked, end", W - 1 - iWidth, W - 1);
    }
    return edits;
}

SoundSamples Made(const Bitmap& a, const Bitmap& b, bool bStereo, int N, PhaseModel phase,
                  const SoundSource* pSource, const PixelGains* pGains = nullptr) {
    SoundSamples sound;
    MakeSound({.pImageA = &a,
               .pImageB = &b,
               .stereo = bStereo,
               .rangeDb = kRange,
               .iBlockSize = N,
               .phase = phase,
               .pSource = pSource,
               .pGains = pGains},
              sound);
    return sound;
}

// The edit's region and factor, as the window's record of its edits gives them.
RegionGains GainsOf(const Edit& edit, int N, int C) {
    RegionGains gains;
    for (int c = 0; c < C; ++c)
        for (int x = edit.x0; x < edit.x1; ++x)
            gains.Add(c, x, N - edit.k1, N - edit.k0, edit.dFactor);
    return gains;
}

// Channel c of interleaved samples.
std::vector<double> Channel(const SoundSamples& sound, int c) {
    std::vector<double> v(sound.iFrames);
    for (int t = 0; t < sound.iFrames; ++t)
        v[t] = sound[static_cast<std::size_t>(t) * sound.iChannels + c];
    return v;
}

// The source's samples, in its form, as a sound.
bool SourceSamples(const SoundSource& source, SoundSamples& sound) {
    const std::size_t n = static_cast<std::size_t>(source.iFrames) * source.iChannels;
    sound.bDeep = source.bDeep;
    sound.iFrames = source.iFrames;
    sound.iChannels = source.iChannels;
    if (source.bDeep) {
        sound.deep.resize(n);
        return source.ReadSamples(sound.deep.data());
    }
    sound.p16 = std::make_unique<std::int16_t[]>(n);
    return source.ReadSamples(sound.p16.get());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 5 && std::strcmp(argv[3], "--block") == 0)) {
        std::fprintf(stderr, "usage: compare_edits SOUND NAME [--block N]\n");
        return 2;
    }
    const int N = argc == 5 ? std::atoi(argv[4]) : 1024;
    // The kept sound as the command line's img2wav --original makes it, from the greys alone.
    const bool bFromGreys = std::getenv("TESSALY_FROM_GREYS") != nullptr;
    ChannelChoice = 1; // both channels of a stereo file
    Bitmap a, b;
    SoundSource source;
    int iChannels = 0, iRate = 0;
    SoundToImages(argv[1], &a, &b, iChannels, iRate, kRange, 2 * N, true, nullptr, &source);
    SoundSamples original;
    if (a.IsEmpty() || !SourceSamples(source, original) || a.Width() < 8) {
        std::fprintf(stderr, "%s: no sound of at least 8 columns at block %d\n", argv[1], N);
        return 1;
    }
    const bool bStereo = source.iChannels == 2;
    const int C = source.iChannels;
    for (const Edit& edit : Edits(a.Width(), N, iRate)) {
        Bitmap editedA = a, editedB = b;
        edit.apply(editedA);
        if (bStereo) edit.apply(editedB);
        const RegionGains gains = GainsOf(edit, N, C);
        const SoundSamples kept = Made(editedA, editedB, bStereo, N, PhaseModel::Kept, &source,
                                       bFromGreys ? nullptr : &gains);
        const SoundSamples rebuilt =
            Made(editedA, editedB, bStereo, N, PhaseModel::Rebuilt, nullptr);
        for (int c = 0; c < C; ++c) {
            const std::vector<double> samples = Channel(original, c);
            const std::vector<double> ideal =
                test::IdealEdit(samples.data(), samples.size(), N, edit.mask);
            const std::vector<double> k = Channel(kept, c), r = Channel(rebuilt, c);
            const std::size_t n = samples.size();
            const std::size_t t0 = static_cast<std::size_t>(edit.x0) * N;
            const std::size_t t1 = static_cast<std::size_t>(edit.x1 + 1) * N;
            // The whole stretch, a frame either side; the band inside the edit's frames.
            const std::size_t w0 = t0 >= static_cast<std::size_t>(N) ? t0 - N : 0;
            const std::size_t w1 = std::min(n, t1 + N);
            const int k0 = edit.k0 + 2, k1 = edit.k1 - 2;
            double dBand = 0, dIdeal = 0, dOff = 0;
            if (edit.bErase) {
                const double dSource = test::FineBandEnergyDb(samples.data(), n, N, t0, t1, k0, k1);
                dBand = test::FineBandEnergyDb(k.data(), n, N, t0, t1, k0, k1) - dSource;
                dIdeal = test::FineBandEnergyDb(ideal.data(), n, N, t0, t1, k0, k1) - dSource;
                dOff = dBand - dIdeal;
            } else {
                dBand = test::FineConvergenceDb(k.data(), ideal, N, t0, t1, k0, k1);
                dOff = test::FineBandEnergyDb(k.data(), n, N, t0, t1, k0, k1) -
                       test::FineBandEnergyDb(ideal.data(), n, N, t0, t1, k0, k1);
            }
            int iOutside = 0, iBeyond = 0;
            // Sample t lies in frames t / N - 1 and t / N: outside the edit when neither is.
            for (std::size_t t = 0; t < n && t < k.size(); ++t) {
                const long long f = static_cast<long long>(t / N);
                const bool bIn =
                    (f >= edit.x0 && f < edit.x1) || (f - 1 >= edit.x0 && f - 1 < edit.x1);
                if (!bIn && std::abs(k[t] - samples[t]) > 1e-3) ++iOutside;
            }
            for (std::size_t t = t0; t < t1 && t < n; ++t) iBeyond += std::abs(ideal[t]) > 32767.5;
            char sIdeal[16] = "-";
            if (edit.bErase) std::snprintf(sIdeal, sizeof sIdeal, "%.1f", dIdeal);
            std::printf("%-14s %-15s %2d %7.1f %7.1f %7.1f %7.1f %7s %7.2f %7d %7d\n", argv[2],
                        edit.sName.c_str(), c,
                        test::ConvergenceToIdealDb(k.data(), ideal, N, edit.x0 - 1, edit.x1 + 1),
                        test::FineConvergenceDb(k.data(), ideal, N, w0, w1, 0, N + 1),
                        test::FineConvergenceDb(r.data(), ideal, N, w0, w1, 0, N + 1, true), dBand,
                        sIdeal, dOff, iOutside, iBeyond);
        }
    }
    const SoundSamples same = Made(a, b, bStereo, N, PhaseModel::Kept, &source);
    const std::size_t n = static_cast<std::size_t>(source.iFrames) * C;
    std::size_t iEqual = 0;
    for (std::size_t i = 0; i < n && same.iFrames == source.iFrames; ++i)
        iEqual += same[i] == original[i];
    std::printf("%-14s length: %d of %d frames, %zu of %zu samples the source's\n", argv[2],
                same.iFrames, source.iFrames, iEqual, n);
    return 0;
}
