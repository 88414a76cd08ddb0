/*
 * Gives the fuzz targets one scratch folder per process, a helper that drops input bytes into it,
 * a generated CT slice and the list of target names. The folder is made lazily on the first
 * ScratchFolder call: under /dev/shm when that is a directory, otherwise in the system temp
 * folder. It is removed at static destruction by the process that made it. GoodDicomSlice builds
 * its slice in memory with GDCM and returns the encoded bytes, or an empty string when writing
 * fails.
 */
#include "FuzzSupport.h"

#include <gdcmAttribute.h>
#include <gdcmFile.h>
#include <gdcmWriter.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace MorvaneFuzz {
namespace {

// mkdtemp replaces the trailing XXXXXX of the writable string in place, so the returned pattern is
// the folder's path; failure throws rather than returning a name with no folder behind it.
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
        // The error-code overload reports a failed removal through `error` instead of throwing
        // from a destructor during static teardown.
        std::filesystem::remove_all(path, error);
    }
};

}  // namespace

const std::string& ScratchFolder() {
    // A function-local static: the folder is made once on first use, even with concurrent callers,
    // and destroyed with the other statics at exit.
    static ScratchOwner scratch;
    return scratch.path;
}

std::string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = ScratchFolder() + "/" + name;
    // trunc overwrites an earlier file of the same name, so repeated calls with one name keep only
    // the last bytes.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

std::string GoodDicomSlice(double z, int16_t value) {
    constexpr uint16_t kSide = 32;
    gdcm::Writer writer;
    gdcm::File& file = writer.GetFile();
    file.GetHeader().SetDataSetTransferSyntax(gdcm::TransferSyntax::ExplicitVRLittleEndian);
    gdcm::DataSet& ds = file.GetDataSet();
    const auto text = [&](uint16_t group, uint16_t element, gdcm::VR vr, std::string value) {
        // Odd-length text is padded to even length, as DICOM requires: a NUL for UI values and a
        // space for the others.
        if (value.size() % 2 != 0) value += vr == gdcm::VR::UI ? '\0' : ' ';
        gdcm::DataElement de(gdcm::Tag(group, element));
        de.SetVR(vr);
        de.SetByteValue(value.data(), static_cast<uint32_t>(value.size()));
        ds.Replace(de);
    };
    const auto us = [&](uint16_t group, uint16_t element, uint16_t value) {
        gdcm::DataElement de(gdcm::Tag(group, element));
        de.SetVR(gdcm::VR::US);
        de.SetByteValue(reinterpret_cast<const char*>(&value), 2);
        ds.Replace(de);
    };
    std::ostringstream position;
    position << "0\\0\\" << z;
    std::ostringstream location;
    location << z;
    text(0x0008, 0x0016, gdcm::VR::UI, "1.2.840.10008.5.1.4.1.1.2");
    // The instance UID ends in z times ten as an integer, so slices at z 0 and 2 get different
    // suffixes (0 and 20).
    text(0x0008, 0x0018, gdcm::VR::UI, "1.2.826.0.1.3680043.9.4245.20." + std::to_string(static_cast<int>(z * 10)));
    text(0x0008, 0x0060, gdcm::VR::CS, "CT");
    text(0x0018, 0x0050, gdcm::VR::DS, "2");
    text(0x0020, 0x000e, gdcm::VR::UI, "1.2.826.0.1.3680043.9.4245.21");
    text(0x0020, 0x0032, gdcm::VR::DS, position.str());
    text(0x0020, 0x0037, gdcm::VR::DS, "1\\0\\0\\0\\1\\0");
    text(0x0020, 0x1041, gdcm::VR::DS, location.str());
    us(0x0028, 0x0002, 1);
    text(0x0028, 0x0004, gdcm::VR::CS, "MONOCHROME2");
    us(0x0028, 0x0010, kSide);
    us(0x0028, 0x0011, kSide);
    text(0x0028, 0x0030, gdcm::VR::DS, "0.5\\0.5");
    us(0x0028, 0x0100, 16);
    us(0x0028, 0x0101, 16);
    us(0x0028, 0x0102, 15);
    us(0x0028, 0x0103, 1);
    text(0x0028, 0x1052, gdcm::VR::DS, "-1024");
    text(0x0028, 0x1053, gdcm::VR::DS, "1");
    std::vector<int16_t> pixels(size_t{kSide} * kSide);
    // Each row ramps along its columns from value to value + 31; with value 60 a row holds 60 to
    // 91.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<int16_t>(value + int(i % kSide));
    gdcm::DataElement pixelData(gdcm::Tag(0x7fe0, 0x0010));
    pixelData.SetVR(gdcm::VR::OW);
    pixelData.SetByteValue(reinterpret_cast<const char*>(pixels.data()), static_cast<uint32_t>(pixels.size() * 2));
    ds.Replace(pixelData);
    std::ostringstream out;
    writer.SetStream(out);
    return writer.Write() ? out.str() : std::string();
}

const std::vector<std::string>& TargetNames() {
    static const std::vector<std::string> names = {"info", "raw",  "tf_text", "tf_json", "scene_json",   "dicom",
                                                   "exr",  "hdr",  "png",     "jpeg",    "jpeg_lossless",
                                                   "scene_xml"};
    return names;
}

}  // namespace MorvaneFuzz
