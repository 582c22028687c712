// Work on the pictures or the sound where memory runs out past the work's own checks (a
// transform's tables, a worker's first buffers): a std::bad_alloc thrown through Qt's event
// loop would end the program, so the command refuses instead.
#pragma once

#include "Messages.h"

#include <new>

namespace tessaly {

// The work's result, or an empty one after "Not enough memory!".
template <class Work> auto RefusedWhereMemoryRunsOut(Work work) -> decltype(work()) {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        ShowError("Not enough memory!");
        return decltype(work())();
    }
}

} // namespace tessaly
