// How soon long work stops once the user cancels: each work on a ten-minute stereo sound at
// block 1024 is cancelled 0.3 s after it starts, and the time from that answer of the cancel
// poll to the work's return is what is reported (manual time; the goal is 0.3 s).
#include "Cancel.h"
#include "Document.h"
#include "PaintSurface.h"
#include "Wav.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <vector>

namespace tessaly {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBlock = 1024;

const std::string& TenMinuteStereo() {
    static const std::string sPath = [] {
        const char* pTmp = std::getenv("TMPDIR");
        const std::filesystem::path path =
            std::filesystem::path(pTmp ? pTmp : "/tmp") / "tessaly-bench-cancel-10min.wav";
        const int iRate = 44100, n = iRate * 600;
        std::vector<std::int16_t> samples(2 * static_cast<std::size_t>(n));
        std::uint32_t iNoise = 1;
        for (int t = 0; t < n; ++t) {
            iNoise = iNoise * 1664525u + 1013904223u;
            const double f = 300.0 + 200.0 * std::sin(t / 50000.0);
            for (int c = 0; c < 2; ++c)
                samples[2 * static_cast<std::size_t>(t) + c] =
                    static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * f * (c + 1) * t / iRate) +
                                              static_cast<int>(iNoise >> 23) - 256);
        }
        SaveWav(path.string(), samples.data(), n, 2, iRate);
        return path.string();
    }();
    return sPath;
}

// The cancel poll: no until the moment given, then yes once; when that yes was given.
Clock::time_point s_cancelAt, s_answered;
bool s_bAnswered = false;
bool CancelAfter() {
    if (s_bAnswered || Clock::now() < s_cancelAt) return false;
    s_bAnswered = true;
    s_answered = Clock::now();
    return true;
}

TGridMoves MovedLattice() {
    SizeSurface box(1000, 400);
    TGridedImage grid(&box);
    grid.SetGridSize(21, 5);
    for (int i = 1; i < 20; ++i)
        grid.PlaceNode(i, 2, grid.Node(i, 2).GetX() + 7, grid.Node(i, 2).GetY() - 5, true);
    return grid.Moves();
}

enum Work { kLoad, kApply, kSaveSimple, kSaveRebuilt, kSaveKept };

void BM_CancelLatency(benchmark::State& state) {
    const Work work = static_cast<Work>(state.range(0));
    SetChooseChannel(nullptr);
    ChannelChoice = 1;
    Document document;
    TLoadSettings load;
    load.iBlock = kBlock;
    load.dRange = 60.0;
    const QString sSound = QString::fromStdString(TenMinuteStereo());
    document.Load(sSound, load, nullptr);
    document.SetPhaseModel(work == kSaveRebuilt ? PhaseModel::Rebuilt : PhaseModel::Simple);
    if (work == kSaveKept) {
        document.SetKeepOriginal(true);
        TPixelRuns runs; // a band over the whole ten minutes: every column changed
        for (int x = 0; x < document.PictureA()->Width(); ++x) runs.push_back({x, 600, 800});
        document.GainPixels(runs, 6.0, 60.0, true);
    }
    const TSoundSettings sound{kBlock, 60.0, true, 44100};
    const QString sOut = QString::fromStdString(TenMinuteStereo() + ".out.wav");
    const CancelPoll pPrevious = SetCancelPoll(CancelAfter);
    for (auto _ : state) {
        s_bAnswered = false;
        s_cancelAt = Clock::now() + std::chrono::milliseconds(300);
        switch (work) {
        case kLoad:
            document.Load(sSound, load, nullptr);
            break;
        case kApply:
            document.Apply(MovedLattice(), MovedLattice(), false, nullptr);
            break;
        default:
            document.SaveSound(sOut, SoundFileKind::Wav16, sound, nullptr);
            break;
        }
        const Clock::time_point end = Clock::now();
        state.SetIterationTime(s_bAnswered ? std::chrono::duration<double>(end - s_answered).count()
                                           : 0.0);
        state.counters["cancelled"] = s_bAnswered;
    }
    SetCancelPoll(pPrevious);
    std::filesystem::remove(sOut.toStdString());
}
BENCHMARK(BM_CancelLatency)
    ->ArgName("work")
    ->DenseRange(kLoad, kSaveKept)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
} // namespace tessaly

BENCHMARK_MAIN();
