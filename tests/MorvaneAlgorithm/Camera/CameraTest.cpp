/*
 * Tests Camera, which ScenePreset builds into a chain of nine transforms. These run from raster to
 * screen to camera to world, along with the values copied from the preset. Initialize builds
 * everything. UpdateTransform, UpdateProjectionParameters, UpdateResolution and UpdateExposure
 * each rebuild a part, and the tests check they leave the rest untouched. A CameraScene helper
 * wraps a ScenePreset with a chosen film size and projection. Transforms are compared bit for bit,
 * so an update that should change nothing must not recompute differently.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "MorvaneAlgorithm/Camera/Camera.h"
#include "MorvaneAlgorithm/Device/VectorMath.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "support/LogCapture.h"

using namespace MorvaneAlgorithm;

namespace {

// Tolerance is applied per component.
void expectPointNear(const float3& a, const float3& b, float tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Equal values (a rotation by 0 holds -0 where the identity holds 0).
bool sameTransform(const Transform& a, const Transform& b) {
    // Exact comparison of both the matrix and its stored inverse, with no tolerance. An update
    // that should leave a transform alone must leave it unchanged in every entry.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (a.m[i][j] != b.m[i][j] || a.mInv[i][j] != b.mInv[i][j]) return false;
    return a.hasInverse == b.hasInverse;
}

// The nine transforms, in field order.
const Transform* transformsOf(const Camera& c, int i) {
    // The order must list all nine fields, since sameTransforms indexes 0 to 8.
    const Transform* all[] = {&c.m_RotateX,     &c.m_RotateY,     &c.m_Translate,     &c.Camera2World, &c.World2Camera,
                              &c.Camera2Screen, &c.Screen2Raster, &c.Raster2Screen, &c.Raster2Camera};
    return all[i];
}

bool sameTransforms(const Camera& a, const Camera& b) {
    for (int i = 0; i < 9; ++i)
        if (!sameTransform(*transformsOf(a, i), *transformsOf(b, i))) return false;
    return true;
}

// A scene description with the given film size and projection.
struct CameraScene {
    ScenePreset preset;
    // Only the film size and projection type are set; every other camera field keeps its
    // CameraPreset default.
    CameraScene(uint64_t width, uint64_t height, int32_t type = ProjectionType::Perspective) {
        preset.m_FilmPreset.width = width;
        preset.m_FilmPreset.height = height;
        preset.m_CameraPreset.CameraType = type;
    }
    // The conversion lets a temporary CameraScene be passed straight to Initialize, which takes a
    // ScenePreset.
    operator const ScenePreset&() const { return preset; }
};

}  // namespace

TEST(Camera, ConstructsWithIdentityTransforms) {
    const Camera camera;
    const Transform identity;
    EXPECT_EQ(camera.m_CameraType, 0);
    for (int i = 0; i < 9; ++i) {
        EXPECT_TRUE(sameTransform(*transformsOf(camera, i), identity)) << i;
    }
}

TEST(Camera, RasterWindowIsMirroredInXAndRunsTopDown) {
    Camera camera;
    ASSERT_TRUE(camera.Initialize(CameraScene(1024, 768)));
    // The aspect is width / height as a float, and the next check pins its exact value.
    const float aspect = 1024.0f / 768.0f;
    EXPECT_EQ(aspect, 1.3333334f);
    // Raster column 0 / row 0 is screen (+aspect, +1); the far corner (-aspect, -1).
    expectPointNear(camera.Raster2Screen.ApplyToPoint({0, 0, 0}), {aspect, 1.0f, 0.0f}, 1e-6f);
    expectPointNear(camera.Raster2Screen.ApplyToPoint({1024, 768, 0}), {-aspect, -1.0f, 0.0f}, 1e-5f);
    expectPointNear(camera.Screen2Raster.ApplyToPoint({aspect, 1.0f, 0.0f}), {0, 0, 0}, 1e-4f);
    // The screen origin maps to the film centre, (1024 / 2, 768 / 2).
    expectPointNear(camera.Screen2Raster.ApplyToPoint({0, 0, 0}), {512, 384, 0}, 1e-3f);
}

TEST(Camera, PerspectiveProjection) {
    // Fov 90 on a square film: invTan = 1, so camera (1, 1, 1) lands on screen (1, 1).
    Camera camera;
    CameraScene scene(64, 64);
    ScenePreset& preset = scene.preset;
    // Fov 90 makes tan(45 degrees) = 1, so the projection does no scaling on a square film.
    preset.m_CameraPreset.Fov = 90.0f;
    ASSERT_TRUE(camera.Initialize(preset));
    const float3 s = camera.Camera2Screen.ApplyToPoint({1, 1, 1});
    EXPECT_NEAR(s.x, 1.0f, 1e-6f);
    EXPECT_NEAR(s.y, 1.0f, 1e-6f);
    // Depth: the near plane (0.01) maps to 0, the far plane (1000) to 1.
    EXPECT_NEAR(camera.Camera2Screen.ApplyToPoint({0, 0, 0.01f}).z, 0.0f, 1e-5f);
    EXPECT_NEAR(camera.Camera2Screen.ApplyToPoint({0, 0, 1000.0f}).z, 1.0f, 1e-5f);
    // The projection must be invertible, since Raster2Camera comes from its inverse.
    EXPECT_TRUE(camera.Camera2Screen.hasInverse);

    // The primary ray through the centre of pixel (16, 16) of a 64 x 64 film:
    // screen (0.5 - 16.5 / 32) * (+1, +1) ... raster -> camera lands on the near
    // plane, and its direction is (screen x, screen y, 1) / invTan.
    const float3 p = camera.Raster2Camera.ApplyToPoint({16.5f, 16.5f, 0.0f});
    const float sx = 1.0f - 16.5f / 32.0f;  // +1 at column 0, -1 at column 64
    // Raster points are taken to the near plane (z = 0.01).
    EXPECT_NEAR(p.z, 0.01f, 1e-6f);
    expectPointNear(normalize(p), normalize(make_float3(sx, sx, 1.0f)), 1e-5f);
}

TEST(Camera, OrthographicWindowScalesAndNegatesDepth) {
    Camera camera;
    CameraScene scene(100, 100, ProjectionType::Orthographic);
    ScenePreset& preset = scene.preset;
    // On this square film the window spans plus or minus OrthoScale on both axes.
    preset.m_CameraPreset.OrthoScale = 2.0f;
    ASSERT_TRUE(camera.Initialize(preset));
    expectPointNear(camera.Raster2Screen.ApplyToPoint({0, 0, 0}), {2, 2, 0}, 1e-6f);
    expectPointNear(camera.Raster2Screen.ApplyToPoint({100, 100, 0}), {-2, -2, 0}, 1e-5f);
    // Zero tolerance: an orthographic camera keeps x and y and only negates z.
    expectPointNear(camera.Camera2Screen.ApplyToPoint({1, 2, 3}), {1, 2, -3}, 0.0f);
    // Raster to camera: the pixel's window position, on the z = 0 plane.
    expectPointNear(camera.Raster2Camera.ApplyToPoint({25, 75, 0}), {1, -1, 0}, 1e-5f);
    // Only the active projection's field is taken.
    EXPECT_EQ(camera.m_Fov, 0.0f);
    EXPECT_EQ(camera.m_OrthoScale, 2.0f);
}

TEST(Camera, PoseRotatesAboutXThenYThenMoves) {
    Camera camera;
    CameraScene scene(64, 64);
    ScenePreset& preset = scene.preset;
    ASSERT_TRUE(camera.Initialize(preset));  // defaults: rotateXY (0, 0), translate (0, 0, -120)
    // With no rotation the pose equals a plain translation. This relies on -0 comparing equal to
    // 0.
    EXPECT_TRUE(sameTransform(camera.Camera2World, Translate(0, 0, -120)));

    preset.m_CameraPreset.rotateXY = make_float2(90.0f, 90.0f);
    preset.m_CameraPreset.translate = make_float3(1, 2, 3);
    // Only the pose is rebuilt; the film and projection come from the same preset.
    ASSERT_TRUE(camera.UpdateTransform(preset));
    // (0, 1, 0) -> about X: (0, 0, 1) -> about Y: (1, 0, 0) -> moved: (2, 2, 3).
    expectPointNear(camera.Camera2World.ApplyToPoint({0, 1, 0}), {2, 2, 3}, 1e-5f);
    expectPointNear(camera.World2Camera.ApplyToPoint({2, 2, 3}), {0, 1, 0}, 1e-5f);
    EXPECT_TRUE(sameTransform(camera.m_RotateX, RotateX(90)));
    EXPECT_TRUE(sameTransform(camera.m_RotateY, RotateY(90)));
}

TEST(Camera, ProjectionUpdatesTouchOnlyWhatChanged) {
    struct Case {
        const char* name;
        int32_t type;
        void (*edit)(CameraPreset&);
        // When true, Camera2Screen or Raster2Camera must differ after the update. When false, all
        // nine transforms must stay unchanged.
        bool projectionChanges;
    };
    const Case cases[] = {
        {"lens radius, perspective", ProjectionType::Perspective, [](CameraPreset& c) { c.LensRadius = 3.0f; }, false},
        {"lens radius, orthographic", ProjectionType::Orthographic, [](CameraPreset& c) { c.LensRadius = 3.0f; }, false},
        {"ortho scale of a perspective camera", ProjectionType::Perspective, [](CameraPreset& c) { c.OrthoScale = 7.0f; },
         false},
        {"fov of an orthographic camera", ProjectionType::Orthographic, [](CameraPreset& c) { c.Fov = 60.0f; }, false},
        {"fov of a perspective camera", ProjectionType::Perspective, [](CameraPreset& c) { c.Fov = 60.0f; }, true},
        {"ortho scale of an orthographic camera", ProjectionType::Orthographic,
         [](CameraPreset& c) { c.OrthoScale = 7.0f; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CameraScene scene(320, 200, c.type);
        ScenePreset& preset = scene.preset;
        Camera camera;
        ASSERT_TRUE(camera.Initialize(preset));
        // A copy of the camera to compare against after the update.
        const Camera before = camera;
        c.edit(preset.m_CameraPreset);
        // Every case flips jittering, to check that this flag is always copied even when no
        // transform is rebuilt.
        preset.m_CameraPreset.PixelJittering = !preset.m_CameraPreset.PixelJittering;
        ASSERT_TRUE(camera.UpdateProjectionParameters(preset));
        EXPECT_EQ(camera.m_LensRadius, preset.m_CameraPreset.LensRadius);
        EXPECT_EQ(camera.m_PixelJittering, preset.m_CameraPreset.PixelJittering);
        EXPECT_EQ(camera.m_CameraType, c.type);
        if (!c.projectionChanges) {
            EXPECT_TRUE(sameTransforms(camera, before));
            EXPECT_EQ(camera.m_Fov, before.m_Fov);
            EXPECT_EQ(camera.m_OrthoScale, before.m_OrthoScale);
            continue;
        }
        // At least one of the two projection transforms has to differ.
        EXPECT_FALSE(sameTransform(camera.Camera2Screen, before.Camera2Screen) &&
                     sameTransform(camera.Raster2Camera, before.Raster2Camera));
        // A fresh camera from the edited block has the same projection.
        Camera fresh;
        ASSERT_TRUE(fresh.Initialize(preset));
        // The partial update must give the same bits as a full Initialize.
        EXPECT_TRUE(sameTransforms(camera, fresh));
    }
}

TEST(Camera, ResolutionChangeRebuildsTheWindow) {
    CameraScene scene(1024, 768);
    ScenePreset& preset = scene.preset;
    Camera camera;
    ASSERT_TRUE(camera.Initialize(preset));
    preset.m_FilmPreset.width = 300;
    preset.m_FilmPreset.height = 600;
    ASSERT_TRUE(camera.UpdateResolution(preset));
    // 300 / 600 gives an aspect of 0.5, so raster (0, 0) is screen (0.5, 1).
    expectPointNear(camera.Raster2Screen.ApplyToPoint({0, 0, 0}), {0.5f, 1.0f, 0.0f}, 1e-6f);
}

TEST(Camera, RefusesAnEmptyOrOversizedFilmAndKeepsItsProjection) {
    // Zero width, zero height and width 4097 are each refused.
    for (const auto& [w, h] : {std::pair<uint64_t, uint64_t>{0, 768}, {1024, 0}, {4097, 16}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        CameraScene scene(1024, 768);
        ScenePreset& preset = scene.preset;
        Camera camera;
        ASSERT_TRUE(camera.Initialize(preset));
        const Camera before = camera;
        preset.m_FilmPreset.width = w;
        preset.m_FilmPreset.height = h;
        bool result = true;
        // Exactly one error is logged for each refusal.
        const auto errors = MorvaneTest::CapturedErrors([&] { result = camera.UpdateResolution(preset); });
        EXPECT_FALSE(result);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], "invalid width or height in FilmPreset");
        // A refused update leaves all nine transforms as they were.
        EXPECT_TRUE(sameTransforms(camera, before));
    }
}

TEST(Camera, ExposureUpdate) {
    CameraScene scene(64, 64);
    ScenePreset& preset = scene.preset;
    Camera camera;
    ASSERT_TRUE(camera.Initialize(preset));
    // Initialize copies the preset's default exposure.
    EXPECT_EQ(camera.m_Exposure, 0.75f);
    preset.m_CameraPreset.Exposure = 0.5f;
    EXPECT_TRUE(camera.UpdateExposure(preset));
    EXPECT_EQ(camera.m_Exposure, 0.5f);
}
