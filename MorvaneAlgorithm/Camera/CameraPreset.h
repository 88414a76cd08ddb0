#pragma once
// Camera block of the scene description: projection, pose, exposure, field of
// view, lens settings and the orbit state that camera-mode mouse drags drive.
// Read from and written to the scene JSON as the block "Camera", checked by
// Inspect, edited in place by the camera panel, the render view and the render
// loop's inertia.
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "MorvaneAlgorithm/Device/VectorTypes.h"

namespace MorvaneAlgorithm {

struct ScenePreset;

struct ProjectionType {
    enum : int32_t { Perspective = 0, Orthographic = 1 };
};

struct CameraPreset {
    int32_t CameraType;          // ProjectionType
    float2 rotateXY;             // pitch (x) and yaw (y), degrees
    float3 translate;            // camera position
    float Exposure;              // (0, 1]
    float Fov;                   // full vertical field of view, degrees
    float OrthoScale;            // orthographic window half height
    float LensRadius;            // thin-lens radius
    float FocalDistance;
    float BackgroundLensRadius;  // lens radius of background rays
    bool PixelJittering;
    // Carried with the block; nothing reads them.
    bool SecondSwitch;
    float SecondValue;
    // Interaction state; no document carries it.
    bool CameraInertia;      // camera drags feed the render loop's inertia instead of turning at once
    float OrbitSensitivity;  // degrees per unit of mouse motion
    float OrbitRadius;       // distance from the origin after RotateByMouse
    float OrbitPitch;        // accumulated orbit angles, degrees
    float OrbitYaw;
    int32_t NeRFLatitudeStep;   // degree steps of the training-data sphere grid
    int32_t NeRFLongitudeStep;

    CameraPreset() { Reset(); }

    void Reset();

    // First failing check logs its line and returns false. Values that are not
    // finite numbers fail as well: they would poison every camera ray.
    bool Inspect() const;

    // Applies each key that is present with the expected JSON type; false (after
    // logging) when a vector text is malformed. Keys read before that keep their
    // new values.
    bool FromJson(const nlohmann::json& j);
    nlohmann::json ToJson() const;

    // Orbits the camera about the origin by the mouse motion (dy vertical, dx
    // horizontal) and points it back at the origin. The pitch stays within
    // [-89, 89], the yaw within [-360, 360] however large the motion; rotateXY
    // (pitch, yaw) then lies within [-180, 180]. The pose it writes is the
    // scene's (Scene/PoseEdits.h).
    void RotateByMouse(float dy, float dx);
    // How far in front of the origin the camera views it along the front axis:
    // the orbit radius once an orbit has moved the camera (RotateByMouse rewrites
    // translate on the orbit sphere, so its z no longer tells), otherwise the z
    // of translate (a camera that was only moved).
    float ViewingDepth() const;
    // The orbit starts over where the camera stands: no pitch or yaw, radius its z.
    void RestartOrbit();

    // Training-data writers, defined with the training-data export
    // (MorvaneAlgorithm/DeepLearning). Each logs its own errors and returns true
    // when its files were written. The camera values come from this block, the
    // film size, the loaded volume and the export settings from `scene`.
    //
    // Camera trajectories looking at the origin, written as the motion file
    // folder + "/" + fileName: a spiral about the current position (121 lines), a
    // turn about the Y axis (361) and a path over both poles (181), each ending
    // with the current pose.
    bool WriteSpiralTrajectory(const ScenePreset& scene, const std::string& folder, const std::string& fileName) const;
    bool Write360Trajectory(const ScenePreset& scene, const std::string& folder, const std::string& fileName) const;
    bool WriteGyroTrajectory(const ScenePreset& scene, const std::string& folder, const std::string& fileName) const;
    // Named poses on the latitude-longitude grid of NeRFLatitudeStep and
    // NeRFLongitudeStep at the camera's distance, then the current pose.
    bool WriteNeRFSphereMotion(const ScenePreset& scene, const std::string& folder, const std::string& fileName) const;
    // A fixed dense grid of 266 poses as the motion file, their matrices and 25
    // transforms files for sub-grids of 20, 30, 45, 60 and 90 degree steps.
    bool WriteFullNeRFDataset(const ScenePreset& scene, const std::string& folder, const std::string& fileName) const;
    // Exporters of a motion file's camera poses into the project folder: a
    // transforms file with positions in the unit cube, the checks of a
    // NerfStudio export (nothing written), the train and test transforms files,
    // and a sparse reconstruction model with its image folder.
    bool WriteInstantNGPTransforms(const ScenePreset& scene, const std::string& motionFile,
                                   const std::string& project) const;
    bool WriteNerfStudioData(const ScenePreset& scene, const std::string& motionFile,
                             const std::string& project) const;
    bool Write3DGSBlenderTransforms(const ScenePreset& scene, const std::string& motionFile,
                                    const std::string& project) const;
    bool Write3DGSColmapModel(const ScenePreset& scene, const std::string& motionFile,
                              const std::string& project) const;

    // "Perspective" 0, "Orthographic" 1 (letter case ignored); anything else 0.
    static int32_t CameraTypeFromString(const std::string& name);
};

}  // namespace MorvaneAlgorithm
