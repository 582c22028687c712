#include "Block.h"
#include "Check.h"

#include <algorithm>
#include <cmath>

namespace tessaly {

Block& Block::Spectrum(bool bHann, bool bDB) {
    FFT();
    if (bHann) HannComp();
    ToPower();
    if (bDB) ToDB();
    return *this;
}

// Multiplying the frame by 0.5 - 0.5*cos(2*pi*n/N) is, on the spectrum, the convolution
// 0.5*X[k] - 0.25*(X[k-1] + X[k+1]). The band edges are closed by zeros, not by the spectrum's
// symmetry, and the pair at k = 0 is (bin 0, bin N/2) like any other.
Block& Block::HannComp() {
    TS_ASSERT(m_eDomain==dmComp);
    const int h = m_iSize / 2;
    double* re = m_pData.get();
    double* im = re + h;
    double dPrevRe = 0.0, dPrevIm = 0.0;
    const auto step = [&](int k, double dNextRe, double dNextIm) {
        const double dRe = re[k], dIm = im[k];
        re[k] = 0.5 * dRe - 0.25 * (dPrevRe + dNextRe);
        im[k] = 0.5 * dIm - 0.25 * (dPrevIm + dNextIm);
        dPrevRe = dRe;
        dPrevIm = dIm;
    };
    for (int k = 0; k + 1 < h; ++k) step(k, re[k + 1], im[k + 1]);
    if (h > 0) step(h - 1, 0.0, 0.0);
    return *this;
}

// Element 0 becomes (bin 0)^2 + (bin N/2)^2; the upper half is zeroed.
Block& Block::ToPower() {
    const int h = m_iSize >> 1;
    for (int k = 0; k < h; ++k)
        m_pData[k] = m_pData[k] * m_pData[k] + m_pData[h + k] * m_pData[h + k];
    Fill(0.0, h);
    m_eDomain = dmSpec;
    return *this;
}

namespace {

constexpr double kNoFloor = 1e38; // a floor candidate must lie strictly below this

// 10 * log10(x) as (10 / ln 10) * ln(x): the library's natural logarithm is the faster one,
// and the two agree to the last bit or so.
constexpr double kTenOverLn10 = 4.3429448190325182765;
inline double Decibels(double x) { return kTenOverLn10 * std::log(x); }

// The smallest positive value below kNoFloor, or kNoFloor when there is none.
double SmallestPositive(const double* p, int n) {
    double dSmallest = kNoFloor;
    for (int i = 0; i < n; ++i)
        if (p[i] > 0.0 && p[i] < dSmallest) dSmallest = p[i];
    return dSmallest;
}

} // namespace

// Values that are not positive (zero, negative, NaN) take the level of the smallest positive
// value below 1e38 that the Block held before the conversion. When there is none, the conversion
// stops at the first such value and the rest of the Block keeps its values.
Block& Block::ToDB() {
    double dSmallestSoFar = kNoFloor; // among the elements already converted, all of them positive
    for (int i = 0; i < m_iSize; ++i) {
        const double x = m_pData[i];
        if (x > 0.0) {
            if (x < dSmallestSoFar) dSmallestSoFar = x;
            m_pData[i] = Decibels(x);
            continue;
        }
        const double dSmallest =
            std::min(dSmallestSoFar, SmallestPositive(m_pData.get() + i, m_iSize - i));
        if (dSmallest == kNoFloor) return *this;
        const double dFloor = Decibels(dSmallest);
        for (; i < m_iSize; ++i) m_pData[i] = (m_pData[i] > 0.0) ? Decibels(m_pData[i]) : dFloor;
        return *this;
    }
    return *this;
}

Block& Block::FromDB() {
    for (int i = 0; i < m_iSize; ++i) m_pData[i] = std::pow(10.0, 0.1 * m_pData[i]);
    return *this;
}

Block& Block::SignedSqrt() {
    for (int i = 0; i < m_iSize; ++i) {
        const double x = m_pData[i];
        m_pData[i] = (x < 0.0) ? -std::sqrt(-x) : std::sqrt(x);
    }
    return *this;
}

// Bin k becomes bMagn[k] * e^(-i*phase[k]); for k = 0 the imaginary slot is that of bin N/2.
Block& Block::FromPolar(const Block& bMagn, const Block& bPhase) {
    const int nk = bMagn.GetSize();
    TS_ASSERT(bPhase.GetSize() == nk);
    if (m_iSize != 2 * nk) SetSize(2 * nk);
    constexpr double kRadiansPerDegree = 0.017453292519943295;
    for (int k = 0; k < nk; ++k) {
        const double dPhi = bPhase.m_pData[k] * kRadiansPerDegree;
        m_pData[k] = std::cos(dPhi) * bMagn.m_pData[k];
        m_pData[nk + k] = -std::sin(dPhi) * bMagn.m_pData[k];
    }
    return *this;
}

Block& Block::MulConj(const Block& nt) {
    TS_ASSERT(nt.GetSize() == m_iSize);
    const int h = m_iSize / 2;
    for (int k = 0; k < h; ++k) {
        const double a = m_pData[k], b = m_pData[h + k];
        const double c = nt.m_pData[k], d = nt.m_pData[h + k];
        m_pData[k] = a * c + b * d;
        m_pData[h + k] = b * c - d * a;
    }
    return *this;
}

} // namespace tessaly
