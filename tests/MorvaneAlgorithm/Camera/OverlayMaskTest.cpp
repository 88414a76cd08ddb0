/*
 * Checks OverlayMask::Create and Release. Create pads a source image into a larger zero-filled
 * array and, on the GPU path, uploads it; Release may be called twice. The source is
 * OverlaySourceImage, 200 by 73 values, and the padded copy is 250 by 103 with the image placed at
 * column 25, row 15. Failures come from a null source and from DevFaultPlan scopes, and each one
 * must return false and log exactly one error.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/MorvaneAlgorithm/Camera/FilmTestSupport.h"
#include "MorvaneAlgorithm/Camera/OverlayMask.h"

using namespace MorvaneAlgorithm;
using namespace MorvaneTest;

TEST(OverlayMask, PadsTheSourceWithMargins) {
    const float* source = OverlaySourceImage();
    float lo = 1.0f, hi = 0.0f;
    for (int i = 0; i < kOverlaySourceWidth * kOverlaySourceHeight; ++i) {
        lo = std::min(lo, source[i]);
        hi = std::max(hi, source[i]);
    }
    EXPECT_GE(lo, 0.0f);
    EXPECT_EQ(hi, 1.0f);  // a visible image, not an empty one

    for (bool gpu : {false, true}) {
        SCOPED_TRACE(gpu ? "GPU" : "CPU");
        OverlayMask mask;
        ASSERT_TRUE(mask.Create(source, kOverlaySourceWidth, kOverlaySourceHeight, gpu));
        ASSERT_EQ(mask.m_PaddedWidth, 250);
        ASSERT_EQ(mask.m_PaddedHeight, 103);
        // Example: row 15, column 25 of the padded mask holds source[0], while row 14 or column 24
        // is margin and holds 0.
        for (int j = 0; j < 103; ++j) {
            for (int i = 0; i < 250; ++i) {
                const bool inside = j >= 15 && j < 15 + 73 && i >= 25 && i < 25 + 200;
                const float expected = inside ? source[(j - 15) * 200 + (i - 25)] : 0.0f;
                ASSERT_EQ(mask.m_HostData[j * 250 + i], expected) << "row " << j << ", column " << i;
            }
        }
        EXPECT_EQ(mask.m_DeviceData != nullptr, gpu);
        if (gpu) {
            const std::vector<unsigned char> device = DeviceBytes(mask.m_DeviceData, 250 * 103 * 4);
            // The uploaded device copy must equal the host copy byte for byte.
            EXPECT_EQ(std::memcmp(device.data(), mask.m_HostData, device.size()), 0);
        }
        mask.Release();
        // The second Release must find null pointers and leave them null.
        mask.Release();
        EXPECT_EQ(mask.m_HostData, nullptr);
        EXPECT_EQ(mask.m_DeviceData, nullptr);
    }
}

TEST(OverlayMask, Failures) {
    OverlayMask mask;
    bool result = true;
    EXPECT_EQ(CapturedErrors([&] { result = mask.Create(nullptr, 200, 73, true); }),
              std::vector<std::string>{"There is a null pointer present"});
    EXPECT_FALSE(result);
    // A null source leaves no host data.
    EXPECT_EQ(mask.m_HostData, nullptr);

    DevFaultPlan failAllocation;
    failAllocation.failAllocationAt = 1;
    DevFaultPlan failCopy;
    failCopy.failCopyAt = 1;
    // The first allocation fails, then the first copy, in turn, and each logs only its own error.
    const std::pair<DevFaultPlan, const char*> cases[] = {{failAllocation, "Cuda memory error: out of memory"},
                                                          {failCopy, "Cuda memory error: invalid argument"}};
    for (const auto& [plan, message] : cases) {
        SCOPED_TRACE(message);
        std::vector<std::string> errors;
        {
            const FaultPlanScope scope(plan);
            errors = CapturedErrors(
                [&] { result = mask.Create(OverlaySourceImage(), kOverlaySourceWidth, kOverlaySourceHeight, true); });
        }
        EXPECT_FALSE(result);
        EXPECT_EQ(errors, std::vector<std::string>{message});
        // Releasing between cases makes each Create start from an empty mask.
        mask.Release();
    }
}
