#pragma once
// Helpers shared by the benchmark programs.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace MorvaneBench {

// A path below the shared real-world data folder.
inline std::string SharedData(const std::string& relative) {
    return std::string(MORVANE_SHARED_DATA_DIR) + "/" + relative;
}

// Sends standard output (the loaders' log lines) to /dev/null while alive, so
// that logging does not distort what is measured.
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        m_Saved = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            close(null);
        }
    }
    ~QuietStdout() {
        std::fflush(stdout);
        if (m_Saved >= 0) {
            dup2(m_Saved, STDOUT_FILENO);
            close(m_Saved);
        }
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int m_Saved = -1;
};

}  // namespace MorvaneBench
