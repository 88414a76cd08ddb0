#pragma once
// The real-time scene: the aggregate the real-time volume renderer reads. Like the
// progressive scene it is created once per open scene with Create(), shared by
// its owners and copied byte for byte into the Visualizer's device copy before
// every frame, so it is trivially copyable and has no destructor; the shared
// owner's last release runs ReleaseResources and then frees the film's overlay
// mask.
//
// It uses the base's render-enable flag, but KeepRendering ignores it: the
// real-time loop renders for as long as its thread runs.
//
// Log lines name "MorvaneAlgorithm/RealTimeMoudle/Scene_realtime".
#include <memory>
#include <type_traits>

#include "MorvaneAlgorithm/Camera/Camera.h"
#include "MorvaneAlgorithm/DataMapper/CLTF.h"
#include "MorvaneAlgorithm/Light/HdrEnvironmentLight.h"
#include "MorvaneAlgorithm/Light/VisLightManager.h"
#include "MorvaneAlgorithm/RealTimeMoudle/Film_rt.h"
#include "MorvaneAlgorithm/RealTimeMoudle/Volume_rt.h"
#include "MorvaneAlgorithm/Scene/Scene.h"
#include "MorvaneAlgorithm/Scene/SceneSharedUpdates.h"
#include "MorvaneAlgorithm/Visualizer/VisualizerParameters.h"

namespace MorvaneAlgorithm {

struct ScenePreset;

struct Scene_realtime : Scene, SceneSharedUpdates<Scene_realtime> {
    VisualizerParameters m_VisualizerParameters;
    Volume_rt m_Volume;
    CLTF m_CLTF;  // the data mapper of this kind is always the CLTF mode
    VisLightManager m_VisLightManager;
    HdrEnvironmentLight m_HdrEnvironmentLight;
    Camera m_Camera;
    Film_rt m_Film;

    // A new, empty scene whose resources are released when its last owner lets go.
    static std::shared_ptr<Scene_realtime> Create();

    // The device switch, then seven steps (parameters, camera, film, volume,
    // transfer functions, lights, environment light), each announced by an Info
    // line. After a failed step the later lines are still logged but their steps
    // do not run. True when all seven succeeded.
    bool Initialize(ScenePreset& preset);
    // Releases the volume, the transfer functions, the environment light and the
    // film, which stay usable for another initialisation. Repeatable.
    void ReleaseResources();
    // Stores the base's render-enable flag.
    void SetEnable(bool enable);
    // Always true.
    bool KeepRendering() const;

    // ---- Update operations ------------------------------------------------------------
    //
    // The twins of the progressive scene's operations, with the same names, preset
    // fields and consequences for the lights and the accumulation (the table in
    // Scene/Scene_morvane.h): the shared ones (SceneSharedUpdates) and the one
    // below. This kind has no film type, data-mapper mode, volume effect, octree,
    // shape, reload, mask or generated-volume operation, and refreshes no octree.

    // Re-bakes the edited transfer functions from a copy taken under the edit
    // lock, which clears the edit marks.
    bool UpdateTransferFunction(ScenePreset& preset);
};

static_assert(std::is_trivially_copyable_v<Scene_realtime>,
              "the scene object is copied byte for byte to the device");
static_assert(std::is_empty_v<SceneSharedUpdates<Scene_realtime>>, "the shared updates add no data to the scene");

extern template struct SceneSharedUpdates<Scene_realtime>;

}  // namespace MorvaneAlgorithm
