#pragma once
// Runs code with standard output captured and splits what was logged into the
// messages of the error and warning lines, in order: the algorithm side's and,
// separately, the user interface's.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace MorvaneTest {

struct CapturedLog {
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    std::vector<std::string> guiErrors;
    std::vector<std::string> guiWarnings;
    std::string text;  // everything written
};

// The messages that follow `prefix` in `out`, each up to its " in MorvaneAlgorithm/..." tail.
inline std::vector<std::string> MessagesAfter(const std::string& out, const std::string& prefix) {
    std::vector<std::string> messages;
    size_t pos = 0;
    while ((pos = out.find(prefix, pos)) != std::string::npos) {
        pos += prefix.size();
        const size_t end = out.find(" in MorvaneAlgorithm/", pos);
        messages.push_back(out.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos) break;
        pos = end;
    }
    return messages;
}

// The bracketed messages of the user-interface lines that start with `prefix`
// ("Gui-Error: [") and close with `suffix` ("]" and the colour reset).
inline std::vector<std::string> BracketedMessages(const std::string& out, const std::string& prefix,
                                                  const std::string& suffix) {
    std::vector<std::string> messages;
    size_t pos = 0;
    while ((pos = out.find(prefix, pos)) != std::string::npos) {
        pos += prefix.size();
        const size_t end = out.find(suffix, pos);
        messages.push_back(out.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos) break;
        pos = end;
    }
    return messages;
}

inline CapturedLog CaptureLog(const std::function<void()>& fn) {
    testing::internal::CaptureStdout();
    fn();
    CapturedLog log;
    log.text = testing::internal::GetCapturedStdout();
    log.errors = MessagesAfter(log.text, "Algorithm-Error: \x1b[0m");
    log.warnings = MessagesAfter(log.text, "Algorithm-Warning: \x1b[m");
    log.guiErrors = BracketedMessages(log.text, "Gui-Error: [", "]\x1b[0m in ");
    log.guiWarnings = BracketedMessages(log.text, "Gui-Warning: [", "]\x1b[m in ");
    return log;
}

// The messages of the algorithm error lines that `fn` logged.
inline std::vector<std::string> CapturedErrors(const std::function<void()>& fn) { return CaptureLog(fn).errors; }

}  // namespace MorvaneTest
