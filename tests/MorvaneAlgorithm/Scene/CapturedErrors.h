#pragma once
// Runs a piece of code with standard output captured and returns the messages of
// the algorithm error lines it logged, in order.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace MorvaneTest {

inline std::vector<std::string> CapturedErrors(const std::function<void()>& fn) {
    testing::internal::CaptureStdout();
    fn();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string prefix = "Algorithm-Error: \x1b[0m";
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

}  // namespace MorvaneTest
