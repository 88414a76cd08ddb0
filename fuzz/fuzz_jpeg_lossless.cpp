// Lossless JPEG streams through the series reader's own decoder, asked for the
// size and precision the stream's frame header gives (what a DICOM file around it
// would declare), up to 2^20 samples.
#include <vector>

#include "FuzzSupport.h"
#include "MorvaneAlgorithm/Volume/JpegLosslessDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint32_t width = 0, height = 0;
    int precision = 0;
    for (size_t i = 0; i + 9 <= size; ++i) {
        if (data[i] == 0xFF && data[i + 1] == 0xC3) {
            precision = data[i + 4];
            height = uint32_t{data[i + 5]} << 8 | data[i + 6];
            width = uint32_t{data[i + 7]} << 8 | data[i + 8];
            break;
        }
    }
    if (width == 0 || height == 0 || uint64_t{width} * height > (uint64_t{1} << 20)) return 0;
    std::vector<uint16_t> samples(size_t{width} * height);
    MorvaneAlgorithm::decodeJpegLossless(data, size, width, height, precision, samples.data());
    return 0;
}
