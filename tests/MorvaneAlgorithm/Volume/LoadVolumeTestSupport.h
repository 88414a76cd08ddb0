#pragma once
// Helpers of the LoadVolume tests: filling the object with a small volume and
// (optionally) a mask without going through a reader.
#include <cstdint>
#include <memory>
#include <vector>

#include "MorvaneAlgorithm/Volume/LoadVolume.h"

namespace MorvaneTest {

inline std::unique_ptr<float[]> FloatArray(const std::vector<float>& values) {
    std::unique_ptr<float[]> a(new float[values.size()]);
    for (size_t i = 0; i < values.size(); ++i) a[i] = values[i];
    return a;
}

// Gives `v` the voxels `values` (X·Y·Z of them) as loaded data of `storageType`,
// and `mask` as its mask when that is not empty.
inline void SetVolume(MorvaneAlgorithm::LoadVolume& v, uint3 resolution, const std::vector<float>& values,
                      const std::vector<float>& mask = {}, int32_t storageType = 6) {
    v.ReleaseData();
    v.m_Resolution = resolution;
    v.m_StorageType = storageType;
    v.m_OriginalData = FloatArray(values);
    if (!mask.empty()) {
        v.m_MaskData = FloatArray(mask);
        v.m_HasMask = true;
    }
}

template <typename T>
std::vector<T> ArrayToVector(const T* data, size_t n) {
    return std::vector<T>(data, data + n);
}

}  // namespace MorvaneTest
