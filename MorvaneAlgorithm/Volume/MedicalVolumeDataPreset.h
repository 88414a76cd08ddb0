#pragma once
// Volume block of the scene description. (Skeleton: only the operations the scene
// description calls; the block's fields, checks and file forms are completed with
// the volume settings.)

namespace MorvaneAlgorithm {

struct MedicalVolumeDataPreset {
    void Reset() {}
    void ClearData() {}
};

}  // namespace MorvaneAlgorithm
