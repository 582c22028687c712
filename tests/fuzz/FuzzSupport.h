// What every fuzz target needs: the input as a file on disk (the readers take file names), and
// a message sink that keeps quiet.
#pragma once

#include "Messages.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
template <class T> void Consume(const T& value) { asm volatile("" : : "g"(value) : "memory"); }

// What the synthesis targets read from their first bytes: the block size N (32 or 64), the
// picture's width (1 .. iMostColumns), the range (any finite double: false for the rest) and
// the scale. kHeader bytes; pData[0]'s bit 2 is left for the target's own use.
struct SynthesisHeader {
    static constexpr std::size_t kHeader = 2 + sizeof(double);
    int N = 0, W = 0;
    double dRange = 0;
    bool bLog = true;
    bool Read(const std::uint8_t* pData, std::size_t iSize, int iMostColumns) {
        if (iSize < kHeader) return false;
        N = 32 << (pData[0] % 2);
        W = 1 + pData[1] % iMostColumns;
        std::memcpy(&dRange, pData + 2, sizeof dRange);
        bLog = (pData[0] & 2) == 0;
        return std::isfinite(dRange); // the fields hold finite numbers only
    }
};

// A file name of this process's own in TMPDIR (or /tmp), removed when the process exits.
class ScratchName {
public:
    explicit ScratchName(const char* pSuffix) {
        const char* pDir = std::getenv("TMPDIR");
        m_sName = std::string(pDir && *pDir ? pDir : "/tmp") + "/tessaly-fuzz-" +
                  std::to_string(getpid()) + pSuffix;
    }
    ~ScratchName() { std::remove(m_sName.c_str()); }
    const std::string& Name() const { return m_sName; }

private:
    std::string m_sName;
};

// The input written to that file; the same name every time.
inline std::string AsFile(const std::uint8_t* pData, std::size_t iSize, const char* pSuffix) {
    static const ScratchName scratch(pSuffix);
    const std::string& sName = scratch.Name();
    std::FILE* pFile = std::fopen(sName.c_str(), "wb");
    if (!pFile) return sName;
    if (iSize > 0) std::fwrite(pData, 1, iSize, pFile);
    std::fclose(pFile);
    return sName;
}

} // namespace tessaly::fuzz
