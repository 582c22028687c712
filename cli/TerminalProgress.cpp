#include "TerminalProgress.h"

#include <cstdio>

namespace tessaly {

void TerminalProgress::Changed() {
    const int iRange = Max() - Min();
    const int iPercent = iRange > 0 ? static_cast<int>(100LL * (Position() - Min()) / iRange) : 0;
    if (iPercent == m_iShown) return;
    m_iShown = iPercent;
    constexpr int kWidth = 40;
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i) bar[i] = (i < iPercent * kWidth / 100) ? '#' : ' ';
    bar[kWidth] = '\0';
    std::fprintf(stderr, "\r[%s] %3d%%", bar, iPercent);
    std::fflush(stderr);
}

TerminalProgress::~TerminalProgress() {
    if (m_iShown >= 0) std::fputs("\r\033[K", stderr);
}

} // namespace tessaly
