// PNG files through the 8-bit loaders (the file's own channels, and four
// channels converted to floats) and the alpha loader.
#include "FuzzSupport.h"
#include "MorvaneAlgorithm/Utility/ImageFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = MorvaneFuzz::WriteScratchFile("image.png", data, size);
    unsigned width = 0, height = 0;
    MorvaneAlgorithm::LoadImageRGBA8(path, width, height);
    MorvaneAlgorithm::LoadLdrImageRGBA32F(path, width, height, 256, 256);
    MorvaneAlgorithm::LoadImageAlpha(path, width, height);
    return 0;
}
