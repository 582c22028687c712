/*
 * Passes each message to one process-wide receiver, stderr unless another is set, or straight to
 * stderr on threads that asked for it.
 */
#include "Messages.h"

#include <cstdio>

namespace tessaly {
namespace {

class StderrMessages : public Messages {
public:
    void Error(const std::string& sText, bool) override { Print(sText); }
    void Notice(const std::string& sText) override { Print(sText); }
    void PlatformError(const std::string& sText) override { Print(sText); }

private:
    static void Print(const std::string& sText) {
        std::fprintf(stderr, "%s\n", sText.c_str());
        std::fflush(stderr);
    }
};

StderrMessages s_stderrMessages;
Messages* s_pMessages = &s_stderrMessages;

} // namespace

// The receiver is borrowed, not owned, so it must stay alive until replaced; passing the returned
// pointer back restores the earlier one.
Messages* SetMessages(Messages* pMessages) {
    Messages* pPrevious = s_pMessages;
    // Null selects stderr, so CurrentMessages can dereference the pointer unchecked.
    s_pMessages = pMessages ? pMessages : &s_stderrMessages;
    return pPrevious;
}

static thread_local bool t_bToStderr = false;

Messages& CurrentMessages() { return t_bToStderr ? s_stderrMessages : *s_pMessages; }

// Overrides SetMessages for the calling thread until it ends, since nothing clears the flag.
void MessagesToStderrOnThisThread() { t_bToStderr = true; }

void ShowError(const std::string& sText, bool bErrorIcon) {
    CurrentMessages().Error(sText, bErrorIcon);
}
void ShowNotice(const std::string& sText) { CurrentMessages().Notice(sText); }
void ShowPlatformError(const std::string& sText) { CurrentMessages().PlatformError(sText); }

} // namespace tessaly
