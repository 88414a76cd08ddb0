#pragma once
// The progressive scene: the one aggregate every renderer but the real-time one
// reads. It is created once per open scene with Create(), shared by the window,
// the display widget, the panels and the rendering thread, initialised once from
// a validated scene description, and copied byte for byte into its device copy
// (owned by the Visualizer) before every kernel launch; kernels receive the
// device address and read the members in place.
//
// The member order below is the layout the device code relies on. Every member
// keeps its device resources inside itself as raw addresses and handles, so the
// object is trivially copyable and has no destructor. Create() hands out the
// shared owner whose last release runs what a destructor would: ReleaseResources,
// then the training-data generator's host part.
//
// Log lines name "MorvaneAlgorithm/Scene/Scene_morvane".
#include <memory>
#include <type_traits>

#include "MorvaneAlgorithm/Camera/Camera.h"
#include "MorvaneAlgorithm/Camera/Film_morvane.h"
#include "MorvaneAlgorithm/DataMapper/DataMapper.h"
#include "MorvaneAlgorithm/DeepLearning/DL_GenerateImageData.h"
#include "MorvaneAlgorithm/Light/HdrEnvironmentLight.h"
#include "MorvaneAlgorithm/Light/VisLightManager.h"
#include "MorvaneAlgorithm/Material/MaterialTable.h"
#include "MorvaneAlgorithm/Postprocess/Filtering.h"
#include "MorvaneAlgorithm/Scene/Scene.h"
#include "MorvaneAlgorithm/Visualizer/VisualizerParameters.h"
#include "MorvaneAlgorithm/Volume/Volume_morvane.h"

namespace MorvaneAlgorithm {

struct ScenePreset;

struct Scene_morvane : Scene {
    Camera m_Camera;
    Film_morvane m_Film;
    Filter m_Filter;
    VisualizerParameters m_VisualizerParameters;
    Volume_morvane m_Volume;
    DataMapper m_DataMapper;
    // m_ShapeContainer (the medical meshes and spheres with their hierarchies) goes here.
    MaterialTable m_MaterialTable;
    VisLightManager m_VisLightManager;
    HdrEnvironmentLight m_HdrEnvironmentLight;
    DL_GenerateImageData m_DL_GenerateImageData;
    bool m_Enable = false;  // own render-enable flag; the base flag is left alone

    // A new, empty scene whose resources are released when its last owner lets go.
    static std::shared_ptr<Scene_morvane> Create();

    // The device switch, then every member from the preset in a fixed order:
    // parameters, camera, film, filter, materials, volume, lights, environment
    // light, shapes, data mapper, training-data generator. Stops at the first
    // member that fails and logs "Error Found in Scene Morvane Initialization!"
    // after the member's own message; what was set up stays until released.
    bool Initialize(ScenePreset& preset);
    // Releases the device and host resources of the film, filter, volume, data
    // mapper, shapes, material table and environment light, which stay usable for
    // another initialisation. Repeatable.
    void ReleaseResources();
    // Stores the own render-enable flag.
    void SetEnable(bool enable);
    // Enabled, and not stopped by the film's sample limit (a negative limit
    // never stops).
    bool KeepRendering() const;
};

static_assert(std::is_trivially_copyable_v<Scene_morvane>,
              "the scene object is copied byte for byte to the device");

}  // namespace MorvaneAlgorithm
