#include "Memory.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tessaly {
namespace {

// "MemAvailable" of /proc/meminfo in bytes, or 0 when it cannot be read.
std::size_t AvailableBytes() {
    std::FILE* pFile = std::fopen("/proc/meminfo", "r");
    if (!pFile) return 0;
    char line[256];
    unsigned long long iKb = 0;
    while (std::fgets(line, sizeof line, pFile))
        if (std::sscanf(line, "MemAvailable: %llu kB", &iKb) == 1) break;
    std::fclose(pFile);
    return static_cast<std::size_t>(iKb) * 1024;
}

// What an address-space limit (ulimit -v) still lets the process map, or SIZE_MAX without one.
std::size_t AddressSpaceLeft() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
    std::FILE* pFile = std::fopen("/proc/self/statm", "r");
    unsigned long long iPages = 0;
    if (pFile) {
        if (std::fscanf(pFile, "%llu", &iPages) != 1) iPages = 0;
        std::fclose(pFile);
    }
    const std::size_t iUsed =
        static_cast<std::size_t>(iPages) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return limit.rlim_cur > iUsed ? static_cast<std::size_t>(limit.rlim_cur) - iUsed : 0;
}

} // namespace

void* MapLarge(std::size_t iBytes) {
    void* p = mmap(nullptr, iBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    madvise(p, iBytes, MADV_HUGEPAGE); // a hint: without large pages the mapping works as well
    return p;
}

void LargeArrayRelease::operator()(void* p) const {
    if (p) munmap(p, iBytes);
}

bool MemoryAvailableFor(std::size_t iBytes, std::size_t iTimes) {
    if (iBytes > AddressSpaceLeft()) return false;
    const std::size_t iAvailable = AvailableBytes();
    if (iAvailable == 0) return true; // without the figure, let the allocation tell
    return iBytes <= iAvailable / std::max<std::size_t>(iTimes, 1);
}

} // namespace tessaly
