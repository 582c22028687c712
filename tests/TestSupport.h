// Helpers shared by the test programs.
#pragma once

#include "Limits.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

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

// Keeps a value (and the writes that made it) from being optimised away.
template <class T> void Consume(T& value) { asm volatile("" : : "g"(&value) : "memory"); }

// A fresh folder for the running test's files, below the build tree unless told otherwise.
// Named after the test, so that tests running side by side never share one.
inline std::filesystem::path TempDir() {
    const testing::TestInfo* pTest = testing::UnitTest::GetInstance()->current_test_info();
    std::string sName = std::string(pTest->test_suite_name()) + "." + pTest->name();
    for (char& c : sName)
        if (c == '/') c = '_';
    const char* pRoot = std::getenv("TESSALY_TEST_TMP");
    std::filesystem::path dir = std::filesystem::path(pRoot ? pRoot : "/tmp/tessaly-tests") / sName;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

} // namespace tessaly::test
