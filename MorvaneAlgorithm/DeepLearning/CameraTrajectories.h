#pragma once
// Camera trajectories around the scene, written as motion files by the
// CameraPreset writers WriteSpiralTrajectory, Write360Trajectory and
// WriteGyroTrajectory (declared with CameraPreset).

namespace MorvaneAlgorithm {

// 360 numbers separated by single blanks, read as 120 points (x, y, z) of the
// spiral trajectory; the writer scales them by the spiral scale and centres them
// on the camera's position.
extern const char* const SpiralTrajectoryTable;

}  // namespace MorvaneAlgorithm
