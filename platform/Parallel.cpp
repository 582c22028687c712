#include "Parallel.h"

#include "Parse.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <mutex>
#include <new>
#include <sched.h>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tessaly {
namespace {

std::atomic<int> s_iLimit{0};   // threads a job may use; 0: all
std::atomic<int> s_iWorkers{0}; // the pool's size once fixed; 0: not yet
std::mutex s_sizingMutex;
// The process whose threads the pool holds; 0 before the pool is made. A child made by fork()
// keeps only the thread that forked: the pool's workers are not there to take its pieces.
std::atomic<pid_t> s_poolOwner{0};

// Threads made once and kept: starting threads for every batch would cost more than many
// batches' work (each thread's stack is mapped and unmapped anew).
class WorkerPool {
public:
    // Where the system refuses more threads (a process or container limit, no memory for a
    // stack), the pool keeps those it got: fewer workers take more pieces each, and with none
    // the calling thread does all the work. The result is the same either way.
    explicit WorkerPool(int iWorkers) {
        s_poolOwner.store(getpid());
        for (int w = 1; w < iWorkers; ++w) {
            try {
                m_threads.emplace_back([this, w] { Serve(w); });
            } catch (const std::exception&) { // std::system_error, or no memory for the list
                break;
            }
        }
    }

    ~WorkerPool() {
        {
            std::lock_guard lock(m_mutex);
            m_bStop = true;
        }
        m_cvWork.notify_all();
        for (std::thread& t : m_threads) t.join();
    }

    bool Run(int iBegin, int iEnd, const std::function<void(int, int)>& fn) {
        std::lock_guard runLock(m_runMutex);
        const int iLimit = s_iLimit.load();
        const int iThreads = static_cast<int>(m_threads.size()) + 1;
        const int iShares =
            std::clamp(iEnd - iBegin, 1, iLimit > 0 ? std::min(iLimit, iThreads) : iThreads);
        {
            std::lock_guard lock(m_mutex);
            m_pJob = &fn;
            m_iNext.store(iBegin);
            m_iEnd = iEnd;
            // Pieces of about a quarter of an even share, taken in turn: a worker that is
            // slowed down takes fewer of them.
            m_iPiece = std::max(1, (iEnd - iBegin) / (4 * iShares));
            m_iShares = iShares;
            m_iPending = iShares - 1;
            m_bOutOfMemory.store(false);
            ++m_iGeneration;
        }
        m_cvWork.notify_all();
        RunPieces(fn, 0);
        std::unique_lock lock(m_mutex);
        m_cvDone.wait(lock, [this] { return m_iPending == 0; });
        m_pJob = nullptr;
        return !m_bOutOfMemory.load();
    }

private:
    // A piece that runs out of memory ends the job: the pieces no thread has begun are given
    // up (the next index jumps past the end), those under way finish, and Run reports it.
    // Letting bad_alloc leave a worker would end the whole program.
    void RunPieces(const std::function<void(int, int)>& fn, int w) {
        for (;;) {
            const int i0 = m_iNext.fetch_add(m_iPiece);
            if (i0 >= m_iEnd) return;
            const int i1 = std::min(m_iEnd, i0 + m_iPiece);
            try {
                for (int i = i0; i < i1; ++i) fn(i, w);
            } catch (const std::bad_alloc&) {
                m_bOutOfMemory.store(true);
                m_iNext.store(m_iEnd);
                return;
            }
        }
    }

    void Serve(int w) {
        unsigned long iSeen = 0;
        for (;;) {
            std::unique_lock lock(m_mutex);
            m_cvWork.wait(lock, [&] { return m_bStop || m_iGeneration != iSeen; });
            if (m_bStop) return;
            iSeen = m_iGeneration;
            if (w >= m_iShares) continue; // not needed for this job
            const std::function<void(int, int)>& fn = *m_pJob;
            lock.unlock();
            RunPieces(fn, w);
            lock.lock();
            if (--m_iPending == 0) m_cvDone.notify_one();
        }
    }

    std::mutex m_runMutex; // one job at a time
    std::mutex m_mutex;
    std::condition_variable m_cvWork, m_cvDone;
    const std::function<void(int, int)>* m_pJob = nullptr;
    std::atomic<int> m_iNext{0};
    std::atomic<bool> m_bOutOfMemory{false};
    int m_iEnd = 0, m_iPiece = 1, m_iShares = 0, m_iPending = 0;
    unsigned long m_iGeneration = 0;
    bool m_bStop = false;
    std::vector<std::thread> m_threads;
};

// ceil(quota / period) of a cpu.max file ("200000 100000" -> 2), or 0 for "max", no file or
// anything else.
int QuotaCpus(const std::string& sFile) {
    std::ifstream file(sFile);
    std::string sQuota, sPeriod;
    if (!(file >> sQuota >> sPeriod) || sQuota == "max") return 0;
    const std::optional<double> dQuota = ParseDouble(sQuota), dPeriod = ParseDouble(sPeriod);
    if (!dQuota || !dPeriod || !(*dQuota > 0.0) || !(*dPeriod > 0.0)) return 0;
    const double dCpus = std::ceil(*dQuota / *dPeriod);
    return dCpus >= kMostWorkers ? kMostWorkers : std::max(1, static_cast<int>(dCpus));
}

// The cgroup v2 path of the process ("/user.slice/x.scope"), or empty without a "0::" line.
std::string CgroupPath(const std::string& sProcCgroup) {
    std::istringstream lines(sProcCgroup);
    std::string sLine;
    while (std::getline(lines, sLine))
        if (sLine.rfind("0::/", 0) == 0) return sLine.substr(3);
    return {};
}

std::string ReadWholeFile(const char* sName) {
    std::ifstream file(sName);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The CPUs this process may use now. The unified hierarchy sits at /sys/fs/cgroup, or below
// it at unified/ where the older controllers keep the top.
int DetectCpus() {
    int iAffinity = static_cast<int>(std::thread::hardware_concurrency());
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) iAffinity = CPU_COUNT(&set);
    const std::string sProcCgroup = ReadWholeFile("/proc/self/cgroup");
    return std::min(CpusAllowed(iAffinity, "/sys/fs/cgroup", sProcCgroup),
                    CpusAllowed(iAffinity, "/sys/fs/cgroup/unified", sProcCgroup));
}

// TESSALY_THREADS, or 0 when it is not set. A value that is no count is said on stderr and
// ignored: the environment is not the place a program can refuse its work from.
int CountFromEnvironment() {
    const char* sValue = std::getenv("TESSALY_THREADS");
    if (!sValue || !*sValue) return 0;
    if (const std::optional<int> iCount = ParseWorkerCount(sValue)) return *iCount;
    std::fprintf(stderr,
                 "TESSALY_THREADS=\"%s\" is not a number of threads from 1 to %d: ignored, "
                 "the CPUs the process may use are counted instead\n",
                 sValue, kMostWorkers);
    return 0;
}

WorkerPool& Pool() {
    static WorkerPool pool(Workers());
    return pool;
}

// In a forked child of a process that made the pool, which would wait forever for its workers
// (and whose locks may have been held by one of them at the fork).
bool PoolLeftInParent() {
    const pid_t owner = s_poolOwner.load();
    return owner != 0 && owner != getpid();
}

} // namespace

int CpusAllowed(int iAffinityCpus, const std::string& sCgroupRoot, const std::string& sProcCgroup) {
    int iCpus = std::clamp(iAffinityCpus, 1, kMostWorkers);
    std::string sPath = CgroupPath(sProcCgroup);
    if (sPath.empty()) return iCpus;
    // A quota anywhere above the cgroup holds for it too: every level from it up to the root.
    for (;;) {
        while (sPath.size() > 1 && sPath.back() == '/') sPath.pop_back();
        const int iQuota = QuotaCpus(sCgroupRoot + (sPath == "/" ? "" : sPath) + "/cpu.max");
        if (iQuota > 0) iCpus = std::min(iCpus, iQuota);
        if (sPath == "/") return iCpus;
        sPath.erase(std::max<std::size_t>(sPath.rfind('/'), 1));
    }
}

std::optional<int> ParseWorkerCount(std::string_view sText) {
    const std::optional<int> iCount = ParseInt(sText);
    if (!iCount || *iCount < 1 || *iCount > kMostWorkers) return std::nullopt;
    return iCount;
}

bool SetWorkerCount(int iWorkers) {
    std::lock_guard lock(s_sizingMutex);
    if (s_iWorkers.load() != 0 || iWorkers < 1 || iWorkers > kMostWorkers) return false;
    s_iWorkers.store(iWorkers);
    return true;
}

int Workers() {
    if (const int n = s_iWorkers.load()) return n;
    std::lock_guard lock(s_sizingMutex);
    if (s_iWorkers.load() == 0) {
        const int iChosen = CountFromEnvironment();
        s_iWorkers.store(iChosen > 0 ? iChosen : DetectCpus());
    }
    return s_iWorkers.load();
}

bool ParallelFor(int iBegin, int iEnd, const std::function<void(int, int)>& fn) {
    if (iEnd - iBegin <= 1 || Workers() == 1 || s_iLimit.load() == 1 || PoolLeftInParent()) {
        try {
            for (int i = iBegin; i < iEnd; ++i) fn(i, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    return Pool().Run(iBegin, iEnd, fn);
}

void ParallelForOrThrow(int iBegin, int iEnd, const std::function<void(int, int)>& fn) {
    if (!ParallelFor(iBegin, iEnd, fn)) throw std::bad_alloc();
}

int SetParallelLimit(int iThreads) { return s_iLimit.exchange(std::max(0, iThreads)); }

} // namespace tessaly
