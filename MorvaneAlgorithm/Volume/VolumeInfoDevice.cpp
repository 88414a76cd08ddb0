// Device side and placement of VolumeInfo: one float 3-D array with a clamped,
// normalised texture per sampled channel, the placement transforms, and the
// update operations the render loop applies between frames.
#include <string>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Volume/VolumeDeviceOps.h"
#include "MorvaneAlgorithm/Volume/VolumeInfo.h"
#include "MorvaneAlgorithm/Volume/VolumePlacement.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Volume/Volume_morvane";

constexpr int kSampledChannels[3] = {VolumeType::Intensity, VolumeType::Mask1, VolumeType::Mask2};

DevFilterMode filterOf(const ScenePreset& scene, int channel) {
    const VolumeChannelFile& slot = scene.m_MedicalVolumeDataPreset.ChannelFiles[static_cast<size_t>(channel)];
    return slot.interpolation == InterpolationType::TriLinear ? DevFilterMode::Linear : DevFilterMode::Point;
}

}  // namespace

bool VolumeInfo::CreateChannelTexture(int channel, const ScenePreset& scene) {
    VolumeChannelData* record = SampledChannel(channel);
    if (record == nullptr) return false;
    VolumeDevice::destroyTexture(record->texture);
    VolumeDevice::freeArray(record->array);
    const DevChannelFormatDesc format = devCreateChannelDesc<float>();
    DevArray_t array = VolumeDevice::allocateArray3D(format, m_Resolution, devArrayDefault);
    if (array == nullptr) return false;
    DevTextureObject texture = VolumeDevice::createTexture(array, DevAddressMode::Clamp, filterOf(scene, channel));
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
    if (record == nullptr || record->array == nullptr || record->data == nullptr) return true;
    return VolumeDevice::uploadToArray(record->data, sizeof(float), record->array, m_Resolution);
}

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

bool VolumeInfo::UpdateFlip(const ScenePreset& scene) {
    if (!FlipByPreset(scene, true)) {
        MV_LOG_ERROR("Flip and Permute error");
        return false;
    }
    bool result = UpdateTransforms(scene);
    if (m_IsGPU) {
        for (int channel : kSampledChannels) {
            if (SampledChannel(channel)->present && !UploadChannel(channel)) result = false;
        }
    }
    return result;
}

bool VolumeInfo::UpdatePermute(ScenePreset& scene) {
    if (!PermuteByPreset(scene, true) || !UpdateTransforms(scene)) {
        MV_LOG_ERROR("Permute error");
        return false;
    }
    bool result = true;
    if (m_IsGPU) {
        for (int channel : kSampledChannels) {
            const VolumeChannelData* record = SampledChannel(channel);
            if (!record->present || record->array == nullptr) continue;
            // The extent changed: a new array (CreateChannelTexture frees the old one).
            if (!CreateChannelTexture(channel, scene) || !UploadChannel(channel)) result = false;
        }
    }
    scene.m_MedicalVolumeDataPreset.LoadedResolution = m_Resolution;
    scene.m_MedicalVolumeDataPreset.LoadedSpacing = m_VoxelSpacing;
    return result;
}

bool VolumeInfo::UpdateMaxGradientMagnitude(const ScenePreset& scene) {
    m_GradientMagnitude.maxGradientMagnitude = scene.m_MedicalVolumeDataPreset.GradientClamp;
    return true;
}

}  // namespace MorvaneAlgorithm
