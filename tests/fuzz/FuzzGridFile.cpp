// Grid files on any bytes; a grid the reader accepts warps a small picture, painted after.
#include "FuzzSupport.h"
#include "GridFile.h"
#include "GridedImage.h"

// Turns the bytes into a .json file for the grid reader, rebuilds an accepted lattice node by node
// over a box of the file's own size, and warps a picture whose size is fixed apart from it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t iSize) {
    using namespace tessaly;
    static fuzz::Silent silent;
    SetMessages(&silent);
    GridState grid;
    std::string sError;
    if (!ReadGridFile(fuzz::AsFile(pData, iSize, ".json"), grid, sError)) return 0;
    SizeSurface box(grid.iBoxWidth, grid.iBoxHeight);
    TGridedImage image(&box);
    image.GetBitmap()->SetSize(37, 23);
    image.GetBitmap()->FillRect(5, 5, 30, 20, Grey(200));
    image.SetGridSize(grid.iDimX, grid.iDimY);
    for (int i = 0; i < grid.iDimX; ++i)
        for (int j = 0; j < grid.iDimY; ++j) {
            // Nodes lie column by column: with iDimY 3, node (2, 1) is at 2 * 3 + 1 = 7.
            const GridNodeState& n = grid.nodes[static_cast<std::size_t>(i) * grid.iDimY + j];
            image.PlaceNode(i, j, n.x, n.y, n.bMoved);
        }
    // The input's length picks the flag, even for true, so inputs reach both settings.
    image.Warp(nullptr, iSize % 2 == 0);
    return 0;
}
