#pragma once
// Console log: seven functions, each writing one coloured line to standard output
// and flushing it. The user-interface forms colour the bracketed message; the
// rendering-side forms colour only their prefix. Every line ends with the calling
// source file (a path below the namespace folder, without extension) and line.
#include <string>
#include <vector>

namespace MorvaneAlgorithm {

void logGuiError(std::string message, const char* file, int line);
void logGuiInfo(std::string message, const char* file, int line);
void logGuiWarning(std::string message, const char* file, int line);
void logMessage(std::string message, const char* file, int line);
void logAlgorithmError(std::string message, const char* file, int line);
void logAlgorithmInfo(std::string message, const char* file, int line);
void logAlgorithmWarning(std::string message, const char* file, int line);

// One error line: its message and the source file that wrote it.
struct LoggedError {
    std::string message;
    std::string file;
};

// While it lives, keeps the message of every error line (both error forms) and,
// apart, of every warning line that the constructing thread writes; the lines are
// written as always. Collectors nest: each one alive on the thread gets the line.
// Lets a caller show the user why a step failed, or what it could not do, in the
// log's own words.
class LogErrorCollector {
public:
    LogErrorCollector();
    ~LogErrorCollector();
    LogErrorCollector(const LogErrorCollector&) = delete;
    LogErrorCollector& operator=(const LogErrorCollector&) = delete;

    const std::vector<LoggedError>& errors() const { return m_Errors; }
    const std::vector<LoggedError>& warnings() const { return m_Warnings; }

private:
    friend void collectError(const std::string& message, const char* file);
    friend void collectWarning(const std::string& message, const char* file);
    std::vector<LoggedError> m_Errors;
    std::vector<LoggedError> m_Warnings;
    LogErrorCollector* m_Outer;
};

}  // namespace MorvaneAlgorithm

// Shorthands for a translation unit that defines its log source path as
// `kLogSource`, e.g.  namespace { constexpr const char* kLogSource = "MorvaneAlgorithm/Volume/Volume"; }
#define MV_LOG_ERROR(msg) ::MorvaneAlgorithm::logAlgorithmError((msg), kLogSource, __LINE__)
#define MV_LOG_INFO(msg) ::MorvaneAlgorithm::logAlgorithmInfo((msg), kLogSource, __LINE__)
#define MV_LOG_WARNING(msg) ::MorvaneAlgorithm::logAlgorithmWarning((msg), kLogSource, __LINE__)
#define MV_GUI_ERROR(msg) ::MorvaneAlgorithm::logGuiError((msg), kLogSource, __LINE__)
#define MV_GUI_INFO(msg) ::MorvaneAlgorithm::logGuiInfo((msg), kLogSource, __LINE__)
#define MV_GUI_WARNING(msg) ::MorvaneAlgorithm::logGuiWarning((msg), kLogSource, __LINE__)
#define MV_GUI_MESSAGE(msg) ::MorvaneAlgorithm::logMessage((msg), kLogSource, __LINE__)
