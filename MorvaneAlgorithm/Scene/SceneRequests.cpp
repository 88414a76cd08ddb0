// Requests the render loop serves on the progressive scene between frames: the
// opacity volume, the outlier-removal check, the next pose of a training replay
// and the trajectory files of the training-data panel.
#include <mutex>
#include <string>

#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Visualizer/RendererFrame.h"
#include "MorvaneAlgorithm/Visualizer/Visualizer.h"

namespace MorvaneAlgorithm {
namespace {

// Messages from these requests are logged under the scene's source name rather than a name of
// their own.
constexpr const char* kLogSource = "MorvaneAlgorithm/Scene/Scene_morvane";

// Shared by every request below that needs both the host scene and its device copy.
constexpr const char* kNoScene = "m_Scene_morvane or m_Scene_morvane_GPU is a nullptr";
// Shared by every request that works only on the device.
constexpr const char* kNoCpuPath = "There is currently no implementation of this function on the CPU";

// Codes of the common-data request.
constexpr int32_t kOpacityVolumeRequest = 1;

// Frees the generated volume when the request ends, however it ends: it is as
// large as the volume, and nothing keeps it for later.
class GeneratedVolumeRelease {
public:
    // Holds a reference, so the volume must outlive the guard.
    explicit GeneratedVolumeRelease(VolumeInfo& volume) : m_Volume(volume) {}
    // Runs on every return after construction, including error returns. A failed release can only
    // be logged, because a destructor has no result.
    ~GeneratedVolumeRelease() {
        if (!m_Volume.ReleaseGeneratedVolume()) MV_LOG_ERROR("Release GeneratedVolume error.");
    }
    // Copying is deleted so the volume is released exactly once.
    GeneratedVolumeRelease(const GeneratedVolumeRelease&) = delete;
    GeneratedVolumeRelease& operator=(const GeneratedVolumeRelease&) = delete;

private:
    VolumeInfo& m_Volume;
};

// The volume's columns in blocks of 16 x 16.
dim3 VolumeColumnGrid(const uint3& resolution) {
    // Rounds each axis up to whole blocks, so a 300 x 200 slice gives a grid of (19, 13, 1). Depth
    // is not in the grid; each thread walks its full column in z.
    return dim3((resolution.x + 15) / 16, (resolution.y + 15) / 16, 1);
}

}  // namespace

// ---- opacity volume ------------------------------------------------------------------

void GetVolumeOpacity_DEVICE(const DevThread& t, const Scene_morvane* scene) {
    // One thread per (x, y) column. Threads in the rounded-up edge blocks fall outside the
    // resolution and return, as does every thread of a volume with no depth.
    const VolumeInfo& volume = scene->m_Volume.m_VolumeInfo;
    const uint3 r = volume.m_Resolution;
    const unsigned x = t.blockIdx.x * t.blockDim.x + t.threadIdx.x;
    const unsigned y = t.blockIdx.y * t.blockDim.y + t.threadIdx.y;
    if (x >= r.x || y >= r.y || r.z == 0) return;
    const VolumeChannelData& intensity = volume.m_Intensity;
    const DevSurfaceObject surface = volume.m_GeneratedVolume.surface;
    // Surface x offsets are in bytes, so column 3 is written at byte 12.
    const int sx = static_cast<int>(x * sizeof(float));  // surface rows are addressed in bytes
    // Samples at texel centres in normalised coordinates; column 0 of 256 is read at 0.5/256.
    const float u = (x + 0.5f) / static_cast<float>(r.x);
    const float v = (y + 0.5f) / static_cast<float>(r.y);
    for (unsigned z = 0; z < r.z; ++z) {
        float value = 0.0f;
        // Without intensity every voxel of the column is written as 0.
        if (intensity.present) {
            const float w = (z + 0.5f) / static_cast<float>(r.z);
            const float sample = devTex3D<float>(intensity.texture, u, v, w);
            // Maps the channel range onto 0 to 100. With min 0, invRange 1/1000 and a sample of
            // 250, the value is 25. No clamping happens here.
            value = 100.0f * (sample - intensity.min) * intensity.invRange;
        }
        devSurf3Dwrite<float>(value, surface, sx, static_cast<int>(y), static_cast<int>(z));
    }
}

// Both scene pointers are required even for codes that have nothing to generate. Any code other
// than the opacity request then succeeds without doing anything.
bool GenerateCommonData(ScenePreset& preset, Visualizer& visualizer, int32_t request) {
    if (visualizer.m_Scene_morvane == nullptr || visualizer.m_Scene_morvane_GPU == nullptr) {
        MV_LOG_ERROR(kNoScene);
        return false;
    }
    if (request != kOpacityVolumeRequest) return true;
    return GenerateVolumeOpacity(preset, *visualizer.m_Scene_morvane, visualizer.m_Scene_morvane_GPU);
}

// The output path of the opacity request, and an empty string for any other code.
std::string CommonDataRequestFiles(int32_t request) {
    return request == kOpacityVolumeRequest ? "Save/Output/sample.info" : std::string();
}

bool GenerateVolumeOpacity(const ScenePreset& /*preset*/, Scene_morvane& scene, Scene_morvane* sceneDevice) {
    VolumeInfo& volume = scene.m_Volume.m_VolumeInfo;
    if (!volume.m_Intensity.present) {
        MV_LOG_ERROR("This function requires intensity data");
        return false;
    }
    if (sceneDevice == nullptr) {
        MV_LOG_ERROR(kNoScene);
        return false;
    }
    if (!volume.CreateGeneratedVolume()) return false;
    // Created right after allocation, so every later failure, the CPU case included, still frees
    // the generated volume.
    const GeneratedVolumeRelease release(volume);
    // This check comes after allocation, so on the CPU the volume is created and then freed by the
    // guard.
    if (!scene.m_IsGPU) {
        MV_LOG_ERROR(kNoCpuPath);
        return false;
    }
    // The device copy must carry the new surface before the kernel writes through it.
    if (!UploadProgressiveScene(sceneDevice, scene)) return false;
    const Scene_morvane* device = sceneDevice;
    // 16 x 16 threads per block, matching the grid helper. The result counts only once the kernel
    // has finished.
    if (!WaitForKernel(devLaunchKernel(VolumeColumnGrid(volume.m_Resolution), dim3(16, 16, 1),
                                       MV_KERNEL(GetVolumeOpacity_DEVICE), device)))
        return false;
    // The download must finish before saving. The guard frees the device volume after the save
    // returns.
    if (!volume.DownloadGeneratedVolume()) return false;
    return volume.SaveGeneratedVolume("Save/Output", "sample");
}

// ---- outlier removal -------------------------------------------------------------------

bool Scene_morvane::UpdateRadianceFromGBuffers(const FilterPreset& request) const {
    // Mode 0 succeeds only on the device. Any other mode logs the info line and succeeds on the
    // device, but reports the missing CPU path and fails otherwise.
    const bool onDevice = m_Filter.m_IsGPU;
    if (request.OutlierMode == 0) {
        if (onDevice) return true;
        MV_LOG_ERROR(kNoCpuPath);
        return false;
    }
    bool result = true;
    if (!onDevice) {
        MV_LOG_ERROR(kNoCpuPath);
        result = false;
    }
    MV_LOG_INFO("Update Radiance From GBuffers");
    return result;
}

// ---- training replay --------------------------------------------------------------------

bool Scene_morvane::NextTrainingFrame(ScenePreset& preset) {
    // The replay advances the pose held in the preset using the film's spp and frame. The pose is
    // applied to the scene only when a next frame exists.
    if (!m_DL_GenerateImageData.NextFrame(preset, static_cast<uint32_t>(m_Film.spp), m_Film.frame)) return false;
    return ApplyTrainingPose(preset);
}

// Rotates the volume, marks the vis lights to be transformed again, then updates the camera from
// the same preset. It always returns true.
bool Scene_morvane::ApplyTrainingPose(const ScenePreset& preset) {
    m_Volume.m_VolumeInfo.UpdateRotation(preset);
    m_VisLightManager.needsTransform = true;
    m_Camera.UpdateTransform(preset);
    return true;
}

// ---- trajectory files -------------------------------------------------------------------

bool Scene_morvane::SaveTrajectory(const ScenePreset& preset) const {
    const DL_GenerateImageDataPreset& block = preset.m_DL_GenerateImageDataPreset;
    const CameraPreset& camera = preset.m_CameraPreset;
    std::string project;
    {
        // The folder texts are save names the panel may replace meanwhile.
        std::lock_guard<std::mutex> lock(preset.m_EditMutex);
        project = block.saveFolder + "/" + block.projectName;
    }
    const std::string motionName = "/Motion.txt";
    const std::string motionFile = project + motionName;
    using R = TrainingDataRequest;
    // Depends on the enum listing InstantNGP through GaussianSplattingColmap contiguously; these
    // are the four exporter cases of the switch.
    const bool exportsMotion = block.request >= R::InstantNGP && block.request <= R::GaussianSplattingColmap;
    // For the exporters, the sphere motion is rewritten first when overwriteMotion is set. If that
    // write fails, the exporter does not run.
    if (exportsMotion && block.overwriteMotion && !camera.WriteNeRFSphereMotion(preset, project, motionName))
        return false;
    // Motion writers get the project folder and the motion file name; exporters get the full
    // motion file path and the folder. Requests with nothing to write return true.
    switch (block.request) {
        case R::SpiralTrajectory: return camera.WriteSpiralTrajectory(preset, project, motionName);
        case R::Trajectory360: return camera.Write360Trajectory(preset, project, motionName);
        case R::SelfRotation: return preset.m_MedicalVolumeDataPreset.WriteSelfRotationMotion(project, motionName);
        case R::GyroTrajectory: return camera.WriteGyroTrajectory(preset, project, motionName);
        case R::InstantNGP: return camera.WriteInstantNGPTransforms(preset, motionFile, project);
        case R::NerfStudio: return camera.WriteNerfStudioData(preset, motionFile, project);
        case R::GaussianSplattingJson: return camera.Write3DGSBlenderTransforms(preset, motionFile, project);
        case R::GaussianSplattingColmap: return camera.Write3DGSColmapModel(preset, motionFile, project);
        case R::FullNeRFTrajectory: return camera.WriteFullNeRFDataset(preset, project, motionName);
        default: return true;
    }
}

}  // namespace MorvaneAlgorithm
