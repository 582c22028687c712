// Resource limits for tests that make faults for real: a full disk, a machine out of memory.
#pragma once

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace tessaly::test {

// Faults made for real, in a child process (a death test's) or for one step of a test: writes
// past iBytes per file fail with "File too large" instead of ending the process; mappings
// beyond iExtraBytes more than the process has now fail as on a machine out of memory.
// Only the soft limits are lowered, so that a test may raise them again afterwards.
inline void LimitFileSize(rlim_t iBytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = iBytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}
inline void LimitAddressSpace(rlim_t iExtraBytes) {
    unsigned long long iPages = 0;
    if (std::FILE* pFile = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(pFile, "%llu", &iPages) != 1) iPages = 0;
        std::fclose(pFile);
    }
    const rlim_t iLimit = static_cast<rlim_t>(iPages) * sysconf(_SC_PAGESIZE) + iExtraBytes;
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = iLimit;
    setrlimit(RLIMIT_AS, &limit);
}

// AddressSanitizer maps terabytes of shadow memory: address-space limits cannot be tried under it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

} // namespace tessaly::test
