#pragma once
// The volume of the real-time scene: the intensity channel and an optional first
// mask as signed 16-bit voxels (half the memory and bandwidth of the progressive
// scene's float volume), their histograms published into the scene description's
// volume block, one 16-bit 3-D texture per channel, and the placement of the
// volume in display and world space.
//
// The textures read normalised floats: a voxel v comes back as v / 32767 (−32768
// as −1), so a kernel recovers the voxel as sample × 32767 and normalises it as
// (v − min) · invRange. Textures use normalised coordinates and clamp addressing;
// voxel i of an axis sits at (i + 0.5) · m_InvResolution.
//
// Volume_rt is embedded in the real-time scene object, which is copied byte for
// byte to the device before every frame, so it is a trivially copyable aggregate
// of raw pointers and device handles with no destructor: its owner calls Release
// on every path (releasing twice is harmless). Host voxels are allocated with
// new[] and freed with delete[]; voxel (x, y, z) is data[x + X·(y + Y·z)].
//
// Volume space has its origin at the corner of voxel (0, 0, 0); display space
// centres the selected sub-box on the origin and rotates it (about Y, then X);
// world space adds the user translation (the same placement as the progressive
// scene's volume).
//
// Log lines name "MorvaneAlgorithm/RealTimeMoudle/Volume_rt".
#include <cstdint>
#include <type_traits>

#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Shape/Bounds3.h"
#include "MorvaneAlgorithm/Utility/Transform.h"
#include "MorvaneAlgorithm/Volume/VolumeReorder.h"

namespace MorvaneAlgorithm {

struct ScenePreset;

// One 16-bit voxel channel.
struct ShortChannelData {
    bool present = false;     // the block asked for the channel and loading began
    int16_t* data = nullptr;  // X·Y·Z voxels on the host, owned
    float min = 0.0f;         // smallest and largest voxel after loading
    float max = 0.0f;
    float range = 0.0f;
    float invRange = 0.0f;
};

struct Volume_rt {
    ShortChannelData m_Intensity;  // channel 0
    ShortChannelData m_Mask1;      // channel 2
    uint32_t m_HistogramBinCount = 256;
    // Histograms exist only while Initialize runs (published, then freed).
    float m_IntensityHistogramMax = 0.0f;
    float* m_IntensityHistogram = nullptr;
    float m_Mask1HistogramMax = 0.0f;
    float* m_Mask1Histogram = nullptr;
    // Device copies: one signed 16-bit channel of X × Y × Z each.
    DevArray_t m_IntensityArray = nullptr;
    DevTextureObject m_IntensityTexture = nullptr;
    DevArray_t m_Mask1Array = nullptr;
    DevTextureObject m_Mask1Texture = nullptr;
    // Device: per block of 8³ voxels the smallest and largest voxel of the block and
    // the voxels one step around it, as VolumeChannelData::blockRange keeps them
    // (in voxel units), so that marches can step over blocks that read zero
    // opacity. Made with each upload; null when it could not be made.
    float2* m_IntensityBlockRange = nullptr;
    float2* m_Mask1BlockRange = nullptr;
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
    // The scene renders on the device; without it no arrays or textures exist.
    bool m_IsGPU = false;

    // Loads the intensity and Mask1 channels named by the volume block of
    // `scene` (read, clamp the intensity, statistics, histograms), writes the
    // histograms and the loaded resolution and spacing (in file axis order) back
    // into the block, applies the block's placement (Permute and Flip, which
    // include what was pending) in one pass, uploads the channels
    // on the device and places the volume. False after a logged failure; what
    // was loaded before it stays until Release. Meant for a fresh object.
    bool Initialize(ScenePreset& scene);
    // Frees the voxels, histogram buffers, arrays and textures; the present
    // flags stay. A second call does nothing.
    void Release();

    // Placement after an edit of the block's Bound, RotateXY or Translate; voxels
    // and textures are untouched. Always true.
    bool UpdateBound(const ScenePreset& scene);
    bool UpdateRotation(const ScenePreset& scene);
    bool UpdateTranslation(const ScenePreset& scene);
    // Box, centre and all eight transforms from the block. Always true.
    bool UpdateTransforms(const ScenePreset& scene);
    // Both apply the block's pending reordering (every flip and permutation since
    // the last one, taken under the scene's edit lock) to the voxels, the
    // placement and the device copies in one pass; after a reordering of the
    // axes they write LoadedResolution and LoadedSpacing. They differ in the
    // message of a failure ("Flip and Permute error", "Permute error"): when the
    // voxels cannot be reordered nothing changes and the reordering stays
    // pending; a device array that cannot be rebuilt or filled gives false too.
    bool UpdateFlip(ScenePreset& scene);
    bool UpdatePermute(ScenePreset& scene);

    // Reorders the axes of the present channels and mirrors the new axes, in one
    // pass over each (VolumeReorder); resolution, spacing and their inverses
    // follow. All channels or none.
    bool ReorderChannels(const VolumeReorder& reorder);
    // The histogram of Intensity or Mask1 over its voxels and min..max into the
    // channel's histogram buffer, with its maximum (the largest bin).
    void BuildHistogram(int channel);
    // Array and texture of Intensity or Mask1 with the extent of m_Resolution,
    // normalised-float reads and the filter of the channel slot's interpolation.
    // Replaces an existing one. False (logged, nothing left allocated) on a
    // device failure.
    bool CreateTexture(int channel, const ScenePreset& scene);
    // Copies the channel's host voxels into its array; true when there is no
    // array. False (logged) when the copy fails.
    bool UploadVoxels(int channel);
    // The block ranges of the channels with a device array, from their host
    // voxels, after every upload; none when an upload failed (the device may then
    // hold other voxels than the host). A copy that fails leaves a channel without
    // them (logged). Marches over a channel without them sample every step.
    void UpdateBlockRanges(bool uploaded);
};

static_assert(std::is_trivially_copyable_v<Volume_rt>, "Volume_rt is copied byte for byte to the device");

}  // namespace MorvaneAlgorithm
