// ParallelFor: runs fn(i, iWorker) for i in [iBegin, iEnd) on the worker threads and the
// calling thread, and returns when all are done. The workers take runs of consecutive i in
// turn; iWorker (0 .. Workers() - 1) tells fn which scratch to use. Workers must not show messages,
// move progress bars or poll for cancel: that stays with the calling thread. One ParallelFor
// runs at a time; fn must not call ParallelFor itself.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly {

constexpr int kMostWorkers = 64;

// The number of workers, fixed at the first call: the count SetWorkerCount gave, else the
// TESSALY_THREADS environment variable, else the CPUs the process may use (CpusAllowed).
int Workers();

// False when fn ran out of memory (std::bad_alloc) on some i: the pieces not yet begun are
// then left undone, and the caller refuses its work with "Not enough memory!". Any other
// exception ends the program, as it would without the pool.
bool ParallelFor(int iBegin, int iEnd, const std::function<void(int, int)>& fn);

// ParallelFor inside an operation that refuses its work where memory runs out: a failure of
// the workers is thrown again here, as std::bad_alloc on the calling thread, for the
// operation's entry point to catch and turn into "Not enough memory!".
void ParallelForOrThrow(int iBegin, int iEnd, const std::function<void(int, int)>& fn);

// Fixes the number of workers (1 .. kMostWorkers) before the first Workers(); false, with
// nothing changed, once the pool is sized or for a count out of range.
bool SetWorkerCount(int iWorkers);

// A worker count as a user writes it: a whole number from 1 to kMostWorkers.
std::optional<int> ParseWorkerCount(std::string_view sText);

// The CPUs the process may use: the fewest of iAffinityCpus (its affinity mask) and the
// cgroup v2 quota of its cgroup or any parent, ceil(quota / period) of each cpu.max ("max"
// sets none). sProcCgroup is the text of /proc/self/cgroup, whose "0::" line names the
// cgroup below sCgroupRoot. At least 1, at most kMostWorkers.
int CpusAllowed(int iAffinityCpus, const std::string& sCgroupRoot, const std::string& sProcCgroup);

// Lets ParallelFor use at most iThreads threads, the calling one included (0: all workers), and
// returns the previous limit. Results must not depend on it: tests compare runs under limits.
int SetParallelLimit(int iThreads);

} // namespace tessaly
