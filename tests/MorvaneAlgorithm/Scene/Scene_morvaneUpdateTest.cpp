// The progressive scene's own update operations: film type, data-mapper mode,
// volume settings and effects, the octree display, shapes, masks and the
// generated volume; and, through the frame pipeline, when the lights follow the
// volume.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Visualizer/Visualizer.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "tests/MorvaneAlgorithm/Scene/SceneUpdateFixture.h"
#include "tests/MorvaneAlgorithm/Utility/ScopedWorkingDirectory.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::CaptureLog;
using SceneUpdateTest::kVolumeSize;
using Messages = std::vector<std::string>;

namespace {

// Compares component by component with an absolute tolerance of 1e-4, so it suits coordinates of
// moderate size only.
bool Near(const float3& a, const float3& b) {
    return std::abs(a.x - b.x) < 1e-4f && std::abs(a.y - b.y) < 1e-4f && std::abs(a.z - b.z) < 1e-4f;
}

// The small scene with an octree of four levels, in a working directory of its
// own that has the program's "Save/Output" folder.
class SceneMorvaneUpdates : public ::testing::Test {
protected:
    // The octree depth is set before initialisation, because UpdateOctreeDisplay is expected to
    // keep the depth the tree was built with.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SceneUpdateTest::smallScene(preset, dir, VisualizerType::FullScenePathTracing));
        preset.m_MedicalVolumeDataPreset.Structure = VolumeStructure::Octree;
        preset.m_MedicalVolumeDataPreset.OctreeAttribute.topLevel = 4;
        ASSERT_NO_FATAL_FAILURE(SceneUpdateTest::initialize(*scene, preset));
        // Made after the fixture has moved into the temporary directory, so the saved masks land
        // there and not in the process's starting directory.
        std::filesystem::create_directories("Save/Output");
    }
    void TearDown() override { devClearFaultPlan(); }

    VolumeInfo& volume() { return scene->m_Volume.m_VolumeInfo; }

    // Members are built in declaration order: the directory exists before cwd enters it, and at
    // teardown the scene goes first, then the working directory is restored, then the directory is
    // removed.
    MorvaneTest::TempDir dir;
    MorvaneTest::ScopedWorkingDirectory cwd{dir.path()};
    ScenePreset preset;
    std::shared_ptr<Scene_morvane> scene = Scene_morvane::Create();
};

}  // namespace

TEST_F(SceneMorvaneUpdates, OfItsOwnOperationsOnlyAVolumeReloadPlacesTheLightsAgain) {
    Scene_morvane& s = *scene;
    ScenePreset& p = preset;
    struct Case {
        const char* name;
        std::function<bool()> run;
        bool places;
    };
    // The rows run in this order on one scene and one preset, so each sees the state the rows
    // before it left: the destroy row finds the volume that the create row made, and the volume
    // reload comes last.
    const Case cases[] = {
        {"film type", [&] { return s.UpdateFilmType(p); }, false},
        {"data-mapper mode", [&] { return s.UpdateDataMapperMode(p); }, false},
        {"data mapper", [&] { return s.UpdateDataMapper(p); }, false},
        {"interpolation", [&] { return s.UpdateVolumeInterpolation(p); }, false},
        {"grid", [&] { return s.UpdateVolumeGrid(p); }, false},
        {"block resolution", [&] { return s.UpdateVolumeResolution(p); }, false},
        {"perturbation", [&] { return s.UpdateVolumePerturbation(p); }, false},
        {"sampling", [&] { return s.UpdateVolumeSampling(p); }, false},
        {"gradient", [&] { return s.UpdateGradientParameters(p); }, false},
        {"octree display", [&] { return s.UpdateOctreeDisplay(p); }, false},
        {"mesh display", [&] { return s.UpdateMedicalMeshDisplay(p); }, false},
        {"mesh transform", [&] { return s.UpdateMedicalMeshTransform(p); }, false},
        {"sphere transform", [&] { return s.UpdateMedicalSphereTransform(p); }, false},
        {"sphere display", [&] { return s.UpdateMedicalSphereDisplay(p); }, false},
        {"mask reload", [&] { return s.ReloadMask1Data(p); }, false},
        {"save mask 1", [&] { return s.SaveMask1Data(); }, false},
        {"create generated volume", [&] { return s.CreateGeneratedVolume(); }, false},
        {"destroy generated volume", [&] { return s.DestroyGeneratedVolume(); }, false},
        // The new voxels have their own centre, around which the lights sit.
        {"volume reload", [&] { return s.ReloadVolumeData(p); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset before each row, so a true value can only come from that row's operation.
        s.m_VisLightManager.needsTransform = false;
        bool ok = false;
        const auto log = CaptureLog([&] { ok = c.run(); });
        EXPECT_TRUE(ok) << log.text;
        EXPECT_EQ(s.m_VisLightManager.needsTransform, c.places);
    }

    // Also when the reload fails: its voxels are gone either way.
    Volume_rtTest::setRawSlot(p, VolumeType::Intensity, dir.file("missing.raw"), kVolumeSize);
    // The intensity slot now names a file that was never written, so the reload must fail.
    s.m_VisLightManager.needsTransform = false;
    bool ok = true;
    const auto log = CaptureLog([&] { ok = s.ReloadVolumeData(p); });
    EXPECT_FALSE(ok);
    ASSERT_FALSE(log.errors.empty());
    // The scene's own reload message closes the log, after whatever the loader reported.
    EXPECT_EQ(log.errors.back(), "reload new data error");
    EXPECT_TRUE(s.m_VisLightManager.needsTransform);
}

TEST_F(SceneMorvaneUpdates, LightsFollowAMovedVolumeAtTheNextFirstSampleAndNotAfterACameraMove) {
    Visualizer v;
    // The visualizer drives the same scene object the fixture holds, so members read through s are
    // the ones it renders with.
    v.m_Scene_morvane = scene;
    Scene_morvane& s = *scene;
    bool ok = false;
    // Initialisation and two frames: the first frame places the lights and the second is a later
    // sample of the same accumulation.
    auto log = CaptureLog([&] { ok = v.Initialize(preset) && v.Render() && v.Render(); });
    ASSERT_TRUE(ok) << log.text;
    const Vis_PointLight& light = s.m_VisLightManager.pointLights[0];
    // A placed light's world position is its own position mapped through the volume's vis-space
    // transform.
    ASSERT_TRUE(Near(light.worldPosition, volume().m_VisSpaceToVolume.ApplyToPoint(light.position)));

    preset.m_MedicalVolumeDataPreset.RotateXY = float2{30.0f, 45.0f};
    CaptureLog([&] { EXPECT_TRUE(s.UpdateVolumeRotation(preset)); });
    // The position the lights should take under the rotated volume, computed before any frame is
    // drawn.
    const float3 placed = volume().m_VisSpaceToVolume.ApplyToPoint(light.position);
    ASSERT_FALSE(Near(light.worldPosition, placed)) << "not yet: the lights move with the next first sample";
    CaptureLog([&] { ok = v.Render(); });
    EXPECT_FALSE(Near(light.worldPosition, placed)) << "a frame within the accumulation leaves them";
    s.m_Film.spp = 0;  // what the loop does after the update
    CaptureLog([&] { ok = v.Render(); });
    ASSERT_TRUE(ok);
    // Placed at the first sample after the update, and the request flag is consumed.
    EXPECT_TRUE(Near(light.worldPosition, placed));
    EXPECT_FALSE(s.m_VisLightManager.needsTransform);

    // A camera move restarts the accumulation but leaves the lights alone.
    const float3 marker{1234.0f, 0.0f, 0.0f};
    // Overwritten with a marker so that any re-placement during the next first sample would show.
    s.m_VisLightManager.pointLights[0].worldPosition = marker;
    preset.m_CameraPreset.translate = float3{1.0f, 2.0f, -300.0f};
    CaptureLog([&] { EXPECT_TRUE(s.UpdateCameraTransform(preset)); });
    // A new first sample: if the camera move had asked for placement, the lights would move away
    // from the marker.
    s.m_Film.spp = 0;
    CaptureLog([&] { ok = v.Render(); });
    ASSERT_TRUE(ok);
    EXPECT_TRUE(Near(light.worldPosition, marker));
}

TEST_F(SceneMorvaneUpdates, FilmTypeSwitchesTheGBufferPlanes) {
    Film_morvane& film = scene->m_Film;
    // True only when every one of the kGBufferPlaneCount host and device planes is present, or
    // every one is absent, as asked.
    auto planes = [&film](bool present) {
        for (int i = 0; i < kGBufferPlaneCount; ++i) {
            if ((film.gbuffer_host[i] != nullptr) != present || (film.gbuffer_device[i] != nullptr) != present)
                return false;
        }
        return true;
    };
    // Right after SetUp the film holds no G-buffer planes.
    ASSERT_TRUE(planes(false));

    preset.m_FilmPreset.type = FilmType::GBuffers;
    bool ok = false;
    auto log = CaptureLog([&] { ok = scene->UpdateFilmType(preset); });
    EXPECT_TRUE(ok) << log.text;
    EXPECT_EQ(film.type, FilmType::GBuffers);
    EXPECT_TRUE(film.hasGBuffers);
    EXPECT_TRUE(planes(true)) << "22 host and 22 device planes";

    preset.m_FilmPreset.type = FilmType::RGB;
    log = CaptureLog([&] { ok = scene->UpdateFilmType(preset); });
    EXPECT_TRUE(ok) << log.text;
    EXPECT_FALSE(film.hasGBuffers);
    EXPECT_TRUE(planes(false));
    // Switching back to RGB drops the planes but keeps an accumulation buffer.
    EXPECT_NE(film.accumulation_device, nullptr);

    // The result is the re-allocation's.
    preset.m_FilmPreset.type = FilmType::GBuffers;
    DevFaultPlan plan;
    // The first allocation of the re-allocation fails, so UpdateFilmType returns false and the
    // device error leads the log.
    plan.failAllocationAt = 1;
    devSetFaultPlan(plan);
    log = CaptureLog([&] { ok = scene->UpdateFilmType(preset); });
    devClearFaultPlan();
    EXPECT_FALSE(ok);
    ASSERT_FALSE(log.errors.empty());
    EXPECT_EQ(log.errors.front(), "Cuda memory error: out of memory");
}

TEST_F(SceneMorvaneUpdates, SettingsReachTheirMembers) {
    Scene_morvane& s = *scene;
    MedicalVolumeDataPreset& block = preset.m_MedicalVolumeDataPreset;
    struct Case {
        const char* name;
        std::function<void()> edit;
        std::function<bool()> run;
        std::function<void()> check;
    };
    // Each row edits the preset, runs one update and checks the members it should reach; edits
    // stay in the shared preset for the rows after it.
    const Case cases[] = {
        {"perturbation", [&] { block.Perturbation = {0.5f, 0.25f, 0.125f, 2.0f}; },
         [&] { return s.UpdateVolumePerturbation(preset); },
         [&] {
             EXPECT_FLOAT_EQ(volume().m_PerturbationScales[0], 0.5f);
             EXPECT_FLOAT_EQ(volume().m_PerturbationScales[3], 2.0f);
         }},
        {"sampling",
         [&] {
             block.VolumeSamplingWay = VolumeTraversal::Traversal_3D_DDA;
             block.DDALevel = 3;
         },
         [&] { return s.UpdateVolumeSampling(preset); },
         [&] {
             EXPECT_EQ(s.m_Volume.m_VolumeSamplingWay, VolumeTraversal::Traversal_3D_DDA);
             EXPECT_EQ(s.m_Volume.m_DDALevel, 3);
         }},
        {"gradient",
         [&] {
             block.GradientClamp = 750.0f;
             block.ContourScale = 9.0f;
         },
         [&] { return s.UpdateGradientParameters(preset); },
         [&] {
             EXPECT_FLOAT_EQ(volume().m_GradientMagnitude.maxGradientMagnitude, 750.0f);
             EXPECT_FLOAT_EQ(s.m_Volume.m_ContourScale, 9.0f);
         }},
        {"octree display",
         [&] {
             // A reference into the preset, so the edits below change what UpdateOctreeDisplay
             // reads.
             OctreeAttribute& a = block.OctreeAttribute;
             a.showAOctreeNode = true;
             a.showValidOctreeNodes = true;
             a.showOctreeNodeLevel = 2;
             a.nodeIndex = uint3{1, 2, 3};
             a.topLevel = 7;
         },
         [&] { return s.UpdateOctreeDisplay(preset); },
         [&] {
             const Octree& o = s.m_Volume.m_Octree;
             EXPECT_TRUE(o.m_ShowANode);
             EXPECT_TRUE(o.m_ShowValidNodes);
             EXPECT_EQ(o.m_ShowLevel, 2);
             EXPECT_EQ(o.m_NodeIndex.z, 3u);
             EXPECT_EQ(o.m_TopLevel, 4) << "the tree keeps its depth";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.edit();
        bool ok = false;
        const auto log = CaptureLog([&] { ok = c.run(); });
        EXPECT_TRUE(ok) << log.text;
        c.check();
    }
}

TEST_F(SceneMorvaneUpdates, GridBlockAndInterpolationEditsRedrawTheIntensity) {
    Scene_morvane& s = *scene;
    MedicalVolumeDataPreset& block = preset.m_MedicalVolumeDataPreset;
    const VolumeInfo& info = volume();
    const uint3 r = kVolumeSize;
    // The test expects grid voxels to be set to the intensity maximum plus 10, a value no loaded
    // voxel has.
    const float lineValue = info.m_Intensity.max + 10.0f;
    // Reads the host copy of the intensity at (x, y, z) through the test helper's linear index.
    auto voxel = [&](unsigned x, unsigned y, unsigned z) {
        return info.m_Intensity.data[VolumeInfoTest::indexOf(r, x, y, z)];
    };

    // One cell per axis, lines one voxel thick: x in {0, 3}, y in {0, 2}, every z.
    block.Grid = uint3{1, 1, 1};
    block.GridThickness = 1;
    bool ok = false;
    auto log = CaptureLog([&] { ok = s.UpdateVolumeGrid(preset); });
    ASSERT_TRUE(ok) << log.text;
    // (3, 1, 1) lies on the x = 3 line, while (1, 1, 1) is inside the one cell and keeps the value
    // it was loaded with.
    EXPECT_FLOAT_EQ(voxel(3, 1, 1), lineValue);
    EXPECT_FLOAT_EQ(voxel(1, 1, 1), Volume_rtTest::positionValue(1, 1, 1));
    // The device texture holds the same value, so the grid is uploaded as well as drawn on the
    // host.
    EXPECT_FLOAT_EQ(VolumeInfoTest::fetchVoxel(info.m_Intensity.texture, r, 3, 1, 1), lineValue) << "re-uploaded";

    // A thickness the panel cannot mean is refused; the grid stays.
    block.GridThickness = -1;
    log = CaptureLog([&] { ok = s.UpdateVolumeGrid(preset); });
    EXPECT_FALSE(ok);
    // The refused update leaves the line drawn by the earlier one.
    EXPECT_FLOAT_EQ(voxel(3, 1, 1), lineValue);

    // Blocks of two: every voxel takes its block's first, from the voxels as loaded.
    block.BlockResolution = 2;
    // Blocks are taken from the voxels as loaded, so the grid lines do not survive this update.
    log = CaptureLog([&] { ok = s.UpdateVolumeResolution(preset); });
    ASSERT_TRUE(ok) << log.text;
    // (3, 1, 1) falls in the block spanning x 2 to 3, y 0 to 1 and z 0 to 1, whose first voxel is
    // (2, 0, 0).
    EXPECT_FLOAT_EQ(voxel(3, 1, 1), Volume_rtTest::positionValue(2, 0, 0));

    // The handle before the change, to show that a new texture object replaces it.
    const DevTextureObject before = info.m_Intensity.texture;
    block.ChannelFiles[VolumeType::Intensity].interpolation = InterpolationType::Nearest;
    log = CaptureLog([&] { ok = s.UpdateVolumeInterpolation(preset); });
    EXPECT_TRUE(ok) << log.text;
    EXPECT_NE(info.m_Intensity.texture, before) << "a new texture object";
}

TEST_F(SceneMorvaneUpdates, AReturnToTheTransferFunctionModeShowsEditsMadeInAnotherMode) {
    Scene_morvane& s = *scene;
    DataMapperPreset& mapper = preset.m_DataMapperPreset;
    SLTF_Preset& record = mapper.m_CltfManagerPreset.m_SLTF_Preset[0];
    const SLTF& slot = s.m_DataMapper.cltf.sltf[VolumeType::Intensity];
    // Points into the host opacity table of the intensity slot, so later reads see whatever the
    // data mapper writes there.
    const float* opacity = slot.table[SltfTable::Opacity].scalar;

    mapper.DataMapperMode = DataMapperMode::DM_Mode_PCMCLTF;
    EXPECT_TRUE(s.UpdateDataMapperMode(preset));
    EXPECT_EQ(s.m_DataMapper.DataMapperMode, DataMapperMode::DM_Mode_PCMCLTF);
    // Edits the second opacity entry of the intensity record and marks opacity dirty, as the panel
    // would.
    record.Opacity[1] = 0.0625f;
    record.propertyDirty[SltfDirty::Opacity] = true;
    CaptureLog([&] { EXPECT_TRUE(s.UpdateDataMapper(preset)); });
    EXPECT_FLOAT_EQ(opacity[slot.tableSize], 0.5f) << "this mode bakes nothing";

    mapper.DataMapperMode = DataMapperMode::DM_Mode_CLTF;
    bool ok = false;
    const auto log = CaptureLog([&] { ok = s.UpdateDataMapperMode(preset); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(log.errors, Messages{});
    // Returning to the transfer-function mode bakes the edit made in the other mode, on the host
    // and in the device texture read at 1.0.
    EXPECT_FLOAT_EQ(opacity[slot.tableSize], 0.0625f);
    EXPECT_FLOAT_EQ(devTex1D<float>(slot.texture[SltfTable::Opacity], 1.0f), 0.0625f);
}

TEST_F(SceneMorvaneUpdates, MasksAreSavedAndTheGeneratedVolumeComesAndGoes) {
    Scene_morvane& s = *scene;
    bool ok = false;
    auto log = CaptureLog([&] { ok = s.SaveMask1Data(); });
    ASSERT_TRUE(ok) << log.text;
    // Relative to the fixture's temporary working directory.
    const std::string raw = MorvaneTest::ReadFile("Save/Output/Mask1.raw");
    // One float per voxel: 24 voxels make 96 bytes.
    ASSERT_EQ(raw.size(), 24u * sizeof(float));
    float second = 0.0f;
    // Copied out with memcpy because the string's bytes carry no float alignment.
    std::memcpy(&second, raw.data() + sizeof(float), sizeof second);
    // The second float in the file is voxel (1, 0, 0), so x runs fastest in the saved order.
    EXPECT_FLOAT_EQ(second, Volume_rtTest::positionValue(1, 0, 0));
    EXPECT_NE(MorvaneTest::ReadFile("Save/Output/Mask1.info").find("data Mask1.raw"), std::string::npos);

    // This scene loaded no second mask, so saving it is refused and writes no file.
    log = CaptureLog([&] { ok = s.SaveMask2Data(); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(log.errors, Messages{"No Mask2 Volume Exists."});
    EXPECT_FALSE(std::filesystem::exists("Save/Output/Mask2.raw"));

    const GeneratedVolumeData& generated = volume().m_GeneratedVolume;
    log = CaptureLog([&] { ok = s.CreateGeneratedVolume(); });
    EXPECT_TRUE(ok) << log.text;
    EXPECT_TRUE(generated.present);
    EXPECT_NE(generated.surface, nullptr);
    // Kept so the test can show, after the destroy, that the array was freed.
    const DevArray_t array = generated.array;
    EXPECT_TRUE(s.DestroyGeneratedVolume());
    EXPECT_FALSE(generated.present);
    EXPECT_EQ(generated.array, nullptr);
    EXPECT_EQ(devFreeArray(array), DevError::InvalidResourceHandle) << "freed";
    // Reads back the error left by the deliberate free of a freed array, so it does not show up in
    // later checks.
    devGetLastError();

    DevFaultPlan plan;
    plan.failAllocationAt = 1;
    // The generated volume's first allocation fails: the call returns false, logs only the device
    // error and leaves no volume present.
    devSetFaultPlan(plan);
    log = CaptureLog([&] { ok = s.CreateGeneratedVolume(); });
    devClearFaultPlan();
    EXPECT_FALSE(ok);
    EXPECT_EQ(log.errors, Messages{"Cuda memory error: out of memory"});
    EXPECT_FALSE(generated.present);
}

TEST_F(SceneMorvaneUpdates, AMaskOfAnotherSizeIsRefusedWithTheVolumesMessage) {
    // 2 x 2 x 2 = 8 elements, matching the eight 16-bit values written beside it.
    const uint3 other{2, 2, 2};
    Volume_rtTest::writeElements(dir.file("small-mask.raw"), std::vector<int16_t>(8, 1));
    Volume_rtTest::setRawSlot(preset, VolumeType::Mask1, dir.file("small-mask.raw"), other);
    bool ok = true;
    const auto log = CaptureLog([&] { ok = scene->ReloadMask1Data(preset); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(log.errors, Messages{"Only mask1 is provided, but resolution is not the same as before, so load error."});
    EXPECT_FLOAT_EQ(volume().m_Mask1.data[1], Volume_rtTest::positionValue(1, 0, 0)) << "the old mask stays";
}

namespace {

// The small scene with one mesh group (a triangle, two placements) and a first
// sphere group that holds one sphere, or nothing (then it is not built).
class SceneMorvaneShapes : public ::testing::Test {
protected:
    // The description only.
    void describe(bool withSphere, const std::string& meshMaterial) {
        ASSERT_NO_FATAL_FAILURE(SceneUpdateTest::smallScene(preset, dir, VisualizerType::MeshPathTracing));
        // A texture named "white" that the material uses for both its diffuse and its alpha map.
        TexturePreset white;
        white.name = "white";
        preset.m_TexturePresetGroups.resize(1);
        preset.m_TexturePresetGroups[0].m_TexturePresets.push_back(white);
        MaterialPreset skin;
        skin.name = "skin";
        skin.hasDiffTex = true;
        skin.diffTexName = "white";
        skin.hasAlphaTex = true;
        skin.alphaTexName = "white";
        preset.m_MaterialPresetGroups.resize(1);
        preset.m_MaterialPresetGroups[0].m_MaterialPresets.push_back(skin);
        // An OBJ file with three vertices and one face that uses them.
        MorvaneTest::WriteFile(dir.file("tri.obj"), "v 0 1 0\nv 0 0 1\nv 0 0 0\nf 1 2 3\n");
        MedicalMeshDataPreset mesh;
        // Lets a test name a material that does not exist, such as "bone".
        mesh.materialName = meshMaterial;
        mesh.filePath = dir.file("tri.obj");
        mesh.pathType = PathType::Absolute;
        preset.m_MedicalMeshDataPresetGroups.resize(1);
        preset.m_MedicalMeshDataPresetGroups[0].MedicalMeshData.push_back(mesh);
        // Two initial transforms give the one mesh two placements.
        preset.m_MedicalMeshDataPresetGroups[0].initialTransform.resize(2);
        preset.m_MedicalSphereDataPresetGroups.resize(1);
        // The sphere group exists in either case; without a sphere it stays empty.
        if (withSphere) {
            MedicalSphereDataPreset sphere;
            sphere.materialName = "skin";
            preset.m_MedicalSphereDataPresetGroups[0].MedicalSphereData.push_back(sphere);
        }
    }
    void build(bool withSphere) {
        ASSERT_NO_FATAL_FAILURE(describe(withSphere, "skin"));
        ASSERT_NO_FATAL_FAILURE(SceneUpdateTest::initialize(*scene, preset));
    }
    MedicalMeshDataPresetGroup& meshGroup() { return preset.m_MedicalMeshDataPresetGroups[0]; }
    MedicalSphereDataPresetGroup& sphereGroup() { return preset.m_MedicalSphereDataPresetGroups[0]; }
    const ShapeContainer& shapes() const { return scene->m_ShapeContainer; }

    MorvaneTest::TempDir dir;
    ScenePreset preset;
    std::shared_ptr<Scene_morvane> scene = Scene_morvane::Create();
};

}  // namespace

TEST_F(SceneMorvaneShapes, MeshAndSphereEditsReachTheirAggregatesAndTrees) {
    ASSERT_NO_FATAL_FAILURE(build(true));
    // One aggregate for the mesh group and one for the sphere group.
    ASSERT_EQ(shapes().aggregateCount, 2u);
    const Aggregate& meshAggregate = shapes().aggregates[meshGroup().aggregateIndex];
    const Aggregate& sphereAggregate = shapes().aggregates[sphereGroup().aggregateIndex];
    ASSERT_NE(&meshAggregate, &sphereAggregate);

    meshGroup().show = false;
    // The edge mode named "OnlyEdge" is expected to reach the aggregate as 1.
    meshGroup().renderingMeshEdgeMode = "OnlyEdge";
    meshGroup().changed = true;
    EXPECT_TRUE(scene->UpdateMedicalMeshDisplay(preset));
    EXPECT_FALSE(meshAggregate.show);
    EXPECT_EQ(meshAggregate.edgeMode, 1);
    // The update consumes the group's changed mark.
    EXPECT_FALSE(meshGroup().changed);

    meshGroup().initialTransform[1].Translate = float3{1.0f, 2.0f, 3.0f};
    meshGroup().changed = true;
    sphereGroup().initialTransform.Translate = float3{4.0f, 0.0f, 0.0f};
    sphereGroup().changed = true;
    EXPECT_TRUE(scene->UpdateMedicalMeshTransform(preset));
    EXPECT_TRUE(scene->UpdateMedicalSphereTransform(preset));
    const float3 origin{0.0f, 0.0f, 0.0f};
    // The second placement's transform moves the origin to the translation set above.
    EXPECT_TRUE(Near(shapes().trees[meshAggregate.treeIndex].instances[1].ApplyToPoint(origin), float3{1, 2, 3}));
    EXPECT_TRUE(Near(shapes().trees[sphereAggregate.treeIndex].instances[0].ApplyToPoint(origin), float3{4, 0, 0}));
    EXPECT_FALSE(meshGroup().changed);
    EXPECT_FALSE(sphereGroup().changed);

    // The sphere's show flag travels only with the group's mark.
    sphereGroup().show = false;
    EXPECT_TRUE(scene->UpdateMedicalSphereDisplay(preset));
    EXPECT_TRUE(sphereAggregate.show) << "unmarked: nothing changes";
    sphereGroup().changed = true;
    EXPECT_TRUE(scene->UpdateMedicalSphereDisplay(preset));
    EXPECT_FALSE(sphereAggregate.show);
    EXPECT_FALSE(sphereGroup().changed);
}

TEST_F(SceneMorvaneShapes, ASphereGroupThatWasNotBuiltChangesNoAggregate) {
    ASSERT_NO_FATAL_FAILURE(build(false));
    ASSERT_EQ(shapes().aggregateCount, 1u);
    // The unbuilt group's index still points at aggregate 0, so any update through it would reach
    // the mesh group.
    ASSERT_EQ(sphereGroup().aggregateIndex, 0) << "still the default, the mesh group's aggregate";
    sphereGroup().show = false;
    sphereGroup().changed = true;
    sphereGroup().initialTransform.Translate = float3{4.0f, 0.0f, 0.0f};
    EXPECT_TRUE(scene->UpdateMedicalSphereDisplay(preset));
    EXPECT_TRUE(shapes().aggregates[0].show) << "the mesh group stays visible";
    EXPECT_FALSE(sphereGroup().changed) << "the mark is consumed";
    sphereGroup().changed = true;
    const Transform before = shapes().trees[0].instances[0];
    EXPECT_TRUE(scene->UpdateMedicalSphereTransform(preset));
    // Compared byte for byte, so any change to the placement would show.
    EXPECT_EQ(std::memcmp(&shapes().trees[0].instances[0], &before, sizeof before), 0);
}

TEST_F(SceneMorvaneShapes, ShapesAreBuiltAfterTheLightsBeforeTheDataMapperAndReleasedWithTheScene) {
    // No material is named "bone", so shape building fails during initialisation.
    ASSERT_NO_FATAL_FAILURE(describe(true, "bone"));
    std::shared_ptr<Scene_morvane> refused = Scene_morvane::Create();
    bool ok = true;
    auto log = CaptureLog([&] { ok = refused->Initialize(preset); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(log.errors, (Messages{"There is no index for the corresponding material name : bone",
                                    "Error Found in Scene Morvane Initialization!"}));
    EXPECT_EQ(refused->m_VisLightManager.pointLightCount, 1u) << "the lights came before";
    EXPECT_FALSE(refused->m_DataMapper.cltf.channelPresent[VolumeType::Intensity]) << "the data mapper did not run";

    meshGroup().MedicalMeshData[0].materialName = "skin";
    log = CaptureLog([&] { ok = scene->Initialize(preset); });
    ASSERT_TRUE(ok) << log.text;
    ASSERT_EQ(shapes().treeCount, 2u);
    // Kept so the test can show, after the release, that these device nodes were freed.
    const LinearBVHNode* nodes = shapes().trees[0].deviceNodes;
    ASSERT_NE(nodes, nullptr);
    EXPECT_TRUE(scene->m_DataMapper.cltf.channelPresent[VolumeType::Intensity]);

    log = CaptureLog([&] { scene->ReleaseResources(); });
    EXPECT_EQ(log.errors, Messages{});
    EXPECT_EQ(shapes().treeCount, 0u);
    EXPECT_EQ(shapes().aggregateCount, 0u);
    EXPECT_EQ(shapes().trees[0].deviceNodes, nullptr);
    // A second free of the same pointer reports InvalidValue; the cast only drops the const that
    // the local pointer adds.
    EXPECT_EQ(devFree(const_cast<LinearBVHNode*>(nodes)), DevError::InvalidValue) << "already freed";
    // Reads back the error the deliberate second free left behind.
    devGetLastError();
}
