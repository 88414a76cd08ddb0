// Loading, device copies and placement of the real-time scene's 16-bit volume.
#include "MorvaneAlgorithm/RealTimeMoudle/Volume_rt.h"

#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Utility/VectorPredicates.h"
#include "MorvaneAlgorithm/Utility/VectorString.h"
#include "MorvaneAlgorithm/Volume/VolumeArrayOps.h"
#include "MorvaneAlgorithm/Volume/VolumeDeviceOps.h"
#include "MorvaneAlgorithm/Volume/VolumeInfo.h"
#include "MorvaneAlgorithm/Volume/VolumePlacement.h"
#include "MorvaneAlgorithm/Volume/VolumeReaders.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/RealTimeMoudle/Volume_rt";

// The two channels that every per-channel loop visits, Intensity first and then Mask1; each value
// also indexes the block's ChannelFiles in filterOf.
constexpr int kChannels[2] = {VolumeType::Intensity, VolumeType::Mask1};

// Multiplies each component by s, so a spacing of (0.5, 0.5, 1.0) with scale 2 becomes (1, 1, 2).
float3 scaled(const float3& v, float s) { return float3{v.x * s, v.y * s, v.z * s}; }

template <typename T>
void freeHost(T*& data) {
    // delete[] on a null pointer does nothing, and nulling the pointer here means a second Release
    // or a later adopt never frees the same buffer twice.
    delete[] data;
    data = nullptr;
}

void freeBlockRange(float2*& ranges) {
    // The device free is called only on a real pointer, and the pointer is nulled so repeated
    // calls stay harmless.
    if (ranges != nullptr) devFree(ranges);
    ranges = nullptr;
}

// Hands a freshly read array to a channel, freeing what the channel held.
void adopt(int16_t*& target, std::unique_ptr<int16_t[]>& voxels) {
    // On the first load target is null and the delete does nothing; afterwards voxels is empty,
    // because the channel owns the buffer.
    delete[] target;
    target = voxels.release();
}

// The members that belong to one channel.
struct ChannelRefs {
    ShortChannelData* channel;
    float** histogram;
    float* histogramMax;
    DevArray_t* array;
    DevTextureObject* texture;
    float2** blockRange;
};

ChannelRefs refsOf(Volume_rt& v, int channel) {
    switch (channel) {
        case VolumeType::Intensity:
            return {&v.m_Intensity, &v.m_IntensityHistogram, &v.m_IntensityHistogramMax, &v.m_IntensityArray,
                    &v.m_IntensityTexture, &v.m_IntensityBlockRange};
        case VolumeType::Mask1:
            return {&v.m_Mask1, &v.m_Mask1Histogram, &v.m_Mask1HistogramMax, &v.m_Mask1Array, &v.m_Mask1Texture,
                    &v.m_Mask1BlockRange};
        // An unknown channel gives all-null refs; BuildHistogram, CreateTexture and UploadVoxels
        // check for this, while the kChannels loops pass only known channels and dereference
        // directly.
        default: return {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    }
}

DevFilterMode filterOf(const ScenePreset& scene, int channel) {
    const VolumeChannelFile& slot = scene.m_MedicalVolumeDataPreset.ChannelFiles[static_cast<size_t>(channel)];
    // Only TriLinear interpolation gives linear texture filtering; every other interpolation type
    // gives point sampling.
    return slot.interpolation == InterpolationType::TriLinear ? DevFilterMode::Linear : DevFilterMode::Point;
}

// The pending reordering on the voxels, placement and device copies, with new
// arrays when the extent changed and new block ranges.
bool ApplyReorder(Volume_rt& v, ScenePreset& scene, const char* failure) {
    // Handed to ApplyPendingReorder. With newExtent it rebuilds each array and texture at the new
    // m_Resolution before uploading; without it the existing arrays are refilled.
    const auto refreshDevice = [&](bool newExtent) {
        bool result = true;
        for (int channel : kChannels) {
            const ChannelRefs refs = refsOf(v, channel);
            // Channels that are absent or have no device array are skipped; a CPU scene has none.
            if (!refs.channel->present || *refs.array == nullptr) continue;
            // A failing channel does not stop the loop, so the other channel is still rebuilt and
            // uploaded.
            if ((newExtent && !v.CreateTexture(channel, scene)) || !v.UploadVoxels(channel)) result = false;
        }
        // Block ranges come back only when every upload succeeded; otherwise all of them are
        // freed, because the device may then hold voxels other than the host's.
        v.UpdateBlockRanges(result);
        return result;
    };
    return VolumePlacement::ApplyPendingReorder(v, scene, failure, kLogSource, refreshDevice);
}

}  // namespace

// ---- loading -------------------------------------------------------------------------------

bool Volume_rt::Initialize(ScenePreset& scene) {
    MedicalVolumeDataPreset& block = scene.m_MedicalVolumeDataPreset;
    // The files are placed as the block says now, a reordering still pending
    // included; the panel edits the placement under the edit lock.
    VolumeReorder placement;
    {
        // The lock is held only while the placement is taken; the slow file reads below run
        // without it.
        const std::lock_guard<std::mutex> lock(scene.m_EditMutex);
        placement = block.TakePlacement();
    }
    bool ok = true;
    // BuildHistogram uses this count; zero means no histogram buffer can be made.
    m_HistogramBinCount = block.Histogram.BinCount;
    m_IsGPU = scene.IsGPUDevice();

    // Intensity: read, clamp into the window, statistics, histogram.
    const VolumeChannelFile& intensitySlot = block.ChannelFiles[VolumeType::Intensity];
    if (intensitySlot.present) {
        m_Intensity.present = true;
        std::unique_ptr<int16_t[]> voxels;
        // A raw file carries no header, so its extent comes from the slot and its spacing from the
        // block, scaled. m_Resolution tells the reader how many voxels to expect.
        if (intensitySlot.fileType == VolumeFileType::raw) {
            m_Resolution = intensitySlot.resolution;
            m_VoxelSpacing = scaled(block.VoxelSpacing, block.SpacingScale);
            ok = readRawVolumeToShort(intensitySlot.filePath, intensitySlot.dataFormat, voxels, m_Resolution);
        } else if (intensitySlot.fileType == VolumeFileType::dcms) {
            // Zeroed so that a failed DICOM read leaves hasZero true and the check below rejects
            // it.
            uint3 resolution{0, 0, 0};
            float3 spacing{0.0f, 0.0f, 0.0f};
            // Voxels whose resolution cannot be taken over are not kept: they would
            // not match m_Resolution.
            ok = readDicomVolumeToShort(intensitySlot.fileDir, resolution, spacing, voxels) && !hasZero(resolution);
            if (ok) {
                m_Resolution = resolution;
                // File spacing is taken only when all three components are positive; otherwise
                // m_VoxelSpacing keeps its previous value, which is zero on a fresh object, and
                // the fallback below replaces it.
                if (allPositive(spacing)) m_VoxelSpacing = scaled(spacing, block.SpacingScale);
            }
            if (hasZero(m_Resolution)) {
                MV_LOG_ERROR("Invalid resolution for dicom file");
                return false;
            }
            // Only logged here; Initialize carries on and the 0.5 fallback further down repairs
            // the spacing.
            if (!allPositive(m_VoxelSpacing)) MV_LOG_ERROR("Invalid voxelSpacing");
        } else {
            MV_LOG_ERROR("Unsupported volume data file type");
            return false;
        }
        if (ok) {
            adopt(m_Intensity.data, voxels);
            // Clamps the voxels into IntensityClamp.x..y and then recomputes min, max, range and
            // invRange over the clamped data. Because of &&, the statistics run only if clamping
            // succeeded.
            ok = clampVolumeData(m_Intensity.data, block.IntensityClamp.x, block.IntensityClamp.y, m_Resolution,
                                 m_Intensity.min, m_Intensity.max, m_Intensity.range, m_Intensity.invRange) &&
                 computeVolumeMinMax(m_Intensity.data, m_Intensity.min, m_Intensity.max, m_Intensity.range,
                                     m_Intensity.invRange, m_Resolution);
            if (ok) {
                // The histogram is built into a temporary buffer, copied into the block and freed
                // right away. If allocation failed the pointer is null and nothing is published.
                BuildHistogram(VolumeType::Intensity);
                if (m_IntensityHistogram != nullptr) {
                    block.Histogram.SetChannel(m_IntensityHistogram, m_IntensityHistogramMax, VolumeType::Intensity);
                }
                freeHost(m_IntensityHistogram);
            }
        }
    }

    // Mask 1: read with the intensity's resolution, only while everything before
    // succeeded; not clamped.
    const VolumeChannelFile& maskSlot = block.ChannelFiles[VolumeType::Mask1];
    if (maskSlot.present) {
        m_Mask1.present = true;
        std::unique_ptr<int16_t[]> voxels;
        bool read = false;
        if (maskSlot.fileType == VolumeFileType::raw) {
            // The mask is read only if the intensity succeeded, and with the intensity's
            // m_Resolution as its extent; when ok is false, read stays false.
            if (ok) read = readRawVolumeToShort(maskSlot.filePath, maskSlot.dataFormat, voxels, m_Resolution);
        } else if (maskSlot.fileType == VolumeFileType::dcms) {
            if (ok) {
                uint3 resolution{0, 0, 0};
                float3 spacing{0.0f, 0.0f, 0.0f};
                if (readDicomVolumeToShort(maskSlot.fileDir, resolution, spacing, voxels)) {
                    // Only the resolution must match; the mask's own spacing is ignored.
                    if (differs(resolution, m_Resolution)) {
                        MV_LOG_ERROR("Mask1 has a different resolution than Intensity");
                    } else {
                        read = true;
                    }
                }
            }
        } else {
            // Unlike the intensity, this does not return. read stays false, so ok turns false
            // below.
            MV_LOG_ERROR("Unsupported volume data file type");
        }
        if (read) {
            adopt(m_Mask1.data, voxels);
            read = computeVolumeMinMax(m_Mask1.data, m_Mask1.min, m_Mask1.max, m_Mask1.range, m_Mask1.invRange,
                                       m_Resolution);
            if (read) {
                BuildHistogram(VolumeType::Mask1);
                if (m_Mask1Histogram != nullptr) {
                    block.Histogram.SetChannel(m_Mask1Histogram, m_Mask1HistogramMax, VolumeType::Mask1);
                }
                freeHost(m_Mask1Histogram);
            }
        }
        // Any mask failure fails the whole load; the reordering and upload below then skip work
        // and Initialize returns false.
        if (!read) ok = false;
    }

    // This also catches a load with no intensity: m_Resolution then keeps its previous value,
    // which is all zeros on a fresh object.
    if (hasZero(m_Resolution)) {
        MV_LOG_ERROR("Incorrect volume resolution: " + formatUInt3(m_Resolution));
        return false;
    }
    if (!allPositive(m_VoxelSpacing)) {
        MV_LOG_ERROR("Incorrect voxel spacing: " + formatFloat3(m_VoxelSpacing) + ", using 0.5,0.5,0.5 instead");
        m_VoxelSpacing = float3{0.5f, 0.5f, 0.5f};
    }

    // The block shows the volume as its files hold it.
    block.LoadedResolution = m_Resolution;
    block.LoadedSpacing = m_VoxelSpacing;

    // The permutation and the flip that follows it, in one pass over the voxels.
    if (!isIdentityPermutation(placement.permute)) {
        if (!ok || !ReorderChannels(placement)) {
            MV_LOG_ERROR("Error found when rotating volume");
            return false;
        }
    } else if (ok && anyNonZero(placement.flip) && !ReorderChannels(placement)) {
        MV_LOG_ERROR("Error found when fliping volume");
        return false;
    }

    // Every present channel gets a new array and texture and is uploaded; one failure does not
    // stop the other channel. Block ranges are built only once all uploads have succeeded.
    if (m_IsGPU) {
        bool uploaded = ok;
        if (ok) {
            for (int channel : kChannels) {
                if (!refsOf(*this, channel).channel->present) continue;
                if (!CreateTexture(channel, scene) || !UploadVoxels(channel)) uploaded = false;
            }
        }
        if (!uploaded) {
            MV_LOG_ERROR("Error found when initializing data in GPU");
            return false;
        }
        UpdateBlockRanges(true);
    } else if (!ok) {
        MV_LOG_ERROR("Error found when loading volume");
        return false;
    }

    m_InvResolution = inverse(m_Resolution);
    m_InvVoxelSpacing = inverse(m_VoxelSpacing);
    // The volume is placed only after resolution and spacing are final, including any reordering.
    UpdateTransforms(scene);
    return true;
}

void Volume_rt::Release() {
    // For each channel, the texture is destroyed before the array it reads from is freed.
    // Statistics and present flags are left as they are.
    for (int channel : kChannels) {
        const ChannelRefs refs = refsOf(*this, channel);
        freeHost(refs.channel->data);
        freeHost(*refs.histogram);
        VolumeDevice::destroyTexture(*refs.texture, kLogSource);
        VolumeDevice::freeArray(*refs.array, kLogSource);
        freeBlockRange(*refs.blockRange);
    }
}

void Volume_rt::BuildHistogram(int channel) {
    const ChannelRefs refs = refsOf(*this, channel);
    if (refs.channel == nullptr) return;
    *refs.histogramMax = 0.0f;
    // An existing buffer is reused and must already hold m_HistogramBinCount bins.
    if (*refs.histogram == nullptr) {
        *refs.histogram = m_HistogramBinCount == 0 ? nullptr : new (std::nothrow) float[m_HistogramBinCount];
        if (*refs.histogram == nullptr) {
            MV_LOG_ERROR("Unable to apply for sufficient memory");
            return;
        }
    }
    *refs.histogramMax = VolumeInfoOps::buildHistogram(refs.channel->data, voxelCount(m_Resolution),
                                                       refs.channel->min, refs.channel->max, *refs.histogram,
                                                       m_HistogramBinCount, VolumeInfoOps::HistogramMaxRule::Largest);
}

bool Volume_rt::ReorderChannels(const VolumeReorder& reorder) {
    if (!isIdentityPermutation(reorder.permute)) MV_LOG_INFO("Rotate the volume by preset permute value.");
    if (anyNonZero(reorder.flip)) MV_LOG_INFO("Flip the volume by preset flip value.");
    // A channel that is present must have voxels to follow the others.
    for (int channel : kChannels) {
        const ShortChannelData& data = *refsOf(*this, channel).channel;
        if (data.present && data.data == nullptr) return false;
    }
    // The order Intensity then Mask1 and the count 2 must match kChannels.
    int16_t** const arrays[] = {&m_Intensity.data, &m_Mask1.data};
    // On failure, resolution and spacing keep their old values along with the voxels.
    if (!reorderVolumeArrays(arrays, 2, m_Resolution, reorder)) return false;
    m_Resolution = reorder.Resolution(m_Resolution);
    m_VoxelSpacing = reorder.Spacing(m_VoxelSpacing);
    m_InvResolution = inverse(m_Resolution);
    m_InvVoxelSpacing = inverse(m_VoxelSpacing);
    return true;
}

// ---- device copies ---------------------------------------------------------------------------

bool Volume_rt::CreateTexture(int channel, const ScenePreset& scene) {
    const ChannelRefs refs = refsOf(*this, channel);
    if (refs.channel == nullptr) return false;
    // The old texture and array are dropped first, so after any failure the channel has neither.
    VolumeDevice::destroyTexture(*refs.texture, kLogSource);
    VolumeDevice::freeArray(*refs.array, kLogSource);
    const DevChannelFormatDesc format = devCreateChannelDesc<short>();
    DevArray_t array = VolumeDevice::allocateArray3D(format, m_Resolution, devArrayDefault, kLogSource);
    if (array == nullptr) return false;
    DevTextureObject texture = VolumeDevice::createTexture(array, DevAddressMode::Clamp, filterOf(scene, channel),
                                                           DevReadMode::NormalizedFloat, kLogSource);
    // The new array is freed when the texture cannot be made; the members are set only once both
    // exist.
    if (texture == nullptr) {
        VolumeDevice::freeArray(array, kLogSource);
        return false;
    }
    *refs.array = array;
    *refs.texture = texture;
    return true;
}

bool Volume_rt::UploadVoxels(int channel) {
    const ChannelRefs refs = refsOf(*this, channel);
    // Nothing to copy, meaning an unknown channel, no array or no host voxels, counts as success
    // to the callers.
    if (refs.channel == nullptr || *refs.array == nullptr || refs.channel->data == nullptr) return true;
    return VolumeDevice::uploadToArray(refs.channel->data, sizeof(int16_t), *refs.array, m_Resolution, kLogSource);
}

void Volume_rt::UpdateBlockRanges(bool uploaded) {
    for (int channel : kChannels) {
        const ChannelRefs refs = refsOf(*this, channel);
        // Each old range is freed first; a new one is made only for a present channel with an
        // array after successful uploads. MakeDeviceBlockRanges may still leave it null.
        freeBlockRange(*refs.blockRange);
        if (uploaded && refs.channel->present && *refs.array != nullptr)
            *refs.blockRange = MakeDeviceBlockRanges(refs.channel->data, m_Resolution);
    }
}

// ---- placement and updates ---------------------------------------------------------------------

bool Volume_rt::UpdateBound(const ScenePreset& scene) {
    VolumePlacement::PlaceBound(*this, scene.m_MedicalVolumeDataPreset);
    // The bound and the rotation change the display-space transform, and world space is composed
    // from it, so both must be rebuilt in this order.
    VolumePlacement::ComposeVisSpace(*this);
    VolumePlacement::ComposeWorld(*this);
    return true;
}

bool Volume_rt::UpdateRotation(const ScenePreset& scene) {
    VolumePlacement::PlaceRotation(*this, scene.m_MedicalVolumeDataPreset);
    VolumePlacement::ComposeVisSpace(*this);
    VolumePlacement::ComposeWorld(*this);
    return true;
}

bool Volume_rt::UpdateTranslation(const ScenePreset& scene) {
    VolumePlacement::PlaceTranslation(*this, scene.m_MedicalVolumeDataPreset);
    // A translation changes only the world transform, so the display-space transform is not
    // rebuilt.
    VolumePlacement::ComposeWorld(*this);
    return true;
}

bool Volume_rt::UpdateTransforms(const ScenePreset& scene) {
    VolumePlacement::PlaceAll(*this, scene.m_MedicalVolumeDataPreset);
    return true;
}

// UpdateFlip and UpdatePermute run the same operation and differ only in the failure message.
bool Volume_rt::UpdateFlip(ScenePreset& scene) { return ApplyReorder(*this, scene, "Flip and Permute error"); }

bool Volume_rt::UpdatePermute(ScenePreset& scene) { return ApplyReorder(*this, scene, "Permute error"); }

}  // namespace MorvaneAlgorithm
