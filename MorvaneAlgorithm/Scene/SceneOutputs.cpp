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
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Utility/VectorString.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Scene/Scene_morvane";

// The film panel's save codes.
struct SaveCode {
    enum : int32_t {
        DisplayPng = 0,
        RadianceExrHalf = 1,
        RadianceExrFloat = 2,
        GBuffersPng = 3,
        GBuffersExrHalf = 4,
        GBuffersExrFloat = 5,
        ColmapPoints = 6,
        PlyPoints = 7,
    };
};

// The film's point cloud in world space, with the film block's threshold and count.
bool CollectPointCloud(Scene_morvane& scene, const ScenePreset& preset, std::vector<float3>& points,
                       std::vector<float3>& colors) {
    const FilmPreset& film = preset.m_FilmPreset;
    return scene.m_Film.GetPointCloud(scene.m_Volume.m_VolumeInfo.m_VolumeToWorld, points, colors, film.AlphaThreshold,
                                      film.MaxPointsCount);
}

bool SavePlyPoints(Scene_morvane& scene, const std::string& name, const ScenePreset& preset) {
    std::vector<float3> points, colors;
    if (!CollectPointCloud(scene, preset, points, colors)) return false;
    return WritePlyPoints("Save/RenderedImages/" + name + ".ply", points, colors);
}

}  // namespace

bool Scene_morvane::FillGBufferMatrices(const ScenePreset& preset, GBufferMatrices& matrices) const {
    const VolumeInfo& volume = m_Volume.m_VolumeInfo;
    matrices.VolumeToVisSpace = MatrixToString(volume.m_VolumeToVisSpace.m);
    matrices.VisSpaceToVolume = MatrixToString(volume.m_VisSpaceToVolume.m);
    matrices.VolumeToWorld = MatrixToString(volume.m_VolumeToWorld.m);
    matrices.WorldToVolume = MatrixToString(volume.m_WorldToVolume.m);
    matrices.Camera2World = MatrixToString(m_Camera.Camera2World.m);
    matrices.World2Camera = MatrixToString(m_Camera.World2Camera.m);
    matrices.Camera2Screen = MatrixToString(m_Camera.Camera2Screen.m);
    matrices.Screen2Raster = MatrixToString(m_Camera.Screen2Raster.m);
    matrices.Raster2Screen = MatrixToString(m_Camera.Raster2Screen.m);
    matrices.Raster2Camera = MatrixToString(m_Camera.Raster2Camera.m);
    matrices.fov = preset.m_CameraPreset.Fov;
    matrices.VolumeBoundMin = formatFloat3(volume.m_Bound.Min);
    matrices.VolumeBoundMax = formatFloat3(volume.m_Bound.Max);
    return true;
}

bool Scene_morvane::SaveRenderedBuffers(const ScenePreset& preset) {
    // The film panel writes code and name under the lock while a request is served.
    int32_t code = 0;
    std::string name;
    {
        std::lock_guard<std::mutex> lock(preset.m_EditMutex);
        code = preset.m_FilmPreset.SaveCode;
        name = preset.m_FilmPreset.SaveName;
    }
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
        default: return true;
    }
}

bool Scene_morvane::SaveColmapPoints3D(const std::string& folder, const std::string& name, const ScenePreset& preset) {
    std::vector<float3> points, colors;
    if (!CollectPointCloud(*this, preset, points, colors)) return false;
    return WriteColmapPoints3D(folder + "/" + name + "_points3D.bin", points, colors);
}

bool Scene_morvane::SaveTrainingGBuffers(const std::string& folder, const std::string& name,
                                         const ScenePreset& preset) {
    GBufferMatrices matrices;
    FillGBufferMatrices(preset, matrices);
    return m_Film.SaveTrainingGBuffersExr(folder, name, matrices);
}

bool Scene_morvane::TrainingFrameDue() const {
    const DL_GenerateImageData& generator = m_DL_GenerateImageData;
    return !generator.finished && generator.mode == TrainingDataMode::ReadAndRender &&
           m_Film.spp > generator.saveSpp && generator.host != nullptr;
}

bool Scene_morvane::SaveTrainingFrame(const ScenePreset& preset) {
    if (!TrainingFrameDue()) return true;
    const DL_GenerateImageData& generator = m_DL_GenerateImageData;
    const std::string& folder = generator.host->projectDir;
    const std::string& name = generator.host->imageName;
    const std::string frame = "[" + std::to_string(generator.frameIndex) + "]";
    bool ok = true;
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
        if (ok) m_Film.SavePngTo(folder, name);
    }
    return true;
}

}  // namespace MorvaneAlgorithm
