#pragma once
// Shape presets of the scene description: triangle meshes read from model files,
// single spheres and random clouds of spheres, kept in groups. The medical groups
// are placed with the volume, carry a JSON form and are checked before a scene is
// built; the scene-space groups are only counted. All records are plain values.
//
// JSON readers apply each key only when it is present with the expected JSON type.
// Vectors travel as "x,y,z" and "x,y" texts. A malformed vector text makes the
// record reader log the parser's message and return false; the group reader then
// logs which record failed and returns false, keeping the records read before it.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "MorvaneAlgorithm/Device/VectorTypes.h"
#include "MorvaneAlgorithm/Shape/Bounds3.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"

namespace MorvaneAlgorithm {

// One placement: Translate * Scale * RotateX * RotateY.
struct SurfaceInitialTransform {
    float3 Translate{0.0f, 0.0f, 0.0f};
    float2 RotateXY{0.0f, 0.0f};  // degrees about X, then about Y
    float3 Scale{1.0f, 1.0f, 1.0f};

    bool FromJson(const nlohmann::json& j);
    nlohmann::json ToJson() const;
};

// One model file of a mesh group.
struct MedicalMeshDataPreset {
    std::string materialName;
    std::string filePath;
    int32_t pathType = PathType::None;
    float3 Translate{0.0f, 0.0f, 0.0f};
    float2 RotateXY{0.0f, 0.0f};
    float3 Scale{1.0f, 1.0f, 1.0f};

    bool FromJson(const nlohmann::json& j);
    nlohmann::json ToJson() const;
};

// A mesh group: one hierarchy over the triangles of its files, one instance per placement.
struct MedicalMeshDataPresetGroup {
    std::vector<SurfaceInitialTransform> initialTransform;
    std::vector<MedicalMeshDataPreset> MedicalMeshData;
    int32_t aggregateIndex;  // written by the shape container when it builds the group
    bool show;
    bool changed;  // set by the shape panel after an edit, cleared by the container
    std::string renderingMeshEdgeMode;  // "OnlyMesh", "OnlyEdge" or "MeshAndEdge"
    float3 edgeColor;
    float edgeWidth;

    MedicalMeshDataPresetGroup() { Reset(); }

    // Empties both lists and restores every other field to its default.
    void Reset();
    // Logs "pathType cannot be none" for the first mesh whose path type is None and,
    // independently, an invalid edge mode; false when either was logged.
    bool Inspect() const;
    // Only the placements and the mesh list travel; a key holding an array replaces
    // its list.
    bool FromJson(const nlohmann::json& j);
    nlohmann::json ToJson() const;
};

struct MedicalSphereDataPreset {
    std::string materialName;
    float3 center{0.0f, 0.0f, 0.0f};
    float radius = 10.0f;
    // Initial state of the shape panel's "Show Sphere" box; no scene file reads or
    // writes it.
    bool visible = true;

    bool FromJson(const nlohmann::json& j);
    nlohmann::json ToJson() const;
};

// A cloud of `count` spheres with random centres in `centerBound` and radii in
// [radiusMin, radiusMax], generated when the scene is initialised.
struct MedicalSphereArrayDataPreset {
    std::string materialName;
    float radiusMin = 0.1f;
    float radiusMax = 1.0f;
    Bounds3 centerBound{float3{-10.0f, -10.0f, -10.0f}, float3{10.0f, 10.0f, 10.0f}};
    uint32_t count = 10;  // at most 10000
    float3 Translate{0.0f, 0.0f, 0.0f};
    float2 RotateXY{0.0f, 0.0f};
    // As MedicalSphereDataPreset::visible.
    bool visible = true;

    bool FromJson(const nlohmann::json& j);
    nlohmann::json ToJson() const;
};

struct MedicalSphereDataPresetGroup {
    SurfaceInitialTransform initialTransform;  // the group's single instance
    std::vector<MedicalSphereDataPreset> MedicalSphereData;
    std::vector<MedicalSphereArrayDataPreset> MedicalSphereArrayData;
    int32_t aggregateIndex = 0;
    bool show = true;
    bool changed = false;

    // Checks the sphere arrays in order and stops at the first failing one; a
    // radius or bound that is not a finite number fails like a reversed range.
    bool Inspect() const;
    bool FromJson(const nlohmann::json& j);
    nlohmann::json ToJson() const;
};

// Scene-space groups: the scene reader accepts their elements without reading them
// and the JSON document keeps only their number. Nothing fills, checks or builds
// their entries.
struct SceneMeshDataPresetGroup {
    struct Entry {
        std::string first;
        std::string second;
    };
    std::vector<Entry> entries;
};

struct SceneSphereDataPresetGroup {
    struct Entry {
        std::string name;
    };
    std::vector<Entry> entries;
    std::vector<float> values;
};

}  // namespace MorvaneAlgorithm
