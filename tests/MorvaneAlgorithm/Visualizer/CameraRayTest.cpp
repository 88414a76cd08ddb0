// Primary and background rays, the move into volume space and the thread's pixel.
#include <gtest/gtest.h>

#include <cmath>

#include "MorvaneAlgorithm/Camera/Camera.h"
#include "MorvaneAlgorithm/Camera/CameraPreset.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Visualizer/CameraRay.h"

using namespace MorvaneAlgorithm;

namespace {

// The members the ray routines read of a camera, with a raster-to-camera map of a
// 4 × 4 film onto the plane z = 1: raster (x, y) → camera (2 − x, 2 − y, 1).
struct TestCamera {
    int32_t m_CameraType = 0;
    Transform Raster2Camera;
    Transform Camera2World;
    bool m_PixelJittering = false;
    float m_LensRadius = 0.0f;
    float m_FocalDistance = 10.0f;
    float m_BackgroundLensRadius = 0.0f;

    TestCamera() {
        Matrix4x4 m = IdentityMatrix();
        m.m[0][0] = -1.0f;
        m.m[0][3] = 2.0f;
        m.m[1][1] = -1.0f;
        m.m[1][3] = 2.0f;
        m.m[2][2] = 0.0f;
        m.m[2][3] = 1.0f;
        Raster2Camera = Transform(m, IdentityMatrix());
    }
};

void ExpectNear3(const float3& a, const float3& b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

}  // namespace

TEST(CameraRay, PinholeRaysAreDeterministicButStillTakeTheLensDraws) {
    TestCamera camera;
    RNG a{1u, 2u}, b{77u, 99u};
    const RNG startA = a;
    const CameraRay ra = GenerateCameraRay(1, 3, camera, a), rb = GenerateCameraRay(1, 3, camera, b);
    // Pixel centre (1.5, 3.5) → camera (0.5, −1.5, 1), normalised, from the origin.
    const float3 expected = normalizeOrZero(float3{0.5f, -1.5f, 1.0f});
    ExpectNear3(ra.direction, expected, 1e-6f);
    ExpectNear3(ra.origin, float3{0, 0, 0}, 0.0f);
    EXPECT_EQ(ra.direction.x, rb.direction.x);
    EXPECT_EQ(ra.tMin, kFirstSegmentStart);
    EXPECT_EQ(ra.tMax, kCameraRayReach);
    RNG twice = startA;
    twice.Next();
    twice.Next();
    EXPECT_EQ(a.z, twice.z) << "exactly the two lens draws";
    EXPECT_EQ(a.w, twice.w);

    // With jittering the film point moves inside the pixel, two draws earlier.
    camera.m_PixelJittering = true;
    RNG c{5u, 6u};
    RNG replay = c;
    const float u1 = replay.Next(), u2 = replay.Next();
    const CameraRay rc = GenerateCameraRay(1, 3, camera, c);
    ExpectNear3(rc.direction, normalizeOrZero(float3{2.0f - (1.0f + u1), 2.0f - (3.0f + u2), 1.0f}), 1e-6f);
    replay.Next();
    replay.Next();
    EXPECT_EQ(c.z, replay.z);

    // A film point on the camera's axis would have no direction: it stays zero.
    camera.m_PixelJittering = false;
    camera.Raster2Camera.m[2][3] = 0.0f;
    RNG d{1u, 1u};
    ExpectNear3(GenerateCameraRay(1, 1, camera, d).direction, float3{0.5f, 0.5f, 0.0f} * (1.0f / std::sqrt(0.5f)),
                1e-6f);
}

TEST(CameraRay, OrthographicThinLensAndWorldPlacement) {
    TestCamera camera;
    camera.m_CameraType = 1;
    RNG rng{3u, 4u};
    const CameraRay ortho = GenerateCameraRay(0, 0, camera, rng);
    ExpectNear3(ortho.origin, float3{1.5f, 1.5f, 1.0f}, 1e-6f);
    ExpectNear3(ortho.direction, float3{0, 0, 1}, 0.0f);

    // A thin lens: every ray of a pixel leaves the lens disk and meets the pinhole
    // ray where it crosses the plane of focus.
    camera.m_CameraType = 0;
    camera.m_LensRadius = 0.5f;
    camera.m_FocalDistance = 10.0f;
    const float3 pinhole = normalizeOrZero(float3{0.5f, -1.5f, 1.0f});
    const float3 focus = pinhole * (10.0f / pinhole.z);
    bool moved = false;
    for (int i = 0; i < 200; ++i) {
        const CameraRay r = GenerateCameraRay(1, 3, camera, rng);
        ASSERT_EQ(r.origin.z, 0.0f);
        ASSERT_LE(std::hypot(r.origin.x, r.origin.y), 0.5f + 1e-6f);
        moved = moved || std::hypot(r.origin.x, r.origin.y) > 0.1f;
        ASSERT_NEAR(dot(r.direction, r.direction), 1.0f, 1e-5f);
        const float3 hit = r.origin + r.direction * (10.0f / r.direction.z);
        ExpectNear3(hit, focus, 1e-4f);
    }
    EXPECT_TRUE(moved);

    // Camera2World: the origin as a point, the direction through the 3 × 3 block,
    // not renormalised (a scaling placement lengthens it).
    camera.m_LensRadius = 0.0f;
    Matrix4x4 m = IdentityMatrix();
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 2.0f;
    m.m[0][3] = 10.0f;
    camera.Camera2World = Transform(m, IdentityMatrix());
    const CameraRay placed = GenerateCameraRay(1, 3, camera, rng);
    ExpectNear3(placed.origin, float3{10, 0, 0}, 0.0f);
    ExpectNear3(placed.direction, pinhole * 2.0f, 1e-6f);

    // Into volume space: the direction normalised again, range and flag kept.
    CameraRay world = placed;
    world.flag = 3;
    const CameraRay v = ToVolumeSpace(world, Translate(float3{-10, 0, 0}));
    ExpectNear3(v.origin, float3{0, 0, 0}, 1e-6f);
    ExpectNear3(v.direction, pinhole, 1e-6f);
    EXPECT_EQ(v.flag, 3);
    world.direction = float3{0, 0, 0};
    ExpectNear3(ToVolumeSpace(world, Transform()).direction, float3{0, 0, 0}, 0.0f);
}

TEST(CameraRay, BackgroundRaysThroughThePixelCentre) {
    TestCamera camera;
    RNG rng{8u, 9u};
    const float3 centre = normalizeOrZero(float3{0.5f, -1.5f, 1.0f});
    // No background lens: the centre's direction, whatever the draws (two are taken).
    RNG replay = rng;
    ExpectNear3(GenerateBackgroundRay(1, 3, camera, rng), centre, 1e-6f);
    replay.Next();
    replay.Next();
    EXPECT_EQ(rng.z, replay.z);
    // A background lens of radius 100 moves the direction by at most 0.05 on the
    // plane z = 1.
    camera.m_BackgroundLensRadius = 100.0f;
    for (int i = 0; i < 100; ++i) {
        const float3 d = GenerateBackgroundRay(1, 3, camera, rng);
        ASSERT_NEAR(dot(d, d), 1.0f, 1e-5f);
        ASSERT_LE(std::hypot(d.x / d.z - 0.5f, d.y / d.z + 1.5f), 0.05f + 1e-5f);
    }
    camera.m_CameraType = 1;
    camera.m_BackgroundLensRadius = 0.0f;
    ExpectNear3(GenerateBackgroundRay(0, 0, camera, rng), float3{0, 0, 1}, 0.0f);
}

TEST(CameraRay, ThreadsOutsideTheFilmHaveNoPixel) {
    DevThread t{};
    t.blockDim = dim3(16, 16);
    struct Case {
        unsigned bx, by, tx, ty;
        int width, height;
        bool inside;
        int index;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 33, 17, true, 0},   {2, 1, 0, 0, 33, 17, true, 16 * 33 + 32},
        {2, 1, 1, 0, 33, 17, false, 0},  {2, 1, 0, 1, 33, 17, false, 0},
        {0, 0, 5, 5, 0, 17, false, 0},   {0, 0, 3, 2, 4, 4, true, 11},
    };
    for (const Case& c : cases) {
        t.blockIdx = uint3{c.bx, c.by, 0};
        t.threadIdx = uint3{c.tx, c.ty, 0};
        PixelIndex p{-1, -1, -1};
        const bool inside = PixelFromThread(t, c.width, c.height, p);
        ASSERT_EQ(inside, c.inside) << c.bx << "," << c.by << " " << c.tx << "," << c.ty;
        if (c.inside) {
            EXPECT_EQ(p.index, c.index);
        }
    }
}

TEST(CameraRay, TheCameraOfTheBenchmarkCaseLooksAtTheVolumeWithZUp) {
    // The real camera built from a camera block: the README's view of the benchmark
    // case (pitch −74.05°, yaw 180°, from (0, −537.6, 153.6), 32° field of view).
    ScenePreset preset;
    CameraPreset& c = preset.m_CameraPreset;
    c.CameraType = ProjectionType::Perspective;
    c.rotateXY = float2{-74.05f, 180.0f};
    c.translate = float3{0.0f, -537.6f, 153.6f};
    c.Fov = 32.0f;
    c.LensRadius = 0.0f;
    c.PixelJittering = false;
    preset.m_FilmPreset.width = preset.m_FilmPreset.height = 512;
    Camera camera;
    ASSERT_TRUE(camera.Initialize(preset));
    RNG rng{1u, 2u};
    // The middle of the image looks at the origin, where the volume's centre lies.
    const CameraRay centre = GenerateCameraRay(256, 256, camera, rng);
    ExpectNear3(centre.origin, c.translate, 1e-3f);
    const float3 toCentre = normalizeOrZero(float3{0, 0, 0} - c.translate);
    EXPECT_GT(dot(normalizeOrZero(centre.direction), toCentre), 0.99999f);
    // Row 0 is the top of the image: up is +z. The field of view spans 32° from
    // row 0 to row 512.
    const CameraRay top = GenerateCameraRay(256, 0, camera, rng), bottom = GenerateCameraRay(256, 511, camera, rng);
    EXPECT_GT(top.direction.z, centre.direction.z);
    EXPECT_LT(bottom.direction.z, centre.direction.z);
    const float spread = std::acos(dot(normalizeOrZero(top.direction), normalizeOrZero(bottom.direction)));
    EXPECT_NEAR(spread * 180.0f / 3.14159265f, 32.0f * 511.0f / 512.0f, 0.1f);
}
