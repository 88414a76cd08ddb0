/*
 * Builds and combines axis reorderings and applies one to a set of voxel arrays. Permutation,
 * Mirror, Then and Inverse only rework the two uint3 fields, with flip flags brought to 0 or 1 so
 * they combine by XOR. reorderArrays hands each array to reorderVolumeData, and after the first
 * failure it runs the inverse over the arrays already done.
 */
#include "MorvaneAlgorithm/Volume/VolumeReorder.h"

#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Utility/VectorPredicates.h"
#include "MorvaneAlgorithm/Volume/VolumeArrayOps.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Volume/Volume";

// Any axis value other than 0 or 1 reads z; IsValid is what tells a real permutation.
unsigned int at(const uint3& v, unsigned int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

// (v[p0], v[p1], v[p2]).
uint3 permuted(const uint3& v, const uint3& p) { return uint3{at(v, p.x), at(v, p.y), at(v, p.z)}; }

// Any non-zero flag becomes 1, so that XOR in Then cancels a mirror applied twice.
uint3 mirrorFlags(const uint3& axes) {
    return uint3{axes.x != 0 ? 1u : 0u, axes.y != 0 ? 1u : 0u, axes.z != 0 ? 1u : 0u};
}

template <typename T>
bool reorderArrays(T** const* arrays, int count, const uint3& resolution, const VolumeReorder& reorder) {
    if (reorder.IsIdentity()) return true;
    // Rollback runs at the reordered resolution, the shape of the arrays already done: permutation
    // (1, 0, 2) of 64×32×16 gives 32×64×16.
    const VolumeReorder back = reorder.Inverse();
    const uint3 reordered = reorder.Resolution(resolution);
    for (int i = 0; i < count; ++i) {
        // A null array counts as done; the loop stops at the first array that fails.
        if (*arrays[i] == nullptr || reorderVolumeData(*arrays[i], resolution, reorder.permute, reorder.flip)) continue;
        // Every array must keep matching one resolution: those done go back.
        for (int j = 0; j < i; ++j) {
            if (*arrays[j] != nullptr && !reorderVolumeData(*arrays[j], reordered, back.permute, back.flip))
                MV_LOG_ERROR("The volume voxels could not be restored after a channel failed to permute.");
        }
        return false;
    }
    return true;
}

}  // namespace

VolumeReorder VolumeReorder::Permutation(const uint3& permutation) { return VolumeReorder{permutation, {0, 0, 0}}; }

VolumeReorder VolumeReorder::Mirror(const uint3& axes) { return VolumeReorder{{0, 1, 2}, mirrorFlags(axes)}; }

bool VolumeReorder::IsIdentity() const { return isIdentityPermutation(permute) && !anyNonZero(flip); }

bool VolumeReorder::IsValid() const { return isPermutation(permute); }

// New axis i of `next` is axis next.permute[i] of this result, which is file axis
// permute[next.permute[i]] and mirrored when that axis was; `next` then mirrors
// its own axes once more.
VolumeReorder VolumeReorder::Then(const VolumeReorder& next) const {
    // Example: Mirror x then Permutation (1, 0, 2) gives carried (0, 1, 0) and extra (0, 0, 0).
    // The result is permute (1, 0, 2) with flip (0, 1, 0): the swap, then a mirror of the new y,
    // which was the old x.
    const uint3 carried = permuted(mirrorFlags(flip), next.permute);
    const uint3 extra = mirrorFlags(next.flip);
    return VolumeReorder{permuted(permute, next.permute),
                         uint3{carried.x ^ extra.x, carried.y ^ extra.y, carried.z ^ extra.z}};
}

// Mirror the same axes back, then move them to their old places.
VolumeReorder VolumeReorder::Inverse() const {
    const uint3 back = inversePermutation(permute);
    return VolumeReorder{back, permuted(mirrorFlags(flip), back)};
}

uint3 VolumeReorder::Resolution(const uint3& resolution) const { return permuteResolution(resolution, permute); }

float3 VolumeReorder::Spacing(const float3& spacing) const {
    // Without this check, an axis value above 2 would index past the three-element array.
    if (!isPermutation(permute)) return spacing;
    const float s[3] = {spacing.x, spacing.y, spacing.z};
    return float3{s[permute.x], s[permute.y], s[permute.z]};
}

bool reorderVolumeArrays(float** const* arrays, int count, const uint3& resolution, const VolumeReorder& reorder) {
    return reorderArrays(arrays, count, resolution, reorder);
}

bool reorderVolumeArrays(int16_t** const* arrays, int count, const uint3& resolution, const VolumeReorder& reorder) {
    return reorderArrays(arrays, count, resolution, reorder);
}

}  // namespace MorvaneAlgorithm
