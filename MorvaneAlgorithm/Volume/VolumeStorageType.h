#pragma once
// Element types of the volume tool's raw files (StorageType codes 0-7, declared
// in LoadVolume.h): their names, sizes and the conversions between typed voxel
// arrays and the tool's float arrays. Log lines name
// "MorvaneAlgorithm/Volume/LoadVolume".
#include <cstdint>
#include <string>

#include "MorvaneAlgorithm/Device/VectorTypes.h"
#include "MorvaneAlgorithm/Volume/LoadVolume.h"

namespace MorvaneAlgorithm {

// "char", "uchar", "short", "ushort", "int", "uint", "float", "double" for codes
// 0-7; "ErrorFormat" for any other code (AsLoaded included: the caller resolves it).
std::string storageTypeName(int32_t code);
// Bytes per element of codes 0-7; 0 for any other code.
unsigned storageTypeSize(int32_t code);
// Code 0-7 of a type name compared without regard to ASCII case; -1 when the
// name is none of the eight.
int32_t storageTypeFromName(const std::string& name);

// X·Y·Z·elementSize in bytes; false when the product does not fit in 64 bits.
bool volumeByteCount(const uint3& resolution, uint64_t elementSize, uint64_t& bytes);

// Calls f with a value-initialised element of the C++ type of `code` (int8_t,
// uint8_t, int16_t, uint16_t, int32_t, uint32_t, float, double) and returns its
// result; false without calling f for any other code.
template <typename F>
bool visitStorageType(int32_t code, F&& f) {
    switch (code) {
        case StorageType::Char: return f(int8_t{});
        case StorageType::UChar: return f(uint8_t{});
        case StorageType::Short: return f(int16_t{});
        case StorageType::UShort: return f(uint16_t{});
        case StorageType::Int: return f(int32_t{});
        case StorageType::UInt: return f(uint32_t{});
        case StorageType::Float: return f(float{});
        case StorageType::Double: return f(double{});
        default: return false;
    }
}

// Converts X·Y·Z elements, destination i from source i. False after
// "Nullptr exists!" when either array is null; true without work when Z is 0.
//
// To float: integers of up to 16 bits exactly, 32-bit integers and doubles to the
// nearest float, floats copied.
bool ConvertVolumeData(const int8_t* source, float* destination, const uint3& resolution);
bool ConvertVolumeData(const uint8_t* source, float* destination, const uint3& resolution);
bool ConvertVolumeData(const int16_t* source, float* destination, const uint3& resolution);
bool ConvertVolumeData(const uint16_t* source, float* destination, const uint3& resolution);
bool ConvertVolumeData(const int32_t* source, float* destination, const uint3& resolution);
bool ConvertVolumeData(const uint32_t* source, float* destination, const uint3& resolution);
bool ConvertVolumeData(const float* source, float* destination, const uint3& resolution);
bool ConvertVolumeData(const double* source, float* destination, const uint3& resolution);
// From float: 8 and 16-bit elements get the low bits of the value truncated
// toward zero to a 32-bit integer; int32 truncates toward zero and saturates;
// uint32 gets the low 32 bits of the value truncated toward zero to a 64-bit
// integer, values above 4294967295 saturating; doubles are exact. NaN gives 0 in
// every integer type.
bool ConvertVolumeData(const float* source, int8_t* destination, const uint3& resolution);
bool ConvertVolumeData(const float* source, uint8_t* destination, const uint3& resolution);
bool ConvertVolumeData(const float* source, int16_t* destination, const uint3& resolution);
bool ConvertVolumeData(const float* source, uint16_t* destination, const uint3& resolution);
bool ConvertVolumeData(const float* source, int32_t* destination, const uint3& resolution);
bool ConvertVolumeData(const float* source, uint32_t* destination, const uint3& resolution);
bool ConvertVolumeData(const float* source, double* destination, const uint3& resolution);

}  // namespace MorvaneAlgorithm
