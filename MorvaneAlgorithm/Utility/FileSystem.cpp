/*
 * Wraps std::filesystem calls in their error-code forms, so failures come back as false, "" or 0,
 * and some of them are logged under one source tag. ListFilesWithSuffix drives the recursive
 * listDirectory. That function reads a folder's entries, sorts them by name, appends the files
 * that match and descends into sub-folders. A shared stack holds the canonical folders of the
 * current descent, so a link back to an ancestor is not entered. GetParentDirectory makes a path
 * absolute and normal, then cuts it at its last '/'.
 */
#include "MorvaneAlgorithm/Utility/FileSystem.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "MorvaneAlgorithm/Utility/Log.h"

namespace fs = std::filesystem;

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Utility/Common";

// Entries are gathered first and sorted once the iterator is done.
struct Entry {
    std::string name;
    bool isDirectory;
};

// `visiting` holds the canonical folders on the current descent, so that a link
// back to one of them (a folder linked into itself) is not followed again.
bool listDirectory(const std::string& directory, const std::string& suffix, bool recursive,
                   std::vector<std::string>& list, std::vector<fs::path>& visiting) {
    std::error_code ec;
    fs::directory_iterator it(directory.empty() ? fs::path("\x01missing") : fs::path(directory), ec);
    if (ec) return false;
    std::error_code canonicalEc;
    // This is pushed even when resolving fails, and then holds an empty path; the pop at the end
    // keeps only the current chain on the stack.
    visiting.push_back(fs::canonical(fs::path(directory), canonicalEc));
    std::vector<Entry> entries;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code typeEc;
        // A failed type query gives false, so such an entry is judged as a file by its suffix.
        entries.push_back({it->path().filename().string(), it->is_directory(typeEc)});
    }
    // Sorting by bytes makes the order independent of iteration order; for example "B.png" comes
    // before "a.png".
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    for (const Entry& e : entries) {
        if (e.name == "." || e.name == "..") continue;
        const std::string full = directory + "/" + e.name;
        if (e.isDirectory) {
            if (recursive) {
                std::error_code subEc;
                const fs::path target = fs::canonical(fs::path(full), subEc);
                // A sub-folder that cannot be resolved, or is already on the descent, is skipped.
                // A sub-folder that fails to open adds nothing, since the result of the recursive
                // call is ignored.
                if (!subEc && std::find(visiting.begin(), visiting.end(), target) == visiting.end()) {
                    listDirectory(full, suffix, recursive, list, visiting);
                }
            }
            continue;
        }
        // For "scene.exr" with ".exr", the last 4 bytes are compared. A name shorter than the
        // suffix fails the size test.
        if (e.name.size() >= suffix.size() &&
            e.name.compare(e.name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            list.push_back(full);
        }
    }
    visiting.pop_back();
    return true;
}

}  // namespace

std::string GetParentDirectory(const std::string& path) {
    std::error_code ec;
    fs::path absolute = path.empty() ? fs::path() : fs::absolute(fs::path(path), ec);
    if (path.empty() || ec) {
        logAlgorithmError("Error: GetFullPathName failed", kLogSource, __LINE__);
        return "";
    }
    // "/a/b/../c.txt" becomes "/a/c.txt", whose parent is "/a".
    absolute = absolute.lexically_normal();
    std::string text = absolute.string();
    // A trailing separator names the folder itself: drop it before taking the parent.
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    const size_t slash = text.find_last_of('/');
    if (text == "/" || slash == std::string::npos) {
        logAlgorithmError("Error: PathRemoveFileSpec failed", kLogSource, __LINE__);
        return "";
    }
    // "/a" has its slash at 0, so its parent is the root "/".
    return slash == 0 ? std::string("/") : text.substr(0, slash);
}

bool MakeDirectory(const std::string& path) {
    std::error_code ec;
    // create_directory reports false for a folder that already exists, so the result is false then
    // too.
    return !path.empty() && fs::create_directory(fs::path(path), ec) && !ec;
}

bool DirectoryExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(fs::path(path), ec);
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    if (path.empty()) return false;
    const fs::file_status st = fs::status(fs::path(path), ec);
    return !ec && fs::exists(st) && !fs::is_directory(st);
}

std::string GetFileName(const std::string& path) {
    const size_t pos = path.find_last_of("/\\");
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

int ListFilesWithSuffix(const std::string& directory, std::vector<std::string>& list, std::string suffix,
                        int recursive) {
    std::vector<fs::path> visiting;
    // The list is not cleared, so the count includes earlier entries. Only a top folder that
    // cannot be opened returns false, before anything is appended.
    if (!listDirectory(directory, suffix, recursive != 0, list, visiting)) {
        logAlgorithmError("Error opening directory: " + directory, kLogSource, __LINE__);
        return 0;
    }
    return static_cast<int>(list.size());
}

}  // namespace MorvaneAlgorithm
