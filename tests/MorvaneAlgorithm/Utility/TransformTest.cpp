/*
 * Checks the transform builders, their products and inverses, point mapping, general 4×4
 * inversion, quaternion extraction, Vector3 access and scaling against values worked by hand. Each
 * test builds Transform or Matrix4x4 values and compares entries or mapped points: exactly where
 * the float arithmetic is exact, and within a tolerance where sine and cosine come in. The helpers
 * in the anonymous namespace do the entry-by-entry comparisons.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "MorvaneAlgorithm/Utility/Transform.h"

using namespace MorvaneAlgorithm;

namespace {

// Reports the row and column of each mismatch, so a failing inverse points straight at the wrong
// entry.
void expectMatrixNear(const float a[4][4], const float b[4][4], float tol) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(a[i][j], b[i][j], tol) << "at " << i << "," << j;
}

void expectPointNear(const float3& a, const float3& b, float tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Equal values in both matrices (a rotation by 0 holds -0 where the identity holds 0).
bool sameValues(const Transform& a, const Transform& b) {
    // Uses != rather than a bitwise compare, so a -0 entry equals a 0 entry; both m and mInv must
    // match.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (a.m[i][j] != b.m[i][j] || a.mInv[i][j] != b.mInv[i][j]) return false;
    // The flag must agree too, so a transform marked singular never equals the identity.
    return a.hasInverse == b.hasInverse;
}

}  // namespace

TEST(Transform, ZeroBuildersEqualTheDefault) {
    const Transform id;
    EXPECT_TRUE(id.hasInverse);
    EXPECT_TRUE(sameValues(RotateX(0), id));
    EXPECT_TRUE(sameValues(RotateY(0), id));
    EXPECT_TRUE(sameValues(Translate(0, 0, 0), id));
}

TEST(Transform, RotationsTurnCounterClockwise) {
    // X rotation takes +y to +z and Y rotation takes +z to +x, which fixes the sign convention of
    // each builder.
    expectPointNear(RotateX(90).ApplyToPoint({0, 1, 0}), {0, 0, 1}, 1e-6f);
    expectPointNear(RotateY(90).ApplyToPoint({0, 0, 1}), {1, 0, 0}, 1e-6f);
    // The degree factor is the float nearest pi / 180.
    uint32_t bits;
    std::memcpy(&bits, &kDegreesToRadians, 4);
    EXPECT_EQ(bits, 0x3C8EFA35u);
    // Inverses of the builders are transposes / negations.
    const Transform r = RotateX(33);
    // For a pure rotation the stored inverse is the transpose, and it is compared exactly.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(r.mInv[i][j], r.m[j][i]);
}

TEST(Transform, ProductAppliesRightOperandFirst) {
    // Trace: RotateY(90) turns (0,0,1) into (1,0,0), then the translation gives (11,20,30); the
    // other order would give (10,20,31).
    const Transform t = Translate(10, 20, 30) * RotateY(90);
    const float3 p = t.ApplyToPoint({0, 0, 1});
    expectPointNear(p, {11, 20, 30}, 1e-5f);
    // mInv maps the result back.
    const float3 back = t.Inverted().ApplyToPoint(p);
    expectPointNear(back, {0, 0, 1}, 1e-5f);
    // RotateX(a) * RotateY(b) turns about Y first.
    expectPointNear((RotateX(90) * RotateY(90)).ApplyToPoint({0, 0, 1}), {1, 0, 0}, 1e-6f);
    // Trace: RotateX(90) turns (0,1,0) into (0,0,1), then RotateY(90) turns that into (1,0,0).
    expectPointNear((RotateY(90) * RotateX(90)).ApplyToPoint({0, 1, 0}), {1, 0, 0}, 1e-6f);
}

TEST(Transform, ApplyToPointDividesOnlyWhenWIsNotOne) {
    // An affine matrix never divides: huge coordinates keep their exact value.
    const Transform t = Translate(0.5f, 0, 0);
    // In float, 1e30f + 0.5f is 1e30f, so exact equality holds only if x goes through no further
    // operation that could perturb it.
    EXPECT_EQ(t.ApplyToPoint({1e30f, 0, 0}).x, 1e30f + 0.5f);

    // The last row copies z into w, so (2,4,2) gets w = 2 and divides to exactly (1,2,1).
    float proj[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}};  // w = z
    const Transform p(proj);
    expectPointNear(p.ApplyToPoint({2, 4, 2}), {1, 2, 1}, 0);
    // With z = 0 the divisor w is 0, and x = 1 / 0 becomes infinity.
    const float3 atZero = p.ApplyToPoint({1, 1, 0});
    EXPECT_TRUE(std::isinf(atZero.x));
}

TEST(Transform, InverseOfGeneralMatrices) {
    bool ok = false;
    const Matrix4x4 id = IdentityMatrix();
    const Matrix4x4 idInv = Inverse(id.m, ok);
    EXPECT_TRUE(ok);
    expectMatrixNear(idInv.m, id.m, 0);

    // A row permutation inverts to its transpose.
    float perm[4][4] = {{0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}};
    // A permutation matrix is orthogonal, so its inverse equals its transpose with zero tolerance.
    const Matrix4x4 permInv = Inverse(perm, ok);
    EXPECT_TRUE(ok);
    const Matrix4x4 permT = Transpose(perm);
    expectMatrixNear(permInv.m, permT.m, 0);

    // A general matrix: M * inverse(M) = I.
    float g[4][4] = {{2, 0.5f, -1, 3}, {0.25f, 4, 1, -2}, {1, -1, 3, 0.5f}, {0, 0.1f, 0.2f, 1}};
    const Matrix4x4 gInv = Inverse(g, ok);
    EXPECT_TRUE(ok);
    // Multiplying back to the identity checks the inverse without working it out by hand.
    const Matrix4x4 prod = Multiply(g, gInv.m);
    expectMatrixNear(prod.m, id.m, 1e-5f);

    // The inverse of a rigid transform built generally matches its builder's inverse.
    const Transform rigid = Translate(3, -4, 5) * RotateX(30) * RotateY(-70);
    // Compares the general Inverse of the composed matrix with the mInv that the product assembled
    // from the builders' inverses.
    const Matrix4x4 rInv = Inverse(rigid.m, ok);
    EXPECT_TRUE(ok);
    expectMatrixNear(rInv.m, rigid.mInv, 1e-5f);
}

TEST(Transform, SingularMatricesGiveIdentityAndFalse) {
    float zeroRow[4][4] = {{1, 2, 3, 4}, {0, 0, 0, 0}, {5, 6, 7, 8}, {1, 0, 1, 0}};
    float zeroCol[4][4] = {{1, 0, 3, 4}, {2, 0, 7, 1}, {5, 0, 7, 8}, {1, 0, 1, 0}};
    float rankTwo[4][4] = {{1, 2, 3, 4}, {2, 4, 6, 8}, {0, 1, 0, 1}, {0, 2, 0, 2}};
    const Matrix4x4 id = IdentityMatrix();
    // Each matrix is singular: one has a zero row, one a zero column, and in the third row 2 is
    // twice row 1 and row 4 is twice row 3.
    for (auto* m : {zeroRow, zeroCol, rankTwo}) {
        // Starts true, so the test can see Inverse clear it.
        bool ok = true;
        const Matrix4x4 r = Inverse(m, ok);
        EXPECT_FALSE(ok);
        expectMatrixNear(r.m, id.m, 0);
    }
    const Transform fromSingular(zeroRow);
    EXPECT_FALSE(fromSingular.hasInverse);
    // The product always claims an inverse.
    EXPECT_TRUE((fromSingular * Transform()).hasInverse);
}

TEST(Transform, Quaternions) {
    // The identity rotation gives the unit quaternion (0, 0, 0, 1), compared exactly.
    const Quaternion q0{Transform()};
    EXPECT_EQ(q0.x, 0.0f);
    EXPECT_EQ(q0.y, 0.0f);
    EXPECT_EQ(q0.z, 0.0f);
    EXPECT_EQ(q0.w, 1.0f);

    // The 3×3 trace is −1, so w is 0 and the expected result is (1, 0, 0, 0).
    float halfTurnX[4][4] = {{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}};
    const Quaternion q1{Transform(halfTurnX)};
    EXPECT_FLOAT_EQ(q1.x, 1.0f);
    EXPECT_FLOAT_EQ(q1.y, 0.0f);
    EXPECT_FLOAT_EQ(q1.z, 0.0f);
    EXPECT_FLOAT_EQ(q1.w, 0.0f);

    // A quarter turn about Y: (0, sin 45, 0, cos 45).
    const Quaternion q2{RotateY(90)};
    EXPECT_NEAR(q2.x, 0.0f, 1e-6f);
    EXPECT_NEAR(q2.y, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(q2.z, 0.0f, 1e-6f);
    EXPECT_NEAR(q2.w, std::sqrt(0.5f), 1e-6f);

    // A half turn about Z goes through the second branch with i = 2.
    const Quaternion q3{RotateX(180) * RotateY(180)};
    // The product is diag(−1, −1, 1), a half turn about Z; only |z| is checked because q and −q
    // are the same rotation.
    EXPECT_NEAR(std::fabs(q3.z), 1.0f, 1e-6f);
    EXPECT_NEAR(q3.w, 0.0f, 1e-6f);
}

TEST(Transform, Vector3Operations) {
    Vector3 v{1, 2, 3};
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[1], 2.0f);
    // Indices 2, 3 and −1 all read z, and the write below shows that −1 reaches z for writes as
    // well.
    for (int i : {2, 3, -1}) EXPECT_EQ(v[i], 3.0f);
    v[-1] = 9.0f;
    EXPECT_EQ(v.z, 9.0f);
    // += returns v itself, so chained updates act on the same object.
    Vector3& r = (v += Vector3{1, 1, 1});
    EXPECT_EQ(&r, &v);
    EXPECT_EQ(v.x, 2.0f);
    EXPECT_EQ(v.z, 10.0f);
    // The two cases put the minimum in y and then in z.
    EXPECT_EQ(MinComponent(Vector3{3, 1, 2}), 1.0f);
    EXPECT_EQ(MinComponent(Vector3{3, 4, 2}), 2.0f);
}

TEST(Transform, ScaleCarriesTheReciprocalsAsInverse) {
    const Transform s = Scale(2.0f, 4.0f, 0.5f);
    EXPECT_TRUE(s.hasInverse);
    // Zero tolerance: scaling by 2, 4 and 0.5 is exact in float.
    expectPointNear(s.ApplyToPoint({1, 1, 1}), {2, 4, 0.5f}, 0.0f);
    const float inv[4][4] = {{0.5f, 0, 0, 0}, {0, 0.25f, 0, 0}, {0, 0, 2.0f, 0}, {0, 0, 0, 1}};
    // The reciprocals 1/2, 1/4 and 2 are powers of two, so the inverse diagonal is exact.
    expectMatrixNear(s.mInv, inv, 0.0f);
    // Unit scaling must match the default in matrix, inverse and flag.
    EXPECT_TRUE(sameValues(Scale(1, 1, 1), Transform()));
}
