/*
 * Checks the vector helpers from VectorMath.h on small inputs whose results are exact in float. It
 * covers cross, dot and length, normalisation, component-wise operators including scalar forms,
 * lerp, scalar and vector clamp, and per-component fminf/fmaxf.
 */
#include "MorvaneAlgorithm/Device/VectorMath.h"

#include <gtest/gtest.h>

TEST(VectorMath, ProductsAndNormalisation) {
    const float3 x{1, 0, 0}, y{0, 1, 0};
    const float3 z = cross(x, y);
    EXPECT_EQ(z.x, 0.0f);
    EXPECT_EQ(z.y, 0.0f);
    EXPECT_EQ(z.z, 1.0f);
    const float3 c = cross(float3{1, 2, 3}, float3{4, 5, 6});  // (-3, 6, -3)
    EXPECT_EQ(c.x, -3.0f);
    EXPECT_EQ(c.y, 6.0f);
    EXPECT_EQ(c.z, -3.0f);
    EXPECT_EQ(dot(float3{1, 2, 3}, float3{4, -5, 6}), 12.0f);
    EXPECT_EQ(dot(float4{1, 2, 3, 4}, float4{1, 1, 1, 1}), 10.0f);
    // sqrt(9 + 16 + 144) = sqrt(169) = 13 is exact in float, so plain equality is used rather than
    // a tolerance.
    EXPECT_EQ(length(float3{3, 4, 12}), 13.0f);
    const float3 n = normalize(float3{0, 3, 4});
    EXPECT_FLOAT_EQ(n.y, 0.6f);
    EXPECT_FLOAT_EQ(n.z, 0.8f);
    EXPECT_FLOAT_EQ(length(normalize(float2{1, 1})), 1.0f);
}

TEST(VectorMath, OperatorsAreComponentWise) {
    float3 a{1, 2, 3};
    const float3 b{4, 5, 6};
    // Worked: a + b * 2 = (9, 12, 15) and 1 / (1, 2, 4) = (1, 0.5, 0.25), so the difference is (8,
    // 11.5, 14.75).
    const float3 s = a + b * 2.0f - 1.0f / float3{1, 2, 4};
    EXPECT_EQ(s.x, 8.0f);
    EXPECT_EQ(s.y, 11.5f);
    EXPECT_EQ(s.z, 14.75f);
    // a *= b gives (4, 10, 18), and halving it gives (2, 5, 9).
    a *= b;
    a /= 2.0f;
    EXPECT_EQ(a.x, 2.0f);
    EXPECT_EQ(a.y, 5.0f);
    EXPECT_EQ(a.z, 9.0f);
    // The difference is (1, 2, 3, -4), and the unary minus flips it to (-1, -2, -3, 4).
    const float4 m = -(float4{1, 2, 3, 4} - float4{0, 0, 0, 8});
    EXPECT_EQ(m.w, 4.0f);
    EXPECT_EQ(m.x, -1.0f);
}

TEST(VectorMath, InterpolationClampAndMinMax) {
    // At t = 0.25 each channel moves a quarter of the way: 10 + 0.25 * 10 = 12.5 and -2 + 0.25 * 4
    // = -1.
    const float3 l = lerp(float3{0, 10, -2}, float3{1, 20, 2}, 0.25f);
    EXPECT_EQ(l.x, 0.25f);
    EXPECT_EQ(l.y, 12.5f);
    EXPECT_EQ(l.z, -1.0f);
    EXPECT_EQ(clamp(-0.5f, 0.0f, 1.0f), 0.0f);
    EXPECT_EQ(clamp(1.5f, 0.0f, 1.0f), 1.0f);
    // This uses the integer overload, so the clamp is not limited to float.
    EXPECT_EQ(clamp(7, 0, 5), 5);
    const float3 c = clamp(float3{-1, 0.5f, 2}, 0.0f, 1.0f);
    EXPECT_EQ(c.x, 0.0f);
    EXPECT_EQ(c.y, 0.5f);
    EXPECT_EQ(c.z, 1.0f);
    const float3 lo = fminf(float3{1, 5, -3}, float3{2, 4, -4});
    const float3 hi = fmaxf(float3{1, 5, -3}, float3{2, 4, -4});
    EXPECT_EQ(lo.x, 1.0f);
    EXPECT_EQ(lo.y, 4.0f);
    EXPECT_EQ(lo.z, -4.0f);
    EXPECT_EQ(hi.x, 2.0f);
    EXPECT_EQ(hi.y, 5.0f);
    EXPECT_EQ(hi.z, -3.0f);
}
