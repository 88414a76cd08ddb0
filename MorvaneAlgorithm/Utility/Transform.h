#pragma once
// Transform: a 4 x 4 float matrix kept with its inverse, for placing the volume,
// the lights, the camera and the shapes. Row-major; it maps column vectors, so a
// point (x, y, z) is the column (x, y, z, 1). Plain value code, usable in kernels.
#include <cmath>

#include "MorvaneAlgorithm/Device/HostDevice.h"
#include "MorvaneAlgorithm/Device/VectorTypes.h"

namespace MorvaneAlgorithm {

struct Matrix4x4 {
    float m[4][4];
};

MV_HOST_DEVICE Matrix4x4 IdentityMatrix() {
    Matrix4x4 r{};
    for (int i = 0; i < 4; ++i) r.m[i][i] = 1.0f;
    return r;
}

MV_HOST_DEVICE Matrix4x4 Multiply(const float a[4][4], const float b[4][4]) {
    Matrix4x4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + a[i][3] * b[3][j];
    return r;
}

MV_HOST_DEVICE Matrix4x4 Transpose(const float a[4][4]) {
    Matrix4x4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = a[j][i];
    return r;
}

// General inverse by Gauss-Jordan elimination with full pivoting. A singular
// matrix gives the identity and ok = false.
MV_HOST_DEVICE Matrix4x4 Inverse(const float mat[4][4], bool& ok) {
    int indxc[4], indxr[4];
    int ipiv[4] = {0, 0, 0, 0};
    Matrix4x4 w;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) w.m[i][j] = mat[i][j];
    float(&W)[4][4] = w.m;

    for (int i = 0; i < 4; ++i) {
        int irow = 0, icol = 0;
        float big = 0.0f;
        for (int j = 0; j < 4; ++j) {
            if (ipiv[j] == 1) continue;
            for (int k = 0; k < 4; ++k) {
                if (ipiv[k] == 0) {
                    if (std::fabs(W[j][k]) >= big) {
                        big = std::fabs(W[j][k]);
                        irow = j;
                        icol = k;
                    }
                } else if (ipiv[k] > 1) {
                    ok = false;
                    return IdentityMatrix();
                }
            }
        }
        ++ipiv[icol];
        if (irow != icol) {
            for (int k = 0; k < 4; ++k) {
                float t = W[irow][k];
                W[irow][k] = W[icol][k];
                W[icol][k] = t;
            }
        }
        indxr[i] = irow;
        indxc[i] = icol;
        if (W[icol][icol] == 0.0f) {
            ok = false;
            return IdentityMatrix();
        }
        const float pivinv = static_cast<float>(1.0 / static_cast<double>(W[icol][icol]));
        W[icol][icol] = 1.0f;
        for (int j = 0; j < 4; ++j) W[icol][j] *= pivinv;
        for (int j = 0; j < 4; ++j) {
            if (j == icol) continue;
            const float save = W[j][icol];
            W[j][icol] = 0.0f;
            for (int k = 0; k < 4; ++k) W[j][k] -= W[icol][k] * save;
        }
    }
    for (int j = 3; j >= 0; --j) {
        if (indxr[j] != indxc[j]) {
            for (int k = 0; k < 4; ++k) {
                float t = W[k][indxr[j]];
                W[k][indxr[j]] = W[k][indxc[j]];
                W[k][indxc[j]] = t;
            }
        }
    }
    ok = true;
    return w;
}

struct Transform {
    float m[4][4];
    float mInv[4][4];
    bool hasInverse;

    MV_HOST_DEVICE Transform() : m{}, mInv{}, hasInverse(true) {
        for (int i = 0; i < 4; ++i) m[i][i] = mInv[i][i] = 1.0f;
    }

    MV_HOST_DEVICE Transform(const Matrix4x4& mat, const Matrix4x4& inv) : hasInverse(true) {
        set(mat, inv);
    }

    // From a general matrix: the inverse is computed; hasInverse tells whether it exists.
    MV_HOST_DEVICE explicit Transform(const float mat[4][4]) : hasInverse(false) {
        bool ok = false;
        Matrix4x4 inv = Inverse(mat, ok);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                m[i][j] = mat[i][j];
                mInv[i][j] = inv.m[i][j];
            }
        hasInverse = ok;
    }

    MV_HOST_DEVICE void set(const Matrix4x4& mat, const Matrix4x4& inv) {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                m[i][j] = mat.m[i][j];
                mInv[i][j] = inv.m[i][j];
            }
    }

    // Applying A * B applies B first, then A.
    MV_HOST_DEVICE Transform operator*(const Transform& b) const {
        return Transform(Multiply(m, b.m), Multiply(b.mInv, mInv));
    }

    MV_HOST_DEVICE float3 ApplyToPoint(const float3& p) const {
        const float xp = m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3];
        const float yp = m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3];
        const float zp = m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3];
        const float wp = m[3][0] * p.x + m[3][1] * p.y + m[3][2] * p.z + m[3][3];
        if (wp == 1.0f) return float3{xp, yp, zp};
        const float inv = 1.0f / wp;
        return float3{xp * inv, yp * inv, zp * inv};
    }

    // The upper-left 3 × 3 block applied to a vector (no translation, no division).
    MV_HOST_DEVICE float3 ApplyToVector(const float3& v) const {
        return float3{m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                      m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
    }

    // A normal through the transpose of the inverse's upper-left 3 × 3 block (not
    // renormalised).
    MV_HOST_DEVICE float3 ApplyToNormal(const float3& n) const {
        return float3{mInv[0][0] * n.x + mInv[1][0] * n.y + mInv[2][0] * n.z,
                      mInv[0][1] * n.x + mInv[1][1] * n.y + mInv[2][1] * n.z,
                      mInv[0][2] * n.x + mInv[1][2] * n.y + mInv[2][2] * n.z};
    }

    // A ray record (origin, direction, tMin, tMax, flag) through the transform: the
    // origin as a point, the direction by the 3 × 3 block (not renormalised); the
    // range and the flag are kept.
    template <typename Ray>
    MV_HOST_DEVICE Ray ApplyToCameraRay(const Ray& r) const {
        Ray out = r;
        out.origin = ApplyToPoint(r.origin);
        out.direction = ApplyToVector(r.direction);
        return out;
    }

    // The inverse transform (matrices swapped).
    MV_HOST_DEVICE Transform Inverted() const { return Transform(Matrix4x4Of(mInv), Matrix4x4Of(m)); }

private:
    MV_HOST_DEVICE static Matrix4x4 Matrix4x4Of(const float a[4][4]) {
        Matrix4x4 r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) r.m[i][j] = a[i][j];
        return r;
    }
};

// Degrees to radians in single precision (the float nearest pi / 180).
constexpr float kDegreesToRadians = 0.017453292f;

// An angle in degrees brought into [-limit, limit] (limit 180 or 360) by whole
// turns, however many turns outside it lies. An angle inside comes back as it
// is; one less than a turn outside comes back exactly as one added or subtracted
// turn gives it (the remainder of fmod is exact).
MV_HOST_DEVICE float WrapDegrees(float degrees, float limit) {
    if (degrees >= -limit && degrees <= limit) return degrees;
    float wrapped = std::fmod(degrees, 360.0f);
    if (wrapped > limit) {
        wrapped -= 360.0f;
    } else if (wrapped < -limit) {
        wrapped += 360.0f;
    }
    return wrapped;
}

MV_HOST_DEVICE Transform RotateX(float degrees) {
    const float r = degrees * kDegreesToRadians;
    const float s = std::sin(r), c = std::cos(r);
    Matrix4x4 mat = IdentityMatrix();
    mat.m[1][1] = c;
    mat.m[1][2] = -s;
    mat.m[2][1] = s;
    mat.m[2][2] = c;
    return Transform(mat, Transpose(mat.m));
}

MV_HOST_DEVICE Transform RotateY(float degrees) {
    const float r = degrees * kDegreesToRadians;
    const float s = std::sin(r), c = std::cos(r);
    Matrix4x4 mat = IdentityMatrix();
    mat.m[0][0] = c;
    mat.m[0][2] = s;
    mat.m[2][0] = -s;
    mat.m[2][2] = c;
    return Transform(mat, Transpose(mat.m));
}

MV_HOST_DEVICE Transform Translate(const float3& d) {
    Matrix4x4 mat = IdentityMatrix(), inv = IdentityMatrix();
    mat.m[0][3] = d.x;
    mat.m[1][3] = d.y;
    mat.m[2][3] = d.z;
    inv.m[0][3] = -d.x;
    inv.m[1][3] = -d.y;
    inv.m[2][3] = -d.z;
    return Transform(mat, inv);
}

MV_HOST_DEVICE Transform Translate(float x, float y, float z) { return Translate(float3{x, y, z}); }

// Scaling along the axes: diag(x, y, z, 1), with the reciprocal factors as its
// inverse.
MV_HOST_DEVICE Transform Scale(float x, float y, float z) {
    Matrix4x4 mat = IdentityMatrix(), inv = IdentityMatrix();
    mat.m[0][0] = x;
    mat.m[1][1] = y;
    mat.m[2][2] = z;
    inv.m[0][0] = 1.0f / x;
    inv.m[1][1] = 1.0f / y;
    inv.m[2][2] = 1.0f / z;
    return Transform(mat, inv);
}

MV_HOST_DEVICE Transform Scale(const float3& s) { return Scale(s.x, s.y, s.z); }

// Rotation quaternion (x, y, z vector part, then w) of a transform's upper-left 3 x 3 block.
struct Quaternion {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;

    MV_HOST_DEVICE Quaternion() = default;
    MV_HOST_DEVICE explicit Quaternion(const Transform& t) {
        const float(&m)[4][4] = t.m;
        const float trace = m[0][0] + m[1][1] + m[2][2];
        if (trace > 0.0f) {
            float s = std::sqrt(trace + 1.0f);
            w = s / 2.0f;
            s = 0.5f / s;
            x = (m[2][1] - m[1][2]) * s;
            y = (m[0][2] - m[2][0]) * s;
            z = (m[1][0] - m[0][1]) * s;
        } else {
            const int nxt[3] = {1, 2, 0};
            float q[3];
            int i = 0;
            if (m[1][1] > m[0][0]) i = 1;
            if (m[2][2] > m[i][i]) i = 2;
            const int j = nxt[i];
            const int k = nxt[j];
            float s = std::sqrt((m[i][i] - (m[j][j] + m[k][k])) + 1.0f);
            q[i] = s * 0.5f;
            if (s != 0.0f) s = 0.5f / s;
            w = (m[k][j] - m[j][k]) * s;
            q[j] = (m[j][i] + m[i][j]) * s;
            q[k] = (m[k][i] + m[i][k]) * s;
            x = q[0];
            y = q[1];
            z = q[2];
        }
    }
};

struct Vector3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;

    MV_HOST_DEVICE float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    MV_HOST_DEVICE const float& operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    MV_HOST_DEVICE Vector3& operator+=(const Vector3& o) {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
};

MV_HOST_DEVICE float MinComponent(const Vector3& v) {
    const float a = v.y < v.x ? v.y : v.x;
    return v.z < a ? v.z : a;
}

}  // namespace MorvaneAlgorithm
