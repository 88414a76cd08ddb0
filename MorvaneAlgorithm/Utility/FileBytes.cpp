#include "MorvaneAlgorithm/Utility/FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <stdexcept>

namespace MorvaneAlgorithm {

bool readFileBytes(const std::string& path, std::vector<char>& bytes, std::string& problem, size_t maxBytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        problem = "it cannot be opened";
        return false;
    }
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        problem = "it is not a regular file";
        return false;
    }
    const auto size = static_cast<unsigned long long>(info.st_size);
    if (size > maxBytes) {
        problem = "it holds " + std::to_string(size) + " bytes, more than the " + std::to_string(maxBytes) +
                  " this reader accepts";
        return false;
    }
    try {
        bytes.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        problem = "there is not enough memory to read its " + std::to_string(size) + " bytes";
        return false;
    } catch (const std::length_error&) {
        problem = "there is not enough memory to read its " + std::to_string(size) + " bytes";
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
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
    return true;
}

}  // namespace MorvaneAlgorithm
