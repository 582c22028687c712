/*
 * Checks the text a failed TS_ASSERT produces, its delivery to an installed handler and the
 * exchange of handlers. Failing checks run in a death test's child process, so a handler installed
 * there does not reach other tests.
 */
#include "Check.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace tessaly {
namespace {

// Has to stay directly above FailingCheck, whose line number the message must contain.
constexpr int kFailingLine = __LINE__ + 1;
void FailingCheck() { TS_ASSERT(1 + 1 == 3); }

void MarkingHandler(const std::string& sMessage) {
    std::fprintf(stderr, "handler saw <%s>\n", sMessage.c_str());
}

TEST(CheckDeathTest, MessageNamesExpressionFileAndLineThenAborts) {
    const std::string sExpected = "^Assertion failed: 1 \\+ 1 == 3, file CheckTest\\.cpp, line " +
                                  std::to_string(kFailingLine) + "\n$";
    EXPECT_DEATH(FailingCheck(), sExpected);
}

TEST(CheckDeathTest, InstalledHandlerReceivesTheMessage) {
    EXPECT_DEATH(
        {
            SetCheckHandler(MarkingHandler);
            FailingCheck();
        },
        test::Literal("handler saw <Assertion failed: 1 + 1 == 3, file CheckTest.cpp"));
}

TEST(CheckTest, PassingCheckDoesNothingAndHandlersSwap) {
    TS_ASSERT(1 + 1 == 2);
    CheckHandler pDefault = SetCheckHandler(MarkingHandler);
    // Passing nullptr brings the default handler back, as the second call's return value shows.
    EXPECT_EQ(SetCheckHandler(nullptr), &MarkingHandler);
    EXPECT_EQ(SetCheckHandler(nullptr), pDefault);
}

} // namespace
} // namespace tessaly
