#pragma once
// Upright placement of a volume whose axes are known in the patient frame of
// DICOM (x toward the patient's left, y toward the back, z toward the head).
//
// The scene shows display space with +y up, looking along +z, display +x on the
// left of the image (Camera.h). A patient stands upright facing the camera when
// the head is up (display +y), the back away from the camera (display +z) and
// so the patient's right at display +x, on the image's left, as in a face-to-face
// view. The volume reaches display space through its Permute (new axis i is
// loaded axis Permute[i]), then its Flip (mirrors the flagged new axes about the
// box centre), then RotateY and RotateX (RotateXY, degrees). uprightPlacement
// picks the three so that the volume stands that way: with the smallest turn
// about X, then about Y, and without permute or flip where a turn will do.
#include "MorvaneAlgorithm/Device/VectorTypes.h"

namespace MorvaneAlgorithm {

// Unit directions, in the patient frame, of the volume's x, y and z axes.
struct PatientAxes {
    double x[3];
    double y[3];
    double z[3];
};

// The volume block's placement fields.
struct VolumePose {
    uint3 permute{0, 1, 2};
    uint3 flip{0, 0, 0};
    float2 rotateXY{0.0f, 0.0f};
};

// The placement that shows a volume with these axes upright and facing the
// camera. Axes along the patient's axes are placed exactly; oblique ones (a
// tilted gantry, an oblique MR plane) are turned by RotateXY, and where two
// angles cannot turn them exactly (a double-oblique plane) as closely as they can.
VolumePose uprightPlacement(const PatientAxes& axes);

}  // namespace MorvaneAlgorithm
