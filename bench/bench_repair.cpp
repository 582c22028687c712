// The repair of 1 s x 2 kHz (43 columns by 93 bins at block 1024, 44.1 kHz) in the middle of an
// hour's picture (155039 x 1024 pixels of noise), across time and across frequency: what the
// window's R costs before its step of the history is written.
#include "Repair.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using namespace tessaly;

constexpr int N = 1024, kColumns = 155039;

const Bitmap& HourPicture() {
    static const Bitmap picture = [] {
        Bitmap p(kColumns, N);
        const PixelRows rows = p.Rows();
        std::uint32_t h = 12345;
        for (int y = 0; y < N; ++y) {
            std::uint8_t* pRow = rows.Row(y);
            for (int x = 0; x < kColumns; ++x) {
                h = h * 1664525u + 1013904223u;
                pRow[x] = static_cast<std::uint8_t>(h >> 24);
            }
        }
        return p;
    }();
    return picture;
}

void BM_RepairOfASecondBy2kHz(benchmark::State& state) {
    const Bitmap& picture = HourPicture();
    const TRepairAcross across = state.range(0) ? TRepairAcross::Frequency : TRepairAcross::Time;
    TPixelRuns runs;
    const int x0 = kColumns / 2, k0 = 1000 * 2 * N / 44100, k1 = 3000 * 2 * N / 44100;
    for (int x = x0; x < x0 + 43; ++x) runs.push_back({x, N - 1 - k1, N - k0});
    for (auto _ : state) {
        TRepairedPixels repaired = RepairedPixels(picture, runs, across, 60.0, true);
        benchmark::DoNotOptimize(repaired.greys.data());
    }
    state.SetLabel(across == TRepairAcross::Time ? "across time" : "across frequency");
}
BENCHMARK(BM_RepairOfASecondBy2kHz)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
