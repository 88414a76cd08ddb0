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
#include <vector>

#include "MorvaneAlgorithm/DeepLearning/DL_GenerateImageDataPreset.h"
#include "MorvaneAlgorithm/Device/VectorTypes.h"
#include "MorvaneAlgorithm/Scene/PoseEdits.h"

namespace MorvaneAlgorithm {

struct ScenePreset;

// The training-data block of `preset` as one consistent copy, taken under
// ScenePreset::m_EditMutex (the panel replaces the folder texts under that lock
// while the rendering thread may be serving an earlier request). The rendering
// thread takes it once per mode change and hands it to SetMode.
DL_GenerateImageDataPreset CopyTrainingDataBlock(const ScenePreset& preset);

// Host-only state of the generator.
struct DL_GenerateImageDataHost {
    std::string imageName = "img_0";  // file-name stem of the current replayed frame
    std::string projectDir;           // save folder + "/" + project name
    std::string motionPath;           // projectDir + "/Motion.txt"
    std::ifstream motionFile;         // the motion file during a replay
    uint32_t framesSaved = 0;    // replay: frames saved whole since it started
    uint32_t framesTotal = 0;    // replay: pose lines from the start frame to the file's end
    uint32_t posesRecorded = 0;  // recording: lines appended since it started
};

// The replay or recording in progress, as a close or the close question tells
// the user about it.
struct TrainingRun {
    int32_t mode = TrainingDataMode::Demo;  // ReadAndRender or WriteMotion while one runs, else Demo
    uint32_t done = 0;   // replay: frames saved; recording: poses appended
    uint32_t total = 0;  // replay: frames it was to save
    std::string where;   // replay: the project folder; recording: the motion file

    bool operator==(const TrainingRun&) const = default;
};

// A replay ended before its motion file did: the frames it did not save and how
// many of those still have files of an earlier run in the project folder.
struct TrainingCutShort {
    TrainingRun run;
    std::vector<std::string> unsaved;  // image names, in motion-file order
    uint32_t staleFiles = 0;           // of those names, the ones with a file in the folder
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
    ScenePose savedPose;     // captured when recording or replay starts, put back when they stop
    bool poseSaved = false;  // savedPose was captured by a start and not yet put back
    // The film's frame counter (advances by one per rendered frame) as the
    // previous per-pass step saw it, and whether accumulation restarted since the
    // last rendered frame. A recording appends in the first pass that renders a
    // frame after a restart: once per view.
    uint64_t lastFilmFrame = 0;
    bool viewRestarted = true;
    DL_GenerateImageDataHost* host = nullptr;  // strings and stream; host memory only

    // Creates the host part unless it exists.
    void CreateHostPart();
    // Closes the motion file and frees the host part. Repeatable.
    void Release();

    // Idle state (finished, frame 0, mode Demo) and the output switches, saveSpp
    // and startFrame from the training-data block. Paths, stream and saved pose
    // stay. Always true.
    bool Initialize(const ScenePreset& preset);
    // Applies `block.mode` (a copy of the preset's training-data block, see
    // CopyTrainingDataBlock), writing poses into `preset`:
    //   Demo: stops, closes the motion file and puts back the pose captured by the
    //     last start (once; a Demo without a start since leaves the pose alone);
    //   WriteMotion: captures the pose; later passes append to the motion file;
    //   ReadAndRender: captures the pose, (re)opens the motion file, skips
    //     startFrame lines and applies the next one. A file that cannot be opened
    //     is logged ("Failed to open file") and ends the replay at once.
    // Every mode then copies saveSpp, startFrame and the output switches.
    void SetMode(ScenePreset& preset, const DL_GenerateImageDataPreset& block);
    // Told by the render loop whenever it restarts accumulation: the next
    // rendered frame shows a new view.
    void AccumulationRestarted() { viewRestarted = true; }
    // The per-pass step with the film's sample count and frame counter: while
    // recording, appends the pose in the first rendered pass after an
    // accumulation restart; while replaying, once the film holds more than
    // saveSpp samples, applies the next motion line (true when it held a key) or
    // ends the replay at an empty line or the end of the file. The poses it
    // writes go into `preset` under the pose lock (Scene/PoseEdits.h).
    bool NextFrame(ScenePreset& preset, uint32_t spp, uint64_t filmFrame);
    // Appends the preset's pose as one recorded motion line to `path`; "Failed to
    // open file" when it cannot be opened, "Failed to write file" when the line
    // could not be written (false in both cases).
    bool AppendPose(const ScenePreset& preset, const std::string& path) const;

    // The replay (running, not finished) or recording in progress; mode Demo when
    // neither runs.
    TrainingRun Run() const;
    // A replayed frame was saved whole (every output its switches ask for).
    void FrameSaved() {
        if (host != nullptr) ++host->framesSaved;
    }
    // Ends a replay that has not reached the end of its motion file, for a
    // render loop that stops: reads the rest of the file for the frames not
    // saved (the frame in progress first) and closes it. Empty `unsaved` and
    // mode Demo when no replay runs; a recording is reported as it stands and
    // goes on being one.
    TrainingCutShort CutShort();
};

static_assert(std::is_trivially_copyable_v<DL_GenerateImageData>,
              "the generator travels to the device inside the scene object");

}  // namespace MorvaneAlgorithm
