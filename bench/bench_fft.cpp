// FFT and IFFT of a Block against FFTW's r2c/c2r (double, FFTW_MEASURE) at the same sizes.
// Every iteration first copies the input into the work array (c2r destroys its input), for both
// sides alike. After the runs a table of ours/FFTW per size is printed.
#include "Block.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#ifdef TESSALY_HAVE_FFTW
#include <fftw3.h>
#endif

namespace {

using tessaly::Block;

// Used both to register the runs and to print the table, so a size added here appears in both.
const std::vector<int> kSizes = {64, 256, 1024, 2048, 4096, 16384, 32768};

// The fixed seed gives the same values for the same n, so BM_FFT and BM_FftwR2C transform equal
// input.
std::vector<double> RandomValues(int n) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& d : v) d = dist(gen);
    return v;
}

void BM_FFT(benchmark::State& state) {
    const int N = static_cast<int>(state.range(0));
    const std::vector<double> input = RandomValues(N);
    Block b(N);
    for (auto _ : state) {
        // The transform works in place; without this copy each pass would transform the result of
        // the last.
        std::memcpy(&b[0], input.data(), sizeof(double) * N);
        b.FFT();
        benchmark::DoNotOptimize(&b[0]);
    }
}

void BM_IFFT(benchmark::State& state) {
    const int N = static_cast<int>(state.range(0));
    Block spectrum(N);
    // The temporary vector lives until the end of this statement, long enough for the copy.
    std::memcpy(&spectrum[0], RandomValues(N).data(), sizeof(double) * N);
    spectrum.FFT();
    // Keeps a spectrum that FFT itself made, so IFFT gets its input in the layout Block uses.
    const std::vector<double> input(&spectrum[0], &spectrum[0] + N);
    Block b(N);
    for (auto _ : state) {
        std::memcpy(&b[0], input.data(), sizeof(double) * N);
        b.IFFT();
        benchmark::DoNotOptimize(&b[0]);
    }
}

#ifdef TESSALY_HAVE_FFTW
void BM_FftwR2C(benchmark::State& state) {
    const int N = static_cast<int>(state.range(0));
    double* in = fftw_alloc_real(N);
    fftw_complex* out = fftw_alloc_complex(N / 2 + 1);
    // Planning with FFTW_MEASURE overwrites both arrays, so the input is copied in only after it.
    // The N / 2 + 1 complex values are the half spectrum of a real signal: 33 for N = 64.
    fftw_plan plan = fftw_plan_dft_r2c_1d(N, in, out, FFTW_MEASURE);
    const std::vector<double> input = RandomValues(N);
    for (auto _ : state) {
        std::memcpy(in, input.data(), sizeof(double) * N);
        fftw_execute(plan);
        benchmark::DoNotOptimize(out);
    }
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
}

void BM_FftwC2R(benchmark::State& state) {
    const int N = static_cast<int>(state.range(0));
    fftw_complex* in = fftw_alloc_complex(N / 2 + 1);
    double* out = fftw_alloc_real(N);
    fftw_plan plan = fftw_plan_dft_c2r_1d(N, in, out, FFTW_MEASURE);
    // Two doubles, real and imaginary, for each complex value: 66 for N = 64.
    const std::vector<double> input = RandomValues(2 * (N / 2 + 1));
    for (auto _ : state) {
        std::memcpy(in, input.data(), sizeof(double) * input.size());
        fftw_execute(plan);
        benchmark::DoNotOptimize(out);
    }
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
}
#endif

void Sizes(benchmark::internal::Benchmark* b) {
    for (int n : kSizes) b->Arg(n);
}

// The runs get names such as "BM_FFT/64", which Time looks up. UseRealTime or Iterations here
// would add to the name, and the table would then show 0 for the run.
BENCHMARK(BM_FFT)->Apply(Sizes);
BENCHMARK(BM_IFFT)->Apply(Sizes);
#ifdef TESSALY_HAVE_FFTW
BENCHMARK(BM_FftwR2C)->Apply(Sizes);
BENCHMARK(BM_FftwC2R)->Apply(Sizes);
#endif

// Keeps the time per iteration of every run for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions each run overwrites the one before under the same name, and the median,
        // reported after them, is what stays. The times are in the run's own unit, nanoseconds
        // unless a registration sets another, as the table's headings assume.
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                m_times[run.run_name.str()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // Has to follow the runs. A ratio above 1 means Block is slower: 1500 ns against 1000 ns
    // prints 1.50. Where the FFTW time is missing, by a filter or a build without FFTW, the ratio
    // prints as 0.00 instead of dividing by zero.
    void PrintRatios() const {
        std::printf("\n%8s %12s %12s %12s %12s %10s %10s\n", "N", "FFT ns", "r2c ns", "IFFT ns",
                    "c2r ns", "FFT/r2c", "IFFT/c2r");
        for (int n : kSizes) {
            const double f = Time("BM_FFT", n), r = Time("BM_FftwR2C", n);
            const double i = Time("BM_IFFT", n), c = Time("BM_FftwC2R", n);
            std::printf("%8d %12.0f %12.0f %12.0f %12.0f %10.2f %10.2f\n", n, f, r, i, c,
                        r > 0 ? f / r : 0.0, c > 0 ? i / c : 0.0);
        }
    }

private:
    // Returns 0 for a run that was not made, which PrintRatios takes as missing.
    double Time(const std::string& sName, int n) const {
        auto it = m_times.find(sName + "/" + std::to_string(n));
        return it == m_times.end() ? 0.0 : it->second;
    }
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char** argv) {
    // Takes the library's own options out of argv, so it comes before the runs they govern.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    // Running with this reporter is what fills m_times for PrintRatios; the usual console output
    // still appears through the base class.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
