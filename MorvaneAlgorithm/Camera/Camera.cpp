/*
 * Builds the camera's transform chain from a scene preset. Initialize copies the camera block,
 * then calls SetupProjection for the projection and raster windows from the film size, and
 * UpdateTransform for the pose. The Update methods redo only what a panel or film change touches.
 * Raster2Camera is built from the inverse projection and Raster2Screen, so any change to
 * Camera2Screen or Screen2Raster must recompute it.
 */
#include "MorvaneAlgorithm/Camera/Camera.h"

#include <cmath>

#include "MorvaneAlgorithm/Camera/CameraPreset.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"

namespace MorvaneAlgorithm {
namespace {

// Near and far planes of the perspective projection: camera z from 0.01 to 1000 maps to screen
// depth 0 to 1.
constexpr float kNear = 0.01f;
constexpr float kFar = 1000.0f;

// Differs, counting a NaN on either side as a difference.
bool Differs(float a, float b) { return !(a == b); }

}  // namespace

Transform Perspective(float fovDegrees, float n, float f) {
    // Row 2 gives z' = f (z - n) / (f - n) and row 3 gives w = z, so after the division z = n
    // gives 0 and z = f gives 1.
    const float p[4][4] = {{1.0f, 0.0f, 0.0f, 0.0f},
                           {0.0f, 1.0f, 0.0f, 0.0f},
                           {0.0f, 0.0f, f / (f - n), -f * n / (f - n)},
                           {0.0f, 0.0f, 1.0f, 0.0f}};
    // Half of the full vertical angle: Fov 29 gives tan(14.5°) ≈ 0.2586, so invTan ≈ 3.867.
    const float invTan = 1.0f / std::tan(fovDegrees * kDegreesToRadians * 0.5f);
    return Scale(invTan, invTan, 1.0f) * Transform(p);
}

Transform Orthographic(float zNear, float zFar) {
    return Scale(1.0f, 1.0f, 1.0f / (zFar - zNear)) * Translate(0.0f, 0.0f, -zNear);
}

bool Camera::Initialize(const ScenePreset& preset) {
    const CameraPreset& c = preset.m_CameraPreset;
    m_Exposure = c.Exposure;
    m_CameraType = c.CameraType;
    if (m_CameraType == ProjectionType::Orthographic) {
        m_OrthoScale = c.OrthoScale;
    } else {
        m_Fov = c.Fov;
    }
    m_LensRadius = c.LensRadius;
    m_FocalDistance = c.FocalDistance;
    m_BackgroundLensRadius = c.BackgroundLensRadius;
    m_PixelJittering = c.PixelJittering;
    // Both steps run even when the first fails, so the pose is set even for a refused film.
    const bool projection = SetupProjection(preset);
    const bool pose = UpdateTransform(preset);
    return projection && pose;
}

bool Camera::SetupProjection(const ScenePreset& preset) {
    const FilmPreset& film = preset.m_FilmPreset;
    if (!film.Inspect()) return false;  // an empty film has no aspect ratio
    const float width = static_cast<float>(film.width);
    const float height = static_cast<float>(film.height);
    const float aspect = width / height;
    float left = aspect, right = -aspect, top = 1.0f, bottom = -1.0f;
    if (m_CameraType == ProjectionType::Orthographic) {
        left *= m_OrthoScale;
        right *= m_OrthoScale;
        top *= m_OrthoScale;
        bottom *= m_OrthoScale;
    }
    // Orthographic(0, -1) is Scale(1, 1, -1), so screen z is the negated camera z.
    Camera2Screen = m_CameraType == ProjectionType::Orthographic ? Orthographic(0.0f, -1.0f)
                                                                 : Perspective(m_Fov, kNear, kFar);
    // Shift (left, top) to the origin, divide by the window's signed size, then scale to pixels.
    // For 800 x 600, screen x = -1.333 becomes (-2.667) / (-2.667) * 800 = 800, and y = 1 becomes
    // row 0.
    Screen2Raster = Scale(width, height, 1.0f) * Scale(1.0f / (right - left), 1.0f / (bottom - top), 1.0f) *
                    Translate(-left, -top, 0.0f);
    Raster2Screen = Screen2Raster.Inverted();
    Raster2Camera = Camera2Screen.Inverted() * Raster2Screen;
    return true;
}

bool Camera::UpdateTransform(const ScenePreset& preset) {
    const CameraPreset& c = preset.m_CameraPreset;
    m_RotateX = RotateX(c.rotateXY.x);
    m_RotateY = RotateY(c.rotateXY.y);
    m_Translate = Translate(c.translate);
    Camera2World = m_Translate * m_RotateY * m_RotateX;
    World2Camera = Camera2World.Inverted();
    return true;
}

bool Camera::UpdateProjectionParameters(const ScenePreset& preset) {
    const CameraPreset& c = preset.m_CameraPreset;
    bool result = true;
    m_PixelJittering = c.PixelJittering;
    if (m_CameraType == ProjectionType::Orthographic) {
        // Differs is true for a NaN on either side, so a stored NaN is always replaced and the
        // projection rebuilt.
        if (Differs(c.OrthoScale, m_OrthoScale)) {
            m_OrthoScale = c.OrthoScale;
            result = SetupProjection(preset);  // the window scales with it
        }
    } else if (Differs(c.Fov, m_Fov)) {
        // The window and the raster transforms do not depend on the field of view.
        m_Fov = c.Fov;
        // Reuses Raster2Screen from the last SetupProjection, so Initialize must have run first.
        Camera2Screen = Perspective(m_Fov, kNear, kFar);
        Raster2Camera = Camera2Screen.Inverted() * Raster2Screen;
    }
    m_LensRadius = c.LensRadius;
    m_FocalDistance = c.FocalDistance;
    m_BackgroundLensRadius = c.BackgroundLensRadius;
    return result;
}

bool Camera::UpdateResolution(const ScenePreset& preset) {
    // Takes the projection value without comparing it, unlike UpdateProjectionParameters, then
    // rebuilds everything for the new film size.
    if (m_CameraType == ProjectionType::Orthographic) {
        m_OrthoScale = preset.m_CameraPreset.OrthoScale;
    } else {
        m_Fov = preset.m_CameraPreset.Fov;
    }
    const bool projection = SetupProjection(preset);
    const bool pose = UpdateTransform(preset);
    return projection && pose;
}

bool Camera::UpdateExposure(const ScenePreset& preset) {
    m_Exposure = preset.m_CameraPreset.Exposure;
    return true;
}

}  // namespace MorvaneAlgorithm
