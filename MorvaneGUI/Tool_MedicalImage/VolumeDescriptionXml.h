#pragma once
// The volume description the volume-data tool writes for scene files: a
// "MedicalVolumeData" block naming the raw intensity file below the scene's
// "SceneGeometry/VolumeData-Medical/" folder, its storage type, the intensity
// window, resolution and voxel spacing, and neutral placement values.
#include <QDomDocument>
#include <QString>

#include "MorvaneAlgorithm/Device/VectorTypes.h"

namespace MorvaneGUI {

struct VolumeDescription {
    QString baseName;  // the raw file is baseName + ".raw"
    QString dataType;  // storage-type name: "char" ... "float"
    float intensityMin = 0.0f;
    float intensityMax = 0.0f;
    uint3 resolution{0, 0, 0};
    float3 spacing{0.0f, 0.0f, 0.0f};
};

// The whole document: the "xml" declaration, then the root "MedicalVolumeData"
// holding one "MedicalVolumeData" element with DataFile, IntensityClamp, SDF,
// DataDim, Transform (Bound, Permute, Flip, RotateXY, Translate) and Structure.
QDomDocument buildVolumeDescription(const VolumeDescription& volume);

}  // namespace MorvaneGUI
