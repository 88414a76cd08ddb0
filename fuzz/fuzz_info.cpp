// ".info" volume descriptions through both readers: the scene's (tags, names,
// formats, validation of the named raw files) and the volume tool's (which then
// reads the raw data and mask it names). The description may name "volume.raw",
// a 4 KiB file beside it.
#include <vector>

#include "FuzzSupport.h"
#include "MorvaneAlgorithm/Volume/LoadVolume.h"
#include "MorvaneAlgorithm/Volume/VolumeInfoFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool companion = [] {
        std::vector<uint8_t> raw(4096);
        for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 7);
        MorvaneFuzz::WriteScratchFile("volume.raw", raw.data(), raw.size());
        return true;
    }();
    (void)companion;
    const std::string path = MorvaneFuzz::WriteScratchFile("volume.info", data, size);
    std::vector<MorvaneAlgorithm::VolumeFile> files;
    float3 spacing{};
    MorvaneAlgorithm::readVolumeInfoFile(path, files, spacing);
    MorvaneAlgorithm::LoadVolume volume;
    volume.ReadRawData(MorvaneFuzz::ScratchFolder(), "volume.info");
    return 0;
}
