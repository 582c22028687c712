// SoundToImages and MakeSound (simple phases) on a generated 10-minute 44.1 kHz mono sound, at
// block sizes 512, 1024 and 4096 (frames twice as long), and rebuilt phases at 1024; the picture is
// drawn into a Bitmap. The sound is
// written once into the temporary folder (TMPDIR, else /tmp).
#include "Spectrogram.h"
#include "Wav.h"

#include <benchmark/benchmark.h>

#include <cstdio>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <vector>

namespace {

using namespace tessaly;

// The static path is filled by the lambda on the first call only, so later callers get the same
// file without writing it again. The lambda doesn't look for a file left by an earlier run, so a
// changed recipe takes effect at the next start.
const std::string& TenMinuteSound() {
    static const std::string sPath = [] {
        const char* pTmp = std::getenv("TMPDIR");
        const std::filesystem::path path =
            std::filesystem::path(pTmp ? pTmp : "/tmp") / "tessaly-bench-10min.wav";
        // 44100 * 600 is 26,460,000 samples, which fits an int; the buffer takes about 53 MB.
        const int iRate = 44100, n = iRate * 600;
        std::vector<std::int16_t> samples(n);
        // A fixed seed and wrapping unsigned arithmetic give the same noise, and so the same
        // sound, on every run.
        std::uint32_t iNoise = 1;
        for (int t = 0; t < n; ++t) { // a gliding tone over a little noise
            iNoise = iNoise * 1664525u + 1013904223u;
            const double f = 300.0 + 200.0 * std::sin(t / 50000.0);
            // The top 9 bits of iNoise are 0 to 511, so the noise is -256 to 255. With the tone's
            // 8000 the sum stays within about 8256 either way, well inside 16 bits.
            samples[t] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * f * t / iRate) +
                                                   static_cast<int>(iNoise >> 23) - 256);
        }
        SaveWav(path.string(), samples.data(), n, 1, iRate);
        return path.string();
    }();
    return sPath;
}

void BM_SoundToImages(benchmark::State& state) {
    const int iBlock = static_cast<int>(state.range(0));
    // Fetched before the loop, so writing the file is never part of the measured time.
    const std::string& sPath = TenMinuteSound();
    for (auto _ : state) {
        // Fresh bitmaps on each pass: making and freeing them counts towards the time.
        Bitmap a, b;
        int iChannels = 0, iRate = 0;
        SoundToImages(sPath, &a, &b, iChannels, iRate, 60.0, 2 * iBlock, true, nullptr);
        benchmark::DoNotOptimize(a.Row(0));
    }
}

// The picture of the sound at each block size, made once.
const Bitmap& PictureOf(int iBlock) {
    // Inserting into a std::map leaves references to its other entries valid, so a picture handed
    // out earlier survives the adding of another block size.
    static std::map<int, Bitmap> pictures;
    auto it = pictures.find(iBlock);
    if (it == pictures.end()) {
        Bitmap a, b;
        int iChannels = 0, iRate = 0;
        SoundToImages(TenMinuteSound(), &a, &b, iChannels, iRate, 60.0, 2 * iBlock, true, nullptr);
        it = pictures.emplace(iBlock, std::move(a)).first;
    }
    return it->second;
}

void BM_ImagesToSound(benchmark::State& state) {
    const int iBlock = static_cast<int>(state.range(0));
    // Made outside the timed loop. The library may enter this function several times while it
    // settles the number of passes; the kept picture spares it a new conversion each time.
    const Bitmap& picture = PictureOf(iBlock);
    for (auto _ : state) {
        // Set anew on each pass, so that nothing a call may leave in it reaches the next call's
        // block size.
        int iLength = iBlock;
        std::unique_ptr<std::int16_t[]> p =
            MakeSound({.pImageA = &picture, .iBlockSize = iLength}, iLength);
        benchmark::DoNotOptimize(p.get());
    }
}

void BM_ImagesToSoundRebuilt(benchmark::State& state) {
    const int iBlock = static_cast<int>(state.range(0));
    const Bitmap& picture = PictureOf(iBlock);
    for (auto _ : state) {
        int iLength = iBlock;
        std::unique_ptr<std::int16_t[]> p = MakeSound(
            {.pImageA = &picture, .iBlockSize = iLength, .phase = PhaseModel::Rebuilt}, iLength);
        benchmark::DoNotOptimize(p.get());
    }
}

// A small edit on the ten minutes at block 1024: 20 columns (0.46 s) moved up 30 rows. The
// sound keeping the source outside it, beside the rebuilt phases on just those columns (with
// the margins the kept sound works with) and a plain copy of the ten minutes' samples.
struct SmallEdit {
    SoundSource source;
    Bitmap picture, edited, cut;
    SmallEdit() {
        int iChannels = 0, iRate = 0;
        Bitmap b;
        SoundToImages(TenMinuteSound(), &picture, &b, iChannels, iRate, 60.0, 2048, true, nullptr,
                      &source);
        edited = picture;
        // The edited columns are a to e - 1, in the middle of the picture.
        const int a = picture.Width() / 2, e = a + 20;
        // Reads from picture, not edited, so no row already moved is moved twice. Row 0 takes row
        // 30; from row 993 down the source row is held at 1023, the last one.
        for (int x = a; x < e; ++x)
            for (int y = 0; y < 1024; ++y)
                edited.SetPixel(x, y, picture.Pixel(x, std::min(1023, y + 30)));
        // 20 edited columns and 5 on each side make 30. Column 0 of the cut is a - 5 and column 29
        // is a + 24, so the edit lies in columns 5 to 24. The cut is taken from edited, so it has
        // to follow the loop above.
        cut = Bitmap(e - a + 10, 1024);
        for (int y = 0; y < 1024; ++y)
            for (int x = 0; x < cut.Width(); ++x) cut.SetPixel(x, y, edited.Pixel(a - 5 + x, y));
    }
};
// Built once, at the first call, and shared as const by the benchmarks below; each calls it before
// its timed loop.
const SmallEdit& TheSmallEdit() {
    static const SmallEdit edit;
    return edit;
}

// spilled:1 reads the source back from a file, as the window keeps it.
void BM_KeepingSource_SmallEdit(benchmark::State& state) {
    const SmallEdit& edit = TheSmallEdit();
    SoundSource spilled;
    const SoundSource* pSource = &edit.source;
    // The spilled case works on a copy with its own sample buffer, so Spill leaves the shared
    // source as it was for the other benchmarks. The sound is mono, so iFrames is also the number
    // of samples.
    if (state.range(0) == 1) {
        spilled.iFrames = edit.source.iFrames;
        spilled.iChannels = edit.source.iChannels;
        spilled.N = edit.source.N;
        spilled.iSampleRate = edit.source.iSampleRate;
        spilled.columnsA = edit.source.columnsA;
        spilled.drawing = edit.source.drawing;
        spilled.pSamples.reset(new std::int16_t[spilled.iFrames]);
        std::copy(edit.source.pSamples.get(), edit.source.pSamples.get() + spilled.iFrames,
                  spilled.pSamples.get());
        spilled.Spill(TenMinuteSound() + ".source");
        pSource = &spilled;
    }
    for (auto _ : state) {
        // Half the 2048 frame with which SmallEdit made the source and the picture; the two have
        // to stay in step.
        int iLength = 1024;
        std::unique_ptr<std::int16_t[]> p = MakeSound({.pImageA = &edit.edited,
                                                       .iBlockSize = iLength,
                                                       .phase = PhaseModel::Kept,
                                                       .pSource = pSource},
                                                      iLength);
        benchmark::DoNotOptimize(p.get());
    }
    // Runs at each entry to the function, so the spill files don't outlive the measurement.
    if (state.range(0) == 1) std::remove(spilled.sSpillFile.c_str());
}

void BM_Rebuilt_EditedColumnsOnly(benchmark::State& state) {
    const SmallEdit& edit = TheSmallEdit();
    for (auto _ : state) {
        int iLength = 1024;
        std::unique_ptr<std::int16_t[]> p = MakeSound(
            {.pImageA = &edit.cut, .iBlockSize = iLength, .phase = PhaseModel::Rebuilt}, iLength);
        benchmark::DoNotOptimize(p.get());
    }
}

void BM_CopyTenMinutes(benchmark::State& state) {
    const SmallEdit& edit = TheSmallEdit();
    const std::size_t n = static_cast<std::size_t>(edit.source.iFrames);
    for (auto _ : state) {
        // The array is not zeroed first, so a pass is one allocation, one copy and one release.
        std::unique_ptr<std::int16_t[]> p(new std::int16_t[n]);
        std::copy(edit.source.pSamples.get(), edit.source.pSamples.get() + n, p.get());
        benchmark::DoNotOptimize(p.get());
    }
}

// UseRealTime goes by the wall clock; the library's default, the CPU time of the main thread,
// would leave out work done on other threads.
BENCHMARK(BM_SoundToImages)
    ->Arg(512)
    ->Arg(1024)
    ->Arg(4096)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ImagesToSound)
    ->Arg(512)
    ->Arg(1024)
    ->Arg(4096)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Iterations(2) fixes the count at two passes instead of letting the library search for one.
BENCHMARK(BM_ImagesToSoundRebuilt)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(BM_KeepingSource_SmallEdit)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"spilled"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Rebuilt_EditedColumnsOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyTenMinutes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Expands to main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
