// OpenEXR files through the EXR loader (scan-line and tiled, every compression
// the library reads), with a limit small enough that large files are resized.
#include "FuzzSupport.h"
#include "MorvaneAlgorithm/Utility/ImageFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = MorvaneFuzz::WriteScratchFile("image.exr", data, size);
    unsigned width = 0, height = 0;
    MorvaneAlgorithm::LoadExrImageRGBA32F(path, width, height, 256, 256);
    return 0;
}
