#include <gtest/gtest.h>

#include "MorvaneAlgorithm/Utility/Log.h"

using namespace MorvaneAlgorithm;

namespace {

std::string capture(void (*fn)(std::string, const char*, int), const std::string& msg, const char* file,
                    int line) {
    testing::internal::CaptureStdout();
    fn(msg, file, line);
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(Log, EachFormMatchesItsBytes) {
    struct Case {
        void (*fn)(std::string, const char*, int);
        const char* expected;
    };
    const Case cases[] = {
        {logGuiError, "\x1b[1;31mGui-Error: [boom]\x1b[0m in MorvaneGUI/Main/X at line 12\n"},
        {logGuiInfo, "\x1b[1;32mGui-Info: [boom]\x1b[m in MorvaneGUI/Main/X at line 12\n"},
        {logGuiWarning, "\x1b[1;34mGui-Warning: [boom]\x1b[m in MorvaneGUI/Main/X at line 12\n"},
        {logMessage, "\x1b[1;33m[boom]\x1b[m in MorvaneGUI/Main/X at line 12\n"},
        {logAlgorithmError, "\x1b[1;31mAlgorithm-Error: \x1b[0mboom in MorvaneGUI/Main/X at line 12\n"},
        {logAlgorithmInfo, "\x1b[1;32mAlgorithm-Info: \x1b[mboom in MorvaneGUI/Main/X at line 12\n"},
        {logAlgorithmWarning, "\x1b[1;34mAlgorithm-Warning: \x1b[mboom in MorvaneGUI/Main/X at line 12\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(capture(c.fn, "boom", "MorvaneGUI/Main/X", 12), c.expected);
    }
}

TEST(Log, EmptyMessageZeroAndNegativeLines) {
    EXPECT_EQ(capture(logGuiError, "", "F", 0), "\x1b[1;31mGui-Error: []\x1b[0m in F at line 0\n");
    EXPECT_EQ(capture(logAlgorithmInfo, "", "F", -7), "\x1b[1;32mAlgorithm-Info: \x1b[m in F at line -7\n");
}

TEST(Log, MessageIsWrittenAsPassedAndCallsKeepTheirOrder) {
    testing::internal::CaptureStdout();
    logAlgorithmWarning("a\nb  ", "F", 1);
    logAlgorithmError("second", "G", 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\x1b[1;34mAlgorithm-Warning: \x1b[ma\nb   in F at line 1\n"
              "\x1b[1;31mAlgorithm-Error: \x1b[0msecond in G at line 2\n");
}
