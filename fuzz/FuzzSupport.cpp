#include "FuzzSupport.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace MorvaneFuzz {
namespace {

std::string makeScratchFolder() {
    std::error_code error;
    const std::string base = std::filesystem::is_directory("/dev/shm", error)
                                 ? std::string("/dev/shm")
                                 : std::filesystem::temp_directory_path().string();
    std::string pattern = base + "/morvane_fuzz_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a scratch folder");
    return pattern;
}

struct ScratchOwner {
    std::string path = makeScratchFolder();
    pid_t owner = getpid();
    ~ScratchOwner() {
        // A forked child (the DICOM decoder's helpers do not fork, but be safe)
        // leaves the folder to its parent.
        if (getpid() != owner) return;
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
};

}  // namespace

const std::string& ScratchFolder() {
    static ScratchOwner scratch;
    return scratch.path;
}

std::string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = ScratchFolder() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

const std::vector<std::string>& TargetNames() {
    static const std::vector<std::string> names = {"info", "raw",  "tf_text", "tf_json", "scene_json",   "dicom",
                                                   "exr",  "hdr",  "png",     "jpeg",    "jpeg_lossless",
                                                   "scene_xml"};
    return names;
}

}  // namespace MorvaneFuzz
