// What every fuzz target needs: the input as a file on disk (the readers take file names), and
// a message sink that keeps quiet.
#pragma once

#include "Messages.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace tessaly::fuzz {

class Silent : public Messages {
public:
    void Error(const std::string&, bool) override {}
    void Notice(const std::string&) override {}
    void PlatformError(const std::string&) override {}
};

// Keeps a value the optimiser would otherwise drop with the reads that made it.
template <class T> void Consume(const T& value) {
    asm volatile("" : : "g"(value) : "memory");
}

// The input written to a file of this process's own; the same name every time.
inline std::string AsFile(const std::uint8_t* pData, std::size_t iSize, const char* pSuffix) {
    static const std::string sName = "/tmp/tessaly-fuzz-" + std::to_string(getpid()) + pSuffix;
    std::FILE* pFile = std::fopen(sName.c_str(), "wb");
    if (!pFile) return sName;
    if (iSize > 0) std::fwrite(pData, 1, iSize, pFile);
    std::fclose(pFile);
    return sName;
}

} // namespace tessaly::fuzz
