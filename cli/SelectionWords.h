// The selection words of a command that edits pixels (edit's operations), in the order given:
//   --rect T0 T1 F0 F1, --band F0 F1, --polygon T,F T,F T,F ..., --wand T F DB,
//   --partial T0 T1 F [--overtones K] [--width HZ], each any number of times (a union), and
//   --invert after them all.
// They are taken out of the words before the command's own are parsed, and built into one
// selection over the picture by SelectionOfParts: the one function every operation uses.
#pragma once

#include "SelectionOfParts.h"

#include <string>
#include <vector>

namespace tessaly::cli {

struct SelectionWords {
    std::vector<TSelectionPart> parts;
    bool bInvert = false;
    bool OnlyRects() const;
};

// Takes the selection words out of argv[2..] (argc shrinks), read into words; false with
// sError (a usage error) for a word short of its values, a value that is not a number, bounds
// the wrong way round or a selection word after --invert.
bool TakeSelectionWords(int& argc, char** argv, SelectionWords& words, std::string& sError);

} // namespace tessaly::cli
