/*
 * Pins down the exact bytes each log function writes to standard output, colour escape codes
 * included, for ordinary, empty and unusual inputs. It also checks that LogErrorCollector objects
 * gather the error and warning lines of their own thread. Every check wraps the calls in gtest's
 * stdout capture, so nothing else may write to stdout between CaptureStdout and GetCapturedStdout.
 */
#include <gtest/gtest.h>

#include <thread>

#include "MorvaneAlgorithm/Utility/Log.h"

using namespace MorvaneAlgorithm;

namespace {

// Redirects stdout around a single call of one of the log functions, which all share the (message,
// file, line) signature, and returns exactly what that call printed.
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
    // The Gui forms put the message in square brackets inside the coloured label, while the
    // algorithm forms put it after the reset code. Error forms reset with \x1b[0m; info, warning
    // and logMessage use the short \x1b[m, and logMessage has no label.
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
    // An empty message still leaves the brackets of the Gui form, and the line number is printed
    // as a signed integer, so 0 and -7 appear as written.
    EXPECT_EQ(capture(logGuiError, "", "F", 0), "\x1b[1;31mGui-Error: []\x1b[0m in F at line 0\n");
    EXPECT_EQ(capture(logAlgorithmInfo, "", "F", -7), "\x1b[1;32mAlgorithm-Info: \x1b[m in F at line -7\n");
}

TEST(Log, MessageIsWrittenAsPassedAndCallsKeepTheirOrder) {
    testing::internal::CaptureStdout();
    // The embedded newline and the trailing spaces come out unchanged, and the two calls appear in
    // call order.
    logAlgorithmWarning("a\nb  ", "F", 1);
    logAlgorithmError("second", "G", 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\x1b[1;34mAlgorithm-Warning: \x1b[ma\nb   in F at line 1\n"
              "\x1b[1;31mAlgorithm-Error: \x1b[0msecond in G at line 2\n");
}

// A collector keeps the error lines, and apart the warning lines, its own thread
// writes while it lives; each collector alive on the thread gets them, and the
// lines are written as always.
TEST(Log, ErrorCollectorsKeepTheirThreadsErrorLines) {
    testing::internal::CaptureStdout();
    logGuiError("before", "F", 1);
    std::vector<LoggedError> outerErrors, innerErrors, innerWarnings, outerWarnings;
    {
        const LogErrorCollector outer;
        logAlgorithmError("first", "MorvaneAlgorithm/Volume/A", 2);
        {
            // While inner lives, both collectors receive each line; outer keeps collecting after
            // inner is destroyed.
            const LogErrorCollector inner;
            logGuiError("second", "MorvaneGUI/Main/B", 3);
            logAlgorithmWarning("a warning", "F", 4);
            // Info lines go to neither list.
            logGuiInfo("some information", "F", 5);
            // Lines from another thread are printed but collected by neither collector, even
            // though both are alive at that moment.
            std::thread([] {
                logAlgorithmError("elsewhere", "F", 6);
                logGuiWarning("elsewhere too", "F", 6);
            }).join();
            // Read before inner goes out of scope.
            innerErrors = inner.errors();
            innerWarnings = inner.warnings();
        }
        logAlgorithmError("third", "F", 7);
        logGuiWarning("a second warning", "G", 7);
        outerErrors = outer.errors();
        outerWarnings = outer.warnings();
    }
    logAlgorithmError("after", "F", 8);
    const std::string written = testing::internal::GetCapturedStdout();
    const auto messages = [](const std::vector<LoggedError>& errors) {
        std::vector<std::string> out;
        for (const LoggedError& e : errors) out.push_back(e.message + " @" + e.file);
        return out;
    };
    EXPECT_EQ(messages(innerErrors), (std::vector<std::string>{"second @MorvaneGUI/Main/B"}));
    EXPECT_EQ(messages(outerErrors), (std::vector<std::string>{"first @MorvaneAlgorithm/Volume/A",
                                                               "second @MorvaneGUI/Main/B", "third @F"}));
    EXPECT_EQ(messages(innerWarnings), (std::vector<std::string>{"a warning @F"}));
    EXPECT_EQ(messages(outerWarnings), (std::vector<std::string>{"a warning @F", "a second warning @G"}));
    // Every line reaches stdout whether it was collected or not, including those written outside
    // any collector and from the other thread.
    for (const char* line : {"before", "first", "second", "elsewhere", "third", "after"}) {
        EXPECT_NE(written.find(line), std::string::npos) << line;
    }
}
