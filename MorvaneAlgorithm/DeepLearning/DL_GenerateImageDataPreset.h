#pragma once
// Training-data export settings and the last request of the training-data panel.
// The panel writes the block and raises a change flag; the progressive render
// loop hands it to the training-frame generator, and each trajectory request (the
// block as it was at the press, queued in the ScenePreset) to the writers.
// It belongs to no scene document.
#include <cstdint>
#include <string>

namespace MorvaneAlgorithm {

// Generator mode requested by the panel.
struct TrainingDataMode {
    enum : int32_t {
        Demo = 0,           // interactive viewing; a running recording or replay stops
        WriteMotion = 1,    // record the pose of every newly started view
        ReadAndRender = 2,  // replay the project's motion file, saving a frame per pose
    };
};

// What the trajectory dispatch writes; any other value writes nothing.
struct TrainingDataRequest {
    enum : int32_t {
        SpiralTrajectory = 0,
        Trajectory360 = 1,
        SelfRotation = 2,
        GyroTrajectory = 3,
        InstantNGP = 4,
        NerfStudio = 5,
        GaussianSplattingJson = 6,
        GaussianSplattingColmap = 7,
        FullNeRFTrajectory = 8,
    };
};

struct DL_GenerateImageDataPreset {
    std::string saveFolder;   // holds the project folder; stored with a trailing "/"
    std::string projectName;  // project folder inside saveFolder
    int32_t mode;             // TrainingDataMode
    uint32_t saveSpp;         // a replayed frame is saved once the film holds more samples
    uint32_t startFrame;      // motion lines skipped when a replay starts
    bool gbuffersToExr;
    bool renderingsToPng;
    bool colmapPoints3D;
    float spiralScale;          // scale of the spiral trajectory table
    int32_t maxPointsPerVoxel;  // points kept per voxel when point files are merged
    bool overwriteMotion;       // requests 4 to 7 first write a new sphere-grid motion file
    int32_t request;            // TrainingDataRequest

    DL_GenerateImageDataPreset() { Reset(); }

    void Reset();

    bool operator==(const DL_GenerateImageDataPreset&) const = default;
};

// The project folder a trajectory or export request writes into, for the user:
// the save folder and the project name, with repeated separators and "./" parts
// taken out.
std::string TrainingRequestFolder(const DL_GenerateImageDataPreset& request);

}  // namespace MorvaneAlgorithm
