// Headerless raw voxel files through both twins of the scene's raw reader. The
// first four bytes choose the resolution (each axis 1 to 16) and the element type;
// the rest is the file, so sizes that do and do not match the resolution occur.
#include <memory>

#include "FuzzSupport.h"
#include "MorvaneAlgorithm/Volume/VolumeReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint3 resolution{1u + (data[0] & 15u), 1u + (data[1] & 15u), 1u + (data[2] & 15u)};
    const int32_t format = data[3] % 10;  // the eight DataFormat codes and two beyond
    const std::string path = MorvaneFuzz::WriteScratchFile("volume.raw", data + 4, size - 4);
    std::unique_ptr<float[]> floats;
    std::unique_ptr<int16_t[]> shorts;
    MorvaneAlgorithm::readRawVolumeToFloat(path, format, floats, resolution);
    MorvaneAlgorithm::readRawVolumeToShort(path, format, shorts, resolution);
    return 0;
}
