// Device side and placement of VolumeInfo: one float 3-D array with a clamped,
// normalised texture per sampled channel, the placement transforms, and the
// update operations the render loop applies between frames.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Utility/VectorPredicates.h"
#include "MorvaneAlgorithm/Volume/VolumeDeviceOps.h"
#include "MorvaneAlgorithm/Volume/VolumeInfo.h"
#include "MorvaneAlgorithm/Volume/VolumePlacement.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Volume/Volume_morvane";

// Only these three channels get a device array and texture; the reorder refresh and
// UpdateInterpolation walk them in this order.
constexpr int kSampledChannels[3] = {VolumeType::Intensity, VolumeType::Mask1, VolumeType::Mask2};

// Trilinear interpolation in the channel's file slot selects linear texture filtering, and any
// other interpolation type samples the nearest voxel. The channel value indexes ChannelFiles
// directly.
DevFilterMode filterOf(const ScenePreset& scene, int channel) {
    const VolumeChannelFile& slot = scene.m_MedicalVolumeDataPreset.ChannelFiles[static_cast<size_t>(channel)];
    return slot.interpolation == InterpolationType::TriLinear ? DevFilterMode::Linear : DevFilterMode::Point;
}

// The pending reordering on the voxels, placement and device copies. The arrays
// keep their extent when the resolution stays (a flip, or a reordering of axes of
// equal length), so only the voxels are copied; otherwise they are made anew.
bool ApplyReorder(VolumeInfo& v, ScenePreset& scene, const char* failure) {
    // With a new extent, each channel's array and texture are rebuilt before its upload. With the
    // same extent, the short-circuit skips CreateChannelTexture and only the voxels are uploaded.
    // A failing channel does not stop the others; it only turns the result false.
    const auto refreshDevice = [&](bool newExtent) {
        bool result = true;
        for (int channel : kSampledChannels) {
            const VolumeChannelData* record = v.SampledChannel(channel);
            if (!record->present || record->array == nullptr) continue;
            if ((newExtent && !v.CreateChannelTexture(channel, scene)) || !v.UploadChannel(channel)) result = false;
        }
        return result;
    };
    return VolumePlacement::ApplyPendingReorder(v, scene, failure, kLogSource, refreshDevice);
}

}  // namespace

// Builds a float 3-D array of m_Resolution and a clamped texture on it, so reads past an edge
// return the edge voxel. The old texture is released before the array it reads from.
bool VolumeInfo::CreateChannelTexture(int channel, const ScenePreset& scene) {
    VolumeChannelData* record = SampledChannel(channel);
    if (record == nullptr) return false;
    VolumeDevice::destroyTexture(record->texture);
    VolumeDevice::freeArray(record->array);
    const DevChannelFormatDesc format = devCreateChannelDesc<float>();
    DevArray_t array = VolumeDevice::allocateArray3D(format, m_Resolution, devArrayDefault);
    if (array == nullptr) return false;
    DevTextureObject texture = VolumeDevice::createTexture(array, DevAddressMode::Clamp, filterOf(scene, channel));
    // The new array is freed here and the record is not assigned, so a half-made pair is never
    // stored.
    if (texture == nullptr) {
        VolumeDevice::freeArray(array);
        return false;
    }
    record->array = array;
    record->texture = texture;
    return true;
}

bool VolumeInfo::UploadChannel(int channel) {
    const VolumeChannelData* record = SampledChannel(channel);
    // A missing record, array or host copy counts as nothing to upload and returns success, not
    // failure.
    if (record == nullptr || record->array == nullptr || record->data == nullptr) return true;
    if (!VolumeDevice::uploadToArray(record->data, sizeof(float), record->array, m_Resolution)) return false;
    // The block ranges are rebuilt from the same host voxels, so they stay in step with what the
    // device now samples.
    UpdateBlockRanges(channel);
    return true;
}

void VolumeInfo::UpdateBlockRanges(int channel) {
    VolumeChannelData* record = SampledChannel(channel);
    if (record == nullptr) return;
    // The previous device buffer is freed before it is replaced. blockRange ends up null when
    // MakeDeviceBlockRanges refuses its input.
    if (record->blockRange != nullptr) devFree(record->blockRange);
    record->blockRange = MakeDeviceBlockRanges(record->data, m_Resolution);
}

namespace {

// The block ranges of voxels of any type, on the host.
template <typename T>
std::vector<float2> BlockRanges(const T* voxels, const uint3& r) {
    // Returns one {min, max} pair per block, with x varying fastest, then y, then z.
    const uint3 blocks = VolumeBlockCount(r);
    const size_t count = size_t(blocks.x) * blocks.y * blocks.z;
    std::vector<float2> ranges(count);
    const int64_t bz = blocks.z;
    // The voxels of block b and one around it: [8b − 1, 8b + 8] on every axis.
    auto span = [](uint32_t b, uint32_t n, uint32_t& lo, uint32_t& hi) {
        // The lower bound is clamped to 0 so block 0 does not underflow. The upper bound is
        // clamped to the last voxel. With a side of 8 and n = 20, block 2 spans 15..19 and block 0
        // spans 0..8.
        lo = b * kVolumeBlockSide == 0 ? 0 : b * kVolumeBlockSide - 1;
        hi = std::min(b * kVolumeBlockSide + kVolumeBlockSide, n - 1);
    };
#pragma omp parallel for schedule(dynamic)
    // Each z slab of blocks writes only its own entries of ranges, so iterations share no output.
    // Dynamic scheduling balances the work because the last slab can be thinner.
    for (int64_t k = 0; k < bz; ++k) {
        uint32_t z0, z1;
        span(static_cast<uint32_t>(k), r.z, z0, z1);
        for (uint32_t j = 0; j < blocks.y; ++j) {
            uint32_t y0, y1;
            span(j, r.y, y0, y1);
            for (uint32_t i = 0; i < blocks.x; ++i) {
                uint32_t x0, x1;
                span(i, r.x, x0, x1);
                // Starting at +inf and -inf lets the first sample set both bounds.
                float lo = std::numeric_limits<float>::infinity(), hi = -lo;
                bool nan = false;
                for (uint32_t z = z0; z <= z1; ++z)
                    for (uint32_t y = y0; y <= y1; ++y) {
                        const T* row = voxels + (size_t(z) * r.y + y) * r.x;
                        for (uint32_t x = x0; x <= x1; ++x) {
                            const float v = static_cast<float>(row[x]);
                            nan = nan || v != v;
                            lo = v < lo ? v : lo;
                            hi = v > hi ? v : hi;
                        }
                    }
                // A NaN voxel makes any comparison of its samples false: its block
                // covers everything.
                if (nan) {
                    lo = -std::numeric_limits<float>::infinity();
                    hi = std::numeric_limits<float>::infinity();
                }
                ranges[(size_t(k) * blocks.y + j) * blocks.x + i] = float2{lo, hi};
            }
        }
    }
    return ranges;
}

// Counts every build that passes the input check, including builds whose device allocation or copy
// then fails. The counter is atomic, so concurrent callers each count.
std::atomic<uint64_t> g_BlockRangesMade{0};

template <typename T>
float2* DeviceBlockRanges(const T* voxels, const uint3& resolution) {
    // Null voxels or any zero extent yield no buffer, and the counter is not touched.
    if (voxels == nullptr || hasZero(resolution)) return nullptr;
    g_BlockRangesMade.fetch_add(1);
    const std::vector<float2> ranges = BlockRanges(voxels, resolution);
    const size_t bytes = sizeof(float2) * ranges.size();
    float2* device = nullptr;
    DevError err = devMalloc(&device, bytes);
    err = devRequireResult(err, device);
    if (err != DevError::Success) {
        MV_LOG_ERROR(std::string("Cuda memory error: ") + devGetErrorString(err));
        return nullptr;
    }
    err = devMemcpy(device, ranges.data(), bytes, DevMemcpyKind::HostToDevice);
    if (err != DevError::Success) {
        MV_LOG_ERROR(std::string("Cuda memcpy error: ") + devGetErrorString(err));
        // On a failed copy the device buffer is freed here. On success the caller owns it and
        // releases it with devFree, as UpdateBlockRanges does.
        devFree(device);
        return nullptr;
    }
    return device;
}

}  // namespace

uint64_t BlockRangesMade() { return g_BlockRangesMade.load(); }

// The float and int16 overloads share one template, and both give float ranges.
float2* MakeDeviceBlockRanges(const float* voxels, const uint3& resolution) {
    return DeviceBlockRanges(voxels, resolution);
}

float2* MakeDeviceBlockRanges(const int16_t* voxels, const uint3& resolution) {
    return DeviceBlockRanges(voxels, resolution);
}

// A bound or rotation change refreshes the vis-space transform and then the world transform. A
// translation refreshes only the world transform.
bool VolumeInfo::UpdateBound(const ScenePreset& scene) {
    VolumePlacement::PlaceBound(*this, scene.m_MedicalVolumeDataPreset);
    VolumePlacement::ComposeVisSpace(*this);
    VolumePlacement::ComposeWorld(*this);
    return true;
}

bool VolumeInfo::UpdateRotation(const ScenePreset& scene) {
    VolumePlacement::PlaceRotation(*this, scene.m_MedicalVolumeDataPreset);
    VolumePlacement::ComposeVisSpace(*this);
    VolumePlacement::ComposeWorld(*this);
    return true;
}

bool VolumeInfo::UpdateTranslation(const ScenePreset& scene) {
    VolumePlacement::PlaceTranslation(*this, scene.m_MedicalVolumeDataPreset);
    VolumePlacement::ComposeWorld(*this);
    return true;
}

bool VolumeInfo::UpdateTransforms(const ScenePreset& scene) {
    VolumePlacement::PlaceAll(*this, scene.m_MedicalVolumeDataPreset);
    return true;
}

bool VolumeInfo::UpdateInterpolation(const ScenePreset& scene) {
    // Without the GPU there are no textures, so a filter change needs no work.
    if (!m_IsGPU) return true;
    bool result = true;
    for (int channel : kSampledChannels) {
        VolumeChannelData* record = SampledChannel(channel);
        if (!record->present || record->array == nullptr) continue;
        // The new object first: if it cannot be made, the channel keeps sampling
        // through the old one.
        DevTextureObject texture =
            VolumeDevice::createTexture(record->array, DevAddressMode::Clamp, filterOf(scene, channel));
        if (texture == nullptr) {
            result = false;
            continue;
        }
        VolumeDevice::destroyTexture(record->texture);
        record->texture = texture;
    }
    return result;
}

// Flip and permute share one pending-reorder path and differ only in the failure message they log.
bool VolumeInfo::UpdateFlip(ScenePreset& scene) { return ApplyReorder(*this, scene, "Flip and Permute error"); }

bool VolumeInfo::UpdatePermute(ScenePreset& scene) { return ApplyReorder(*this, scene, "Permute error"); }

bool VolumeInfo::UpdateMaxGradientMagnitude(const ScenePreset& scene) {
    // The scene's gradient clamp becomes the maximum gradient magnitude; nothing is recomputed
    // from the voxels.
    m_GradientMagnitude.maxGradientMagnitude = scene.m_MedicalVolumeDataPreset.GradientClamp;
    return true;
}

}  // namespace MorvaneAlgorithm
