// Arrangements of a volume's axes (VolumeReorder) against the voxels themselves:
// composing two with Then gives what applying one after the other gives, the
// inverse undoes, and reorderVolumeArrays moves every array or none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MorvaneAlgorithm/Volume/VolumeArrayOps.h"
#include "MorvaneAlgorithm/Volume/VolumeReorder.h"
#include "MorvaneAlgorithm/Volume/VoxelBuffer.h"
#include "tests/MorvaneAlgorithm/Volume/VolumeInfoFixture.h"

using namespace MorvaneAlgorithm;
using VolumeInfoTest::positionVoxels;

namespace {

constexpr uint3 kResolution{5, 4, 3};

std::string text(const VolumeReorder& r) {
    return "(" + std::to_string(r.permute.x) + std::to_string(r.permute.y) + std::to_string(r.permute.z) + " / " +
           std::to_string(r.flip.x) + std::to_string(r.flip.y) + std::to_string(r.flip.z) + ")";
}

// The voxels of `voxels` (of `resolution`) arranged by `r`.
std::vector<float> arranged(std::vector<float> voxels, const uint3& resolution, const VolumeReorder& r) {
    float* data = new float[voxels.size()];
    std::copy(voxels.begin(), voxels.end(), data);
    EXPECT_TRUE(reorderVolumeData(data, resolution, r.permute, r.flip));
    voxels.assign(data, data + voxels.size());
    delete[] data;
    return voxels;
}

}  // namespace

TEST(VolumeReorder, ThenIsOneAfterTheOtherAndInverseUndoes) {
    const std::vector<float> file = positionVoxels(kResolution);
    for (const VolumeReorder& a : VolumeInfoTest::everyArrangement()) {
        const std::vector<float> first = arranged(file, kResolution, a);
        const uint3 between = a.Resolution(kResolution);
        for (const VolumeReorder& b : VolumeInfoTest::everyArrangement()) {
            const VolumeReorder both = a.Then(b);
            ASSERT_EQ(arranged(first, between, b), arranged(file, kResolution, both)) << text(a) << " then " << text(b);
            ASSERT_TRUE(both.Resolution(kResolution).x == b.Resolution(between).x &&
                        both.Resolution(kResolution).z == b.Resolution(between).z);
        }
        EXPECT_TRUE(a.Then(a.Inverse()).IsIdentity()) << text(a);
        EXPECT_EQ(arranged(first, between, a.Inverse()), file) << text(a);
    }
}

// The volume panel's steps: a permutation carries a mirrored axis along to where
// that axis goes; a mirror flag of any non-zero value toggles its axis.
TEST(VolumeReorder, PanelStepsCarryTheMirroringAlong) {
    const VolumeReorder ct{uint3{0, 2, 1}, uint3{1, 0, 0}};
    const VolumeReorder swapped = ct.Then(VolumeReorder::Permutation(uint3{1, 0, 2}));
    EXPECT_TRUE(swapped.permute.x == 2 && swapped.permute.y == 0 && swapped.permute.z == 1);
    EXPECT_TRUE(swapped.flip.x == 0 && swapped.flip.y == 1 && swapped.flip.z == 0) << "x mirrored, now y";
    const VolumeReorder toggled = ct.Then(VolumeReorder::Mirror(uint3{2, 0, 7}));
    EXPECT_TRUE(toggled.flip.x == 0 && toggled.flip.y == 0 && toggled.flip.z == 1);
    const VolumeReorder repeated{uint3{0, 0, 1}, uint3{0, 0, 0}};
    EXPECT_FALSE(repeated.IsValid());
}

// When the second array cannot be reordered the first goes back: the arrays
// keep matching one resolution.
TEST(VolumeReorder, ArraysMoveTogetherOrNotAtAll) {
    const std::vector<float> file = positionVoxels(kResolution);
    float* intensity = new float[file.size()];
    std::copy(file.begin(), file.end(), intensity);
    float* absent = nullptr;
    float* mask = new float[file.size()];
    std::copy(file.begin(), file.end(), mask);
    float** arrays[] = {&intensity, &absent, &mask};
    const VolumeReorder r{uint3{2, 0, 1}, uint3{1, 1, 0}};

    ASSERT_TRUE(reorderVolumeArrays(arrays, 3, kResolution, r));
    const std::vector<float> expected = arranged(file, kResolution, r);
    EXPECT_EQ(std::vector<float>(intensity, intensity + file.size()), expected);
    EXPECT_EQ(std::vector<float>(mask, mask + file.size()), expected);
    EXPECT_EQ(absent, nullptr);

    // Moving the x axis takes a new array per channel: the second one fails.
    const uint3 now = r.Resolution(kResolution);
    VoxelBufferFaultInjection::FailAllocation(3);
    testing::internal::CaptureStdout();
    const bool moved = reorderVolumeArrays(arrays, 3, now, r.Inverse());
    testing::internal::GetCapturedStdout();
    VoxelBufferFaultInjection::FailAllocation(0);
    EXPECT_FALSE(moved);
    EXPECT_EQ(std::vector<float>(intensity, intensity + file.size()), expected);
    EXPECT_EQ(std::vector<float>(mask, mask + file.size()), expected);
    delete[] intensity;
    delete[] mask;
}
