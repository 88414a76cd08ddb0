/*
 * Converts the shape preset records and their groups to and from nlohmann JSON, and checks groups
 * before use. Each record's FromJson runs its key reads inside readRecord, so an exception thrown
 * while reading becomes a logged false. The group readers pass each array key to readList, and
 * ToJson mirrors this through writeList with the same keys. The mesh group's Reset restores
 * defaults, and the two Inspect methods check values the JSON readers accept unchecked.
 */
#include "MorvaneAlgorithm/Shape/ShapePresets.h"

#include <cmath>
#include <exception>

#include <nlohmann/json.hpp>

#include "MorvaneAlgorithm/Utility/PresetJson.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Utility/VectorPredicates.h"
#include "MorvaneAlgorithm/Utility/VectorString.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Shape/ShapePresets";

using nlohmann::json;
using PresetJson::Find;

// Runs one record reader; a parser exception (malformed vector text) is logged
// with its own text and turns into false.
template <typename Fn>
bool readRecord(Fn&& fn) {
    // Reads run in order, and the first exception ends them, so later keys are not read.
    try {
        fn();
    } catch (const std::exception& e) {
        MV_LOG_ERROR(e.what());
        return false;
    }
    return true;
}

// Replaces `list` with the records read from `j[key]` when that is an array. The
// first record that fails stops the reading with `failure` logged; the records read
// before it stay.
template <typename Record>
bool readList(const json& j, const char* key, std::vector<Record>& list, const char* failure) {
    const json* a = Find(j, key);
    // A missing key, or one holding a non-array such as null, leaves the list as it was and counts
    // as success.
    if (a == nullptr || !a->is_array()) return true;
    // The list is cleared only once an array is confirmed, so an empty array [] yields an empty
    // list.
    list.clear();
    for (const json& element : *a) {
        Record r;
        if (!r.FromJson(element)) {
            MV_LOG_ERROR(failure);
            // Records appended before the failing one stay in the list, and later elements are
            // never read.
            return false;
        }
        list.push_back(std::move(r));
    }
    return true;
}

template <typename Record>
json writeList(const std::vector<Record>& list) {
    // Starting from json::array() makes an empty list write [] rather than null.
    json a = json::array();
    for (const Record& r : list) a.push_back(r.ToJson());
    return a;
}

}  // namespace

// ---- SurfaceInitialTransform ------------------------------------------------

bool SurfaceInitialTransform::FromJson(const json& j) {
    return readRecord([&] {
        PresetJson::ReadFloat3(j, "Translate", Translate);
        PresetJson::ReadFloat2(j, "RotateXY", RotateXY);
        PresetJson::ReadFloat3(j, "Scale", Scale);
    });
}

json SurfaceInitialTransform::ToJson() const {
    return {{"Translate", formatFloat3(Translate)}, {"RotateXY", formatFloat2(RotateXY)}, {"Scale", formatFloat3(Scale)}};
}

// ---- MedicalMeshDataPreset --------------------------------------------------

bool MedicalMeshDataPreset::FromJson(const json& j) {
    return readRecord([&] {
        PresetJson::ReadString(j, "materialName", materialName);
        PresetJson::ReadString(j, "filePath", filePath);
        std::string type;
        // pathType changes only when ReadString reports the key was read; otherwise it keeps its
        // current value.
        if (PresetJson::ReadString(j, "pathType", type)) pathType = pathTypeFromName(type);
        PresetJson::ReadFloat3(j, "Translate", Translate);
        PresetJson::ReadFloat2(j, "RotateXY", RotateXY);
        PresetJson::ReadFloat3(j, "Scale", Scale);
    });
}

json MedicalMeshDataPreset::ToJson() const {
    return {{"materialName", materialName},
            {"filePath", filePath},
            {"pathType", pathTypeToName(pathType)},
            {"Translate", formatFloat3(Translate)},
            {"RotateXY", formatFloat2(RotateXY)},
            {"Scale", formatFloat3(Scale)}};
}

// ---- MedicalMeshDataPresetGroup ---------------------------------------------

void MedicalMeshDataPresetGroup::Reset() {
    // Swapping with a temporary frees the vectors' capacity, which clear() would keep.
    std::vector<SurfaceInitialTransform>().swap(initialTransform);
    std::vector<MedicalMeshDataPreset>().swap(MedicalMeshData);
    aggregateIndex = 0;
    show = true;
    changed = false;
    renderingMeshEdgeMode = "OnlyMesh";
    edgeColor = make_float3(1.0f, 1.0f, 1.0f);
    edgeWidth = 1.0f;
}

// The loop stops at the first None, so that error is logged at most once. The edge mode is checked
// either way, so both errors can be logged in one call.
bool MedicalMeshDataPresetGroup::Inspect() const {
    bool ok = true;
    for (const MedicalMeshDataPreset& mesh : MedicalMeshData) {
        if (mesh.pathType == PathType::None) {
            MV_LOG_ERROR("pathType cannot be none");
            ok = false;
            break;
        }
    }
    if (!stringEquals(renderingMeshEdgeMode, "OnlyMesh", false) &&
        !stringEquals(renderingMeshEdgeMode, "OnlyEdge", false) &&
        !stringEquals(renderingMeshEdgeMode, "MeshAndEdge", false)) {
        MV_LOG_ERROR("Invalid renderingMeshEdgeMode in MedicalMeshDataPresetGroup");
        ok = false;
    }
    return ok;
}

bool MedicalMeshDataPresetGroup::FromJson(const json& j) {
    // The && short-circuits: if a placement fails, MedicalMeshData is not touched. Fields such as
    // show, edgeColor and renderingMeshEdgeMode are neither read nor written here.
    return readList(j, "initialTransform", initialTransform,
                    "Error: Failed to recover SurfaceInitialTransform from JSON.") &&
           readList(j, "MedicalMeshData", MedicalMeshData, "Error: Failed to recover MedicalMeshDataPreset from JSON.");
}

json MedicalMeshDataPresetGroup::ToJson() const {
    return {{"initialTransform", writeList(initialTransform)}, {"MedicalMeshData", writeList(MedicalMeshData)}};
}

// ---- MedicalSphereDataPreset ------------------------------------------------

bool MedicalSphereDataPreset::FromJson(const json& j) {
    return readRecord([&] {
        PresetJson::ReadString(j, "materialName", materialName);
        PresetJson::ReadFloat3(j, "center", center);
        PresetJson::ReadFloat(j, "radius", radius);
    });
}

json MedicalSphereDataPreset::ToJson() const {
    return {{"materialName", materialName}, {"center", formatFloat3(center)}, {"radius", radius}};
}

// ---- MedicalSphereArrayDataPreset -------------------------------------------

bool MedicalSphereArrayDataPreset::FromJson(const json& j) {
    return readRecord([&] {
        PresetJson::ReadString(j, "materialName", materialName);
        PresetJson::ReadFloat(j, "radiusMin", radiusMin);
        PresetJson::ReadFloat(j, "radiusMax", radiusMax);
        // count changes only when the key holds a JSON number; a string or null leaves it as it
        // was.
        if (const json* c = Find(j, "count"); c != nullptr && c->is_number()) count = PresetJson::ToUInt32Wrapping(*c);
        PresetJson::ReadFloat3(j, "Translate", Translate);
        PresetJson::ReadFloat2(j, "RotateXY", RotateXY);
        // A missing or null centerBound keeps the current bound, yet ToJson always writes it as an
        // object with Min and Max.
        if (const json* bound = Find(j, "centerBound"); bound != nullptr && !bound->is_null()) {
            PresetJson::ReadFloat3(*bound, "Min", centerBound.Min);
            PresetJson::ReadFloat3(*bound, "Max", centerBound.Max);
        }
    });
}

json MedicalSphereArrayDataPreset::ToJson() const {
    return {{"materialName", materialName},
            {"radiusMin", radiusMin},
            {"radiusMax", radiusMax},
            {"count", count},
            {"Translate", formatFloat3(Translate)},
            {"RotateXY", formatFloat2(RotateXY)},
            {"centerBound", {{"Min", formatFloat3(centerBound.Min)}, {"Max", formatFloat3(centerBound.Max)}}}};
}

// ---- MedicalSphereDataPresetGroup -------------------------------------------

bool MedicalSphereDataPresetGroup::Inspect() const {
    for (const MedicalSphereArrayDataPreset& a : MedicalSphereArrayData) {
        // The condition is negated so that NaN also fails, because every comparison with NaN is
        // false. Examples: radiusMin 0.5 with radiusMax 0.2 fails, radiusMin −1 fails, and
        // radiusMin 0 with radiusMax 0 passes. An infinite radiusMax fails through isfinite, and
        // an infinite radiusMin could only pass the order test with an infinite radiusMax.
        if (!(a.radiusMin >= 0.0f && a.radiusMin <= a.radiusMax) || !std::isfinite(a.radiusMax)) {
            MV_LOG_ERROR("The range definition of radius is incorrect");
            return false;
        }
        const float3& lo = a.centerBound.Min;
        const float3& hi = a.centerBound.Max;
        // Min equal to Max on an axis is allowed, giving a flat or point bound; Min greater than
        // Max on any axis, or a NaN or infinite corner, fails.
        if (!(lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z) || !isFinite(lo) || !isFinite(hi)) {
            MV_LOG_ERROR("The range definition of centerBound is incorrect");
            return false;
        }
        // A count of 10000 passes and 10001 fails.
        if (a.count > 10000u) {
            MV_LOG_ERROR("The count can not exceed 10000");
            return false;
        }
    }
    return true;
}

bool MedicalSphereDataPresetGroup::FromJson(const json& j) {
    // A failing placement returns before either sphere list is read.
    if (const json* t = Find(j, "initialTransform"); t != nullptr && !t->is_null()) {
        if (!initialTransform.FromJson(*t)) {
            MV_LOG_ERROR("Error: Failed to recover SurfaceInitialTransform from JSON.");
            return false;
        }
    }
    // The single spheres are read before the sphere arrays, and a failure in the first list leaves
    // the second untouched.
    return readList(j, "MedicalSphereData", MedicalSphereData,
                    "Error: Failed to recover MedicalSphereDataPreset from JSON.") &&
           readList(j, "MedicalSphereArrayData", MedicalSphereArrayData,
                    "Error: Failed to recover MedicalSphereArrayDataPreset from JSON.");
}

json MedicalSphereDataPresetGroup::ToJson() const {
    return {{"initialTransform", initialTransform.ToJson()},
            {"MedicalSphereData", writeList(MedicalSphereData)},
            {"MedicalSphereArrayData", writeList(MedicalSphereArrayData)}};
}

}  // namespace MorvaneAlgorithm
