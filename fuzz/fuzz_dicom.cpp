// One DICOM file through the series reader three ways: alone as a series (the
// structure check, GDCM's parse and decode, the per-file checks, the conversion
// to floats, the placement); in a folder beside a good slice, sorting before or
// after it by the input's size (the choice of the series and the checks against
// its first image, whichever file that is, and a stack of two); and through the
// quick start's placement query on that folder (the header pass alone).
#include <filesystem>
#include <memory>

#include "FuzzSupport.h"
#include "MorvaneAlgorithm/Volume/LoadVolume.h"

namespace {

// The folder of the pair: the good slice, written once, as "b.dcm".
const std::string& pairFolder() {
    static const std::string folder = [] {
        const std::string path = MorvaneFuzz::ScratchFolder() + "/pair";
        std::filesystem::create_directories(path);
        const std::string good = MorvaneFuzz::GoodDicomSlice(0.0, 40);
        MorvaneFuzz::WriteScratchFile("pair/b.dcm", reinterpret_cast<const uint8_t*>(good.data()), good.size());
        return path;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& folder = pairFolder();
    // Before the good slice ("a.dcm") or after it ("c.dcm"); the other name is
    // removed, so the folder holds the two files.
    const bool first = size % 2 == 0;
    std::error_code error;
    std::filesystem::remove(folder + (first ? "/c.dcm" : "/a.dcm"), error);
    const std::string path = MorvaneFuzz::WriteScratchFile(first ? "pair/a.dcm" : "pair/c.dcm", data, size);
    {
        MorvaneAlgorithm::LoadVolume volume;
        volume.ReadDicomSeries({path});
    }
    MorvaneAlgorithm::PatientAxes axes{};
    MorvaneAlgorithm::readDicomSeriesAxes(folder, axes);
    MorvaneAlgorithm::LoadVolume volume;
    uint3 resolution{};
    float3 spacing{};
    std::unique_ptr<float[]> voxels;
    MorvaneAlgorithm::listDicomFilesFloat(volume, folder, resolution, spacing, voxels);
    return 0;
}
