// Runs one job on the worker pool and prints how many workers it was given and how many
// threads the process then has: "WORKERS THREADS".
#include "Parallel.h"

#include <atomic>
#include <cstdio>
#include <filesystem>

int main() {
    std::atomic<int> iDone{0};
    if (!tessaly::ParallelFor(0, 1000, [&](int, int) { iDone.fetch_add(1); })) return 1;
    int iThreads = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task"))
        ++iThreads;
    std::printf("%d %d\n", tessaly::Workers(), iThreads);
    return iDone.load() == 1000 ? 0 : 1;
}
