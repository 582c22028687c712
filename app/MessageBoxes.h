// How the window shows the program's messages and a failed contract check.
#pragma once

#include "Messages.h"

#include <string>

namespace tessaly {

// The program's messages as message boxes: its own errors titled "Error", notices under the
// application's title, file errors in the "Tessaly" box.
class BoxMessages : public Messages {
public:
    void Error(const std::string& sText, bool bErrorIcon) override;
    void Notice(const std::string& sText) override;
    void PlatformError(const std::string& sText) override;
};

// A failed contract check: its message in a box titled with the program's file name. A check
// may fail on a worker thread, where no window may be opened: there the message goes to
// stderr, and the process ends all the same.
void ShowCheckFailure(const std::string& sMessage);

} // namespace tessaly
