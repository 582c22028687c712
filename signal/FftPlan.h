// Transform plans: the tables of both directions for one Block size, built once and then only
// read, so any number of threads may share one plan. Iterative work that alternates forward
// and inverse transforms uses a plan; Block::FFT and Block::IFFT keep their per-thread cache.
// A plan's transforms give the very bits of Block::FFT and Block::IFFT.
#pragma once

#include <memory>

namespace tessaly {

class FftPlan {
public:
    // The plan for Blocks of iSize values (a power of two, at least 2), made on first use and
    // kept until the program ends; null when there is no memory for it.
    static const FftPlan* ForSize(int iSize);

    ~FftPlan();
    FftPlan(const FftPlan&) = delete;
    FftPlan& operator=(const FftPlan&) = delete;

    int Size() const { return m_iSize; }
    // In place on Size() values: Block::FFT's packed spectrum, and Block::IFFT's inverse.
    void Forward(double* pValues) const;
    void Inverse(double* pValues) const;

private:
    struct Tables;
    explicit FftPlan(int iSize);
    void Build(); // throws std::bad_alloc where memory runs out

    int m_iSize;
    std::unique_ptr<Tables> m_pForward;
    std::unique_ptr<Tables> m_pInverse;
};

} // namespace tessaly
