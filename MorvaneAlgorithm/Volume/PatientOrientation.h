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
// box centre), then RotateY and RotateX (RotateXY, degrees).
//
// The placements here do every quarter turn with Permute and Flip and leave in
// RotateXY only the smallest turn that reordering voxels cannot do (a tilted
// gantry, an oblique plane). The front view, RotateXY 0, then shows the volume
// as the placement does but for that small turn, and a change of RotateY (a
// horizontal drag) turns it about its own vertical axis, which stands along the
// display's.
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
// camera. Axes along the patient's axes are placed exactly, by Permute and Flip
// alone; a plane oblique about the display's x or y axis (a tilted gantry) is
// turned the rest of the way by RotateXY, and a double-oblique plane as closely
// as the two angles can turn it from the nearest axis-aligned placement. What
// they cannot turn (a turn about the viewing axis) is left, and a warning gives
// its angle.
VolumePose uprightPlacement(const PatientAxes& axes);

// The placement that shows the volume where `pose` shows it, with the quarter
// turns of its RotateXY done by Permute and Flip instead; for example a
// RotateXY of (90, 0) becomes Permute (0, 2, 1) and Flip (0, 1, 0) with no turn.
VolumePose smallestTurnPlacement(const VolumePose& pose);

}  // namespace MorvaneAlgorithm
