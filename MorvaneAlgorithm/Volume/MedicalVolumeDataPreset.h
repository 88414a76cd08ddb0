#pragma once
// Volume block of the scene description: which files make up the volume, how the
// voxels are conditioned when loaded (clamp window, gradient limit, spacing
// scale, resize), how the volume is placed (axis order, mirroring, rotation,
// translation, sub-box), how the mouse turns it, which traversal and effects the
// renderer applies, and the octree settings. After a load it also carries what
// the loader found (loaded resolution and spacing, channel histograms).
//
// The block is filled by the scene readers, checked and resolved once by
// Inspect, read by the volume loaders, and edited in place by the panels, the
// display widget and the render loop, which raise the matching change flag after
// each edit. Log lines name "MorvaneAlgorithm/Volume/Volume".
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "MorvaneAlgorithm/Device/VectorTypes.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Volume/Octree.h"
#include "MorvaneAlgorithm/Volume/VolumeFile.h"
#include "MorvaneAlgorithm/Volume/VolumeHistogram.h"
#include "MorvaneAlgorithm/Volume/VolumeReorder.h"

namespace MorvaneAlgorithm {

// Ray traversal of the volume renderers.
struct VolumeTraversal {
    enum : int32_t { Traversal_Voxel = 0, Traversal_3D_DDA = 1, Traversal_Octree = 2 };
};

// Rendered sub-box of the volume in normalised coordinates; valid when start <
// end on every axis and both lie in [0, 1].
struct VolumeBound {
    float3 start;
    float3 end;
};

struct MedicalVolumeDataPreset {
    // Files of the volume, as the scene names them.
    std::vector<VolumeFile> DataFiles;
    // Resolved file of each channel, indexed by VolumeType; filled by Inspect and
    // PrepareReload.
    std::array<VolumeChannelFile, 4> ChannelFiles;
    // Overall resolution and voxel size of the raw data.
    uint3 Resolution;
    float3 VoxelSpacing;
    // File or folder dropped on the render view.
    std::string ReloadPath;
    // Resolution and spacing of the loaded volume as the loader wrote them back;
    // Reset leaves them alone.
    uint3 LoadedResolution{0, 0, 0};
    float3 LoadedSpacing{0.0f, 0.0f, 0.0f};
    VolumeHistogram Histogram;
    ::MorvaneAlgorithm::OctreeAttribute OctreeAttribute;
    // Factor applied to the voxel spacing on loading.
    float SpacingScale;
    // Resampling factor on loading (1 = none); with ReCalculateVoxelSpacing the
    // spacing is divided by it afterwards.
    float ResizeScale;
    bool ReCalculateVoxelSpacing;
    // Largest gradient magnitude.
    float GradientClamp;
    int32_t Structure;          // VolumeStructure
    int32_t VolumeSamplingWay;  // VolumeTraversal
    int32_t DDALevel;
    float ContourScale;
    // Degrees of rotation per pixel of mouse drag; whether the drag goes through
    // the render loop's inertia, and the inertia's decay per applied step (the
    // loop decays by at most 0.99, so the motion always stops). The render loop
    // reads the two scales on every pass without the edit lock: the volume panel
    // stores them (under the lock) with StoreShared and the readers load them with
    // LoadShared (Utility/SharedValue.h).
    float RotateScale;
    bool UseRotateMomentum;
    float MomentumScale;
    // Window (x min, y max) into which the intensity is clamped on loading.
    float2 IntensityClamp;
    // Axis order of the loaded data (new axis i is file axis Permute[i]) and the
    // mirrored axes (1 = mirrored), accumulated over all edits.
    uint3 Permute;
    uint3 Flip;
    // The reordering that the voxels a scene holds still wait for: every accepted
    // edit since the scene last took it (TakePendingReorder) or loaded the volume
    // (TakePlacement), composed in the order of the edits (VolumeReorder).
    uint3 PermuteRequest;
    uint3 FlipRequest;
    // Rotation about X and about Y in degrees, each kept in [-180, 180] by the
    // mouse. Part of the scene's pose (Scene/PoseEdits.h).
    float2 RotateXY;
    float3 Translate;
    // Starts as the empty box; Reset gives the whole volume.
    VolumeBound Bound{{900000.0f, 900000.0f, 900000.0f}, {-900000.0f, -900000.0f, -900000.0f}};
    // Grid cells per axis drawn into the intensity (0 = none) and their line width.
    uint3 Grid;
    int32_t GridThickness;
    // Edge of the blocks of the coarse block look (1 = off).
    int32_t BlockResolution;
    // Scales of the four perturbation noise volumes.
    std::array<float, 4> Perturbation;

    MedicalVolumeDataPreset();
    ~MedicalVolumeDataPreset();
    // Copied by a render loop, which works on a copy of the block taken under the
    // scene's edit lock (Scene/PresetCopy.h).
    MedicalVolumeDataPreset(const MedicalVolumeDataPreset&) = default;
    MedicalVolumeDataPreset& operator=(const MedicalVolumeDataPreset&) = default;

    // Every member to its default, except LoadedResolution and LoadedSpacing; the
    // file list and the histogram bins are released.
    void Reset();
    // Empties the file list, clears the channel slots and releases the histogram bins.
    void ClearData();
    // Clears the channel slots and zeroes Resolution and VoxelSpacing.
    void ClearChannelSlots();

    // Checks the block and resolves DataFiles into ChannelFiles; relative paths
    // are joined to `relativeRoot`, demo paths to `demoRoot`. Meant for a fresh
    // or reset block: a slot that is already filled counts as defined twice.
    // Stops at the first fault (logged) and returns false; what was resolved up
    // to then stays.
    bool Inspect(const std::string& relativeRoot, const std::string& demoRoot);

    nlohmann::json ToJson() const;
    // Applies the keys present with the expected types; the others keep their
    // members. A malformed file entry or vector text logs and returns false, with
    // what was read before it kept.
    bool FromJson(const nlohmann::json& block);

    // Turns ReloadPath (a ".info" description or a DICOM folder) into channel
    // files. On true, `fullReload` says whether the whole volume is reloaded or
    // only its Mask1; on false nothing was changed.
    bool PrepareReload(bool& fullReload);

    // Turns the volume by a mouse drag in pixels (vertical: upwards, horizontal:
    // rightwards), RotateScale degrees per pixel.
    void RotateByMouse(float vertical, float horizontal);
    void SetRotateXY(float x, float y);

    // The edits of the placement. The panel makes them under the scene's edit
    // lock (ScenePreset::m_EditMutex), under which a scene takes what is pending.
    //
    // Mirrors the sub-box along the flagged axes and toggles those axes of Flip,
    // and adds the mirroring to the pending reordering. Refused (false, nothing
    // changed) when Bound is not valid.
    bool ApplyFlip(const uint3& flags);
    // Reorders the axes of the sub-box, of Permute and of Flip by `request` (new
    // axis i is current axis request[i]: a mirrored axis stays mirrored where it
    // goes), and adds the reordering to the pending one. Refused (false, nothing
    // changed) when Bound is not valid or the request is no permutation of 0, 1, 2.
    bool ApplyPermute(const uint3& request);
    // Reorders the sub-box by `permutation` after checking the box and the
    // permutation; false, with the box unchanged, when either is not valid.
    bool PermuteBound(const uint3& permutation);

    // Placement and pending reordering as VolumeReorder; all of these want the
    // scene's edit lock held. The placement the files get when loaded now.
    VolumeReorder Placement() const;
    VolumeReorder PendingReorder() const;
    // The placement of the voxels a scene holds: Placement without the pending part.
    VolumeReorder HeldPlacement() const;
    // A load of the volume files: the placement they get, which includes what was
    // pending, so nothing is left pending.
    VolumeReorder TakePlacement();
    // The scene update: what is pending, with the sub-box it leads to, and
    // nothing left pending.
    struct TakenReorder {
        VolumeReorder reorder;
        VolumeBound bound;
    };
    TakenReorder TakePendingReorder();
    // A taken reordering that could not be applied (the voxels stayed as they
    // were) comes first again, before what was added meanwhile.
    void ReturnPendingReorder(const VolumeReorder& taken);
    // A load from a copy of this block placed the new voxels with the copy's
    // placement, which held `loaded`, the reordering pending when the copy was
    // taken: that part no longer waits, and what was added since waits for the
    // new voxels.
    void SettleLoadedReorder(const VolumeReorder& loaded);

    // Interpolation of a channel: its slot and its raw and DICOM file entries.
    void SetInterpolation(int32_t channel, const std::string& name);
    // The slot's interpolation name for Intensity, Mask1 and Mask2; "TriLinear"
    // for any other channel.
    std::string GetInterpolationName(int32_t channel) const;

    // Writes folder + "/" + fileName as a motion file of 360 volume poses, turning
    // about Y one degree per line from the current rotation.
    bool WriteSelfRotationMotion(const std::string& folder, const std::string& fileName) const;

private:
    // `edit` after the placement and after the pending reordering alike.
    void AddEdit(const VolumeReorder& edit);
    // PermuteRequest and FlipRequest from `pending`.
    void SetPendingReorder(const VolumeReorder& pending);
};

}  // namespace MorvaneAlgorithm
