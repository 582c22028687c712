// warp: a picture warped by the nodes of a grid file.
#include "CommandSupport.h"
#include "Commands.h"
#include "GridFile.h"
#include "GridedImage.h"

#include <cstdio>

namespace tessaly::cli {

int Warp(int argc, char** argv, CliMessages& messages) {
    const CommandLine line = ParseWords(argc, argv, {{"--grid", 1}}, {"--resample"});
    if (!line.sError.empty()) return UsageError(line.sError);
    if (line.positional.size() != 2 || !line.options.count("--grid"))
        return UsageError("warp takes IN, OUT and --grid GRID.json");
    GridState grid;
    std::string sError;
    if (!ReadGridFile(line.options.at("--grid")[0], grid, sError)) {
        std::fprintf(stderr, "%s\n", sError.c_str());
        return kExitRefused;
    }
    // Declared before image, which is given its address, so it is destroyed after it.
    SizeSurface box(grid.iBoxWidth, grid.iBoxHeight); // the lattice's scale, no pixels
    TGridedImage image(&box);
    if (!LoadPicture(*image.GetBitmap(), line.positional[0])) return kExitRefused;
    // The lattice gets its size before its nodes are placed, so that the indices below match it.
    image.SetGridSize(grid.iDimX, grid.iDimY);
    for (int i = 0; i < grid.iDimX; ++i)
        for (int j = 0; j < grid.iDimY; ++j) {
            // Nodes are stored column by column: with iDimY = 3, node (2, 1) is at 2 * 3 + 1 = 7.
            const GridNodeState& n = grid.nodes[static_cast<std::size_t>(i) * grid.iDimY + j];
            image.PlaceNode(i, j, n.x, n.y, n.bMoved);
        }
    std::unique_ptr<Progress> pProgress = MakeProgress();
    // The rectangle the warp changes, written into the picture read.
    TWarpedRect changed;
    const bool bWarped = WarpedRect(*image.GetBitmap(), image.Moves(), pProgress.get(),
                                    line.Has("--resample"), changed);
    // The picture takes the changed rectangle only after a successful warp.
    if (bWarped) TakeWarpedRect(*image.GetBitmap(), changed);
    // Ends the progress display before an error message or the save.
    pProgress.reset();
    if (!bWarped) {
        // The general message is a fallback, shown only if nothing more specific was.
        if (!messages.AnyShown()) ShowError("Can not warp " + line.positional[0]);
        return kExitRefused;
    }
    return SavePicture(*image.GetBitmap(), line.positional[1]) ? 0 : kExitRefused;
}

} // namespace tessaly::cli
