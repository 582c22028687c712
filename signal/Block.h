// Block: the signal type of the program. An owned array of doubles with an abscissa (start and
// step), a domain tag saying what the values mean, and a range-checking switch.
//
// Ranged operations take iKd (first index, default 0) and iKf (last index, inclusive, default -1).
// A negative iKf means "up to the last element": the last index of the Block, or of its lower
// half when the Block holds a one-sided spectrum (dmSpec). The domain tag is only changed by
// SetSize, the transforms, ToPower and LoadBlock, so a Block refilled with samples after a
// spectral operation keeps dmSpec and its default ranges cover the lower half only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tessaly {

enum BlockDomain : std::uint8_t {
    dmTime = 0, // N real values
    dmComp = 1, // packed half spectrum: re of bins 0..N/2-1, bin N/2, im of bins 1..N/2-1
    dmSpec = 2, // one-sided real spectrum in elements 0..N/2-1; the upper half is filler
};

struct BlockExtrema {
    double dMax;
    double dMin;
    int iMax;
    int iMin;
};

// 2^M == N, or a contract violation when N is not a power of two (N = 1 gives 0).
int Log2(int N);

class Block {
public:
    explicit Block(int iSize = 0);
    // Copies the values only; the abscissa, domain and tag keep their reset values.
    Block(const Block& b);
    Block& operator=(const Block&) = delete;
    virtual ~Block();

    // Discards values and attributes: iSize zeros, start 0, step 1, dmTime, tag 0, checking on.
    // Where memory runs out it throws std::bad_alloc (as the constructors do) and leaves the
    // Block empty: a refusal of the work for the caller, not a programming error.
    void SetSize(int iSize);
    int GetSize() const { return m_iSize; }

    // Element k. Outside 0..size-1 it is a contract violation while checking is on; with
    // checking off the access lands in an element shared by all Blocks, zeroed on every such
    // access, so a read gives 0.0 and a write is lost.
    double& operator[](int k) {
        if (static_cast<unsigned>(k) < static_cast<unsigned>(m_iSize)) return m_pData[k];
        return OutOfRange();
    }
    double operator[](int k) const {
        if (static_cast<unsigned>(k) < static_cast<unsigned>(m_iSize)) return m_pData[k];
        return const_cast<Block*>(this)->OutOfRange();
    }

    bool SetCheckRange(bool b);
    void CheckRange(int& iKd, int& iKf) const;

    double GetStart() const { return m_dStart; }
    void SetStart(double d) { m_dStart = d; }
    double GetStep() const { return m_dStep; }
    void SetStep(double d) { m_dStep = d; }
    BlockDomain GetDomain() const { return m_eDomain; }
    void SetDomain(BlockDomain e) { m_eDomain = e; }
    std::uint8_t GetTag() const { return m_cTag; }
    void SetTag(std::uint8_t c) { m_cTag = c; }

    Block& Fill(double d, int iKd = 0, int iKf = -1);
    // Elements iKd..iKf of bSrc go to iKn.. of this Block; a negative iKf is resolved on this
    // (destination) Block, so a range beyond its end is allowed as long as iKd < iKf.
    Block& Copy(const Block& bSrc, int iKd = 0, int iKf = -1, int iKn = 0);

    Block& operator+=(const Block& bOper);
    Block& operator-=(const Block& bOper);
    // Complex product bin by bin when both are dmComp, element-wise product otherwise.
    Block& operator*=(const Block& bOper);
    // Element-wise quotient; a zero divisor gives 0.0.
    Block& operator/=(const Block& bOper);
    Block& operator+=(const double& d);
    Block& operator*=(const double& d);

    double Sum(int iKd = 0, int iKf = -1) const;
    double Mean(int iKd = 0, int iKf = -1) const;
    double StdDev(int iKd = 0, int iKf = -1) const;
    Block& RemoveMean();
    // Comparisons are strict: among equal values the first index wins.
    void GetExtrema(BlockExtrema& st, int iKd = 0, int iKf = -1) const;

    // Transforms, in place. FFT: real values to the packed spectrum scaled by 2/sqrt(N); IFFT is
    // its exact inverse. Both replace the step by 1 / (N * step).
    Block& FFT();
    Block& IFFT();

    // Spectral operations on the packed layout: bin k is (element k, element N/2 + k), and for
    // k = 0 that pair is (bin 0, bin N/2).
    Block& Spectrum(bool bHann, bool bDB);
    Block& HannComp();
    Block& ToPower();
    Block& ToDB();
    Block& FromDB();
    Block& SignedSqrt();
    // Magnitudes and phases in degrees to the packed spectrum bMagn[k] * e^(-i*phase).
    Block& FromPolar(const Block& bMagn, const Block& bPhase);
    Block& MulConj(const Block& nt);

    // Block files ("BLOW", 32-byte little-endian header, then the values). Saved through the
    // writer SetBlockFileWriter installed, else as the standard library can (see there).
    bool SaveBlock(const char* fileName) const;
    // iCount values from value iFirst on (a negative iCount: to the end of the file).
    bool LoadBlock(const char* fileName, int iFirst, int iCount);

private:
    double& OutOfRange();
    void CheckRangeInside(int& iKd, int& iKf) const;

    int m_iSize = 0;
    std::unique_ptr<double[]> m_pData;
    double m_dStart = 0.0;
    double m_dStep = 1.0;
    BlockDomain m_eDomain = dmTime;
    std::uint8_t m_cTag = 0;
    bool m_bDoCheckRange = true;
};

// Puts a whole file's bytes at the name, or returns false with the earlier file as it was.
using BlockFileWriter = bool (*)(const char* fileName, const unsigned char* pBytes,
                                 std::size_t iBytes);

// The writer of every later SaveBlock; nullptr for the library's own. That one writes a file
// of its own beside the target (created exclusively, so never one another process is writing)
// and renames it over the target, which keeps its permissions. What the standard library
// cannot do is flush a file or a folder to the disk: a program that links the platform layer
// installs its WriteBytesAtomically, which does, at its start, before any thread saves.
void SetBlockFileWriter(BlockFileWriter pWriter);

} // namespace tessaly
