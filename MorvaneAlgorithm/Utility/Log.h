#pragma once
// Console log: seven functions, each writing one coloured line to standard output
// and flushing it. The user-interface forms colour the bracketed message; the
// rendering-side forms colour only their prefix. Every line ends with the calling
// source file (a path below the namespace folder, without extension) and line.
#include <string>

namespace MorvaneAlgorithm {

void logGuiError(std::string message, const char* file, int line);
void logGuiInfo(std::string message, const char* file, int line);
void logGuiWarning(std::string message, const char* file, int line);
void logMessage(std::string message, const char* file, int line);
void logAlgorithmError(std::string message, const char* file, int line);
void logAlgorithmInfo(std::string message, const char* file, int line);
void logAlgorithmWarning(std::string message, const char* file, int line);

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
