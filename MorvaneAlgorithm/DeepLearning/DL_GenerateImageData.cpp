#include "MorvaneAlgorithm/DeepLearning/DL_GenerateImageData.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "MorvaneAlgorithm/DeepLearning/MotionFile.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Utility/VectorString.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/DeepLearning/DL_GenerateImageData";

// A motion line applied to the pose, which the rendering thread owns; written
// under the pose lock for readers on other threads.
bool ApplyPoseLine(ScenePreset& preset, const std::string& line, uint32_t frameIndex, std::string& imageName) {
    const std::unique_lock<std::mutex> lock = preset.m_PoseEdits.Lock();
    return ApplyMotionLine(preset, line, frameIndex, imageName);
}

std::string FrameTag(uint32_t index) { return "[" + std::to_string(index) + "]"; }

// The pose lines of an open motion file from where it stands up to its first
// empty line; the file is left where it stood.
uint32_t CountPoseLines(std::ifstream& in) {
    const std::streampos start = in.tellg();
    uint32_t lines = 0;
    std::string line;
    while (ReadMotionLine(in, line) && !line.empty()) ++lines;
    in.clear();
    in.seekg(start);
    return lines;
}

// A file the replay writes for a frame of that name.
bool FrameFileExists(const std::string& folder, const std::string& name) {
    std::error_code error;
    for (const char* suffix : {".png", "_GBuffers.exr", "_points3D.bin"}) {
        if (std::filesystem::exists(folder + "/" + name + suffix, error)) return true;
    }
    return false;
}

}  // namespace

DL_GenerateImageDataPreset CopyTrainingDataBlock(const ScenePreset& preset) {
    std::lock_guard<std::mutex> lock(preset.m_EditMutex);
    return preset.m_DL_GenerateImageDataPreset;
}

void DL_GenerateImageData::CreateHostPart() {
    if (host == nullptr) host = new DL_GenerateImageDataHost();
}

void DL_GenerateImageData::Release() {
    delete host;  // the stream closes with it
    host = nullptr;
}

bool DL_GenerateImageData::Initialize(const ScenePreset& preset) {
    const DL_GenerateImageDataPreset& block = preset.m_DL_GenerateImageDataPreset;
    finished = true;
    frameIndex = 0;
    mode = TrainingDataMode::Demo;
    gbuffersToExr = block.gbuffersToExr;
    renderingsToPng = block.renderingsToPng;
    colmapPoints3D = block.colmapPoints3D;
    saveSpp = block.saveSpp;
    startFrame = block.startFrame;
    // The film's frame counter starts again with the scene, whose first frame
    // shows a new view.
    lastFilmFrame = 0;
    viewRestarted = true;
    return true;
}

void DL_GenerateImageData::SetMode(ScenePreset& preset, const DL_GenerateImageDataPreset& block) {
    CreateHostPart();
    DL_GenerateImageDataHost& h = *host;
    frameIndex = 0;
    switch (block.mode) {
        case TrainingDataMode::Demo:
            mode = TrainingDataMode::Demo;
            h.motionFile.close();
            h.motionFile.clear();
            // Only a pose that a start captured goes back, and only once: a second
            // "Demo" (or one before any start) leaves the view where it is.
            if (poseSaved) {
                const std::unique_lock<std::mutex> lock = preset.m_PoseEdits.Lock();
                PutPose(preset, savedPose);
            }
            poseSaved = false;
            finished = true;
            break;
        case TrainingDataMode::WriteMotion:
            mode = TrainingDataMode::WriteMotion;
            h.projectDir = block.saveFolder + "/" + block.projectName;
            h.motionPath = h.projectDir + "/Motion.txt";
            h.posesRecorded = 0;
            savedPose = PoseOf(preset);
            poseSaved = true;
            finished = true;
            break;
        case TrainingDataMode::ReadAndRender: {
            mode = TrainingDataMode::ReadAndRender;
            savedPose = PoseOf(preset);
            poseSaved = true;
            saveSpp = block.saveSpp;
            startFrame = block.startFrame;
            h.projectDir = block.saveFolder + "/" + block.projectName;
            h.motionPath = h.projectDir + "/Motion.txt";
            // A file still open from an earlier replay is read from its start again.
            h.motionFile.close();
            h.motionFile.clear();
            // Binary: a CR before the line feed is dropped by the line reader.
            h.motionFile.open(h.motionPath, std::ios::binary);
            h.framesSaved = 0;
            h.framesTotal = 0;
            if (!h.motionFile.is_open()) {
                // Without its file the replay would save the current view under one
                // name on every pass: end it instead.
                MV_LOG_ERROR("Failed to open file");
                h.motionFile.clear();
                finished = true;
                break;
            }
            const uint32_t poseLines = CountPoseLines(h.motionFile);
            h.framesTotal = poseLines > startFrame ? poseLines - startFrame : 0;
            if (frameIndex < startFrame) {
                MV_LOG_INFO("Rendering: skip frame " + FrameTag(frameIndex));
                std::string skipped;
                for (uint32_t i = 0; i < startFrame; ++i) {
                    ReadMotionLine(h.motionFile, skipped);
                    MV_LOG_INFO("Rendering: skip frame " + FrameTag(i));
                }
                frameIndex = startFrame;
            }
            std::string line;
            if (!ReadMotionLine(h.motionFile, line)) line.clear();
            ApplyPoseLine(preset, line, frameIndex, h.imageName);
            MV_LOG_INFO("Start to read motion and generate images: " + FrameTag(frameIndex));
            finished = false;
            break;
        }
        default: break;
    }
    saveSpp = block.saveSpp;
    startFrame = block.startFrame;
    gbuffersToExr = block.gbuffersToExr;
    renderingsToPng = block.renderingsToPng;
    colmapPoints3D = block.colmapPoints3D;
}

bool DL_GenerateImageData::NextFrame(ScenePreset& preset, uint32_t spp, uint64_t filmFrame) {
    const bool rendered = filmFrame != lastFilmFrame;
    const bool firstFrameOfView = rendered && viewRestarted;
    lastFilmFrame = filmFrame;
    if (rendered) viewRestarted = false;

    if (host == nullptr) return false;
    DL_GenerateImageDataHost& h = *host;
    if (mode == TrainingDataMode::WriteMotion && firstFrameOfView && AppendPose(preset, h.motionPath)) {
        ++h.posesRecorded;
    }
    if (mode != TrainingDataMode::ReadAndRender || !h.motionFile.is_open() || spp <= saveSpp) return false;

    std::string line;
    if (!ReadMotionLine(h.motionFile, line) || line.empty()) {
        h.motionFile.close();
        h.motionFile.clear();
        finished = true;
        return false;
    }
    ++frameIndex;
    return ApplyPoseLine(preset, line, frameIndex, h.imageName);
}

bool DL_GenerateImageData::AppendPose(const ScenePreset& preset, const std::string& path) const {
    // Binary mode: the CR LF line end is written as it stands.
    std::ofstream out(path, std::ios::binary | std::ios::app);
    if (!out) {
        MV_LOG_ERROR("Failed to open file");
        return false;
    }
    const MedicalVolumeDataPreset& volume = preset.m_MedicalVolumeDataPreset;
    const CameraPreset& camera = preset.m_CameraPreset;
    std::string line = "VolumeRotateXY ";
    line += formatFloat(volume.RotateXY.x) + ' ' + formatFloat(volume.RotateXY.y) + ' ';
    line += "VolumeTranslate ";
    line += formatFloat(volume.Translate.x) + ' ' + formatFloat(volume.Translate.y) + ' ' +
            formatFloat(volume.Translate.z) + ' ';
    line += CameraPoseLine(camera.rotateXY, camera.translate);
    out << line;
    out.flush();
    if (out) return true;
    MV_LOG_ERROR("Failed to write file");
    return false;
}

TrainingRun DL_GenerateImageData::Run() const {
    if (host == nullptr) return TrainingRun{};
    // The paths as the user would write them (the joins repeat separators).
    const auto shown = [](const std::string& path) {
        return std::filesystem::path(path).lexically_normal().generic_string();
    };
    if (mode == TrainingDataMode::ReadAndRender && !finished) {
        return TrainingRun{mode, host->framesSaved, host->framesTotal, shown(host->projectDir)};
    }
    if (mode == TrainingDataMode::WriteMotion) return TrainingRun{mode, host->posesRecorded, 0, shown(host->motionPath)};
    return TrainingRun{};
}

TrainingCutShort DL_GenerateImageData::CutShort() {
    TrainingCutShort cut{Run(), {}, 0};
    if (cut.run.mode != TrainingDataMode::ReadAndRender) return cut;
    DL_GenerateImageDataHost& h = *host;
    // The frame in progress has not been saved: a saved frame moves the replay
    // on to the next line in the same pass.
    cut.unsaved.push_back(h.imageName);
    std::string line;
    for (uint32_t index = frameIndex + 1; h.motionFile.is_open() && ReadMotionLine(h.motionFile, line) && !line.empty();
         ++index) {
        cut.unsaved.push_back(MotionLineImageName(line, index));
    }
    for (const std::string& name : cut.unsaved) {
        if (FrameFileExists(h.projectDir, name)) ++cut.staleFiles;
    }
    h.motionFile.close();
    h.motionFile.clear();
    finished = true;
    return cut;
}

}  // namespace MorvaneAlgorithm
