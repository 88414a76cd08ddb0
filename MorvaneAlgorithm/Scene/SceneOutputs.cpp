// Files the progressive scene writes on request: the film panel's saves (images,
// G-buffers, point clouds) and the outputs of a replayed training frame.
#include <mutex>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Camera/GBufferMatrices.h"
#include "MorvaneAlgorithm/DeepLearning/ColmapPoints3D.h"
#include "MorvaneAlgorithm/Scene/PointCloudPly.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Utility/VectorString.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Scene/Scene_morvane";

// Logs why the G-buffers cannot be written as `what` now; true when they can.
bool GBuffersOfTheFrame(const Scene_morvane& scene, const std::string& what) {
    const std::string refusal = scene.GBufferFrameRefusal(what);
    // An empty text means nothing stands in the way of the save. Any other text is logged as an
    // error, and the caller refuses the save.
    if (refusal.empty()) return true;
    MV_LOG_ERROR(refusal);
    return false;
}

// The film's point cloud in world space, placed as the volume stood when the
// film's image was drawn, with the film block's threshold and count.
bool CollectPointCloud(Scene_morvane& scene, const ScenePreset& preset, std::vector<float3>& points,
                       std::vector<float3>& colors, const std::string& what) {
    // The points are gathered only after the G-buffer check passes. FilmImagePose places them as
    // the volume stood for the held frame, so a pose edited since then does not move the cloud.
    if (!GBuffersOfTheFrame(scene, what)) return false;
    const FilmPreset& film = preset.m_FilmPreset;
    return scene.m_Film.GetPointCloud(scene.FilmImagePose().volumeToWorld, points, colors, film.AlphaThreshold,
                                      film.MaxPointsCount);
}

bool SavePlyPoints(Scene_morvane& scene, const std::string& name, const ScenePreset& preset) {
    std::vector<float3> points, colors;
    if (!CollectPointCloud(scene, preset, points, colors, "PLY 3D Points")) return false;
    // The output path joins a fixed folder with the name; for example, name "a" gives
    // Save/RenderedImages/a.ply.
    return WritePlyPoints("Save/RenderedImages/" + name + ".ply", points, colors);
}

}  // namespace

// Copies the volume's transforms and bound from m_Volume.m_VolumeInfo, and the camera's matrices
// from m_Camera, into one FramePose as they stand now.
FramePose Scene_morvane::CurrentPose() const {
    const VolumeInfo& volume = m_Volume.m_VolumeInfo;
    FramePose pose;
    pose.volumeToVisSpace = volume.m_VolumeToVisSpace;
    pose.visSpaceToVolume = volume.m_VisSpaceToVolume;
    pose.volumeToWorld = volume.m_VolumeToWorld;
    pose.worldToVolume = volume.m_WorldToVolume;
    pose.camera2World = m_Camera.Camera2World;
    pose.world2Camera = m_Camera.World2Camera;
    pose.camera2Screen = m_Camera.Camera2Screen;
    pose.screen2Raster = m_Camera.Screen2Raster;
    pose.raster2Screen = m_Camera.Raster2Screen;
    pose.raster2Camera = m_Camera.Raster2Camera;
    pose.volumeBoundMin = volume.m_Bound.Min;
    pose.volumeBoundMax = volume.m_Bound.Max;
    // Every projection type except Orthographic counts as perspective.
    pose.perspective = m_Camera.m_CameraType != ProjectionType::Orthographic;
    pose.fov = m_Camera.m_Fov;
    return pose;
}

// A film that holds a finished frame answers the pose stored with that frame. Without one it
// answers the current pose, which need not match what the film shows.
FramePose Scene_morvane::FilmImagePose() const { return m_Film.holdsFrame ? m_Film.framePose : CurrentPose(); }

bool Scene_morvane::FillGBufferMatrices(const ScenePreset& preset, GBufferMatrices& matrices) const {
    const FramePose pose = FilmImagePose();
    // Each matrix is turned into text through MatrixToString. The function answers true in every
    // case.
    matrices.VolumeToVisSpace = MatrixToString(pose.volumeToVisSpace.m);
    matrices.VisSpaceToVolume = MatrixToString(pose.visSpaceToVolume.m);
    matrices.VolumeToWorld = MatrixToString(pose.volumeToWorld.m);
    matrices.WorldToVolume = MatrixToString(pose.worldToVolume.m);
    matrices.Camera2World = MatrixToString(pose.camera2World.m);
    matrices.World2Camera = MatrixToString(pose.world2Camera.m);
    matrices.Camera2Screen = MatrixToString(pose.camera2Screen.m);
    matrices.Screen2Raster = MatrixToString(pose.screen2Raster.m);
    matrices.Raster2Screen = MatrixToString(pose.raster2Screen.m);
    matrices.Raster2Camera = MatrixToString(pose.raster2Camera.m);
    // An orthographic camera has no field of view of its own: the camera block's
    // value is written, as it stands.
    matrices.fov = pose.perspective ? pose.fov : preset.m_CameraPreset.Fov;
    matrices.VolumeBoundMin = formatFloat3(pose.volumeBoundMin);
    matrices.VolumeBoundMax = formatFloat3(pose.volumeBoundMax);
    return true;
}

std::string Scene_morvane::GBufferFrameRefusal(const std::string& what) const {
    const Film_morvane& film = m_Film;
    // There is no refusal when the film has no G-buffers at all, or when it holds a frame that has
    // G-buffers.
    if (!film.hasGBuffers || film.HoldsGBufferFrame()) return std::string();
    const std::string refused = "Cannot save " + what + ", because ";
    const std::string drawers =
        " Only the NullScattering renderer on the GPU device draws G-Buffers: choose it, let a frame finish and "
        "save again.";
    // A refusal has one of two causes: no finished frame yet, or a frame drawn by a renderer that
    // makes no G-buffers. The CPU note is added only when the film's isGPU is false.
    if (!film.holdsFrame) return refused + "the film holds no finished frame yet." + drawers;
    std::string drawnBy = "the image in the film was drawn by the " + visualizerTypeToName(film.frameRenderer) +
                          " renderer";
    if (!film.isGPU) drawnBy += " on the CPU";
    return refused + drawnBy + ", which draws no G-Buffers: the G-Buffers are empty or belong to an earlier image." +
           drawers;
}

bool Scene_morvane::SaveRenderedBuffers(const ScenePreset& preset) {
    // The film panel writes code and name under the lock while a request is served.
    int32_t code = 0;
    std::string name;
    {
        // SaveCode and SaveName are read together under the edit lock, so the pair that
        // PostSaveRequest stored is seen whole. The lock is released before any file is written.
        std::lock_guard<std::mutex> lock(preset.m_EditMutex);
        code = preset.m_FilmPreset.SaveCode;
        name = preset.m_FilmPreset.SaveName;
    }
    // Only the three G-buffer codes are checked here. The point-cloud codes are checked inside
    // CollectPointCloud.
    const bool gbuffers = code == SaveCode::GBuffersPng || code == SaveCode::GBuffersExrHalf ||
                          code == SaveCode::GBuffersExrFloat;
    if (gbuffers && !GBuffersOfTheFrame(*this, "G-Buffers")) return false;
    // The matrices are filled for every code, although only the two EXR G-buffer saves read them.
    GBufferMatrices matrices;
    FillGBufferMatrices(preset, matrices);
    switch (code) {
        case SaveCode::DisplayPng: return m_Film.SavePng(name);
        case SaveCode::RadianceExrHalf: return m_Film.SaveExrHalf(name);
        case SaveCode::RadianceExrFloat: return m_Film.SaveExrFloat(name);
        case SaveCode::GBuffersPng: return m_Film.SaveGBuffersPng(name);
        case SaveCode::GBuffersExrHalf: return m_Film.SaveGBuffersExrHalf(matrices, name);
        case SaveCode::GBuffersExrFloat: return m_Film.SaveGBuffersExrFloat(matrices, name);
        case SaveCode::ColmapPoints: return SaveColmapPoints3D("Save/RenderedImages/", name, preset);
        case SaveCode::PlyPoints: return SavePlyPoints(*this, name, preset);
        // A code that matches no case writes nothing and answers true.
        default: return true;
    }
}

bool Scene_morvane::SaveColmapPoints3D(const std::string& folder, const std::string& name, const ScenePreset& preset) {
    std::vector<float3> points, colors;
    if (!CollectPointCloud(*this, preset, points, colors, "Colmap 3D Points")) return false;
    // The path is folder + "/" + name + "_points3D.bin"; for example, folder "proj" and name "img"
    // give proj/img_points3D.bin.
    return WriteColmapPoints3D(folder + "/" + name + "_points3D.bin", points, colors);
}

bool Scene_morvane::SaveTrainingGBuffers(const std::string& folder, const std::string& name,
                                         const ScenePreset& preset) {
    if (!GBuffersOfTheFrame(*this, "G-Buffers")) return false;
    GBufferMatrices matrices;
    FillGBufferMatrices(preset, matrices);
    return m_Film.SaveTrainingGBuffersExr(folder, name, matrices);
}

// A frame is due only under four conditions: the replay is not finished, the mode is
// ReadAndRender, the film's spp exceeds saveSpp, and a host is set. With saveSpp 64, a frame
// becomes due at spp 65.
bool Scene_morvane::TrainingFrameDue() const {
    const DL_GenerateImageData& generator = m_DL_GenerateImageData;
    return !generator.finished && generator.mode == TrainingDataMode::ReadAndRender &&
           m_Film.spp > generator.saveSpp && generator.host != nullptr;
}

bool Scene_morvane::SaveTrainingFrame(const ScenePreset& preset) {
    // When no frame is due, nothing is written and the answer is true.
    if (!TrainingFrameDue()) return true;
    DL_GenerateImageData& generator = m_DL_GenerateImageData;
    const std::string& folder = generator.host->projectDir;
    const std::string& name = generator.host->imageName;
    const std::string frame = "[" + std::to_string(generator.frameIndex) + "]";
    bool ok = true;
    // The outputs follow a fixed order: G-buffers, then Colmap points, then PNG. Because of ok &&
    // ..., a failure skips every later output.
    if (generator.gbuffersToExr) {
        MV_LOG_INFO("Rendering: save gbuffers " + frame);
        ok = SaveTrainingGBuffers(folder, name, preset);
    }
    if (generator.colmapPoints3D) {
        MV_LOG_INFO("Rendering: save colmap 3d point cloud " + frame);
        ok = ok && SaveColmapPoints3D(folder, name, preset);
    }
    if (generator.renderingsToPng) {
        MV_LOG_INFO("Rendering: save frame " + frame);
        ok = ok && m_Film.SavePngTo(folder, name);
    }
    // FrameSaved runs only when every selected output was written. The function answers true
    // whether or not that happened.
    if (ok) m_DL_GenerateImageData.FrameSaved();
    return true;
}

}  // namespace MorvaneAlgorithm
