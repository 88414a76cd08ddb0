/*
 * Compares two scene presets with gtest checks, one field at a time, over everything the geometry
 * document round-trips. expectSameGeometry runs four helpers in turn: textures and materials, the
 * medical volume, meshes and spheres, and the HDR environment light. It then compares only the
 * counts of the three vis-light lists. Each helper checks container sizes with ASSERT_EQ before
 * its indexed loops, so a size mismatch returns from that helper alone and the loops never index
 * past the shorter side. Scalar fields use EXPECT_EQ, which records a failure and carries on. The
 * small expectSame overloads compare vectors one component at a time.
 */
#pragma once
// Field-by-field comparison of what the scene-geometry document carries.
#include <gtest/gtest.h>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"

namespace ParserTest {

// Floats are compared with exact equality rather than a tolerance, so any rounding in a
// write-then-read round trip fails. The `what` label is streamed after each component so the
// message names the field.
inline void expectSame(const float2& a, const float2& b, const char* what) {
    EXPECT_EQ(a.x, b.x) << what;
    EXPECT_EQ(a.y, b.y) << what;
}
inline void expectSame(const float3& a, const float3& b, const char* what) {
    EXPECT_EQ(a.x, b.x) << what;
    EXPECT_EQ(a.y, b.y) << what;
    EXPECT_EQ(a.z, b.z) << what;
}
// This overload handles the integer triples used for volume resolutions.
inline void expectSame(const uint3& a, const uint3& b, const char* what) {
    EXPECT_EQ(a.x, b.x) << what;
    EXPECT_EQ(a.y, b.y) << what;
    EXPECT_EQ(a.z, b.z) << what;
}

// Groups are paired by index: group g of a is checked only against group g of b. The same groups
// in a different order therefore fail. A size mismatch at any level returns from this function, so
// the material comparison below is then skipped as well.
inline void expectSameTextures(const MorvaneAlgorithm::ScenePreset& a, const MorvaneAlgorithm::ScenePreset& b) {
    ASSERT_EQ(a.m_TexturePresetGroups.size(), b.m_TexturePresetGroups.size());
    for (size_t g = 0; g < a.m_TexturePresetGroups.size(); ++g) {
        const auto& x = a.m_TexturePresetGroups[g].m_TexturePresets;
        const auto& y = b.m_TexturePresetGroups[g].m_TexturePresets;
        ASSERT_EQ(x.size(), y.size());
        for (size_t i = 0; i < x.size(); ++i) {
            EXPECT_EQ(x[i].name, y[i].name);
            EXPECT_EQ(x[i].type, y[i].type);
            EXPECT_EQ(x[i].channel, y[i].channel);
            // Both scalarValue and colorValue are compared whatever the texture type, so the two
            // presets must also agree on the value their type does not use.
            EXPECT_EQ(x[i].scalarValue, y[i].scalarValue);
            expectSame(x[i].colorValue, y[i].colorValue, "colorValue");
            EXPECT_EQ(x[i].pathType, y[i].pathType);
            EXPECT_EQ(x[i].filePath, y[i].filePath);
            EXPECT_EQ(x[i].mapAlbedoScale, y[i].mapAlbedoScale);
        }
    }
    // This point is reached only if every texture size check above held, because a failed ASSERT
    // has already returned.
    ASSERT_EQ(a.m_MaterialPresetGroups.size(), b.m_MaterialPresetGroups.size());
    for (size_t g = 0; g < a.m_MaterialPresetGroups.size(); ++g) {
        const auto& x = a.m_MaterialPresetGroups[g].m_MaterialPresets;
        const auto& y = b.m_MaterialPresetGroups[g].m_MaterialPresets;
        ASSERT_EQ(x.size(), y.size());
        for (size_t i = 0; i < x.size(); ++i) {
            EXPECT_EQ(x[i].name, y[i].name);
            EXPECT_EQ(x[i].type, y[i].type);
            // Each has-flag is compared separately from its name, so matching names with differing
            // flags still fail.
            EXPECT_EQ(x[i].hasDiffTex, y[i].hasDiffTex);
            EXPECT_EQ(x[i].diffTexName, y[i].diffTexName);
            EXPECT_EQ(x[i].hasSpecTex, y[i].hasSpecTex);
            EXPECT_EQ(x[i].specTexName, y[i].specTexName);
            EXPECT_EQ(x[i].hasRoughnessTex, y[i].hasRoughnessTex);
            EXPECT_EQ(x[i].roughnessTexName, y[i].roughnessTexName);
            EXPECT_EQ(x[i].hasMetallicTex, y[i].hasMetallicTex);
            EXPECT_EQ(x[i].metallicTexName, y[i].metallicTexName);
            EXPECT_EQ(x[i].hasAlphaTex, y[i].hasAlphaTex);
            EXPECT_EQ(x[i].alphaTexName, y[i].alphaTexName);
            // The single hasEtaTex flag covers two names, etaIn and etaOut, and both are compared.
            EXPECT_EQ(x[i].hasEtaTex, y[i].hasEtaTex);
            EXPECT_EQ(x[i].etaInTexName, y[i].etaInTexName);
            EXPECT_EQ(x[i].etaOutTexName, y[i].etaOutTexName);
        }
    }
}

// Data files are compared by index, each failure message tagged with that index. After them come
// the volume-wide clamps, sizes and spacing, the bound and the orientation fields.
inline void expectSameVolume(const MorvaneAlgorithm::MedicalVolumeDataPreset& a,
                             const MorvaneAlgorithm::MedicalVolumeDataPreset& b) {
    ASSERT_EQ(a.DataFiles.size(), b.DataFiles.size());
    for (size_t i = 0; i < a.DataFiles.size(); ++i) {
        const auto& x = a.DataFiles[i];
        const auto& y = b.DataFiles[i];
        EXPECT_EQ(x.fileType, y.fileType) << i;
        EXPECT_EQ(x.pathType, y.pathType) << i;
        EXPECT_EQ(x.filePath, y.filePath) << i;
        EXPECT_EQ(x.fileDir, y.fileDir) << i;
        EXPECT_EQ(x.volumeType, y.volumeType) << i;
        EXPECT_EQ(x.interpolation, y.interpolation) << i;
        EXPECT_EQ(x.dataFormat, y.dataFormat) << i;
        // The resolution label carries no index. The index-tagged messages from the same iteration
        // identify which file failed.
        expectSame(x.resolution, y.resolution, "file resolution");
    }
    expectSame(a.IntensityClamp, b.IntensityClamp, "IntensityClamp");
    EXPECT_EQ(a.GradientClamp, b.GradientClamp);
    EXPECT_EQ(a.ContourScale, b.ContourScale);
    expectSame(a.Resolution, b.Resolution, "Resolution");
    expectSame(a.VoxelSpacing, b.VoxelSpacing, "VoxelSpacing");
    EXPECT_EQ(a.SpacingScale, b.SpacingScale);
    EXPECT_EQ(a.Structure, b.Structure);
    // Of OctreeAttribute, only topLevel is compared.
    EXPECT_EQ(a.OctreeAttribute.topLevel, b.OctreeAttribute.topLevel);
    expectSame(a.Bound.start, b.Bound.start, "Bound.start");
    expectSame(a.Bound.end, b.Bound.end, "Bound.end");
    expectSame(a.Permute, b.Permute, "Permute");
    expectSame(a.Flip, b.Flip, "Flip");
    expectSame(a.RotateXY, b.RotateXY, "RotateXY");
    expectSame(a.Translate, b.Translate, "Translate");
    EXPECT_EQ(a.ResizeScale, b.ResizeScale);
    EXPECT_EQ(a.ReCalculateVoxelSpacing, b.ReCalculateVoxelSpacing);
}

// For every mesh group, both the list of initial placements and the list of mesh entries are
// compared by index. Spheres are compared only through the first group.
inline void expectSameShapes(const MorvaneAlgorithm::ScenePreset& a, const MorvaneAlgorithm::ScenePreset& b) {
    ASSERT_EQ(a.m_MedicalMeshDataPresetGroups.size(), b.m_MedicalMeshDataPresetGroups.size());
    for (size_t g = 0; g < a.m_MedicalMeshDataPresetGroups.size(); ++g) {
        const auto& x = a.m_MedicalMeshDataPresetGroups[g];
        const auto& y = b.m_MedicalMeshDataPresetGroups[g];
        // A mismatch in these inner sizes returns from the whole function, so the sphere checks
        // below are skipped too.
        ASSERT_EQ(x.initialTransform.size(), y.initialTransform.size());
        for (size_t i = 0; i < x.initialTransform.size(); ++i) {
            expectSame(x.initialTransform[i].RotateXY, y.initialTransform[i].RotateXY, "mesh placement");
            expectSame(x.initialTransform[i].Translate, y.initialTransform[i].Translate, "mesh placement");
            expectSame(x.initialTransform[i].Scale, y.initialTransform[i].Scale, "mesh placement");
        }
        ASSERT_EQ(x.MedicalMeshData.size(), y.MedicalMeshData.size());
        for (size_t i = 0; i < x.MedicalMeshData.size(); ++i) {
            EXPECT_EQ(x.MedicalMeshData[i].materialName, y.MedicalMeshData[i].materialName);
            EXPECT_EQ(x.MedicalMeshData[i].pathType, y.MedicalMeshData[i].pathType);
            EXPECT_EQ(x.MedicalMeshData[i].filePath, y.MedicalMeshData[i].filePath);
            expectSame(x.MedicalMeshData[i].RotateXY, y.MedicalMeshData[i].RotateXY, "mesh");
            expectSame(x.MedicalMeshData[i].Translate, y.MedicalMeshData[i].Translate, "mesh");
            expectSame(x.MedicalMeshData[i].Scale, y.MedicalMeshData[i].Scale, "mesh");
        }
    }
    // Only emptiness is matched here, not the group count. Groups after index 0 are not compared.
    ASSERT_EQ(a.m_MedicalSphereDataPresetGroups.empty(), b.m_MedicalSphereDataPresetGroups.empty());
    // Both sides are empty when this returns, since the ASSERT above made them agree. This guard
    // is what keeps the [0] accesses below in bounds.
    if (a.m_MedicalSphereDataPresetGroups.empty()) return;
    const auto& x = a.m_MedicalSphereDataPresetGroups[0];
    const auto& y = b.m_MedicalSphereDataPresetGroups[0];
    expectSame(x.initialTransform.RotateXY, y.initialTransform.RotateXY, "sphere placement");
    expectSame(x.initialTransform.Translate, y.initialTransform.Translate, "sphere placement");
    expectSame(x.initialTransform.Scale, y.initialTransform.Scale, "sphere placement");
    ASSERT_EQ(x.MedicalSphereData.size(), y.MedicalSphereData.size());
    for (size_t i = 0; i < x.MedicalSphereData.size(); ++i) {
        EXPECT_EQ(x.MedicalSphereData[i].materialName, y.MedicalSphereData[i].materialName);
        expectSame(x.MedicalSphereData[i].center, y.MedicalSphereData[i].center, "sphere");
        EXPECT_EQ(x.MedicalSphereData[i].radius, y.MedicalSphereData[i].radius);
    }
    // Sphere arrays are compared by their radius range, centre bound, count and placement.
    ASSERT_EQ(x.MedicalSphereArrayData.size(), y.MedicalSphereArrayData.size());
    for (size_t i = 0; i < x.MedicalSphereArrayData.size(); ++i) {
        const auto& p = x.MedicalSphereArrayData[i];
        const auto& q = y.MedicalSphereArrayData[i];
        EXPECT_EQ(p.materialName, q.materialName);
        EXPECT_EQ(p.radiusMin, q.radiusMin);
        EXPECT_EQ(p.radiusMax, q.radiusMax);
        expectSame(p.centerBound.Min, q.centerBound.Min, "array bound");
        expectSame(p.centerBound.Max, q.centerBound.Max, "array bound");
        EXPECT_EQ(p.count, q.count);
        expectSame(p.RotateXY, q.RotateXY, "array");
        expectSame(p.Translate, q.Translate, "array");
    }
}

// Illumination and background each carry their own file path, path type and weight. All three
// pairs are compared, along with both rotations.
inline void expectSameEnvironment(const MorvaneAlgorithm::HdrEnvironmentLightPreset& a,
                                  const MorvaneAlgorithm::HdrEnvironmentLightPreset& b) {
    EXPECT_EQ(a.samplingType, b.samplingType);
    EXPECT_EQ(a.backgroundMode, b.backgroundMode);
    EXPECT_EQ(a.illuminMode, b.illuminMode);
    EXPECT_EQ(a.usingIllumin, b.usingIllumin);
    EXPECT_EQ(a.backgroundRotate, b.backgroundRotate);
    EXPECT_EQ(a.BackgroundRadianceScale, b.BackgroundRadianceScale);
    EXPECT_EQ(a.IlluminRadianceScale, b.IlluminRadianceScale);
    expectSame(a.ConstBackgroundRadiance, b.ConstBackgroundRadiance, "ConstBackgroundRadiance");
    expectSame(a.ConstIlluminRadiance, b.ConstIlluminRadiance, "ConstIlluminRadiance");
    EXPECT_EQ(a.filePath, b.filePath);
    EXPECT_EQ(a.lightPathType, b.lightPathType);
    EXPECT_EQ(a.weight, b.weight);
    EXPECT_EQ(a.backgroundFilePath, b.backgroundFilePath);
    EXPECT_EQ(a.backgroundPathType, b.backgroundPathType);
    EXPECT_EQ(a.backgroundWeight, b.backgroundWeight);
    expectSame(a.RotateXY, b.RotateXY, "RotateXY");
    expectSame(a.BackgroundRotateXY, b.BackgroundRotateXY, "BackgroundRotateXY");
}

// Everything the geometry document carries.
inline void expectSameGeometry(const MorvaneAlgorithm::ScenePreset& a, const MorvaneAlgorithm::ScenePreset& b) {
    // A fatal failure inside one helper returns only from that helper, so the later helpers still
    // run and report their own differences.
    expectSameTextures(a, b);
    expectSameVolume(a.m_MedicalVolumeDataPreset, b.m_MedicalVolumeDataPreset);
    expectSameShapes(a, b);
    expectSameEnvironment(a.m_HdrEnvironmentLightPreset, b.m_HdrEnvironmentLightPreset);
    const auto& l = a.m_VisLightManagerPreset;
    const auto& m = b.m_VisLightManagerPreset;
    // The vis lights themselves are not compared, only how many of each kind there are.
    EXPECT_EQ(l.PointLights.size(), m.PointLights.size());
    EXPECT_EQ(l.DirectionalLights.size(), m.DirectionalLights.size());
    EXPECT_EQ(l.QuadAreaLights.size(), m.QuadAreaLights.size());
}

}  // namespace ParserTest
