// The upright placement of a volume whose axes are known in the patient frame,
// checked through the loading pipeline itself: a volume whose voxels name their
// stored position is loaded with the placement's Permute, Flip and RotateXY,
// and each stored axis step must land in display space where the patient's
// anatomy puts it (head up, face toward the camera, the patient's right on the
// image's left). A placement's quarter turns moved into Permute and Flip must
// leave every voxel where it was.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Volume/PatientOrientation.h"
#include "VolumeInfoFixture.h"
#include "support/LogCapture.h"

using namespace MorvaneAlgorithm;
using namespace VolumeInfoTest;

namespace {

struct Dir {
    double x, y, z;
};

Dir unit(Dir d) {
    const double l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return {d.x / l, d.y / l, d.z / l};
}

Dir cross(Dir a, Dir b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Display direction of a patient direction: x the patient's right, y the head,
// z the back.
float3 display(Dir p) { return float3{float(-p.x), float(p.z), float(p.y)}; }

// Display position of the centre of the loaded voxel whose value is `code`.
float3 displayOf(const VolumeInfo& info, float code) {
    const uint3 r = info.m_Resolution;
    for (unsigned z = 0; z < r.z; ++z)
        for (unsigned y = 0; y < r.y; ++y)
            for (unsigned x = 0; x < r.x; ++x)
                if (info.m_Intensity.data[indexOf(r, x, y, z)] == code) {
                    const float3 p{(x + 0.5f) * info.m_VoxelSpacing.x, (y + 0.5f) * info.m_VoxelSpacing.y,
                                   (z + 0.5f) * info.m_VoxelSpacing.z};
                    return info.m_VolumeToVisSpace.ApplyToPoint(p);
                }
    ADD_FAILURE() << "voxel " << code << " not found";
    return float3{0, 0, 0};
}

// Where a volume of 3 × 4 × 5 voxels of spacing (1, 2, 3), whose voxels name
// their stored position, lies in display space once loaded with `pose`: the
// display position of its first voxel, then one stored step along each axis,
// divided by that axis's spacing.
struct Placed {
    float3 origin;
    float3 steps[3];
};

Placed placedWith(const VolumePose& pose) {
    const uint3 r{3, 4, 5};
    const float3 spacing{1.0f, 2.0f, 3.0f};
    MorvaneTest::TempDir dir;
    ScenePreset scene;
    setIntensity(scene, dir, r, positionVoxels(r), spacing);
    MedicalVolumeDataPreset& block = scene.m_MedicalVolumeDataPreset;
    block.Permute = pose.permute;
    block.Flip = pose.flip;
    block.RotateXY = pose.rotateXY;
    ScopedVolume volume(false);
    testing::internal::CaptureStdout();
    const bool loaded = volume.info.InitializeData(scene);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(loaded);
    volume.info.UpdateTransforms(scene);
    Placed placed{displayOf(volume.info, 0.0f), {}};
    const float codes[3] = {1.0f, 1000.0f, 1000000.0f};
    const float lengths[3] = {spacing.x, spacing.y, spacing.z};
    for (int a = 0; a < 3; ++a) {
        const float3 moved = displayOf(volume.info, codes[a]);
        placed.steps[a] = float3{(moved.x - placed.origin.x) / lengths[a], (moved.y - placed.origin.y) / lengths[a],
                                 (moved.z - placed.origin.z) / lengths[a]};
    }
    return placed;
}

void expectNear(const float3& actual, const float3& expected, double tolerance, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

}  // namespace

// Each stored axis step lands in display space where the patient's anatomy puts
// it, and RotateXY keeps only the turn that reordering voxels cannot do: none
// for a series along the patient's axes, the tilt for a tilted gantry or an
// oblique plane, so that the front view (RotateXY 0) still shows it standing.
TEST(PatientOrientation, VolumesStandUprightFacingTheCamera) {
    const double t = 18.5 * 3.14159265358979323846 / 180.0;
    const double u = 6.0 * 3.14159265358979323846 / 180.0;
    struct Case {
        const char* name;
        Dir row, column;
        double stackSign;  // +1: slices follow row × column
        float2 turn;       // the RotateXY left
        double tolerance;  // a double-oblique plane is placed as closely as two turns allow
    };
    const Case cases[] = {
        {"axial, feet to head", {1, 0, 0}, {0, 1, 0}, 1, {0, 0}, 1e-4},
        {"axial, head to feet", {1, 0, 0}, {0, 1, 0}, -1, {0, 0}, 1e-4},
        {"coronal", {1, 0, 0}, {0, 0, -1}, 1, {0, 0}, 1e-4},
        {"coronal, back to front", {1, 0, 0}, {0, 0, -1}, -1, {0, 0}, 1e-4},
        {"sagittal", {0, 1, 0}, {0, 0, -1}, 1, {0, 0}, 1e-4},
        {"sagittal, stored upside down", {0, 1, 0}, {0, 0, 1}, -1, {0, 0}, 1e-4},
        // The tilted GE head and the oblique GE brain of the shared data.
        {"gantry tilt", {1, 0, 0}, {0, std::cos(t), -std::sin(t)}, 1, {18.5f, 0}, 1e-4},
        {"oblique MR", {1, 0, 0}, {0, 0.990960, 0.134158}, 1, {-7.7099f, 0}, 1e-4},
        {"double oblique", {std::cos(u), std::sin(u), 0}, unit({-std::sin(u), std::cos(u), 0.1}), 1, {-5.6795f, 5.9704f},
         0.02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Dir row = unit(c.row), column = unit(c.column);
        const Dir n = cross(row, column);
        const Dir stack{c.stackSign * n.x, c.stackSign * n.y, c.stackSign * n.z};
        const PatientAxes axes{{row.x, row.y, row.z}, {column.x, column.y, column.z}, {stack.x, stack.y, stack.z}};
        const VolumePose pose = uprightPlacement(axes);
        EXPECT_NEAR(pose.rotateXY.x, c.turn.x, 1e-3);
        EXPECT_NEAR(pose.rotateXY.y, c.turn.y, 1e-3);

        // One stored step along each axis moves the voxel by spacing × the axis's
        // patient direction, seen in display space.
        const Placed placed = placedWith(pose);
        const Dir steps[3] = {row, column, stack};
        for (int a = 0; a < 3; ++a) {
            expectNear(placed.steps[a], display(steps[a]), c.tolerance, "axis " + std::to_string(a));
        }
    }
}

// A placement whose RotateXY holds quarter turns (the quick-start templates'
// RotateXY X 90) is shown in the same place by Permute and Flip, with only the
// rest of the turn left; a small turn stays as it is.
TEST(PatientOrientation, QuarterTurnsBecomePermuteAndFlip) {
    struct Case {
        const char* name;
        VolumePose pose;
        float2 turn;  // the RotateXY left
    };
    const Case cases[] = {
        {"the templates' quarter turn about X", {{0, 1, 2}, {0, 0, 0}, {90, 0}}, {0, 0}},
        {"quarter turn and half turn", {{0, 1, 2}, {0, 0, 0}, {90, 180}}, {0, 0}},
        {"about both axes", {{0, 1, 2}, {0, 0, 0}, {-90, 90}}, {0, 0}},
        {"half turn", {{0, 1, 2}, {0, 0, 0}, {180, 0}}, {0, 0}},
        {"a tilt on a quarter turn", {{0, 1, 2}, {0, 0, 0}, {15, 90}}, {15, 0}},
        {"already reordered", {{1, 0, 2}, {0, 0, 1}, {0, 90}}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VolumePose converted = smallestTurnPlacement(c.pose);
        EXPECT_NEAR(converted.rotateXY.x, c.turn.x, 1e-3);
        EXPECT_NEAR(converted.rotateXY.y, c.turn.y, 1e-3);
        const Placed before = placedWith(c.pose);
        const Placed after = placedWith(converted);
        expectNear(after.origin, before.origin, 1e-3, "first voxel");
        for (int a = 0; a < 3; ++a) expectNear(after.steps[a], before.steps[a], 1e-4, "axis " + std::to_string(a));
    }
    // A small turn stays as it is, with nothing reordered.
    const VolumePose small = smallestTurnPlacement(VolumePose{{0, 1, 2}, {0, 0, 0}, {12, -20}});
    EXPECT_EQ(small.rotateXY.x, 12.0f);
    EXPECT_EQ(small.rotateXY.y, -20.0f);
    EXPECT_TRUE(small.permute.x == 0 && small.permute.y == 1 && small.permute.z == 2);
    EXPECT_TRUE(small.flip.x == 0 && small.flip.y == 0 && small.flip.z == 0);
}

// A plane turned about the display's viewing axis (the patient's front-to-back
// axis) cannot be stood upright by Permute, Flip and RotateXY: the turn left
// over is named with its angle. Planes that the placement turns exactly say
// nothing.
TEST(PatientOrientation, ATurnLeftAboutTheViewingAxisIsNamed) {
    const double t = 18.5 * 3.14159265358979323846 / 180.0;
    const double r = 10.0 * 3.14159265358979323846 / 180.0;
    struct Case {
        const char* name;
        Dir row, column;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"axial", {1, 0, 0}, {0, 1, 0}, {}},
        {"gantry tilt", {1, 0, 0}, {0, std::cos(t), -std::sin(t)}, {}},
        {"axial turned 10 degrees about the front-to-back axis", {std::cos(r), 0, -std::sin(r)}, {0, 1, 0},
         {"The upright placement leaves the volume turned by 10.00 degrees about the viewing axis, which Permute, "
          "Flip and RotateXY cannot undo."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Dir n = cross(c.row, c.column);
        const PatientAxes axes{{c.row.x, c.row.y, c.row.z}, {c.column.x, c.column.y, c.column.z}, {n.x, n.y, n.z}};
        const MorvaneTest::CapturedLog log = MorvaneTest::CaptureLog([&] { uprightPlacement(axes); });
        EXPECT_EQ(log.warnings, c.warnings);
    }
}
