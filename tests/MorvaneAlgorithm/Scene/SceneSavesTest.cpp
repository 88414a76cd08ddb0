// The progressive scene's save request (film panel codes), its point-cloud files
// and the outputs of a replayed training frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <future>
#include <locale>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Camera/GBufferMatrices.h"
#include "MorvaneAlgorithm/DeepLearning/ColmapPoints3D.h"
#include "MorvaneAlgorithm/Utility/VectorString.h"
#include "support/LogCapture.h"
#include "tests/MorvaneAlgorithm/Scene/RequestSceneFixture.h"
#include "tests/MorvaneAlgorithm/Scene/SceneUpdateFixture.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::CaptureLog;
using MorvaneTest::RequestScene;
using MorvaneTest::SaveFolders;
using Messages = std::vector<std::string>;
using Files = std::set<std::string>;

namespace {

// The folder the film's save requests write into.
constexpr const char* kRendered = "Save/RenderedImages";

// Every pixel above the default alpha threshold, at a position that tells its
// index, as a null-scattering frame left it.
void MakeCloud(RequestScene& s) {
    // Marks the held frame as a null-scattering one, so its G-buffer planes count as drawn.
    // Positions are set from the index, so pixel 10 lies at (1.0, -5.0, 0), with z left at 0.
    Film_morvane& film = s.film();
    s.HoldNullScatteringFrame();
    const size_t n = size_t(film.width) * film.height;
    std::vector<float> x(n), y(n);
    for (size_t i = 0; i < n; ++i) {
        x[i] = 0.1f * float(i);
        y[i] = -0.5f * float(i);
    }
    MorvaneTest::SetPlane(film, GBufferPlane::Pos_X, x);
    MorvaneTest::SetPlane(film, GBufferPlane::Pos_Y, y);
    // Alpha 1 puts every pixel above the threshold, and the green single-scattering radiance of
    // 0.1 gives each point its colour.
    MorvaneTest::FillPlane(film, GBufferPlane::Alpha, 1.0f);
    MorvaneTest::FillPlane(film, GBufferPlane::SingleRadi_G, 0.1f);
}

void SetSaveRequest(ScenePreset& preset, int32_t code, const std::string& name) {
    preset.m_FilmPreset.SaveCode = code;
    preset.m_FilmPreset.SaveName = name;
}

// Empties the folder and creates it again, so each case sees only its own files.
void ClearFolder(const std::string& folder) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
}

// An ASCII PLY of float x, y, z and uchar colours, parsed independently.
struct PlyCloud {
    std::vector<float3> points;
    std::vector<uchar3> colors;
};

PlyCloud ReadPly(const std::string& path) {
    std::istringstream in(MorvaneTest::ReadFile(path));
    // The classic locale keeps '.' as the decimal point whatever the global locale is.
    in.imbue(std::locale::classic());
    std::string line;
    size_t count = 0;
    std::vector<std::string> header;
    // Header lines are collected up to "end_header". The vertex count is parsed from the text
    // after the 15-character "element vertex " prefix.
    while (std::getline(in, line) && line != "end_header") {
        header.push_back(line);
        if (line.rfind("element vertex ", 0) == 0) count = std::stoul(line.substr(15));
    }
    // The header must match this exact sequence, including the count it states.
    EXPECT_EQ(header, (std::vector<std::string>{"ply", "format ascii 1.0", "element vertex " + std::to_string(count),
                                                "property float x", "property float y", "property float z",
                                                "property uchar red", "property uchar green", "property uchar blue"}));
    PlyCloud cloud;
    for (size_t i = 0; i < count; ++i) {
        float3 p{};
        unsigned r = 0, g = 0, b = 0;
        in >> p.x >> p.y >> p.z >> r >> g >> b;
        EXPECT_TRUE(in) << "vertex " << i;
        cloud.points.push_back(p);
        cloud.colors.push_back(make_uchar3(uint8_t(r), uint8_t(g), uint8_t(b)));
    }
    std::string rest;
    in >> rest;
    // After the stated count of vertices, nothing but whitespace may follow.
    EXPECT_TRUE(rest.empty()) << "text after the last vertex";
    return cloud;
}

}  // namespace

TEST(SceneSaves, EachSaveCodeWritesItsFilesAndNothingElse) {
    RequestScene s;
    ASSERT_TRUE(s.Build());
    MakeCloud(s);
    const Files gbufferPngs = {"shot_GBuffer_Sdf.png",
                               "shot_GBuffer_Illumination.png",
                               "shot_GBuffer_SingleScatteringRadiance.png",
                               "shot_GBuffer_MultipleScatteringRadiance.png",
                               "shot_GBuffer_Background.png",
                               "shot_GBuffer_Alpha.png",
                               "shot_GBuffer_Pos.png",
                               "shot_GBuffer_Normal.png"};
    struct Case {
        int32_t code;
        Files files;
    };
    // Codes 9 and -1 succeed and write nothing, and code 8 is not part of this table. Each other
    // code writes exactly its listed files.
    const Case cases[] = {
        {0, {"shot.png"}},           {1, {"shot.exr"}},           {2, {"shot.exr"}},
        {3, gbufferPngs},            {4, {"shot_GBuffers.exr"}},  {5, {"shot_GBuffers.exr"}},
        {6, {"shot_points3D.bin"}},  {7, {"shot.ply"}},           {9, {}},
        {-1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ClearFolder(kRendered);
        SetSaveRequest(s.preset, c.code, "shot");
        bool ok = false;
        const auto log = CaptureLog([&] { ok = s.scene().SaveRenderedBuffers(s.preset); });
        EXPECT_TRUE(ok) << log.text;
        EXPECT_EQ(log.errors, Messages{});
        EXPECT_EQ(SaveFolders::Files(kRendered), c.files);
        // The name the answers give the user is the file written ("*" for the
        // G-buffer channel).
        const std::string named = SaveRequestFiles({c.code, "shot"});
        // The reported name is empty when nothing is written. It is the single path when one file
        // is written, and a wildcard over the G-buffer PNGs otherwise.
        if (c.files.empty()) {
            EXPECT_EQ(named, "");
        } else if (c.files.size() == 1) {
            EXPECT_EQ(named, std::string(kRendered) + "/" + *c.files.begin());
        } else {
            EXPECT_EQ(named, std::string(kRendered) + "/shot_GBuffer_*.png");
        }
        if (c.code == 1 || c.code == 2) {
            const auto exr = MorvaneTest::ReadExr("Save/RenderedImages/shot.exr");
            // Code 1 stores the image as half floats, code 2 as full floats.
            EXPECT_EQ(exr.types.at("R"), c.code == 1 ? Imf::HALF : Imf::FLOAT);
        }
        if (c.code == 4 || c.code == 5) {
            const auto exr = MorvaneTest::ReadExr("Save/RenderedImages/shot_GBuffers.exr");
            EXPECT_EQ(exr.types.at("Alpha"), c.code == 4 ? Imf::HALF : Imf::FLOAT);
            // Both G-buffer EXR codes write 22 channels and 13 string attributes. They differ only
            // in the channel type.
            EXPECT_EQ(exr.channels.size(), 22u);
            EXPECT_EQ(exr.strings.size(), 13u);
            EXPECT_EQ(exr.strings.at("fov"), "29.000000") << "the default camera";
        }
    }
}

TEST(SceneSaves, GBufferAttributesDescribeTheSceneTransforms) {
    RequestScene s;
    // The non-default camera and volume transforms make each matrix distinct from identity, so a
    // swapped or stale matrix would be caught.
    s.preset.m_CameraPreset.translate = float3{1.0f, 2.0f, -50.0f};
    s.preset.m_MedicalVolumeDataPreset.Translate = float3{3.0f, 0.0f, 0.0f};
    s.preset.m_MedicalVolumeDataPreset.RotateXY = float2{20.0f, 0.0f};
    ASSERT_TRUE(s.Build());
    s.HoldNullScatteringFrame();
    SetSaveRequest(s.preset, 5, "m");
    bool ok = false;
    const auto log = CaptureLog([&] { ok = s.scene().SaveRenderedBuffers(s.preset); });
    ASSERT_TRUE(ok) << log.text;
    const auto strings = MorvaneTest::ReadExr("Save/RenderedImages/m_GBuffers.exr").strings;

    // Each matrix text reads back as the forward matrix of its transform.
    const Scene_morvane& scene = s.scene();
    const VolumeInfo& volume = scene.m_Volume.m_VolumeInfo;
    const std::pair<const char*, const Transform*> transforms[] = {
        {"Camera2World", &scene.m_Camera.Camera2World},   {"World2Camera", &scene.m_Camera.World2Camera},
        {"Camera2Screen", &scene.m_Camera.Camera2Screen}, {"Screen2Raster", &scene.m_Camera.Screen2Raster},
        {"Raster2Screen", &scene.m_Camera.Raster2Screen}, {"Raster2Camera", &scene.m_Camera.Raster2Camera},
        {"VolumeToVisSpace", &volume.m_VolumeToVisSpace}, {"VisSpaceToVolume", &volume.m_VisSpaceToVolume},
        {"VolumeToWorld", &volume.m_VolumeToWorld},       {"WorldToVolume", &volume.m_WorldToVolume},
    };
    // Each attribute reads "[a,b,...]" with 16 values in row-major order: value i is row i / 4,
    // column i % 4.
    for (const auto& [name, t] : transforms) {
        SCOPED_TRACE(name);
        std::string text = strings.at(name);
        ASSERT_EQ(text.front(), '[');
        ASSERT_EQ(text.back(), ']');
        std::istringstream in(text.substr(1, text.size() - 2));
        in.imbue(std::locale::classic());
        for (int i = 0; i < 16; ++i) {
            float v = 0.0f;
            char comma = ',';
            // A comma comes before every value but the first. comma starts as ',' so the first
            // check passes.
            if (i > 0) in >> comma;
            in >> v;
            EXPECT_EQ(comma, ',');
            // The tolerance is 5e-7 plus one millionth of the value, so the -50 translation is
            // allowed 5.05e-5.
            EXPECT_NEAR(v, t->m[i / 4][i % 4], 5e-7 + 1e-6 * std::fabs(t->m[i / 4][i % 4])) << i;
        }
    }
    EXPECT_NE(strings.at("Camera2World").find("-50.000000"), std::string::npos);
    const float3 lo = volume.m_Bound.Min, hi = volume.m_Bound.Max;
    // The bound attributes use the same formatFloat3 text, so they are compared as strings.
    EXPECT_EQ(strings.at("VolumeBoundMin"), formatFloat3(lo));
    EXPECT_EQ(strings.at("VolumeBoundMax"), formatFloat3(hi));
    EXPECT_LT(lo.x, hi.x) << "the placed volume has a box";
}

TEST(SceneSaves, PointCloudFilesHoldTheWorldSpaceCloud) {
    RequestScene s;
    // Shifting the volume by 7 in y makes world space differ from volume space, so the check shows
    // the cloud is written in world space.
    s.preset.m_MedicalVolumeDataPreset.Translate = float3{0.0f, 7.0f, 0.0f};
    ASSERT_TRUE(s.Build());
    MakeCloud(s);
    SetSaveRequest(s.preset, 6, "cloud");
    bool ok = false;
    auto log = CaptureLog([&] { ok = s.scene().SaveRenderedBuffers(s.preset); });
    ASSERT_TRUE(ok) << log.text;
    SetSaveRequest(s.preset, 7, "cloud");
    log = CaptureLog([&] { ok = s.scene().SaveRenderedBuffers(s.preset); });
    ASSERT_TRUE(ok) << log.text;

    std::vector<float3> points, colors;
    ASSERT_TRUE(ReadColmapPoints3D("Save/RenderedImages/cloud_points3D.bin", points, colors));
    const PlyCloud ply = ReadPly("Save/RenderedImages/cloud.ply");
    const Transform& toWorld = s.scene().m_Volume.m_VolumeInfo.m_VolumeToWorld;
    // Every pixel passes the alpha threshold, so both files hold one point per pixel.
    ASSERT_EQ(points.size(), 48u);
    ASSERT_EQ(ply.points.size(), 48u);
    for (size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(i);
        // Each point is the pixel's volume-space position mapped through VolumeToWorld. Exact
        // equality requires both files to store the same float.
        const float3 expected = toWorld.ApplyToPoint(float3{0.1f * float(i), -0.5f * float(i), 0.0f});
        EXPECT_EQ(points[i].x, expected.x);
        EXPECT_EQ(points[i].y, expected.y);
        EXPECT_EQ(points[i].z, expected.z);
        EXPECT_EQ(ply.points[i].x, expected.x);
        EXPECT_EQ(ply.points[i].y, expected.y);
        EXPECT_EQ(ply.points[i].z, expected.z);
        // Same colour bytes in both files: green 1 - exp(-0.1 * 4), the others 0.
        EXPECT_EQ(ply.colors[i].x, 0);
        EXPECT_EQ(ply.colors[i].y, uint8_t(colors[i].y * 255.0f + 0.5f));
        // 1 - exp(-0.4) is about 0.3297, and 0.3297 * 255 + 0.5 = 84.57, which truncates to 84.
        EXPECT_EQ(ply.colors[i].y, 84);
        EXPECT_EQ(ply.colors[i].z, 0);
    }
}

TEST(SceneSaves, PointCloudRequestsNameTheirPathAndFailWithoutGBuffers) {
    RequestScene s;
    ASSERT_TRUE(s.Build());
    MakeCloud(s);
    // The path joins the folder and the name with "/" although the folder ends in one.
    std::filesystem::remove_all(kRendered);
    SetSaveRequest(s.preset, 6, "Image");
    bool ok = true;
    auto log = CaptureLog([&] { ok = s.scene().SaveRenderedBuffers(s.preset); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(log.errors, Messages{"Cannot open the file Save/RenderedImages//Image_points3D.bin"});
    SetSaveRequest(s.preset, 7, "Image");
    log = CaptureLog([&] { ok = s.scene().SaveRenderedBuffers(s.preset); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(log.errors, Messages{"Cannot open the file Save/RenderedImages/Image.ply"});

    RequestScene rgb(true, FilmType::RGB);
    ASSERT_TRUE(rgb.Build());
    // On an RGB film, each code that reads G-buffers is refused with the same message before any
    // file is opened.
    for (int32_t code : {3, 4, 5, 6, 7}) {
        SCOPED_TRACE(code);
        SetSaveRequest(rgb.preset, code, "Image");
        log = CaptureLog([&] { ok = rgb.scene().SaveRenderedBuffers(rgb.preset); });
        EXPECT_FALSE(ok);
        EXPECT_EQ(log.errors, Messages{"This type of Film does not generate GBuffers"});
    }
    EXPECT_EQ(SaveFolders::Files(kRendered), Files{});
}

TEST(SceneSaves, SaveRequestIsReadUnderTheEditLock) {
    RequestScene s(true, FilmType::RGB);
    ASSERT_TRUE(s.Build());
    SetSaveRequest(s.preset, 0, "old");
    std::future<bool> saved;
    {
        // The save is started while the edit lock is held.
        std::unique_lock<std::mutex> lock(s.preset.m_EditMutex);
        saved = std::async(std::launch::async, [&] { return s.scene().SaveRenderedBuffers(s.preset); });
        // The panel replaces the request while it holds the lock: the save must wait for it.
        EXPECT_EQ(saved.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
        SetSaveRequest(s.preset, 0, "new");
    }
    // Only "new.png" is written, so the request was read after the lock was released.
    EXPECT_TRUE(saved.get());
    EXPECT_EQ(SaveFolders::Files(kRendered), Files{"new.png"});
}

// ---- training frame ---------------------------------------------------------------------

namespace {

// A replay that is due to save frame 7 as "img_7" into "proj" with all three outputs.
void StartReplay(Scene_morvane& scene) {
    // Sets up a replay that is due: not finished, in read-and-render mode, with the film's 5
    // samples above the saveSpp of 4.
    DL_GenerateImageData& g = scene.m_DL_GenerateImageData;
    g.finished = false;
    g.mode = TrainingDataMode::ReadAndRender;
    g.saveSpp = 4;
    g.frameIndex = 7;
    g.gbuffersToExr = g.renderingsToPng = g.colmapPoints3D = true;
    g.host->projectDir = "proj";
    g.host->imageName = "img_7";
    scene.m_Film.spp = 5;
    // The project folder must exist before the outputs are written into it.
    std::filesystem::create_directories("proj");
}

Messages InfoLines(const std::string& text) { return MorvaneTest::MessagesAfter(text, "Algorithm-Info: \x1b[m"); }

// All three info lines are logged in this order whether or not each output succeeds.
const Messages kAllThreeInfos = {"Rendering: save gbuffers [7]", "Rendering: save colmap 3d point cloud [7]",
                                 "Rendering: save frame [7]"};

}  // namespace

TEST(SceneSaves, TrainingFrameWritesItsOutputsUntilOneFails) {
    struct Case {
        const char* label;
        int32_t filmType;
        float alpha;
        Files files;
    };
    const Case cases[] = {
        {"all written", FilmType::GBuffers, 1.0f, {"img_7_GBuffers.exr", "img_7_points3D.bin", "img_7.png"}},
        // No pixel above the threshold: the cloud fails, so the PNG is not written.
        {"no cloud", FilmType::GBuffers, 0.0f, {"img_7_GBuffers.exr"}},
        // A film without G-buffers fails the first output and so every later one.
        {"no G-buffers", FilmType::RGB, 1.0f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RequestScene s(true, c.filmType);
        ASSERT_TRUE(s.Build());
        // Alpha is only set on the G-buffer film; the RGB film has no planes to fill.
        if (c.filmType == FilmType::GBuffers) MorvaneTest::FillPlane(s.film(), GBufferPlane::Alpha, c.alpha);
        s.HoldNullScatteringFrame();
        StartReplay(s.scene());
        bool ok = false;
        const auto log = CaptureLog([&] { ok = s.scene().SaveTrainingFrame(s.preset); });
        // The outputs are written in order (G-buffers, cloud, PNG), and the first failure skips
        // the rest. The call still returns true, and a failure only appears in the files and the
        // log.
        EXPECT_TRUE(ok) << "a failed output is only logged";
        EXPECT_EQ(InfoLines(log.text), kAllThreeInfos);
        EXPECT_EQ(SaveFolders::Files("proj"), c.files);
        if (c.files.count("img_7_GBuffers.exr")) {
            const auto exr = MorvaneTest::ReadExr("proj/img_7_GBuffers.exr");
            EXPECT_EQ(exr.channels.size(), 22u);
            EXPECT_EQ(exr.types.at("Alpha"), Imf::HALF);
            EXPECT_EQ(exr.strings.size(), 13u);
        }
    }
}

TEST(SceneSaves, TrainingFrameWaitsForAReplayWithEnoughSamples) {
    RequestScene s;
    ASSERT_TRUE(s.Build());
    MorvaneTest::FillPlane(s.film(), GBufferPlane::Alpha, 1.0f);
    // Each change makes the replay not due. The equal-samples case shows that the film's spp must
    // be strictly above saveSpp.
    const std::pair<const char*, std::function<void(Scene_morvane&)>> notDue[] = {
        {"finished", [](Scene_morvane& scene) { scene.m_DL_GenerateImageData.finished = true; }},
        {"recording", [](Scene_morvane& scene) { scene.m_DL_GenerateImageData.mode = TrainingDataMode::WriteMotion; }},
        {"samples equal", [](Scene_morvane& scene) { scene.m_Film.spp = 4; }},
    };
    for (const auto& [label, change] : notDue) {
        SCOPED_TRACE(label);
        // The replay is reset before each change, so only one condition differs from a due replay.
        StartReplay(s.scene());
        change(s.scene());
        bool ok = false;
        const auto log = CaptureLog([&] { ok = s.scene().SaveTrainingFrame(s.preset); });
        EXPECT_TRUE(ok);
        // A replay that is not due logs nothing at all.
        EXPECT_EQ(log.text, "");
        EXPECT_EQ(SaveFolders::Files("proj"), Files{});
    }
}

namespace {

// The small volume on a 24 x 16 G-buffer device film, in a working folder with
// the save folders.
struct RenderedScene {
    SaveFolders folders;
    MorvaneTest::TempDir dir;
    ScenePreset preset;
    std::shared_ptr<Scene_morvane> scene = Scene_morvane::Create();
    Visualizer v;

    // The film is set to G-buffers before the small scene is built with the null-scattering
    // renderer.
    void Build() {
        preset.m_FilmPreset.type = FilmType::GBuffers;
        ASSERT_NO_FATAL_FAILURE(
            SceneUpdateTest::smallOctreeScene(preset, scene, v, dir, VisualizerType::NullScattering));
    }
    // One whole frame of `renderer` after an accumulation restart.
    void Frame(int32_t renderer) {
        preset.m_VisualizerPreset.VisualizerType = renderer;
        ASSERT_TRUE(v.UpdateVisualizerType(preset));
        scene->RestartAccumulation();
        ASSERT_TRUE(v.Render());
    }
    // Returns the save's result and fills errors with the messages it logged.
    bool Save(int32_t code, const std::string& name, Messages& errors) {
        SetSaveRequest(preset, code, name);
        bool ok = false;
        errors = CaptureLog([&] { ok = scene->SaveRenderedBuffers(preset); }).errors;
        return ok;
    }
};

}  // namespace

// On a G-buffer film whose frame was drawn by a renderer that draws no G-buffers,
// every save that reads them is refused, says why and which renderer draws them,
// and writes no file (no planes of zeros). A frame of the null-scattering
// renderer makes them savable.
TEST(SceneSaves, GBufferSavesNeedAFrameThatDrewThem) {
    RenderedScene s;
    ASSERT_NO_FATAL_FAILURE(s.Build());
    const std::pair<int32_t, const char*> renderers[] = {
        {VisualizerType::RayCasting, "RayCasting"},
        {VisualizerType::IsoSurface, "IsoSurface"},
        {VisualizerType::NonPhotorealisticRenderer, "NonPhotorealisticRenderer"},
        {VisualizerType::MeshPathTracing, "MeshPathTracing"},
        {VisualizerType::VolumeMeshPathTracing, "VolumeMeshPathTracing"},
        {VisualizerType::FullScenePathTracing, "FullScenePathTracing"},
    };
    const std::pair<int32_t, const char*> saves[] = {
        {SaveCode::GBuffersPng, "G-Buffers"},        {SaveCode::GBuffersExrHalf, "G-Buffers"},
        {SaveCode::GBuffersExrFloat, "G-Buffers"},   {SaveCode::ColmapPoints, "Colmap 3D Points"},
        {SaveCode::PlyPoints, "PLY 3D Points"},
    };
    // Each renderer that draws no G-buffers draws a fresh frame, and every save that reads
    // G-buffers is then refused with a message naming that renderer.
    for (const auto& [renderer, name] : renderers) {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(s.Frame(renderer));
        for (const auto& [code, what] : saves) {
            SCOPED_TRACE(code);
            Messages errors;
            EXPECT_FALSE(s.Save(code, "g", errors));
            EXPECT_EQ(errors, Messages{std::string("Cannot save ") + what +
                                       ", because the image in the film was drawn by the " + name +
                                       " renderer, which draws no G-Buffers: the G-Buffers are empty or belong to an "
                                       "earlier image. Only the NullScattering renderer on the GPU device draws "
                                       "G-Buffers: choose it, let a frame finish and save again."});
        }
        EXPECT_EQ(SaveFolders::Files(kRendered), Files{});
        // The image itself is there to save.
        Messages errors;
        // The display image is still saved. It is removed so the empty-folder check for the next
        // renderer is not affected.
        EXPECT_TRUE(s.Save(SaveCode::DisplayPng, "image", errors)) << errors.size();
        std::filesystem::remove(std::string(kRendered) + "/image.png");
    }
    // A null-scattering frame makes the same save succeed.
    ASSERT_NO_FATAL_FAILURE(s.Frame(VisualizerType::NullScattering));
    Messages errors;
    EXPECT_TRUE(s.Save(SaveCode::GBuffersExrFloat, "g", errors)) << (errors.empty() ? "" : errors[0]);
    const auto exr = MorvaneTest::ReadExr(std::string(kRendered) + "/g_GBuffers.exr");
    const std::vector<float>& background = exr.channels.at("Background_R");
    // Every background sample is positive, which shows the planes were drawn by that frame.
    EXPECT_TRUE(std::all_of(background.begin(), background.end(), [](float b) { return b > 0.0f; }))
        << "the planes the frame drew (the light behind the volume), not zeros";
}

// The G-buffers drawn at one view and a frame of another renderer at another
// view: the planes do not belong to the frame in the film, so the save is
// refused rather than written with the new view's matrices. Null scattering at
// the new view writes planes and matrices of that view.
TEST(SceneSaves, GBuffersAreNeverWrittenWithTheMatricesOfAnotherView) {
    RenderedScene s;
    ASSERT_NO_FATAL_FAILURE(s.Build());
    ASSERT_NO_FATAL_FAILURE(s.Frame(VisualizerType::NullScattering));
    // The camera moves by 3 in x, and the ray-casting frame is drawn at the new view, while the
    // planes still hold the old one.
    s.preset.m_CameraPreset.translate.x += 3.0f;
    ASSERT_TRUE(s.scene->UpdateCameraTransform(s.preset));
    ASSERT_NO_FATAL_FAILURE(s.Frame(VisualizerType::RayCasting));
    Messages errors;
    // The save is refused and no file is written.
    EXPECT_FALSE(s.Save(SaveCode::GBuffersExrFloat, "b", errors));
    EXPECT_EQ(SaveFolders::Files(kRendered), Files{});

    ASSERT_NO_FATAL_FAILURE(s.Frame(VisualizerType::NullScattering));
    EXPECT_TRUE(s.Save(SaveCode::GBuffersExrFloat, "b", errors));
    const auto exr = MorvaneTest::ReadExr(std::string(kRendered) + "/b_GBuffers.exr");
    // After a null-scattering frame at the new view, the camera text matches the current
    // Camera2World exactly.
    EXPECT_EQ(exr.strings.at("Camera2World"), MatrixToString(s.scene->m_Camera.Camera2World.m));
}
