// Statistics, mask labels and the processed copy of LoadVolume: copying,
// clamping, normalising and mask fusion.
//
// Every per-voxel pass runs on all cores. Clamping refills the processed copy
// from the loaded data in the same pass and finds the range of the result on the
// way, so the fusion reads the loaded data once, the mask twice (labels, then
// offsets) and writes the processed copy twice.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Volume/LoadVolume.h"
#include "MorvaneAlgorithm/Volume/VolumeArrayOps.h"
#include "MorvaneAlgorithm/Volume/VoxelBuffer.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Volume/LoadVolume";

// Arrays below this many voxels are handled on the calling thread.
constexpr int64_t kParallelThreshold = int64_t{1} << 18;
// Voxels per block of the label search, which checks between blocks whether
// another thread has already found too many labels.
constexpr int64_t kLabelBlock = int64_t{1} << 16;

constexpr const char* kNotLoaded = "Not loaded the data available for processing.";
constexpr const char* kBadWindow = "max value should larger than min value";
constexpr const char* kNotClamped = "Not clamp the data correctly for processing.";
constexpr const char* kNoRange = "The processed data hold a single value (or none), so they cannot be normalized.";

// destination = source clamped to [lo, hi] (NaN stays NaN); outMin and outMax
// receive the range of the result, NaN ignored. Each thread keeps one running
// pair per lane of a block, so that whole vectors are compared at a time.
void copyClamped(const float* source, float* destination, int64_t n, float lo, float hi, float& outMin,
                 float& outMax) {
    constexpr int64_t kLanes = 16;
    const auto clamp = [lo, hi](float v) {
        v = v < lo ? lo : v;
        return v > hi ? hi : v;
    };
    // The threads start from these constants, never from resultMin and resultMax,
    // which the critical section writes while other threads may still be starting.
    constexpr float kStartMin = std::numeric_limits<float>::max();
    constexpr float kStartMax = -std::numeric_limits<float>::max();
    float resultMin = kStartMin;
    float resultMax = kStartMax;
    const int64_t blocks = n / kLanes;
#pragma omp parallel if (n >= kParallelThreshold)
    {
        float laneMin[kLanes];
        float laneMax[kLanes];
        std::fill(laneMin, laneMin + kLanes, kStartMin);
        std::fill(laneMax, laneMax + kLanes, kStartMax);
#pragma omp for schedule(static) nowait
        for (int64_t b = 0; b < blocks; ++b) {
            const float* in = source + b * kLanes;
            float* out = destination + b * kLanes;
            for (int64_t k = 0; k < kLanes; ++k) {
                const float v = clamp(in[k]);
                out[k] = v;
                laneMin[k] = v < laneMin[k] ? v : laneMin[k];
                laneMax[k] = v > laneMax[k] ? v : laneMax[k];
            }
        }
#pragma omp critical(MorvaneLoadVolumeClamp)
        {
            for (int64_t k = 0; k < kLanes; ++k) {
                resultMin = laneMin[k] < resultMin ? laneMin[k] : resultMin;
                resultMax = laneMax[k] > resultMax ? laneMax[k] : resultMax;
            }
        }
    }
    for (int64_t i = blocks * kLanes; i < n; ++i) {
        const float v = clamp(source[i]);
        destination[i] = v;
        resultMin = v < resultMin ? v : resultMin;
        resultMax = v > resultMax ? v : resultMax;
    }
    outMin = resultMin;
    outMax = resultMax;
}

// A range that a linear map can use: max above min and the width finite.
bool usableRange(float lo, float hi) { return hi > lo && std::isfinite(hi - lo); }

// data[i] = (data[i] - lo) / (hi - lo) * (newMax - newMin) + newMin, in single
// precision.
void rescale(float* data, int64_t n, float lo, float hi, float newMin, float newMax) {
    const float width = hi - lo;
    const float span = newMax - newMin;
#pragma omp parallel for schedule(static) if (n >= kParallelThreshold)
    for (int64_t i = 0; i < n; ++i) data[i] = (data[i] - lo) / width * span + newMin;
}

// rescale onto [0, 1000], then add the offset of the voxel's label: label k
// (0-based, ascending) adds 1000·(k + 1); a mask value without a label adds nothing.
void rescaleWithLabels(float* data, int64_t n, float lo, float hi, const float* mask,
                       const std::vector<float>& labels) {
    const float width = hi - lo;
    const float span = 1000.0f;
#pragma omp parallel if (n >= kParallelThreshold)
    {
        // Neighbouring voxels mostly share a label: keep the last lookup.
        float lastMask = std::numeric_limits<float>::quiet_NaN();
        float lastOffset = 0.0f;
#pragma omp for schedule(static)
        for (int64_t i = 0; i < n; ++i) {
            const float m = mask[i];
            if (!(m == lastMask)) {
                const auto it = std::lower_bound(labels.begin(), labels.end(), m);
                lastOffset = it != labels.end() && *it == m
                                 ? 1000.0f * static_cast<float>(std::distance(labels.begin(), it) + 1)
                                 : 0.0f;
                lastMask = m;
            }
            data[i] = ((data[i] - lo) / width * span + 0.0f) + lastOffset;
        }
    }
}

// Distinct values of `data` in ascending order (NaN left out, 0 and -0 one
// value); false as soon as there are more than `limit`.
bool collectLabels(const float* data, int64_t n, size_t limit, std::vector<float>& labels) {
    std::atomic<bool> tooMany{false};
    std::vector<float> merged;
    const int64_t blocks = (n + kLabelBlock - 1) / kLabelBlock;
#pragma omp parallel if (n >= kParallelThreshold)
    {
        std::vector<float> local;
        local.reserve(limit + 1);
        float last = std::numeric_limits<float>::quiet_NaN();
#pragma omp for schedule(static) nowait
        for (int64_t b = 0; b < blocks; ++b) {
            if (tooMany.load(std::memory_order_relaxed)) continue;
            const int64_t end = std::min(n, (b + 1) * kLabelBlock);
            for (int64_t i = b * kLabelBlock; i < end; ++i) {
                const float v = data[i];
                if (v == last || std::isnan(v)) continue;
                last = v;
                const auto it = std::lower_bound(local.begin(), local.end(), v);
                if (it != local.end() && !(v < *it)) continue;
                local.insert(it, v);
                if (local.size() > limit) {
                    tooMany.store(true, std::memory_order_relaxed);
                    break;
                }
            }
        }
#pragma omp critical(MorvaneLoadVolumeLabels)
        {
            std::vector<float> both;
            both.reserve(merged.size() + local.size());
            std::set_union(merged.begin(), merged.end(), local.begin(), local.end(), std::back_inserter(both));
            merged.swap(both);
        }
    }
    if (tooMany.load() || merged.size() > limit) return false;
    labels.swap(merged);
    return true;
}

bool ensureProcessedBuffer(LoadVolume& v) {
    if (v.m_ProcessedData) return true;
    v.m_ProcessedData = allocateVoxels<float>(voxelCount(v.m_Resolution));
    if (!v.m_ProcessedData) {
        MV_LOG_ERROR("Unable to request sufficient amount of memory!");
        return false;
    }
    return true;
}

// The copy and clamp steps shared by ClampData and FuseMask, with their messages.
// On success outMin and outMax hold the range of the clamped copy.
bool copyAndClamp(LoadVolume& v, float min, float max, float& outMin, float& outMax) {
    if (!(min < max)) {
        // The copy still runs, so the processed copy equals the loaded data.
        if (!v.CopyOriginalToProcessed()) {
            MV_LOG_ERROR(kNotLoaded);
            return false;
        }
        v.ClampProcessed(min, max);
        MV_LOG_ERROR(kNotClamped);
        return false;
    }
    if (!v.m_OriginalData) {
        MV_LOG_ERROR(kNotLoaded);
        MV_LOG_ERROR(kNotLoaded);
        return false;
    }
    if (!ensureProcessedBuffer(v)) {
        MV_LOG_ERROR(kNotLoaded);
        return false;
    }
    copyClamped(v.m_OriginalData.get(), v.m_ProcessedData.get(), static_cast<int64_t>(voxelCount(v.m_Resolution)),
                min, max, outMin, outMax);
    return true;
}

}  // namespace

bool LoadVolume::CopyOriginalToProcessed() {
    if (!m_OriginalData) {
        MV_LOG_ERROR(kNotLoaded);
        return false;
    }
    if (!ensureProcessedBuffer(*this)) return false;
    copyVoxelsParallel(m_OriginalData.get(), m_ProcessedData.get(), voxelCount(m_Resolution) * sizeof(float));
    return true;
}

bool LoadVolume::ClampProcessed(float min, float max) {
    if (!m_ProcessedData) {
        MV_LOG_ERROR(kNotLoaded);
        return false;
    }
    if (!(min < max)) {
        MV_LOG_ERROR(kBadWindow);
        return false;
    }
    float lo, hi, width, inverseWidth;
    return clampVolumeData(m_ProcessedData.get(), min, max, m_Resolution, lo, hi, width, inverseWidth);
}

bool LoadVolume::ClampData(float min, float max) {
    float lo, hi;
    return copyAndClamp(*this, min, max, lo, hi);
}

bool LoadVolume::Normalize(float newMin, float newMax) {
    if (!(newMin < newMax)) {
        MV_LOG_ERROR(kBadWindow);
        return false;
    }
    if (!m_ProcessedData) {
        MV_LOG_ERROR(kNotLoaded);
        return false;
    }
    const int64_t n = static_cast<int64_t>(voxelCount(m_Resolution));
    float lo, hi;
    findVolumeMinMax(m_ProcessedData.get(), static_cast<uint64_t>(n), lo, hi);
    if (!usableRange(lo, hi)) {
        MV_LOG_ERROR(kNoRange);
        return false;
    }
    m_ProcessedMin = lo;
    m_ProcessedMax = hi;
    rescale(m_ProcessedData.get(), n, lo, hi, newMin, newMax);
    return true;
}

bool LoadVolume::ComputeStatistics() {
    if (!m_OriginalData) {
        MV_LOG_ERROR(kNotLoaded);
        return false;
    }
    findVolumeMinMax(m_OriginalData.get(), voxelCount(m_Resolution), m_DataMin, m_DataMax);
    return m_HasMask ? CountMaskLabels() : true;
}

bool LoadVolume::CountMaskLabels() {
    if (!m_HasMask || !m_MaskData) {
        MV_LOG_ERROR("No mask exists");
        return false;
    }
    m_LabelColors.clear();
    std::vector<float> labels;
    if (!collectLabels(m_MaskData.get(), static_cast<int64_t>(voxelCount(m_Resolution)), m_ColorTable.size(),
                       labels)) {
        MV_LOG_ERROR("Mask has too many labels");
        m_HasMask = false;
        return false;
    }
    for (size_t i = 0; i < labels.size(); ++i) m_LabelColors.emplace(labels[i], m_ColorTable[i]);
    MV_LOG_INFO("There are " + std::to_string(m_LabelColors.size()) + " in this mask.");
    return true;
}

bool LoadVolume::FuseMask(float min, float max) {
    float lo, hi;
    if (!copyAndClamp(*this, min, max, lo, hi)) return false;
    if (!CountMaskLabels()) return false;
    // Normalising onto [0, 1000] and adding the label offsets is one pass.
    if (!usableRange(lo, hi)) {
        MV_LOG_ERROR(kNoRange);
        return false;
    }
    if (!m_ProcessedData || !m_MaskData) {
        MV_LOG_ERROR("Nullptr data exists");
        return false;
    }
    m_ProcessedMin = lo;
    m_ProcessedMax = hi;
    std::vector<float> labels;
    labels.reserve(m_LabelColors.size());
    for (const auto& entry : m_LabelColors) labels.push_back(entry.first);
    rescaleWithLabels(m_ProcessedData.get(), static_cast<int64_t>(voxelCount(m_Resolution)), lo, hi,
                      m_MaskData.get(), labels);
    return true;
}

}  // namespace MorvaneAlgorithm
