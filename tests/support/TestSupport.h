#pragma once
// Helpers shared by the test programs: the real-data folder, per-test temporary
// folders, a numeric locale that writes decimal commas, and stdout capture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace MorvaneTest {

// Folder of the shared real-world data (../shared/data beside the repository).
std::filesystem::path SharedDataDir();

// True when the shared data folder exists. When it is missing the calling test is
// skipped, except under CI (environment variable CI set), where it fails: CI must
// never pass by skipping the real-data tests.
bool HaveSharedData();

// A path below the shared data folder.
std::string SharedData(const std::string& relative);

// A fresh, empty folder for one test, removed again when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_Path; }
    std::string file(const std::string& name) const { return (m_Path / name).string(); }

private:
    std::filesystem::path m_Path;
};

// Switches the C and C++ numeric locale to one that writes a decimal comma
// (German) for the lifetime of the object, as Qt does at start for such a user.
// ok() is false when no such locale is installed.
class CommaDecimalLocale {
public:
    CommaDecimalLocale();
    ~CommaDecimalLocale();
    bool ok() const { return m_Ok; }

private:
    bool m_Ok = false;
    std::string m_PreviousC;
};

// Writes `bytes` to `path` (binary).
void WriteFile(const std::string& path, const std::string& bytes);
// Reads a whole file (binary); empty when it cannot be opened.
std::string ReadFile(const std::string& path);

// How often `what` (not empty) occurs in `text`, e.g. a message in a captured log.
inline size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + what.size())) ++n;
    return n;
}

}  // namespace MorvaneTest

// Skips the current test when `available` is false, with `what` as the reason;
// under CI (environment variable CI set) it fails instead, so that CI can never
// pass by skipping a check it is meant to run.
#define MORVANE_REQUIRE_UNDER_CI(available, what)                                      \
    do {                                                                               \
        if (!(available)) {                                                            \
            if (std::getenv("CI") != nullptr) FAIL() << what;                          \
            GTEST_SKIP() << what;                                                      \
        }                                                                              \
    } while (0)

// Skips (or, under CI, fails) the current test when the shared data is missing.
#define MORVANE_REQUIRE_SHARED_DATA()                                                  \
    MORVANE_REQUIRE_UNDER_CI(::MorvaneTest::HaveSharedData(),                          \
                             "shared data folder missing: " << ::MorvaneTest::SharedDataDir())

// Skips (or, under CI, fails) when no decimal-comma locale is installed.
#define MORVANE_REQUIRE_COMMA_LOCALE(loc) MORVANE_REQUIRE_UNDER_CI((loc).ok(), "de_DE.UTF-8 locale missing")
