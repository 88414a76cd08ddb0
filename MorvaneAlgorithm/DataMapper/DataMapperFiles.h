#pragma once
// File access shared by the data-mapper readers and writers. They log nothing:
// on failure they hand back the message for the caller to log under its own
// source.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace MorvaneAlgorithm {

// Parses one JSON value from the start of the file (text after it is ignored).
// Failure messages: "Cannot open the json file", or "Load json error" followed
// by the parser's message.
bool ReadJsonFile(const std::string& path, nlohmann::json& document, std::string& error);

// Creates or replaces the file with `text`. A regular file is replaced only once
// the new content is completely written, so a failed save keeps the old file.
// Failure messages: "Failed to open the file.", or one naming the file when the
// write or the close fails.
bool WriteTextFile(const std::string& path, const std::string& text, std::string& error);

// The lines of a text file without their line ends (LF or CR LF); false when
// the file cannot be opened or read.
bool ReadTextLines(const std::string& path, std::vector<std::string>& lines);

}  // namespace MorvaneAlgorithm
