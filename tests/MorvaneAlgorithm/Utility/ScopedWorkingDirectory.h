#pragma once
// Test helper: makes a folder the working directory for the lifetime of the object
// and restores the previous one afterwards, so that code writing below relative
// paths ("Save/...") writes into a test's temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

namespace MorvaneTest {

class ScopedWorkingDirectory {
public:
    explicit ScopedWorkingDirectory(const std::filesystem::path& dir) : m_Previous(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~ScopedWorkingDirectory() {
        std::error_code ec;
        std::filesystem::current_path(m_Previous, ec);
        EXPECT_FALSE(ec) << "could not restore the working directory " << m_Previous;
    }
    ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
    ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

private:
    std::filesystem::path m_Previous;
};

}  // namespace MorvaneTest
