#include "MorvaneAlgorithm/DataMapper/DataMapperFiles.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <unistd.h>

namespace MorvaneAlgorithm {

bool ReadJsonFile(const std::string& path, nlohmann::json& document, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        error = "Cannot open the json file";
        return false;
    }
    try {
        in >> document;
    } catch (const std::exception& e) {
        error = std::string("Load json error") + e.what();
        return false;
    }
    return true;
}

namespace {

bool writeStream(const std::string& path, const std::string& text, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) {
        error = "Failed to open the file.";
        return false;
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (out.fail()) {
        error = "Failed to write the file " + path;
        return false;
    }
    return true;
}

}  // namespace

bool WriteTextFile(const std::string& path, const std::string& text, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Replace a regular file (or create a new one) through a temporary file in the
    // same folder and a rename, so that a write that fails half-way (a full disk)
    // leaves the previous file intact. A link is followed to the file it names;
    // anything that is not a regular file (a device, a pipe) is written directly.
    fs::path target(path);
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        const fs::path resolved = fs::weakly_canonical(target, ec);
        if (!ec) target = resolved;
    }
    const fs::file_status status = fs::status(target, ec);
    if (fs::exists(status) && !fs::is_regular_file(status)) return writeStream(path, text, error);

    const std::string temporary = target.string() + ".saving-" + std::to_string(::getpid());
    if (!writeStream(temporary, text, error)) {
        fs::remove(temporary, ec);
        if (error.rfind("Failed to write", 0) == 0) error = "Failed to write the file " + path;
        return false;
    }
    fs::rename(temporary, target, ec);
    if (ec) {
        fs::remove(temporary, ec);
        error = "Failed to write the file " + path;
        return false;
    }
    return true;
}

bool ReadTextLines(const std::string& path, std::vector<std::string>& lines) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return !in.bad();
}

}  // namespace MorvaneAlgorithm
