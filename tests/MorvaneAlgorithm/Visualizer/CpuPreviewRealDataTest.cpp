// The CPU previews on real data: the head volume's box through the march, and
// the bunny's nearest surfaces against a search over every triangle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FrameTestSupport.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Shape/ShapeIntersect.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Visualizer/CpuPreview.h"
#include "MorvaneAlgorithm/Visualizer/Visualizer.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::CaptureLog;
using Messages = std::vector<std::string>;

namespace {

// The world ray through the corner of pixel (x, y), from the camera's transforms
// (perspective: from the eye through the corner's point on the image plane).
void CornerRay(const Camera& camera, int x, int y, double o[3], double d[3]) {
    const float3 pCamera = camera.Raster2Camera.ApplyToPoint(float3{float(x), float(y), 0.0f});
    const float3 origin = camera.Camera2World.ApplyToPoint(float3{0, 0, 0});
    const float3 direction = camera.Camera2World.ApplyToVector(pCamera);
    const double length = std::sqrt(double(direction.x) * direction.x + double(direction.y) * direction.y +
                                    double(direction.z) * direction.z);
    o[0] = origin.x, o[1] = origin.y, o[2] = origin.z;
    d[0] = direction.x / length, d[1] = direction.y / length, d[2] = direction.z / length;
}

// Whether the ray enters the box [lo, hi] ahead of its origin for a stretch of
// positive length (slab test in double precision).
bool CrossesBox(const double o[3], const double d[3], const double lo[3], const double hi[3]) {
    double tNear = 0.0, tFar = 1e300;
    for (int a = 0; a < 3; ++a) {
        if (d[a] == 0.0) {
            if (o[a] < lo[a] || o[a] > hi[a]) return false;
            continue;
        }
        double t1 = (lo[a] - o[a]) / d[a], t2 = (hi[a] - o[a]) / d[a];
        if (t1 > t2) std::swap(t1, t2);
        tNear = std::max(tNear, t1);
        tFar = std::min(tFar, t2);
    }
    return tNear < tFar;
}

}  // namespace

TEST(CpuPreviewRealData, HeadVolumeBoxThroughAnOpaqueConstantFunction) {
    // The head (64 × 64 × 93, spacing 3.2, 3.2, 1.5) through a ".info" written
    // here, every voxel opaque with emission c: each pixel whose corner ray
    // crosses the box is (k·c, 1), every other (0, 0, 0, 0).
    MORVANE_REQUIRE_SHARED_DATA();
    MorvaneTest::TempDir dir;
    const std::string raw = MorvaneTest::SharedData("raw_vtk_headsq/headsq_64x64x93_int16le.raw");
    MorvaneTest::WriteFile(dir.file("head.info"),
                           "resolution 64 64 93\r\nspacing 3.2 3.2 1.5\r\ndataformat short\r\ndata " +
                               std::filesystem::relative(raw, std::filesystem::canonical(dir.path())).string() +
                               "\r\n");
    auto preset = std::make_unique<ScenePreset>();
    preset->m_FilmPreset.width = 96;
    preset->m_FilmPreset.height = 96;
    preset->m_VisualizerPreset.device = "CPU";
    preset->m_VisualizerPreset.VisualizerType = VisualizerType::RayCasting;
    preset->m_VisualizerPreset.sampling = 1.5f;
    preset->m_VisualizerPreset.StepLengthBenchMark = 2.0f;  // k = 0.75
    // Looking at the head from above one corner, so that the box shows three faces.
    CameraPreset& camera = preset->m_CameraPreset;
    camera.rotateXY = float2{25.0f, -35.0f};
    camera.translate = float3{280.0f, 230.0f, -400.0f};
    camera.Fov = 40.0f;
    MedicalVolumeDataPreset& block = preset->m_MedicalVolumeDataPreset;
    VolumeFile file;
    file.fileType = VolumeFileType::info;
    file.pathType = PathType::Absolute;
    file.filePath = dir.file("head.info");
    block.DataFiles.push_back(file);
    block.Resolution = uint3{0, 0, 0};
    block.VoxelSpacing = float3{0.0f, 0.0f, 0.0f};
    block.SpacingScale = 1.0f;
    const float3 c{0.2f, 0.5f, 0.9f};
    SLTF_Preset f(VolumeType::Intensity);
    f.NormalizedIntensity = {0.0f, 1.0f};
    f.Opacity = {1.0f, 1.0f};
    f.Emission = {c, c};
    preset->m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset.push_back(f);

    std::shared_ptr<Scene_morvane> scene = Scene_morvane::Create();
    Visualizer visualizer;
    bool ok = false;
    auto log = CaptureLog([&] {
        ok = block.Inspect(dir.path().string(), dir.path().string()) &&
             preset->m_DataMapperPreset.m_CltfManagerPreset.Inspect() && scene->Initialize(*preset);
        visualizer.m_Scene_morvane = scene;
        ok = ok && visualizer.Initialize(*preset);
    });
    ASSERT_TRUE(ok) << log.text;
    const VolumeInfo& volume = scene->m_Volume.m_VolumeInfo;
    ASSERT_EQ(volume.m_Resolution.z, 93u);
    ASSERT_FLOAT_EQ(volume.m_VoxelSpacing.z, 1.5f);
    log = CaptureLog([&] { ok = visualizer.Render(); });
    ASSERT_TRUE(ok) << log.text;

    // The box in the world: 204.8 × 204.8 × 139.5, centred on the origin.
    const double half[3] = {64 * 3.2 / 2, 64 * 3.2 / 2, 93 * 1.5 / 2};
    const double lo[3] = {-half[0], -half[1], -half[2]};
    const float k = 0.75f;
    int hits = 0, wrong = 0;
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x) {
            double o[3], d[3];
            CornerRay(scene->m_Camera, x, y, o, d);
            const bool hit = CrossesBox(o, d, lo, half);
            hits += hit ? 1 : 0;
            const Spectrum4 p = scene->m_Film.accumulation_host[x + 96 * y];
            const Spectrum4 expected = hit ? Spectrum4{k * c.x, k * c.y, k * c.z, 1.0f} : Spectrum4{0, 0, 0, 0};
            const bool same = std::fabs(p.x - expected.x) < 1e-6f && std::fabs(p.y - expected.y) < 1e-6f &&
                              std::fabs(p.z - expected.z) < 1e-6f && p.w == expected.w;
            if (!same && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": (" << p.x << ", " << p.y << ", " << p.z << ", "
                              << p.w << "), box " << (hit ? "hit" : "missed");
        }
    EXPECT_EQ(wrong, 0);
    // The box fills a good part of the picture, not all of it.
    EXPECT_GT(hits, 96 * 96 / 5);
    EXPECT_LT(hits, 96 * 96 * 4 / 5);
    scene->ReleaseResources();
}

TEST(CpuPreviewRealData, BunnyNormalsMatchANearestHitOverEveryTriangle) {
    // The bunny (69,451 triangles) on a 64 × 64 mesh preview, framed by the camera;
    // every pixel equals the nearest hit over all triangles along the same ray.
    MORVANE_REQUIRE_SHARED_DATA();
    FrameTest::ProgressiveFrame f(64, 64, false);
    ScenePreset& preset = f.preset;
    preset.m_CameraPreset.translate = float3{-0.017f, 0.110f, -0.45f};
    ASSERT_TRUE(f.scene().m_Camera.Initialize(preset));
    MaterialPreset skin;
    skin.name = "skin";
    preset.m_MaterialPresetGroups.resize(1);
    preset.m_MaterialPresetGroups[0].m_MaterialPresets.push_back(skin);
    MedicalMeshDataPreset bunny;
    bunny.materialName = "skin";
    bunny.filePath = MorvaneTest::SharedData("meshes/bunny.ply");
    bunny.pathType = PathType::Absolute;
    MedicalMeshDataPresetGroup group;
    group.MedicalMeshData.push_back(bunny);
    group.initialTransform.resize(1);
    preset.m_MedicalMeshDataPresetGroups.push_back(group);
    Scene_morvane& scene = f.scene();
    bool ok = false;
    auto log = CaptureLog([&] { ok = scene.m_ShapeContainer.Initialize(preset); });
    ASSERT_TRUE(ok) << log.text;
    ASSERT_EQ(scene.m_ShapeContainer.aggregateCount, 1u);
    const BVHTree& tree = scene.m_ShapeContainer.trees[0];
    ASSERT_EQ(tree.primCount, 69451);
    f.v.m_VisualizerType = VisualizerType::MeshPathTracing;
    log = CaptureLog([&] { ok = f.v.Render(); });
    ASSERT_TRUE(ok) << log.text;

    // Triangles by the pixel corners their projection may cover (with a pixel to
    // spare), so that each ray is tested against every triangle it can meet.
    const Camera& camera = scene.m_Camera;
    std::vector<std::vector<int32_t>> near(65 * 65);
    for (int32_t i = 0; i < tree.primCount; ++i) {
        const Triangle& t = tree.triangles[i];
        float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
        for (const float3& p : {t.p0, t.p1, t.p2}) {
            const float3 c = camera.World2Camera.ApplyToPoint(p);
            ASSERT_GT(c.z, 0.0f) << "every triangle lies in front of the camera";
            const float3 r = camera.Screen2Raster.ApplyToPoint(camera.Camera2Screen.ApplyToPoint(c));
            lo[0] = std::min(lo[0], r.x), lo[1] = std::min(lo[1], r.y);
            hi[0] = std::max(hi[0], r.x), hi[1] = std::max(hi[1], r.y);
        }
        for (int y = std::max(0, int(std::floor(lo[1])) - 1); y <= std::min(64, int(std::ceil(hi[1])) + 1); ++y)
            for (int x = std::max(0, int(std::floor(lo[0])) - 1); x <= std::min(64, int(std::ceil(hi[0])) + 1); ++x)
                near[x + 65 * y].push_back(i);
    }

    int hits = 0, wrong = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const CameraRay r = PreviewCameraRay(scene, x, y);
            ShapeRay ray{r.origin, r.direction, r.tMin, r.tMax};
            ShapeHit hit;
            bool any = false;
            for (int32_t i : near[x + 65 * y])
                any = IntersectTriangle(tree.triangles[i], ray, hit, scene.m_MaterialTable, false) || any;
            Spectrum4 expected{0, 0, 0, 0};
            if (any) {
                ++hits;
                const float3 n = normalizeOrZero(hit.normal);
                expected = Spectrum4{0.5f * n.x + 0.5f, 0.5f * n.y + 0.5f, 0.5f * n.z + 0.5f, 1.0f};
            }
            const Spectrum4 p = f.film().accumulation_host[x + 64 * y];
            const bool same = std::fabs(p.x - expected.x) < 1e-5f && std::fabs(p.y - expected.y) < 1e-5f &&
                              std::fabs(p.z - expected.z) < 1e-5f && p.w == expected.w;
            if (!same && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": (" << p.x << ", " << p.y << ", " << p.z << ", "
                              << p.w << ") expected (" << expected.x << ", " << expected.y << ", " << expected.z
                              << ", " << expected.w << ")";
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(hits, 64 * 64 / 4) << "the bunny fills a good part of the picture";
    EXPECT_LT(hits, 64 * 64) << "with background around it";
    scene.m_ShapeContainer.Release();
}
