/*
 * Builds the label colour table and frees the voxel buffers. The constructor fills m_ColorTable
 * with seven fixed colours, then random ones up to kLabelColorCount. The destructor goes through
 * ReleaseData.
 */
#include "MorvaneAlgorithm/Volume/LoadVolume.h"

#include "MorvaneAlgorithm/Utility/HostRandom.h"

namespace MorvaneAlgorithm {

LoadVolume::LoadVolume() {
    m_ColorTable.reserve(kLabelColorCount);
    m_ColorTable.push_back(float3{1.0f, 1.0f, 1.0f});
    m_ColorTable.push_back(float3{1.0f, 0.0f, 0.0f});
    m_ColorTable.push_back(float3{0.0f, 1.0f, 0.0f});
    m_ColorTable.push_back(float3{0.0f, 0.0f, 1.0f});
    m_ColorTable.push_back(float3{1.0f, 1.0f, 0.0f});
    m_ColorTable.push_back(float3{1.0f, 0.0f, 1.0f});
    m_ColorTable.push_back(float3{0.0f, 1.0f, 1.0f});
    // Maps each draw to a channel value: a draw of 16384 gives 0.5.
    constexpr float kScale = 1.0f / 32768.0f;
    while (m_ColorTable.size() < kLabelColorCount) {
        // Three successive draws: blue, then green, then red.
        const float b = static_cast<float>(HostRand()) * kScale;
        const float g = static_cast<float>(HostRand()) * kScale;
        const float r = static_cast<float>(HostRand()) * kScale;
        m_ColorTable.push_back(float3{r, g, b});
    }
}

LoadVolume::~LoadVolume() { ReleaseData(); }

void LoadVolume::ReleaseData() {
    m_OriginalData.reset();
    m_ProcessedData.reset();
    m_Image.reset();
    m_MaskData.reset();
    // Cleared together with m_MaskData, because the flag claims that the mask buffer holds data.
    m_HasMask = false;
}

}  // namespace MorvaneAlgorithm
