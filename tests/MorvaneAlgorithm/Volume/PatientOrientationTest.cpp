// The upright placement of a volume whose axes are known in the patient frame,
// checked through the loading pipeline itself: a volume whose voxels name their
// stored position is loaded with the placement's Permute, Flip and RotateXY,
// and each stored axis step must land in display space where the patient's
// anatomy puts it (head up, face toward the camera, the patient's right on the
// image's left).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "MorvaneAlgorithm/Volume/PatientOrientation.h"
#include "VolumeInfoFixture.h"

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

}  // namespace

TEST(PatientOrientation, VolumesStandUprightFacingTheCamera) {
    const double t = 18.5 * 3.14159265358979323846 / 180.0;
    const double u = 6.0 * 3.14159265358979323846 / 180.0;
    struct Case {
        const char* name;
        Dir row, column;
        double stackSign;  // +1: slices follow row × column
        double tolerance;  // a double-oblique plane is placed as closely as two turns allow
        bool turnOnly;     // no voxel reordering needed
    };
    const Case cases[] = {
        {"axial, feet to head", {1, 0, 0}, {0, 1, 0}, 1, 1e-4, true},
        {"axial, head to feet", {1, 0, 0}, {0, 1, 0}, -1, 1e-4, false},
        {"coronal", {1, 0, 0}, {0, 0, -1}, 1, 1e-4, true},
        {"coronal, back to front", {1, 0, 0}, {0, 0, -1}, -1, 1e-4, false},
        {"sagittal", {0, 1, 0}, {0, 0, -1}, 1, 1e-4, true},
        {"sagittal, stored upside down", {0, 1, 0}, {0, 0, 1}, -1, 1e-4, false},
        {"gantry tilt", {1, 0, 0}, {0, std::cos(t), -std::sin(t)}, 1, 1e-4, true},
        {"oblique MR", {1, 0, 0}, {0, 0.990960, 0.134158}, 1, 1e-4, true},
        {"double oblique", {std::cos(u), std::sin(u), 0}, unit({-std::sin(u), std::cos(u), 0.1}), 1, 0.02, false},
    };
    const uint3 r{3, 4, 5};
    const float3 spacing{1.0f, 2.0f, 3.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Dir row = unit(c.row), column = unit(c.column);
        const Dir n = cross(row, column);
        const Dir stack{c.stackSign * n.x, c.stackSign * n.y, c.stackSign * n.z};
        const PatientAxes axes{{row.x, row.y, row.z}, {column.x, column.y, column.z}, {stack.x, stack.y, stack.z}};
        const VolumePose pose = uprightPlacement(axes);
        if (c.turnOnly) {
            EXPECT_TRUE(pose.permute.x == 0 && pose.permute.y == 1 && pose.permute.z == 2);
            EXPECT_TRUE(pose.flip.x == 0 && pose.flip.y == 0 && pose.flip.z == 0);
        }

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
        ASSERT_TRUE(loaded);
        volume.info.UpdateTransforms(scene);

        // One stored step along each axis moves the voxel by spacing × the axis's
        // patient direction, seen in display space.
        const float3 origin = displayOf(volume.info, 0.0f);
        const Dir steps[3] = {row, column, stack};
        const float codes[3] = {1.0f, 1000.0f, 1000000.0f};
        const float lengths[3] = {spacing.x, spacing.y, spacing.z};
        for (int a = 0; a < 3; ++a) {
            const float3 moved = displayOf(volume.info, codes[a]);
            const float3 expected = display(steps[a]);
            EXPECT_NEAR((moved.x - origin.x) / lengths[a], expected.x, c.tolerance) << "axis " << a;
            EXPECT_NEAR((moved.y - origin.y) / lengths[a], expected.y, c.tolerance) << "axis " << a;
            EXPECT_NEAR((moved.z - origin.z) / lengths[a], expected.z, c.tolerance) << "axis " << a;
        }
    }
}

// The main CT (axial, feet to head) and the tilted GE head need no reordering of
// their voxels: a turn stands them up, so loading them costs what it did.
TEST(PatientOrientation, TurnsOfTheRealSeries) {
    const VolumePose ct = uprightPlacement(PatientAxes{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    EXPECT_FLOAT_EQ(ct.rotateXY.x, 90.0f);
    EXPECT_FLOAT_EQ(ct.rotateXY.y, 180.0f);
    const VolumePose tilted =
        uprightPlacement(PatientAxes{{1, 0, 0}, {0, 0.9483237, -0.3173047}, {0, 0.3173047, 0.9483237}});
    EXPECT_NEAR(tilted.rotateXY.x, 108.5f, 0.01f);
    EXPECT_FLOAT_EQ(tilted.rotateXY.y, 180.0f);
}
