#pragma once
// Ray tests against single primitives. The geometric core (CrossTriangle,
// WeighTriangle, CrossSphere, SphereUV) serves both the host traversal of a
// hierarchy (BVHTree::Intersect) and the device queries of the mesh renderers; the
// host tests below add the host's alpha cut-out and hit record: a ray in the
// hierarchy's space, the record of the nearest hit so far, and the material table.
//
// Both tests accept a hit at t in [tMin, tMax], reject it when the material's alpha
// (MaterialTable::GetAlpha) is exactly 0, and on acceptance shorten the ray's tMax
// to t. In closest-hit mode (shadow false) they also write the hit record; in
// shadow mode they leave it alone and skip materials of type AlphaWithPhong.
#include <cmath>
#include <cstdint>

#include "MorvaneAlgorithm/Device/HostDevice.h"
#include "MorvaneAlgorithm/Device/VectorMath.h"
#include "MorvaneAlgorithm/Device/VectorTypes.h"
#include "MorvaneAlgorithm/Material/MaterialTable.h"
#include "MorvaneAlgorithm/Shape/Primitive.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"

namespace MorvaneAlgorithm {

// A ray in a hierarchy's space. tMax is lowered to each accepted hit.
struct ShapeRay {
    float3 origin;
    float3 direction;
    float tMin;
    float tMax;
};

// The nearest hit: point, normal (interpolated for triangles, not normalised),
// texture coordinate, the material's alpha there and the material index.
struct ShapeHit {
    float3 point{0.0f, 0.0f, 0.0f};
    float3 normal{0.0f, 0.0f, 0.0f};
    float2 uv{0.0f, 0.0f};
    float alpha = 0.0f;
    int32_t materialIndex = 0;
};

namespace ShapeIntersectDetail {

struct Double3 {
    double x, y, z;
};

MV_HOST_DEVICE Double3 ToDouble(const float3& v) { return Double3{v.x, v.y, v.z}; }
MV_HOST_DEVICE Double3 Sub(const Double3& a, const Double3& b) { return Double3{a.x - b.x, a.y - b.y, a.z - b.z}; }
MV_HOST_DEVICE double Dot(const Double3& a, const Double3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
MV_HOST_DEVICE Double3 Cross(const Double3& a, const Double3& b) {
    return Double3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
MV_HOST_DEVICE double Length(const Double3& a) { return std::sqrt(Dot(a, a)); }
// A barycentric weight that is not a number counts as 0.
MV_HOST_DEVICE float Weight(double w) { return std::isnan(w) ? 0.0f : static_cast<float>(w); }

MV_HOST_DEVICE bool IsAlphaWithPhong(const MaterialTable& table, int32_t materialIndex) {
    return materialIndex >= 0 && static_cast<unsigned int>(materialIndex) < table.materialCount &&
           static_cast<unsigned int>(materialIndex) < MaterialTable::kMaxMaterials &&
           table.materials[materialIndex].type == MaterialType::AlphaWithPhong;
}

}  // namespace ShapeIntersectDetail

// ---- geometry shared by the host traversal and the device queries ----

// Where a ray (origin o, direction d) crosses a triangle within [tMin, tMax]: the
// plane hit with the normal N = (p1 − p0) × (p2 − p0) and all products in double
// precision, inside all three edges (points on an edge count as inside). A ray
// within 1e-8 of the plane's direction (|N·d| < 1e-8, so also a degenerate
// triangle) never crosses. On a crossing, t, the point P and N are set.
struct TriangleCrossing {
    double t;
    ShapeIntersectDetail::Double3 point;
    ShapeIntersectDetail::Double3 normal;
};

MV_HOST_DEVICE bool CrossTriangle(const float3& v0, const float3& v1, const float3& v2, const float3& origin,
                                  const float3& direction, float tMin, float tMax, TriangleCrossing& c) {
    using namespace ShapeIntersectDetail;
    const Double3 p0 = ToDouble(v0), p1 = ToDouble(v1), p2 = ToDouble(v2);
    const Double3 o = ToDouble(origin), d = ToDouble(direction);
    const Double3 n = Cross(Sub(p1, p0), Sub(p2, p0));
    const double den = Dot(n, d);
    if (std::fabs(den) < 1e-8) return false;
    const double t = (Dot(n, p0) - Dot(n, o)) / den;
    if (!(t >= tMin && t <= tMax)) return false;
    const Double3 p{o.x + t * d.x, o.y + t * d.y, o.z + t * d.z};
    if (Dot(n, Cross(Sub(p1, p0), Sub(p, p0))) < 0.0) return false;
    if (Dot(n, Cross(Sub(p2, p1), Sub(p, p1))) < 0.0) return false;
    if (Dot(n, Cross(Sub(p0, p2), Sub(p, p2))) < 0.0) return false;
    c.t = t;
    c.point = p;
    c.normal = n;
    return true;
}

MV_HOST_DEVICE bool CrossTriangle(const Triangle& tri, const float3& origin, const float3& direction, float tMin,
                                  float tMax, TriangleCrossing& c) {
    return CrossTriangle(tri.p0, tri.p1, tri.p2, origin, direction, tMin, tMax, c);
}

// Barycentric weights of a crossing point from the areas of the sub-triangles
// opposite each vertex over |N| (cross products in double precision); a weight that
// is not a number counts as 0.
struct TriangleWeights {
    float b0, b1, b2;
};

MV_HOST_DEVICE TriangleWeights WeighTriangle(const float3& v0, const float3& v1, const float3& v2,
                                             const TriangleCrossing& c) {
    using namespace ShapeIntersectDetail;
    const Double3 p0 = ToDouble(v0), p1 = ToDouble(v1), p2 = ToDouble(v2);
    const Double3& p = c.point;
    const double area = Length(c.normal);
    return TriangleWeights{Weight(Length(Cross(Sub(p1, p), Sub(p2, p))) / area),
                           Weight(Length(Cross(Sub(p0, p), Sub(p2, p))) / area),
                           Weight(Length(Cross(Sub(p0, p), Sub(p1, p))) / area)};
}

MV_HOST_DEVICE TriangleWeights WeighTriangle(const Triangle& tri, const TriangleCrossing& c) {
    return WeighTriangle(tri.p0, tri.p1, tri.p2, c);
}

MV_HOST_DEVICE float2 TriangleUV(const Triangle& tri, const TriangleWeights& w) {
    return w.b0 * tri.uv0 + w.b1 * tri.uv1 + w.b2 * tri.uv2;
}

// The nearer root of the sphere equation (direction d, not necessarily unit) inside
// [tMin, tMax], else the farther one; false when neither lies there.
MV_HOST_DEVICE bool CrossSphere(const Sphere& s, const float3& origin, const float3& d, float tMin, float tMax,
                                float& t) {
    const float3 oc = s.center - origin;
    const float h = dot(oc, d);
    const float a = dot(d, d);
    const float disc = h * h - a * (dot(oc, oc) - s.radius * s.radius);
    if (disc < 0.0f) return false;
    const float root = std::sqrt(disc);
    t = (h - root) / a;
    if (t >= tMin && t <= tMax) return true;
    t = (h + root) / a;
    return t >= tMin && t <= tMax;
}

// (u, v) of a sphere point from the unit vector n from the centre: u from its
// azimuth about y, v from its polar angle (bottom 0, top 1); a coordinate that is
// not a number becomes 0.
MV_HOST_DEVICE float2 SphereUV(const float3& n) {
    constexpr float kPi = 3.1415925f;
    constexpr float kTwoPi = 6.28318501f;
    float u = (std::atan2(-n.z, n.x) + kPi) / kTwoPi;
    float v = std::acos(-n.y) / kPi;
    if (std::isnan(u)) u = 0.0f;
    if (std::isnan(v)) v = 0.0f;
    return float2{u, v};
}

// ---- the host tests ----

// A crossing of the triangle (CrossTriangle) whose material alpha is not 0.
MV_HOST_DEVICE bool IntersectTriangle(const Triangle& tri, ShapeRay& ray, ShapeHit& hit, const MaterialTable& table,
                                      bool shadow) {
    using namespace ShapeIntersectDetail;
    if (shadow && IsAlphaWithPhong(table, tri.materialIndex)) return false;
    TriangleCrossing c;
    if (!CrossTriangle(tri, ray.origin, ray.direction, ray.tMin, ray.tMax, c)) return false;
    const TriangleWeights w = WeighTriangle(tri, c);
    const float2 uv = TriangleUV(tri, w);
    const float alpha = table.GetAlpha(tri.materialIndex, uv);
    if (alpha == 0.0f) return false;

    ray.tMax = static_cast<float>(c.t);
    if (!shadow) {
        hit.point = float3{static_cast<float>(c.point.x), static_cast<float>(c.point.y), static_cast<float>(c.point.z)};
        hit.uv = uv;
        hit.alpha = alpha;
        hit.normal = w.b0 * tri.normal0 + w.b1 * tri.normal1 + w.b2 * tri.normal2;
        hit.materialIndex = tri.materialIndex;
    }
    return true;
}

// A root of the sphere (CrossSphere) whose material alpha is not 0.
MV_HOST_DEVICE bool IntersectSphere(const Sphere& s, ShapeRay& ray, ShapeHit& hit, const MaterialTable& table,
                                    bool shadow) {
    using namespace ShapeIntersectDetail;
    if (shadow && IsAlphaWithPhong(table, s.materialIndex)) return false;
    float t = 0.0f;
    if (!CrossSphere(s, ray.origin, ray.direction, ray.tMin, ray.tMax, t)) return false;
    const float3 p = ray.origin + t * ray.direction;
    const float3 n = (p - s.center) / s.radius;
    const float2 uv = SphereUV(n);
    const float alpha = table.GetAlpha(s.materialIndex, uv);
    if (alpha == 0.0f) return false;

    ray.tMax = t;
    if (!shadow) {
        hit.point = p;
        hit.normal = n;
        hit.uv = uv;
        hit.alpha = alpha;
        hit.materialIndex = s.materialIndex;
    }
    return true;
}

}  // namespace MorvaneAlgorithm
