#pragma once
// The shapes of the progressive scene: up to ten bounding-volume hierarchies, one
// per medical mesh group and one for the first medical sphere group, and the
// aggregates that tell the renderers which hierarchy to draw and how (edge mode,
// edge colour, visibility). Each hierarchy carries its group's placements as
// instance transforms.
//
// Initialize builds everything from the scene description; three update operations
// copy the shape panel's edits of a group (display values, placements) into the
// container between frames, for the groups whose `changed` flag is set, and clear
// that flag; Release frees every hierarchy.
//
// Limits: 10 trees in all (mesh groups plus a first sphere group that holds any
// sphere or sphere array) and 10 placements per mesh group. Initialize refuses a
// scene beyond them, with an error line naming the limit, before building
// anything; the updates never write past a tree's 10 instance slots (a placement
// the panel adds beyond them is ignored). The container keeps a record of the
// groups it built, and the updates change only those: a group added after
// Initialize, or a sphere group that had nothing to build, leaves the container
// untouched (its flag is still consumed).
//
// The container is a member of the scene object, copied byte for byte to the
// device before every frame: trivially copyable, without destructor; the scene
// calls Release. The update operations read the scene description's group lists;
// whoever lets the panel resize those lists meanwhile holds ScenePreset's
// m_EditMutex around the call.
//
// Log lines name the source "MorvaneAlgorithm/Shape/ShapeContainer".
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "MorvaneAlgorithm/Shape/Primitive.h"
#include "MorvaneAlgorithm/Shape/bvhTree.h"
#include "MorvaneAlgorithm/Utility/Transform.h"

namespace MorvaneAlgorithm {

struct ScenePreset;
struct SurfaceInitialTransform;
struct MedicalMeshDataPreset;
struct MedicalSphereArrayDataPreset;

struct ShapeContainer {
    static constexpr uint32_t kMaxTrees = 10;
    static constexpr uint32_t kMaxAggregates = 20;

    bool isGPU = false;  // the trees keep device copies
    uint32_t treeCount = 0;
    BVHTree trees[kMaxTrees];
    uint32_t aggregateCount = 0;
    Aggregate aggregates[kMaxAggregates];  // one per built tree, in build order
    // Two further lists of the same form that no operation fills yet; Release
    // empties them with the first.
    uint32_t spareAggregateCount1 = 0;
    Aggregate spareAggregates1[kMaxAggregates];
    uint32_t spareAggregateCount2 = 0;
    Aggregate spareAggregates2[kMaxAggregates];

    // Record of what Initialize built: the aggregate of each mesh group (by its
    // position in the scene description's list) and of the first sphere group, -1
    // for a group that was not built.
    int32_t builtMeshAggregates[kMaxTrees] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int32_t builtSphereAggregate = -1;

    // Builds one tree per medical mesh group (triangles of its model files, each
    // file placed by Translate * Scale * RotateX * RotateY) and one for the first
    // sphere group (its clouds drawn from the host generator, then its single
    // spheres), with one aggregate per tree, and writes each built group's
    // aggregateIndex. Device copies when the renderer device is "GPU". False after
    // logging at the first failure; what was built before stays counted for
    // Release. Whatever the container held before is released first.
    bool Initialize(ScenePreset& preset);

    // Frees every tree (also one whose build failed) and empties the container.
    // Safe to repeat.
    void Release();

    // A group's changed mark covers all of its edits, so each update below applies
    // everything of a changed group and clears its mark: an edit of display values
    // and one of placements made before the same pass both arrive.
    //
    // Every changed mesh group: display values (edge colour, edge mode, show) into
    // its aggregate, instances and their inverses into its tree (instanceCount
    // stays). The two names are the display and the placement entry.
    bool UpdateMedicalMeshDisplay(ScenePreset& preset);
    bool UpdateMedicalMeshTransform(ScenePreset& preset);
    // The first sphere group, when it changed: the show switch of its aggregate and
    // instance 0 of its tree (the scene's sphere display update runs it too).
    bool UpdateMedicalSphereTransform(ScenePreset& preset);

    // The aggregate Initialize built for mesh group `group` (its position in the
    // list), or -1 when it built none.
    int32_t BuiltMeshAggregate(size_t group) const;
    // The aggregate Initialize built for the first sphere group, or -1.
    int32_t BuiltSphereAggregate() const { return builtSphereAggregate; }
};

static_assert(std::is_trivially_copyable_v<ShapeContainer>,
              "the shape container is copied byte for byte with the scene object");

// "OnlyMesh" 0, "OnlyEdge" 1, "MeshAndEdge" 2, matched ignoring case; any other text 0.
int32_t MeshEdgeModeFromName(const std::string& name);

// Placement of a model file's triangles in its group: Translate * Scale * RotateX * RotateY.
Transform MeshPlacement(const MedicalMeshDataPreset& mesh);
// Placement of a sphere cloud's centres: Translate * RotateX * RotateY.
Transform SphereArrayPlacement(const MedicalSphereArrayDataPreset& array);
// Instance transform of a group placement, as a model file is placed:
// Translate * Scale * RotateX * RotateY.
Transform InstanceTransform(const SurfaceInitialTransform& placement);

}  // namespace MorvaneAlgorithm
