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
#include "MorvaneAlgorithm/Device/VectorTypes.h"
#include "MorvaneAlgorithm/Utility/Transform.h"
#include "MorvaneAlgorithm/Volume/MedicalVolumeDataPreset.h"

namespace MorvaneAlgorithm::VolumePlacement {

// m_Bound, m_Centre and m_Centring from the block's Bound.
template <typename Volume>
void PlaceBound(Volume& v, const MedicalVolumeDataPreset& block) {
    const float3 start = block.Bound.start;
    const float3 end = block.Bound.end;
    const float3 res{static_cast<float>(v.m_Resolution.x), static_cast<float>(v.m_Resolution.y),
                     static_cast<float>(v.m_Resolution.z)};
    const float3 s = v.m_VoxelSpacing;
    v.m_Bound.Min = float3{res.x * start.x * s.x, res.y * start.y * s.y, res.z * start.z * s.z};
    v.m_Bound.Max = float3{res.x * end.x * s.x, res.y * end.y * s.y, res.z * end.z * s.z};
    v.m_Centre = float3{(v.m_Bound.Min.x + v.m_Bound.Max.x) / 2.0f, (v.m_Bound.Min.y + v.m_Bound.Max.y) / 2.0f,
                        (v.m_Bound.Min.z + v.m_Bound.Max.z) / 2.0f};
    v.m_Centring = Translate(float3{-v.m_Centre.x, -v.m_Centre.y, -v.m_Centre.z});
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

// Everything: box, centre and all eight transforms.
template <typename Volume>
void PlaceAll(Volume& v, const MedicalVolumeDataPreset& block) {
    PlaceBound(v, block);
    PlaceRotation(v, block);
    PlaceTranslation(v, block);
    ComposeVisSpace(v);
    ComposeWorld(v);
}

}  // namespace MorvaneAlgorithm::VolumePlacement
