// Grid files: the lattice state the window holds, as JSON:
//   {"box": [W, H], "dim": [dimX, dimY], "nodes": [[x, y, moved], ...]}
// with the nodes column by column (i outer, j inner) in paint-box pixels.
#pragma once

#include <QtGlobal>

#include <string>
#include <vector>

namespace tessaly {

struct GridNodeState {
    double x = 0.0;
    double y = 0.0;
    bool bMoved = false;
};

struct GridState {
    int iBoxWidth = 0;
    int iBoxHeight = 0;
    int iDimX = 0;
    int iDimY = 0;
    std::vector<GridNodeState> nodes; // iDimX * iDimY, column by column
};

// Sizes a grid file may give: the paint box in pixels, the lattice in nodes either way.
constexpr int kMaxBoxSide = 100000;
constexpr int kMinDim = 2;
constexpr int kMaxDim = 100;
// A lattice of kMaxDim x kMaxDim nodes written out takes well under a megabyte.
constexpr qint64 kMaxGridFileBytes = 16 << 20;

// False with the reason in sError when the file cannot be read, is not such JSON, or does not
// hold together (counts, ranges, numbers that are not finite).
bool ReadGridFile(const std::string& sFileName, GridState& grid, std::string& sError);

// The regular lattice for the box, nothing moved.
GridState RegularGrid(int iBoxWidth, int iBoxHeight, int iDimX, int iDimY);

bool WriteGridFile(const std::string& sFileName, const GridState& grid, std::string& sError);

} // namespace tessaly
