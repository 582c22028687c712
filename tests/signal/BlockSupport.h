// Blocks for the signal tests.
#pragma once

#include "Block.h"

#include <initializer_list>

namespace tessaly::test {

inline Block MakeBlock(std::initializer_list<double> values, BlockDomain eDomain = dmTime) {
    Block b(static_cast<int>(values.size()));
    int i = 0;
    for (double d : values) b[i++] = d;
    b.SetDomain(eDomain);
    return b;
}

} // namespace tessaly::test
