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

Messages* SetMessages(Messages* pMessages) {
    Messages* pPrevious = s_pMessages;
    s_pMessages = pMessages ? pMessages : &s_stderrMessages;
    return pPrevious;
}

Messages& CurrentMessages() { return *s_pMessages; }

void ShowError(const std::string& sText, bool bErrorIcon) { s_pMessages->Error(sText, bErrorIcon); }
void ShowNotice(const std::string& sText) { s_pMessages->Notice(sText); }
void ShowPlatformError(const std::string& sText) { s_pMessages->PlatformError(sText); }

} // namespace tessaly
