#pragma once
// Environment-light block of the scene description. (Skeleton: only the operation
// the scene description calls; its fields, check and JSON form are completed with
// the environment light.)

namespace MorvaneAlgorithm {

struct HdrEnvironmentLightPreset {
    void Reset() {}
};

}  // namespace MorvaneAlgorithm
