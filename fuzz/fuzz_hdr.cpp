// Radiance HDR files through the float loader that environment maps use.
#include "FuzzSupport.h"
#include "MorvaneAlgorithm/Utility/ImageFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = MorvaneFuzz::WriteScratchFile("image.hdr", data, size);
    unsigned width = 0, height = 0;
    MorvaneAlgorithm::LoadHdrImageRGBA32F(path, width, height, 256, 256);
    return 0;
}
