#include "MorvaneGUI/Display/SceneBindings.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/RealTimeMoudle/Scene_realtime.h"
#include "MorvaneAlgorithm/Scene/PresetCopy.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Visualizer/RendererFrame.h"
#include "MorvaneAlgorithm/Visualizer/Visualizer.h"
#include "MorvaneAlgorithm/Volume/Octree.h"
#include "MorvaneGUI/Display/FrameHandOff.h"

namespace MorvaneGUI {

namespace {

constexpr const char* kLogSource = "MorvaneGUI/Display/SceneBindings";

using MorvaneAlgorithm::PresetCopy;
using MorvaneAlgorithm::ScenePreset;
using MorvaneAlgorithm::Scene_morvane;
using MorvaneAlgorithm::Scene_realtime;
using MorvaneAlgorithm::Visualizer;
using RS = RenderingStatus;
using Flag = ChangeFlag RenderingStatus::*;
using B = MorvaneAlgorithm::PresetBlock;

using Answer = LoopScene::Answer;

// What a step works on. `preset` is the loop's copy when the step names the
// blocks it reads, the shared preset otherwise; `shared` is always the shared one.
// `answer`, when set, takes the result of each request a request step serves.
// `disabledWhy`, when set, takes the reason when a step clears the scene's
// render-enable flag.
struct Progressive {
    Scene_morvane& scene;
    Visualizer& visualizer;
    ScenePreset& preset;
    ScenePreset& shared;
    PresetCopy& copy;
    std::string* disabledWhy = nullptr;
    const Answer* answer = nullptr;

    Progressive on(ScenePreset& p) const { return {scene, visualizer, p, shared, copy, disabledWhy, answer}; }
};

struct Realtime {
    Scene_realtime& scene;
    ScenePreset& preset;
    ScenePreset& shared;
    PresetCopy& copy;

    Realtime on(ScenePreset& p) const { return {scene, p, shared, copy}; }
};

// A step names the blocks of the preset its update reads (PresetBlock bits): it
// then runs on the loop's copy, into which they are taken under the edit lock
// just before (PresetCopy.h), so it may work as long as it needs. A step without
// blocks works on the shared preset: it takes its own copies under the lock
// (lights, transfer functions, shape groups, the training-data block, the
// volume block of a reordering), works on what only the loop writes (the pose),
// or reads nothing.
constexpr uint32_t kOnShared = 0;

template <class Context>
struct Step {
    Flag flag;
    bool (*apply)(Context&);
    uint32_t reads = kOnShared;
};

// The film at the pending size: the size is committed in the shared preset
// (under the lock: the view and the saves read it), then film, filter and camera
// are rebuilt from a copy, since the buffers are allocated with no lock held.
// When that fails the scene stops rendering.
template <class Context>
bool resizeFilm(Context& c) {
    MorvaneAlgorithm::WithEditLock(c.shared, [&] { c.shared.m_FilmPreset.CommitResolution(); });
    const ScenePreset& sized = c.copy.Take(c.shared, B::Film | B::Camera);
    if (c.scene.UpdateFilmResolution(sized)) return true;
    c.scene.SetEnable(false);
    // The real-time scene ignores the flag and keeps rendering.
    if constexpr (requires { c.disabledWhy; }) {
        if (c.disabledWhy != nullptr) {
            *c.disabledWhy = "the film could not be built at " + std::to_string(sized.m_FilmPreset.width) + " x " +
                             std::to_string(sized.m_FilmPreset.height) + " pixels, so rendering has stopped";
        }
    }
    return false;
}

// The octree's majorants after an edit: the voxels changed (flip, permute, grid,
// blocks, a reload) or only the transfer functions and the data-mapper mode did.
// A failed refresh has logged its reason; the frame then renders with the stale
// majorants, as it would without the refresh.
bool refreshAfter(Progressive& c, bool result, MorvaneAlgorithm::OctreeRefresh what) {
    MorvaneAlgorithm::UpdateOctreeNodes(&c.visualizer, what);
    return result;
}
constexpr auto kVoxels = MorvaneAlgorithm::OctreeRefresh::VolumeChanged;
constexpr auto kMapping = MorvaneAlgorithm::OctreeRefresh::TransferFunction;

// A Flip or Permute update (`update`, UpdateVolumeFlip or UpdateVolumePermute):
// it runs on the loop's copy of the volume block, which holds the reordering
// pending when it was taken with the sub-box and the channels' interpolation
// that go with it, so the device copies it makes anew read no field a panel may
// be writing. What the copy's update applied then stops waiting in the shared
// block, while clicks made meanwhile still wait for the next pass. A reordering
// the voxels could not take is still pending in the copy and stays pending in
// the shared block.
template <class Context, class Update>
bool reorderVoxels(Context& c, Update update) {
    ScenePreset& copy = c.copy.Take(c.shared, B::Volume);
    const MorvaneAlgorithm::MedicalVolumeDataPreset& block = copy.m_MedicalVolumeDataPreset;
    const MorvaneAlgorithm::VolumeReorder taken = block.PendingReorder();
    const bool result = update(c.scene, copy);
    const bool applied = block.PendingReorder().IsIdentity();
    MorvaneAlgorithm::PublishVolumeReorder(c.shared, copy, applied ? taken : MorvaneAlgorithm::VolumeReorder{});
    return result;
}
constexpr auto kFlip = [](auto& scene, ScenePreset& preset) { return scene.UpdateVolumeFlip(preset); };
constexpr auto kPermute = [](auto& scene, ScenePreset& preset) { return scene.UpdateVolumePermute(preset); };

// A request that the flag announces once (a mask save), answered with its result
// and what it writes.
bool answerOne(const Progressive& c, bool result, const std::string& what) {
    if (c.answer != nullptr) (*c.answer)(result, what);
    return result;
}

// Serves every taken request in turn, answering each one's result with what it
// wrote (`what(request)`); true when each succeeded.
template <class Request, class Serve, class What>
bool serveEach(const Progressive& c, const std::vector<Request>& requests, Serve serve, What what) {
    bool result = true;
    for (const Request& request : requests) {
        const bool served = serve(request);
        if (c.answer != nullptr) (*c.answer)(served, what(request));
        result = served && result;
    }
    return result;
}
template <class Request, class Serve>
bool serveEach(const Progressive& c, const std::vector<Request>& requests, Serve serve) {
    return serveEach(c, requests, serve, [](const Request&) { return std::string(); });
}

// The film panel's saves, each written from the loop's copy of the film and
// camera blocks (taken after the requests, so it holds what each press saw)
// with the request's code and name in place.
bool saveEach(Progressive& c) {
    const std::vector<MorvaneAlgorithm::FilmSaveRequest> requests = c.shared.TakeSaveRequests();
    if (requests.empty()) return true;
    ScenePreset& copy = c.copy.Take(c.shared, B::Film | B::Camera);
    return serveEach(
        c, requests,
        [&](const MorvaneAlgorithm::FilmSaveRequest& request) {
            copy.m_FilmPreset.SaveCode = request.code;
            copy.m_FilmPreset.SaveName = request.name;
            return c.scene.SaveRenderedBuffers(copy);
        },
        MorvaneAlgorithm::SaveRequestFiles);
}

// The training-data panel's trajectory and export requests, each written from a
// copy of the whole preset with the training-data block of its press in place.
bool writeEachTrajectory(Progressive& c) {
    const std::vector<MorvaneAlgorithm::DL_GenerateImageDataPreset> requests = c.shared.TakeTrainingDataRequests();
    if (requests.empty()) return true;
    ScenePreset& copy = c.copy.Take(c.shared, B::All);
    return serveEach(
        c, requests,
        [&](const MorvaneAlgorithm::DL_GenerateImageDataPreset& request) {
            copy.m_DL_GenerateImageDataPreset = request;
            return c.scene.SaveTrajectory(copy);
        },
        MorvaneAlgorithm::TrainingRequestFolder);
}

// What each flag calls on the progressive scene, and the blocks its update reads.
// The transfer-function updates take the edit marks of the records they bake in
// the same locked step as their copy, so the loop clears no mark afterwards (that
// would drop an edit made while the copy was baked). The requests take what was
// posted under the edit lock themselves.
const Step<Progressive> kProgressiveSteps[] = {
    // The generator takes the mode from a copy of the training-data block made
    // under the edit lock; the pose it starts from (volume rotation, then camera)
    // is applied after.
    {&RS::m_TrainingDataModeChanged,
     [](Progressive& c) {
         c.scene.m_DL_GenerateImageData.SetMode(c.preset, MorvaneAlgorithm::CopyTrainingDataBlock(c.preset));
         return c.scene.ApplyTrainingPose(c.preset);
     }},
    {&RS::m_SaveTrajectory, [](Progressive& c) { return writeEachTrajectory(c); }},
    // volume
    {&RS::m_VolumeInterpolationChanged, [](Progressive& c) { return c.scene.UpdateVolumeInterpolation(c.preset); },
     B::Volume},
    {&RS::m_GradientParametersChanged, [](Progressive& c) { return c.scene.UpdateGradientParameters(c.preset); },
     B::Volume},
    {&RS::m_VolumePermuteChanged,
     [](Progressive& c) { return refreshAfter(c, reorderVoxels(c, kPermute), kVoxels); }},
    {&RS::m_VolumeFlipChanged, [](Progressive& c) { return refreshAfter(c, reorderVoxels(c, kFlip), kVoxels); }},
    {&RS::m_VolumeSamplingChanged, [](Progressive& c) { return c.scene.UpdateVolumeSampling(c.preset); }, B::Volume},
    {&RS::m_VolumeRotationChanged, [](Progressive& c) { return c.scene.UpdateVolumeRotation(c.preset); }},
    {&RS::m_VolumeTranslationChanged, [](Progressive& c) { return c.scene.UpdateVolumeTranslation(c.preset); }},
    {&RS::m_VolumeBoundChanged, [](Progressive& c) { return c.scene.UpdateVolumeBound(c.preset); }, B::Volume},
    // Grid lines and blocks redraw the voxels, so the majorants follow.
    {&RS::m_VolumeGridChanged,
     [](Progressive& c) { return refreshAfter(c, c.scene.UpdateVolumeGrid(c.preset), kVoxels); }, B::Volume},
    {&RS::m_VolumeResolutionChanged,
     [](Progressive& c) { return refreshAfter(c, c.scene.UpdateVolumeResolution(c.preset), kVoxels); }, B::Volume},
    {&RS::m_SaveMask1,
     [](Progressive& c) { return answerOne(c, c.scene.SaveMask1Data(), MorvaneAlgorithm::MaskSaveFiles(1)); }},
    {&RS::m_SaveMask2,
     [](Progressive& c) { return answerOne(c, c.scene.SaveMask2Data(), MorvaneAlgorithm::MaskSaveFiles(2)); }},
    {&RS::m_CreateGeneratedVolume, [](Progressive& c) { return c.scene.CreateGeneratedVolume(); }},
    {&RS::m_DestroyGeneratedVolume, [](Progressive& c) { return c.scene.DestroyGeneratedVolume(); }},
    {&RS::m_VolumePerturbationChanged, [](Progressive& c) { return c.scene.UpdateVolumePerturbation(c.preset); },
     B::Volume},
    {&RS::m_OctreeDisplayChanged, [](Progressive& c) { return c.scene.UpdateOctreeDisplay(c.preset); }, B::Volume},
    // shapes
    {&RS::m_MedicalMeshDisplayChanged, [](Progressive& c) { return c.scene.UpdateMedicalMeshDisplay(c.preset); }},
    {&RS::m_MedicalShapeTransformChanged,
     [](Progressive& c) {
         const bool meshes = c.scene.UpdateMedicalMeshTransform(c.preset);
         const bool sphere = c.scene.UpdateMedicalSphereTransform(c.preset);
         return meshes && sphere;
     }},
    {&RS::m_MedicalSphereDisplayChanged, [](Progressive& c) { return c.scene.UpdateMedicalSphereDisplay(c.preset); }},
    // camera and film
    {&RS::m_CameraTransformChanged, [](Progressive& c) { return c.scene.UpdateCameraTransform(c.preset); }},
    // The samples stay: the frame the film holds is toned again at once, so the
    // view and a PNG save show the new exposure also when no frame follows (the
    // sample limit reached).
    {&RS::m_ExposureChanged,
     [](Progressive& c) {
         const bool result = c.scene.UpdateExposure(c.preset);
         MorvaneAlgorithm::RetoneProgressiveDisplay(c.visualizer);
         return result;
     },
     B::Camera},
    {&RS::m_CameraProjectionChanged, [](Progressive& c) { return c.scene.UpdateCameraProjection(c.preset); },
     B::Camera | B::Film},
    {&RS::m_FilmTypeChanged, [](Progressive& c) { return c.scene.UpdateFilmType(c.preset); }, B::Film},
    {&RS::m_FilmResolutionChanged, [](Progressive& c) { return resizeFilm(c); }},
    {&RS::m_FilmOptionsChanged, [](Progressive& c) { return c.scene.UpdateFilmOptions(c.preset); }, B::Film},
    // renderer and data mapper
    {&RS::m_VisualizerTypeChanged, [](Progressive& c) { return c.visualizer.UpdateVisualizerType(c.preset); },
     B::Visualizer},
    {&RS::m_VisualizerParametersChanged, [](Progressive& c) { return c.scene.UpdateVisualizerParameters(c.preset); },
     B::Visualizer},
    {&RS::m_VisualizerShadingChanged, [](Progressive& c) { return c.scene.UpdateVisualizerShading(c.preset); },
     B::Visualizer},
    {&RS::m_DataMapperModeChanged,
     [](Progressive& c) { return refreshAfter(c, c.scene.UpdateDataMapperMode(c.preset), kMapping); }, B::DataMapper},
    {&RS::m_TransferFunctionChanged,
     [](Progressive& c) { return refreshAfter(c, c.scene.UpdateDataMapper(c.preset), kMapping); }},
    // lights
    {&RS::m_PointLightListChanged, [](Progressive& c) { return c.scene.LoadPointLights(c.preset); }},
    {&RS::m_DirectionalLightListChanged, [](Progressive& c) { return c.scene.LoadDirectionalLights(c.preset); }},
    {&RS::m_QuadAreaLightListChanged, [](Progressive& c) { return c.scene.LoadQuadAreaLights(c.preset); }},
    {&RS::m_LightSwitchesChanged, [](Progressive& c) { return c.scene.UpdateLightSwitches(c.preset); }, B::VisLights},
    {&RS::m_EnvironmentLightChanged, [](Progressive& c) { return c.scene.UpdateEnvironmentLight(c.preset); },
     B::Environment},
    {&RS::m_EnvironmentLightRotationChanged,
     [](Progressive& c) { return c.scene.UpdateEnvironmentLightRotation(c.preset); }, B::Environment},
    // after the frame: every request posted since the last serve, in turn
    {&RS::m_GenerateCommonData,
     [](Progressive& c) {
         return serveEach(
             c, c.preset.TakeCommonDataRequests(),
             [&](int32_t code) { return MorvaneAlgorithm::GenerateCommonData(c.preset, c.visualizer, code); },
             MorvaneAlgorithm::CommonDataRequestFiles);
     }},
    {&RS::m_UpdateRadianceFromGBuffers,
     [](Progressive& c) {
         return serveEach(c, c.preset.TakeOutlierRequests(), [&](const MorvaneAlgorithm::FilterPreset& request) {
             return c.scene.UpdateRadianceFromGBuffers(request);
         });
     }},
    {&RS::m_SaveRenderedBuffers, [](Progressive& c) { return saveEach(c); }},
};

// What each flag calls on the real-time scene; the flags missing here are never
// taken by its loop.
const Step<Realtime> kRealtimeSteps[] = {
    {&RS::m_VolumeRotationChanged, [](Realtime& c) { return c.scene.UpdateVolumeRotation(c.preset); }},
    {&RS::m_VolumeTranslationChanged, [](Realtime& c) { return c.scene.UpdateVolumeTranslation(c.preset); }},
    {&RS::m_VolumeBoundChanged, [](Realtime& c) { return c.scene.UpdateVolumeBound(c.preset); }, B::Volume},
    {&RS::m_VolumePermuteChanged, [](Realtime& c) { return reorderVoxels(c, kPermute); }},
    {&RS::m_VolumeFlipChanged, [](Realtime& c) { return reorderVoxels(c, kFlip); }},
    {&RS::m_FilmResolutionChanged, [](Realtime& c) { return resizeFilm(c); }},
    {&RS::m_FilmOptionsChanged, [](Realtime& c) { return c.scene.UpdateFilmOptions(c.preset); }, B::Film},
    {&RS::m_TransferFunctionChanged, [](Realtime& c) { return c.scene.UpdateTransferFunction(c.preset); }},
    {&RS::m_PointLightListChanged, [](Realtime& c) { return c.scene.LoadPointLights(c.preset); }},
    {&RS::m_DirectionalLightListChanged, [](Realtime& c) { return c.scene.LoadDirectionalLights(c.preset); }},
    {&RS::m_QuadAreaLightListChanged, [](Realtime& c) { return c.scene.LoadQuadAreaLights(c.preset); }},
    {&RS::m_LightSwitchesChanged, [](Realtime& c) { return c.scene.UpdateLightSwitches(c.preset); }, B::VisLights},
    {&RS::m_EnvironmentLightChanged, [](Realtime& c) { return c.scene.UpdateEnvironmentLight(c.preset); },
     B::Environment},
    {&RS::m_EnvironmentLightRotationChanged,
     [](Realtime& c) { return c.scene.UpdateEnvironmentLightRotation(c.preset); }, B::Environment},
    {&RS::m_CameraTransformChanged, [](Realtime& c) { return c.scene.UpdateCameraTransform(c.preset); }},
    {&RS::m_ExposureChanged, [](Realtime& c) { return c.scene.UpdateExposure(c.preset); }, B::Camera},
    {&RS::m_CameraProjectionChanged, [](Realtime& c) { return c.scene.UpdateCameraProjection(c.preset); },
     B::Camera | B::Film},
    {&RS::m_VisualizerParametersChanged, [](Realtime& c) { return c.scene.UpdateVisualizerParameters(c.preset); },
     B::Visualizer},
    {&RS::m_VisualizerShadingChanged, [](Realtime& c) { return c.scene.UpdateVisualizerShading(c.preset); },
     B::Visualizer},
};

void reportMissingStep(Flag flag) {
    const ChangeFlagInfo* info = findChangeFlag(flag);
    MV_GUI_ERROR(std::string("This scene has no update for ") + (info != nullptr ? info->name : "this change"));
}

// Runs the step of `flag` on the copy of the blocks it reads, or on the shared
// preset.
template <class Context>
bool runStep(std::span<const Step<Context>> steps, Flag flag, Context context) {
    for (const Step<Context>& step : steps) {
        if (step.flag != flag) continue;
        if (step.reads == kOnShared) return step.apply(context);
        Context onCopy = context.on(context.copy.Take(context.shared, step.reads));
        return step.apply(onCopy);
    }
    reportMissingStep(flag);
    return false;
}

// The single-light update of the kind whose edit flag is `editFlag`.
template <class Scene>
bool updateOneLight(Scene& scene, const ScenePreset& preset, Flag editFlag, int32_t index) {
    if (editFlag == &RS::m_PointLightChanged) return scene.UpdatePointLight(preset, index);
    if (editFlag == &RS::m_DirectionalLightChanged) return scene.UpdateDirectionalLight(preset, index);
    if (editFlag == &RS::m_QuadAreaLightChanged) return scene.UpdateQuadAreaLight(preset, index);
    reportMissingStep(editFlag);
    return false;
}

template <class Film>
void publishFilm(const Film& film, FrameHandOff& handOff) {
    handOff.publish(reinterpret_cast<const uint8_t*>(film.displayBuffer_host), static_cast<int>(film.width),
                    static_cast<int>(film.height));
}

}  // namespace

// ---- progressive scene ----

ProgressiveSceneBinding::ProgressiveSceneBinding(Scene_morvane& scene, Visualizer& visualizer, ScenePreset& preset)
    : m_Scene(scene), m_Visualizer(visualizer), m_Preset(preset) {}

bool ProgressiveSceneBinding::update(Flag flag) {
    return runStep<Progressive>(kProgressiveSteps, flag,
                                Progressive{m_Scene, m_Visualizer, m_Preset, m_Preset, m_Copy, &m_DisabledWhy});
}

void ProgressiveSceneBinding::serve(Flag flag, const Answer& answer) {
    runStep<Progressive>(kProgressiveSteps, flag,
                         Progressive{m_Scene, m_Visualizer, m_Preset, m_Preset, m_Copy, &m_DisabledWhy, &answer});
}

void ProgressiveSceneBinding::updateLight(Flag editFlag, int32_t index) {
    updateOneLight(m_Scene, m_Preset, editFlag, index);
}

// The description is read, or the folder listed, on the loop's copy of the volume
// block with no lock held (a slow disk or share never holds up a panel edit or
// the view); only what it took over is published under the lock.
bool ProgressiveSceneBinding::prepareReload(bool& fullReload) {
    ScenePreset& prepared = m_Copy.Take(m_Preset, B::Volume);
    if (!prepared.m_MedicalVolumeDataPreset.PrepareReload(fullReload)) return false;
    MorvaneAlgorithm::PublishReloadPrepared(m_Preset, prepared, fullReload);
    return true;
}

// The files are read and the voxels prepared from a copy of the volume block (with
// the data mapper, which decides on the gradient channel, and the renderer
// block), so no lock is held while they load; what the load found goes back into
// the shared block afterwards, where the saves and the histograms read it.
//
// A full load places the new voxels as the copy's block says, with the
// reordering that was pending then; in the shared block that part stops waiting
// once the load has succeeded, so no Flip or Permute click is applied twice,
// while clicks made during the load still wait for the new voxels.
bool ProgressiveSceneBinding::reload(bool fullReload) {
    ScenePreset& load = m_Copy.Take(m_Preset, B::Volume | B::DataMapper | B::Visualizer);
    const MorvaneAlgorithm::VolumeReorder pending = load.m_MedicalVolumeDataPreset.PendingReorder();
    const bool reloaded = fullReload ? m_Scene.ReloadVolumeData(load) : m_Scene.ReloadMask1Data(load);
    MorvaneAlgorithm::PublishVolumeLoad(m_Preset, load);
    if (fullReload && reloaded) {
        MorvaneAlgorithm::WithEditLock(m_Preset,
                                       [&] { m_Preset.m_MedicalVolumeDataPreset.SettleLoadedReorder(pending); });
    }
    // New voxels (or a new mask, which the mask fetch modes colour by): the
    // octree's geometry and majorants follow.
    if (reloaded) MorvaneAlgorithm::UpdateOctreeNodes(&m_Visualizer, MorvaneAlgorithm::OctreeRefresh::VolumeChanged);
    return reloaded;
}

void ProgressiveSceneBinding::disableRendering() {
    m_Scene.SetEnable(false);
    m_DisabledWhy = "the dropped volume could not be loaded, so rendering has stopped";
}

bool ProgressiveSceneBinding::refreshOctree() { return UpdateOctreeNodes(&m_Visualizer); }

void ProgressiveSceneBinding::restartAccumulation() { m_Scene.RestartAccumulation(); }

bool ProgressiveSceneBinding::keepRendering() { return m_Scene.KeepRendering(); }

bool ProgressiveSceneBinding::render() { return m_Visualizer.Render(); }

bool ProgressiveSceneBinding::renderCancelled() const { return m_Visualizer.m_Cancelled; }

uint64_t ProgressiveSceneBinding::sampleCount() const { return m_Scene.m_Film.spp; }

bool ProgressiveSceneBinding::sampleLimitReached() const {
    const auto& film = m_Scene.m_Film;
    return film.sppLimitOn && film.spp >= static_cast<uint64_t>(static_cast<int64_t>(film.maxSpp));
}

void ProgressiveSceneBinding::publishFrame(FrameHandOff& handOff) { publishFilm(m_Scene.m_Film, handOff); }

bool ProgressiveSceneBinding::filmHoldsFrame() const { return m_Scene.m_Film.holdsFrame; }

std::string ProgressiveSceneBinding::filmEmptyWhy() const {
    switch (m_Scene.m_Film.noFrameWhy) {
        case MorvaneAlgorithm::FilmNoFrame::Rebuilt:
            return "the film had been rebuilt for a new size or type and no frame of it had finished";
        case MorvaneAlgorithm::FilmNoFrame::CancelUnkept:
            return "a stopped frame had drawn into the film without the memory to undo it, and no whole frame had "
                   "finished since";
        default: return LoopScene::filmEmptyWhy();
    }
}

std::string ProgressiveSceneBinding::framesStopped() const {
    if (!m_Scene.m_Enable) return m_DisabledWhy.empty() ? "rendering is switched off" : m_DisabledWhy;
    const int32_t renderer = m_Visualizer.m_VisualizerType;
    if (!MorvaneAlgorithm::RendererDrawsFrames(renderer)) {
        std::string name = MorvaneAlgorithm::visualizerTypeToName(renderer);
        if (name.empty()) name = "of type " + std::to_string(renderer);
        return "the renderer " + name + " draws no image";
    }
    if (sampleLimitReached()) {
        return "the sample limit of " + std::to_string(m_Scene.m_Film.maxSpp) + " samples per pixel is reached";
    }
    return std::string();
}

// A frame that is saved takes the camera and film blocks it writes with (the
// field of view, the point-cloud thresholds) as a copy; the next pose is the
// loop's own.
bool ProgressiveSceneBinding::trainingFrameStep() {
    if (m_Scene.TrainingFrameDue()) m_Scene.SaveTrainingFrame(m_Copy.Take(m_Preset, B::Camera | B::Film));
    return m_Scene.NextTrainingFrame(m_Preset);
}

MorvaneAlgorithm::TrainingRun ProgressiveSceneBinding::trainingRun() const { return m_Scene.m_DL_GenerateImageData.Run(); }

MorvaneAlgorithm::TrainingCutShort ProgressiveSceneBinding::cutTrainingShort() {
    return m_Scene.m_DL_GenerateImageData.CutShort();
}

// ---- real-time scene ----

RealtimeSceneBinding::RealtimeSceneBinding(Scene_realtime& scene, Visualizer& visualizer, ScenePreset& preset)
    : m_Scene(scene), m_Visualizer(visualizer), m_Preset(preset) {}

bool RealtimeSceneBinding::update(Flag flag) {
    return runStep<Realtime>(kRealtimeSteps, flag, Realtime{m_Scene, m_Preset, m_Preset, m_Copy});
}

void RealtimeSceneBinding::updateLight(Flag editFlag, int32_t index) {
    updateOneLight(m_Scene, m_Preset, editFlag, index);
}

bool RealtimeSceneBinding::prepareReload(bool&) { return false; }

bool RealtimeSceneBinding::reload(bool) { return false; }

void RealtimeSceneBinding::disableRendering() { m_Scene.SetEnable(false); }

void RealtimeSceneBinding::restartAccumulation() { m_Scene.m_Film.spp = 0; }

bool RealtimeSceneBinding::render() { return m_Visualizer.Render(); }

bool RealtimeSceneBinding::renderCancelled() const { return m_Visualizer.m_Cancelled; }

uint64_t RealtimeSceneBinding::sampleCount() const { return m_Scene.m_Film.spp; }

void RealtimeSceneBinding::publishFrame(FrameHandOff& handOff) { publishFilm(m_Scene.m_Film, handOff); }

}  // namespace MorvaneGUI
