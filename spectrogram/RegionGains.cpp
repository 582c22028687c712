#include "Spectrogram.h"

namespace tessaly {

void RegionGains::Add(int c, int x, int y0, int y1, double dFactor) {
    if (c >= 0 && c <= 1 && y1 > y0) m_columns[c][x].push_back({y0, y1, dFactor});
}

// Spans of one column may overlap (two edits of one pixel): their factors multiply.
bool RegionGains::Gain(int c, int x, int y, double& dFactor) const {
    if (c < 0 || c > 1) return false;
    const auto column = m_columns[c].find(x);
    if (column == m_columns[c].end()) return false;
    bool bIn = false;
    double d = 1.0;
    for (const Span& span : column->second)
        if (y >= span.y0 && y < span.y1) {
            d *= span.dFactor;
            bIn = true;
        }
    if (bIn) dFactor = d;
    return bIn;
}

bool RegionGains::Touches(int c, int x) const {
    return c >= 0 && c <= 1 && m_columns[c].count(x) > 0;
}

} // namespace tessaly
