#pragma once
// The two shape queries of the mesh renderers on the device, over every shown
// aggregate of the scene's shape container, each hierarchy drawn once per instance:
// IntersectMeshes, the nearest hit of a ray, and MeshOccluded, the visibility of a
// shadow segment. Both walk the flattened hierarchies depth first with a 64-entry
// per-thread stack, nearer child first, honour each aggregate's edge display and
// cut away surface parts whose material alpha is exactly 0. A tree built for the
// device is walked through its wide form, its leaf groups and its triangles'
// vertex array (bvhTree.h), which visit the same leaves in the same order with
// fewer dependent memory reads; the results are those of the binary walk, bit for
// bit. Wide node and leaf group boxes are tested with AVX2 where the CPU has it
// (chosen once per process, SetMeshWalkAvx2), with the same bits as the four-lane
// path.
//
// The triangle and sphere geometry is the host traversal's (ShapeIntersect.h);
// what differs here is the edge display, the alpha read from image maps, and the
// way shadow rays treat AlphaWithPhong surfaces.
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif
#if defined(__x86_64__) && !defined(__CUDA_ARCH__)
#include <immintrin.h>
#define MV_MESH_WALK_AVX2 1
#endif

#include "MorvaneAlgorithm/Device/HostDevice.h"
#include "MorvaneAlgorithm/Device/VectorMath.h"
#include "MorvaneAlgorithm/Material/MaterialTable.h"
#include "MorvaneAlgorithm/Shape/ShapeContainer.h"
#include "MorvaneAlgorithm/Shape/ShapeIntersect.h"
#include "MorvaneAlgorithm/Shape/bvhTree.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Visualizer/CameraRay.h"
#include "MorvaneAlgorithm/Visualizer/MeshMaterials.h"

namespace MorvaneAlgorithm {

// The nearest surface hit of a ray, in the ray's space.
struct MeshHit {
    bool hit;
    float t;               // distance along the query ray
    float3 point;
    float3 normal;         // unit shading normal
    float2 uv;
    int32_t materialIndex;
    bool isEdge;           // the hit lies on a displayed mesh edge
    float3 edgeColor;      // the aggregate's edge colour, valid when isEdge
};

// Squared distance from a mesh edge below which a hit counts as on the edge.
constexpr double kEdgeDistanceSquared = 1e-6;
// Where shadow segments start.
constexpr float kShadowRayStart = 0.001f;

// How a primitive test is used: the nearest hit, or a shadow segment.
enum class MeshQuery { Nearest, Shadow };

// What a walk counts: node boxes tested and primitives tested. The queries count
// nothing; the traversal benchmark passes WalkCounts.
struct NoWalkCounts {
    MV_HOST_DEVICE void Node() {}
    MV_HOST_DEVICE void Primitive() {}
};
struct WalkCounts {
    uint64_t nodes = 0;
    uint64_t primitives = 0;
    MV_HOST_DEVICE void Node() { ++nodes; }
    MV_HOST_DEVICE void Primitive() { ++primitives; }
};

namespace MeshIntersectionDetail {

// Squared distance of p from the segment a–b (the projection clamped to the ends),
// in double precision.
MV_HOST_DEVICE double SegmentDistanceSquared(const ShapeIntersectDetail::Double3& a,
                                             const ShapeIntersectDetail::Double3& b,
                                             const ShapeIntersectDetail::Double3& p) {
    using namespace ShapeIntersectDetail;
    const Double3 ab = Sub(b, a), ap = Sub(p, a);
    const double len2 = Dot(ab, ab);
    double s = len2 > 0.0 ? Dot(ab, ap) / len2 : 0.0;
    s = s < 0.0 ? 0.0 : (s > 1.0 ? 1.0 : s);
    const Double3 q{a.x + s * ab.x - p.x, a.y + s * ab.y - p.y, a.z + s * ab.z - p.z};
    return Dot(q, q);
}

MV_HOST_DEVICE bool NearEdge(const Triangle& tri, const ShapeIntersectDetail::Double3& p) {
    using namespace ShapeIntersectDetail;
    const Double3 p0 = ToDouble(tri.p0), p1 = ToDouble(tri.p1), p2 = ToDouble(tri.p2);
    return SegmentDistanceSquared(p0, p1, p) < kEdgeDistanceSquared ||
           SegmentDistanceSquared(p1, p2, p) < kEdgeDistanceSquared ||
           SegmentDistanceSquared(p2, p0, p) < kEdgeDistanceSquared;
}

}  // namespace MeshIntersectionDetail

namespace MeshIntersectionDetail {
// What a nearest hit on a triangle adds to its distance and edge flag: the point,
// the normal blended from the vertex normals with the weights w, the texture
// coordinates and the material.
MV_FORCE_INLINE void NearestHitDetails(const Triangle& tri, const TriangleCrossing& c, const TriangleWeights& w,
                                       const float2& uv, int32_t materialIndex, MeshHit& hit) {
    hit.point = float3{static_cast<float>(c.point.x), static_cast<float>(c.point.y), static_cast<float>(c.point.z)};
    hit.normal = w.b0 * tri.normal0 + w.b1 * tri.normal1 + w.b2 * tri.normal2;
    hit.uv = uv;
    hit.materialIndex = materialIndex;
}
}  // namespace MeshIntersectionDetail

// One triangle against an instance-space ray (unit direction) within
// [ray.tMin, nearest]: the crossing of the host test, then the edge display
// (OnlyEdge keeps only hits within √1e-6 of an edge, as edge hits; MeshAndEdge
// marks such hits; other modes never), then the alpha cut-out (alpha exactly 0
// rejects). On acceptance `alpha` holds the material's alpha there and `hit` the
// t, point, interpolated normal (not normalised), uv, material and edge state; in
// shadow mode only t and the edge state are written.
//
// AcceptTriangle is the part after the crossing, for walks that find the crossing
// from the triangle's vertices alone.
template <MeshQuery Mode = MeshQuery::Nearest>
MV_HOST_DEVICE bool AcceptTriangle(const Triangle& tri, const TriangleCrossing& c, int32_t edgeMode,
                                   const MaterialTable& table, MeshHit& hit, float& alpha) {
    bool isEdge = false;
    if (edgeMode == MeshEdgeMode::OnlyEdge || edgeMode == MeshEdgeMode::MeshAndEdge) {
        isEdge = MeshIntersectionDetail::NearEdge(tri, c.point);
        if (!isEdge && edgeMode == MeshEdgeMode::OnlyEdge) return false;
    }
    const TriangleWeights w = WeighTriangle(tri, c);
    const float2 uv = TriangleUV(tri, w);
    alpha = MaterialAlpha(table, tri.materialIndex, uv);
    if (alpha == 0.0f) return false;
    hit.t = static_cast<float>(c.t);
    hit.isEdge = isEdge;
    if constexpr (Mode == MeshQuery::Nearest)
        MeshIntersectionDetail::NearestHitDetails(tri, c, w, uv, tri.materialIndex, hit);
    return true;
}

template <MeshQuery Mode = MeshQuery::Nearest>
MV_HOST_DEVICE bool IntersectTriangle(const CameraRay& ray, const Triangle& tri, float nearest, int32_t edgeMode,
                                      const MaterialTable& table, MeshHit& hit, float& alpha) {
    TriangleCrossing c;
    if (!CrossTriangle(tri, ray.origin, ray.direction, ray.tMin, nearest, c)) return false;
    return AcceptTriangle<Mode>(tri, c, edgeMode, table, hit, alpha);
}

// One sphere against an instance-space ray within [ray.tMin, nearest]: the root of
// the host test, the normal (P − c)/r, the uv of its direction, the alpha cut-out.
// Never an edge hit.
template <MeshQuery Mode = MeshQuery::Nearest>
MV_HOST_DEVICE bool IntersectSphere(const CameraRay& ray, const Sphere& s, float nearest, const MaterialTable& table,
                                    MeshHit& hit) {
    float t = 0.0f;
    if (!CrossSphere(s, ray.origin, ray.direction, ray.tMin, nearest, t)) return false;
    const float3 p = ray.origin + t * ray.direction;
    const float3 n = (p - s.center) / s.radius;
    const float2 uv = SphereUV(n);
    if (MaterialAlpha(table, s.materialIndex, uv) == 0.0f) return false;
    hit.t = t;
    hit.isEdge = false;
    if constexpr (Mode == MeshQuery::Nearest) {
        hit.point = p;
        hit.normal = n;
        hit.uv = uv;
        hit.materialIndex = s.materialIndex;
    }
    return true;
}

// ---- the walk ----------------------------------------------------------------------------

#if defined(MV_MESH_WALK_AVX2)
// Whether wide nodes and leaf groups are tested eight boxes at a time with AVX2:
// set once per process from the CPU. Tests switch it off to compare with the
// four-lane path (SetMeshWalkAvx2); both give the same bits.
inline bool g_MeshWalkAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

// Whether wide nodes and leaf groups are tested with AVX2.
inline bool MeshWalkUsesAvx2() {
#if defined(MV_MESH_WALK_AVX2)
    return g_MeshWalkAvx2;
#else
    return false;
#endif
}

// Forces wide node and leaf group tests onto the four-lane path (false) or back
// to AVX2 where the CPU has it (true); for tests. Returns whether AVX2 is in use afterwards.
inline bool SetMeshWalkAvx2(bool use) {
#if defined(MV_MESH_WALK_AVX2)
    __builtin_cpu_init();
    g_MeshWalkAvx2 = use && __builtin_cpu_supports("avx2") != 0;
    return g_MeshWalkAvx2;
#else
    (void)use;
    return false;
#endif
}

namespace MeshIntersectionDetail {

// The ray of instance j in its tree's space: the origin through the instance's
// inverse as a point, the direction through its 3 × 3 block and normalised.
// `scale` is the length of that direction before normalising: the tree-space
// distance of one unit along the ray, by which distances along the ray (its
// range, the nearest hit so far) are carried into the tree's space and back. A
// rigid instance (scale within 1e-6 of 1) keeps them as they are.
MV_HOST_DEVICE CameraRay InstanceRay(const CameraRay& ray, const Transform& inverse, float& scale) {
    CameraRay r = ray;
    r.origin = inverse.ApplyToPoint(ray.origin);
    // normalizeOrZero with its length kept.
    const float3 d = inverse.ApplyToVector(ray.direction);
    const float lengthSquared = d.x * d.x + d.y * d.y + d.z * d.z;
    scale = sqrtf(lengthSquared);
    if (lengthSquared == 0.0f) {
        r.direction = float3{0.0f, 0.0f, 0.0f};
    } else {
        const float inv = 1.0f / scale;
        r.direction = float3{d.x * inv, d.y * inv, d.z * inv};
    }
    if (std::fabs(scale - 1.0f) <= 1e-6f) scale = 1.0f;
    r.tMin = ray.tMin * scale;
    r.tMax = ray.tMax * scale;
    return r;
}

// Precomputed per instance ray: the inverse direction and its signs.
struct SlabRay {
    float3 origin;
    float3 invDir;
    int dirIsNeg[3];
};

MV_HOST_DEVICE SlabRay MakeSlabRay(const CameraRay& r) {
    SlabRay s;
    s.origin = r.origin;
    s.invDir = float3{1.0f / r.direction.x, 1.0f / r.direction.y, 1.0f / r.direction.z};
    s.dirIsNeg[0] = s.invDir.x < 0.0f;
    s.dirIsNeg[1] = s.invDir.y < 0.0f;
    s.dirIsNeg[2] = s.invDir.z < 0.0f;
    return s;
}

// A hint to start loading the cache line at p (nothing on a GPU).
MV_FORCE_INLINE void Prefetch(const void* p) {
#if !defined(__CUDA_ARCH__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// The slab span of a node box: false when the ray's line misses it, else the
// entry t0 and exit t1.
MV_FORCE_INLINE bool SlabSpan(const Bounds3& b, const SlabRay& r, float& t0, float& t1) {
    const float3& o = r.origin;
    const float3& inv = r.invDir;
    t0 = ((r.dirIsNeg[0] ? b.Max.x : b.Min.x) - o.x) * inv.x;
    t1 = ((r.dirIsNeg[0] ? b.Min.x : b.Max.x) - o.x) * inv.x;
    const float ty0 = ((r.dirIsNeg[1] ? b.Max.y : b.Min.y) - o.y) * inv.y;
    const float ty1 = ((r.dirIsNeg[1] ? b.Min.y : b.Max.y) - o.y) * inv.y;
    if (t0 > ty1 || ty0 > t1) return false;
    t0 = ty0 > t0 ? ty0 : t0;
    t1 = ty1 < t1 ? ty1 : t1;
    const float tz0 = ((r.dirIsNeg[2] ? b.Max.z : b.Min.z) - o.z) * inv.z;
    const float tz1 = ((r.dirIsNeg[2] ? b.Min.z : b.Max.z) - o.z) * inv.z;
    if (t0 > tz1 || tz0 > t1) return false;
    t0 = tz0 > t0 ? tz0 : t0;
    t1 = tz1 < t1 ? tz1 : t1;
    return true;
}

// The slab test of a node box: entered when the entry lies before `nearest` and
// the exit after 0.
MV_FORCE_INLINE bool EnterNode(const Bounds3& b, const SlabRay& r, float nearest) {
    float t0 = 0.0f, t1 = 0.0f;
    return SlabSpan(b, r, t0, t1) && t0 < nearest && t1 > 0.0f;
}

#if defined(__SSE2__)
// The slab tests of four boxes given per axis (lanes: boxes), each giving exactly
// what EnterNode gives for its box (the same operations in the same order, four
// lanes at a time): the mask of entered boxes, and each box's entry t0.
MV_FORCE_INLINE unsigned EnterBoxes4(__m128 lox, __m128 loy, __m128 loz, __m128 hix, __m128 hiy, __m128 hiz,
                                     const SlabRay& r, float nearest, float* t0Out) {
    const __m128 ox = _mm_set1_ps(r.origin.x), oy = _mm_set1_ps(r.origin.y), oz = _mm_set1_ps(r.origin.z);
    const __m128 ix = _mm_set1_ps(r.invDir.x), iy = _mm_set1_ps(r.invDir.y), iz = _mm_set1_ps(r.invDir.z);
    const bool nx = r.dirIsNeg[0] != 0, ny = r.dirIsNeg[1] != 0, nz = r.dirIsNeg[2] != 0;
    __m128 t0 = _mm_mul_ps(_mm_sub_ps(nx ? hix : lox, ox), ix);
    __m128 t1 = _mm_mul_ps(_mm_sub_ps(nx ? lox : hix, ox), ix);
    const __m128 ty0 = _mm_mul_ps(_mm_sub_ps(ny ? hiy : loy, oy), iy);
    const __m128 ty1 = _mm_mul_ps(_mm_sub_ps(ny ? loy : hiy, oy), iy);
    __m128 miss = _mm_or_ps(_mm_cmpgt_ps(t0, ty1), _mm_cmpgt_ps(ty0, t1));
    t0 = _mm_max_ps(ty0, t0);  // ty0 > t0 ? ty0 : t0
    t1 = _mm_min_ps(ty1, t1);  // ty1 < t1 ? ty1 : t1
    const __m128 tz0 = _mm_mul_ps(_mm_sub_ps(nz ? hiz : loz, oz), iz);
    const __m128 tz1 = _mm_mul_ps(_mm_sub_ps(nz ? loz : hiz, oz), iz);
    miss = _mm_or_ps(miss, _mm_or_ps(_mm_cmpgt_ps(t0, tz1), _mm_cmpgt_ps(tz0, t1)));
    t0 = _mm_max_ps(tz0, t0);
    t1 = _mm_min_ps(tz1, t1);
    const __m128 enter =
        _mm_andnot_ps(miss, _mm_and_ps(_mm_cmplt_ps(t0, _mm_set1_ps(nearest)), _mm_cmpgt_ps(t1, _mm_setzero_ps())));
    _mm_storeu_ps(t0Out, t0);
    return static_cast<unsigned>(_mm_movemask_ps(enter));
}
#endif

// Boxes stored per axis in chunks of eight: the minima along axis a of chunk c
// are the eight floats at base + c * ChunkBytes + a * RowBytes (32-byte aligned),
// the maxima HiOffset bytes further on.
template <int32_t ChunkBytes, int32_t RowBytes, int32_t HiOffset>
struct BoxRows {
    const char* base;
    MV_FORCE_INLINE const float* Lo(int32_t c, int a) const {
        return reinterpret_cast<const float*>(base + c * ChunkBytes + a * RowBytes);
    }
    MV_FORCE_INLINE const float* Hi(int32_t c, int a) const {
        return reinterpret_cast<const float*>(base + c * ChunkBytes + a * RowBytes + HiOffset);
    }
};
// A wide node's slot boxes, and the blocks of leaf boxes.
using SlotRows = BoxRows<8 * sizeof(float), sizeof(WideBVHNode::lo[0]), sizeof(WideBVHNode::lo)>;
using LeafRows = BoxRows<sizeof(LeafBoxBlock), sizeof(LeafBoxBlock::lo[0]), sizeof(LeafBoxBlock::lo)>;

#if defined(MV_MESH_WALK_AVX2)
// The slab tests of `chunks` chunks of boxes, eight at a time: the same
// operations per box, in the same order, as the four-lane path (the target has no
// fused multiply-add, so none is formed). As EnterBoxRows.
template <typename Rows>
__attribute__((target("avx2"))) inline unsigned EnterBoxRowsAvx2(const Rows& rows, int32_t chunks, const SlabRay& r,
                                                                  float nearest, float* t0Out) {
    const __m256 ox = _mm256_set1_ps(r.origin.x), oy = _mm256_set1_ps(r.origin.y), oz = _mm256_set1_ps(r.origin.z);
    const __m256 ix = _mm256_set1_ps(r.invDir.x), iy = _mm256_set1_ps(r.invDir.y), iz = _mm256_set1_ps(r.invDir.z);
    const __m256 limit = _mm256_set1_ps(nearest), zero = _mm256_setzero_ps();
    const int nx = r.dirIsNeg[0] != 0, ny = r.dirIsNeg[1] != 0, nz = r.dirIsNeg[2] != 0;
    unsigned mask = 0;
    for (int32_t c = 0; c < chunks; ++c) {
        __m256 t0 = _mm256_mul_ps(_mm256_sub_ps(_mm256_load_ps(nx ? rows.Hi(c, 0) : rows.Lo(c, 0)), ox), ix);
        __m256 t1 = _mm256_mul_ps(_mm256_sub_ps(_mm256_load_ps(nx ? rows.Lo(c, 0) : rows.Hi(c, 0)), ox), ix);
        const __m256 ty0 = _mm256_mul_ps(_mm256_sub_ps(_mm256_load_ps(ny ? rows.Hi(c, 1) : rows.Lo(c, 1)), oy), iy);
        const __m256 ty1 = _mm256_mul_ps(_mm256_sub_ps(_mm256_load_ps(ny ? rows.Lo(c, 1) : rows.Hi(c, 1)), oy), iy);
        __m256 miss = _mm256_or_ps(_mm256_cmp_ps(t0, ty1, _CMP_GT_OQ), _mm256_cmp_ps(ty0, t1, _CMP_GT_OQ));
        t0 = _mm256_max_ps(ty0, t0);
        t1 = _mm256_min_ps(ty1, t1);
        const __m256 tz0 = _mm256_mul_ps(_mm256_sub_ps(_mm256_load_ps(nz ? rows.Hi(c, 2) : rows.Lo(c, 2)), oz), iz);
        const __m256 tz1 = _mm256_mul_ps(_mm256_sub_ps(_mm256_load_ps(nz ? rows.Lo(c, 2) : rows.Hi(c, 2)), oz), iz);
        miss = _mm256_or_ps(miss, _mm256_or_ps(_mm256_cmp_ps(t0, tz1, _CMP_GT_OQ), _mm256_cmp_ps(tz0, t1, _CMP_GT_OQ)));
        t0 = _mm256_max_ps(tz0, t0);
        t1 = _mm256_min_ps(tz1, t1);
        const __m256 enter = _mm256_andnot_ps(
            miss, _mm256_and_ps(_mm256_cmp_ps(t0, limit, _CMP_LT_OQ), _mm256_cmp_ps(t1, zero, _CMP_GT_OQ)));
        _mm256_storeu_ps(t0Out + 8 * c, t0);
        mask |= static_cast<unsigned>(_mm256_movemask_ps(enter)) << (8 * c);
    }
    return mask;
}
#endif

// The slab tests of `chunks` chunks of eight boxes (four at most), each box as
// EnterNode tests it: the mask of entered boxes (bit 8c + k: box k of chunk c),
// and their entries in t0Out (the same places).
template <typename Rows>
MV_FORCE_INLINE unsigned EnterBoxRows(const Rows& rows, int32_t chunks, const SlabRay& r, float nearest,
                                      float* t0Out) {
#if defined(MV_MESH_WALK_AVX2)
    if (g_MeshWalkAvx2) return EnterBoxRowsAvx2(rows, chunks, r, nearest, t0Out);
#endif
    unsigned mask = 0;
    for (int32_t c = 0; c < chunks; ++c) {
        for (int h = 0; h < 8; h += 4) {
            const int lane = 8 * c + h;
#if defined(__SSE2__)
            mask |= EnterBoxes4(_mm_load_ps(rows.Lo(c, 0) + h), _mm_load_ps(rows.Lo(c, 1) + h),
                                _mm_load_ps(rows.Lo(c, 2) + h), _mm_load_ps(rows.Hi(c, 0) + h),
                                _mm_load_ps(rows.Hi(c, 1) + h), _mm_load_ps(rows.Hi(c, 2) + h), r, nearest,
                                t0Out + lane)
                    << lane;
#else
            for (int q = 0; q < 4; ++q) {
                const int k = h + q;
                const Bounds3 box(float3{rows.Lo(c, 0)[k], rows.Lo(c, 1)[k], rows.Lo(c, 2)[k]},
                                  float3{rows.Hi(c, 0)[k], rows.Hi(c, 1)[k], rows.Hi(c, 2)[k]});
                float t1 = 0.0f;
                if (SlabSpan(box, r, t0Out[lane + q], t1) && t0Out[lane + q] < nearest && t1 > 0.0f)
                    mask |= 1u << (lane + q);
            }
#endif
        }
    }
    return mask;
}

// The slab tests of the slots of a wide node (EnterNode per slot box): the mask
// of entered used slots, and each slot's entry t0.
MV_FORCE_INLINE unsigned EnterSlots(const WideBVHNode& n, const SlabRay& r, float nearest, float* t0Out) {
    static_assert(kWideSlots % 8 == 0 && kWideSlots <= 32);
    const SlotRows rows{reinterpret_cast<const char*>(&n)};
    return EnterBoxRows(rows, kWideSlots / 8, r, nearest, t0Out) & n.used & 0xFFFFu;
}

// The slab tests of the leaf boxes of a leaf group, the `count` triangles from
// `first` (LeafBoxBlock), each as EnterNode tests it. The blocks the group spans
// are tested whole: t0Out receives their entries (24 at most), so that leaf j's
// entry is t0Out[j + first % 8]; returns the mask of entered leaves (bit j).
MV_FORCE_INLINE unsigned EnterGroup(const LeafBoxBlock* boxes, int32_t first, int32_t count, const SlabRay& r,
                                    float nearest, float* t0Out) {
    const int32_t b0 = first / 8, b1 = (first + count - 1) / 8;
    const LeafRows rows{reinterpret_cast<const char*>(boxes + b0)};
    const unsigned mask = EnterBoxRows(rows, b1 - b0 + 1, r, nearest, t0Out);
    return (mask >> (first % 8)) & ((1u << count) - 1u);
}

// The visit keys (GroupVisitKey) of the members in `enter` (bit j: member j),
// whose paths path(j) gives: the mask of their keys, with byKey[key] the member.
template <typename Path>
MV_FORCE_INLINE unsigned VisitKeys(unsigned enter, uint32_t negativeAxes, Path&& path, uint8_t byKey[16]) {
    unsigned keys = 0;
    for (unsigned m = enter; m != 0; m &= m - 1u) {
        const int j = __builtin_ctz(m);
        const uint32_t key = GroupVisitKey(path(j), negativeAxes);
        byKey[key] = static_cast<uint8_t>(j);
        keys |= 1u << key;
    }
    return keys;
}

// The leaves of the leaf group of `count` triangles from `first`, as the binary
// walk visits them: each entered leaf whose entry still lies before `nearest` at
// its turn, in the order of their visit keys (GroupVisitKey). False when a leaf
// stopped the walk.
template <typename Leaf>
MV_FORCE_INLINE bool VisitGroup(const TriangleVertices* vertices, const LeafBoxBlock* boxes, int32_t first,
                                int32_t count, const SlabRay& r, const float& nearest, uint32_t negativeAxes,
                                Leaf& leaf) {
    const TriangleVertices* v = vertices + first;
    float entries[24];
    const unsigned enter = EnterGroup(boxes, first, count, r, nearest, entries);
    const float* t0 = entries + first % 8;
    if (enter == 0) return true;
    if ((enter & (enter - 1u)) == 0) {
        const int j = __builtin_ctz(enter);
        return leaf(first + j, 1);
    }
    uint8_t byKey[16];
    unsigned keys = VisitKeys(enter, negativeAxes, [&](int j) { return v[j].groupPath; }, byKey);
    for (; keys != 0; keys &= keys - 1u) {
        const int j = byKey[__builtin_ctz(keys)];
        if (!(t0[j] < nearest)) continue;
        if (!leaf(first + j, 1)) return false;
    }
    return true;
}

// Walks one tree for one instance ray. `leaf(first, count)` tests the primitives
// of an entered leaf and returns false to stop the whole walk; `nearest` is read
// before every box test, so hits that lower it prune the rest. Returns false when
// the walk was stopped.
template <typename Counts, typename Leaf>
MV_FORCE_INLINE bool WalkTree(const LinearBVHNode* nodes, const SlabRay& r, const float& nearest, Counts& counts,
                              Leaf&& leaf) {
    int32_t stack[BVHTree::kStackSize];
    int32_t top = 0;
    int32_t current = 0;
    for (;;) {
        const LinearBVHNode& node = nodes[current];
        counts.Node();
        if (EnterNode(node.bounds, r, nearest)) {
            if (node.nPrimitives > 0) {
                if (!leaf(node.primitivesOffset, static_cast<int32_t>(node.nPrimitives))) return false;
            } else {
                // Near child now, far child later. A full stack (never reached by a
                // tree the hierarchy build makes) drops the far child.
                const bool secondFirst = r.dirIsNeg[node.axis] != 0;
                const int32_t nearChild = secondFirst ? node.secondChildOffset : current + 1;
                const int32_t farChild = secondFirst ? current + 1 : node.secondChildOffset;
                if (top < BVHTree::kStackSize) stack[top++] = farChild;
                // The far child is often needed soon and lies far away in the array:
                // start loading it while the near side is walked.
                Prefetch(&nodes[farChild]);
                current = nearChild;
                continue;
            }
        }
        if (top == 0) return true;
        current = stack[--top];
    }
}

// Walks the wide form of one tree for one instance ray, visiting the leaves
// in the order WalkTree visits them, with the same boxes, so that every leaf test
// sees the same `nearest` and the hits, their order and the final result are the
// same. A slot's box is tested when its wide node is reached and its entry is
// checked again against `nearest` when the slot's turn comes; the boxes of the
// binary nodes between a wide node and its slots, or between a leaf group's slot
// and its leaves, are not tested: a box below lies inside them, so a box that is
// entered lies in entered boxes. Leaf groups (triangle trees: `vertices`,
// `boxes`) are visited by VisitGroup. Entered child nodes and the data of entered
// leaves and groups (`prefetchLeaf(first)`, the group's box blocks and vertex
// records) start loading at once, so that a walk waits on several memory reads at
// a time instead of one after another. The entered slots of a wide node are taken
// in the order of their visit keys (GroupVisitKey): leaves and groups ahead of the
// first node are visited at once, the first node is walked next, and the slots
// after it wait on the stack, farthest first, so that the nearest is on top.
template <typename Counts, typename PrefetchLeaf, typename Leaf>
MV_FORCE_INLINE bool WalkWideTree(const WideBVHNode* nodes, const TriangleVertices* vertices,
                                  const LeafBoxBlock* boxes, const SlabRay& r, const float& nearest, Counts& counts,
                                  PrefetchLeaf&& prefetchLeaf, Leaf&& leaf) {
    const uint32_t negativeAxes = static_cast<uint32_t>(r.dirIsNeg[0] | (r.dirIsNeg[1] << 1) | (r.dirIsNeg[2] << 2));
    const auto group = [&](int32_t first, int32_t count) {
        counts.Node();
        return VisitGroup(vertices, boxes, first, count, r, nearest, negativeAxes, leaf);
    };
    // Each wide level below the root lies kWideLevels binary levels down and
    // leaves at most kWideSlots − 1 slots waiting: this holds any tree whose
    // binary form fits the binary walk's stack. A full stack drops the slots
    // that no longer fit. An entry is written before it is known to be kept, so
    // one more is reserved. An entry: the slot's entry distance, and its
    // reference (a wide node, or a leaf's or group's first primitive) in the low
    // half of a key whose high half holds the leaf's primitive count (0 for a
    // wide node) or, with bit 16 set, the group's leaf count.
    constexpr int32_t kWideStack = (kWideSlots - 1) * (BVHTree::kStackSize / kWideLevels + 1) + 4;
    constexpr uint64_t kGroupKey = uint64_t{1} << 48;
    uint64_t keys[kWideStack + 1];
    float entries[kWideStack + 1];
    int32_t top = 0;
    int32_t current = 0;
    for (;;) {
        const WideBVHNode& node = nodes[current];
        counts.Node();
        alignas(32) float t0[kWideSlots];
        const unsigned enter = EnterSlots(node, r, nearest, t0);
        const unsigned groups = node.used >> 16;
        int32_t next = -1;
        if (enter != 0) {
            for (unsigned m = enter; m != 0; m &= m - 1) {
                const int s = __builtin_ctz(m);
                const int32_t ref = node.child[s];
                if ((groups >> s) & 1u) {
                    // The group's box blocks and vertex records, line by line.
                    const int32_t last = ref + node.count[s] - 1;
                    const char* begin = reinterpret_cast<const char*>(boxes + ref / 8);
                    const char* end = reinterpret_cast<const char*>(boxes + last / 8 + 1);
                    for (const char* line = begin; line < end; line += 64) Prefetch(line);
                    begin = reinterpret_cast<const char*>(vertices + ref);
                    end = reinterpret_cast<const char*>(vertices + last + 1) - 1;
                    for (const char* line = begin; line <= end; line += 64) Prefetch(line);
                    Prefetch(end);
                } else if (node.count[s] == 0) {
                    const char* p = reinterpret_cast<const char*>(&nodes[ref]);
                    for (size_t line = 0; line < sizeof(WideBVHNode); line += 64) Prefetch(p + line);
                } else {
                    prefetchLeaf(ref);
                }
            }
            uint8_t byKey[16];
            unsigned order = VisitKeys(enter, negativeAxes, [&](int s) { return node.path[s]; }, byKey);
            while (order != 0) {
                const int s = byKey[__builtin_ctz(order)];
                order &= order - 1u;
                if (!(t0[s] < nearest)) continue;
                if ((groups >> s) & 1u) {
                    if (!group(node.child[s], node.count[s])) return false;
                    continue;
                }
                if (node.count[s] == 0) {
                    next = node.child[s];
                    break;
                }
                if (!leaf(node.child[s], node.count[s])) return false;
            }
            while (order != 0) {
                const int key = 31 - __builtin_clz(order);
                order &= ~(1u << key);
                const int s = byKey[key];
                keys[top] = static_cast<uint32_t>(node.child[s]) | (static_cast<uint64_t>(node.count[s]) << 32) |
                            (((groups >> s) & 1u) ? kGroupKey : 0);
                entries[top] = t0[s];
                top += static_cast<int32_t>(top < kWideStack);
            }
        }
        if (next >= 0) {
            current = next;
            continue;
        }
        for (;;) {
            if (top == 0) return true;
            --top;
            if (!(entries[top] < nearest)) continue;
            const uint64_t key = keys[top];
            const int32_t ref = static_cast<int32_t>(static_cast<uint32_t>(key));
            const int32_t count = static_cast<int32_t>(static_cast<uint16_t>(key >> 32));
            if (key & kGroupKey) {
                if (!group(ref, count)) return false;
                continue;
            }
            if (count == 0) {
                current = ref;
                break;
            }
            if (!leaf(ref, count)) return false;
        }
    }
}

// Walks one tree for one instance ray through its wide form when the tree has
// one (and, for triangles, its vertex array), else through its binary nodes; the
// two visit the same leaves in the same order. `prefetchLeaf(first)` starts
// loading what a leaf's test reads.
template <typename Counts, typename PrefetchLeaf, typename Leaf>
MV_FORCE_INLINE bool Walk(const BVHTree& tree, const SlabRay& r, const float& nearest, Counts& counts,
                          PrefetchLeaf&& prefetchLeaf, Leaf&& leaf) {
    if (tree.deviceWideNodes != nullptr && (tree.primType != PrimitiveKind::Triangle ||
                                            (tree.deviceTriangleVertices != nullptr && tree.deviceLeafBoxes != nullptr)))
        return WalkWideTree(tree.deviceWideNodes, tree.deviceTriangleVertices, tree.deviceLeafBoxes, r, nearest, counts,
                            prefetchLeaf, leaf);
    return WalkTree(tree.deviceNodes, r, nearest, counts, leaf);
}

// Where an instance-space ray crosses leaf triangle i, read from the vertex array
// when the tree has one, else from the triangle record.
MV_FORCE_INLINE bool CrossLeafTriangle(const BVHTree& tree, int32_t i, const CameraRay& r, float nearest,
                                       TriangleCrossing& c) {
    if (tree.deviceTriangleVertices != nullptr) {
        const TriangleVertices& v = tree.deviceTriangleVertices[i];
        return CrossTriangle(v.p0, v.p1, v.p2, r.origin, r.direction, r.tMin, nearest, c);
    }
    return CrossTriangle(tree.deviceTriangles[i], r.origin, r.direction, r.tMin, nearest, c);
}

// Starts loading the vertices of leaf triangle i.
MV_FORCE_INLINE void PrefetchTriangle(const BVHTree& tree, int32_t i) {
    if (tree.deviceTriangleVertices != nullptr)
        Prefetch(&tree.deviceTriangleVertices[i]);
    else
        Prefetch(&tree.deviceTriangles[i]);
}

// The cut-out alpha of leaf triangle i when it can be had without the triangle's
// record: the tree has a vertex array holding the material index, the aggregate
// shows no edges, and the material's alpha has no map, so that it is what
// MaterialAlpha gives at any texture coordinate. False otherwise.
MV_FORCE_INLINE bool AlphaWithoutRecord(const BVHTree& tree, int32_t i, bool showsEdges, const MaterialTable& table,
                                        int32_t& material, float& alpha) {
    if (showsEdges || tree.deviceTriangleVertices == nullptr) return false;
    material = tree.deviceTriangleVertices[i].materialIndex;
    if (material == TriangleVertices::kMaterialInRecord) return false;
    const MaterialRecord* m = FindMaterial(table, material);
    if (m == nullptr) {
        alpha = 1.0f;
        return true;
    }
    const TextureRef& ref = m->alpha;
    if ((ref.kind == TextureKind::GreyMap || ref.kind == TextureKind::ColorMap) &&
        ref.index < MaterialTable::kMaxTexturesPerKind)
        return false;
    alpha = EvaluateTextureRefScalar(table, ref, 0.0f, 0.0f);
    return true;
}

// The hit details of a crossing of leaf triangle `v` that AlphaWithoutRecord
// accepted, as AcceptTriangle gives them (no edge display, an alpha that is not
// 0 anywhere): the weights from the vertex record, which the walk has loaded, so
// that only the record's normals and texture coordinates are waited for.
MV_FORCE_INLINE void FinishVertexHit(const TriangleVertices& v, const Triangle& tri, const TriangleCrossing& c,
                                     MeshHit& hit) {
    const TriangleWeights w = WeighTriangle(v.p0, v.p1, v.p2, c);
    hit.t = static_cast<float>(c.t);
    hit.isEdge = false;
    MeshIntersectionDetail::NearestHitDetails(tri, c, w, TriangleUV(tri, w), v.materialIndex, hit);
}

MV_FORCE_INLINE bool ShowsEdges(const Aggregate& a) {
    return a.edgeMode == MeshEdgeMode::OnlyEdge || a.edgeMode == MeshEdgeMode::MeshAndEdge;
}

// Calls visit(tree, aggregate, instance, instanceRay, scale) for every instance of
// every shown aggregate whose tree has its device nodes and primitives, with the
// instance ray's scale (InstanceRay); visit returns false to stop.
template <typename Visit>
MV_FORCE_INLINE void ForEachInstance(const ShapeContainer& shapes, const CameraRay& ray, Visit&& visit) {
    const uint32_t aggregates =
        shapes.aggregateCount < ShapeContainer::kMaxAggregates ? shapes.aggregateCount : ShapeContainer::kMaxAggregates;
    for (uint32_t k = 0; k < aggregates; ++k) {
        const Aggregate& a = shapes.aggregates[k];
        if (!a.show) continue;
        if (a.treeIndex < 0 || static_cast<uint32_t>(a.treeIndex) >= ShapeContainer::kMaxTrees) continue;
        const BVHTree& tree = shapes.trees[a.treeIndex];
        if (tree.deviceNodes == nullptr) continue;
        if (tree.primType == PrimitiveKind::Triangle ? tree.deviceTriangles == nullptr : tree.deviceSpheres == nullptr)
            continue;
        const int32_t instances = tree.instanceCount < BVHTree::kMaxInstances ? tree.instanceCount
                                                                               : BVHTree::kMaxInstances;
        for (int32_t j = 0; j < instances; ++j) {
            float scale = 1.0f;
            const CameraRay instanceRay = InstanceRay(ray, tree.instanceInverses[j], scale);
            if (!visit(tree, a, j, instanceRay, scale)) return;
        }
    }
}

}  // namespace MeshIntersectionDetail

// The nearest hit of `ray` (unit direction) within [tMin, tMax] over all shown
// aggregates and their instances; the instance-space hit is brought back by the
// instance's transform (point as a point, normal by the inverse transpose and
// normalised). t is the distance along the query ray: each instance walks with the
// nearest hit so far carried into its tree's space by its scale, and a hit there
// is carried back.
template <typename Counts>
MV_HOST_DEVICE MeshHit IntersectMeshes(const ShapeContainer& shapes, const MaterialTable& table, const CameraRay& ray,
                                       Counts& counts) {
    using namespace MeshIntersectionDetail;
    MeshHit result{};
    MeshHit local{};
    float nearest = ray.tMax;
    const Transform* placement = nullptr;
    ForEachInstance(shapes, ray,
                    [&](const BVHTree& tree, const Aggregate& a, int32_t j, const CameraRay& r, float scale) {
        const SlabRay slab = MakeSlabRay(r);
        float reach = nearest * scale;
        bool found = false;
        if (tree.primType == PrimitiveKind::Triangle) {
            const Triangle* triangles = tree.deviceTriangles;
            const bool edges = ShowsEdges(a);
            const auto prefetch = [&](int32_t first) { PrefetchTriangle(tree, first); };
            // A hit accepted from the vertex record alone waits here for its
            // details (FinishVertexHit on the same crossing, after the walk), while
            // the normals and texture coordinates of its triangle's record load.
            int32_t pending = -1;
            TriangleCrossing pendingCrossing{};
            Walk(tree, slab, reach, counts, prefetch, [&](int32_t first, int32_t count) {
                float alpha = 0.0f;
                int32_t material = 0;
                for (int32_t i = first; i < first + count; ++i) {
                    counts.Primitive();
                    TriangleCrossing c;
                    if (!CrossLeafTriangle(tree, i, r, reach, c)) continue;
                    if (AlphaWithoutRecord(tree, i, edges, table, material, alpha)) {
                        if (alpha == 0.0f) continue;
                        reach = static_cast<float>(c.t);
                        pending = i;
                        pendingCrossing = c;
                        const char* record = reinterpret_cast<const char*>(&triangles[i]);
                        Prefetch(record + offsetof(Triangle, normal0));
                        Prefetch(record + sizeof(Triangle) - 1);
                        found = true;
                    } else if (AcceptTriangle(triangles[i], c, a.edgeMode, table, local, alpha)) {
                        reach = local.t;
                        pending = -1;
                        found = true;
                    }
                }
                return true;
            });
            if (pending >= 0)
                FinishVertexHit(tree.deviceTriangleVertices[pending], triangles[pending], pendingCrossing, local);
        } else {
            const Sphere* spheres = tree.deviceSpheres;
            const auto prefetch = [&](int32_t first) { Prefetch(&spheres[first]); };
            Walk(tree, slab, reach, counts, prefetch, [&](int32_t first, int32_t count) {
                for (int32_t i = first; i < first + count; ++i) {
                    counts.Primitive();
                    if (IntersectSphere(r, spheres[i], reach, table, local)) {
                        reach = local.t;
                        found = true;
                    }
                }
                return true;
            });
        }
        if (found) {
            nearest = reach / scale;
            result = local;
            result.edgeColor = a.edgeColor;
            placement = &tree.instances[j];
        }
        return true;
    });
    if (placement == nullptr) return result;
    result.hit = true;
    result.t = nearest;
    result.point = placement->ApplyToPoint(result.point);
    result.normal = normalizeOrZero(placement->ApplyToNormal(result.normal));
    return result;
}

MV_HOST_DEVICE MeshHit IntersectMeshes(const ShapeContainer& shapes, const MaterialTable& table, const CameraRay& ray) {
    NoWalkCounts counts;
    return IntersectMeshes(shapes, table, ray, counts);
}

// The visibility of the segment from p along the unit direction w over
// [0.001, length]: 0 as soon as an opaque primitive crosses it, otherwise the
// product of the alphas of the AlphaWithPhong triangles it crosses (1 when none).
// AlphaWithPhong spheres are skipped: they neither block nor dim.
template <typename Counts>
MV_HOST_DEVICE float MeshOccluded(const ShapeContainer& shapes, const MaterialTable& table, const float3& p,
                                  const float3& w, float length, Counts& counts) {
    using namespace MeshIntersectionDetail;
    const CameraRay ray{p, w, kShadowRayStart, length, 0};
    float visibility = 1.0f;
    ForEachInstance(shapes, ray, [&](const BVHTree& tree, const Aggregate& a, int32_t, const CameraRay& r, float) {
        const SlabRay slab = MakeSlabRay(r);
        // The segment's end in the tree's space.
        const float nearest = r.tMax;
        MeshHit local;
        if (tree.primType == PrimitiveKind::Triangle) {
            const Triangle* triangles = tree.deviceTriangles;
            const auto prefetch = [&](int32_t first) { PrefetchTriangle(tree, first); };
            const bool edges = ShowsEdges(a);
            return Walk(tree, slab, nearest, counts, prefetch, [&](int32_t first, int32_t count) {
                for (int32_t i = first; i < first + count; ++i) {
                    counts.Primitive();
                    TriangleCrossing c;
                    if (!CrossLeafTriangle(tree, i, r, nearest, c)) continue;
                    float alpha = 0.0f;
                    int32_t material = 0;
                    if (AlphaWithoutRecord(tree, i, edges, table, material, alpha)) {
                        if (alpha == 0.0f) continue;
                        if (MaterialTypeOf(table, material) != MaterialType::AlphaWithPhong) {
                            visibility = 0.0f;
                            return false;
                        }
                        visibility *= alpha;
                        continue;
                    }
                    const Triangle& tri = triangles[i];
                    if (!AcceptTriangle<MeshQuery::Shadow>(tri, c, a.edgeMode, table, local, alpha)) continue;
                    if (MaterialTypeOf(table, tri.materialIndex) != MaterialType::AlphaWithPhong) {
                        visibility = 0.0f;
                        return false;
                    }
                    visibility *= alpha;
                }
                return true;
            });
        }
        const Sphere* spheres = tree.deviceSpheres;
        const auto prefetch = [&](int32_t first) { Prefetch(&spheres[first]); };
        return Walk(tree, slab, nearest, counts, prefetch, [&](int32_t first, int32_t count) {
            for (int32_t i = first; i < first + count; ++i) {
                counts.Primitive();
                const Sphere& s = spheres[i];
                if (MaterialTypeOf(table, s.materialIndex) == MaterialType::AlphaWithPhong) continue;
                if (IntersectSphere<MeshQuery::Shadow>(r, s, nearest, table, local)) {
                    visibility = 0.0f;
                    return false;
                }
            }
            return true;
        });
    });
    return visibility;
}

MV_HOST_DEVICE float MeshOccluded(const ShapeContainer& shapes, const MaterialTable& table, const float3& p,
                                  const float3& w, float length) {
    NoWalkCounts counts;
    return MeshOccluded(shapes, table, p, w, length, counts);
}

}  // namespace MorvaneAlgorithm
