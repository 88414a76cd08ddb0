/*
 * Reads the front of a regular file with POSIX open, fstat and read. readFront opens the file and
 * rejects anything that is not a regular file. It then lets the caller's check accept or refuse
 * the size, sizes the buffer to the smaller of the size and the limit, and reads until that buffer
 * is full or the file ends. readFileBytes passes no limit and refuses files above maxBytes.
 * readFileHead caps the read at count and accepts any size.
 */
#include "MorvaneAlgorithm/Utility/FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <stdexcept>

namespace MorvaneAlgorithm {

namespace {

// Reads at most `limit` bytes from the start of the file (after `check` accepts
// its size) into `bytes`; `fileSize` is its size.
template <typename CheckSize>
bool readFront(const std::string& path, size_t limit, std::vector<char>& bytes, size_t& fileSize,
               std::string& problem, CheckSize check) {
    // O_CLOEXEC keeps the descriptor from being inherited by a program started through exec.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        problem = "it cannot be opened";
        return false;
    }
    // The closer runs on every return from here on, including the error returns.
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    // Directories, devices and pipes are refused here, before their st_size is trusted as a
    // length.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        problem = "it is not a regular file";
        return false;
    }
    const auto size = static_cast<unsigned long long>(info.st_size);
    // When the check refuses the size, it writes problem itself.
    if (!check(size)) return false;
    fileSize = static_cast<size_t>(size);
    const size_t wanted = std::min(fileSize, limit);
    try {
        bytes.resize(wanted);
    } catch (const std::bad_alloc&) {
        problem = "there is not enough memory to read its " + std::to_string(wanted) + " bytes";
        return false;
    } catch (const std::length_error&) {
        problem = "there is not enough memory to read its " + std::to_string(wanted) + " bytes";
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        // A read interrupted by a signal is retried without counting as a failure.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // A file that shrank while it was read is read as far as it goes.
            if (got == 0) break;
            problem = "it cannot be read";
            return false;
        }
        done += static_cast<size_t>(got);
    }
    bytes.resize(done);
    // fileSize then reports the bytes actually present. For example, a 100-byte file cut to 60
    // during the read gives 60. A 10-byte head of an unchanged 100-byte file keeps 100.
    if (done < wanted) fileSize = done;
    return true;
}

}  // namespace

bool readFileBytes(const std::string& path, std::vector<char>& bytes, std::string& problem, size_t maxBytes) {
    size_t fileSize = 0;
    // size_t(-1) sets no cap on the read, so only the size check limits it.
    return readFront(path, static_cast<size_t>(-1), bytes, fileSize, problem, [&](unsigned long long size) {
        if (size <= maxBytes) return true;
        problem = "it holds " + std::to_string(size) + " bytes, more than the " + std::to_string(maxBytes) +
                  " this reader accepts";
        return false;
    });
}

bool readFileHead(const std::string& path, size_t count, std::vector<char>& bytes, size_t& fileSize,
                  std::string& problem) {
    // The check accepts every size, so fileSize reports the whole file even when only count bytes
    // are read.
    return readFront(path, count, bytes, fileSize, problem, [](unsigned long long) { return true; });
}

}  // namespace MorvaneAlgorithm
