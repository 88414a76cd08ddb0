#pragma once
// Light blocks of the scene description. (Skeleton: only the operations the scene
// description calls; the light records, their lists, switches, checks and JSON
// forms are completed with the lights.)

namespace MorvaneAlgorithm {

struct VisLightManagerPreset {
    void Reset() {}
    void Clear() {}
};

struct SceneLightManagerPreset {
    void Reset() {}
};

}  // namespace MorvaneAlgorithm
