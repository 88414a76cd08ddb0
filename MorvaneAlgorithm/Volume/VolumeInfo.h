#pragma once
// The loaded volume of the progressive scene: up to four channels of 32-bit float
// voxels (intensity, gradient magnitude, mask 1, mask 2) with their statistics, the
// grid geometry, the placement of the volume in display and world space, the
// device copies that kernels sample (one float 3-D texture per sampled channel),
// the perturbation noise textures and the generated volume that a kernel fills.
//
// VolumeInfo is embedded in the scene object that is copied byte for byte to the
// device before every frame, so it is a trivially copyable aggregate: it holds raw
// pointers and device handles and has no destructor. Its owner (Volume_morvane)
// releases everything explicitly (ReleaseData, ReleaseGeneratedVolume,
// ReleasePerturbation and the pristine copy); every release nulls the handles it
// frees, so releasing twice is harmless.
//
// Host arrays are allocated with new[] (allocateVoxels) and freed with delete[].
// Channels are addressed by VolumeType: Intensity 0, GradientMagnitude 1, Mask1 2,
// Mask2 3. Voxel (x, y, z) of a channel is data[x + X·(y + Y·z)].
//
// Volume space has its origin at the corner of voxel (0, 0, 0); voxel (i, j, k)
// spans [i·sx, (i+1)·sx) × [j·sy, (j+1)·sy) × [k·sz, (k+1)·sz). Display space
// centres the selected sub-box on the origin and rotates it (about Y, then X);
// world space adds the user translation. Kernels address voxel i of an axis at the
// normalised texture coordinate (i + 0.5) · m_InvResolution.
//
// Log lines name "MorvaneAlgorithm/Volume/Volume_morvane".
#include <cstdint>
#include <string>
#include <type_traits>

#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Shape/Bounds3.h"
#include "MorvaneAlgorithm/Utility/Transform.h"
#include "MorvaneAlgorithm/Volume/VolumeReorder.h"

namespace MorvaneAlgorithm {

struct ScenePreset;
struct MedicalVolumeDataPreset;

// A channel that kernels sample (intensity, mask 1, mask 2).
struct VolumeChannelData {
    bool present = false;
    float* data = nullptr;  // X·Y·Z voxels on the host, kept after the upload
    float min = 0.0f;
    float max = 0.0f;
    float range = 0.0f;
    float invRange = 0.0f;  // kernels normalise a sample v as (v − min) · invRange
    float histogramMax = 0.0f;
    float* histogram = nullptr;  // bins, only while a load runs
    DevArray_t array = nullptr;  // one float channel, X × Y × Z
    DevTextureObject texture = nullptr;
    // Device: the smallest and largest voxel of every block of 8³ voxels together
    // with the voxels one step around it (blocks x fastest, VolumeBlockCount of
    // them), so that any filtered sample inside a block lies within its range:
    // searches skip the blocks that cannot hold what they look for. Null without a
    // device copy, or when it could not be made (nothing is skipped then).
    float2* blockRange = nullptr;
};

// Side of the blocks of VolumeChannelData::blockRange, in voxels.
constexpr uint32_t kVolumeBlockSide = 8;
MV_HOST_DEVICE uint3 VolumeBlockCount(const uint3& resolution) {
    return uint3{(resolution.x + kVolumeBlockSide - 1) / kVolumeBlockSide,
                 (resolution.y + kVolumeBlockSide - 1) / kVolumeBlockSide,
                 (resolution.z + kVolumeBlockSide - 1) / kVolumeBlockSide};
}

// The device copy of the block ranges (see VolumeChannelData::blockRange) of X·Y·Z
// host voxels (x fastest), in the voxels' own units; null (logged) when the copy
// cannot be made, or without voxels. The caller frees it with devFree.
float2* MakeDeviceBlockRanges(const float* voxels, const uint3& resolution);
float2* MakeDeviceBlockRanges(const int16_t* voxels, const uint3& resolution);
// How many block-range copies the process has begun to make: what is derived from
// the ranges at some address stays valid while this count is unchanged (a copy
// freed and made again, perhaps at the same address, counts).
uint64_t BlockRangesMade();

// The gradient-magnitude channel: computed from the intensity at load time; after
// the load only its flag and statistics remain (kernels derive gradients from the
// intensity texture).
struct GradientChannelData {
    bool present = false;
    float* data = nullptr;
    float* histogram = nullptr;
    float min = 0.0f;
    float max = 0.0f;
    float range = 0.0f;
    float invRange = 0.0f;
    float maxGradientMagnitude = 2000.0f;  // the volume block's GradientClamp
    float histogramMax = 0.0f;
};

// One float per voxel that a kernel writes through the surface object and the
// host downloads and saves. It keeps the resolution of its creation; it is not
// downloaded or saved for a volume of another size.
struct GeneratedVolumeData {
    bool present = false;
    float* data = nullptr;
    DevArray_t array = nullptr;
    DevSurfaceObject surface = nullptr;
    uint3 resolution{0, 0, 0};
};

struct VolumeInfo {
    static constexpr int kPerturbationCount = 4;

    // The scene renders on the device; without it no arrays or textures exist.
    bool m_IsGPU = false;
    uint3 m_Resolution{0, 0, 0};
    float3 m_InvResolution{0.0f, 0.0f, 0.0f};
    float3 m_VoxelSpacing{0.0f, 0.0f, 0.0f};
    float3 m_InvVoxelSpacing{0.0f, 0.0f, 0.0f};
    // Physical box of the selected sub-range, volume space; empty until placed.
    Bounds3 m_Bound;
    float3 m_Centre{0.0f, 0.0f, 0.0f};
    // Placement (each identity until the first UpdateTransforms).
    Transform m_RotateX;
    Transform m_RotateY;
    Transform m_Centring;           // translation by −m_Centre
    Transform m_Translate;          // the block's Translate
    Transform m_VolumeToVisSpace;   // m_RotateX × m_RotateY × m_Centring
    Transform m_VisSpaceToVolume;   // its inverse
    Transform m_VolumeToWorld;      // m_Translate × m_VolumeToVisSpace
    Transform m_WorldToVolume;      // its inverse
    uint32_t m_HistogramBinCount = 256;
    VolumeChannelData m_Intensity;
    GradientChannelData m_GradientMagnitude;
    VolumeChannelData m_Mask1;
    VolumeChannelData m_Mask2;
    // The intensity voxels as loaded, before any grid or block effect; taken by
    // the first effect, in the current axis order and size of the intensity.
    bool m_HasPristineIntensity = false;
    float* m_PristineIntensity = nullptr;
    // Noise volumes of sides 128, 64, 42 and 32 (float4, wrap, trilinear).
    DevArray_t m_PerturbationArrays[kPerturbationCount] = {nullptr, nullptr, nullptr, nullptr};
    DevTextureObject m_PerturbationTextures[kPerturbationCount] = {nullptr, nullptr, nullptr, nullptr};
    float m_PerturbationScales[kPerturbationCount] = {0.0f, 0.0f, 0.0f, 0.0f};
    GeneratedVolumeData m_GeneratedVolume;

    // ---- loading ------------------------------------------------------------------

    // Loads the channels named by the volume block of `scene` in one sequence:
    // read, clamp, statistics, histograms, masks, permute, flip, gradient
    // magnitude, resize, upload; writes the histograms, LoadedResolution,
    // LoadedSpacing and the gradient slot flag back into the block. The caller
    // releases earlier data first (ReleaseData). False after a logged failure;
    // what loaded before it stays until released.
    bool InitializeData(ScenePreset& scene);
    // Frees the voxels, histogram buffers, arrays and textures of all channels
    // and clears their present flags; statistics, resolution and spacing stay.
    // Always true.
    bool ReleaseData();
    // The gradient-magnitude voxels from the intensity voxels: central
    // differences (no halving, no spacing) with clamped neighbours.
    bool GenerateGradient();
    // The histogram of one channel (VolumeType) over its voxels and min..max,
    // into the channel's histogram buffer, and its histogramMax.
    void BuildHistogram(int channel);
    // Reorders the axes of every channel holding voxels (and the pristine copy)
    // and mirrors the new axes, in one pass over each (VolumeReorder);
    // resolution and spacing follow. All channels or none.
    bool ReorderChannels(const VolumeReorder& reorder);

    // ---- device data and placement --------------------------------------------------

    // Array and texture of a sampled channel (Intensity, Mask1, Mask2) with the
    // extent of m_Resolution and the filter of the channel slot's interpolation.
    // Replaces an existing one. False (logged, nothing left allocated) on a
    // device failure or for another channel.
    bool CreateChannelTexture(int channel, const ScenePreset& scene);
    // Copies the channel's host voxels into its array, and renews its block
    // ranges; true when there is no array to fill. False (logged) when the copy
    // fails.
    bool UploadChannel(int channel);
    // The channel's block ranges from its host voxels, on the device. A failure
    // is logged and leaves none (searches then skip nothing).
    void UpdateBlockRanges(int channel);
    bool UpdateBound(const ScenePreset& scene);
    bool UpdateRotation(const ScenePreset& scene);
    bool UpdateTranslation(const ScenePreset& scene);
    bool UpdateTransforms(const ScenePreset& scene);
    // New texture objects with the channels' current interpolation; the arrays
    // stay. A texture that cannot be created keeps the previous one (false).
    bool UpdateInterpolation(const ScenePreset& scene);
    // Both apply the block's pending reordering (every flip and permutation since
    // the last one, taken under the scene's edit lock) to the voxels, the
    // placement and the device copies in one pass, and write LoadedResolution and
    // LoadedSpacing; they differ in the message of a failure ("Flip and Permute
    // error", "Permute error"), after which the voxels stay as they were and the
    // reordering stays pending.
    bool UpdateFlip(ScenePreset& scene);
    bool UpdatePermute(ScenePreset& scene);
    bool UpdateMaxGradientMagnitude(const ScenePreset& scene);

    // Host trilinear sample of a channel's voxels at a volume-space point: voxel
    // coordinates are point · m_InvVoxelSpacing, the floor and ceiling of each
    // clamped to [0, size − 1]. 0 when the channel holds no voxels.
    float SampleTrilinear(int channel, const float3& point) const;

    // ---- scene-volume features --------------------------------------------------------

    // Builds the four perturbation noise textures (sides 128, 64, 42, 32; float4,
    // wrap, trilinear), replacing earlier ones. False (logged, nothing left
    // allocated) on a failure.
    bool InitializePerturbation();
    // Destroys the noise textures and arrays; false when a release failed.
    bool ReleasePerturbation();
    // m_PerturbationScales ← the block's Perturbation (textures stay).
    bool UpdatePerturbation(const ScenePreset& scene);

    // Host buffer and, on the device, a surface-backed array of m_Resolution for
    // the generated volume. An existing one of the same size is kept (nothing is
    // allocated); one of another size is replaced. False (logged, nothing left
    // allocated) on a failure.
    bool CreateGeneratedVolume();
    // Device array → host buffer; refused for a generated volume of another size.
    bool DownloadGeneratedVolume();
    // Writes directory/name.info and directory/name.raw from the host buffer.
    bool SaveGeneratedVolume(const std::string& directory, const std::string& name) const;
    bool ReleaseGeneratedVolume();

    // Takes the pristine copy of the intensity voxels, or restores the voxels
    // from it. False when there are no intensity voxels or no memory.
    bool RestorePristineIntensity();
    // Frees the pristine copy of the intensity voxels.
    void ReleasePristineIntensity();
    // Restores the pristine intensity and draws grid lines `thickness` voxels
    // thick over `cells` cells per axis (a zero count draws nothing): voxels on
    // the planes of at least two axes get the intensity maximum + 10. Refused,
    // with the voxels unchanged, when an axis has fewer voxels than cells +
    // thickness.
    bool DrawGrid(const uint3& cells, uint32_t thickness);
    // Restores the pristine intensity and gives every block of n³ voxels the
    // value of its first voxel (n = 1: restore only; n < 1 refused).
    bool ApplyBlockResolution(int n);
    // Replaces mask 1 alone from the block's Mask1 slot, whose resolution in
    // the axis order of the held voxels must be m_Resolution. A failure keeps the previous
    // mask on the host and on the device.
    bool ReloadMask1(ScenePreset& scene);
    // Write directory/name.info and directory/name.raw from a mask's voxels.
    bool SaveMask1Volume(const std::string& directory, const std::string& name) const;
    bool SaveMask2Volume(const std::string& directory, const std::string& name) const;

    // The sampled channel record of Intensity, Mask1 or Mask2; null otherwise.
    VolumeChannelData* SampledChannel(int channel);
    const VolumeChannelData* SampledChannel(int channel) const;
};

static_assert(std::is_trivially_copyable_v<VolumeInfo>, "VolumeInfo is copied byte for byte to the device");

// The per-voxel passes of the loader, usable on any voxel array.
namespace VolumeInfoOps {

// Histogram rule for the maximum that is published with the bins.
enum class HistogramMaxRule {
    // Whenever a bin value is at least the running maximum, the maximum becomes
    // that value + 1 (the intensity channel).
    RunningPlusOne,
    // The largest bin value (gradient magnitude and masks).
    Largest,
};

// Fills `binCount` bins with log2(count + 1) of the voxels in 256 bins of equal
// width over [min, max] (bins beyond 255, and values reaching 256 widths, go
// into bin 255, or the last bin when there are fewer); NaN voxels are not
// counted. Returns the maximum by `rule`. The 16-bit form serves the real-time
// scene's volume.
float buildHistogram(const float* data, uint64_t count, float min, float max, float* bins, uint32_t binCount,
                     HistogramMaxRule rule);
float buildHistogram(const int16_t* data, uint64_t count, float min, float max, float* bins, uint32_t binCount,
                     HistogramMaxRule rule);

// Gradient magnitude of `intensity` into `gradient` (both X·Y·Z).
void gradientMagnitude(const float* intensity, const uint3& resolution, float* gradient);

}  // namespace VolumeInfoOps

}  // namespace MorvaneAlgorithm
