#include "MorvaneGUI/Display/SceneBindings.h"

#include <mutex>
#include <span>
#include <string>

#include "MorvaneAlgorithm/RealTimeMoudle/Scene_realtime.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Visualizer/Visualizer.h"
#include "MorvaneAlgorithm/Volume/Octree.h"
#include "MorvaneGUI/Display/FrameHandOff.h"

namespace MorvaneGUI {

namespace {

constexpr const char* kLogSource = "MorvaneGUI/Display/SceneBindings";

using MorvaneAlgorithm::ScenePreset;
using MorvaneAlgorithm::Scene_morvane;
using MorvaneAlgorithm::Scene_realtime;
using MorvaneAlgorithm::Visualizer;
using RS = RenderingStatus;
using Flag = ChangeFlag RenderingStatus::*;
using Lock = std::lock_guard<std::mutex>;

struct Progressive {
    Scene_morvane& scene;
    Visualizer& visualizer;
    ScenePreset& preset;
};

struct Realtime {
    Scene_realtime& scene;
    ScenePreset& preset;
};

template <class Context>
struct Step {
    Flag flag;
    bool (*apply)(Context&);
};

// What each flag calls on the progressive scene (the flag table's middle column).
const Step<Progressive> kProgressiveSteps[] = {
    {&RS::m_VisualizerTypeChanged, [](Progressive& c) { return c.visualizer.UpdateVisualizerType(c.preset); }},
};

// What each flag calls on the real-time scene.
const std::span<const Step<Realtime>> kRealtimeSteps;

void reportMissingStep(Flag flag) {
    const ChangeFlagInfo* info = findChangeFlag(flag);
    MV_GUI_ERROR(std::string("This scene has no update for ") + (info != nullptr ? info->name : "this change"));
}

template <class Context>
bool runStep(std::span<const Step<Context>> steps, Flag flag, Context context) {
    for (const Step<Context>& step : steps) {
        if (step.flag == flag) return step.apply(context);
    }
    reportMissingStep(flag);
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
    return runStep<Progressive>(kProgressiveSteps, flag, Progressive{m_Scene, m_Visualizer, m_Preset});
}

void ProgressiveSceneBinding::updateLight(Flag editFlag, int32_t) { reportMissingStep(editFlag); }

bool ProgressiveSceneBinding::prepareReload(bool& fullReload) {
    Lock lock(m_Preset.m_EditMutex);
    return m_Preset.m_MedicalVolumeDataPreset.PrepareReload(fullReload);
}

bool ProgressiveSceneBinding::reload(bool) {
    reportMissingStep(&RS::m_VolumeFileDropped);
    return false;
}

void ProgressiveSceneBinding::disableRendering() { m_Scene.SetEnable(false); }

bool ProgressiveSceneBinding::refreshOctree() { return UpdateOctreeNodes(&m_Visualizer); }

void ProgressiveSceneBinding::restartAccumulation() { m_Scene.m_Film.spp = 0; }

bool ProgressiveSceneBinding::keepRendering() { return m_Scene.KeepRendering(); }

bool ProgressiveSceneBinding::render() { return m_Visualizer.Render(); }

uint64_t ProgressiveSceneBinding::sampleCount() const { return m_Scene.m_Film.spp; }

bool ProgressiveSceneBinding::sampleLimitReached() const {
    const auto& film = m_Scene.m_Film;
    return film.sppLimitOn && film.spp >= static_cast<uint64_t>(static_cast<int64_t>(film.maxSpp));
}

void ProgressiveSceneBinding::publishFrame(FrameHandOff& handOff) { publishFilm(m_Scene.m_Film, handOff); }

bool ProgressiveSceneBinding::trainingFrameStep() { return false; }

// ---- real-time scene ----

RealtimeSceneBinding::RealtimeSceneBinding(Scene_realtime& scene, Visualizer& visualizer, ScenePreset& preset)
    : m_Scene(scene), m_Visualizer(visualizer), m_Preset(preset) {}

bool RealtimeSceneBinding::update(Flag flag) {
    return runStep<Realtime>(kRealtimeSteps, flag, Realtime{m_Scene, m_Preset});
}

void RealtimeSceneBinding::updateLight(Flag editFlag, int32_t) { reportMissingStep(editFlag); }

bool RealtimeSceneBinding::prepareReload(bool&) { return false; }

bool RealtimeSceneBinding::reload(bool) { return false; }

void RealtimeSceneBinding::disableRendering() { m_Scene.SetEnable(false); }

void RealtimeSceneBinding::restartAccumulation() { m_Scene.m_Film.spp = 0; }

bool RealtimeSceneBinding::render() { return m_Visualizer.Render(); }

uint64_t RealtimeSceneBinding::sampleCount() const { return m_Scene.m_Film.spp; }

void RealtimeSceneBinding::publishFrame(FrameHandOff& handOff) { publishFilm(m_Scene.m_Film, handOff); }

}  // namespace MorvaneGUI
