#pragma once
// Whole files in memory. The readers of untrusted files (DICOM series, images)
// take a file in one read, check its structure on the bytes, and hand the same
// bytes to the decoding library, so that what was checked is what gets decoded.
#include <cstddef>
#include <string>
#include <vector>

namespace MorvaneAlgorithm {

// Reads the whole file into `bytes`. False, with `problem` saying why (a short
// phrase without the path, e.g. "it cannot be opened"), when the file cannot be
// opened or read, is larger than `maxBytes`, or does not fit in memory; `bytes`
// is then unspecified.
bool readFileBytes(const std::string& path, std::vector<char>& bytes, std::string& problem,
                   size_t maxBytes = static_cast<size_t>(-1));

// Reads the first `count` bytes of the file (all of it when it is shorter) into
// `bytes`, and writes the file's size to `fileSize`. False as readFileBytes.
bool readFileHead(const std::string& path, size_t count, std::vector<char>& bytes, size_t& fileSize,
                  std::string& problem);

}  // namespace MorvaneAlgorithm
