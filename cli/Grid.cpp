// grid: a grid file of the regular lattice.
#include "Commands.h"
#include "GridFile.h"
#include "Parse.h"

#include <cstdio>

namespace tessaly::cli {

// The checks run from the words to their values, and the file is written last, so a mistyped
// command leaves no output behind.
int Grid(int argc, char** argv, CliMessages&) {
    const CommandLine line = ParseWords(argc, argv, {{"--box", 2}, {"--dim", 2}}, {});
    if (!line.sError.empty()) return UsageError(line.sError);
    // Both options are required here because the at() calls below would throw on a missing key.
    if (line.positional.size() != 1 || !line.options.count("--box") || !line.options.count("--dim"))
        return UsageError("grid takes --box W H, --dim X Y and OUT.json");
    const std::vector<std::string>& box = line.options.at("--box");
    const std::vector<std::string>& dim = line.options.at("--dim");
    const std::optional<int> w = ParseInt(box[0]), h = ParseInt(box[1]);
    const std::optional<int> x = ParseInt(dim[0]), y = ParseInt(dim[1]);
    // Empty results are tested before they are dereferenced. Both ends are allowed: a side of 1 or
    // 100000 passes, 0 does not.
    if (!w || !h || *w < 1 || *h < 1 || *w > kMaxBoxSide || *h > kMaxBoxSide)
        return UsageError("--box takes a width and a height from 1 to " +
                          std::to_string(kMaxBoxSide));
    // The limits count nodes, not cells: --dim 2 2 is the smallest lattice, with four nodes and
    // one cell.
    if (!x || !y || *x < kMinDim || *y < kMinDim || *x > kMaxDim || *y > kMaxDim)
        return UsageError("--dim takes columns and rows of nodes from " + std::to_string(kMinDim) +
                          " to " + std::to_string(kMaxDim));
    std::string sError;
    if (!WriteGridFile(line.positional[0], RegularGrid(*w, *h, *x, *y), sError)) {
        std::fprintf(stderr, "%s\n", sError.c_str());
        return kExitRefused;
    }
    return 0;
}

} // namespace tessaly::cli
