// Contract checks of the signal library.
//
// TS_ASSERT is active in every build type (NDEBUG does not remove it). A failed check builds
// the message "Assertion failed: <expression>, file <file>, line <line>", hands it to the
// installed handler and then ends the process abnormally. The checks guard programming errors
// of callers; no user input may reach them.
#pragma once

#include <string>

namespace tessaly {

// Receives the message of a failed check. The handler may show it (the window puts it in a
// message box); when it returns, the process aborts.
using CheckHandler = void (*)(const std::string& sMessage);

// Installs a handler and returns the previous one. nullptr restores the default handler,
// which prints the message on stderr.
CheckHandler SetCheckHandler(CheckHandler pHandler);

// Formats the message, calls the handler, aborts. Never returns.
[[noreturn]] void CheckFailed(const char* sExpression, const char* sFile, int iLine);

} // namespace tessaly

#define TS_ASSERT(expression)                                                                      \
    ((expression) ? static_cast<void>(0) : ::tessaly::CheckFailed(#expression, __FILE__, __LINE__))
