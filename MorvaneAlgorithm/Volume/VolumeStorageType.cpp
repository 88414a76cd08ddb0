/*
 * Names, sizes and byte counts of the volume tool's element types, and conversions between typed
 * arrays and float arrays. The public ConvertVolumeData overloads all go through convertAll, which
 * checks the pointers and runs convertElement over every voxel. convertElement picks the
 * conversion at compile time from the destination type, and integer destinations go through
 * truncateSaturated.
 */
#include "MorvaneAlgorithm/Volume/VolumeStorageType.h"

#include <cmath>
#include <type_traits>

#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Volume/VolumeArrayOps.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Volume/LoadVolume";

// Arrays below this many elements are converted on the calling thread.
constexpr int64_t kParallelThreshold = int64_t{1} << 18;

// The array is indexed by StorageType code, so the names must keep the order of codes 0-7.
constexpr const char* kNames[] = {"char", "uchar", "short", "ushort", "int", "uint", "float", "double"};

// Truncates toward zero into [lo, hi]; NaN gives 0.
template <typename I>
I truncateSaturated(float value, I lo, I hi) {
    // NaN is caught first because every comparison with it is false, so it would otherwise reach
    // the cast.
    if (std::isnan(value)) return 0;
    // The bounds are compared in double, where INT64_MAX rounds up to 2^63, so the final cast only
    // ever sees a value inside the range. Example for int32: 3.9 gives 3, -3.9 gives -3, 1e10
    // gives INT32_MAX.
    const double t = std::trunc(static_cast<double>(value));
    if (t <= static_cast<double>(lo)) return lo;
    if (t >= static_cast<double>(hi)) return hi;
    return static_cast<I>(t);
}

template <typename Src, typename Dst>
Dst convertElement(Src v) {
    // Only the branch for Dst is compiled. For an 8-bit destination, 300.0 becomes the int32 300
    // and then its low 8 bits, 44.
    if constexpr (std::is_same_v<Dst, float> || std::is_same_v<Dst, double>) {
        return static_cast<Dst>(v);
    } else if constexpr (std::is_same_v<Dst, int32_t>) {
        return truncateSaturated<int32_t>(v, INT32_MIN, INT32_MAX);
    } else if constexpr (std::is_same_v<Dst, uint32_t>) {
        // Going through int64 lets negative values keep their low 32 bits, so -1.0 gives
        // 4294967295; only values above UINT32_MAX saturate.
        const int64_t t = truncateSaturated<int64_t>(v, INT64_MIN, INT64_MAX);
        if (t > int64_t{UINT32_MAX}) return UINT32_MAX;
        return static_cast<uint32_t>(t);
    } else {
        // 8 and 16-bit elements keep the low bits of the 32-bit integer.
        return static_cast<Dst>(truncateSaturated<int32_t>(v, INT32_MIN, INT32_MAX));
    }
}

template <typename Src, typename Dst>
bool convertAll(const Src* source, Dst* destination, const uint3& resolution) {
    if (source == nullptr || destination == nullptr) {
        MV_LOG_ERROR("Nullptr exists!");
        return false;
    }
    // With Z at 0 there is nothing to convert, and the count is not taken.
    if (resolution.z == 0) return true;
    const int64_t n = static_cast<int64_t>(voxelCount(resolution));
#pragma omp parallel for schedule(static) if (n >= kParallelThreshold)
    for (int64_t i = 0; i < n; ++i) destination[i] = convertElement<Src, Dst>(source[i]);
    return true;
}

}  // namespace

std::string storageTypeName(int32_t code) {
    // Negative codes, codes past Double and AsLoaded all fall outside 0-7, so they get the error
    // name and never index past kNames.
    return code >= 0 && code <= StorageType::Double ? kNames[code] : "ErrorFormat";
}

unsigned storageTypeSize(int32_t code) {
    unsigned size = 0;
    // The size is the sizeof of the element passed in. For an unknown code the lambda never runs,
    // and size stays 0.
    visitStorageType(code, [&](auto element) {
        size = sizeof(element);
        return true;
    });
    return size;
}

int32_t storageTypeFromName(const std::string& name) {
    for (int32_t code = 0; code <= StorageType::Double; ++code) {
        if (stringEquals(name, kNames[code], false)) return code;
    }
    return -1;
}

bool volumeByteCount(const uint3& resolution, uint64_t elementSize, uint64_t& bytes) {
    uint64_t n = 0;
    // Each product is checked before the next is taken, and && stops at the first overflow, which
    // can leave `bytes` unwritten. Example: 4096³ doubles give 2^39 bytes, while 2^22 on every
    // axis overflows at the Z step.
    return !__builtin_mul_overflow(uint64_t{resolution.x}, uint64_t{resolution.y}, &n) &&
           !__builtin_mul_overflow(n, uint64_t{resolution.z}, &n) && !__builtin_mul_overflow(n, elementSize, &bytes);
}

// Each overload instantiates convertAll for one pair of element types, which are deduced from the
// pointer types.
bool ConvertVolumeData(const int8_t* source, float* destination, const uint3& resolution) {
    return convertAll(source, destination, resolution);
}
bool ConvertVolumeData(const uint8_t* source, float* destination, const uint3& resolution) {
    return convertAll(source, destination, resolution);
}
bool ConvertVolumeData(const int16_t* source, float* destination, const uint3& resolution) {
    return convertAll(source, destination, resolution);
}
bool ConvertVolumeData(const uint16_t* source, float* destination, const uint3& resolution) {
    return convertAll(source, destination, resolution);
}
bool ConvertVolumeData(const int32_t* source, float* destination, const uint3& resolution) {
    return convertAll(source, destination, resolution);
}
bool ConvertVolumeData(const uint32_t* source, float* destination, const uint3& resolution) {
    return convertAll(source, destination, resolution);
}
bool ConvertVolumeData(const float* source, float* destination, const uint3& resolution) {
    return convertAll(source, destination, resolution);
}
bool ConvertVolumeData(const double* source, float* destination, const uint3& resolution) {
    return convertAll(source, destination, resolution);
}
bool ConvertVolumeData(const float* source, int8_t* destination, const uint3& resolution) {
    return convertAll(source, destination, resolution);
}
bool ConvertVolumeData(const float* source, uint8_t* destination, const uint3& resolution) {
    return convertAll(source, destination, resolution);
}
bool ConvertVolumeData(const float* source, int16_t* destination, const uint3& resolution) {
    return convertAll(source, destination, resolution);
}
bool ConvertVolumeData(const float* source, uint16_t* destination, const uint3& resolution) {
    return convertAll(source, destination, resolution);
}
bool ConvertVolumeData(const float* source, int32_t* destination, const uint3& resolution) {
    return convertAll(source, destination, resolution);
}
bool ConvertVolumeData(const float* source, uint32_t* destination, const uint3& resolution) {
    return convertAll(source, destination, resolution);
}
bool ConvertVolumeData(const float* source, double* destination, const uint3& resolution) {
    return convertAll(source, destination, resolution);
}

}  // namespace MorvaneAlgorithm
