// Edits of a sound's picture made with Keep original and with the rebuilt phases on the whole
// edited picture, each against the ideal edit: the source's own complex spectrum with the same
// change, turned back (tests/spectrogram/EditSupport.h). One sound a run:
//     compare_edits SOUND.wav NAME
// prints a row per edit (NAME, edit, kept and rebuilt spectral convergence in dB over the
// edited stretch and a frame either side, the kept and the rebuilt stretch's RMS against the
// ideal's in dB, and how many of the ideal's samples there lie beyond the 16 bits' range),
// then the length check: the unedited picture kept gives every sample of the
// file. Block 1024, range 60 dB, log scale, as the window's defaults.
#include "EditSupport.h"
#include "PixelEdits.h"
#include "Spectrogram.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace tessaly;

constexpr int N = 1024;
constexpr double kRange = 60.0;

// An edit: the picture changed in place, and the mask of its ideal.
struct Edit {
    std::string sName;
    std::function<void(Bitmap&)> apply;
    test::EditMask mask;
    int x0, x1; // the edited stretch's columns
};

// Rows of bins [k0, k1) over columns [x0, x1).
TPixelRuns Band(int x0, int x1, int k0, int k1) {
    TPixelRuns runs;
    for (int x = x0; x < x1; ++x) runs.push_back({x, N - k1, N - k0});
    return runs;
}

test::EditMask BandMask(int x0, int x1, int k0, int k1, double dFactor) {
    return [=](int x, int k) {
        const int b = std::min(k, N - 1);
        return x >= x0 && x < x1 && b >= k0 && b < k1 ? dFactor : 1.0;
    };
}

// The edits of a picture W columns wide, of a sound at iRate: a band from 300 Hz to 3 kHz over
// 40 columns (0.93 s) from a third of the way in, blanked, raised and lowered by 6 dB.
std::vector<Edit> Edits(int W, int iRate) {
    const int x0 = W / 3, x1 = x0 + 40;
    const int k0 = static_cast<int>(300.0 * 2 * N / iRate),
              k1 = static_cast<int>(3000.0 * 2 * N / iRate);
    std::vector<Edit> edits;
    edits.push_back({"band blanked", [=](Bitmap& p) { ErasePixels(p, Band(x0, x1, k0, k1)); },
                     BandMask(x0, x1, k0, k1, 0.0), x0, x1});
    for (const double dDb : {6.0, -6.0}) {
        edits.push_back({dDb > 0 ? "band +6 dB" : "band -6 dB",
                         [=](Bitmap& p) { GainPixels(p, Band(x0, x1, k0, k1), dDb, kRange, true); },
                         BandMask(x0, x1, k0, k1, std::pow(10.0, dDb / 20)), x0, x1});
    }
    return edits;
}

SoundSamples Made(const Bitmap& picture, PhaseModel phase, const SoundSource* pSource) {
    SoundSamples sound;
    MakeSound({.pImageA = &picture,
               .rangeDb = kRange,
               .iBlockSize = N,
               .phase = phase,
               .pSource = pSource},
              sound);
    return sound;
}

std::vector<double> Values(const SoundSamples& sound) {
    std::vector<double> v(sound.iFrames);
    for (int t = 0; t < sound.iFrames; ++t) v[t] = sound[t];
    return v;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: compare_edits SOUND.wav NAME\n");
        return 2;
    }
    Bitmap picture, b;
    SoundSource source;
    int iChannels = 0, iRate = 0;
    SoundToImages(argv[1], &picture, &b, iChannels, iRate, kRange, 2 * N, true, nullptr, &source);
    if (picture.IsEmpty() || iChannels != 1) {
        std::fprintf(stderr, "%s: a mono sound is wanted\n", argv[1]);
        return 1;
    }
    std::vector<double> samples(source.iFrames);
    {
        std::vector<std::int16_t> s16(source.iFrames);
        if (!source.ReadSamples(s16.data())) return 1;
        for (int t = 0; t < source.iFrames; ++t) samples[t] = s16[t];
    }
    for (const Edit& edit : Edits(picture.Width(), iRate)) {
        Bitmap edited = picture;
        edit.apply(edited);
        const std::vector<double> ideal =
            test::IdealEdit(samples.data(), samples.size(), N, edit.mask);
        const std::vector<double> kept = Values(Made(edited, PhaseModel::Kept, &source));
        const std::vector<double> rebuilt = Values(Made(edited, PhaseModel::Rebuilt, nullptr));
        // The rebuilt sound is normalised: its level is compared after a gain that gives the
        // whole sound the source's RMS, as a listener would set the volume.
        double dSource = 0, dRebuilt = 0;
        for (std::size_t t = 0; t < rebuilt.size() && t < samples.size(); ++t) {
            dSource += samples[t] * samples[t];
            dRebuilt += rebuilt[t] * rebuilt[t];
        }
        std::vector<double> scaled(rebuilt);
        for (double& v : scaled) v *= dRebuilt > 0 ? std::sqrt(dSource / dRebuilt) : 1.0;
        const std::size_t t0 = static_cast<std::size_t>(edit.x0) * N;
        const std::size_t t1 = static_cast<std::size_t>(edit.x1 + 1) * N;
        int iBeyond = 0; // samples of the ideal beyond what 16 bits hold
        for (std::size_t t = t0; t < t1; ++t) iBeyond += std::abs(ideal[t]) > 32767.5;
        std::printf(
            "%-14s %-14s %8.1f %8.1f %8.2f %8.2f %8d\n", argv[2], edit.sName.c_str(),
            test::ConvergenceToIdealDb(kept.data(), ideal, N, edit.x0 - 1, edit.x1 + 1),
            test::ConvergenceToIdealDb(rebuilt.data(), ideal, N, edit.x0 - 1, edit.x1 + 1, true),
            test::LevelToIdealDb(kept.data(), ideal, t0, t1),
            test::LevelToIdealDb(scaled.data(), ideal, t0, t1), iBeyond);
    }
    const SoundSamples same = Made(picture, PhaseModel::Kept, &source);
    int iEqual = 0;
    for (int t = 0; t < std::min(same.iFrames, source.iFrames); ++t)
        iEqual += same[t] == samples[t];
    std::printf("%-14s length: %d of %d samples, %d of them the source's\n", argv[2], same.iFrames,
                source.iFrames, iEqual);
    return 0;
}
