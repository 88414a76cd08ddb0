/*
 * Writes the coloured log lines and feeds error and warning messages to the collectors alive on
 * the calling thread. Every public function builds its line through writeLine. The error and
 * warning forms then pass the bare message, without prefix or brackets, to collectError or
 * collectWarning, while info and plain messages reach only the console. Collectors form a
 * per-thread chain linked through m_Outer, so they must be destroyed in reverse order of
 * construction.
 */
#include "MorvaneAlgorithm/Utility/Log.h"

#include <iostream>

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kRed = "\033[1;31m";
constexpr const char* kGreen = "\033[1;32m";
constexpr const char* kBlue = "\033[1;34m";
constexpr const char* kYellow = "\033[1;33m";
// Both codes reset the colour; error lines use the long form and all other lines the short one.
constexpr const char* kResetLong = "\033[0m";
constexpr const char* kResetShort = "\033[m";

// The whole line is assembled first and written with one insertion, so that lines
// from the GUI and rendering threads do not interleave within a line.
void writeLine(const char* colourOn, const std::string& coloured, const char* colourOff,
               const std::string& plain, const char* file, int line) {
    std::string text;
    text.reserve(coloured.size() + plain.size() + 64);
    text += colourOn;
    text += coloured;
    text += colourOff;
    text += plain;
    text += " in ";
    text += file ? file : "";
    text += " at line ";
    text += std::to_string(line);
    text += '\n';
    std::cout << text << std::flush;
}

// The innermost collector alive on this thread.
thread_local LogErrorCollector* t_Collector = nullptr;

}  // namespace

void collectError(const std::string& message, const char* file) {
    for (LogErrorCollector* c = t_Collector; c != nullptr; c = c->m_Outer) {
        // Every collector on the chain, innermost first, gets its own entry, and a null file is
        // stored as an empty string.
        c->m_Errors.push_back(LoggedError{message, file ? file : ""});
    }
}

void collectWarning(const std::string& message, const char* file) {
    for (LogErrorCollector* c = t_Collector; c != nullptr; c = c->m_Outer) {
        c->m_Warnings.push_back(LoggedError{message, file ? file : ""});
    }
}

LogErrorCollector::LogErrorCollector() : m_Outer(t_Collector) { t_Collector = this; }

LogErrorCollector::~LogErrorCollector() { t_Collector = m_Outer; }

void logGuiError(std::string message, const char* file, int line) {
    writeLine(kRed, "Gui-Error: [" + message + "]", kResetLong, "", file, line);
    collectError(message, file);
}

void logGuiInfo(std::string message, const char* file, int line) {
    writeLine(kGreen, "Gui-Info: [" + message + "]", kResetShort, "", file, line);
}

void logGuiWarning(std::string message, const char* file, int line) {
    writeLine(kBlue, "Gui-Warning: [" + message + "]", kResetShort, "", file, line);
    collectWarning(message, file);
}

void logMessage(std::string message, const char* file, int line) {
    writeLine(kYellow, "[" + message + "]", kResetShort, "", file, line);
}

void logAlgorithmError(std::string message, const char* file, int line) {
    writeLine(kRed, "Algorithm-Error: ", kResetLong, message, file, line);
    collectError(message, file);
}

void logAlgorithmInfo(std::string message, const char* file, int line) {
    writeLine(kGreen, "Algorithm-Info: ", kResetShort, message, file, line);
}

void logAlgorithmWarning(std::string message, const char* file, int line) {
    writeLine(kBlue, "Algorithm-Warning: ", kResetShort, message, file, line);
    collectWarning(message, file);
}

}  // namespace MorvaneAlgorithm
