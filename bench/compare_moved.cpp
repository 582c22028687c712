// The sounds compare_moved.sh measures for an edit that moves material: a WAV loaded as the
// window loads it (log scale, 60 dB), one mesh warp applied, and then
//   kept.wav     Keep original, moved material from the phases of where it came from;
//   carried.wav  Keep original with no origin known (phases carried on from the frames held);
//   rebuilt.wav  the rebuilt phases on the whole warped picture;
//   ideal.wav    the source's complex spectrum moved the same way, turned back: each pixel
//                the source's value at its origin (a band moved dk bins turned by pi dk a
//                frame, as a frequency shift turns it), unknown ones silent;
// (of the first channel of a stereo file, 16-bit or deeper), and on stdout the samples the moved
// material spans and, for a band, the frequencies it spans now, two bins in from each edge ("FROM
// COUNT LOW_HZ HIGH_HZ"; 0 0 for whole columns).
//
//   compare_moved IN.wav block|stretch|band OUTDIR [--block N]
//
// block: the columns between two of eight lattice columns moved later by a 36th of the sound;
// stretch: one lattice column moved as far (a stretch before it, a squeeze after it); band: the
// rows of a ninth of the picture's height, over two of eight cell columns, moved up 10 bins.
#include "Document.h"
#include "FftPlan.h"
#include "GridedImage.h"
#include "Spectrogram.h"
#include "Stft.h"
#include "WarpRecord.h"
#include "Wav.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace tessaly;

namespace {

struct Edit {
    TGridMoves moves;
    int iFrom = 0, iTo = 0;   // the columns of the moved material
    int iBin0 = 0, iBin1 = 0; // and its bins, where not the whole column moved
};

Edit MakeEdit(const std::string& sKind, int W, int H) {
    SizeSurface box(W, H); // one box pixel a picture pixel
    TGridedImage grid(&box);
    const bool bBand = sKind == "band";
    grid.SetGridSize(9, bBand ? 20 : 2);
    std::vector<double> regular; // the lattice columns before any node moves
    for (int i = 0; i < 9; ++i) regular.push_back(grid.Node(i, 0).GetX());
    const auto column = [&](int i) { return regular[i]; };
    const int D = std::max(2, W / 36);
    Edit edit;
    if (sKind == "block") {
        for (int i : {4, 5})
            for (int j = 0; j < 2; ++j)
                grid.PlaceNode(i, j, column(i) + D, grid.Node(i, j).GetY(), true);
        edit.iFrom = static_cast<int>(std::ceil(column(4))) + D; // where the block is now
        edit.iTo = static_cast<int>(column(5)) + D;
    } else if (sKind == "stretch") {
        for (int j = 0; j < 2; ++j)
            grid.PlaceNode(4, j, column(4) + D, grid.Node(4, j).GetY(), true);
        edit.iFrom = static_cast<int>(column(3));
        edit.iTo = static_cast<int>(column(5));
    } else {
        for (int i : {3, 4, 5})
            for (int j : {17, 18})
                grid.PlaceNode(i, j, column(i), grid.Node(i, j).GetY() - 9, true);
        edit.iFrom = static_cast<int>(std::ceil(column(3)));
        edit.iTo = static_cast<int>(column(5));
        // The rows between the moved nodes, where they are now.
        edit.iBin0 = H - 1 - static_cast<int>(grid.Node(3, 18).GetY());
        edit.iBin1 = H - 1 - static_cast<int>(std::ceil(grid.Node(3, 17).GetY()));
    }
    edit.moves = grid.Moves();
    return edit;
}

// The source's samples (one channel) at the 16-bit scale, of either form.
std::vector<double> ChannelOf(const SoundSource& source) {
    const std::size_t n = static_cast<std::size_t>(source.iFrames);
    if (source.bDeep) {
        std::vector<float> samples(n);
        source.ReadSamples(samples.data());
        return std::vector<double>(samples.begin(), samples.end());
    }
    std::vector<std::int16_t> samples(n);
    source.ReadSamples(samples.data());
    return std::vector<double>(samples.begin(), samples.end());
}

// The source's frames, each pixel's value taken at its origin.
std::vector<std::int16_t> Ideal(const SoundSource& source, const PixelOrigins& origins, int W) {
    const int N = source.N;
    const FftPlan& plan = *FftPlan::ForSize(2 * N);
    const Stft stft(N, plan);
    const std::vector<double> x = ChannelOf(source);
    const int iSourceFrames = (source.iFrames - N) / N;
    std::vector<std::vector<double>> analysed(iSourceFrames, std::vector<double>(2 * N));
    for (int f = 0; f < iSourceFrames; ++f)
        stft.Analyse(x.data() + static_cast<std::size_t>(f) * N, analysed[f].data());
    std::vector<double> spectra(static_cast<std::size_t>(W) * 2 * N, 0.0);
    for (int f = 0; f < W; ++f) {
        PackedBins out(spectra.data() + static_cast<std::size_t>(f) * 2 * N, N);
        for (int k = 0; k < N; ++k) {
            double qx, qy;
            if (!origins.Origin(0, f, N - 1 - k, qx, qy)) continue;
            const int x0 = static_cast<int>(qx + 0.5), k0 = N - 1 - static_cast<int>(qy + 0.5);
            if (x0 < 0 || x0 >= iSourceFrames || k0 < 0 || k0 >= N) continue;
            const PackedBins in(analysed[x0].data(), N);
            out.SetPolar(k, in.Magnitude(k0), in.Phase(k0) + M_PI * (k - k0) * f);
        }
    }
    const FrameGeometry geometry{N, N};
    const std::vector<double> weights = stft.SynthesisWeights(geometry, W, 0, SIZE_MAX);
    std::vector<double> y(geometry.Samples(W));
    stft.Synthesise(geometry, W, weights, spectra.data(), 1, y.data());
    std::vector<std::int16_t> out(y.size());
    for (std::size_t i = 0; i < y.size(); ++i)
        out[i] = static_cast<std::int16_t>(std::clamp(std::round(y[i]), -32768.0, 32767.0));
    return out;
}

bool Save(const std::string& sName, const std::int16_t* p, int iFrames, int iRate) {
    return SaveWav(sName, p, iFrames, 1, iRate);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: compare_moved IN.wav block|stretch|band OUTDIR [--block N]\n");
        return 2;
    }
    const int N = argc >= 6 && std::strcmp(argv[4], "--block") == 0 ? std::atoi(argv[5]) : 1024;
    const std::string sOut = argv[3];
    Bitmap a, b;
    SoundSource source;
    int iChannels = 0, iRate = 0;
    ChannelChoice = 0; // the first channel of a stereo file
    SoundToImages(argv[1], &a, &b, iChannels, iRate, 60, 2 * N, true, nullptr, &source);
    if (a.IsEmpty() || source.iChannels != 1) return 1;
    const Edit edit = MakeEdit(argv[2], a.Width(), a.Height());
    const std::unique_ptr<Bitmap> pWarped = WarpedPicture(a, edit.moves, nullptr, false);
    TWarpRecord record;
    TAppliedWarp warp;
    warp.moves[0] = edit.moves;
    warp.iWidths[0] = a.Width();
    warp.iHeights[0] = a.Height();
    record.Applied(warp);
    const std::unique_ptr<PixelOrigins> pOrigins = record.Origins();
    const SoundRequest kept{.pImageA = pWarped.get(),
                            .iBlockSize = N,
                            .phase = PhaseModel::Kept,
                            .pSource = &source,
                            .pOrigins = pOrigins.get()};
    SoundRequest carried = kept;
    carried.pOrigins = nullptr;
    SoundRequest rebuilt = carried;
    rebuilt.phase = PhaseModel::Rebuilt;
    rebuilt.pSource = nullptr;
    for (const auto& [pName, request] :
         {std::pair{"kept", kept}, std::pair{"carried", carried}, std::pair{"rebuilt", rebuilt}}) {
        int iFrames = N;
        const std::unique_ptr<std::int16_t[]> pSound = MakeSound(request, iFrames);
        if (!pSound || !Save(sOut + "/" + pName + ".wav", pSound.get(), iFrames, iRate)) return 1;
    }
    const std::vector<std::int16_t> ideal = Ideal(source, *pOrigins, a.Width());
    if (!Save(sOut + "/ideal.wav", ideal.data(), static_cast<int>(ideal.size()), iRate)) return 1;
    const double dBin = static_cast<double>(iRate) / (2 * N);
    const bool bBand = edit.iBin1 > edit.iBin0;
    std::printf("%d %d %.0f %.0f\n", edit.iFrom * N, (edit.iTo - edit.iFrom + 1) * N,
                bBand ? (edit.iBin0 + 2) * dBin : 0.0, bBand ? (edit.iBin1 - 2) * dBin : 0.0);
    return 0;
}
