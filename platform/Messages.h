// Messages: how the program's own messages reach the user. The window shows message boxes, the
// command line prints to stderr, tests record them. One sink serves the whole process.
#pragma once

#include <string>

namespace tessaly {

class Messages {
public:
    virtual ~Messages() = default;
    // The program's error box, caption "Error" (bErrorIcon: with the error icon).
    virtual void Error(const std::string& sText, bool bErrorIcon) = 0;
    // The simple notice (no caption of its own).
    virtual void Notice(const std::string& sText) = 0;
    // The platform's error box for files it cannot read or write, caption "Tessaly".
    virtual void PlatformError(const std::string& sText) = 0;
};

// Installs the sink and returns the previous one; nullptr restores the default, which prints
// every message on stderr.
Messages* SetMessages(Messages* pMessages);
Messages& CurrentMessages();
// Work on a thread of its own (a player's pieces) says nothing to the user: its messages on
// this thread go to stderr, and the work tells its caller that it failed.
void MessagesToStderrOnThisThread();

// Shorthands for the current sink.
void ShowError(const std::string& sText, bool bErrorIcon = false);
void ShowNotice(const std::string& sText);
void ShowPlatformError(const std::string& sText);

} // namespace tessaly
