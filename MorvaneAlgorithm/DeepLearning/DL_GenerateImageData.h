#pragma once
// The training-frame generator of the progressive scene: records the pose of every
// newly started view into the project's motion file, or replays such a file pose
// by pose while the render loop saves one frame per pose. It is a member of the
// scene object, which is copied byte for byte to the device every frame, so the
// member itself holds plain values only; its strings and the motion-file stream
// live in a host part that the member points to. The device never reads either.
//
// The scene's shared owner creates the host part with the scene and releases it
// as the scene's last step (Release closes the stream).
#include <cstdint>
#include <fstream>
#include <string>
#include <type_traits>

#include "MorvaneAlgorithm/Device/VectorTypes.h"

namespace MorvaneAlgorithm {

struct ScenePreset;

// Host-only state of the generator.
struct DL_GenerateImageDataHost {
    std::string imageName = "img_0";  // file-name stem of the current replayed frame
    std::string projectDir;           // save folder + "/" + project name
    std::string motionPath;           // projectDir + "/Motion.txt"
    std::ifstream motionFile;         // the motion file during a replay
};

// The pose captured when recording or replay starts, put back when they stop.
struct TrainingPose {
    float3 volumeTranslate{0.0f, 0.0f, 0.0f};
    float2 volumeRotateXY{0.0f, 0.0f};
    float3 cameraTranslate{0.0f, 0.0f, 0.0f};
    float2 cameraRotateXY{0.0f, 0.0f};
};

struct DL_GenerateImageData {
    uint32_t frameIndex = 0;  // motion lines consumed; also the number in default image names
    bool finished = true;     // no replay is producing frames
    int32_t mode = 0;         // TrainingDataMode in force
    bool gbuffersToExr = false;
    bool renderingsToPng = false;
    bool colmapPoints3D = false;
    uint32_t saveSpp = 0;     // a replayed frame is saved once the film holds more samples
    uint32_t startFrame = 0;  // motion lines skipped when a replay starts
    TrainingPose savedPose;
    DL_GenerateImageDataHost* host = nullptr;  // strings and stream; host memory only

    // Creates the host part unless it exists.
    void CreateHostPart();
    // Closes the motion file and frees the host part. Repeatable.
    void Release();

    // Idle state (finished, frame 0, mode Demo) and the output switches, saveSpp
    // and startFrame from the training-data block. Paths, stream and saved pose
    // stay. Always true.
    bool Initialize(const ScenePreset& preset);
    // The per-pass step with the film's sample count: true when a new pose was
    // applied to the preset. Idle, it never applies one.
    bool NextFrame(ScenePreset& preset, uint32_t spp);
};

static_assert(std::is_trivially_copyable_v<DL_GenerateImageData>,
              "the generator travels to the device inside the scene object");

}  // namespace MorvaneAlgorithm
