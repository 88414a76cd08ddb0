#pragma once
// The progressive scene: the one aggregate every progressive renderer reads. It is
// created once per open scene, shared by the window, the display widget, the panels
// and the rendering thread, and copied byte for byte into its device copy (owned by
// the Visualizer) before every kernel launch; kernels receive the device address
// and read the members in place.
//
// Members in declaration order (the device code relies on it): the volume with its
// octree, then the data mapper, then the own enable flag. The camera, film, filter
// and renderer parameters go before the volume, and the shapes, materials, lights,
// environment light and training-data generator between the data mapper and the
// enable flag.
//
// Every member keeps its device resources inside itself as raw addresses and
// handles, so the object is trivially copyable and has no destructor. Create()
// hands out the shared owner whose last release calls ReleaseResources.
#include <memory>
#include <type_traits>

#include "MorvaneAlgorithm/DataMapper/DataMapper.h"
#include "MorvaneAlgorithm/Scene/Scene.h"
#include "MorvaneAlgorithm/Volume/Volume_morvane.h"

namespace MorvaneAlgorithm {

struct Scene_morvane : Scene {
    Volume_morvane m_Volume;
    DataMapper m_DataMapper;
    bool m_Enable = false;  // own render-enable flag

    // A new, empty scene whose resources are released when its last owner lets go.
    static std::shared_ptr<Scene_morvane> Create();

    // Releases the device and host resources of the members, which stay usable for
    // another initialisation. Repeatable.
    void ReleaseResources();
};

static_assert(std::is_trivially_copyable_v<Scene_morvane>,
              "the scene object is copied byte for byte to the device");

}  // namespace MorvaneAlgorithm
