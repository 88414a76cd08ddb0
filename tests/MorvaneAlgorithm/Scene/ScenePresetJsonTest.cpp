/*
 * Round-trip and failure tests for the JSON form of a scene preset, with its optional separate
 * data-mapper file and data-mapper text file. fillRich gives the scene a non-default value in
 * every field the document carries. serialise saves that scene and returns the file text,
 * expectSameScene compares two scenes field by field, and load and loadText run the loader while
 * capturing its log. Most tests compare the re-serialised text with a copy taken first, so any
 * change to the scene shows up. The checks cover equal reloads, the exact written form, unreadable
 * or partial documents, how group lists are replaced, and errors during load and save.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "MorvaneAlgorithm/DataMapper/DataMapperTestHelpers.h"
#include "support/LogCapture.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "support/TestSupport.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::CapturedErrors;
using MorvaneTest::CaptureLog;
using MorvaneTest::ReadFile;
using MorvaneTest::TempDir;
using MorvaneTest::WriteFile;
using json = nlohmann::json;
using Messages = std::vector<std::string>;

namespace {

// Exact log texts for an absent or null top-level block. MissingBlocks expects the Camera and Film
// texts as warnings and the Visualizer text as an error that fails the load.
const std::string kCameraMissing = "The JSON block of Camera is missing or null!";
const std::string kFilmMissing = "The JSON block of Film is missing or null!";
const std::string kVisualizerMissing = "The JSON block of Visualizer is missing or null!";

// rfind starting at position 0 can only match at index 0, so this is a prefix test; an empty
// prefix always matches.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Everything the document form carries, as the writer puts it.
std::string serialise(const ScenePreset& s) {
    // The temporary directory lives only for this call, so the file is read back before the
    // directory goes out of scope.
    TempDir dir;
    const std::string path = dir.file("scene.json");
    bool ok = false;
    // The writer's standard output is captured and then thrown away at the next step, which keeps
    // test output quiet.
    testing::internal::CaptureStdout();
    // An empty data-mapper path keeps the data mapper inside the document, so the returned text
    // holds the whole scene.
    ok = s.SaveToJsonFile(path, "");
    testing::internal::GetCapturedStdout();
    // EXPECT rather than ASSERT because this helper returns a value; after a failed save the
    // caller still gets whatever text is in the file.
    EXPECT_TRUE(ok);
    return ReadFile(path);
}

// Builds a Mask1 transfer function with three control points per curve and different values in
// each curve, so SameContent can detect dropped, reordered or swapped points.
SLTF_Preset richTransferFunction() {
    SLTF_Preset t(VolumeType::Mask1);
    // Marks GlobalDensityScale as set before giving it the non-default 2.5.
    t.hasProperty[SltfHas::GlobalDensityScale] = true;
    t.GlobalDensityScale = 2.5f;
    t.NormalizedIntensity = {0.0f, 0.25f, 1.0f};
    t.Opacity = {0.125f, 0.75f, 1.0f};
    t.DensityScale = {1.0f, 2.0f, 4.0f};
    t.HG_Phase = {0.0f, -0.25f, 0.5f};
    t.Roughness = {0.5f, 0.5f, 0.25f};
    t.Metallic = {0.0f, 0.5f, 1.0f};
    // The three colours appear in rotated order across Emission, Absorption and Scattering, so at
    // each point these curves differ from one another.
    const float3 a{0.1f, 0.2f, 0.3f};
    const float3 b{0.5f, 0.25f, 0.125f};
    const float3 c{1.0f, 0.0f, 0.75f};
    t.Emission = {a, b, c};
    t.Absorption = {b, c, a};
    t.Scattering = {c, a, b};
    t.Diffuse = {a, a, b};
    t.Specular = {c, c, c};
    return t;
}

// A scene with something other than the default in every field the document
// carries. Vector components have at most six decimals: vector texts keep that many.
void fillRich(ScenePreset& s) {
    // Camera values mix signs and fractions that are exact in binary. For example 0.125 is 1/8: it
    // is written as 0.125000 and parsed back to the same float, so exact equality holds after the
    // round trip.
    CameraPreset& cam = s.m_CameraPreset;
    cam.CameraType = ProjectionType::Orthographic;
    cam.rotateXY = make_float2(10.5f, -20.25f);
    cam.translate = make_float3(1.5f, -2.25f, -300.125f);
    cam.Exposure = 0.75f;
    cam.Fov = 45.0f;
    cam.OrthoScale = 2.5f;
    cam.LensRadius = 0.125f;
    cam.FocalDistance = 80.5f;
    cam.BackgroundLensRadius = 0.25f;
    // Flipping a bool instead of setting it gives a non-default value whatever the default is. The
    // same trick is used for the visualizer and volume flags below.
    cam.PixelJittering = !cam.PixelJittering;

    // Film is 640 by 480 with the GBuffers type.
    s.m_FilmPreset.width = 640;
    s.m_FilmPreset.height = 480;
    s.m_FilmPreset.type = FilmType::GBuffers;

    VisualizerPreset& vis = s.m_VisualizerPreset;
    vis.VisualizerType = VisualizerType::IsoSurface;
    vis.device = "CPU";
    vis.maxScattering = 7;
    vis.SppOneFrame = 3;
    // IsoSurfaceMode is compared later only through GetVisualizerModeName, so the mode is checked
    // by its name, not by this number.
    vis.IsoSurfaceMode = 1;
    vis.AmbientOcclusionMode = AmbientOcclusionMode::LightShading;
    vis.usingAmbientOcclusion = !vis.usingAmbientOcclusion;
    vis.usingGradientBasedShading = !vis.usingGradientBasedShading;
    vis.isShowSlice = !vis.isShowSlice;
    vis.Axis = 1;
    vis.Interval = 5;
    vis.ShowMacroCellMaxDensity = !vis.ShowMacroCellMaxDensity;
    vis.StepLengthBenchMark = 0.5f;
    vis.sampling = 0.25f;
    vis.shadow = 1.5f;
    vis.rayMarchingJittering = !vis.rayMarchingJittering;

    // Two volume files: a raw file given by relative path and resolution, and a DICOM series given
    // by an absolute directory.
    MedicalVolumeDataPreset& vol = s.m_MedicalVolumeDataPreset;
    VolumeFile raw;
    raw.volumeType = VolumeType::Intensity;
    raw.interpolation = InterpolationType::Nearest;
    raw.dataFormat = DataFormat::Short;
    raw.fileType = VolumeFileType::raw;
    raw.pathType = PathType::Relative;
    raw.filePath = "vol/head.raw";
    raw.resolution = uint3{4, 5, 6};
    VolumeFile dicom;
    dicom.volumeType = VolumeType::Mask1;
    dicom.fileType = VolumeFileType::dcms;
    dicom.pathType = PathType::Absolute;
    // The directory name contains a space, which checks that the path comes back as one unchanged
    // string.
    dicom.fileDir = "/data/ct series";
    vol.DataFiles = {raw, dicom};
    // A negative minimum and a fractional maximum check that both clamp components survive
    // exactly.
    vol.IntensityClamp = make_float2(-1000.0f, 2500.5f);
    vol.GradientClamp = 1500.0f;
    vol.ContourScale = 3.0f;
    vol.RotateXY = make_float2(12.5f, -30.0f);
    vol.Translate = make_float3(1.0f, 2.0f, 3.0f);
    vol.Permute = uint3{2, 0, 1};
    vol.Flip = uint3{1, 0, 1};
    vol.Structure = VolumeStructure::Octree;
    vol.OctreeAttribute.topLevel = 5;
    vol.SpacingScale = 0.5f;
    vol.VoxelSpacing = make_float3(0.5f, 0.75f, 1.25f);
    // The volume resolution repeats the raw file's 4, 5, 6.
    vol.Resolution = uint3{4, 5, 6};
    vol.Bound.start = make_float3(0.125f, 0.0f, 0.25f);
    vol.Bound.end = make_float3(1.0f, 0.75f, 0.875f);
    vol.ResizeScale = 0.5f;
    vol.ReCalculateVoxelSpacing = !vol.ReCalculateVoxelSpacing;

    // Textures of three kinds: scalar (channel 1), colour, and map. expectSameScene compares
    // different fields for each kind, so each kind sets the fields that belong to it.
    TexturePreset scalar;
    scalar.name = "rough";
    scalar.channel = 1;
    scalar.scalarValue = 0.25f;
    TexturePreset colour;
    colour.name = "Schädel";  // non-ASCII names are written as UTF-8
    colour.colorValue = make_float3(0.5f, 0.25f, 0.125f);
    TexturePreset map;
    map.name = "skin";
    map.type = TextureType::Map;
    map.pathType = PathType::Relative;
    map.filePath = "tex/skin.png";
    map.mapAlbedoScale = 1.5f;
    s.m_TexturePresetGroups.resize(3);  // the last one empty
    s.m_TexturePresetGroups[0].m_TexturePresets = {scalar, colour};
    // Group 2 stays empty so an empty inner list must also come back.
    s.m_TexturePresetGroups[1].m_TexturePresets = {map};

    // The materials refer to the texture names defined above. lambert fills only the diffuse and
    // alpha slots, so both filled and empty name fields make the round trip.
    MaterialPreset lambert;
    lambert.name = "skinMat";
    lambert.hasDiffTex = true;
    lambert.diffTexName = "skin";
    lambert.hasAlphaTex = true;
    lambert.alphaTexName = "rough";
    MaterialPreset phong;
    phong.type = MaterialType::AlphaWithPhong;
    phong.name = "phong";
    // The chained assignment sets five flags to true. phong also fills both eta pairs, so every
    // texture-name field of a material is covered.
    phong.hasDiffTex = phong.hasSpecTex = phong.hasRoughnessTex = phong.hasMetallicTex = phong.hasAlphaTex = true;
    phong.diffTexName = "skin";
    phong.specTexName = "Schädel";
    phong.roughnessTexName = "rough";
    phong.metallicTexName = "rough";
    phong.alphaTexName = "rough";
    phong.hasEtaTex = true;
    phong.etaOutTexName = "rough";
    phong.etaInTexName = "skin";
    phong.hasEtaFresnelTex = true;
    phong.etaFresnelOutTexName = "skin";
    phong.etaFresnelInTexName = "rough";
    // The third material group stays empty.
    s.m_MaterialPresetGroups.resize(3);
    s.m_MaterialPresetGroups[0].m_MaterialPresets = {lambert};
    s.m_MaterialPresetGroups[1].m_MaterialPresets = {phong};

    // Two mesh groups, the second left at defaults. The first group has two initial transforms,
    // only index 1 changed, and two meshes with absolute and relative paths.
    s.m_MedicalMeshDataPresetGroups.resize(2);
    MedicalMeshDataPresetGroup& meshes = s.m_MedicalMeshDataPresetGroups[0];
    meshes.initialTransform.resize(2);
    meshes.initialTransform[1].Translate = make_float3(5.0f, 6.0f, 7.0f);
    meshes.initialTransform[1].RotateXY = make_float2(90.0f, 45.0f);
    meshes.initialTransform[1].Scale = make_float3(2.0f, 2.0f, 0.5f);
    meshes.MedicalMeshData.resize(2);
    meshes.MedicalMeshData[0].materialName = "skinMat";
    meshes.MedicalMeshData[0].filePath = "/m/bunny.ply";
    meshes.MedicalMeshData[0].pathType = PathType::Absolute;
    meshes.MedicalMeshData[1].materialName = "phong";
    meshes.MedicalMeshData[1].filePath = "bones.ply";
    meshes.MedicalMeshData[1].pathType = PathType::Relative;
    meshes.MedicalMeshData[1].Translate = make_float3(-1.0f, 0.5f, 0.0f);
    meshes.MedicalMeshData[1].RotateXY = make_float2(30.0f, 60.0f);
    meshes.MedicalMeshData[1].Scale = make_float3(0.5f, 0.5f, 0.5f);

    // One sphere group with a single sphere and a sphere array; the array also sets count and a
    // centre bound with negative corners.
    s.m_MedicalSphereDataPresetGroups.resize(1);
    MedicalSphereDataPresetGroup& spheres = s.m_MedicalSphereDataPresetGroups[0];
    spheres.initialTransform.Translate = make_float3(0.0f, 10.0f, 0.0f);
    spheres.initialTransform.Scale = make_float3(3.0f, 3.0f, 3.0f);
    MedicalSphereDataPreset sphere;
    sphere.materialName = "phong";
    sphere.center = make_float3(1.0f, 2.0f, 3.0f);
    sphere.radius = 4.5f;
    spheres.MedicalSphereData = {sphere};
    MedicalSphereArrayDataPreset cloud;
    cloud.materialName = "skinMat";
    cloud.radiusMin = 0.25f;
    cloud.radiusMax = 0.75f;
    cloud.centerBound = Bounds3{make_float3(-1.0f, -2.0f, -3.0f), make_float3(1.0f, 2.0f, 3.0f)};
    cloud.count = 123;
    cloud.Translate = make_float3(0.5f, 0.0f, -0.5f);
    cloud.RotateXY = make_float2(15.0f, 0.0f);
    spheres.MedicalSphereArrayData = {cloud};

    s.m_SceneMeshDataPresetGroups.resize(2);
    // This entry is not expected to survive: the document keeps only the number of scene-space
    // groups, and the round-trip test checks that entries come back empty.
    s.m_SceneMeshDataPresetGroups[0].entries.push_back({"a", "b"});
    s.m_SceneSphereDataPresetGroups.resize(1);

    VisLightManagerPreset& lights = s.m_VisLightManagerPreset;
    // The two switches get different values, so swapping them would fail the comparison.
    lights.showVisLight = Switch::On;
    lights.useVisLight = Switch::Off;
    Vis_PointLightPreset point;
    point.radiance = make_float3(1.0f, 0.5f, 0.25f);
    point.scale = 8.0f;
    point.radius = 0.5f;
    point.distance = 150.0f;
    point.latitude = 45.0f;
    point.longitude = 90.0f;
    // The second point light is default-built, which checks that list length and order hold even
    // for default elements.
    lights.PointLights = {point, Vis_PointLightPreset()};
    Vis_DirectionalLightPreset sun;
    sun.radiance = make_float3(0.75f, 0.75f, 1.0f);
    sun.scale = 2.0f;
    sun.latitude = 10.0f;
    sun.longitude = 200.0f;
    lights.DirectionalLights = {sun};
    // The quad light keeps its default radiance and changes only size, scale and distance.
    Vis_QuadAreaLightPreset quad;
    quad.Size = make_float2(2.0f, 3.5f);
    quad.scale = 12.0f;
    quad.distance = 80.0f;
    lights.QuadAreaLights = {quad};

    // The environment has two file paths with different path types. The weights "square" and
    // "Square" differ only in case, so an exact string compare catches any case change.
    HdrEnvironmentLightPreset& env = s.m_HdrEnvironmentLightPreset;
    env.samplingType = EnvironmentSamplingType::SphericalSampling;
    env.backgroundMode = EnvironmentMapMode::Map;
    env.illuminMode = EnvironmentMapMode::Map;
    env.usingIllumin = Switch::On;
    env.BackgroundRadianceScale = 0.5f;
    env.IlluminRadianceScale = 2.0f;
    env.ConstBackgroundRadiance = make_float3(0.25f, 0.5f, 0.75f);
    env.ConstIlluminRadiance = make_float3(2.0f, 1.0f, 0.5f);
    env.filePath = "env/a.hdr";
    env.lightPathType = PathType::Relative;
    env.weight = "square";
    env.backgroundFilePath = "/env/b.exr";
    env.backgroundPathType = PathType::Absolute;
    env.backgroundWeight = "Square";
    env.RotateXY = make_float2(10.0f, 20.0f);
    env.backgroundRotate = Switch::On;
    env.BackgroundRotateXY = make_float2(-5.0f, 7.5f);

    // The data mapper holds two transfer functions: a default Intensity one and the rich Mask1
    // one.
    CltfManagerPreset& cltf = s.m_DataMapperPreset.m_CltfManagerPreset;
    cltf.SDF_type = "PhongShading";
    cltf.CLTF_FetchMode = CLTF_FetchMode::Mask1Prior;
    cltf.m_SLTF_Preset = {SLTF_Preset(VolumeType::Intensity), richTransferFunction()};
}

// Exact float equality is intended, because every value in fillRich is chosen to round-trip bit
// for bit.
void expectSameFloat3(const float3& a, const float3& b, const std::string& what) {
    EXPECT_EQ(a.x, b.x) << what;
    EXPECT_EQ(a.y, b.y) << what;
    EXPECT_EQ(a.z, b.z) << what;
}
void expectSameFloat2(const float2& a, const float2& b, const std::string& what) {
    EXPECT_EQ(a.x, b.x) << what;
    EXPECT_EQ(a.y, b.y) << what;
}
void expectSameUInt3(const uint3& a, const uint3& b, const std::string& what) {
    EXPECT_EQ(a.x, b.x) << what;
    EXPECT_EQ(a.y, b.y) << what;
    EXPECT_EQ(a.z, b.z) << what;
}

// Field by field, every field the document carries.
void expectSameScene(const ScenePreset& a, const ScenePreset& b) {
    // Camera comparison, one field at a time.
    const CameraPreset &ca = a.m_CameraPreset, &cb = b.m_CameraPreset;
    EXPECT_EQ(ca.CameraType, cb.CameraType);
    expectSameFloat2(ca.rotateXY, cb.rotateXY, "camera rotateXY");
    expectSameFloat3(ca.translate, cb.translate, "camera translate");
    EXPECT_EQ(ca.Exposure, cb.Exposure);
    EXPECT_EQ(ca.Fov, cb.Fov);
    EXPECT_EQ(ca.OrthoScale, cb.OrthoScale);
    EXPECT_EQ(ca.LensRadius, cb.LensRadius);
    EXPECT_EQ(ca.FocalDistance, cb.FocalDistance);
    EXPECT_EQ(ca.BackgroundLensRadius, cb.BackgroundLensRadius);
    EXPECT_EQ(ca.PixelJittering, cb.PixelJittering);

    EXPECT_EQ(a.m_FilmPreset.width, b.m_FilmPreset.width);
    EXPECT_EQ(a.m_FilmPreset.height, b.m_FilmPreset.height);
    EXPECT_EQ(a.m_FilmPreset.type, b.m_FilmPreset.type);

    const VisualizerPreset &va = a.m_VisualizerPreset, &vb = b.m_VisualizerPreset;
    EXPECT_EQ(va.VisualizerType, vb.VisualizerType);
    EXPECT_EQ(va.device, vb.device);
    EXPECT_EQ(va.maxScattering, vb.maxScattering);
    EXPECT_EQ(va.SppOneFrame, vb.SppOneFrame);
    // The iso-surface mode is compared through its display name, not through the raw mode number.
    EXPECT_EQ(va.GetVisualizerModeName(), vb.GetVisualizerModeName());
    EXPECT_EQ(va.AmbientOcclusionMode, vb.AmbientOcclusionMode);
    EXPECT_EQ(va.usingAmbientOcclusion, vb.usingAmbientOcclusion);
    EXPECT_EQ(va.usingGradientBasedShading, vb.usingGradientBasedShading);
    EXPECT_EQ(va.isShowSlice, vb.isShowSlice);
    EXPECT_EQ(va.Axis, vb.Axis);
    EXPECT_EQ(va.Interval, vb.Interval);
    EXPECT_EQ(va.ShowMacroCellMaxDensity, vb.ShowMacroCellMaxDensity);
    EXPECT_EQ(va.StepLengthBenchMark, vb.StepLengthBenchMark);
    EXPECT_EQ(va.sampling, vb.sampling);
    EXPECT_EQ(va.shadow, vb.shadow);
    EXPECT_EQ(va.rayMarchingJittering, vb.rayMarchingJittering);

    const MedicalVolumeDataPreset &ma = a.m_MedicalVolumeDataPreset, &mb = b.m_MedicalVolumeDataPreset;
    // ASSERT on a size returns from this helper before any out-of-range index. A size mismatch
    // therefore also skips every comparison after it.
    ASSERT_EQ(ma.DataFiles.size(), mb.DataFiles.size());
    for (size_t i = 0; i < ma.DataFiles.size(); ++i) {
        const VolumeFile &fa = ma.DataFiles[i], &fb = mb.DataFiles[i];
        EXPECT_EQ(fa.volumeType, fb.volumeType) << i;
        EXPECT_EQ(fa.interpolation, fb.interpolation) << i;
        EXPECT_EQ(fa.dataFormat, fb.dataFormat) << i;
        EXPECT_EQ(fa.fileType, fb.fileType) << i;
        EXPECT_EQ(fa.pathType, fb.pathType) << i;
        EXPECT_EQ(fa.filePath, fb.filePath) << i;
        EXPECT_EQ(fa.fileDir, fb.fileDir) << i;
        // The label has no index, but the other checks in the loop stream i, which tells which
        // file failed.
        expectSameUInt3(fa.resolution, fb.resolution, "volume file resolution");
    }
    expectSameFloat2(ma.IntensityClamp, mb.IntensityClamp, "IntensityClamp");
    EXPECT_EQ(ma.GradientClamp, mb.GradientClamp);
    EXPECT_EQ(ma.ContourScale, mb.ContourScale);
    expectSameFloat2(ma.RotateXY, mb.RotateXY, "volume RotateXY");
    expectSameFloat3(ma.Translate, mb.Translate, "volume Translate");
    expectSameUInt3(ma.Permute, mb.Permute, "Permute");
    expectSameUInt3(ma.Flip, mb.Flip, "Flip");
    EXPECT_EQ(ma.Structure, mb.Structure);
    EXPECT_EQ(ma.OctreeAttribute.topLevel, mb.OctreeAttribute.topLevel);
    EXPECT_EQ(ma.SpacingScale, mb.SpacingScale);
    expectSameFloat3(ma.VoxelSpacing, mb.VoxelSpacing, "VoxelSpacing");
    expectSameUInt3(ma.Resolution, mb.Resolution, "Resolution");
    expectSameFloat3(ma.Bound.start, mb.Bound.start, "Bound.start");
    expectSameFloat3(ma.Bound.end, mb.Bound.end, "Bound.end");
    EXPECT_EQ(ma.ResizeScale, mb.ResizeScale);
    EXPECT_EQ(ma.ReCalculateVoxelSpacing, mb.ReCalculateVoxelSpacing);

    ASSERT_EQ(a.m_TexturePresetGroups.size(), b.m_TexturePresetGroups.size());
    for (size_t g = 0; g < a.m_TexturePresetGroups.size(); ++g) {
        const auto &ta = a.m_TexturePresetGroups[g].m_TexturePresets, &tb = b.m_TexturePresetGroups[g].m_TexturePresets;
        ASSERT_EQ(ta.size(), tb.size()) << g;
        for (size_t i = 0; i < ta.size(); ++i) {
            EXPECT_EQ(ta[i].name, tb[i].name);
            EXPECT_EQ(ta[i].type, tb[i].type);
            EXPECT_EQ(ta[i].channel, tb[i].channel);
            // Only the fields that belong to a texture's kind are compared: map fields for Map,
            // the scalar for channel 1, and the colour otherwise.
            if (ta[i].type == TextureType::Map) {
                EXPECT_EQ(ta[i].pathType, tb[i].pathType);
                EXPECT_EQ(ta[i].filePath, tb[i].filePath);
                EXPECT_EQ(ta[i].mapAlbedoScale, tb[i].mapAlbedoScale);
            } else if (ta[i].channel == 1) {
                EXPECT_EQ(ta[i].scalarValue, tb[i].scalarValue);
            } else {
                expectSameFloat3(ta[i].colorValue, tb[i].colorValue, "texture colour");
            }
        }
    }

    ASSERT_EQ(a.m_MaterialPresetGroups.size(), b.m_MaterialPresetGroups.size());
    for (size_t g = 0; g < a.m_MaterialPresetGroups.size(); ++g) {
        const auto &ma2 = a.m_MaterialPresetGroups[g].m_MaterialPresets,
                   &mb2 = b.m_MaterialPresetGroups[g].m_MaterialPresets;
        ASSERT_EQ(ma2.size(), mb2.size()) << g;
        for (size_t i = 0; i < ma2.size(); ++i) {
            const MaterialPreset &x = ma2[i], &y = mb2[i];
            EXPECT_EQ(x.type, y.type);
            EXPECT_EQ(x.name, y.name);
            EXPECT_EQ(x.hasDiffTex, y.hasDiffTex);
            EXPECT_EQ(x.diffTexName, y.diffTexName);
            EXPECT_EQ(x.hasSpecTex, y.hasSpecTex);
            EXPECT_EQ(x.specTexName, y.specTexName);
            EXPECT_EQ(x.hasRoughnessTex, y.hasRoughnessTex);
            EXPECT_EQ(x.roughnessTexName, y.roughnessTexName);
            EXPECT_EQ(x.hasMetallicTex, y.hasMetallicTex);
            EXPECT_EQ(x.metallicTexName, y.metallicTexName);
            EXPECT_EQ(x.hasAlphaTex, y.hasAlphaTex);
            EXPECT_EQ(x.alphaTexName, y.alphaTexName);
            EXPECT_EQ(x.hasEtaTex, y.hasEtaTex);
            EXPECT_EQ(x.etaOutTexName, y.etaOutTexName);
            EXPECT_EQ(x.etaInTexName, y.etaInTexName);
            EXPECT_EQ(x.hasEtaFresnelTex, y.hasEtaFresnelTex);
            EXPECT_EQ(x.etaFresnelOutTexName, y.etaFresnelOutTexName);
            EXPECT_EQ(x.etaFresnelInTexName, y.etaFresnelInTexName);
        }
    }

    // Shared by mesh groups, which hold a list of initial transforms, and sphere groups, which
    // hold a single one.
    const auto sameTransform = [](const SurfaceInitialTransform& x, const SurfaceInitialTransform& y) {
        expectSameFloat3(x.Translate, y.Translate, "transform Translate");
        expectSameFloat2(x.RotateXY, y.RotateXY, "transform RotateXY");
        expectSameFloat3(x.Scale, y.Scale, "transform Scale");
    };
    ASSERT_EQ(a.m_MedicalMeshDataPresetGroups.size(), b.m_MedicalMeshDataPresetGroups.size());
    for (size_t g = 0; g < a.m_MedicalMeshDataPresetGroups.size(); ++g) {
        const MedicalMeshDataPresetGroup &x = a.m_MedicalMeshDataPresetGroups[g],
                                         &y = b.m_MedicalMeshDataPresetGroups[g];
        ASSERT_EQ(x.initialTransform.size(), y.initialTransform.size());
        for (size_t i = 0; i < x.initialTransform.size(); ++i)
            sameTransform(x.initialTransform[i], y.initialTransform[i]);
        ASSERT_EQ(x.MedicalMeshData.size(), y.MedicalMeshData.size());
        for (size_t i = 0; i < x.MedicalMeshData.size(); ++i) {
            const MedicalMeshDataPreset &p = x.MedicalMeshData[i], &q = y.MedicalMeshData[i];
            EXPECT_EQ(p.materialName, q.materialName);
            EXPECT_EQ(p.filePath, q.filePath);
            EXPECT_EQ(p.pathType, q.pathType);
            expectSameFloat3(p.Translate, q.Translate, "mesh Translate");
            expectSameFloat2(p.RotateXY, q.RotateXY, "mesh RotateXY");
            expectSameFloat3(p.Scale, q.Scale, "mesh Scale");
        }
    }
    ASSERT_EQ(a.m_MedicalSphereDataPresetGroups.size(), b.m_MedicalSphereDataPresetGroups.size());
    for (size_t g = 0; g < a.m_MedicalSphereDataPresetGroups.size(); ++g) {
        const MedicalSphereDataPresetGroup &x = a.m_MedicalSphereDataPresetGroups[g],
                                           &y = b.m_MedicalSphereDataPresetGroups[g];
        sameTransform(x.initialTransform, y.initialTransform);
        ASSERT_EQ(x.MedicalSphereData.size(), y.MedicalSphereData.size());
        for (size_t i = 0; i < x.MedicalSphereData.size(); ++i) {
            EXPECT_EQ(x.MedicalSphereData[i].materialName, y.MedicalSphereData[i].materialName);
            expectSameFloat3(x.MedicalSphereData[i].center, y.MedicalSphereData[i].center, "sphere center");
            EXPECT_EQ(x.MedicalSphereData[i].radius, y.MedicalSphereData[i].radius);
        }
        ASSERT_EQ(x.MedicalSphereArrayData.size(), y.MedicalSphereArrayData.size());
        for (size_t i = 0; i < x.MedicalSphereArrayData.size(); ++i) {
            const MedicalSphereArrayDataPreset &p = x.MedicalSphereArrayData[i], &q = y.MedicalSphereArrayData[i];
            EXPECT_EQ(p.materialName, q.materialName);
            EXPECT_EQ(p.radiusMin, q.radiusMin);
            EXPECT_EQ(p.radiusMax, q.radiusMax);
            expectSameFloat3(p.centerBound.Min, q.centerBound.Min, "centerBound.Min");
            expectSameFloat3(p.centerBound.Max, q.centerBound.Max, "centerBound.Max");
            EXPECT_EQ(p.count, q.count);
            expectSameFloat3(p.Translate, q.Translate, "sphere array Translate");
            expectSameFloat2(p.RotateXY, q.RotateXY, "sphere array RotateXY");
        }
    }
    // Only the number of scene-space groups travels.
    EXPECT_EQ(a.m_SceneMeshDataPresetGroups.size(), b.m_SceneMeshDataPresetGroups.size());
    // Group entries are not compared; the count is the only thing the document carries for these
    // groups.
    EXPECT_EQ(a.m_SceneSphereDataPresetGroups.size(), b.m_SceneSphereDataPresetGroups.size());

    const VisLightManagerPreset &la = a.m_VisLightManagerPreset, &lb = b.m_VisLightManagerPreset;
    // Light manager comparison: the two switches, then each light list after its size check.
    EXPECT_EQ(la.showVisLight, lb.showVisLight);
    EXPECT_EQ(la.useVisLight, lb.useVisLight);
    ASSERT_EQ(la.PointLights.size(), lb.PointLights.size());
    for (size_t i = 0; i < la.PointLights.size(); ++i) {
        const Vis_PointLightPreset &p = la.PointLights[i], &q = lb.PointLights[i];
        expectSameFloat3(p.radiance, q.radiance, "point radiance");
        EXPECT_EQ(p.scale, q.scale);
        EXPECT_EQ(p.radius, q.radius);
        EXPECT_EQ(p.distance, q.distance);
        EXPECT_EQ(p.latitude, q.latitude);
        EXPECT_EQ(p.longitude, q.longitude);
    }
    ASSERT_EQ(la.DirectionalLights.size(), lb.DirectionalLights.size());
    for (size_t i = 0; i < la.DirectionalLights.size(); ++i) {
        const Vis_DirectionalLightPreset &p = la.DirectionalLights[i], &q = lb.DirectionalLights[i];
        expectSameFloat3(p.radiance, q.radiance, "directional radiance");
        EXPECT_EQ(p.scale, q.scale);
        EXPECT_EQ(p.latitude, q.latitude);
        EXPECT_EQ(p.longitude, q.longitude);
    }
    ASSERT_EQ(la.QuadAreaLights.size(), lb.QuadAreaLights.size());
    for (size_t i = 0; i < la.QuadAreaLights.size(); ++i) {
        const Vis_QuadAreaLightPreset &p = la.QuadAreaLights[i], &q = lb.QuadAreaLights[i];
        expectSameFloat3(p.radiance, q.radiance, "quad radiance");
        EXPECT_EQ(p.scale, q.scale);
        expectSameFloat2(p.Size, q.Size, "quad Size");
        EXPECT_EQ(p.distance, q.distance);
        EXPECT_EQ(p.latitude, q.latitude);
        EXPECT_EQ(p.longitude, q.longitude);
    }

    const HdrEnvironmentLightPreset &ea = a.m_HdrEnvironmentLightPreset, &eb = b.m_HdrEnvironmentLightPreset;
    // Environment light comparison, covering both the illumination and the background settings.
    EXPECT_EQ(ea.samplingType, eb.samplingType);
    EXPECT_EQ(ea.backgroundMode, eb.backgroundMode);
    EXPECT_EQ(ea.illuminMode, eb.illuminMode);
    EXPECT_EQ(ea.usingIllumin, eb.usingIllumin);
    EXPECT_EQ(ea.BackgroundRadianceScale, eb.BackgroundRadianceScale);
    EXPECT_EQ(ea.IlluminRadianceScale, eb.IlluminRadianceScale);
    expectSameFloat3(ea.ConstBackgroundRadiance, eb.ConstBackgroundRadiance, "ConstBackgroundRadiance");
    expectSameFloat3(ea.ConstIlluminRadiance, eb.ConstIlluminRadiance, "ConstIlluminRadiance");
    EXPECT_EQ(ea.filePath, eb.filePath);
    EXPECT_EQ(ea.lightPathType, eb.lightPathType);
    EXPECT_EQ(ea.weight, eb.weight);
    EXPECT_EQ(ea.backgroundFilePath, eb.backgroundFilePath);
    EXPECT_EQ(ea.backgroundPathType, eb.backgroundPathType);
    EXPECT_EQ(ea.backgroundWeight, eb.backgroundWeight);
    expectSameFloat2(ea.RotateXY, eb.RotateXY, "environment RotateXY");
    EXPECT_EQ(ea.backgroundRotate, eb.backgroundRotate);
    expectSameFloat2(ea.BackgroundRotateXY, eb.BackgroundRotateXY, "BackgroundRotateXY");

    const DataMapperPreset &da = a.m_DataMapperPreset, &db = b.m_DataMapperPreset;
    // fillRich never sets DataMapperMode, so the round trip also shows that the default mode can
    // be saved and loaded.
    EXPECT_EQ(da.DataMapperMode, db.DataMapperMode);
    EXPECT_EQ(da.m_CltfManagerPreset.SDF_type, db.m_CltfManagerPreset.SDF_type);
    EXPECT_EQ(da.m_CltfManagerPreset.CLTF_FetchMode, db.m_CltfManagerPreset.CLTF_FetchMode);
    ASSERT_EQ(da.m_CltfManagerPreset.m_SLTF_Preset.size(), db.m_CltfManagerPreset.m_SLTF_Preset.size());
    for (size_t i = 0; i < da.m_CltfManagerPreset.m_SLTF_Preset.size(); ++i) {
        // Transfer functions are compared with SameContent from the data-mapper test helpers, one
        // pair per index.
        EXPECT_TRUE(DataMapperTest::SameContent(da.m_CltfManagerPreset.m_SLTF_Preset[i],
                                                db.m_CltfManagerPreset.m_SLTF_Preset[i]))
            << "transfer function " << i;
    }
}

// Holds the loader's return value together with everything it logged during that one call.
struct LoadResult {
    bool ok = false;
    MorvaneTest::CapturedLog log;
};

// The lambda writes r.ok by reference inside CaptureLog, so the result and the log come from the
// same call. An empty dataMapperPath reads the data mapper from the document's own block.
LoadResult load(ScenePreset& s, const std::string& path, const std::string& dataMapperPath = "") {
    LoadResult r;
    r.log = CaptureLog([&] { r.ok = s.LoadFromJsonFile(path, dataMapperPath); });
    return r;
}

// The loader takes a path, so the text goes into a temporary file first; the directory outlives
// the load because load finishes before this returns.
LoadResult loadText(ScenePreset& s, const std::string& text) {
    TempDir dir;
    const std::string path = dir.file("scene.json");
    WriteFile(path, text);
    return load(s, path);
}

}  // namespace

// Each pass saves the rich scene, checks that no errors were logged, reloads it, and compares it
// both field by field and by re-serialised text.
TEST(ScenePresetJson, SavedSceneLoadsBackEqualWithAndWithoutDataMapperFile) {
    TempDir dir;
    ScenePreset rich;
    fillRich(rich);
    // Reference text taken with the data mapper inline, used by both passes.
    const std::string richText = serialise(rich);

    for (const bool separate : {false, true}) {
        SCOPED_TRACE(separate ? "separate data-mapper file" : "data mapper inside");
        const std::string scenePath = dir.file(separate ? "a.json" : "b.json");
        // Data mapper stored inline versus in a separate file next to the scene.
        const std::string dataMapperPath = separate ? dir.file("a_DataMapper.json") : "";
        bool ok = false;
        EXPECT_TRUE(CapturedErrors([&] { ok = rich.SaveToJsonFile(scenePath, dataMapperPath); }).empty());
        ASSERT_TRUE(ok);

        const json document = json::parse(ReadFile(scenePath));
        // The document has a "DataMapper" key only when no separate data-mapper file was given.
        EXPECT_EQ(document.contains("DataMapper"), !separate);

        ScenePreset loaded;
        const LoadResult r = load(loaded, scenePath, dataMapperPath);
        EXPECT_TRUE(r.ok);
        EXPECT_TRUE(r.log.errors.empty()) << r.log.text;
        EXPECT_TRUE(r.log.warnings.empty()) << r.log.text;
        expectSameScene(rich, loaded);
        // Byte-identical text after a reload also catches fields that expectSameScene does not
        // compare.
        EXPECT_EQ(serialise(loaded), richText);

        // The scene-space groups come back as empty groups.
        ASSERT_EQ(loaded.m_SceneMeshDataPresetGroups.size(), 2u);
        // The entry that fillRich put in group 0 is gone after the reload.
        EXPECT_TRUE(loaded.m_SceneMeshDataPresetGroups[0].entries.empty());

        if (separate) {
            // The document alone leaves the data mapper as it was.
            ScenePreset alone;
            // A sentinel SDF_type shows whether loading without the data-mapper path overwrites
            // the data mapper.
            alone.m_DataMapperPreset.m_CltfManagerPreset.SDF_type = "Emission";
            EXPECT_TRUE(load(alone, scenePath).ok);
            EXPECT_EQ(alone.m_DataMapperPreset.m_CltfManagerPreset.SDF_type, "Emission");
            // The transfer-function list stays at its default empty state; none are read from the
            // document.
            EXPECT_TRUE(alone.m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset.empty());
            // Fov 45 from fillRich shows the rest of the document was still read.
            EXPECT_EQ(alone.m_CameraPreset.Fov, 45.0f);
        }
    }
}

// Checks the exact text the writer produces: key order, indentation, nulls, number form, locale
// independence and file truncation.
TEST(ScenePresetJson, WrittenDocumentForm) {
    TempDir dir;
    ScenePreset rich;
    fillRich(rich);
    const std::string text = serialise(rich);
    ASSERT_FALSE(text.empty());

    // Sorted keys, 4-space indentation, ": " separators, UTF-8 kept, no final line
    // break: exactly what the library writes for the parsed document.
    EXPECT_EQ(text, json::parse(text).dump(4, ' ', false));
    // No trailing newline: the text ends with the closing brace of the top-level object.
    EXPECT_EQ(text.back(), '}');
    EXPECT_NE(text.find("\"name\": \"Schädel\""), std::string::npos);

    // Collects top-level keys. With 4-space indentation only those lines start with a newline,
    // four spaces and a quote; deeper keys have a space where the quote would be.
    Messages keys;
    for (size_t at = 0; (at = text.find("\n    \"", at)) != std::string::npos; ++at) {
        // Worked offset: one newline, four spaces and one quote give 6 characters from the match
        // to the key's first letter.
        const size_t start = at + 6;
        keys.push_back(text.substr(start, text.find('"', start) - start));
    }
    // Fifteen keys in sorted order, including Filter and SceneLightManager, which fillRich never
    // sets.
    EXPECT_EQ(keys, (Messages{"Camera", "DataMapper", "Film", "Filter", "HdrEnvironmentLight", "MaterialPresetGroups",
                              "MedicalMeshDataPresetGroups", "MedicalSphereDataPresetGroups", "MedicalVolumeData",
                              "SceneLightManager", "SceneMeshDataPresetGroups", "SceneSphereDataPresetGroups",
                              "TexturePresetGroups", "VisLightManager", "Visualizer"}));
    // Blocks that have no content are written as null instead of being left out.
    EXPECT_NE(text.find("\n    \"Filter\": null,\n"), std::string::npos);
    EXPECT_NE(text.find("\n    \"SceneLightManager\": null,\n"), std::string::npos);
    const json document = json::parse(text);
    // The two scene-space mesh groups appear only as two nulls, which matches count-only storage.
    EXPECT_EQ(document["SceneMeshDataPresetGroups"], json::array({nullptr, nullptr}));
    // A whole-number float is written as "45.0", not "45", so its float type shows in the text.
    EXPECT_EQ(document["Camera"]["Fov"].dump(), "45.0");

    // Numbers and vector texts do not follow the user's locale.
    {
        // Under a locale with a comma decimal separator the text must equal the text saved before.
        MorvaneTest::CommaDecimalLocale comma;
        MORVANE_REQUIRE_COMMA_LOCALE(comma);
        EXPECT_EQ(serialise(rich), text);
    }

    // A second save replaces the file.
    const std::string path = dir.file("scene.json");
    // The file first holds twice the text, so a save that did not truncate would leave extra bytes
    // behind.
    WriteFile(path, text + text);
    ScenePreset plain;
    EXPECT_TRUE(plain.SaveToJsonFile(path, ""));
    // serialise(plain) is the default scene's text, which the second save must have produced
    // exactly.
    EXPECT_EQ(ReadFile(path), serialise(plain));
}

// Each unreadable document must fail the load with exactly one error of the given prefix and leave
// the scene unchanged.
TEST(ScenePresetJson, DocumentsThatCannotBeRead) {
    TempDir dir;
    struct Case {
        const char* what;
        const char* text;  // nullptr: no file
        std::string errorPrefix;
    };
    // Parse errors are logged as the loader's prefix followed by the library's exception text; a
    // missing file has its own message.
    const Case cases[] = {
        {"missing file", nullptr, "Cannot open the json file"},
        {"empty file", "", "Load json error[json.exception.parse_error"},
        {"comment", "{\"Visualizer\": {} /* renderer */ }", "Load json error[json.exception.parse_error"},
        {"not UTF-8", "{\"Visualizer\": {\"device\": \"\xff\"}}", "Load json error[json.exception.parse_error"},
        {"truncated", "{\"Visualizer\": {", "Load json error[json.exception.parse_error"},
    };
    // One rich scene is reused across all cases, so every failed load must leave it byte-identical
    // to before.
    ScenePreset s;
    fillRich(s);
    const std::string before = serialise(s);
    for (const Case& c : cases) {
        const std::string path = dir.file(std::string(c.what) + ".json");
        // The missing-file case writes nothing, so the path does not exist.
        if (c.text != nullptr) WriteFile(path, c.text);
        const LoadResult r = load(s, path);
        EXPECT_FALSE(r.ok) << c.what;
        ASSERT_EQ(r.log.errors.size(), 1u) << c.what << r.log.text;
        EXPECT_TRUE(startsWith(r.log.errors[0], c.errorPrefix)) << c.what << ": " << r.log.errors[0];
        EXPECT_EQ(serialise(s), before) << c.what;
    }
}

// Visualizer is required, while missing Camera and Film only warn. The warnings are expected in
// every case, including the successful one.
TEST(ScenePresetJson, MissingBlocks) {
    struct Case {
        const char* text;
        bool ok;
        Messages errors;
    };
    // A top-level array, explicit nulls, or a document holding only a data mapper all fail like an
    // empty object.
    const Case cases[] = {
        {"{}", false, {kVisualizerMissing}},
        {"[1, 2]", false, {kVisualizerMissing}},
        {"{\"Camera\": null, \"Film\": null, \"Visualizer\": null}", false, {kVisualizerMissing}},
        // Without "Visualizer" the data mapper is not read, even from a valid block.
        {"{\"DataMapper\": {\"DataMapperMode\": \"DM_Mode_CLTF\", \"SLTFs\": []}}", false, {kVisualizerMissing}},
        {"{\"Visualizer\": {}}", true, {}},
    };
    for (const Case& c : cases) {
        ScenePreset s;
        // Even the successful case must leave the serialised scene unchanged: an empty Visualizer
        // block and absent lists keep what was there.
        fillRich(s);
        const std::string before = serialise(s);
        const LoadResult r = loadText(s, c.text);
        EXPECT_EQ(r.ok, c.ok) << c.text;
        EXPECT_EQ(r.log.errors, c.errors) << c.text;
        EXPECT_EQ(r.log.warnings, (Messages{kCameraMissing, kFilmMissing})) << c.text;
        EXPECT_EQ(serialise(s), before) << c.text;
    }
}

// Only the first JSON value is read; the text after it logs no error and does not fail the load.
TEST(ScenePresetJson, TextAfterTheDocumentIsIgnored) {
    ScenePreset s;
    const LoadResult r = loadText(s, "{\"Visualizer\": {\"VisualizerType\": \"IsoSurface\"}}\nnot JSON at all {[");
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.log.errors.empty()) << r.log.text;
    EXPECT_EQ(s.m_VisualizerPreset.VisualizerType, VisualizerType::IsoSurface);
}

// A list is replaced only when the document holds an array for it.
TEST(ScenePresetJson, GroupLists) {
    // Only an array replaces a list.
    struct Case {
        const char* value;
        size_t textureGroups;
    };
    // Worked cases: null, an object and a string keep the 3 groups from fillRich; [] gives 0;
    // [null, []] gives 2, so a null element still counts as a group.
    for (const Case& c : {Case{"null", 3}, Case{"{}", 3}, Case{"\"x\"", 3}, Case{"[]", 0}, Case{"[null, []]", 2}}) {
        ScenePreset s;
        fillRich(s);
        const LoadResult r = loadText(s, std::string("{\"Visualizer\": {}, \"TexturePresetGroups\": ") + c.value + "}");
        EXPECT_TRUE(r.ok) << c.value;
        EXPECT_EQ(s.m_TexturePresetGroups.size(), c.textureGroups) << c.value;
    }

    // Scene-space groups: every element, whatever it holds, is one empty group.
    ScenePreset s;
    fillRich(s);
    // Three elements of different kinds give three empty groups, and an empty array clears the
    // sphere groups.
    EXPECT_TRUE(loadText(s, "{\"Visualizer\": {}, \"SceneMeshDataPresetGroups\": [null, {\"a\": 1}, 3],"
                            " \"SceneSphereDataPresetGroups\": []}")
                    .ok);
    ASSERT_EQ(s.m_SceneMeshDataPresetGroups.size(), 3u);
    for (const auto& group : s.m_SceneMeshDataPresetGroups) EXPECT_TRUE(group.entries.empty());
    EXPECT_TRUE(s.m_SceneSphereDataPresetGroups.empty());
}

// A bad group fails the load, keeps the lists read before it, and skips everything after it.
TEST(ScenePresetJson, FailingGroupStopsTheLoad) {
    ScenePreset s;
    fillRich(s);
    // The second material group holds a value of the wrong kind in etaTexName, which fails that
    // group.
    const std::string text = R"({
        "Visualizer": {},
        "TexturePresetGroups": [[{"name": "t", "type": "Constant", "channel": 1, "value": 0.5}]],
        "MaterialPresetGroups": [
            [{"name": "first"}],
            [{"name": "broken", "etaTexName": {"etaOutTexName": 1}}],
            [{"name": "third"}]
        ],
        "MedicalMeshDataPresetGroups": [],
        "DataMapper": {"DataMapperMode": "DM_Mode_CLTF", "SLTFs": []}
    })";
    const LoadResult r = loadText(s, text);
    EXPECT_FALSE(r.ok);
    ASSERT_FALSE(r.log.errors.empty());
    // The group-level message must be the last error logged.
    EXPECT_EQ(r.log.errors.back(), "Error: Failed to recover MaterialPresetGroup from JSON.");
    // Lists before the failure are read, the failing group is dropped, and
    // nothing after it is read.
    ASSERT_EQ(s.m_TexturePresetGroups.size(), 1u);
    EXPECT_EQ(s.m_TexturePresetGroups[0].m_TexturePresets[0].name, "t");
    ASSERT_EQ(s.m_MaterialPresetGroups.size(), 1u);
    EXPECT_EQ(s.m_MaterialPresetGroups[0].m_MaterialPresets[0].name, "first");
    // Mesh groups keep fillRich's 2 although the document gives [], and the two transfer functions
    // survive despite the DataMapper block; both come after the failure.
    EXPECT_EQ(s.m_MedicalMeshDataPresetGroups.size(), 2u);
    EXPECT_EQ(s.m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset.size(), 2u);
}

// Each case must fail the load with exactly one error, which comes from the data mapper.
TEST(ScenePresetJson, DataMapperFailures) {
    TempDir dir;
    struct Case {
        const char* what;
        const char* block;        // "DataMapper" value in the document
        std::string mapperFile;   // data-mapper path, "" for none
        std::string error;
    };
    // This path is never created, so opening it must fail.
    const std::string missing = dir.file("missing_DataMapper.json");
    const Case cases[] = {
        {"mode not a string", "{\"DataMapperMode\": 3}", "", "Load datamapper json error, no DataMapperMode!"},
        {"mode without JSON form", "{\"DataMapperMode\": \"DM_Mode_PCMCLTF\"}", "",
         "This function has not been implemented"},
        // A data-mapper file takes the place of the block, valid or not.
        {"missing data-mapper file", "{\"DataMapperMode\": \"DM_Mode_CLTF\"}", missing, "Cannot open the json file"},
    };
    for (const Case& c : cases) {
        ScenePreset s;
        const std::string path = dir.file("scene.json");
        // Camera and Film are given as empty objects so the log holds only the data-mapper error.
        WriteFile(path,
                  std::string("{\"Visualizer\": {}, \"Camera\": {}, \"Film\": {}, \"DataMapper\": ") + c.block + "}");
        const LoadResult r = load(s, path, c.mapperFile);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(r.log.errors, Messages{c.error}) << c.what;
    }
}

TEST(ScenePresetJson, SaveFailuresAreReported) {
    TempDir dir;
    ScenePreset rich;
    fillRich(rich);
    bool ok = true;

    // The document cannot be opened.
    const std::string noFolder = dir.file("no/such/folder/scene.json");
    // A missing folder is not created: the save fails with exactly this one message.
    EXPECT_EQ(CapturedErrors([&] { ok = rich.SaveToJsonFile(noFolder, ""); }), Messages{"Failed to open the file."});
    EXPECT_FALSE(ok);

    // Runs only where /dev/full exists; writes to that device fail because it reports no space.
    if (std::filesystem::exists("/dev/full")) {
        // Writing fails: the device is full.
        const Messages errors = CapturedErrors([&] { ok = rich.SaveToJsonFile("/dev/full", ""); });
        EXPECT_FALSE(ok);
        ASSERT_EQ(errors.size(), 1u);
        // The write error names the path it could not write.
        EXPECT_NE(errors[0].find("/dev/full"), std::string::npos) << errors[0];

        // The data-mapper file fails; the document is still written.
        const std::string scene = dir.file("scene.json");
        // A failed data-mapper file makes the save return false, but the scene document is already
        // written and loads.
        CapturedErrors([&] { ok = rich.SaveToJsonFile(scene, "/dev/full"); });
        EXPECT_FALSE(ok);
        ScenePreset loaded;
        EXPECT_TRUE(load(loaded, scene).ok);
        EXPECT_EQ(loaded.m_CameraPreset.Fov, rich.m_CameraPreset.Fov);
    }

    // A string that is not UTF-8 is refused before any file is touched.
    const std::string scene = dir.file("kept.json");
    const std::string mapper = dir.file("kept_DataMapper.json");
    WriteFile(scene, "previous");
    rich.m_TexturePresetGroups[0].m_TexturePresets[0].name = "bad\xff";
    // Both with and without a data-mapper path: the old scene file keeps "previous" and the
    // data-mapper file is never created.
    for (const std::string& mapperPath : {std::string(), mapper}) {
        const Messages errors = CapturedErrors([&] { ok = rich.SaveToJsonFile(scene, mapperPath); });
        EXPECT_FALSE(ok);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(startsWith(errors[0], "Failed to write the scene as JSON: ")) << errors[0];
        EXPECT_EQ(ReadFile(scene), "previous");
        EXPECT_FALSE(std::filesystem::exists(mapper));
    }
}

// Saving a data mapper whose mode has no JSON form fails; the scene document is still written when
// a separate data-mapper file is given.
TEST(ScenePresetJson, DataMapperWithoutJsonFormFailsTheSave) {
    TempDir dir;
    struct Case {
        int32_t mode;
        Messages errors;
    };
    // The two named modes log a not-implemented message before the save's own error; the unknown
    // value 7 logs only the save error.
    const Case cases[] = {
        {DataMapperMode::DM_Mode_DPMCLTF,
         {"This function has not been implemented",
          "Cannot save the data mapper: DataMapperMode DM_Mode_DPMCLTF has no JSON form."}},
        {DataMapperMode::DM_Mode_PCMCLTF,
         {"This function has not been implemented",
          "Cannot save the data mapper: DataMapperMode DM_Mode_PCMCLTF has no JSON form."}},
        {7, {"Cannot save the data mapper: DataMapperMode 7 is not a known mode."}},
    };
    for (const Case& c : cases) {
        ScenePreset s;
        s.m_DataMapperPreset.DataMapperMode = c.mode;
        const std::string path = dir.file("scene" + std::to_string(c.mode) + ".json");
        bool ok = true;
        EXPECT_EQ(CapturedErrors([&] { ok = s.SaveToJsonFile(path, ""); }), c.errors) << c.mode;
        EXPECT_FALSE(ok) << c.mode;
        // With the data mapper inline, nothing is written at all.
        EXPECT_FALSE(std::filesystem::exists(path)) << c.mode;

        // With a data-mapper file the document is written and the save still fails.
        const std::string separate = dir.file("separate" + std::to_string(c.mode) + ".json");
        // With a separate data-mapper file, the scene document exists even though the save reports
        // failure.
        CapturedErrors([&] { ok = s.SaveToJsonFile(separate, dir.file("dm.json")); });
        EXPECT_FALSE(ok) << c.mode;
        EXPECT_TRUE(std::filesystem::exists(separate)) << c.mode;
    }
}

// The data-mapper text file keeps the transfer functions, which are compared one by one with
// SameContent.
TEST(ScenePresetJson, DataMapperTextRoundTrip) {
    TempDir dir;
    ScenePreset rich;
    fillRich(rich);
    const std::string path = dir.file("dataMapper.txt");
    ASSERT_TRUE(rich.SaveDataMapperText(path));

    ScenePreset loaded;
    EXPECT_TRUE(loaded.LoadDataMapperText(path));
    const auto& expected = rich.m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset;
    const auto& actual = loaded.m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset;
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(DataMapperTest::SameContent(expected[i], actual[i])) << i;

    bool ok = true;
    // Loading a missing text file logs at least one error and returns false.
    EXPECT_FALSE(CapturedErrors([&] { ok = loaded.LoadDataMapperText(dir.file("missing.txt")); }).empty());
    EXPECT_FALSE(ok);
}

TEST(ScenePresetJson, RealDicomSeriesAndEnvironmentMap) {
    // Uses a real CT series and a real HDR environment map from the shared test data.
    MORVANE_REQUIRE_SHARED_DATA();
    const std::string series = MorvaneTest::SharedData("ct_vhp_male_head_jpegll");
    const std::string envMap = MorvaneTest::SharedData("envmaps/venice_sunset_1k.hdr");
    TempDir dir;

    // The document a user would write by hand for this CT.
    const json document = {
        {"Camera", {{"Fov", 30.0}, {"translate", "0.000000,0.000000,-400.000000"}}},
        {"Film", {{"Resolution", {{"width", 512}, {"height", 512}}}}},
        {"Visualizer", {{"VisualizerType", "NullScattering"}, {"device", "GPU"}}},
        {"MedicalVolumeData",
         {{"DataFiles",
           {{{"volumeType", "Intensity"}, {"fileType", "dcms"}, {"pathType", "Absolute"}, {"fileDir", series},
             {"interpolation", "TriLinear"}}}},
          {"IntensityClamp", {{"min", -1000.0}, {"max", 2000.0}}}}},
        {"HdrEnvironmentLight",
         {{"EnvironmentLightType",
           {{"samplingType", "SphericalSampling"}, {"illuminMode", "Map"}, {"backgroundMode", "Map"},
            {"usingIllumin", "On"}}},
          {"EnvironmentLightFile", {{"lightPathType", "Absolute"}, {"filePath", envMap}, {"weight", "equation"}}}}},
        {"DataMapper",
         {{"DataMapperMode", "DM_Mode_CLTF"},
          {"SDF_type", "KroesScattering"},
          {"SLTFs", json::array({SLTF_Preset(VolumeType::Intensity).ToJson()})}}},
    };
    const std::string original = dir.file("ct.json");
    // The hand-written document is saved with 4-space indentation, the same form the writer uses.
    WriteFile(original, document.dump(4));

    ScenePreset s;
    LoadResult r = load(s, original);
    ASSERT_TRUE(r.ok) << r.log.text;
    bool ok = false;
    // Inspect checks and completes the loaded scene and must log no errors.
    Messages errors = CapturedErrors([&] { ok = s.Inspect(); });
    EXPECT_TRUE(ok);
    EXPECT_TRUE(errors.empty()) << errors.front();
    // After Inspect, the Intensity entry of ChannelFiles holds the series directory taken from
    // DataFiles.
    EXPECT_EQ(s.m_MedicalVolumeDataPreset.ChannelFiles[VolumeType::Intensity].fileDir, series);
    // After Inspect the visualizer's iso-surface value is expected to be 500, although the
    // document never sets it.
    EXPECT_FLOAT_EQ(s.m_VisualizerPreset.IsoSurfaceValue, 500.0f);

    const std::string saved = dir.file("Save/ct.json");
    // The Save folder is created first because saving does not create missing folders.
    std::filesystem::create_directories(dir.path() / "Save");
    const std::string savedMapper = dir.file("Save/ct_DataMapper.json");
    ASSERT_TRUE(s.SaveToJsonFile(saved, savedMapper));

    ScenePreset back;
    r = load(back, saved, savedMapper);
    ASSERT_TRUE(r.ok) << r.log.text;
    ASSERT_EQ(back.m_MedicalVolumeDataPreset.DataFiles.size(), 1u);
    const VolumeFile& file = back.m_MedicalVolumeDataPreset.DataFiles[0];
    EXPECT_EQ(file.fileType, VolumeFileType::dcms);
    EXPECT_EQ(file.pathType, PathType::Absolute);
    EXPECT_EQ(file.fileDir, series);
    EXPECT_EQ(back.m_HdrEnvironmentLightPreset.filePath, envMap);
    EXPECT_EQ(back.m_HdrEnvironmentLightPreset.backgroundFilePath, envMap);  // filled by the check
    // The inspected scene and its saved-and-reloaded copy must match field by field.
    expectSameScene(s, back);

    // The reloaded scene also passes Inspect with no errors.
    errors = CapturedErrors([&] { ok = back.Inspect(); });
    EXPECT_TRUE(ok);
    EXPECT_TRUE(errors.empty()) << errors.front();
}
