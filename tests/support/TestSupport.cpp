/*
 * Implements the shared test helpers: finding the real-data folder, making and removing per-test
 * temporary folders, switching the process locale to decimal commas and back, and whole-file
 * binary input and output. TempDir and CommaDecimalLocale undo their effects in their destructors,
 * so each should live for one test.
 */
#include "support/TestSupport.h"

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <locale>
#include <random>
#include <sstream>

namespace MorvaneTest {

std::filesystem::path SharedDataDir() {
    // weakly_canonical also resolves ".." when the folder is missing, so error messages show a
    // tidy path.
    return std::filesystem::weakly_canonical(std::filesystem::path(MORVANE_SHARED_DATA_DIR));
}

bool HaveSharedData() {
    std::error_code ec;
    return std::filesystem::is_directory(SharedDataDir(), ec);
}

std::string SharedData(const std::string& relative) {
    return (SharedDataDir() / relative).string();
}

TempDir::TempDir() {
    std::random_device rd;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Outside a running test current_test_info is null, so the stem falls back to "morvane".
    std::string stem = info ? std::string(info->test_suite_name()) + "_" + info->name() : "morvane";
    for (char& c : stem) {
        if (c == '/' || c == ' ') c = '_';
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = std::filesystem::temp_directory_path() /
                         ("morvane_test_" + stem + "_" + std::to_string(rd()));
        std::error_code ec;
        // create_directories returns false for an existing folder, so a name clash just tries
        // another random number.
        if (std::filesystem::create_directories(candidate, ec)) {
            m_Path = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_Path, ec);
}

CommaDecimalLocale::CommaDecimalLocale() {
    const char* prev = std::setlocale(LC_ALL, nullptr);
    m_PreviousC = prev ? prev : "C";
    // Several spellings are tried because installations name the German locale differently.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            try {
                std::locale::global(std::locale(name));
            } catch (...) {
                continue;
            }
            m_Ok = true;
            return;
        }
    }
}

CommaDecimalLocale::~CommaDecimalLocale() {
    std::setlocale(LC_ALL, m_PreviousC.c_str());
    // The C++ global locale returns to classic, not to whatever was set before.
    std::locale::global(std::locale::classic());
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace MorvaneTest
