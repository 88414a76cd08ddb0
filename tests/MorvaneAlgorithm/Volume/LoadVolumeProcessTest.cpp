// Statistics, mask labels and the processed copy of the volume tool: copying,
// clamping, normalising and mask fusion.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Utility/HostRandom.h"
#include "MorvaneAlgorithm/Volume/LoadVolume.h"
#include "support/LogCapture.h"
#include "tests/MorvaneAlgorithm/Volume/LoadVolumeTestSupport.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::ArrayToVector;
using MorvaneTest::CapturedErrors;
using MorvaneTest::SetVolume;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const std::string kNotLoaded = "Not loaded the data available for processing.";
const std::string kBadWindow = "max value should larger than min value";
const std::string kNotClamped = "Not clamp the data correctly for processing.";

// Widening x to size_t before multiplying keeps the voxel count in 64 bits, so large resolutions
// do not wrap as a uint32 product would.
size_t countOf(const LoadVolume& v) { return size_t{v.m_Resolution.x} * v.m_Resolution.y * v.m_Resolution.z; }
std::vector<float> processedOf(const LoadVolume& v) { return ArrayToVector(v.m_ProcessedData.get(), countOf(v)); }
std::vector<float> originalOf(const LoadVolume& v) { return ArrayToVector(v.m_OriginalData.get(), countOf(v)); }

// A volume large enough for the multi-threaded passes: values spread over
// [-500, 1500) and a mask whose labels are the values in `labels`, with every
// 1001st mask voxel NaN.
struct LargeVolume {
    // 80 × 80 × 50 gives 320000 voxels.
    uint3 resolution{80, 80, 50};
    std::vector<float> data;
    std::vector<float> mask;

    explicit LargeVolume(const std::vector<float>& labels) {
        const size_t n = size_t{resolution.x} * resolution.y * resolution.z;
        data.resize(n);
        mask.resize(n);
        for (size_t i = 0; i < n; ++i) {
            // HostRand() % 2000 lies in 0..1999, so after the shift every value lies in
            // -499.75..1499.25 and none is NaN.
            data[i] = static_cast<float>(HostRand() % 2000) - 500.0f + 0.25f;
            // Indices 0, 1001, 2002, … get NaN; the others take labels in runs of seven voxels
            // (0–6 get labels[0], 7–13 get labels[1], …), so with 320000 voxels every label
            // occurs. `labels` must not be empty, or the modulo divides by zero.
            mask[i] = i % 1001 == 0 ? kNaN : labels[(i / 7) % labels.size()];
        }
    }
};

}  // namespace

TEST(LoadVolumeStatistics, RangeOfTheLoadedData) {
    struct Case {
        const char* name;
        std::vector<float> values;
        float min;
        float max;
    };
    // The "NaN left out" case expects -1 and 2, so NaN voxels take no part in the minimum or
    // maximum.
    const Case cases[] = {
        {"all negative", {-5.0f, -3.0f, -9.0f, -4.0f}, -9.0f, -3.0f},
        {"NaN left out", {kNaN, 2.0f, -1.0f, kNaN}, -1.0f, 2.0f},
        {"one value", {7.0f, 7.0f, 7.0f, 7.0f}, 7.0f, 7.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadVolume v;
        SetVolume(v, uint3{2, 2, 1}, c.values);
        // CapturedErrors returns the error messages logged while the lambda runs, so an empty
        // result means the call logged nothing.
        EXPECT_TRUE(CapturedErrors([&] { EXPECT_TRUE(v.ComputeStatistics()); }).empty());
        EXPECT_EQ(v.m_DataMin, c.min);
        EXPECT_EQ(v.m_DataMax, c.max);
    }

    // The reference range is a plain serial scan, so the multi-threaded reduction must agree with
    // it exactly.
    const LargeVolume large({0.0f, 1.0f});
    LoadVolume v;
    SetVolume(v, large.resolution, large.data);
    ASSERT_TRUE(v.ComputeStatistics());
    float lo = large.data[0], hi = large.data[0];
    for (float x : large.data) lo = std::min(lo, x), hi = std::max(hi, x);
    EXPECT_EQ(v.m_DataMin, lo);
    EXPECT_EQ(v.m_DataMax, hi);

    LoadVolume empty;
    // A default-constructed object has no data, so statistics fail with exactly one message.
    EXPECT_EQ(CapturedErrors([&] { EXPECT_FALSE(empty.ComputeStatistics()); }), std::vector<std::string>{kNotLoaded});
}

TEST(LoadVolumeClamp, ClampsACopyOfTheLoadedData) {
    LoadVolume v;
    const std::vector<float> loaded = {-5.0f, -1.0f, 0.0f, 2.0f, 4.0f, 20.0f, kNaN, 3.0f};
    SetVolume(v, uint3{2, 2, 2}, loaded);
    // Trace of the second window on the loaded values: -5 becomes -2, 4 and 20 become 3, and -1,
    // 0, 2 and 3 pass through; NaN stays NaN.
    ASSERT_TRUE(v.ClampData(0.0f, 10.0f));
    // A second window works on a fresh copy: the first clamp does not accumulate.
    ASSERT_TRUE(v.ClampData(-2.0f, 3.0f));
    std::vector<float> processed = processedOf(v);
    EXPECT_TRUE(std::isnan(processed[6]));
    // NaN never compares equal, so it is replaced by 0 after its own check to let the whole vector
    // be compared.
    processed[6] = 0.0f;
    EXPECT_EQ(processed, (std::vector<float>{-2.0f, -1.0f, 0.0f, 2.0f, 3.0f, 3.0f, 0.0f, 3.0f}));
    // Clamping writes only to the processed copy; the loaded value 20 survives.
    EXPECT_EQ(originalOf(v)[5], 20.0f);

    // An empty window fails and leaves the processed copy equal to the loaded data.
    EXPECT_EQ(CapturedErrors([&] { EXPECT_FALSE(v.ClampData(1.0f, 1.0f)); }),
              (std::vector<std::string>{kBadWindow, kNotClamped}));
    // After the refused window the processed copy holds the loaded -5 and 20, not the -2 and 3 of
    // the last successful clamp.
    processed = processedOf(v);
    EXPECT_EQ(processed[0], -5.0f);
    EXPECT_EQ(processed[5], 20.0f);

    // ClampProcessed works on the processed copy as it is.
    ASSERT_TRUE(v.ClampProcessed(-1.0f, 2.5f));
    // The processed copy held the loaded 20 here, which the window [-1, 2.5] brings down to 2.5.
    EXPECT_EQ(processedOf(v)[5], 2.5f);
    // A NaN upper bound is refused like an empty window.
    EXPECT_EQ(CapturedErrors([&] { EXPECT_FALSE(v.ClampProcessed(2.0f, kNaN)); }), std::vector<std::string>{kBadWindow});

    LoadVolume empty;
    // On an object without data, ClampData logs kNotLoaded twice, while ClampProcessed and
    // CopyOriginalToProcessed each log it once.
    EXPECT_EQ(CapturedErrors([&] { EXPECT_FALSE(empty.ClampData(0.0f, 1.0f)); }),
              (std::vector<std::string>{kNotLoaded, kNotLoaded}));
    EXPECT_EQ(CapturedErrors([&] { EXPECT_FALSE(empty.ClampProcessed(0.0f, 1.0f)); }),
              std::vector<std::string>{kNotLoaded});
    EXPECT_EQ(CapturedErrors([&] { EXPECT_FALSE(empty.CopyOriginalToProcessed()); }),
              std::vector<std::string>{kNotLoaded});
}

TEST(LoadVolumeNormalize, MapsTheProcessedRangeLinearly) {
    LoadVolume v;
    SetVolume(v, uint3{4, 1, 1}, {-10.0f, -5.0f, 0.0f, -7.5f});
    ASSERT_TRUE(v.CopyOriginalToProcessed());
    ASSERT_TRUE(v.Normalize(0.0f, 1000.0f));
    // Each value maps as (x - (-10)) / (0 - (-10)) × 1000: -5 gives 500 and -7.5 gives 250.
    EXPECT_EQ(processedOf(v), (std::vector<float>{0.0f, 500.0f, 1000.0f, 250.0f}));
    // The processed range fields still report the range before normalising, -10 and 0, not 0 and
    // 1000.
    EXPECT_EQ(v.m_ProcessedMin, -10.0f);
    EXPECT_EQ(v.m_ProcessedMax, 0.0f);
    ASSERT_TRUE(v.Normalize(-1.0f, 1.0f));
    EXPECT_EQ(processedOf(v), (std::vector<float>{-1.0f, 0.0f, 1.0f, -0.5f}));

    // Equal target bounds are refused with the same message as an empty clamp window.
    EXPECT_EQ(CapturedErrors([&] { EXPECT_FALSE(v.Normalize(1.0f, 1.0f)); }), std::vector<std::string>{kBadWindow});

    // A copy without a range is refused and left as it was (no NaN).
    SetVolume(v, uint3{3, 1, 1}, {3.0f, 3.0f, 3.0f});
    ASSERT_TRUE(v.CopyOriginalToProcessed());
    // With the stored minimum forced to -1, a range taken from the fields alone would allow
    // normalising; the refusal shows the single-value case is detected otherwise, and the forced
    // field is left as set.
    v.m_ProcessedMin = -1.0f;
    const std::vector<std::string> errors = CapturedErrors([&] { EXPECT_FALSE(v.Normalize(0.0f, 1000.0f)); });
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("cannot be normalized"), std::string::npos);
    EXPECT_EQ(processedOf(v), (std::vector<float>{3.0f, 3.0f, 3.0f}));
    EXPECT_EQ(v.m_ProcessedMin, -1.0f);

    LoadVolume empty;
    EXPECT_EQ(CapturedErrors([&] { EXPECT_FALSE(empty.Normalize(0.0f, 1.0f)); }), std::vector<std::string>{kNotLoaded});
}

TEST(LoadVolumeLabels, OneColourPerDistinctMaskValue) {
    LoadVolume v;
    // -0.0 compares equal to 0.0, so the mask {2, 0, -0, 1, 2} has three distinct labels.
    SetVolume(v, uint3{5, 1, 1}, {0, 0, 0, 0, 0}, {2.0f, 0.0f, -0.0f, 1.0f, 2.0f});
    testing::internal::CaptureStdout();
    ASSERT_TRUE(v.ComputeStatistics());
    // The count goes to stdout, not to the error log, and is matched as a fixed substring.
    EXPECT_NE(testing::internal::GetCapturedStdout().find("There are 3 in this mask. in MorvaneAlgorithm/Volume/LoadVolume"),
              std::string::npos);
    ASSERT_EQ(v.m_LabelColors.size(), 3u);
    int i = 0;
    // Labels come out in ascending order, and the i-th smallest label gets m_ColorTable[i].
    for (const auto& [label, colour] : v.m_LabelColors) {
        EXPECT_EQ(label, static_cast<float>(i));
        EXPECT_EQ(colour.x, v.m_ColorTable[i].x);
        EXPECT_EQ(colour.y, v.m_ColorTable[i].y);
        EXPECT_EQ(colour.z, v.m_ColorTable[i].z);
        ++i;
    }
    EXPECT_EQ(v.m_LabelColors.at(1.0f).x, 1.0f);  // the second colour is red
    EXPECT_EQ(v.m_LabelColors.at(1.0f).y, 0.0f);

    LoadVolume unmasked;
    SetVolume(unmasked, uint3{1, 1, 1}, {0});
    // CountMaskLabels on a volume without a mask fails with a single message.
    EXPECT_EQ(CapturedErrors([&] { EXPECT_FALSE(unmasked.CountMaskLabels()); }),
              std::vector<std::string>{"No mask exists"});
}

TEST(LoadVolumeLabels, AtMost127Labels) {
    for (const size_t count : {size_t{127}, size_t{128}}) {
        SCOPED_TRACE(count);
        std::vector<float> labels;
        // Labels -10, -9.5, -9, … are all distinct, so `count` is the number of labels in the
        // mask; the NaN voxels are not counted.
        for (size_t i = 0; i < count; ++i) labels.push_back(static_cast<float>(i) * 0.5f - 10.0f);
        const LargeVolume large(labels);
        LoadVolume v;
        SetVolume(v, large.resolution, large.data, large.mask);
        // 127 labels are accepted and 128 refused.
        const std::vector<std::string> errors = CapturedErrors([&] { EXPECT_EQ(v.CountMaskLabels(), count == 127); });
        if (count == 127) {
            EXPECT_TRUE(errors.empty());
            EXPECT_EQ(v.m_LabelColors.size(), 127u);
            EXPECT_EQ(v.m_LabelColors.begin()->first, -10.0f);
            EXPECT_TRUE(v.m_HasMask);
        } else {
            // On refusal the mask is dropped: m_HasMask is cleared and the label map emptied.
            EXPECT_EQ(errors, std::vector<std::string>{"Mask has too many labels"});
            EXPECT_FALSE(v.m_HasMask);
            EXPECT_TRUE(v.m_LabelColors.empty());
            // From now on the data count as having no mask.
            EXPECT_TRUE(v.ComputeStatistics());
        }
    }
}

TEST(LoadVolumeFuseMask, EachLabelGetsItsOwnBand) {
    LoadVolume v;
    // The window [0, 100] clamps -20 and 120; labels 0, 1, 2 add 1000, 2000, 3000.
    SetVolume(v, uint3{2, 2, 1}, {-20.0f, 50.0f, 120.0f, 25.0f}, {0.0f, 1.0f, 0.0f, 2.0f});
    ASSERT_TRUE(v.FuseMask(0.0f, 100.0f));
    // Trace: the clamp gives 0, 50, 100, 25; normalising 0..100 onto 0..1000 gives 0, 500, 1000,
    // 250; the bands then add 1000, 2000, 1000 and 3000, giving 1000, 2500, 2000, 3250.
    EXPECT_EQ(processedOf(v), (std::vector<float>{1000.0f, 2500.0f, 2000.0f, 3250.0f}));
    // The processed range fields keep the clamped range 0..100, not the fused values.
    EXPECT_EQ(v.m_ProcessedMin, 0.0f);
    EXPECT_EQ(v.m_ProcessedMax, 100.0f);
    // Fusing, like clamping, leaves the loaded data as they were.
    EXPECT_EQ(originalOf(v)[0], -20.0f);
}

TEST(LoadVolumeFuseMask, LargeVolumeMatchesAStepByStepFusion) {
    const std::vector<float> labels = {7.0f, -1.5f, 0.0f, 3.25f};
    LargeVolume large(labels);
    // Voxel 0 (NaN mask) lies inside the window whatever the random data, so
    // that a label band added to it shows above 1000.
    large.data[0] = 400.25f;
    LoadVolume v;
    SetVolume(v, large.resolution, large.data, large.mask);
    ASSERT_TRUE(v.FuseMask(-100.0f, 900.0f));

    // The same steps one after another: clamp, normalise onto [0, 1000], add
    // 1000 per label in ascending order (-1.5, 0, 3.25, 7); NaN mask voxels get nothing.
    std::vector<float> expected = large.data;
    // The range starts inverted (lo at the float maximum, hi at its negative) so the first value
    // sets both.
    float lo = std::numeric_limits<float>::max(), hi = -lo;
    for (float& x : expected) {
        x = std::min(std::max(x, -100.0f), 900.0f);
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    }
    const std::vector<float> ascending = {-1.5f, 0.0f, 3.25f, 7.0f};
    for (size_t i = 0; i < expected.size(); ++i) {
        // The trailing + 0.0f is the lower target bound; keeping the same operations lets the
        // float results be compared exactly.
        expected[i] = (expected[i] - lo) / (hi - lo) * 1000.0f + 0.0f;
        for (size_t k = 0; k < ascending.size(); ++k) {
            // A NaN mask value equals no label, so such voxels get no band; the label ranks are 1
            // to 4 in ascending order.
            if (large.mask[i] == ascending[k]) expected[i] += 1000.0f * static_cast<float>(k + 1);
        }
    }
    const std::vector<float> fused = processedOf(v);
    size_t mismatches = 0;
    // The comparison is exact, so FuseMask must reproduce this arithmetic bit for bit on every
    // voxel, across all threads.
    for (size_t i = 0; i < expected.size(); ++i) mismatches += fused[i] != expected[i];
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(fused[0], expected[0]);  // voxel 0 has a NaN mask value
    // Voxel 0 stays below 1000, which shows no band was added to its NaN mask value.
    EXPECT_LT(fused[0], 1000.0f);
}

TEST(LoadVolumeFuseMask, FailedStepsLeaveTheLastCompletedStep) {
    struct Case {
        const char* name;
        std::vector<float> mask;  // empty: no mask
        float min;
        float max;
        std::vector<std::string> errors;
        std::vector<float> processed;  // as the last completed step left it
    };
    const Case cases[] = {
        {"no mask", {}, 0.0f, 2.0f, {"No mask exists"}, {1.0f, 2.0f, 2.0f}},
        {"empty window", {0, 1, 1}, 2.0f, 2.0f, {kBadWindow, kNotClamped}, {1.0f, 2.0f, 3.0f}},
        // Every value clamped to 10: nothing to normalise, and no NaN.
        {"window outside the data", {0, 1, 1}, 10.0f, 20.0f,
         {"The processed data hold a single value (or none), so they cannot be normalized."}, {10.0f, 10.0f, 10.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadVolume v;
        SetVolume(v, uint3{3, 1, 1}, {1.0f, 2.0f, 3.0f}, c.mask);
        // Every case must fail and log exactly the listed messages in order.
        EXPECT_EQ(CapturedErrors([&] { EXPECT_FALSE(v.FuseMask(c.min, c.max)); }), c.errors);
        EXPECT_EQ(processedOf(v), c.processed);
    }
    LoadVolume empty;
    // On an object without data, FuseMask logs kNotLoaded twice.
    EXPECT_EQ(CapturedErrors([&] { EXPECT_FALSE(empty.FuseMask(0.0f, 1.0f)); }),
              (std::vector<std::string>{kNotLoaded, kNotLoaded}));
}
