/*
 * Builds the progressive scene's shape hierarchies from a ScenePreset and keeps them in step with
 * later edits. Initialize checks the fixed limits first, then builds the trees: one for each mesh
 * group, from the triangles of all its model files, and one for the first sphere group, from its
 * random clouds and then its single spheres. Each tree gets one aggregate, and its index is
 * written both into the preset group and into the container's built record. The update functions
 * use only that record, so a group the container never built is skipped, though its changed flag
 * is still cleared.
 */
#include "MorvaneAlgorithm/Shape/ShapeContainer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Utility/HostRandom.h"
#include "MorvaneAlgorithm/Utility/Log.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Shape/ShapeContainer";

constexpr const char* kNoMaterialIndex = "There is no index for the corresponding material name";
constexpr const char* kBuildError = "Build BVH tree Error";

// Material names in the order of the material table's records: group by group,
// each group in list order.
std::vector<std::string> MaterialNames(const ScenePreset& preset) {
    std::vector<std::string> names;
    for (const MaterialPresetGroup& group : preset.m_MaterialPresetGroups)
        for (const MaterialPreset& m : group.m_MaterialPresets) names.push_back(m.name);
    return names;
}

// The first exact match, or -1.
int32_t MaterialIndex(const std::vector<std::string>& names, const std::string& name) {
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<int32_t>(it - names.begin());
}

bool SphereGroupHasShapes(const MedicalSphereDataPresetGroup& group) {
    return !group.MedicalSphereArrayData.empty() || !group.MedicalSphereData.empty();
}

// The scene's demand against the fixed arrays, checked before anything is built.
bool WithinLimits(const ScenePreset& preset) {
    const auto& meshGroups = preset.m_MedicalMeshDataPresetGroups;
    const auto& sphereGroups = preset.m_MedicalSphereDataPresetGroups;
    // Only the first sphere group can add a tree, and only when it holds shapes. For example,
    // three mesh groups plus such a sphere group need four trees.
    const size_t trees = meshGroups.size() + (!sphereGroups.empty() && SphereGroupHasShapes(sphereGroups[0]) ? 1 : 0);
    if (trees > ShapeContainer::kMaxTrees) {
        MV_LOG_ERROR("The scene needs " + std::to_string(trees) + " shape trees (one per mesh group and one for the " +
                     "spheres), but at most " + std::to_string(ShapeContainer::kMaxTrees) + " are supported");
        return false;
    }
    for (size_t g = 0; g < meshGroups.size(); ++g) {
        // Only mesh groups are checked here; the sphere tree always gets exactly one instance.
        const size_t placements = meshGroups[g].initialTransform.size();
        if (placements > static_cast<size_t>(BVHTree::kMaxInstances)) {
            MV_LOG_ERROR("Mesh group " + std::to_string(g) + " has " + std::to_string(placements) +
                         " placements, but at most " + std::to_string(BVHTree::kMaxInstances) + " are supported");
            return false;
        }
    }
    return true;
}

void SetInstance(BVHTree& tree, int32_t k, const SurfaceInitialTransform& placement) {
    tree.instances[k] = InstanceTransform(placement);
    // The inverse is taken from the transform just stored, so the two slots stay paired; writing
    // one without the other would let them disagree.
    tree.instanceInverses[k] = tree.instances[k].Inverted();
}

// A cloud of array.count spheres: centre components z, y, x in that order from the
// box, each from one draw, then the radius from a fourth.
void AppendSphereCloud(const MedicalSphereArrayDataPreset& array, int32_t materialIndex, PrimitiveList& list) {
    const Transform placement = SphereArrayPlacement(array);
    const float3 lo = array.centerBound.Min, hi = array.centerBound.Max;
    for (uint32_t i = 0; i < array.count; ++i) {
        const float r1 = static_cast<float>(HostRand()) / 32768.0f;
        const float r2 = static_cast<float>(HostRand()) / 32768.0f;
        const float r3 = static_cast<float>(HostRand()) / 32768.0f;
        const float r4 = static_cast<float>(HostRand()) / 32768.0f;
        float3 c;
        c.z = lo.z + r1 * (hi.z - lo.z);
        c.y = lo.y + r2 * (hi.y - lo.y);
        c.x = lo.x + r3 * (hi.x - lo.x);
        Sphere s;
        s.materialIndex = materialIndex;
        // Each centre is drawn in the unplaced box and then moved by the array's placement. The
        // radius is used as drawn, and the placement has no Scale factor.
        s.center = placement.ApplyToPoint(c);
        s.radius = array.radiusMin + r4 * (array.radiusMax - array.radiusMin);
        list.push_back(std::make_shared<SpherePrimitive>(s));
    }
}

}  // namespace

int32_t MeshEdgeModeFromName(const std::string& name) {
    if (stringEquals(name, "OnlyEdge", false)) return MeshEdgeMode::OnlyEdge;
    if (stringEquals(name, "MeshAndEdge", false)) return MeshEdgeMode::MeshAndEdge;
    return MeshEdgeMode::OnlyMesh;
}

Transform MeshPlacement(const MedicalMeshDataPreset& mesh) {
    return Translate(mesh.Translate) * Scale(mesh.Scale) * RotateX(mesh.RotateXY.x) * RotateY(mesh.RotateXY.y);
}

Transform SphereArrayPlacement(const MedicalSphereArrayDataPreset& array) {
    return Translate(array.Translate) * RotateX(array.RotateXY.x) * RotateY(array.RotateXY.y);
}

Transform InstanceTransform(const SurfaceInitialTransform& placement) {
    return Translate(placement.Translate) * Scale(placement.Scale) * RotateX(placement.RotateXY.x) *
           RotateY(placement.RotateXY.y);
}

int32_t ShapeContainer::BuiltMeshAggregate(size_t group) const {
    // An index past kMaxTrees cannot have been built, so callers get -1 and skip the group, just
    // as for an unbuilt slot.
    return group < kMaxTrees ? builtMeshAggregates[group] : -1;
}

bool ShapeContainer::Initialize(ScenePreset& preset) {
    // isGPU is set after the release and before any Build, because every tree built below takes
    // it.
    Release();
    isGPU = preset.IsGPUDevice();
    treeCount = 0;
    aggregateCount = 0;
    // A refusal here happens before any tree is built, so the container stays empty.
    if (!WithinLimits(preset)) return false;
    const std::vector<std::string> materials = MaterialNames(preset);

    auto& meshGroups = preset.m_MedicalMeshDataPresetGroups;
    for (size_t g = 0; g < meshGroups.size(); ++g) {
        MedicalMeshDataPresetGroup& group = meshGroups[g];
        // Every model file of the group adds to this one list, so all of a group's files share one
        // tree.
        PrimitiveList primitives;
        for (const MedicalMeshDataPreset& mesh : group.MedicalMeshData) {
            const Transform placement = MeshPlacement(mesh);
            const int32_t materialIndex = MaterialIndex(materials, mesh.materialName);
            // An unknown material name stops the whole Initialize. Trees built for earlier groups
            // stay counted, so Release still frees them.
            if (materialIndex < 0) {
                MV_LOG_ERROR(std::string(kNoMaterialIndex) + " : " + mesh.materialName);
                return false;
            }
            const std::string path = preset.getFormattedFilePath(mesh.pathType, mesh.filePath);
            if (!LoadTriangles(path, primitives, placement, materialIndex)) {
                MV_LOG_ERROR("Load Triangles Error");
                return false;
            }
        }
        // This index is in range because WithinLimits bounded the tree count. Aggregates have
        // twice as many slots as trees.
        BVHTree& tree = trees[treeCount];
        // On failure treeCount is not advanced. Release still frees this slot because it walks
        // every tree.
        if (!tree.Build(primitives, PrimitiveKind::Triangle, isGPU)) {
            MV_LOG_ERROR(kBuildError);
            return false;
        }
        // WithinLimits kept this count within kMaxInstances. A group with no placements gets
        // instanceCount 0.
        tree.instanceCount = static_cast<int32_t>(group.initialTransform.size());
        for (int32_t k = 0; k < tree.instanceCount; ++k) SetInstance(tree, k, group.initialTransform[k]);

        Aggregate& aggregate = aggregates[aggregateCount];
        aggregate.bounds = tree.nodes[0].bounds;
        aggregate.treeIndex = static_cast<int32_t>(treeCount);
        aggregate.edgeColor = group.edgeColor;
        aggregate.edgeMode = MeshEdgeModeFromName(group.renderingMeshEdgeMode);
        aggregate.show = group.show;
        group.aggregateIndex = static_cast<int32_t>(aggregateCount);
        // Trees and aggregates are added in pairs, so aggregateCount equals treeCount at this
        // point.
        builtMeshAggregates[g] = static_cast<int32_t>(aggregateCount);
        ++treeCount;
        ++aggregateCount;
    }

    auto& sphereGroups = preset.m_MedicalSphereDataPresetGroups;
    // Sphere groups after the first are never built. A first group that is empty leaves
    // builtSphereAggregate at -1.
    if (sphereGroups.empty() || !SphereGroupHasShapes(sphereGroups[0])) return true;
    MedicalSphereDataPresetGroup& group = sphereGroups[0];
    PrimitiveList primitives;
    // A cloud with an unknown material stops the cloud loop, but the single spheres are still
    // checked. Both failure paths log the material line and then kBuildError, and neither builds
    // the sphere tree.
    bool arrayFailed = false;
    for (const MedicalSphereArrayDataPreset& array : group.MedicalSphereArrayData) {
        const int32_t materialIndex = MaterialIndex(materials, array.materialName);
        if (materialIndex < 0) {
            MV_LOG_ERROR(kNoMaterialIndex);
            arrayFailed = true;
            break;
        }
        AppendSphereCloud(array, materialIndex, primitives);
    }
    for (const MedicalSphereDataPreset& sphere : group.MedicalSphereData) {
        const int32_t materialIndex = MaterialIndex(materials, sphere.materialName);
        if (materialIndex < 0) {
            MV_LOG_ERROR(kNoMaterialIndex);
            MV_LOG_ERROR(kBuildError);
            return false;
        }
        Sphere s;
        s.materialIndex = materialIndex;
        // Single spheres are taken as given, with no placement applied. Only cloud centres go
        // through SphereArrayPlacement.
        s.center = sphere.center;
        s.radius = sphere.radius;
        primitives.push_back(std::make_shared<SpherePrimitive>(s));
    }
    if (arrayFailed) {
        MV_LOG_ERROR(kBuildError);
        return false;
    }
    BVHTree& tree = trees[treeCount];
    if (!tree.Build(primitives, PrimitiveKind::Sphere, isGPU)) {
        MV_LOG_ERROR(kBuildError);
        return false;
    }
    // The sphere group has one placement, so its tree has one instance.
    tree.instanceCount = 1;
    SetInstance(tree, 0, group.initialTransform);

    Aggregate& aggregate = aggregates[aggregateCount];
    aggregate.bounds = tree.nodes[0].bounds;
    aggregate.treeIndex = static_cast<int32_t>(treeCount);
    aggregate.show = group.show;
    group.aggregateIndex = static_cast<int32_t>(aggregateCount);
    builtSphereAggregate = static_cast<int32_t>(aggregateCount);
    ++treeCount;
    ++aggregateCount;
    return true;
}

void ShapeContainer::Release() {
    // Every tree, not only the counted ones: a tree whose build failed keeps what it
    // held before without being counted. Trees never built hold nothing.
    for (BVHTree& tree : trees) tree.Release();
    treeCount = 0;
    aggregateCount = 0;
    spareAggregateCount1 = 0;
    spareAggregateCount2 = 0;
    // With every mark at -1, updates run after a Release change nothing.
    std::fill(std::begin(builtMeshAggregates), std::end(builtMeshAggregates), -1);
    builtSphereAggregate = -1;
}

namespace {

// A group's changed mark stands for every edit of the group, display and
// placement alike: whichever of the updates finds it applies all of them before it
// clears the mark, so an edit of one kind made in the same pass as one of the other
// is not lost.
bool ApplyChangedMeshGroups(ShapeContainer& c, ScenePreset& preset) {
    auto& groups = preset.m_MedicalMeshDataPresetGroups;
    for (size_t g = 0; g < groups.size(); ++g) {
        MedicalMeshDataPresetGroup& group = groups[g];
        if (!group.changed) continue;
        const int32_t a = c.BuiltMeshAggregate(g);
        // A group added after Initialize has no built aggregate. Its flag is still cleared below,
        // so the edit is dropped.
        if (a >= 0) {
            Aggregate& aggregate = c.aggregates[a];
            aggregate.edgeColor = group.edgeColor;
            aggregate.edgeMode = MeshEdgeModeFromName(group.renderingMeshEdgeMode);
            aggregate.show = group.show;
            BVHTree& tree = c.trees[aggregate.treeIndex];
            // Slots up to the clamp are rewritten, but instanceCount keeps the value Initialize
            // set. Placements added later may fill slots past that count.
            const size_t count = std::min(group.initialTransform.size(), static_cast<size_t>(BVHTree::kMaxInstances));
            for (size_t k = 0; k < count; ++k) SetInstance(tree, static_cast<int32_t>(k), group.initialTransform[k]);
        }
        group.changed = false;
    }
    return true;
}

}  // namespace

// Both entries run the same pass. Whichever is called first applies and clears every flag, so the
// second finds nothing left to do.
bool ShapeContainer::UpdateMedicalMeshDisplay(ScenePreset& preset) { return ApplyChangedMeshGroups(*this, preset); }

bool ShapeContainer::UpdateMedicalMeshTransform(ScenePreset& preset) { return ApplyChangedMeshGroups(*this, preset); }

bool ShapeContainer::UpdateMedicalSphereTransform(ScenePreset& preset) {
    auto& groups = preset.m_MedicalSphereDataPresetGroups;
    // When the list is empty or the first group is unchanged, there is nothing to apply and the
    // call still succeeds.
    if (groups.empty() || !groups[0].changed) return true;
    // This is -1 when the sphere group had nothing to build at Initialize. The flag is still
    // cleared below.
    if (builtSphereAggregate >= 0) {
        Aggregate& aggregate = aggregates[builtSphereAggregate];
        aggregate.show = groups[0].show;
        SetInstance(trees[aggregate.treeIndex], 0, groups[0].initialTransform);
    }
    groups[0].changed = false;
    return true;
}

}  // namespace MorvaneAlgorithm
