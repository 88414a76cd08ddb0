#pragma once
// Placement of a volume in display and world space, shared by the volume kinds
// of both scenes (any type with m_Resolution, m_VoxelSpacing, m_Bound, m_Centre
// and the eight transforms m_RotateX … m_WorldToVolume).
//
//   m_Bound            the block's Bound (fractions per axis) of the physical box
//                      resolution · spacing, in volume space
//   m_Centring         translation by −centre of m_Bound
//   m_VolumeToVisSpace m_RotateX × m_RotateY × m_Centring (centre, turn about Y,
//                      then about X); m_VisSpaceToVolume its inverse
//   m_VolumeToWorld    m_Translate × m_VolumeToVisSpace; m_WorldToVolume its inverse
//
// The inverses swap matrix and inverse matrix; nothing is inverted numerically.
#include <mutex>

#include "MorvaneAlgorithm/Device/VectorTypes.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Utility/Transform.h"
#include "MorvaneAlgorithm/Utility/VectorPredicates.h"
#include "MorvaneAlgorithm/Volume/MedicalVolumeDataPreset.h"

namespace MorvaneAlgorithm::VolumePlacement {

// m_Bound, m_Centre and m_Centring from a sub-box.
template <typename Volume>
void PlaceBound(Volume& v, const VolumeBound& bound) {
    const float3 start = bound.start;
    const float3 end = bound.end;
    const float3 res{static_cast<float>(v.m_Resolution.x), static_cast<float>(v.m_Resolution.y),
                     static_cast<float>(v.m_Resolution.z)};
    const float3 s = v.m_VoxelSpacing;
    v.m_Bound.Min = float3{res.x * start.x * s.x, res.y * start.y * s.y, res.z * start.z * s.z};
    v.m_Bound.Max = float3{res.x * end.x * s.x, res.y * end.y * s.y, res.z * end.z * s.z};
    v.m_Centre = float3{(v.m_Bound.Min.x + v.m_Bound.Max.x) / 2.0f, (v.m_Bound.Min.y + v.m_Bound.Max.y) / 2.0f,
                        (v.m_Bound.Min.z + v.m_Bound.Max.z) / 2.0f};
    v.m_Centring = Translate(float3{-v.m_Centre.x, -v.m_Centre.y, -v.m_Centre.z});
}

// The same from the block's Bound.
template <typename Volume>
void PlaceBound(Volume& v, const MedicalVolumeDataPreset& block) {
    PlaceBound(v, block.Bound);
}

// m_RotateX and m_RotateY from the block's RotateXY (degrees).
template <typename Volume>
void PlaceRotation(Volume& v, const MedicalVolumeDataPreset& block) {
    v.m_RotateX = RotateX(block.RotateXY.x);
    v.m_RotateY = RotateY(block.RotateXY.y);
}

// m_Translate from the block's Translate.
template <typename Volume>
void PlaceTranslation(Volume& v, const MedicalVolumeDataPreset& block) {
    v.m_Translate = Translate(block.Translate);
}

// m_VolumeToVisSpace and its inverse from the rotations and the centring.
template <typename Volume>
void ComposeVisSpace(Volume& v) {
    v.m_VolumeToVisSpace = v.m_RotateX * v.m_RotateY * v.m_Centring;
    v.m_VisSpaceToVolume = v.m_VolumeToVisSpace.Inverted();
}

// m_VolumeToWorld and its inverse from the translation and display space.
template <typename Volume>
void ComposeWorld(Volume& v) {
    v.m_VolumeToWorld = v.m_Translate * v.m_VolumeToVisSpace;
    v.m_WorldToVolume = v.m_VolumeToWorld.Inverted();
}

// Everything: box (from `bound`), centre and all eight transforms.
template <typename Volume>
void PlaceAll(Volume& v, const MedicalVolumeDataPreset& block, const VolumeBound& bound) {
    PlaceBound(v, bound);
    PlaceRotation(v, block);
    PlaceTranslation(v, block);
    ComposeVisSpace(v);
    ComposeWorld(v);
}

// Everything from the block.
template <typename Volume>
void PlaceAll(Volume& v, const MedicalVolumeDataPreset& block) {
    PlaceAll(v, block, block.Bound);
}

// The scene update of a flip or a permutation, for either volume kind: takes the
// block's pending reordering with the sub-box it leads to (under the scene's edit
// lock, which is let go before the voxels are touched), applies it to the
// volume's channels in one pass (ReorderChannels), places the volume with that
// sub-box and, on the device, has `refreshDevice(newExtent)` bring the device
// copies up to date (new arrays when the resolution changed). When the channels
// cannot be reordered they stay as they were: `failure` is logged under
// `logSource`, the reordering is given back to come first in the next update,
// and the result is false with the placement unchanged. After a reordering of
// the axes LoadedResolution and LoadedSpacing take the volume's. Nothing
// pending: only the placement.
template <typename Volume, typename RefreshDevice>
bool ApplyPendingReorder(Volume& v, ScenePreset& scene, const char* failure, const char* logSource,
                         RefreshDevice&& refreshDevice) {
    MedicalVolumeDataPreset& block = scene.m_MedicalVolumeDataPreset;
    MedicalVolumeDataPreset::TakenReorder taken;
    {
        const std::lock_guard<std::mutex> lock(scene.m_EditMutex);
        taken = block.TakePendingReorder();
    }
    const uint3 before = v.m_Resolution;
    if (!taken.reorder.IsIdentity() && !v.ReorderChannels(taken.reorder)) {
        logAlgorithmError(failure, logSource, __LINE__);
        const std::lock_guard<std::mutex> lock(scene.m_EditMutex);
        block.ReturnPendingReorder(taken.reorder);
        return false;
    }
    PlaceAll(v, block, taken.bound);
    if (taken.reorder.IsIdentity()) return true;
    if (!isIdentityPermutation(taken.reorder.permute)) {
        const std::lock_guard<std::mutex> lock(scene.m_EditMutex);
        block.LoadedResolution = v.m_Resolution;
        block.LoadedSpacing = v.m_VoxelSpacing;
    }
    return !v.m_IsGPU || refreshDevice(differs(before, v.m_Resolution));
}

}  // namespace MorvaneAlgorithm::VolumePlacement
