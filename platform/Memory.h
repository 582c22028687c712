// Memory: whether a large working set can be had before an operation starts, so that a sound
// too long for the machine is refused with a message instead of failing half-way (Linux hands
// out memory it may not have and ends the process later).
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace tessaly {

// True when iBytes fit iTimes over in the memory available now (physical memory not in use,
// plus what the system can reclaim from caches) and once within the process's address-space
// limit, if it has one. iTimes above 1 leaves room for the work that follows.
bool MemoryAvailableFor(std::size_t iBytes, std::size_t iTimes = 1);

// An array of n zeroed values, or null when it cannot be had.
template <class T> std::unique_ptr<T[]> TryNewArray(std::size_t n) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[n]());
}

// Working memory of a long operation: hundreds of megabytes, written before it is read, filled
// by several threads. Mapped with large pages where the system offers them, so that first
// touches fault a few hundred times instead of a few hundred thousand. Not zeroed.
struct LargeArrayRelease {
    std::size_t iBytes = 0;
    void operator()(void* p) const;
};
template <class T> using LargeArray = std::unique_ptr<T[], LargeArrayRelease>;

void* MapLarge(std::size_t iBytes); // null when it cannot be had

template <class T> LargeArray<T> TryNewLargeArray(std::size_t n) {
    const std::size_t iBytes = (n > 0 ? n : 1) * sizeof(T);
    return LargeArray<T>(static_cast<T*>(MapLarge(iBytes)), LargeArrayRelease{iBytes});
}

} // namespace tessaly
