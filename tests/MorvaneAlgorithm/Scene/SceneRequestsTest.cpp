// Requests the render loop serves on the progressive scene: the opacity volume
// (on generated data and on the VTK head volume), the outlier-removal check, the
// next pose of a training replay and the trajectory files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Volume/VolumeInfoFile.h"
#include "support/LogCapture.h"
#include "tests/MorvaneAlgorithm/Scene/RequestSceneFixture.h"
#include "tests/MorvaneAlgorithm/Volume/VolumeInfoFixture.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::CaptureLog;
using MorvaneTest::RequestScene;
using MorvaneTest::SaveFolders;
using Messages = std::vector<std::string>;
using Files = std::set<std::string>;

namespace {

// Expected both when the visualizer holds no scene and when a CPU-built scene has no device copy.
constexpr const char* kNoScene = "m_Scene_morvane or m_Scene_morvane_GPU is a nullptr";
// Logged by requests that only have a device path when they are run on a CPU scene.
constexpr const char* kNoCpuPath = "There is currently no implementation of this function on the CPU";

// Keeps only the messages that follow the info prefix as logged, escape sequence included, so
// error lines and other output are not compared.
Messages InfoLines(const std::string& text) { return MorvaneTest::MessagesAfter(text, "Algorithm-Info: \x1b[m"); }

// A scene whose volume is 5 x 4 x 3 generated voxels (x + 1000 y + 1000000 z).
struct OpacityScene : RequestScene {
    // Holds the file written for the generated voxels. As a member, it outlives the constructor
    // that writes the file into it.
    MorvaneTest::TempDir data;
    // 5 x 4 x 3 gives 60 voxels, small enough for each one to be checked.
    static constexpr uint3 kResolution{5, 4, 3};
    // The gpu flag is passed to RequestScene, and the default is a device scene. The preset's
    // intensity channel is pointed at the generated voxels before Build is called.
    explicit OpacityScene(bool gpu = true) : RequestScene(gpu) {
        VolumeInfoTest::setIntensity(preset, data, kResolution, VolumeInfoTest::positionVoxels(kResolution));
    }
    // This is the scratch volume the opacity request fills. Every test checks that it is released
    // whatever the outcome.
    const GeneratedVolumeData& generated() { return scene().m_Volume.m_VolumeInfo.m_GeneratedVolume; }
};

// A released scratch volume is flagged absent, with its host data, device array and surface all
// null.
void ExpectReleased(const GeneratedVolumeData& g) {
    EXPECT_FALSE(g.present);
    EXPECT_EQ(g.data, nullptr);
    EXPECT_EQ(g.array, nullptr);
    EXPECT_EQ(g.surface, nullptr);
}

// The opacity volume as the ".info" reader sees it: its entry and its voxels.
std::vector<float> ReadOpacityVolume(const uint3& resolution) {
    std::vector<VolumeFile> files;
    float3 spacing{};
    testing::internal::CaptureStdout();
    // The output is read back with the same ".info" reader the volume loader uses, so the test
    // checks that the loader could open the file again.
    const bool ok = readVolumeInfoFile("Save/Output/sample.info", files, spacing);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok) << log;
    // Exactly one entry is expected. On any other count the test fails and an empty vector is
    // returned, so the callers' size checks fail instead of indexing past the end.
    if (!ok || files.size() != 1) {
        ADD_FAILURE() << files.size() << " entries";
        return {};
    }
    EXPECT_EQ(files[0].dataFormat, DataFormat::Float);
    EXPECT_TRUE(VolumeInfoTest::equal(files[0].resolution, resolution));
    const std::string bytes = MorvaneTest::ReadFile("Save/Output/sample.raw");
    // The raw file holds one float per voxel; for 5 x 4 x 3 that is 60 * 4 = 240 bytes.
    EXPECT_EQ(bytes.size(), size_t(resolution.x) * resolution.y * resolution.z * sizeof(float));
    std::vector<float> voxels(bytes.size() / sizeof(float));
    // memcpy moves the bytes into float storage without reading the string's buffer through a
    // float pointer.
    std::memcpy(voxels.data(), bytes.data(), voxels.size() * sizeof(float));
    return voxels;
}

}  // namespace

// ---- opacity volume ---------------------------------------------------------------------

TEST(SceneRequests, OpacityVolumeHoldsTheNormalisedIntensity) {
    OpacityScene s;
    ASSERT_TRUE(s.Build());
    bool ok = false;
    // Code 1 is the request that writes the opacity volume.
    const auto log = CaptureLog([&] { ok = GenerateCommonData(s.preset, s.v, 1); });
    ASSERT_TRUE(ok) << log.text;
    EXPECT_EQ(log.errors, Messages{});
    EXPECT_EQ(SaveFolders::Files("Save/Output"), (Files{"sample.info", "sample.raw"}));
    const std::vector<float> voxels = ReadOpacityVolume(OpacityScene::kResolution);
    const VolumeChannelData& intensity = s.scene().m_Volume.m_VolumeInfo.m_Intensity;
    const std::vector<float> source = VolumeInfoTest::positionVoxels(OpacityScene::kResolution);
    ASSERT_EQ(voxels.size(), source.size());
    for (size_t i = 0; i < source.size(); ++i)
        EXPECT_NEAR(voxels[i], 100.0f * (source[i] - intensity.min) * intensity.invRange, 1e-3) << i;
    EXPECT_EQ(voxels.front(), 0.0f);
    EXPECT_NEAR(voxels.back(), 100.0f, 1e-4);
    // A successful request also gives the scratch volume back.
    ExpectReleased(s.generated());
}

TEST(SceneRequests, CommonDataRequestsThatDoNothingOrCannotRun) {
    struct Case {
        const char* label;
        int32_t code;
        bool intensity;
        bool result;
        Messages errors;
    };
    // Codes 0 and 2 succeed without writing anything. Code 1 needs the intensity channel and fails
    // with its own message when that channel is missing.
    const Case cases[] = {
        {"code 0", 0, true, true, {}},
        {"code 2", 2, true, true, {}},
        {"no intensity", 1, false, false, {"This function requires intensity data"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OpacityScene s;
        // Clearing the intensity entry before Build leaves the scene without intensity data.
        if (!c.intensity) s.preset.m_MedicalVolumeDataPreset.ChannelFiles[VolumeType::Intensity].Clear();
        ASSERT_TRUE(s.Build());
        // ok starts as the opposite of the expected result, so the check fails if the call never
        // assigns it.
        bool ok = !c.result;
        const auto log = CaptureLog([&] { ok = GenerateCommonData(s.preset, s.v, c.code); });
        EXPECT_EQ(ok, c.result);
        EXPECT_EQ(log.errors, c.errors);
        // No case writes into Save/Output, not even a partial file.
        EXPECT_EQ(SaveFolders::Files("Save/Output"), Files{});
        ExpectReleased(s.generated());
    }

    // Without a scene, or without its device copy (the CPU path), nothing runs.
    Visualizer empty;
    // A default Visualizer holds no scene at all.
    ScenePreset preset;
    bool ok = true;
    auto log = CaptureLog([&] { ok = GenerateCommonData(preset, empty, 1); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(log.errors, Messages{kNoScene});
    // A CPU scene reports the same missing-scene text, because its device copy is null.
    OpacityScene cpu(false);
    ASSERT_TRUE(cpu.Build());
    log = CaptureLog([&] { ok = GenerateCommonData(cpu.preset, cpu.v, 1); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(log.errors, Messages{kNoScene});
}

TEST(SceneRequests, FailedOpacityVolumeReleasesTheGeneratedVolume) {
    // A CPU scene given a device copy gets as far as the generated volume.
    {
        // A CPU scene with a device block forced on it gets past the missing-scene check and
        // reaches the request's CPU-path refusal.
        OpacityScene s(false);
        ASSERT_TRUE(s.Build());
        Scene_morvane* device = nullptr;
        // This block is uninitialised memory of the size of Scene_morvane. It is only there so the
        // device pointer is not null, and it is freed right after the call.
        ASSERT_EQ(devMalloc(&device, sizeof(Scene_morvane)), DevError::Success);
        bool ok = true;
        const auto log = CaptureLog([&] { ok = GenerateVolumeOpacity(s.preset, s.scene(), device); });
        devFree(device);
        EXPECT_FALSE(ok);
        EXPECT_EQ(log.errors, Messages{kNoCpuPath});
        ExpectReleased(s.generated());
        EXPECT_EQ(SaveFolders::Files("Save/Output"), Files{});
    }
    // Device failures after the generated volume was made.
    struct Case {
        const char* label;
        DevFaultPlan plan;
        Messages errors;
    };
    DevFaultPlan launch;
    // A plan value of 1 fails the first kernel launch after the plan is set.
    launch.failLaunchAt = 1;
    DevFaultPlan upload;
    // A plan value of 1 fails the first device copy after the plan is set.
    upload.failCopyAt = 1;
    for (const Case& c : {Case{"launch", launch, {"Cuda run error: kernel launch failure"}},
                          Case{"upload", upload, {"Cuda run error: invalid argument"}}}) {
        SCOPED_TRACE(c.label);
        OpacityScene s;
        ASSERT_TRUE(s.Build());
        // The plan counts from the request on: the generated volume's allocation
        // makes no copy, so the first copy is the upload.
        devSetFaultPlan(c.plan);
        bool ok = true;
        const auto log = CaptureLog([&] { ok = GenerateCommonData(s.preset, s.v, 1); });
        // The plan is cleared right after the request, so the checks and the next case run without
        // faults.
        devClearFaultPlan();
        EXPECT_FALSE(ok);
        // Each fault comes back as its own device error text. The scratch volume is still released
        // and no file is written.
        EXPECT_EQ(log.errors, c.errors);
        ExpectReleased(s.generated());
        EXPECT_EQ(SaveFolders::Files("Save/Output"), Files{});
    }
}

TEST(SceneRequests, OpacityVolumeOfTheHeadVolume) {
    MORVANE_REQUIRE_SHARED_DATA();
    RequestScene s;
    // The head as a ".info" description naming the shared raw file relative to it.
    const std::string raw = MorvaneTest::SharedData("raw_vtk_headsq/headsq_64x64x93_int16le.raw");
    // The folder is made absolute so that the relative data path below, and the entry's absolute
    // path, both resolve from it.
    const std::filesystem::path folder = std::filesystem::absolute("head");
    std::filesystem::create_directories(folder);
    // The description uses CRLF line endings. It names the raw file by a path relative to the
    // description's own folder, so the reader has to resolve it from there.
    MorvaneTest::WriteFile((folder / "head.info").string(),
                           "resolution 64 64 93\r\nspacing 3.2 3.2 1.5\r\ndataformat short\r\ndata " +
                               std::filesystem::relative(std::filesystem::absolute(raw), folder).string() + "\r\n");
    MedicalVolumeDataPreset& block = s.preset.m_MedicalVolumeDataPreset;
    VolumeFile entry;
    entry.fileType = VolumeFileType::info;
    entry.pathType = PathType::Absolute;
    entry.filePath = (folder / "head.info").string();
    block.DataFiles.push_back(entry);
    // A clamp of plus or minus 1e9 leaves every voxel as stored, so min and max are the raw
    // extremes, 0 and 3926.
    block.IntensityClamp = float2{-1.0e9f, 1.0e9f};
    testing::internal::CaptureStdout();
    // Inspect resolves the ".info" entry into the channel before Build loads it.
    const bool resolved = block.Inspect("", "");
    const std::string inspectLog = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(resolved) << inspectLog;
    ASSERT_TRUE(s.Build());
    const VolumeChannelData& intensity = s.scene().m_Volume.m_VolumeInfo.m_Intensity;
    ASSERT_EQ(intensity.min, 0.0f);
    ASSERT_EQ(intensity.max, 3926.0f);

    bool ok = false;
    const auto log = CaptureLog([&] { ok = GenerateCommonData(s.preset, s.v, 1); });
    ASSERT_TRUE(ok) << log.text;
    const uint3 r{64, 64, 93};
    const std::vector<float> voxels = ReadOpacityVolume(r);
    ASSERT_EQ(voxels.size(), size_t(64) * 64 * 93);
    const auto at = [&](unsigned x, unsigned y, unsigned z) { return voxels[VolumeInfoTest::indexOf(r, x, y, z)]; };
    // With min 0 and max 3926, the voxel 872 maps to 100 * 872 / 3926, about 22.21.
    EXPECT_NEAR(at(32, 32, 50), 100.0f * (872.0f - intensity.min) * intensity.invRange, 1e-4);
    // The voxel 122 maps to 100 * 122 / 3926, about 3.11.
    EXPECT_NEAR(at(32, 32, 46), 100.0f * 122.0f / 3926.0f, 1e-3);
    EXPECT_EQ(at(0, 0, 0), 0.0f) << "the minimum";
    EXPECT_NEAR(*std::max_element(voxels.begin(), voxels.end()), 100.0f, 1e-4) << "the maximum";
    ExpectReleased(s.scene().m_Volume.m_VolumeInfo.m_GeneratedVolume);
}

// ---- outlier removal -------------------------------------------------------------------

TEST(SceneRequests, OutlierRequestOnlyChecksWhereItCouldRun) {
    struct Case {
        bool gpu;
        int32_t mode;
        bool result;
        Messages errors;
        Messages infos;
    };
    // Any nonzero mode logs this line, on the CPU as well, where the call still fails afterwards.
    // Mode 0 logs nothing in either case.
    const Messages logged{"Update Radiance From GBuffers"};
    const Case cases[] = {
        {true, 0, true, {}, {}},
        {false, 0, false, {kNoCpuPath}, {}},
        {true, 3, true, {}, logged},
        {false, 4, false, {kNoCpuPath}, logged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.gpu ? "device" : "CPU") + ", mode " + std::to_string(c.mode));
        RequestScene s(c.gpu);
        ASSERT_TRUE(s.Build());
        FilterPreset request;
        request.OutlierMode = c.mode;
        bool ok = !c.result;
        const auto log = CaptureLog([&] { ok = s.scene().UpdateRadianceFromGBuffers(request); });
        EXPECT_EQ(ok, c.result);
        EXPECT_EQ(log.errors, c.errors);
        EXPECT_EQ(InfoLines(log.text), c.infos);
    }
}

// ---- training replay ---------------------------------------------------------------------

TEST(SceneRequests, TrainingPoseRebuildsVolumeRotationAndCameraButNotTranslation) {
    RequestScene s;
    ASSERT_TRUE(s.Build());
    Scene_morvane& scene = s.scene();
    const VolumeInfo& volume = scene.m_Volume.m_VolumeInfo;
    // Copied before the pose is applied, so it can be compared byte for byte afterwards.
    const Transform translateBefore = volume.m_Translate;
    // Cleared so the test can see which call sets it again.
    scene.m_VisLightManager.needsTransform = false;

    // What a replay writes into the preset.
    s.preset.m_CameraPreset.translate = float3{1.0f, 2.0f, -40.0f};
    s.preset.m_CameraPreset.rotateXY = float2{10.0f, 20.0f};
    s.preset.m_MedicalVolumeDataPreset.RotateXY = float2{30.0f, -45.0f};
    s.preset.m_MedicalVolumeDataPreset.Translate = float3{5.0f, 5.0f, 5.0f};

    // An idle generator offers no pose: nothing is applied.
    const Transform cameraBefore = scene.m_Camera.Camera2World;
    // An idle generator returns false and leaves both the camera matrix and the light flag
    // untouched.
    EXPECT_FALSE(scene.NextTrainingFrame(s.preset));
    EXPECT_EQ(std::memcmp(&scene.m_Camera.Camera2World, &cameraBefore, sizeof(Transform)), 0);
    EXPECT_FALSE(scene.m_VisLightManager.needsTransform);

    // Applying a pose sets needsTransform, so the next frame places the lights again.
    EXPECT_TRUE(scene.ApplyTrainingPose(s.preset));
    EXPECT_TRUE(scene.m_VisLightManager.needsTransform);
    // rotateXY.x is the X angle and rotateXY.y the Y angle. Applied to points, the X rotation
    // comes first, then Y, then the translation.
    const Transform expectedCamera = Translate(1.0f, 2.0f, -40.0f) * RotateY(20.0f) * RotateX(10.0f);
    // The volume's rotation is built from RotateXY as an X rotation times a Y rotation. It is
    // compared as the product of its two stored parts.
    const Transform expectedRotation = RotateX(30.0f) * RotateY(-45.0f);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_NEAR(scene.m_Camera.Camera2World.m[i][j], expectedCamera.m[i][j], 1e-5) << i << j;
            EXPECT_NEAR((volume.m_RotateX * volume.m_RotateY).m[i][j], expectedRotation.m[i][j], 1e-6) << i << j;
        }
    }
    // The preset's volume translation of (5, 5, 5) is ignored by the pose.
    EXPECT_EQ(std::memcmp(&volume.m_Translate, &translateBefore, sizeof(Transform)), 0)
        << "the volume's translation is not a training pose";
}

// ---- trajectory files ---------------------------------------------------------------------

namespace {

// Counts newline characters, so a final line without one is not counted.
size_t LineCount(const std::string& path) {
    const std::string text = MorvaneTest::ReadFile(path);
    return size_t(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

TEST(SceneRequests, TrajectoryRequestCallsTheWriterItNames) {
    struct Case {
        int32_t request;
        bool overwrite;
        bool result;
        std::string file;  // a file only that writer makes; empty: no file at all
        size_t motionLines;  // lines of Motion.txt when it is written
    };
    // Each request is checked by a file that only its writer makes and, for the motion writers, by
    // the number of lines in Motion.txt.
    const Case cases[] = {
        {0, false, true, "Motion.txt", 121},
        {1, false, true, "Motion.txt", 361},
        {2, false, true, "Motion.txt", 360},
        {3, false, true, "Motion.txt", 181},
        {8, false, true, "transform_matrices_before.txt", 267},
        // The exporters read the sphere-grid motion file written just before.
        {4, true, true, "transforms_insta ntNGP.json", 0},
        {5, true, true, "Motion.txt", 0},
        {6, true, true, "transforms_train.json", 0},
        {7, true, true, "sparse/0/cameras.bin", 0},
        // Without the switch no motion file is written, so the exporter finds none.
        {5, false, false, "", 0},
        {9, true, true, "", 0},
        {-1, true, true, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("request " + std::to_string(c.request) + (c.overwrite ? ", overwrite" : ""));
        RequestScene s;
        DL_GenerateImageDataPreset& block = s.preset.m_DL_GenerateImageDataPreset;
        block.saveFolder = "DL/";
        block.projectName = "proj";
        block.request = c.request;
        block.overwriteMotion = c.overwrite;
        // Set as if the 64 x 64 x 93 head had been loaded, spaced 3.2, 3.2 and 1.5.
        s.preset.m_MedicalVolumeDataPreset.LoadedResolution = uint3{64, 64, 93};
        s.preset.m_MedicalVolumeDataPreset.LoadedSpacing = float3{3.2f, 3.2f, 1.5f};
        // Created before Build, as the training-data panel would have done.
        std::filesystem::create_directories("DL/proj/sparse");  // the training-data panel makes it
        ASSERT_TRUE(s.Build());
        bool ok = !c.result;
        const auto log = CaptureLog([&] { ok = s.scene().SaveTrajectory(s.preset); });
        EXPECT_EQ(ok, c.result) << log.text;
        const Files files = SaveFolders::Files("DL/proj");
        // An empty file name means the request must leave DL/proj empty.
        if (c.file.empty()) {
            EXPECT_EQ(files, Files{});
        } else {
            EXPECT_EQ(files.count(c.file), 1u);
        }
        if (c.motionLines > 0) {
            EXPECT_EQ(LineCount("DL/proj/Motion.txt"), c.motionLines);
        }
        // Request 5 writes nothing of its own. With the switch on, only the motion file is there;
        // with it off, the exporter finds no motion file and logs this.
        if (c.request == 5) {
            if (c.overwrite) {
                EXPECT_EQ(files, Files{"Motion.txt"}) << "the NerfStudio check writes nothing";
            } else {
                EXPECT_EQ(log.errors, Messages{"motionFile is not exist!"});
            }
        }
        // Removed so the next case starts with no motion file from this one.
        std::filesystem::remove_all("DL");
    }
}

TEST(SceneRequests, FailedSphereMotionStopsTheExport) {
    for (int32_t request : {4, 5, 6, 7}) {
        SCOPED_TRACE(request);
        RequestScene s;
        DL_GenerateImageDataPreset& block = s.preset.m_DL_GenerateImageDataPreset;
        block.saveFolder = "DL/";
        block.projectName = "proj";
        block.request = request;
        block.overwriteMotion = true;
        // A latitude step of 0 makes the sphere-grid writer fail before any exporter runs.
        s.preset.m_CameraPreset.NeRFLatitudeStep = 0;  // refused by the sphere-grid writer
        s.preset.m_MedicalVolumeDataPreset.LoadedResolution = uint3{64, 64, 93};
        s.preset.m_MedicalVolumeDataPreset.LoadedSpacing = float3{3.2f, 3.2f, 1.5f};
        std::filesystem::create_directories("DL/proj");
        // An earlier motion file would let the exporter run if it were called.
        MorvaneTest::WriteFile("DL/proj/Motion.txt", "");
        ASSERT_TRUE(s.Build());
        bool ok = true;
        const auto log = CaptureLog([&] { ok = s.scene().SaveTrajectory(s.preset); });
        EXPECT_FALSE(ok);
        ASSERT_EQ(log.errors.size(), 1u) << log.text;
        // rfind with position 0 only matches at the start, so this is a prefix test on the
        // message.
        EXPECT_EQ(log.errors[0].rfind("The sphere-grid steps must be above 0 degrees", 0), 0u) << log.errors[0];
        EXPECT_EQ(SaveFolders::Files("DL/proj"), Files{"Motion.txt"});
    }
}
