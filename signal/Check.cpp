/*
 * Turns a failed TS_ASSERT into one line of text, passes it to the handler shared by the whole
 * process, and aborts.
 */
#include "Check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tessaly {
namespace {

void PrintToStderr(const std::string& sMessage) {
    std::fputs(sMessage.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

CheckHandler g_pCheckHandler = PrintToStderr;

// __FILE__ may carry the build's directories; the message names the source file only.
const char* BaseName(const char* sPath) {
    const char* pSlash = std::strrchr(sPath, '/');
    return pSlash ? pSlash + 1 : sPath;
}

} // namespace

CheckHandler SetCheckHandler(CheckHandler pHandler) {
    CheckHandler pPrevious = g_pCheckHandler;
    // Null is replaced here, so CheckFailed can call the pointer without testing it.
    g_pCheckHandler = pHandler ? pHandler : PrintToStderr;
    return pPrevious;
}

void CheckFailed(const char* sExpression, const char* sFile, int iLine) {
    std::string sMessage = "Assertion failed: ";
    sMessage += sExpression;
    sMessage += ", file ";
    sMessage += BaseName(sFile);
    sMessage += ", line ";
    sMessage += std::to_string(iLine);
    g_pCheckHandler(sMessage);
    // Reached whenever the handler returns, which keeps the [[noreturn]] promise of the header.
    std::abort();
}

} // namespace tessaly
