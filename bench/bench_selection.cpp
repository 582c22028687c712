// The selections read from an hour's picture (155 037 x 1024, block 1024 at 44.1 kHz): the
// magic wand over the whole picture, clicked on a partial and on the noise around it, and a
// partial with its overtones followed through the whole hour.
#include "Selection.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

using namespace tessaly;

constexpr int kColumns = 155037, kRows = 1024;

// Noise about 45 dB down in a 60 dB range, and a partial gliding slowly around bin 40 with
// overtones at its multiples, each 3 dB below the last.
const Bitmap& Hour() {
    static const Bitmap picture = [] {
        Bitmap p(kColumns, kRows);
        std::mt19937 random(1);
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kColumns; ++x) p.SetPixel(x, y, Grey(60 + random() % 25));
        for (int x = 0; x < kColumns; ++x) {
            const double f = 40 + 4 * std::sin(x * 1e-3);
            for (int m = 1; m * f < kRows - 2; ++m) {
                const int k = static_cast<int>(std::lround(m * f));
                const int g = std::max(120, 250 - 13 * (m - 1));
                for (int d = -1; d <= 1; ++d)
                    p.SetPixel(x, kRows - 1 - (k + d), Grey(g - 20 * std::abs(d)));
            }
        }
        return p;
    }();
    return picture;
}

// range(0): 0 clicked on the partial (a thin region), 1 on the noise (nearly every pixel).
void BM_WandWholeHour(benchmark::State& state) {
    const Bitmap& picture = Hour();
    const int y = state.range(0) == 0 ? kRows - 1 - 40 : kRows - 1 - 500;
    long long iPixels = 0;
    for (auto _ : state) {
        const TSelection region =
            WandRegion(picture, {60, true}, kColumns / 2, y, 6.0, 0, kColumns);
        iPixels = region.Pixels();
        benchmark::DoNotOptimize(iPixels);
    }
    state.counters["pixels"] = static_cast<double>(iPixels);
}
BENCHMARK(BM_WandWholeHour)->Arg(0)->Arg(1)->ArgNames({"noise"})->Unit(benchmark::kMillisecond);

void BM_PartialWholeHour(benchmark::State& state) {
    const Bitmap& picture = Hour();
    long long iPixels = 0;
    for (auto _ : state) {
        const TSelection region = PartialRegion(
            picture, {60, true}, {.x = kColumns / 2, .dBin = 40, .xFrom = 0, .xTo = kColumns});
        iPixels = region.Pixels();
        benchmark::DoNotOptimize(iPixels);
    }
    state.counters["pixels"] = static_cast<double>(iPixels);
}
BENCHMARK(BM_PartialWholeHour)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
