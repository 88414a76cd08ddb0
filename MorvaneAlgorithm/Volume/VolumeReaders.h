#pragma once
// Readers that turn the scene's volume files into host arrays: headerless raw
// voxel files (little-endian, x fastest, then y, then z) and DICOM series. Each
// exists for 32-bit float voxels and for signed 16-bit voxels; the 16-bit readers
// truncate toward zero and saturate to [-32768, 32767], so unsigned data above
// 32767 stays at the top of the range instead of turning negative.
// Log lines name "MorvaneAlgorithm/Volume/Volume" (the DICOM series reader logs
// under its own unit, LoadVolume).
#include <cstdint>
#include <memory>
#include <string>

#include "MorvaneAlgorithm/Device/VectorTypes.h"

namespace MorvaneAlgorithm {

// Bytes per element of a DataFormat; 0 for None and unknown values.
unsigned dataFormatElementSize(int32_t dataFormat);

// Reads X·Y·Z elements of `dataFormat` from the start of the file. A file shorter
// than that is refused with a message; bytes beyond are ignored. On success
// `data` receives a new array; on failure it is left as it was.
bool readRawVolumeToFloat(const std::string& path, int32_t dataFormat, std::unique_ptr<float[]>& data,
                          const uint3& resolution);
bool readRawVolumeToShort(const std::string& path, int32_t dataFormat, std::unique_ptr<int16_t[]>& data,
                          const uint3& resolution);

// Reads the ".dcm" files directly in `folder` as one series. On success writes
// resolution (columns, rows, slices), spacing ((0.5, 0.5, 0.5) when an element is
// not positive) and a new array; on failure leaves all three as they were.
bool readDicomVolumeToFloat(const std::string& folder, uint3& resolution, float3& spacing,
                            std::unique_ptr<float[]>& data);
bool readDicomVolumeToShort(const std::string& folder, uint3& resolution, float3& spacing,
                            std::unique_ptr<int16_t[]>& data);

}  // namespace MorvaneAlgorithm
