#pragma once
// An arrangement of a volume's axes: a reordering of the axes followed by a
// mirroring of some of the new axes. Applied to voxels V it gives
// flip(permute(V)): new axis i is old axis permute[i], and then new axis i is
// mirrored where flip[i] is non-zero.
//
// The volume block holds two of them (MedicalVolumeDataPreset): the placement of
// the shown voxels relative to the files (Permute, Flip), and the reordering the
// scene still has to apply to the voxels it holds (PermuteRequest, FlipRequest).
// A button of the volume panel changes both by the same step (Then), so the
// placement always describes what the scene shows once the pending part is
// applied, and any number of clicks between two passes of the render loop make
// one pending reordering, applied in one pass over the voxels.
#include <cstdint>

#include "MorvaneAlgorithm/Device/VectorTypes.h"

namespace MorvaneAlgorithm {

struct VolumeReorder {
    uint3 permute{0, 1, 2};
    uint3 flip{0, 0, 0};

    // Only a reordering of the axes; only a mirroring of the axes whose flag is
    // non-zero.
    static VolumeReorder Permutation(const uint3& permutation);
    static VolumeReorder Mirror(const uint3& axes);

    // Leaves every voxel where it is.
    bool IsIdentity() const;
    // The axis order is a permutation of 0, 1, 2.
    bool IsValid() const;
    // This reordering and then `next` on what it gives, as one reordering.
    VolumeReorder Then(const VolumeReorder& next) const;
    // The reordering that undoes this one (for a valid one).
    VolumeReorder Inverse() const;

    // Resolution and voxel spacing of the reordered voxels.
    uint3 Resolution(const uint3& resolution) const;
    float3 Spacing(const float3& spacing) const;
};

// Reorders every non-null array of `arrays` (each X·Y·Z voxels of `resolution`,
// owned, from new[]) by `reorder`, in one pass over each. All or none: when one
// array cannot be reordered (no memory, an invalid reordering), the arrays
// reordered before it are put back and false is returned.
bool reorderVolumeArrays(float** const* arrays, int count, const uint3& resolution, const VolumeReorder& reorder);
bool reorderVolumeArrays(int16_t** const* arrays, int count, const uint3& resolution, const VolumeReorder& reorder);

}  // namespace MorvaneAlgorithm
