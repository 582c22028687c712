// Helpers shared by the test programs.
#pragma once

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tessaly::test {

// A regular expression matching the text literally (for death-test messages, which contain
// characters such as '|' and '(').
inline std::string Literal(const std::string& sText) {
    std::string sRegex;
    for (char c : sText) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) sRegex += '\\';
        sRegex += c;
    }
    return sRegex;
}

// The start of a contract-check message for this expression.
inline std::string CheckMessage(const std::string& sExpression) {
    return Literal("Assertion failed: " + sExpression + ", file ");
}

// A fresh folder for the running test's files, below the build tree unless told otherwise.
// Named after the test, so that tests running side by side never share one.
inline std::filesystem::path TempDir() {
    const testing::TestInfo* pTest = testing::UnitTest::GetInstance()->current_test_info();
    std::string sName = std::string(pTest->test_suite_name()) + "." + pTest->name();
    for (char& c : sName)
        if (c == '/') c = '_';
    const char* pRoot = std::getenv("TESSALY_TEST_TMP");
    std::filesystem::path dir = std::filesystem::path(pRoot ? pRoot : "/tmp/tessaly-tests") / sName;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Faults made for real in a child process (a death test's): writes past iBytes per file fail
// with "File too large" instead of ending the process; mappings beyond iExtraBytes more than the
// process has now fail as on a machine that is out of memory.
inline void LimitFileSize(rlim_t iBytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{iBytes, iBytes};
    setrlimit(RLIMIT_FSIZE, &limit);
}
inline void LimitAddressSpace(rlim_t iExtraBytes) {
    unsigned long long iPages = 0;
    if (std::FILE* pFile = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(pFile, "%llu", &iPages) != 1) iPages = 0;
        std::fclose(pFile);
    }
    const rlim_t iLimit = static_cast<rlim_t>(iPages) * sysconf(_SC_PAGESIZE) + iExtraBytes;
    const rlimit limit{iLimit, RLIM_INFINITY};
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
