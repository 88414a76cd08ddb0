/*
 * Reads headerless raw voxel files into float or int16 host arrays, and hands DICOM folders to the
 * series reader. readRawVolume checks the element size and the file length, then reads the bytes
 * into one scratch buffer. It then converts them into a second array through convertByFormat and
 * convertAll, where the caller's lambda sets the destination conversion. The caller's array is
 * replaced only after every step succeeds.
 */
#include "MorvaneAlgorithm/Volume/VolumeReaders.h"

#include <cstring>
#include <fstream>

#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Volume/LoadVolume.h"
#include "MorvaneAlgorithm/Volume/VolumeArrayOps.h"
#include "MorvaneAlgorithm/Volume/VoxelBuffer.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Volume/Volume";

// memcpy is used rather than a pointer cast because the scratch buffer is bytes, so a 2- or 4-byte
// element may sit at any alignment; its bytes are taken in the host's order.
template <typename Src>
Src loadElement(const uint8_t* bytes) {
    Src v;
    std::memcpy(&v, bytes, sizeof(Src));
    return v;
}

// Converts n file elements of type Src with `convert` into `out`.
template <typename Src, typename Dst, typename Convert>
void convertAll(const uint8_t* in, Dst* out, int64_t n, Convert convert) {
#pragma omp parallel for schedule(static) if (n >= (int64_t{1} << 18))
    // The loop runs on OpenMP threads only from 2^18 = 262144 elements up. Each iteration writes
    // only out[i].
    for (int64_t i = 0; i < n; ++i) {
        // Element i starts at byte i·sizeof(Src): for Short, element 5 starts at byte 10.
        out[i] = convert(loadElement<Src>(in + static_cast<size_t>(i) * sizeof(Src)));
    }
}

template <typename Dst, typename Convert>
void convertByFormat(int32_t dataFormat, const uint8_t* in, Dst* out, int64_t n, Convert convert) {
    // These seven cases are exactly the formats with a non-zero dataFormatElementSize.
    // readRawVolume refuses a zero size before calling here, so that path never reaches the
    // default.
    switch (dataFormat) {
        case DataFormat::UChar: convertAll<uint8_t>(in, out, n, convert); break;
        case DataFormat::Char: convertAll<int8_t>(in, out, n, convert); break;
        case DataFormat::UShort: convertAll<uint16_t>(in, out, n, convert); break;
        case DataFormat::Short: convertAll<int16_t>(in, out, n, convert); break;
        case DataFormat::UInt: convertAll<uint32_t>(in, out, n, convert); break;
        case DataFormat::Int: convertAll<int32_t>(in, out, n, convert); break;
        case DataFormat::Float: convertAll<float>(in, out, n, convert); break;
        default: break;
    }
}

void shortFile(const std::string& path, uint64_t got, uint64_t bytes) {
    MV_LOG_ERROR("The raw file " + path + " holds " + std::to_string(got) + " bytes, fewer than the " +
                 std::to_string(bytes) + " bytes its resolution and data format need.");
}

template <typename Dst, typename Convert>
bool readRawVolume(const std::string& path, int32_t dataFormat, std::unique_ptr<Dst[]>& data,
                   const uint3& resolution, Convert convert) {
    const unsigned size = dataFormatElementSize(dataFormat);
    if (size == 0) {
        MV_LOG_ERROR("Uknown type found!");
        return false;
    }
    // Example: 256×256×100 UShort voxels give count 6553600 and bytes 13107200.
    const uint64_t count = voxelCount(resolution);
    const uint64_t bytes = count * size;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        MV_LOG_ERROR("Unable to read the file!");
        return false;
    }
    // A file too short for its header is refused before anything is allocated, so
    // that a header which lies about the size gets this message, not a memory error.
    file.seekg(0, std::ios::end);
    // tellg gives -1 when the position cannot be found. The check below then skips, and gcount
    // after the read decides instead.
    const std::streamoff length = file.tellg();
    file.seekg(0, std::ios::beg);
    if (length >= 0 && static_cast<uint64_t>(length) < bytes) {
        shortFile(path, static_cast<uint64_t>(length), bytes);
        return false;
    }
    // The raw bytes are kept apart from the output because the element sizes can differ: a uchar
    // file read to float needs four times the bytes.
    std::unique_ptr<uint8_t[]> buffer = allocateVoxels<uint8_t>(bytes);
    if (!buffer) {
        MV_LOG_ERROR("Unable to request sufficient amount of memory!");
        return false;
    }
    file.read(reinterpret_cast<char*>(buffer.get()), static_cast<std::streamsize>(bytes));
    const uint64_t got = static_cast<uint64_t>(file.gcount());
    if (got < bytes) {
        shortFile(path, got, bytes);
        return false;
    }
    std::unique_ptr<Dst[]> out = allocateVoxels<Dst>(count);
    if (!out) {
        MV_LOG_ERROR("Unable to request sufficient amount of memory!");
        return false;
    }
    convertByFormat(dataFormat, buffer.get(), out.get(), static_cast<int64_t>(count), convert);
    // The array is moved in only here, so an earlier return leaves the caller's array as it was,
    // and the unique_ptrs free the partial allocations.
    data = std::move(out);
    return true;
}

}  // namespace

unsigned dataFormatElementSize(int32_t dataFormat) {
    switch (dataFormat) {
        case DataFormat::UChar:
        case DataFormat::Char: return 1;
        case DataFormat::UShort:
        case DataFormat::Short: return 2;
        case DataFormat::UInt:
        case DataFormat::Int:
        case DataFormat::Float: return 4;
        default: return 0;
    }
}

bool readRawVolumeToFloat(const std::string& path, int32_t dataFormat, std::unique_ptr<float[]>& data,
                          const uint3& resolution) {
    // Each element is cast to float, so Int and UInt values above 2^24 round to the nearest float.
    return readRawVolume(path, dataFormat, data, resolution, [](auto v) { return static_cast<float>(v); });
}

bool readRawVolumeToShort(const std::string& path, int32_t dataFormat, std::unique_ptr<int16_t[]>& data,
                          const uint3& resolution) {
    // The value goes through double, which holds every 32-bit integer and float exactly, before it
    // is narrowed.
    return readRawVolume(path, dataFormat, data, resolution,
                         [](auto v) { return saturateToShort(static_cast<double>(v)); });
}

bool readDicomVolumeToFloat(const std::string& folder, uint3& resolution, float3& spacing,
                            std::unique_ptr<float[]>& data) {
    LoadVolume volume;
    return listDicomFilesFloat(volume, folder, resolution, spacing, data);
}

bool readDicomVolumeToShort(const std::string& folder, uint3& resolution, float3& spacing,
                            std::unique_ptr<int16_t[]>& data) {
    LoadVolume volume;
    return listDicomFilesShort(volume, folder, resolution, spacing, data);
}

}  // namespace MorvaneAlgorithm
