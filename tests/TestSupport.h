// Helpers shared by the test programs.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tessaly::test {

// A regular expression matching the text literally (for death-test messages, which contain
// characters such as '|' and '(').
inline std::string Literal(const std::string& sText) {
    std::string sRegex;
    for (char c : sText) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) sRegex += '\\';
        sRegex += c;
    }
    return sRegex;
}

// The start of a contract-check message for this expression.
inline std::string CheckMessage(const std::string& sExpression) {
    return Literal("Assertion failed: " + sExpression + ", file ");
}

// A fresh folder for one test's files, below the build tree unless told otherwise.
inline std::filesystem::path TempDir(const std::string& sName) {
    const char* pRoot = std::getenv("TESSALY_TEST_TMP");
    std::filesystem::path dir = std::filesystem::path(pRoot ? pRoot : "/tmp/tessaly-tests") / sName;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

} // namespace tessaly::test
