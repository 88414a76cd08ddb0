#include "MorvaneAlgorithm/DataMapper/DataMapperFiles.h"

#include <exception>
#include <fstream>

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

bool WriteTextFile(const std::string& path, const std::string& text, std::string& error) {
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
