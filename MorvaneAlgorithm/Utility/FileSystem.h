#pragma once
// File-system helpers: the folder of a file, the last component of a path,
// existence tests, creating one directory level, and listing the files of a
// folder by suffix. None of them throws; failures are logged.
#include <string>
#include <vector>

namespace MorvaneAlgorithm {

// The absolute folder that holds the path's last component (no trailing
// separator); "" after logging when the path cannot be resolved or has no
// component to remove.
std::string GetParentDirectory(const std::string& path);

// Creates the last component only; true exactly when this call created it.
bool MakeDirectory(const std::string& path);

bool DirectoryExists(const std::string& path);
// True for an existing object that is not a directory.
bool FileExists(const std::string& path);

// The text after the last '/' or '\'; the whole path when it has neither.
std::string GetFileName(const std::string& path);

// Appends directory + "/" + name for every file of `directory` whose name ends in
// `suffix` (byte for byte; "" matches every file), descending into sub-folders
// when `recursive` is non-zero. Entries come in name order, a sub-folder's files
// at the sub-folder's place. Returns the size of the list afterwards; on a folder
// that cannot be read it logs and returns 0 with the list untouched.
int ListFilesWithSuffix(const std::string& directory, std::vector<std::string>& list, std::string suffix,
                        int recursive);

}  // namespace MorvaneAlgorithm
