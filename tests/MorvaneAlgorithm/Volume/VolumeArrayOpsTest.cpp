/*
 * Checks the volume array operations: clamping into a window and its logged counts, the value
 * range and its failure on a flat volume, mirroring, axis permutation, combined reordering and
 * saturation to 16 bits. Each result is compared with a plain serial loop over coordinates built
 * with the local index helper. Volumes above 1000 voxels are filled with random values and take
 * the parallel paths against the same reference. Reorderings run on arrays from new[] held in
 * OwnedVoxels, because the operation may leave a different array in the pointer. Refused or
 * failing calls must leave every voxel where it was.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Utility/HostRandom.h"
#include "MorvaneAlgorithm/Volume/VolumeArrayOps.h"
#include "MorvaneAlgorithm/Volume/VoxelBuffer.h"

using namespace MorvaneAlgorithm;

namespace {

// Offset of (x, y, z) with x fastest. For r = {3, 4, 5}, (1, 2, 3) gives 1 + 3·(2 + 4·3) = 43.
// Widening to size_t before multiplying keeps large sizes from wrapping in 32 bits.
size_t index(const uint3& r, uint32_t x, uint32_t y, uint32_t z) { return x + size_t{r.x} * (y + size_t{r.y} * z); }

// Voxel i holds i (small arrays) or a random value (large arrays, which take the
// parallel paths).
std::vector<float> sampleVolume(const uint3& r) {
    std::vector<float> v(voxelCount(r));
    // The 1000-voxel threshold picks the fill: {3, 4, 5} (60 voxels) gets the ramp, while {70, 64,
    // 65} gets random values.
    const bool large = v.size() > 1000;
    // Seeding with the same value on every call makes a large volume of a given size come out the
    // same between runs.
    HostSrand(7);
    // With the ramp every voxel is distinct, so any voxel moved to the wrong place counts as a
    // mismatch.
    for (size_t i = 0; i < v.size(); ++i) v[i] = large ? static_cast<float>(HostRand() - 16000) : static_cast<float>(i);
    return v;
}

}  // namespace

TEST(VolumeArrayOps, ClampIntoAWindow) {
    std::vector<float> v{-5, 0, 5, 10};
    float lo = 0, hi = 0, range = 0, inv = 0;
    testing::internal::CaptureStdout();
    // -5 and 10 are the only values outside [0, 5], one on each side, which is the count the log
    // must name. The range is 5 - 0 = 5 and its inverse is 0.2.
    EXPECT_TRUE(clampVolumeData(v.data(), 0.0f, 5.0f, uint3{4, 1, 1}, lo, hi, range, inv));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(v, (std::vector<float>{0, 0, 5, 5}));
    EXPECT_NE(log.find("1 voxel value lower the bound, and 1 voxel value higher the bound."), std::string::npos);
    EXPECT_NE(log.find("Algorithm-Warning"), std::string::npos);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 5.0f);
    EXPECT_EQ(range, 5.0f);
    EXPECT_FLOAT_EQ(inv, 0.2f);

    // Already inside: nothing logged, NaN kept.
    std::vector<float> inside{1, std::numeric_limits<float>::quiet_NaN(), 4};
    testing::internal::CaptureStdout();
    // NaN compares neither below nor above a bound, so it is not counted, not logged and left as
    // NaN.
    EXPECT_TRUE(clampVolumeData(inside.data(), 0.0f, 5.0f, uint3{3, 1, 1}, lo, hi, range, inv));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(std::isnan(inside[1]));

    // 16-bit voxels receive the bounds truncated toward zero.
    std::vector<int16_t> s{-5, 0, 5, 10};
    testing::internal::CaptureStdout();
    // The 16-bit voxels are clamped with 0 and 5, yet the reported range 5.2 is 5.7 - 0.5, taken
    // from the float bounds.
    EXPECT_TRUE(clampVolumeData(s.data(), 0.5f, 5.7f, uint3{2, 2, 1}, lo, hi, range, inv));
    // Only the clamped voxels matter here, so the log is discarded.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(s, (std::vector<int16_t>{0, 0, 5, 5}));
    EXPECT_FLOAT_EQ(range, 5.2f);
}

// 70·64·64 = 286720 random voxels. The reference counts and the clamped minimum and maximum are
// taken serially before the call changes the data.
TEST(VolumeArrayOps, ClampAndRangeOfALargeVolumeMatchASerialScan) {
    const uint3 r{70, 64, 64};
    std::vector<float> v = sampleVolume(r);
    size_t low = 0, high = 0;
    float expectedMin = 1e30f, expectedMax = -1e30f;
    for (float x : v) {
        low += x < -1000.0f;
        high += x > 9000.0f;
        // The smallest value after clamping is the minimum of max(x, -1000), so it is found
        // without changing v.
        expectedMin = std::min(expectedMin, std::max(x, -1000.0f));
        expectedMax = std::max(expectedMax, std::min(x, 9000.0f));
    }
    float lo = 0, hi = 0, range = 0, inv = 0;
    testing::internal::CaptureStdout();
    clampVolumeData(v.data(), -1000.0f, 9000.0f, r, lo, hi, range, inv);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find(std::to_string(low) + " voxel value lower the bound, and " + std::to_string(high)),
              std::string::npos);
    // The range of the clamped data must match the serial scan exactly, not just approximately.
    ASSERT_TRUE(computeVolumeMinMax(v.data(), lo, hi, range, inv, r));
    EXPECT_EQ(lo, expectedMin);
    EXPECT_EQ(hi, expectedMax);
}

TEST(VolumeArrayOps, ValueRange) {
    float lo = 0, hi = 0, range = 0, inv = 0;
    // All values are negative, so a minimum or maximum seeded at zero would show. The range is -3
    // - (-1000) = 997.
    std::vector<float> negative{-3, -1000, -3, -7};
    ASSERT_TRUE(computeVolumeMinMax(negative.data(), lo, hi, range, inv, uint3{4, 1, 1}));
    EXPECT_EQ(lo, -1000.0f);
    EXPECT_EQ(hi, -3.0f);
    EXPECT_EQ(range, 997.0f);
    EXPECT_FLOAT_EQ(inv, 1.0f / 997.0f);

    std::vector<int16_t> shorts{-2, 9, 4};
    ASSERT_TRUE(computeVolumeMinMax(shorts.data(), lo, hi, range, inv, uint3{3, 1, 1}));
    EXPECT_EQ(lo, -2.0f);
    EXPECT_EQ(hi, 9.0f);

    // Minimum equals maximum (7), which the call treats as failure. The NaN does not change either
    // value, as the logged pair 7.000000 shows.
    std::vector<float> constant{7, 7, std::numeric_limits<float>::quiet_NaN()};
    range = -1;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(computeVolumeMinMax(constant.data(), lo, hi, range, inv, uint3{3, 1, 1}));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Cannot calculate min value and max value correctly! dataMin:7.000000 dataMax:7.000000"),
              std::string::npos)
        << log;
    EXPECT_EQ(lo, 7.0f);
    // On failure the minimum is still written, but range keeps the -1 set before the call.
    EXPECT_EQ(range, -1.0f);  // not written
}

TEST(VolumeArrayOps, FlipMatchesMirroredCoordinates) {
    // The 60-voxel volume runs serially and the 70·64·65 volume runs on the parallel path.
    for (const uint3 r : {uint3{3, 4, 5}, uint3{70, 64, 65}}) {
        const std::vector<float> original = sampleVolume(r);
        for (unsigned f = 0; f < 8; ++f) {
            // Bits 0, 1 and 2 of f flip x, y and z, covering all eight combinations, including no
            // flip.
            const uint3 flip{f & 1u, (f >> 1) & 1u, (f >> 2) & 1u};
            SCOPED_TRACE(std::to_string(r.x) + " flags " + std::to_string(f));
            std::vector<float> v = original;
            ASSERT_TRUE(flipVolumeData(v.data(), r, flip));
            size_t mismatches = 0;
            for (uint32_t z = 0; z < r.z; ++z)
                for (uint32_t y = 0; y < r.y; ++y)
                    for (uint32_t x = 0; x < r.x; ++x) {
                        // The expected source of each voxel is mirrored only along the flipped
                        // axes.
                        const size_t from = index(r, flip.x ? r.x - 1 - x : x, flip.y ? r.y - 1 - y : y,
                                                  flip.z ? r.z - 1 - z : z);
                        mismatches += v[index(r, x, y, z)] != original[from];
                    }
            EXPECT_EQ(mismatches, 0u);
        }
    }
    std::vector<int16_t> s{1, 2, 3};
    ASSERT_TRUE(flipVolumeData(s.data(), uint3{3, 1, 1}, uint3{1, 0, 0}));
    EXPECT_EQ(s, (std::vector<int16_t>{3, 2, 1}));

    testing::internal::CaptureStdout();
    // The cast selects the float overload. A null array must be refused with a message rather than
    // touched.
    EXPECT_FALSE(flipVolumeData(static_cast<float*>(nullptr), uint3{1, 1, 1}, uint3{1, 1, 1}));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Null data pointer, flip failed."), std::string::npos);
}

// An owned copy of `values` from new[], as the reordering takes it, freed with
// whatever array the pointer holds when the copy goes out of scope.
template <typename T>
struct OwnedVoxels {
    // The operation may replace this pointer, so the destructor frees whatever array it holds at
    // that point.
    T* data;
    explicit OwnedVoxels(const std::vector<T>& values) : data(new T[values.size()]) {
        std::copy(values.begin(), values.end(), data);
    }
    ~OwnedVoxels() { delete[] data; }
    OwnedVoxels(const OwnedVoxels&) = delete;
    OwnedVoxels& operator=(const OwnedVoxels&) = delete;
    // The struct does not record its size, so callers pass the voxel count.
    std::vector<T> values(size_t n) const { return std::vector<T>(data, data + n); }
};

template <typename T>
void expectPermutedEverywhere(const uint3& r, const std::vector<T>& original) {
    const uint3 perms[] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const uint3 p : perms) {
        SCOPED_TRACE(std::to_string(r.x) + "x" + std::to_string(r.y) + "x" + std::to_string(r.z) + " perm " +
                     std::to_string(p.x) + std::to_string(p.y) + std::to_string(p.z));
        OwnedVoxels<T> v(original);
        ASSERT_TRUE(permuteVolumeData(v.data, r, p));
        // New axis i takes the length of old axis p_i, e.g. {2, 3, 4} with {1, 2, 0} gives {3, 4,
        // 2}.
        const uint3 n = permuteResolution(r, p);
        const uint32_t oldRes[3] = {r.x, r.y, r.z};
        EXPECT_EQ(n.x, oldRes[p.x]);
        EXPECT_EQ(n.z, oldRes[p.z]);
        size_t mismatches = 0;
        for (uint32_t k = 0; k < n.z; ++k)
            for (uint32_t j = 0; j < n.y; ++j)
                for (uint32_t i = 0; i < n.x; ++i) {
                    uint32_t old[3];
                    // Writing the new coordinates into the old axes they came from reconstructs
                    // the source voxel for any permutation.
                    old[p.x] = i;
                    old[p.y] = j;
                    old[p.z] = k;
                    mismatches += v.data[index(n, i, j, k)] != original[index(r, old[0], old[1], old[2])];
                }
        EXPECT_EQ(mismatches, 0u);
        // The inverse permutation restores the array.
        ASSERT_TRUE(permuteVolumeData(v.data, n, inversePermutation(p)));
        EXPECT_TRUE(v.values(original.size()) == original);
    }
}

TEST(VolumeArrayOps, PermuteMovesOldAxisPiToNewAxisI) {
    // Non-cubic sizes that are not multiples of the tile sizes, float and 16-bit.
    for (const uint3 r : {uint3{2, 3, 4}, uint3{70, 64, 65}, uint3{37, 5, 130}, uint3{131, 67, 3}}) {
        const std::vector<float> original = sampleVolume(r);
        expectPermutedEverywhere(r, original);
        std::vector<int16_t> shorts(original.size());
        // After narrowing, the values lie in [-32760, 32760], so 16-bit arrays also get varied
        // values of both signs.
        for (size_t i = 0; i < shorts.size(); ++i) shorts[i] = static_cast<int16_t>(i * 7919u % 65521u - 32760);
        expectPermutedEverywhere(r, shorts);
    }
    // A 2 × 3 × 1 array with (1, 0, 2) is transposed.
    OwnedVoxels<int16_t> s(std::vector<int16_t>{0, 1, 2, 3, 4, 5});
    // Swapping x and y turns 2 × 3 into 3 × 2. New row 0 reads old column 0: 0, 2, 4.
    ASSERT_TRUE(permuteVolumeData(s.data, uint3{2, 3, 1}, uint3{1, 0, 2}));
    EXPECT_EQ(s.values(6), (std::vector<int16_t>{0, 2, 4, 1, 3, 5}));

    // A refused permutation leaves the array and its voxels in place.
    OwnedVoxels<float> untouched(std::vector<float>{1, 2});
    const float* before = untouched.data;
    testing::internal::CaptureStdout();
    // Axis 0 appears twice, so this is not a permutation and is refused.
    EXPECT_FALSE(permuteVolumeData(untouched.data, uint3{2, 1, 1}, uint3{0, 0, 2}));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Invalid permutation"), std::string::npos);
    EXPECT_EQ(untouched.data, before);
    EXPECT_EQ(untouched.values(2), (std::vector<float>{1, 2}));
}

// Reordering and mirroring in one call gives the voxels of the permutation and
// then the flip of the new axes, for every permutation and flip: the ones that
// keep the x axis move whole rows in place (long cycles of rows cut into pieces
// for the threads, short ones moved whole), the others go through a new array.
template <typename T>
void expectReorderedEverywhere(const uint3& r, const std::vector<T>& original) {
    const uint3 perms[] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const uint3 p : perms) {
        for (unsigned f = 0; f < 8; ++f) {
            const uint3 flip{f & 1u, (f >> 1) & 1u, (f >> 2) & 1u};
            SCOPED_TRACE(std::to_string(r.x) + "x" + std::to_string(r.y) + "x" + std::to_string(r.z) + " perm " +
                         std::to_string(p.x) + std::to_string(p.y) + std::to_string(p.z) + " flags " + std::to_string(f));
            OwnedVoxels<T> v(original);
            ASSERT_TRUE(reorderVolumeData(v.data, r, p, flip));
            const uint3 n = permuteResolution(r, p);
            size_t mismatches = 0;
            for (uint32_t k = 0; k < n.z; ++k)
                for (uint32_t j = 0; j < n.y; ++j)
                    for (uint32_t i = 0; i < n.x; ++i) {
                        uint32_t old[3];
                        // The flip is measured along the new axes with the new sizes, after the
                        // permutation.
                        old[p.x] = flip.x ? n.x - 1 - i : i;
                        old[p.y] = flip.y ? n.y - 1 - j : j;
                        old[p.z] = flip.z ? n.z - 1 - k : k;
                        mismatches += v.data[index(n, i, j, k)] != original[index(r, old[0], old[1], old[2])];
                    }
            EXPECT_EQ(mismatches, 0u);
        }
    }
}

TEST(VolumeArrayOps, ReorderIsThePermutationThenTheFlip) {
    // Sizes whose rows fall into short cycles only, into long ones, and a volume
    // large enough for the threads.
    for (const uint3 r : {uint3{3, 4, 5}, uint3{6, 67, 131}, uint3{70, 64, 65}}) {
        expectReorderedEverywhere(r, sampleVolume(r));
    }
    const uint3 r{5, 40, 31};
    // 5·40·31 = 6200 16-bit voxels, enough for the parallel path with a second element type.
    std::vector<int16_t> shorts(voxelCount(r));
    for (size_t i = 0; i < shorts.size(); ++i) shorts[i] = static_cast<int16_t>(i * 7919u % 65521u - 32760);
    expectReorderedEverywhere(r, shorts);

    // Without the memory for its plan, a reordering in place leaves every voxel.
    OwnedVoxels<float> untouched(sampleVolume(uint3{4, 3, 2}));
    const std::vector<float> before = untouched.values(24);
    // Allocation failure is switched on only around this call. Setting it back to 0 afterwards
    // keeps later allocations working. {0, 2, 1} keeps x, so the call takes the in-place path,
    // which needs the plan.
    VoxelBufferFaultInjection::FailAllocation(1);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(reorderVolumeData(untouched.data, uint3{4, 3, 2}, uint3{0, 2, 1}, uint3{1, 0, 0}));
    testing::internal::GetCapturedStdout();
    VoxelBufferFaultInjection::FailAllocation(0);
    EXPECT_EQ(untouched.values(24), before);
}

TEST(VolumeArrayOps, SaturateToShort) {
    // Conversion truncates toward zero. Values beyond the 16-bit range stop at its ends instead of
    // wrapping, and NaN becomes 0.
    EXPECT_EQ(saturateToShort(100.7), 100);
    EXPECT_EQ(saturateToShort(-3.9), -3);
    EXPECT_EQ(saturateToShort(32767.9), 32767);
    EXPECT_EQ(saturateToShort(65535.0), 32767);
    EXPECT_EQ(saturateToShort(-1e9), -32768);
    EXPECT_EQ(saturateToShort(std::nan("")), 0);
}
