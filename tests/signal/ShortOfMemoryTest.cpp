// Transforms where memory runs out: every allocation they make may fail, on a worker's first
// transform as on later ones, and each failure must reach the caller as std::bad_alloc (which
// the worker pool and the conversions turn into a refusal), never end the process. After it the
// thread's transforms work again once memory is back.
//
// This program replaces the global operator new, so that one chosen allocation of one thread
// fails; it is a program of its own for that reason.
#include "BLOFFT.h"
#include "Block.h"
#include "FftPlan.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

// The allocation of this thread that fails, counted from the arming on (1: the next one), or 0.
thread_local long t_iFailingAllocation = 0;
thread_local long t_iAllocations = 0;

void* Allocate(std::size_t iBytes) {
    if (t_iFailingAllocation > 0 && ++t_iAllocations == t_iFailingAllocation) return nullptr;
    return std::malloc(iBytes > 0 ? iBytes : 1);
}

void* AllocateOrThrow(std::size_t iBytes) {
    if (void* p = Allocate(iBytes)) return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t iBytes) { return AllocateOrThrow(iBytes); }
void* operator new[](std::size_t iBytes) { return AllocateOrThrow(iBytes); }
void* operator new(std::size_t iBytes, const std::nothrow_t&) noexcept { return Allocate(iBytes); }
void* operator new[](std::size_t iBytes, const std::nothrow_t&) noexcept {
    return Allocate(iBytes);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace tessaly {
namespace {

Block RandomBlock(int N, unsigned iSeed) {
    std::mt19937 gen(iSeed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    Block b(N);
    for (int i = 0; i < N; ++i) b[i] = dist(gen);
    return b;
}

std::vector<double> Values(const Block& b) {
    std::vector<double> values(b.GetSize());
    for (int i = 0; i < b.GetSize(); ++i) values[i] = b[i];
    return values;
}

// The values of input after one way of transforming them. A plan that cannot be had is memory
// that ran out too.
using Transform = std::function<std::vector<double>(const Block& input)>;

std::vector<double> ThroughPlan(const Block& input, bool bForward) {
    const FftPlan* pPlan = FftPlan::ForSize(input.GetSize());
    if (!pPlan) throw std::bad_alloc();
    std::vector<double> values = Values(input);
    bForward ? pPlan->Forward(values.data()) : pPlan->Inverse(values.data());
    return values;
}

std::vector<double> Forward(const Block& input) { return Values(Block(input).FFT()); }
std::vector<double> Inverse(const Block& input) { return Values(Block(input).IFFT()); }

// A plan gives the Block transforms' bits, the reference. Each case has a size of its own, so
// that a plan's first build is among the allocations that fail.
struct TransformCase {
    const char* sName;
    int iSize;
    Transform transform;
    Transform reference;
};

const TransformCase kTransforms[] = {
    {"Block::FFT", 4096, Forward, Forward},
    {"Block::IFFT", 4096, Inverse, Inverse},
    {"FftPlan::Forward", 2048, [](const Block& x) { return ThroughPlan(x, true); }, Forward},
    {"FftPlan::Inverse", 1024, [](const Block& x) { return ThroughPlan(x, false); }, Inverse},
};

// On a thread of its own, which starts without tables: the transform with allocation n
// failing. bRefused tells whether it gave up with std::bad_alloc; then, memory back, the same
// thread makes the reference into after (not through a plan: that would build it).
struct Attempt {
    bool bRefused = false;
    std::vector<double> result, after;
};

Attempt TryWithFailingAllocation(const TransformCase& c, const Block& input, long n) {
    Attempt attempt;
    std::thread worker([&] {
        FreeTables();
        t_iAllocations = 0;
        t_iFailingAllocation = n;
        try {
            attempt.result = c.transform(input);
        } catch (const std::bad_alloc&) {
            attempt.bRefused = true;
        }
        t_iFailingAllocation = 0;
        if (attempt.bRefused) attempt.after = c.reference(input);
    });
    worker.join();
    return attempt;
}

TEST(ShortOfMemoryTest, EachFailingAllocationOfATransformIsABadAlloc) {
    for (const TransformCase& c : kTransforms) {
        SCOPED_TRACE(c.sName);
        const Block input = RandomBlock(c.iSize, 5);
        const std::vector<double> expected = c.reference(input);
        long n = 1;
        for (;; ++n) {
            SCOPED_TRACE(n);
            ASSERT_LT(n, 200) << "the transform makes more allocations than expected";
            const Attempt attempt = TryWithFailingAllocation(c, input, n);
            if (!attempt.bRefused) {
                EXPECT_EQ(attempt.result, expected);
                break;
            }
            EXPECT_EQ(attempt.after, expected);
        }
        EXPECT_GT(n, 2) << "no allocation of the transform was made to fail";
    }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The bytes of address space the process has mapped, from /proc/self/status.
rlim_t MappedBytes() {
    std::ifstream status("/proc/self/status");
    std::string sKey;
    rlim_t iKiB = 0;
    while (status >> sKey)
        if (sKey == "VmSize:" && status >> iKiB) break;
    return iKiB * 1024;
}

// Takes whatever the allocator still has, down to its smallest pieces, as a list threaded
// through the pieces themselves (a list of its own would need memory). Returns its head.
void* TakeAllMemory() {
    void* pHead = nullptr;
    for (std::size_t iBytes = 1 << 20; iBytes >= sizeof(void*);
         iBytes = iBytes > 1024 ? iBytes / 2 : iBytes - 8) {
        while (void* p = std::malloc(iBytes)) {
            *static_cast<void**>(p) = pHead;
            pHead = p;
        }
    }
    return pHead;
}

void GiveBack(void* pHead) {
    while (pHead) {
        void* pNext = *static_cast<void**>(pHead);
        std::free(pHead);
        pHead = pNext;
    }
}

// A new thread's first transform when the address space is used up to its limit: 0 when it
// gave up with std::bad_alloc and then, the limit lifted, transformed right; 2 when memory did
// not run out (nothing shown); 1 for a wrong transform.
int FirstTransformOfAThreadShortOfAddressSpace() {
    const Block input = RandomBlock(4096, 6);
    const std::vector<double> expected = Forward(input);
    int iOutcome = 1;
    std::thread worker([&] {
        Block b(input);
        rlimit previous{};
        getrlimit(RLIMIT_AS, &previous);
        const rlimit tight{MappedBytes(), previous.rlim_max};
        if (setrlimit(RLIMIT_AS, &tight) != 0) return;
        void* pTaken = TakeAllMemory();
        bool bRefused = false;
        try {
            b.FFT();
        } catch (const std::bad_alloc&) {
            bRefused = true;
        }
        GiveBack(pTaken);
        setrlimit(RLIMIT_AS, &previous);
        if (!bRefused) {
            iOutcome = 2;
            return;
        }
        iOutcome = Forward(input) == expected ? 0 : 1;
    });
    worker.join();
    return iOutcome;
}

TEST(ShortOfMemoryDeathTest, AThreadsFirstTransformWithNoAddressSpaceLeftGivesUp) {
    if (kSanitized)
        GTEST_SKIP() << "the sanitizers' allocator ends the process where memory runs out";
    EXPECT_EXIT(std::exit(FirstTransformOfAThreadShortOfAddressSpace()), testing::ExitedWithCode(0),
                "");
}

} // namespace
} // namespace tessaly
