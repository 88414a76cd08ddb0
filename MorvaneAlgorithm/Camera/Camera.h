#pragma once
// Camera: the projective camera of both scene kinds. The host builds the chain of
// 4 x 4 transforms from the camera block and the committed film size; kernels read
// the fields in place (the camera is a plain member of the scene object that is
// copied to the device whole) and only apply Raster2Camera and Camera2World.
//
// Spaces and conventions
//   raster  pixel coordinates: x = 0 .. width to the right, y = 0 .. height down,
//           row 0 at the top; the centre of pixel (x, y) is (x + 0.5, y + 0.5, 0).
//   screen  the image window: x from +aspect (raster column 0) to -aspect (column
//           width), y from +1 (row 0) to -1 (row height), aspect = width / height;
//           orthographic: both multiplied by m_OrthoScale. The window is mirrored
//           in x: raster column 0 looks toward camera +x.
//   camera  the eye at the origin looking along +z, +y up. Perspective: camera
//           (x, y, z) lands on screen (x, y) * invTan / z with invTan = 1 / tan(Fov / 2),
//           Fov the full vertical angle in degrees. Orthographic: screen (x, y) is
//           camera (x, y) and screen z is -camera z.
//   world   Camera2World = Translate(translate) * RotateY(rotateXY.y) * RotateX(rotateXY.x):
//           a camera point is turned about X (pitch), then about Y (yaw), then moved.
//
// A primary ray through pixel (x, y): pCamera = Raster2Camera.ApplyToPoint(
// (x + 0.5, y + 0.5, 0)) (which divides by w when w != 1). Perspective: origin 0,
// direction pCamera normalised; orthographic: origin pCamera, direction (0, 0, 1).
// Then through Camera2World (origin as a point, direction by the upper 3 x 3).
//
// Every transform carries its inverse (Transform::mInv); World2Camera and
// Raster2Screen are the swapped forms of Camera2World and Screen2Raster.
// The camera owns no memory. m_CameraType is fixed by Initialize: a different
// projection takes effect only when the scene is built again.
#include <cstdint>
#include <type_traits>

#include "MorvaneAlgorithm/Utility/Transform.h"

namespace MorvaneAlgorithm {

struct ScenePreset;

// Perspective projection for a full field of view in degrees and the near and far
// distances: Scale(invTan, invTan, 1) * P, P mapping camera z from n .. f to 0 .. 1
// after the division by w = z.
Transform Perspective(float fovDegrees, float n, float f);
// Orthographic projection: Scale(1, 1, 1 / (zFar - zNear)) * Translate(0, 0, -zNear).
Transform Orthographic(float zNear, float zFar);

struct Camera {
    int32_t m_CameraType = 0;  // ProjectionType: 0 perspective, 1 orthographic
    Transform m_RotateX;       // pitch, rotateXY.x degrees
    Transform m_RotateY;       // yaw, rotateXY.y degrees
    Transform m_Translate;     // position
    Transform Camera2World;
    Transform World2Camera;
    Transform Camera2Screen;   // projection
    Transform Screen2Raster;
    Transform Raster2Screen;
    Transform Raster2Camera;
    bool m_PixelJittering = false;      // jitter the sample inside the pixel
    float m_Exposure = 0.0f;            // (0, 1]; the display tone curve uses 1 / (1 - m_Exposure)
    float m_Fov = 0.0f;                 // full vertical field of view, degrees (perspective)
    float m_OrthoScale = 0.0f;          // half height of the orthographic window
    float m_LensRadius = 0.0f;          // thin lens; 0 is a pinhole
    float m_FocalDistance = 0.0f;       // distance of the plane in focus
    float m_BackgroundLensRadius = 0.0f;  // lens radius of background-only rays

    // Every field from the camera and film blocks, then SetupProjection and
    // UpdateTransform. False when either fails.
    bool Initialize(const ScenePreset& preset);
    // Camera2Screen, Screen2Raster, Raster2Screen and Raster2Camera for the film
    // block's committed size. A size outside 1 .. 4096 is refused (logged, false)
    // and the transforms stay as they were.
    bool SetupProjection(const ScenePreset& preset);
    // The pose: m_RotateX, m_RotateY, m_Translate, Camera2World, World2Camera.
    bool UpdateTransform(const ScenePreset& preset);
    // Applies the panel's jitter, projection and lens settings. Only the field of
    // the camera's own projection is taken (Fov or OrthoScale), and the projection
    // is rebuilt only when that value changed.
    bool UpdateProjectionParameters(const ScenePreset& preset);
    // After a film-size change: Fov or OrthoScale, then SetupProjection and UpdateTransform.
    bool UpdateResolution(const ScenePreset& preset);
    // m_Exposure from the camera block. Always true.
    bool UpdateExposure(const ScenePreset& preset);
};

static_assert(std::is_trivially_copyable_v<Camera>, "the camera travels to the device inside the scene object");

}  // namespace MorvaneAlgorithm
