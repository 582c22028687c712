/*
 * Implements the storage, range rules, element-wise arithmetic and basic statistics of the signal
 * type. SetSize gives a Block its memory and resets its attributes, and both constructors go
 * through it. Ranged calls first resolve their indices in place through CheckRange, then loop up
 * to an inclusive last index. The resolved range depends on the domain tag, so the same default
 * arguments can cover the whole array or its lower half.
 */
#include "Block.h"

#include "Check.h"

#include <cmath>
#include <cstring>

namespace tessaly {
namespace {

// Receives every out-of-range access of every Block of this thread.
thread_local double s_dDummy = 0.0;

} // namespace

int Log2(int N) {
    // The cap at 30 keeps the shift within int. N = 6 stops at M = 3, and 8 != 6 fails the
    // assertion, as do zero and negative N.
    int M = 0;
    while ((1 << M) < N && M < 30) ++M;
    TS_ASSERT((1 << M) == N);
    return M;
}

Block::Block(int iSize) { SetSize(iSize); }

Block::Block(const Block& b) {
    // The size comes first because Copy resolves its default range on this Block. SetSize leaves
    // it dmTime, so all elements are copied even when b is dmSpec.
    SetSize(b.m_iSize);
    Copy(b);
}

Block::~Block() = default;

void Block::SetSize(int iSize) {
    TS_ASSERT(iSize >= 0);
    // The old values go first, so that their memory can serve the new ones.
    m_pData.reset();
    // The size stays 0 until the allocation has succeeded, so a throwing new never leaves a size
    // without memory.
    m_iSize = 0;
    if (iSize != 0) m_pData.reset(new double[iSize]());
    m_iSize = iSize;
    m_dStart = 0.0;
    m_dStep = 1.0;
    m_eDomain = dmTime;
    m_cTag = 0;
    m_bDoCheckRange = true;
}

double& Block::OutOfRange() {
    TS_ASSERT(!m_bDoCheckRange);
    s_dDummy = 0.0;
    return s_dDummy;
}

bool Block::SetCheckRange(bool b) {
    bool bPrevious = m_bDoCheckRange;
    m_bDoCheckRange = b;
    return bPrevious;
}

// The check also accepts a range beyond this Block's end when iKd < iKf: Copy checks the
// destination with the source's indices.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
void Block::CheckRange(int& iKd, int& iKf) const {
    // With 8 elements a negative iKf becomes 7, or 3 for dmSpec. The arguments are references, so
    // the caller goes on with the resolved values.
    if (iKf < 0) iKf = (m_eDomain == dmSpec) ? ((m_iSize - 1) >> 1) : m_iSize - 1;
    TS_ASSERT(iKd<m_iSize && iKf<m_iSize || iKd<iKf);
}
#pragma GCC diagnostic pop

// CheckRange lets a range run past the end (for Copy's sake); the operations that walk this
// Block's own elements must stay inside it.
void Block::CheckRangeInside(int& iKd, int& iKf) const {
    CheckRange(iKd, iKf);
    TS_ASSERT(iKd >= 0 && (iKd > iKf || iKf < m_iSize));
}

Block& Block::Fill(double d, int iKd, int iKf) {
    CheckRangeInside(iKd, iKf);
    for (int i = iKd; i <= iKf; ++i) m_pData[i] = d;
    return *this;
}

Block& Block::Copy(const Block& bSrc, int iKd, int iKf, int iKn) {
    CheckRange(iKd, iKf);
    // A destination of 4 elements can take 4..7 of a source of 8: 7-4+0 = 3 fits. memmove also
    // allows overlapping ranges within one Block.
    TS_ASSERT(iKf-iKd+iKn<m_iSize && iKn>=0 && iKd<=iKf);
    // The destination range is checked above; a source range past the source's end would read
    // foreign memory.
    TS_ASSERT(iKd>=0 && iKf<bSrc.m_iSize);
    std::memmove(m_pData.get() + iKn, bSrc.m_pData.get() + iKd,
                 sizeof(double) * static_cast<std::size_t>(iKf - iKd + 1));
    return *this;
}

Block& Block::operator+=(const Block& bOper) {
    TS_ASSERT(m_iSize==bOper.m_iSize);
    for (int i = 0; i < m_iSize; ++i) m_pData[i] += bOper.m_pData[i];
    return *this;
}

Block& Block::operator-=(const Block& bOper) {
    TS_ASSERT(m_iSize==bOper.m_iSize);
    for (int i = 0; i < m_iSize; ++i) m_pData[i] -= bOper.m_pData[i];
    return *this;
}

Block& Block::operator*=(const Block& bOper) {
    TS_ASSERT(m_iSize==bOper.m_iSize);
    if (m_eDomain == dmComp && bOper.m_eDomain == dmComp) {
        const int h = m_iSize / 2;
        for (int k = 0; k < h; ++k) {
            // All four operands are read before either result is stored, so a Block can be
            // multiplied by itself. (1+2i)*(3+4i) stores -5 and 10.
            const double a = m_pData[k], b = m_pData[h + k];
            const double c = bOper.m_pData[k], d = bOper.m_pData[h + k];
            m_pData[k] = a * c - b * d;
            m_pData[h + k] = a * d + c * b;
        }
    } else {
        for (int i = 0; i < m_iSize; ++i) m_pData[i] *= bOper.m_pData[i];
    }
    return *this;
}

Block& Block::operator/=(const Block& bOper) {
    TS_ASSERT(m_iSize==bOper.m_iSize);
    for (int i = 0; i < m_iSize; ++i) {
        const double d = bOper.m_pData[i];
        m_pData[i] = (d == 0.0) ? 0.0 : m_pData[i] / d;
    }
    return *this;
}

Block& Block::operator+=(const double& d) {
    for (int i = 0; i < m_iSize; ++i) m_pData[i] += d;
    return *this;
}

Block& Block::operator*=(const double& d) {
    for (int i = 0; i < m_iSize; ++i) m_pData[i] *= d;
    return *this;
}

double Block::Sum(int iKd, int iKf) const {
    CheckRangeInside(iKd, iKf);
    double dSum = 0.0;
    for (int i = iKd; i <= iKf; ++i) dSum += m_pData[i];
    return dSum;
}

double Block::Mean(int iKd, int iKf) const {
    // Must precede the division: an unresolved iKf of -1 would give a count of 0.
    CheckRangeInside(iKd, iKf);
    return Sum(iKd, iKf) / (iKf - iKd + 1);
}

double Block::StdDev(int iKd, int iKf) const {
    CheckRangeInside(iKd, iKf);
    const double dMean = Mean(iKd, iKf);
    double dSquares = 0.0;
    for (int i = iKd; i <= iKf; ++i) {
        const double dDev = m_pData[i] - dMean;
        dSquares += dDev * dDev;
    }
    // Divides by one less than the count, so the range needs at least two elements. For 1, 2, 3
    // this is sqrt(2/2) = 1.
    return std::sqrt(dSquares / (iKf - iKd));
}

Block& Block::RemoveMean() {
    // For dmSpec the mean covers the lower half only, yet it is subtracted from every element.
    const double dMean = Mean();
    return *this += -dMean;
}

void Block::GetExtrema(BlockExtrema& st, int iKd, int iKf) const {
    CheckRangeInside(iKd, iKf);
    double dMax = m_pData[iKd], dMin = m_pData[iKd];
    int iMax = iKd, iMin = iKd;
    for (int i = iKd + 1; i <= iKf; ++i) {
        if (m_pData[i] < dMin) {
            dMin = m_pData[i];
            iMin = i;
        } else if (m_pData[i] > dMax) {
            dMax = m_pData[i];
            iMax = i;
        }
    }
    st = {dMax, dMin, iMax, iMin};
}

} // namespace tessaly
