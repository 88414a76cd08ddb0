/*
 * Holds the volume block's settings, resolves them into per-channel files, and keeps its placement
 * in step with a queue of reorderings that the held voxels still wait for. Reset and ClearData
 * bring the block back to defaults, and FromJson and ToJson move it to and from a scene's JSON.
 * Inspect is meant for a freshly read block: it settles one resolution and spacing, then fills
 * ChannelFiles from DataFiles. PrepareReload fills the same slots from a dropped path instead.
 * ApplyFlip and ApplyPermute go through AddEdit, which composes each edit onto both Permute/Flip
 * and PermuteRequest/FlipRequest. Take, Return and Settle then move that pending part between the
 * block and a scene.
 */
#include "MorvaneAlgorithm/Volume/MedicalVolumeDataPreset.h"

#include <exception>
#include <fstream>

#include <nlohmann/json.hpp>

#include "MorvaneAlgorithm/Utility/PresetJson.h"
#include "MorvaneAlgorithm/Utility/FileSystem.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Utility/SharedValue.h"
#include "MorvaneAlgorithm/Utility/Transform.h"
#include "MorvaneAlgorithm/Utility/VectorPredicates.h"
#include "MorvaneAlgorithm/Utility/VectorString.h"
#include "MorvaneAlgorithm/Volume/DicomSeriesCount.h"
#include "MorvaneAlgorithm/Volume/VolumeArrayOps.h"
#include "MorvaneAlgorithm/Volume/VolumeInfoFile.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Volume/Volume";

// The slices a dropped DICOM folder must hold to replace the volume.
constexpr size_t kDroppedSeriesSlices = 2;

// Element by axis index: 0 x, 1 y, anything else z.
float elementAt(const float3& v, unsigned int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }
unsigned int elementAt(const uint3& v, unsigned int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }
// Writable overload, so ApplyFlip can rewrite one corner component in place.
float& elementAt(float3& v, unsigned int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

// New element i is v[p[i]]; for v = (1, 2, 3) and p = (2, 0, 1) the result is (3, 1, 2).
float3 permuted(const float3& v, const uint3& p) {
    return float3{elementAt(v, p.x), elementAt(v, p.y), elementAt(v, p.z)};
}

// Written so that a NaN corner makes the box invalid.
bool boundIsValid(const VolumeBound& bound) {
    for (unsigned int axis = 0; axis < 3; ++axis) {
        const float start = elementAt(bound.start, axis);
        const float end = elementAt(bound.end, axis);
        // The test is strict, so start 0.2 with end 0.2 rejects a box of zero thickness, and end
        // 1.0 is still accepted.
        if (!(start < end && start >= 0.0f && end <= 1.0f)) return false;
    }
    return true;
}

// Logs once on failure, so Inspect, ApplyFlip and PermuteBound only need to return.
bool checkBound(const VolumeBound& bound) {
    if (boundIsValid(bound)) return true;
    MV_LOG_ERROR("invalid bound in MedicalVolumeDataPreset");
    return false;
}

// GradientMagnitude is not a data channel: it has no file of its own and is marked present by
// Inspect.
bool isDataChannel(int32_t channel) {
    return channel == VolumeType::Intensity || channel == VolumeType::Mask1 || channel == VolumeType::Mask2;
}

// Any channel other than Intensity and Mask1 falls to the mask2 text.
const char* duplicateMessage(int32_t channel) {
    switch (channel) {
        case VolumeType::Intensity: return "Repeatedly defining intensity data";
        case VolumeType::Mask1: return "Repeatedly defining mask1 data";
        default: return "Repeatedly defining mask2 data";
    }
}

// Relative names join relativeRoot with "/", so "scenes" and "a.raw" give "scenes/a.raw". Any
// other path type uses the name as given.
std::string resolvePath(int32_t pathType, const std::string& name, const std::string& relativeRoot,
                        const std::string& demoRoot) {
    switch (pathType) {
        case PathType::Relative: return relativeRoot + "/" + name;
        case PathType::Demo: return demoRoot + "/" + name;
        default: return name;
    }
}

// The size test keeps compare in range for names shorter than the suffix. The match is
// case-sensitive.
bool endsWithInfo(const std::string& path) {
    const std::string suffix = ".info";
    return path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// "a,b,c" text of a key; a malformed text throws from the parser.
bool readUInt3(const nlohmann::json& j, const char* key, uint3& out) {
    // A missing or non-string key returns false with `out` untouched, which lets FromJson keep the
    // member's previous value.
    const nlohmann::json* v = PresetJson::Find(j, key);
    if (v == nullptr || !v->is_string()) return false;
    out = parseUInt3(v->get<std::string>());
    return true;
}

// The member `key` of `j` when it is an object, else nullptr.
const nlohmann::json* findObject(const nlohmann::json& j, const char* key) {
    const nlohmann::json* v = PresetJson::Find(j, key);
    return v != nullptr && v->is_object() ? v : nullptr;
}

}  // namespace

// Reset gives defaults to every member that has no initializer in the declaration.
MedicalVolumeDataPreset::MedicalVolumeDataPreset() { Reset(); }

MedicalVolumeDataPreset::~MedicalVolumeDataPreset() { ClearData(); }

void MedicalVolumeDataPreset::Reset() {
    // Swapping with an empty vector releases the storage, not only the elements.
    std::vector<VolumeFile>().swap(DataFiles);
    for (VolumeChannelFile& slot : ChannelFiles) slot.Clear();
    // A zero component means "not known yet"; Inspect fills it from the files.
    Resolution = uint3{0, 0, 0};
    VoxelSpacing = float3{0.5f, 0.5f, 0.5f};
    ReloadPath.clear();
    Histogram.Release();
    OctreeAttribute.Reset();
    SpacingScale = 0.1f;
    ResizeScale = 1.0f;
    ReCalculateVoxelSpacing = true;
    GradientClamp = 2000.0f;
    Structure = VolumeStructure::Texture3D;
    VolumeSamplingWay = VolumeTraversal::Traversal_Voxel;
    DDALevel = 0;
    ContourScale = 4.0f;
    RotateScale = 0.1f;
    UseRotateMomentum = true;
    MomentumScale = 0.8f;
    IntensityClamp = float2{-2000.0f, 3000.0f};
    Permute = uint3{0, 1, 2};
    Flip = uint3{0, 0, 0};
    PermuteRequest = uint3{0, 1, 2};
    FlipRequest = uint3{0, 0, 0};
    RotateXY = float2{0.0f, 0.0f};
    Translate = float3{0.0f, 0.0f, 0.0f};
    // The whole volume, replacing the empty box that the declaration starts with.
    Bound = VolumeBound{float3{0.0f, 0.0f, 0.0f}, float3{1.0f, 1.0f, 1.0f}};
    Grid = uint3{0, 0, 0};
    GridThickness = 1;
    BlockResolution = 1;
    Perturbation = {0.0f, 0.0f, 0.0f, 0.0f};
}

// Unlike Reset, this keeps every setting and drops only the files, the slots and the histogram
// bins.
void MedicalVolumeDataPreset::ClearData() {
    std::vector<VolumeFile>().swap(DataFiles);
    for (VolumeChannelFile& slot : ChannelFiles) slot.Clear();
    Histogram.Release();
}

// Zeroing lets PrepareReload take Resolution and VoxelSpacing from the new files alone.
void MedicalVolumeDataPreset::ClearChannelSlots() {
    for (VolumeChannelFile& slot : ChannelFiles) slot.Clear();
    Resolution = uint3{0, 0, 0};
    VoxelSpacing = float3{0.0f, 0.0f, 0.0f};
}

bool MedicalVolumeDataPreset::Inspect(const std::string& relativeRoot, const std::string& demoRoot) {
    // With no files, none of the checks below run and the gradient slot is not marked.
    if (DataFiles.empty()) return true;

    // One overall resolution for every raw file: given by the block, or taken
    // from the raw files that state theirs.
    const char* inconsistent = "volumeFile[i].resolution_load is inconsistent with the overall resolution_load";
    // With a full overall resolution, raw files that lack one take it, and the others must match.
    // With (512, 512, 100), a file of (0, 0, 0) gets (512, 512, 100), while one of (512, 512, 99)
    // is refused.
    if (!hasZero(Resolution)) {
        for (VolumeFile& file : DataFiles) {
            if (file.fileType != VolumeFileType::raw) continue;
            if (hasZero(file.resolution)) {
                file.resolution = Resolution;
            } else if (differs(file.resolution, Resolution)) {
                MV_LOG_ERROR(inconsistent);
                return false;
            }
        }
    } else {
        // With no overall resolution, the last raw file that states a full one sets it. The loop
        // after this one then refuses any raw file that differs from it.
        for (const VolumeFile& file : DataFiles) {
            if (file.fileType == VolumeFileType::raw && !hasZero(file.resolution)) Resolution = file.resolution;
        }
        for (const VolumeFile& file : DataFiles) {
            if (file.fileType == VolumeFileType::raw && differs(file.resolution, Resolution)) {
                MV_LOG_ERROR(inconsistent);
                return false;
            }
        }
    }

    // Validation runs after the resolutions are filled, so a raw file without its own resolution
    // is judged with the overall one.
    for (size_t i = 0; i < DataFiles.size(); ++i) {
        if (!DataFiles[i].Validate()) {
            MV_LOG_ERROR("invalid volumeFile[" + std::to_string(i) + "] in MedicalVolumeDataPreset");
            return false;
        }
    }

    // Splits the list into all raw, mixed, or no raw file at all; an empty list never gets here.
    bool allRaw = true;
    bool anyRaw = false;
    for (const VolumeFile& file : DataFiles) {
        const bool raw = file.fileType == VolumeFileType::raw;
        allRaw = allRaw && raw;
        anyRaw = anyRaw || raw;
    }
    if (allRaw) {
        // Written with negation so that a NaN counts as invalid. Bad spacing is only logged and
        // replaced by 0.5, not refused.
        if (!(VoxelSpacing.x > 0.0f) || !(VoxelSpacing.y > 0.0f) || !(VoxelSpacing.z > 0.0f)) {
            MV_LOG_ERROR("If all of them are raw files, voxelPacing_load must provide valid initialization values.");
            VoxelSpacing = float3{0.5f, 0.5f, 0.5f};
        }
        if (hasZero(Resolution)) {
            MV_LOG_ERROR("If all of them are raw files, resolution_load must provide valid initialization values.");
            return false;
        }
    } else if (!anyRaw) {
        // With no raw file, the first info file sets the resolution through the hasZero test
        // below.
        Resolution = uint3{0, 0, 0};
    }

    for (const VolumeFile& file : DataFiles) {
        // DICOM entries are named by their folder, all other kinds by their file path.
        const std::string& name = file.fileType == VolumeFileType::dcms ? file.fileDir : file.filePath;
        const std::string fullPath = resolvePath(file.pathType, name, relativeRoot, demoRoot);
        switch (file.fileType) {
            case VolumeFileType::raw:
            case VolumeFileType::dcms: {
                // Validate admitted only the three data channels for these kinds.
                VolumeChannelFile& slot = ChannelFiles[static_cast<size_t>(file.volumeType)];
                // A second file for the same channel is refused, and so is a slot already filled
                // before Inspect ran.
                if (slot.present) {
                    MV_LOG_ERROR(duplicateMessage(file.volumeType));
                    return false;
                }
                slot.fileType = file.fileType;
                slot.interpolation = file.interpolation;
                slot.resolution = file.resolution;
                slot.present = true;
                if (file.fileType == VolumeFileType::raw) {
                    slot.dataFormat = file.dataFormat;
                    slot.filePath = fullPath;
                } else {
                    slot.fileDir = fullPath;
                }
                break;
            }
            case VolumeFileType::info: {
                std::vector<VolumeFile> described;
                float3 spacing{0.0f, 0.0f, 0.0f};
                // An info file that describes no entries counts as a failed read.
                if (!readVolumeInfoFile(fullPath, described, spacing) || described.empty()) {
                    MV_LOG_ERROR("Info file load error!");
                    return false;
                }
                // Only the first described entry's resolution is compared or taken.
                if (hasZero(Resolution)) {
                    Resolution = described.front().resolution;
                } else if (differs(described.front().resolution, Resolution)) {
                    MV_LOG_ERROR(
                        "The resolution of the newly loaded volume data is inconsistent with that of the already "
                        "loaded data");
                    return false;
                }
                // A spacing mismatch only warns, and the spacing already held is kept.
                if (hasZero(VoxelSpacing)) {
                    VoxelSpacing = spacing;
                } else if (differs(spacing, VoxelSpacing)) {
                    MV_LOG_WARNING(
                        "The voxel spacing of the newly loaded volume data is inconsistent with that of the already "
                        "loaded data");
                }
                for (const VolumeFile& entry : described) {
                    // The reader describes only Intensity and Mask1 entries.
                    VolumeChannelFile& slot = ChannelFiles[static_cast<size_t>(entry.volumeType)];
                    if (slot.present) {
                        MV_LOG_ERROR(duplicateMessage(entry.volumeType));
                        return false;
                    }
                    slot.AssignRawFile(entry);
                }
                break;
            }
            case VolumeFileType::nii: MV_LOG_ERROR("nii fileType is not supported"); return false;
            default: MV_LOG_ERROR("Unsupported volume data file type"); return false;
        }
    }

    // The gradient magnitude is computed by the loader; it has no file.
    ChannelFiles[VolumeType::GradientMagnitude].present = true;
    // The gradient slot is marked present and trilinear even though no file backs it.
    ChannelFiles[VolumeType::GradientMagnitude].interpolation = InterpolationType::TriLinear;

    // Range tests are written so that a NaN fails them.
    if (!(IntensityClamp.x < IntensityClamp.y)) {
        MV_LOG_ERROR("invalid dataClamp range in MedicalVolumeDataPreset");
        return false;
    }
    if (!(GradientClamp > 0.0f)) {
        MV_LOG_ERROR("invalid MaxGradientMagnitude in MedicalVolumeDataPreset");
        return false;
    }
    if (!(ResizeScale > 0.0f)) {
        MV_LOG_ERROR("invalid ResizeScale in MedicalVolumeDataPreset");
        return false;
    }
    if (!(SpacingScale > 0.0f)) {
        MV_LOG_ERROR("invalid Scale in MedicalVolumeDataPreset");
        return false;
    }
    if (!checkBound(Bound)) return false;
    if (!isPermutation(Permute)) {
        MV_LOG_ERROR("invalid permute in MedicalVolumeDataPreset");
        return false;
    }
    // The octree attribute must pass Octree::CheckTopLevel; this is the last check before success.
    if (!Octree::CheckTopLevel(OctreeAttribute)) {
        MV_LOG_ERROR("invalid octree in MedicalVolumeDataPreset");
        return false;
    }
    return true;
}

// Vectors are written as text, which FromJson reads back through the same format. RotateScale,
// Grid, Perturbation, the traversal settings and the histogram are not written.
nlohmann::json MedicalVolumeDataPreset::ToJson() const {
    using json = nlohmann::json;
    json j = json::object();
    json files = json::array();
    for (const VolumeFile& file : DataFiles) files.push_back(file.ToJson());
    j["DataFiles"] = std::move(files);
    json clamp = json::object();
    clamp["min"] = IntensityClamp.x;
    clamp["max"] = IntensityClamp.y;
    j["IntensityClamp"] = std::move(clamp);
    j["GradientClamp"] = GradientClamp;
    j["ContourScale"] = ContourScale;
    j["RotateXY"] = formatFloat2(RotateXY);
    j["Translate"] = formatFloat3(Translate);
    j["Permute"] = formatUInt3(Permute);
    j["Flip"] = formatUInt3(Flip);
    const bool octree = Structure == VolumeStructure::Octree;
    // Any structure other than Octree is written as "Texture3D". The octree attribute is written
    // only in the Octree case.
    j["Structure"] = octree ? "Octree" : "Texture3D";
    if (octree) {
        json attribute = json::object();
        attribute["topLevel"] = OctreeAttribute.topLevel;
        j["OctreeAttribute"] = std::move(attribute);
    }
    json dim = json::object();
    dim["SpacingScale"] = SpacingScale;
    dim["VoxelSpacing"] = formatFloat3(VoxelSpacing);
    dim["Resolution"] = formatUInt3(Resolution);
    j["DataDim"] = std::move(dim);
    json bound = json::object();
    bound["start"] = formatFloat3(Bound.start);
    bound["end"] = formatFloat3(Bound.end);
    j["Bound"] = std::move(bound);
    j["ResizeScale"] = ResizeScale;
    j["ReCalculateVoxelSpacing"] = ReCalculateVoxelSpacing;
    return j;
}

bool MedicalVolumeDataPreset::FromJson(const nlohmann::json& block) {
    using namespace PresetJson;
    const json* files = Find(block, "DataFiles");
    // DataFiles is replaced only when the key holds an array; otherwise the list already held
    // stays.
    if (files != nullptr && files->is_array()) {
        std::vector<VolumeFile>().swap(DataFiles);
        for (const json& element : *files) {
            VolumeFile file;
            // On a bad entry, DataFiles keeps the entries read before it, and none of the other
            // keys are applied.
            if (!file.FromJson(element)) {
                MV_LOG_ERROR("Error: Failed to recover VolumeFile from JSON.");
                return false;
            }
            DataFiles.push_back(file);
        }
    }
    // The vector readers throw on malformed text. The catch turns that into a logged false,
    // keeping the members read before the fault.
    try {
        if (const json* clamp = findObject(block, "IntensityClamp")) {
            ReadFloat(*clamp, "min", IntensityClamp.x);
            ReadFloat(*clamp, "max", IntensityClamp.y);
        }
        ReadFloat(block, "GradientClamp", GradientClamp);
        ReadFloat(block, "ContourScale", ContourScale);
        ReadFloat2(block, "RotateXY", RotateXY);
        ReadFloat3(block, "Translate", Translate);
        // The bool result is ignored: a missing key simply keeps the current axis order.
        readUInt3(block, "Permute", Permute);
        readUInt3(block, "Flip", Flip);
        std::string structure;
        if (ReadString(block, "Structure", structure)) Structure = volumeStructureFromName(structure);
        // Compares against Structure as just read, or as already held when the key is absent.
        if (Structure == VolumeStructure::Octree) {
            if (const json* attribute = findObject(block, "OctreeAttribute")) {
                const json* topLevel = Find(*attribute, "topLevel");
                // Only integer JSON numbers are taken; any other type keeps the current top level.
                if (topLevel != nullptr && topLevel->is_number_integer()) {
                    OctreeAttribute.topLevel = ToUInt32Wrapping(*topLevel);
                }
            }
        }
        if (const json* dim = findObject(block, "DataDim")) {
            ReadFloat(*dim, "SpacingScale", SpacingScale);
            ReadFloat3(*dim, "VoxelSpacing", VoxelSpacing);
            readUInt3(*dim, "Resolution", Resolution);
        }
        if (const json* bound = findObject(block, "Bound")) {
            ReadFloat3(*bound, "start", Bound.start);
            ReadFloat3(*bound, "end", Bound.end);
        }
        ReadFloat(block, "ResizeScale", ResizeScale);
        ReadBool(block, "ReCalculateVoxelSpacing", ReCalculateVoxelSpacing);
    } catch (const std::exception& e) {
        MV_LOG_ERROR(std::string("Load MedicalVolumeData json block error: ") + e.what());
        return false;
    }
    return true;
}

bool MedicalVolumeDataPreset::PrepareReload(bool& fullReload) {
    // Stays false on every failure and on a mask-only reload.
    fullReload = false;
    // An existing ".info" file is tried first. Any other existing file falls through to the
    // directory test and fails.
    if (FileExists(ReloadPath) && endsWithInfo(ReloadPath)) {
        std::vector<VolumeFile> described;
        float3 spacing{0.0f, 0.0f, 0.0f};
        if (!readVolumeInfoFile(ReloadPath, described, spacing) || described.empty()) {
            MV_LOG_ERROR("Info file load error! Still rendering with previous data.");
            return false;
        }
        const VolumeFile* intensity = nullptr;
        const VolumeFile* mask = nullptr;
        // Takes the first Intensity entry and the first Mask1 entry; later entries of the same
        // type are ignored.
        for (const VolumeFile& entry : described) {
            if (entry.volumeType == VolumeType::Intensity && intensity == nullptr) intensity = &entry;
            if (entry.volumeType == VolumeType::Mask1 && mask == nullptr) mask = &entry;
        }
        if (intensity == nullptr) {
            // A mask for the volume on screen: it must fit the voxels the scene
            // holds, whose axes the held placement reordered (a reordering still
            // pending reaches the mask together with the voxels).
            if (differs(HeldPlacement().Resolution(described.front().resolution), LoadedResolution)) {
                MV_LOG_ERROR("Only mask1 is provided, but resolution is not the same as before, so load error.");
                return false;
            }
            // Only the Mask1 slot is replaced; the intensity slot, Resolution and VoxelSpacing
            // stay as they were.
            ChannelFiles[VolumeType::Mask1].AssignRawFile(described.front());
            return true;
        }
        fullReload = true;
        // Clearing first means a Mask1 or Mask2 slot from the previous volume cannot outlive the
        // reload.
        ClearChannelSlots();
        ChannelFiles[VolumeType::Intensity].AssignRawFile(*intensity);
        if (mask != nullptr) ChannelFiles[VolumeType::Mask1].AssignRawFile(*mask);
        // Resolution comes from the first described entry, whichever channel it is.
        Resolution = described.front().resolution;
        VoxelSpacing = spacing;
        return true;
    }
    if (DirectoryExists(ReloadPath)) {
        // The series reader decides what the folder holds: its slices (a file of
        // several frames gives one per frame), or its lines saying why nothing loads.
        DicomFolderSeries series;
        findDicomSeries(ReloadPath, series);
        // A folder yielding one slice is refused, since two are needed, and the block is not
        // changed.
        if (series.slices < kDroppedSeriesSlices) {
            MV_LOG_ERROR("There are not enough dcm slices available (" +
                         slicesFoundAndNeeded(series.slices, kDroppedSeriesSlices) +
                         "), still rendering with previous data");
            return false;
        }
        fullReload = true;
        ClearChannelSlots();
        // Only the intensity slot is filled. Resolution and VoxelSpacing stay zero from
        // ClearChannelSlots.
        VolumeChannelFile& slot = ChannelFiles[VolumeType::Intensity];
        slot.fileType = VolumeFileType::dcms;
        slot.fileDir = ReloadPath;
        slot.interpolation = InterpolationType::TriLinear;
        slot.present = true;
        return true;
    }
    MV_LOG_ERROR("Failed to load volume data, still rendering with previous data");
    return false;
}

void MedicalVolumeDataPreset::RotateByMouse(float vertical, float horizontal) {
    // The volume panel may change the scale while the render loop turns the volume.
    const float r = LoadShared(RotateScale);
    float p = RotateXY.x;
    float q = RotateXY.y;
    // Past the poles the view is upside down, so a rightward drag turns the
    // other way about Y.
    if (p > 90.0f || p < -90.0f) {
        // With RotateXY (95, 10), scale 0.1 and a horizontal drag of 50, Y becomes 10 − 5 = 5
        // rather than 15.
        q = q - r * horizontal;
    } else {
        q = q + r * horizontal;
    }
    p = p + r * vertical;
    // However large the step, both angles stay within [-180, 180].
    RotateXY = float2{WrapDegrees(p, 180.0f), WrapDegrees(q, 180.0f)};
}

void MedicalVolumeDataPreset::SetRotateXY(float x, float y) { RotateXY = float2{x, y}; }

// Any nonzero flag counts as set. An invalid box refuses the whole edit before any corner moves.
bool MedicalVolumeDataPreset::ApplyFlip(const uint3& flags) {
    if (!checkBound(Bound)) return false;
    for (unsigned int axis = 0; axis < 3; ++axis) {
        if (elementAt(flags, axis) == 0) continue;
        float& start = elementAt(Bound.start, axis);
        float& end = elementAt(Bound.end, axis);
        const float oldStart = start;
        // Mirrors the interval about 0.5: start 0.2 and end 0.7 become start 0.3 and end 0.8,
        // keeping start < end.
        start = 1.0f - end;
        end = 1.0f - oldStart;
    }
    AddEdit(VolumeReorder::Mirror(flags));
    return true;
}

bool MedicalVolumeDataPreset::ApplyPermute(const uint3& request) {
    // PermuteBound checks both the box and the request, so AddEdit runs only for a valid
    // permutation.
    if (!PermuteBound(request)) return false;
    AddEdit(VolumeReorder::Permutation(request));
    return true;
}

// The placement and the pending reordering take the same step, so the placement
// stays the held voxels' placement followed by what is pending.
void MedicalVolumeDataPreset::AddEdit(const VolumeReorder& edit) {
    // The edit comes after everything already applied, so the order of edits is kept in both
    // compositions.
    const VolumeReorder placement = Placement().Then(edit);
    Permute = placement.permute;
    Flip = placement.flip;
    SetPendingReorder(PendingReorder().Then(edit));
}

void MedicalVolumeDataPreset::SetPendingReorder(const VolumeReorder& pending) {
    PermuteRequest = pending.permute;
    FlipRequest = pending.flip;
}

bool MedicalVolumeDataPreset::PermuteBound(const uint3& permutation) {
    if (!checkBound(Bound)) return false;
    if (!isPermutation(permutation)) {
        MV_LOG_ERROR("invalid permute in MedicalVolumeDataPreset");
        return false;
    }
    Bound = VolumeBound{permuted(Bound.start, permutation), permuted(Bound.end, permutation)};
    return true;
}

VolumeReorder MedicalVolumeDataPreset::Placement() const { return VolumeReorder{Permute, Flip}; }

VolumeReorder MedicalVolumeDataPreset::PendingReorder() const { return VolumeReorder{PermuteRequest, FlipRequest}; }

// Removes the pending part from the end of the placement through its inverse. With nothing
// pending, the placement is already the held one.
VolumeReorder MedicalVolumeDataPreset::HeldPlacement() const {
    const VolumeReorder pending = PendingReorder();
    return pending.IsValid() ? Placement().Then(pending.Inverse()) : Placement();
}

VolumeReorder MedicalVolumeDataPreset::TakePlacement() {
    // The placement already contains what was pending, so clearing it here keeps the edit from
    // being applied twice.
    SetPendingReorder(VolumeReorder{});
    return Placement();
}

MedicalVolumeDataPreset::TakenReorder MedicalVolumeDataPreset::TakePendingReorder() {
    // The bound is captured together with the reorder, so the scene receives the box that matches
    // the reordered voxels.
    const TakenReorder taken{PendingReorder(), Bound};
    SetPendingReorder(VolumeReorder{});
    return taken;
}

void MedicalVolumeDataPreset::ReturnPendingReorder(const VolumeReorder& taken) {
    // One that is no reordering at all would never apply; it is not kept.
    if (!taken.IsValid()) return;
    // The taken part goes before what was added since, keeping the edits in the order they were
    // made.
    SetPendingReorder(taken.Then(PendingReorder()));
}

void MedicalVolumeDataPreset::SettleLoadedReorder(const VolumeReorder& loaded) {
    if (!loaded.IsValid()) return;
    // Strips `loaded` from the front: if pending is `loaded` followed by B, only B remains.
    SetPendingReorder(loaded.Inverse().Then(PendingReorder()));
}

void MedicalVolumeDataPreset::SetInterpolation(int32_t channel, const std::string& name) {
    // The name is converted once and used for every target below.
    const int32_t interpolation = interpolationFromName(name);
    if (isDataChannel(channel)) {
        // Only raw and DICOM entries of that channel change; info entries keep their own
        // interpolation.
        for (VolumeFile& file : DataFiles) {
            if (file.volumeType == channel &&
                (file.fileType == VolumeFileType::raw || file.fileType == VolumeFileType::dcms)) {
                file.interpolation = interpolation;
            }
        }
        ChannelFiles[static_cast<size_t>(channel)].interpolation = interpolation;
    } else if (channel == VolumeType::GradientMagnitude) {
        ChannelFiles[VolumeType::GradientMagnitude].interpolation = interpolation;
    }
}

std::string MedicalVolumeDataPreset::GetInterpolationName(int32_t channel) const {
    if (!isDataChannel(channel)) return "TriLinear";
    return interpolationToName(ChannelFiles[static_cast<size_t>(channel)].interpolation);
}

bool MedicalVolumeDataPreset::WriteSelfRotationMotion(const std::string& folder, const std::string& fileName) const {
    const std::string path = folder + "/" + fileName;
    // Binary mode: the CR LF line ends are written as they stand.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        MV_LOG_ERROR("Failed to open file");
        return false;
    }
    std::string text;
    // A size estimate for the 360 lines, so that appending does not reallocate repeatedly.
    text.reserve(360 * 48);
    for (int i = 0; i < 360; ++i) {
        text += "VolumeRotateXY ";
        text += formatFloat(RotateXY.x);
        text += ' ';
        text += formatFloat(RotateXY.y + static_cast<float>(i));
        text += " \r\n";
    }
    out << text;
    out.close();
    // Checked after close, so an error during the final flush is reported as well.
    if (out.fail()) {
        MV_LOG_ERROR("Failed to write file");
        return false;
    }
    return true;
}

}  // namespace MorvaneAlgorithm
