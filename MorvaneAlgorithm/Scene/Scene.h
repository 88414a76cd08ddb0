#pragma once
// What both scene kinds share: the render-enable flag of the base and whether the
// scene renders on the device.
//
// A scene object is copied byte for byte to the device before every kernel launch
// and read there in place, so the base has no virtual functions (a virtual table
// pointer means nothing on the device, and it would make the object impossible to
// copy as bytes). Every owner holds the concrete kind, so nothing dispatches on
// the base; each kind has its own Initialize, ReleaseResources, SetEnable and
// KeepRendering.
#include <type_traits>

namespace MorvaneAlgorithm {

struct Scene {
    bool m_Enable = false;  // render-enable flag of the base (the real-time kind uses it)
    bool m_IsGPU = false;   // the renderer device is "GPU"
};

static_assert(std::is_trivially_copyable_v<Scene>);

}  // namespace MorvaneAlgorithm
