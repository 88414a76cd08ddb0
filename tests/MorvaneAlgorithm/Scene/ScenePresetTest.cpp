/*
 * Exercises the scene description: its default values, the two ways of emptying it
 * (ResetToDefaults restores every member, ClearContents empties only the lists), the request
 * queues a render loop drains, the device, scene-kind, shape and transfer-function queries, and
 * file path resolution. Each test builds its own preset. The fill helper first gives a non-default
 * value to every member that the two clearing methods touch, so a test can tell a restored member
 * from an untouched one. Error messages logged during a call are collected by CapturedErrors and
 * compared as exact string lists.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <type_traits>

#include "support/LogCapture.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::CapturedErrors;
using Messages = std::vector<std::string>;

// Compilation fails if ScenePreset ever becomes copyable, so the tests below only create presets
// in place or behind std::make_shared.
static_assert(!std::is_copy_constructible_v<ScenePreset> && !std::is_copy_assignable_v<ScenePreset>,
              "a scene description is shared, never copied");

namespace {

// Puts something into every member that ResetToDefaults or ClearContents touch.
void fill(ScenePreset& s) {
    // Every value here differs from the default checked later: for example Fov 60 against 29,
    // width 10 against 1024, and device "CPU" against "GPU".
    s.m_CommonDataRequest = 1;
    s.m_InteractionMode = 1;
    s.m_CameraPreset.Fov = 60;
    s.m_FilmPreset.width = 10;
    s.m_FilterPreset.FilterRadius = 5;
    s.m_VisualizerPreset.device = "CPU";
    s.m_VisualizerPreset.VisualizerType = VisualizerType::RealTimeRealisticDVR;
    s.m_TexturePresetGroups.resize(2);
    s.m_MaterialPresetGroups.resize(3);
    s.m_MedicalMeshDataPresetGroups.resize(1);
    // The single mesh group holds four entries, so clearing must drop the whole group and not just
    // empty it; otherwise HasShapes would still report true.
    s.m_MedicalMeshDataPresetGroups[0].MedicalMeshData.resize(4);
    s.m_MedicalSphereDataPresetGroups.resize(2);
    s.m_SceneMeshDataPresetGroups.resize(1);
    s.m_SceneSphereDataPresetGroups.resize(1);
    s.m_DataMapperPreset.DataMapperMode = DataMapperMode::DM_Mode_PCMCLTF;
    s.m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset.resize(2);
    s.m_DL_GenerateImageDataPreset.projectName = "other";
    s.m_SceneFilePath = "/d/scene.xml";
    s.m_SceneFileName = "scene.xml";
    s.m_SceneDir = "/d";
    s.m_GeometryFileName = "geo.xml";
    s.m_DataMapperFileName = "dm.xml";
    // A root different from DefaultSceneGeometryPath lets the reset test see it restored and the
    // ClearContents test see it kept.
    s.m_SceneGeometryDefaultPath = "/elsewhere/";
}

}  // namespace

TEST(ScenePreset, FreshPresetHasTheDefaults) {
    const auto s = std::make_shared<ScenePreset>();
    EXPECT_EQ(s->SceneKind(), SceneKindCode::Morvane);
    EXPECT_TRUE(s->IsGPUDevice());
    EXPECT_FALSE(s->HasShapes());
    EXPECT_FALSE(s->HasCltfTransferFunctions());
    EXPECT_FALSE(s->NeedsGradientMagnitude());
    EXPECT_EQ(s->m_CommonDataRequest, 0);
    EXPECT_EQ(s->m_InteractionMode, 0);
    // The concatenation of the five strings is empty only when each of them is empty, so one
    // comparison covers all five.
    EXPECT_EQ(s->m_SceneFilePath + s->m_SceneFileName + s->m_SceneDir + s->m_GeometryFileName +
                  s->m_DataMapperFileName,
              "");
    EXPECT_EQ(s->m_CameraPreset.translate.z, -120.0f);
    EXPECT_EQ(s->m_FilmPreset.width, 1024u);
    EXPECT_EQ(s->m_DL_GenerateImageDataPreset.projectName, "project1");

    // The root of relative paths is a fixed absolute folder ending in "/": the
    // folder the program runs from.
    const std::string& root = s->m_SceneGeometryDefaultPath;
    EXPECT_EQ(root, ScenePreset::DefaultSceneGeometryPath());
    ASSERT_FALSE(root.empty());
    EXPECT_EQ(root.front(), '/');
    EXPECT_EQ(root.back(), '/');
    // std::filesystem::equivalent compares the folders on disk, so the root with its trailing "/"
    // still matches current_path without one; it throws if either path does not exist.
    EXPECT_TRUE(std::filesystem::equivalent(root, std::filesystem::current_path()));
}

TEST(ScenePreset, ResetToDefaultsReturnsEveryMember) {
    ScenePreset s;
    fill(s);
    s.ResetToDefaults();
    EXPECT_EQ(s.m_CommonDataRequest, 0);
    EXPECT_EQ(s.m_InteractionMode, 0);
    EXPECT_EQ(s.m_CameraPreset.Fov, 29.0f);
    EXPECT_EQ(s.m_FilmPreset.width, 1024u);
    EXPECT_EQ(s.m_FilterPreset.FilterRadius, 1);
    EXPECT_EQ(s.m_VisualizerPreset.device, "GPU");
    EXPECT_EQ(s.m_VisualizerPreset.VisualizerType, 0);
    EXPECT_TRUE(s.m_TexturePresetGroups.empty());
    EXPECT_TRUE(s.m_MaterialPresetGroups.empty());
    EXPECT_FALSE(s.HasShapes());
    // A plain clear() keeps the capacity, so a capacity of zero shows that the storage itself was
    // released.
    EXPECT_EQ(s.m_MedicalMeshDataPresetGroups.capacity(), 0u);  // storage released
    EXPECT_EQ(s.m_DataMapperPreset.DataMapperMode, DataMapperMode::DM_Mode_CLTF);
    EXPECT_TRUE(s.m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset.empty());
    EXPECT_EQ(s.m_DL_GenerateImageDataPreset.projectName, "project1");
    EXPECT_EQ(s.m_SceneFilePath + s.m_SceneFileName + s.m_SceneDir + s.m_GeometryFileName + s.m_DataMapperFileName,
              "");
    EXPECT_EQ(s.m_SceneGeometryDefaultPath, ScenePreset::DefaultSceneGeometryPath());
}

TEST(ScenePreset, ClearContentsEmptiesTheListsAndKeepsTheSettings) {
    ScenePreset s;
    fill(s);
    s.ClearContents();
    EXPECT_TRUE(s.m_TexturePresetGroups.empty());
    EXPECT_TRUE(s.m_MaterialPresetGroups.empty());
    EXPECT_FALSE(s.HasShapes());
    // ClearContents releases storage in the same way, seen here on a different shape list.
    EXPECT_EQ(s.m_SceneSphereDataPresetGroups.capacity(), 0u);
    EXPECT_TRUE(s.m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset.empty());
    // Blocks that have nothing to clear keep their values.
    EXPECT_EQ(s.m_DataMapperPreset.DataMapperMode, DataMapperMode::DM_Mode_PCMCLTF);
    // Fov, device, project name, root and interaction mode were all set by fill, so their fill
    // values prove that ClearContents left them alone.
    EXPECT_EQ(s.m_CameraPreset.Fov, 60.0f);
    EXPECT_EQ(s.m_VisualizerPreset.device, "CPU");
    EXPECT_EQ(s.m_DL_GenerateImageDataPreset.projectName, "other");
    EXPECT_EQ(s.m_SceneGeometryDefaultPath, "/elsewhere/");
    EXPECT_EQ(s.m_InteractionMode, 1);
}

// Requests for the render loop queue behind those still waiting, in order; one
// equal to the last still waiting is folded into it. The preset keeps the last.
TEST(ScenePreset, RequestsQueueInOrderAndFoldRepeats) {
    ScenePreset s;
    // Trace: the first 1 is queued, the second equals the last waiting code and is folded, 0
    // differs and is queued, and the final 1 differs from the waiting 0 and is queued, giving {1,
    // 0, 1}; m_CommonDataRequest keeps the last code posted.
    for (int32_t code : {1, 1, 0, 1}) s.PostCommonDataRequest(code);
    EXPECT_EQ(s.m_CommonDataRequest, 1);
    EXPECT_EQ(s.TakeCommonDataRequests(), (std::vector<int32_t>{1, 0, 1}));
    // Taking empties the queue, so a second take right after finds nothing.
    EXPECT_TRUE(s.TakeCommonDataRequests().empty());

    FilterPreset sdf;
    sdf.OutlierMode = 1;
    FilterPreset wider = sdf;
    wider.FilterRadius = 4;
    FilterPreset all = sdf;
    all.OutlierMode = 4;
    // The repeated sdf is folded into the first one; wider differs only in FilterRadius and all
    // only in OutlierMode, so both are queued, giving three entries.
    for (const FilterPreset& request : {sdf, sdf, wider, all}) s.PostOutlierRequest(request);
    EXPECT_EQ(s.m_FilterPreset, all);
    EXPECT_EQ(s.TakeOutlierRequests(), (std::vector<FilterPreset>{sdf, wider, all}));

    // A loop that ends drops every kind and is handed what it dropped (a look
    // at what waits takes nothing); a reset drops every kind too.
    for (const bool reset : {false, true}) {
        s.PostCommonDataRequest(1);
        s.PostOutlierRequest(all);
        s.PostSaveRequest({3, "g"});
        s.PostTrainingDataRequest(DL_GenerateImageDataPreset{});
        if (reset) {
            s.ResetToDefaults();
        } else {
            // Elements of a braced list are evaluated in order, so WaitingRequests copies the
            // queues before DropRequests empties them, and both must show the same single entry of
            // each kind.
            for (const ScenePreset::Requests& r : {s.WaitingRequests(), s.DropRequests()}) {
                EXPECT_EQ(r.commonData, std::vector<int32_t>{1});
                EXPECT_EQ(r.outliers, std::vector<FilterPreset>{all});
                EXPECT_EQ(r.saves, (std::vector<FilmSaveRequest>{{3, "g"}}));
                EXPECT_EQ(r.trainingData.size(), 1u);
            }
            // After the drop nothing is left waiting, so the Take calls below must all return
            // empty on this pass as well.
            EXPECT_TRUE(s.WaitingRequests().Empty());
        }
        EXPECT_TRUE(s.TakeCommonDataRequests().empty());
        EXPECT_TRUE(s.TakeOutlierRequests().empty());
        EXPECT_TRUE(s.TakeSaveRequests().empty());
        EXPECT_TRUE(s.TakeTrainingDataRequests().empty());
    }
}

TEST(ScenePreset, DeviceAndSceneKindQueries) {
    const struct {
        const char* device;
        bool gpu;
    } devices[] = {{"GPU", true}, {"gpu", true}, {"gPu", true}, {"CPU", false}, {"GPU ", false}, {"", false}, {"GPUs", false}};
    ScenePreset s;
    for (const auto& d : devices) {
        s.m_VisualizerPreset.device = d.device;
        EXPECT_EQ(s.IsGPUDevice(), d.gpu) << "'" << d.device << "'";
    }
    // Only visualizer type 8 maps to scene kind 3; every other value from -1 to 9, negative ones
    // included, gives 0.
    for (int32_t type = -1; type <= 9; ++type) {
        s.m_VisualizerPreset.VisualizerType = type;
        EXPECT_EQ(s.SceneKind(), type == 8 ? 3 : 0) << type;
    }
}

TEST(ScenePreset, ShapeAndTransferFunctionQueries) {
    // Any one of the four shape lists holding a group, even an empty one, counts.
    for (int list = 0; list < 4; ++list) {
        ScenePreset s;
        // A default-constructed group with no shapes inside is enough for HasShapes to report
        // true.
        if (list == 0) s.m_MedicalMeshDataPresetGroups.emplace_back();
        if (list == 1) s.m_MedicalSphereDataPresetGroups.emplace_back();
        if (list == 2) s.m_SceneMeshDataPresetGroups.emplace_back();
        if (list == 3) s.m_SceneSphereDataPresetGroups.emplace_back();
        EXPECT_TRUE(s.HasShapes()) << list;
    }

    ScenePreset s;
    auto& tfs = s.m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset;
    tfs.resize(1);
    EXPECT_TRUE(s.HasCltfTransferFunctions());
    // Transfer functions count only in DM_Mode_CLTF; switching to DPMCLTF hides the one that is
    // present.
    s.m_DataMapperPreset.DataMapperMode = DataMapperMode::DM_Mode_DPMCLTF;
    EXPECT_FALSE(s.HasCltfTransferFunctions());
    s.m_DataMapperPreset.DataMapperMode = DataMapperMode::DM_Mode_CLTF;
    tfs.clear();
    EXPECT_FALSE(s.HasCltfTransferFunctions());

    tfs.resize(2);
    // With two default transfer functions the answer is false, and marking just the second one as
    // GradientMagnitude turns it true.
    EXPECT_FALSE(s.NeedsGradientMagnitude());
    tfs[1].volumeType = VolumeType::GradientMagnitude;
    EXPECT_TRUE(s.NeedsGradientMagnitude());
}

TEST(ScenePreset, CanSetDataMapperModeAcceptsEveryNameAndChangesNothing) {
    ScenePreset s;
    s.m_DataMapperPreset.DataMapperMode = DataMapperMode::DM_Mode_DPMCLTF;
    // Every name is accepted, including the empty string, an unknown name and a lower-case
    // spelling, and the mode stays DPMCLTF after each call.
    for (const char* name : {"", "no such mode", "DM_Mode_PCMCLTF", "dm_mode_cltf"}) {
        EXPECT_TRUE(s.CanSetDataMapperMode(name)) << name;
        EXPECT_EQ(s.m_DataMapperPreset.DataMapperMode, DataMapperMode::DM_Mode_DPMCLTF);
    }
}

TEST(ScenePreset, GetFormattedFilePath) {
    ScenePreset s;
    struct Case {
        const char* root;
        int32_t type;
        const char* path;
        const char* expected;
        Messages errors;
    };
    // Relative paths are joined as root, "/" and path with no collapsing of slashes, so "./" gives
    // ".//a/b.raw". Absolute paths come back unchanged. Demo paths get a "Resources/" prefix and
    // keep their backslashes. None and out-of-range types return the path unchanged and log
    // exactly one error each.
    const Case cases[] = {
        {"/data", PathType::Relative, "a/b.raw", "/data/a/b.raw", {}},
        {"./", PathType::Relative, "a/b.raw", ".//a/b.raw", {}},
        {"/data", PathType::Absolute, "a/b.raw", "a/b.raw", {}},
        {"/data", PathType::Demo, "a/b.raw", "Resources/a/b.raw", {}},
        {"/data", PathType::Demo, "a\\b.raw", "Resources/a\\b.raw", {}},
        {"/data", PathType::None, "a/b.raw", "a/b.raw", {"Path type cannot be none!"}},
        {"/data", 7, "a/b.raw", "a/b.raw", {"Error found in ScenePreset::getFormattedFilePath"}},
        {"/data", -1, "a/b.raw", "a/b.raw", {"Error found in ScenePreset::getFormattedFilePath"}},
    };
    for (const Case& c : cases) {
        s.m_SceneGeometryDefaultPath = c.root;
        std::string resolved;
        // The lambda writes resolved by reference, so the resolved path and the captured errors
        // come from the same call.
        const auto errors = CapturedErrors([&] { resolved = s.getFormattedFilePath(c.type, c.path); });
        EXPECT_EQ(resolved, c.expected) << c.type;
        EXPECT_EQ(errors, c.errors) << c.type;
    }
}
