// The device shape queries: nearest hits and shadow visibility over the shown
// aggregates and their instances, edge display, alpha cut-outs, and the walk
// checked against every triangle of real meshes.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Material/MaterialTestSupport.h"
#include "MorvaneAlgorithm/Visualizer/MeshIntersection.h"
#include "MeshTestSupport.h"
#include "support/TestSupport.h"

using namespace MorvaneAlgorithm;
using MeshTest::Ball;
using MeshTest::Materials;
using MeshTest::Shapes;
using MeshTest::Square;
using MeshTest::Tri;

namespace {

CameraRay Ray(float3 o, float3 d, float tMin = 0.001f, float tMax = 999999.0f) {
    return CameraRay{o, normalize(d), tMin, tMax, 0};
}

const float3 kDown{0, 0, 1};  // rays below travel along +z

}  // namespace

TEST(MeshQueries, HiddenAggregatesAreInvisibleToBothQueries) {
    Materials m;
    m.Add(MaterialType::Lambertian);
    Shapes s;
    const int near = s.Add(Square(-1, 1, -1, 1, 2));
    s.Add(Square(-1, 1, -1, 1, 5));
    const CameraRay r = Ray({0.2f, 0.3f, 0}, kDown);
    EXPECT_FLOAT_EQ(IntersectMeshes(*s, *m, r).t, 2.0f);
    s.c->aggregates[near].show = false;
    const MeshHit h = IntersectMeshes(*s, *m, r);
    EXPECT_TRUE(h.hit);
    EXPECT_FLOAT_EQ(h.t, 5.0f);
    EXPECT_EQ(MeshOccluded(*s, *m, r.origin, r.direction, 4.0f), 1.0f);
    EXPECT_EQ(MeshOccluded(*s, *m, r.origin, r.direction, 6.0f), 0.0f);
    s.c->aggregates[1].show = false;
    EXPECT_FALSE(IntersectMeshes(*s, *m, r).hit);
    EXPECT_EQ(MeshOccluded(*s, *m, r.origin, r.direction, 100.0f), 1.0f);
}

TEST(MeshQueries, TheNearerInstanceWinsWhateverTheirOrder) {
    Materials m;
    m.Add(MaterialType::Lambertian);
    for (const bool nearFirst : {true, false}) {
        Shapes s;
        const Transform nearT = Translate(0, 0, 2), farT = Translate(0.5f, 0, 6);
        s.Add(Square(-1, 1, -1, 1, 0), nearFirst ? std::vector<Transform>{nearT, farT}
                                                 : std::vector<Transform>{farT, nearT});
        const MeshHit h = IntersectMeshes(*s, *m, Ray({0.7f, 0.1f, -3}, kDown));
        ASSERT_TRUE(h.hit) << nearFirst;
        EXPECT_FLOAT_EQ(h.t, 5.0f) << nearFirst;
        EXPECT_FLOAT_EQ(h.point.z, 2.0f) << nearFirst;
    }
}

// A scaled instance is as large as its scale says, and distances along the query
// ray stay distances: the nearest hit over scaled and unscaled instances, the
// range of the ray and the end of a shadow segment all count in the ray's units.
TEST(MeshQueries, ScaledInstancesKeepDistancesAlongTheRay) {
    Materials m;
    m.Add(MaterialType::Lambertian);
    // A square of side 2 three times as large at z = 6, a ball of radius 1 at
    // half size at z = 4 (its near side at 3.5), each placed before or after the
    // other.
    const Transform bigSquare = Translate(0, 0, 6) * Scale(3, 3, 3);
    const Transform smallBall = Translate(0, 0, 4) * Scale(0.5f, 0.5f, 0.5f);
    for (const bool squareFirst : {true, false}) {
        SCOPED_TRACE(squareFirst ? "square first" : "ball first");
        Shapes s;
        if (squareFirst) s.Add(Square(-1, 1, -1, 1, 0), {bigSquare});
        s.Add({Ball({0, 0, 0}, 1.0f)}, {smallBall});
        if (!squareFirst) s.Add(Square(-1, 1, -1, 1, 0), {bigSquare});

        // Beside the unscaled square, inside the scaled one.
        MeshHit h = IntersectMeshes(*s, *m, Ray({2.5f, 0, 0}, kDown));
        ASSERT_TRUE(h.hit);
        EXPECT_FLOAT_EQ(h.t, 6.0f);
        EXPECT_FLOAT_EQ(h.point.x, 2.5f);
        EXPECT_FLOAT_EQ(h.point.z, 6.0f);
        // Through the middle the half-size ball is nearer than the square.
        h = IntersectMeshes(*s, *m, Ray({0, 0, 0}, kDown));
        ASSERT_TRUE(h.hit);
        EXPECT_NEAR(h.t, 3.5f, 1e-5f);
        EXPECT_NEAR(h.point.z, 3.5f, 1e-5f);
        EXPECT_NEAR(h.normal.z, -1.0f, 1e-5f);
        // Beside the half-size ball (radius 0.5), where the full-size one would be hit.
        EXPECT_FLOAT_EQ(IntersectMeshes(*s, *m, Ray({0.8f, 0, 0}, kDown)).t, 6.0f);
        // The ray's range in its own units.
        EXPECT_FALSE(IntersectMeshes(*s, *m, Ray({2.5f, 0, 0}, kDown, 0.001f, 5.9f)).hit);
        // From within the ball's extent only its far side at 4.5 is left, then the square.
        EXPECT_NEAR(IntersectMeshes(*s, *m, Ray({0, 0, 0}, kDown, 4.4f)).t, 4.5f, 1e-5f);
        EXPECT_FLOAT_EQ(IntersectMeshes(*s, *m, Ray({0, 0, 0}, kDown, 4.6f)).t, 6.0f);
        // Shadow segments end at their length in the ray's units.
        EXPECT_EQ(MeshOccluded(*s, *m, {2.5f, 0, 0}, kDown, 5.9f), 1.0f);
        EXPECT_EQ(MeshOccluded(*s, *m, {2.5f, 0, 0}, kDown, 6.1f), 0.0f);
        EXPECT_EQ(MeshOccluded(*s, *m, {0, 0, 0}, kDown, 3.4f), 1.0f);
        EXPECT_EQ(MeshOccluded(*s, *m, {0, 0, 0}, kDown, 3.6f), 0.0f);
    }
}

TEST(MeshQueries, RangeLimitsEdgeOnTrianglesAndBoxesBehindTheOrigin) {
    Materials m;
    m.Add(MaterialType::Lambertian);
    Shapes s;
    s.Add(Square(-1, 1, -1, 1, 1));
    // A hit at exactly tMin is accepted; one just before it is not.
    EXPECT_TRUE(IntersectMeshes(*s, *m, Ray({0.3f, 0.2f, 0}, kDown, 1.0f)).hit);
    EXPECT_FALSE(IntersectMeshes(*s, *m, Ray({0.3f, 0.2f, 0}, kDown, 1.0001f)).hit);
    // Seen edge-on (in its plane) the square is never hit.
    EXPECT_FALSE(IntersectMeshes(*s, *m, Ray({-3, 0.2f, 1}, {1, 0, 0})).hit);
    EXPECT_EQ(MeshOccluded(*s, *m, {-3, 0.2f, 1}, {1, 0, 0}, 10.0f), 1.0f);
    // From the square's own plane moving away, the flat box's exit is at t = 0: it
    // is not entered, although the crossing at t = 0 lies within [tMin, tMax].
    EXPECT_FALSE(IntersectMeshes(*s, *m, Ray({0.3f, 0.2f, 1}, kDown, -1.0f)).hit);
    // The triangle test alone accepts that crossing.
    MeshHit local{};
    float alpha = 0.0f;
    EXPECT_TRUE(IntersectTriangle(Ray({0.3f, 0.2f, 1}, kDown, -1.0f), s.c->trees[0].deviceTriangles[0], 10.0f,
                                  MeshEdgeMode::OnlyMesh, *m, local, alpha) ||
                IntersectTriangle(Ray({0.3f, 0.2f, 1}, kDown, -1.0f), s.c->trees[0].deviceTriangles[1], 10.0f,
                                  MeshEdgeMode::OnlyMesh, *m, local, alpha));
}

TEST(MeshQueries, HitsComeBackInTheQuerySpace) {
    Materials m;
    m.Add(MaterialType::Lambertian);
    Shapes s;
    // A triangle in its tree's plane z = 0 with uv (u, v) = (x, y) at the vertices,
    // placed by a rotation about x by 90° (its normal +z goes to −y) and a shift.
    auto t = std::make_shared<TrianglePrimitive>();
    t->record.p0 = {0, 0, 0};
    t->record.p1 = {4, 0, 0};
    t->record.p2 = {0, 4, 0};
    t->record.normal0 = t->record.normal1 = t->record.normal2 = {0, 0, 2};  // not unit: normalised at the end
    t->record.uv0 = {0, 0};
    t->record.uv1 = {1, 0};
    t->record.uv2 = {0, 1};
    const Transform place = Translate(10, 20, 30) * RotateX(90);
    s.Add({t}, {place});
    // Tree point (1, 2, 0) sits at place(1, 2, 0) = (11, 20, 32).
    const float3 target = place.ApplyToPoint({1, 2, 0});
    const float3 origin = target + float3{0, -7, 0};
    const MeshHit h = IntersectMeshes(*s, *m, Ray(origin, {0, 1, 0}));
    ASSERT_TRUE(h.hit);
    EXPECT_NEAR(h.t, 7.0f, 1e-5f);
    EXPECT_NEAR(h.point.x, target.x, 1e-5f);
    EXPECT_NEAR(h.point.y, target.y, 1e-5f);
    EXPECT_NEAR(h.point.z, target.z, 1e-5f);
    EXPECT_NEAR(h.normal.x, 0.0f, 1e-6f);
    EXPECT_NEAR(h.normal.y, -1.0f, 1e-6f);
    EXPECT_NEAR(h.normal.z, 0.0f, 1e-6f);
    EXPECT_NEAR(h.uv.x, 0.25f, 1e-6f);
    EXPECT_NEAR(h.uv.y, 0.5f, 1e-6f);
    EXPECT_EQ(h.materialIndex, 0);
    EXPECT_FALSE(h.isEdge);
}

TEST(MeshQueries, EdgeDisplayModes) {
    Materials m;
    m.Add(MaterialType::Lambertian);
    const float3 edgeColour{0.9f, 0.1f, 0.2f};
    // A large triangle at z = 0 with its edge along y = 0; a backdrop at z = 5.
    const auto big = [] { return PrimitiveList{Tri({-10, 0, 0}, {10, 0, 0}, {0, 10, 0})}; };
    struct Case {
        int32_t mode;
        float y;          // where the ray crosses the triangle's plane
        float t;          // expected hit distance
        bool isEdge;
    };
    const Case cases[] = {
        {MeshEdgeMode::OnlyEdge, 3.0f, 5.0f, false},     // through the middle: to the backdrop
        {MeshEdgeMode::OnlyEdge, 0.0009f, 0.0f, true},   // within 0.001 of the edge
        {MeshEdgeMode::OnlyEdge, 0.0011f, 5.0f, false},  // just beyond
        {MeshEdgeMode::MeshAndEdge, 3.0f, 0.0f, false},
        {MeshEdgeMode::MeshAndEdge, 0.0009f, 0.0f, true},
        {MeshEdgeMode::OnlyMesh, 0.0009f, 0.0f, false},
        {7, 0.0009f, 0.0f, false},  // an unknown mode draws no edges
    };
    for (const Case& c : cases) {
        Shapes s;
        s.Add(big(), {Transform()}, c.mode, edgeColour);
        s.Add(Square(-20, 20, -20, 20, 5));
        const CameraRay r = Ray({0.5f, c.y, -2}, kDown);
        const MeshHit h = IntersectMeshes(*s, *m, r);
        const std::string what = "mode " + std::to_string(c.mode) + " y " + std::to_string(c.y);
        ASSERT_TRUE(h.hit) << what;
        EXPECT_NEAR(h.t, c.t + 2.0f, 1e-5f) << what;
        EXPECT_EQ(h.isEdge, c.isEdge) << what;
        if (c.isEdge) {
            EXPECT_EQ(h.edgeColor.x, edgeColour.x) << what;
        }
        // Shadow rays see exactly the same surface.
        EXPECT_EQ(MeshOccluded(*s, *m, r.origin, r.direction, 3.0f), c.t == 0.0f ? 0.0f : 1.0f) << what;
    }
}

TEST(MeshQueries, AlphaMapZeroIsSeeThroughForBothQueries) {
    MorvaneTest::TempDir dir;
    // Eight texels in u: the left half 0, the right half 255.
    const std::string png = dir.file("alpha.png");
    MaterialTest::WritePng(png, 8, 1, 1, {0, 0, 0, 0, 255, 255, 255, 255});
    Materials m;
    const int32_t cut = m.Add(MaterialType::Lambertian);
    ImageTexture& map = m.t->greyMaps[0];
    MorvaneTest::CaptureLog([&] { ASSERT_TRUE(map.LoadGreyMap(png, true)); });
    m.t->greyMapCount = 1;
    m[cut].alpha = TextureRef{TextureKind::GreyMap, 0};
    const int32_t opaque = m.Add(MaterialType::Lambertian);
    // Left: a square whose texture coordinate is in the clear half, right: in the
    // opaque half; a backdrop behind both.
    Shapes s;
    PrimitiveList front = Square(-2, 0, -1, 1, 1, cut, {0.25f, 0.5f});
    for (auto& p : Square(0, 2, -1, 1, 1, cut, {0.75f, 0.5f})) front.push_back(p);
    s.Add(front);
    s.Add(Square(-5, 5, -5, 5, 4, opaque));
    const CameraRay left = Ray({-1, 0.1f, 0}, kDown), right = Ray({1, 0.1f, 0}, kDown);
    EXPECT_FLOAT_EQ(IntersectMeshes(*s, *m, left).t, 4.0f);
    EXPECT_FLOAT_EQ(IntersectMeshes(*s, *m, right).t, 1.0f);
    EXPECT_EQ(MeshOccluded(*s, *m, left.origin, left.direction, 3.0f), 1.0f);
    EXPECT_EQ(MeshOccluded(*s, *m, right.origin, right.direction, 3.0f), 0.0f);
}

TEST(MeshQueries, SphereHitsAndTheirTextureCoordinates) {
    Materials m;
    m.Add(MaterialType::Lambertian);
    Shapes s;
    s.Add({Ball({0, 0, 0}, 1)}, {Translate(0, 3, 0)});
    struct Case {
        float3 origin, direction;
        float t, v;
    };
    const Case cases[] = {
        {{0, 10, 0}, {0, -1, 0}, 6.0f, 1.0f},  // the top
        {{0, -5, 0}, {0, 1, 0}, 7.0f, 0.0f},   // the bottom
        {{0, 3, 0}, {0, 1, 0}, 1.0f, 1.0f},    // from the centre: the far root
    };
    for (const Case& c : cases) {
        const MeshHit h = IntersectMeshes(*s, *m, Ray(c.origin, c.direction));
        ASSERT_TRUE(h.hit);
        EXPECT_NEAR(h.t, c.t, 1e-5f);
        EXPECT_NEAR(h.uv.y, c.v, 1e-6f);
        EXPECT_NEAR(h.normal.y, c.v == 1.0f ? 1.0f : -1.0f, 1e-6f);
        EXPECT_FALSE(h.isEdge);
    }
}

TEST(MeshQueries, ShadowVisibilityThroughAlphaWithPhongAndOpaqueShapes) {
    Materials m;
    const int32_t half = m.Add(MaterialType::AlphaWithPhong, 0.5f);
    const int32_t quarter = m.Add(MaterialType::AlphaWithPhong, 0.25f);
    const int32_t clear = m.Add(MaterialType::AlphaWithPhong, 0.0f);
    const int32_t opaque = m.Add(MaterialType::Lambertian);
    const int32_t mirror = m.Add(MaterialType::Mirror);
    struct Case {
        const char* what;
        std::vector<int32_t> squares;  // materials of squares at z = 1, 2, …
        int32_t sphere;                // material of a sphere at z = 6, or −1
        float visibility;
    };
    const Case cases[] = {
        {"nothing", {}, -1, 1.0f},
        {"AlphaWithPhong sphere", {}, half, 1.0f},
        {"alpha 0.5 and 0.25", {half, quarter}, -1, 0.125f},
        {"alpha 0 is cut out", {clear}, -1, 1.0f},
        {"alpha 0 beside 0.5", {clear, half}, half, 0.5f},
        {"opaque triangle", {half, opaque}, -1, 0.0f},
        {"opaque sphere", {quarter}, mirror, 0.0f},
    };
    for (const Case& c : cases) {
        Shapes s;
        float z = 1.0f;
        for (int32_t material : c.squares) s.Add(Square(-1, 1, -1, 1, z++, material));
        if (c.sphere >= 0) s.Add({Ball({0, 0, 6}, 0.5f, c.sphere)});
        EXPECT_FLOAT_EQ(MeshOccluded(*s, *m, {0.1f, 0.2f, 0}, kDown, 10.0f), c.visibility) << c.what;
        // The shadow segment ends at its length.
        EXPECT_EQ(MeshOccluded(*s, *m, {0.1f, 0.2f, 0}, kDown, 0.9f), 1.0f) << c.what;
        // The nearest-hit query sees AlphaWithPhong surfaces like any other.
        if (!c.squares.empty() && c.squares[0] != clear) {
            EXPECT_FLOAT_EQ(IntersectMeshes(*s, *m, Ray({0.1f, 0.2f, 0}, kDown)).t, 1.0f) << c.what;
        }
    }
}

// Real meshes: every nearest hit of the walk against the nearest of all triangles,
// and every hit point inside the mesh's published bounding box.
TEST(MeshQueries, WalkMatchesEveryTriangleOnRealMeshes) {
    MORVANE_REQUIRE_SHARED_DATA();
    Materials m;
    m.Add(MaterialType::Lambertian);
    struct Mesh {
        const char* file;
        size_t triangles;
        float3 lo, hi;
        int bruteForceRays;  // rays also checked against every triangle
    };
    const Mesh meshes[] = {
        {"meshes/footbones.ply", 4204, {-5.63324f, -1.86044f, -2.12503f}, {5.63321f, 1.86044f, 2.12566f}, 100000},
        {"meshes/bunny.ply", 69451, {-0.09469f, 0.032987f, -0.061874f}, {0.061009f, 0.187321f, 0.0588f}, 10000},
    };
    constexpr int kRays = 100000;
    for (const Mesh& mesh : meshes) {
        PrimitiveList list;
        MorvaneTest::CaptureLog(
            [&] { ASSERT_TRUE(LoadTriangles(MorvaneTest::SharedData(mesh.file), list, Transform(), 0)); });
        ASSERT_EQ(list.size(), mesh.triangles) << mesh.file;
        Shapes s;
        s.Add(std::move(list));
        const BVHTree& tree = s.c->trees[0];
        // Origins in the box grown by its size on every side, aimed at points of the
        // box: most rays hit, many graze.
        const float3 size = mesh.hi - mesh.lo;
        std::mt19937 rng(29);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        std::vector<CameraRay> rays(kRays);
        for (CameraRay& r : rays) {
            const float3 o = mesh.lo - size + 3.0f * float3{u(rng) * size.x, u(rng) * size.y, u(rng) * size.z};
            const float3 target = mesh.lo + float3{u(rng) * size.x, u(rng) * size.y, u(rng) * size.z};
            r = Ray(o, target - o);
        }
        std::vector<MeshHit> hits(kRays);
#pragma omp parallel for schedule(dynamic, 256)
        for (int i = 0; i < kRays; ++i) hits[i] = IntersectMeshes(*s, *m, rays[i]);
        int hitCount = 0, outside = 0;
        const float3 slack = 1e-5f * size;
        for (const MeshHit& h : hits) {
            if (!h.hit) continue;
            ++hitCount;
            const float3 p = h.point;
            if (p.x < mesh.lo.x - slack.x || p.y < mesh.lo.y - slack.y || p.z < mesh.lo.z - slack.z ||
                p.x > mesh.hi.x + slack.x || p.y > mesh.hi.y + slack.y || p.z > mesh.hi.z + slack.z)
                ++outside;
        }
        EXPECT_GT(hitCount, kRays / 4) << mesh.file;
        EXPECT_EQ(outside, 0) << mesh.file;

        // Every triangle, each first through its own box grown by a margin (a
        // triangle's hit lies in its box, so no hit is skipped), to keep it quick.
        std::vector<Bounds3> boxes(size_t(tree.primCount));
        for (int32_t k = 0; k < tree.primCount; ++k) {
            const Bounds3 b = tree.deviceTriangles[k].WorldBound();
            const float3 margin = 1e-4f * size;
            boxes[k] = Bounds3(b.Min - margin, b.Max + margin);
        }
        std::vector<int> mismatches(mesh.bruteForceRays, 0);
#pragma omp parallel for schedule(dynamic, 16)
        for (int i = 0; i < mesh.bruteForceRays; ++i) {
            float nearest = rays[i].tMax;
            int32_t best = -1;
            MeshHit local{};
            float alpha = 0.0f;
            const float3 inv{1.0f / rays[i].direction.x, 1.0f / rays[i].direction.y, 1.0f / rays[i].direction.z};
            for (int32_t k = 0; k < tree.primCount; ++k) {
                const float3 o = rays[i].origin;
                const float3 a = (boxes[k].Min - o) * inv, b = (boxes[k].Max - o) * inv;
                const float3 lo = fminf(a, b), hi = fmaxf(a, b);
                if (std::max({lo.x, lo.y, lo.z}) > std::min({hi.x, hi.y, hi.z})) continue;
                if (IntersectTriangle(rays[i], tree.deviceTriangles[k], nearest, MeshEdgeMode::OnlyMesh, *m, local,
                                      alpha)) {
                    nearest = local.t;
                    best = k;
                }
            }
            const MeshHit& h = hits[i];
            if (h.hit != (best >= 0)) {
                mismatches[i] = 1;
            } else if (best >= 0) {
                const Triangle& t = tree.deviceTriangles[best];
                const bool same = std::fabs(h.t - nearest) <= 1e-5f * nearest;
                // The same triangle: its hit point lies in that triangle's plane.
                const float3 n = normalize(cross(t.p1 - t.p0, t.p2 - t.p0));
                const bool inPlane = std::fabs(dot(h.point - t.p0, n)) <= 1e-5f * length(size);
                mismatches[i] = same && inPlane ? 0 : 1;
            }
        }
        int bad = 0;
        for (int x : mismatches) bad += x;
        EXPECT_EQ(bad, 0) << mesh.file;
    }
}

// A device build on one thread (every step in order) and on several (ranges
// split by all threads, subtrees, wide subtrees and device copies as tasks) over
// a terrain large enough for both: the same arrays, and the same nearest hit,
// bit for bit, for rays from a camera and random rays.
TEST(MeshQueries, BuildsOnOneThreadAndOnSeveralGiveTheSameHits) {
    Materials m;
    m.Add(MaterialType::Lambertian);
    m.Add(MaterialType::Lambertian, 1.0f, {0.2f, 0.7f, 0.2f});
    Shapes every, one;
    {
        const ShapeTest::OmpThreads several(ShapeTest::kSeveralThreads);
        every.Add(ShapeTest::TerrainWithCopies(256));
    }
    {
        const ShapeTest::OmpThreads single(1);
        one.Add(ShapeTest::TerrainWithCopies(256));
    }

    const BVHTree &a = every.c->trees[0], &b = one.c->trees[0];
    ASSERT_EQ(a.totalNodes, b.totalNodes);
    ASSERT_EQ(a.totalWideNodes, b.totalWideNodes);
    const size_t n = static_cast<size_t>(a.primCount);
    int nodeFaults = 0;
    for (int32_t i = 0; i < a.totalNodes; ++i) {
        const LinearBVHNode &x = a.deviceNodes[i], &y = b.deviceNodes[i];
        nodeFaults += std::memcmp(&x.bounds, &y.bounds, sizeof x.bounds) == 0 &&
                              x.primitivesOffset == y.primitivesOffset && x.nPrimitives == y.nPrimitives &&
                              x.axis == y.axis
                          ? 0
                          : 1;
    }
    EXPECT_EQ(nodeFaults, 0);
    int triangleFaults = 0;
    for (size_t k = 0; k < n; ++k) {
        const Triangle &x = a.deviceTriangles[k], &y = b.deviceTriangles[k];
        const float3 px[] = {x.p0, x.p1, x.p2, x.normal0, x.normal1, x.normal2};
        const float3 py[] = {y.p0, y.p1, y.p2, y.normal0, y.normal1, y.normal2};
        const float2 uvx[] = {x.uv0, x.uv1, x.uv2}, uvy[] = {y.uv0, y.uv1, y.uv2};
        triangleFaults += x.materialIndex == y.materialIndex && std::memcmp(px, py, sizeof px) == 0 &&
                                  std::memcmp(uvx, uvy, sizeof uvx) == 0
                              ? 0
                              : 1;
    }
    EXPECT_EQ(triangleFaults, 0);
    EXPECT_EQ(std::memcmp(a.deviceTriangleVertices, b.deviceTriangleVertices, sizeof(TriangleVertices) * n), 0);
    EXPECT_EQ(std::memcmp(a.deviceLeafBoxes, b.deviceLeafBoxes, sizeof(LeafBoxBlock) * ((n + 7) / 8)), 0);
    int wideFaults = 0;
    for (int32_t w = 0; w < a.totalWideNodes; ++w) {
        const WideBVHNode &x = a.deviceWideNodes[w], &y = b.deviceWideNodes[w];
        const bool same = std::memcmp(x.lo, y.lo, sizeof x.lo) == 0 && std::memcmp(x.hi, y.hi, sizeof x.hi) == 0 &&
                          std::memcmp(x.child, y.child, sizeof x.child) == 0 &&
                          std::memcmp(x.count, y.count, sizeof x.count) == 0 &&
                          std::memcmp(x.path, y.path, sizeof x.path) == 0 && x.used == y.used;
        wideFaults += same ? 0 : 1;
    }
    EXPECT_EQ(wideFaults, 0);

    // 200 x 200 pixels of a camera above the terrain, and random rays from a box
    // around it.
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<CameraRay> rays;
    const float3 eye{0.0f, -2.5f, 1.5f};
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) {
            const float3 target{(float(x) + u(rng)) / 100.0f - 1.0f, (float(y) + u(rng)) / 100.0f - 1.0f, 0.0f};
            rays.push_back(Ray(eye, target - eye));
        }
    for (int i = 0; i < 40000; ++i) {
        const float3 o{2.4f * u(rng) - 1.2f, 2.4f * u(rng) - 1.2f, 2.4f * u(rng) - 1.2f};
        const float z = 2.0f * u(rng) - 1.0f, phi = 6.2831853f * u(rng), r = std::sqrt(1.0f - z * z);
        rays.push_back(Ray(o, float3{r * std::cos(phi), r * std::sin(phi), z}));
    }
    auto bits = [](const MeshHit& h) {
        return std::vector<uint32_t>{std::bit_cast<uint32_t>(h.t),       std::bit_cast<uint32_t>(h.point.x),
                                     std::bit_cast<uint32_t>(h.point.y), std::bit_cast<uint32_t>(h.point.z),
                                     std::bit_cast<uint32_t>(h.normal.x), std::bit_cast<uint32_t>(h.normal.y),
                                     std::bit_cast<uint32_t>(h.normal.z), std::bit_cast<uint32_t>(h.uv.x),
                                     std::bit_cast<uint32_t>(h.uv.y),    static_cast<uint32_t>(h.materialIndex)};
    };
    int hits = 0, differ = 0;
    for (const CameraRay& r : rays) {
        const MeshHit x = IntersectMeshes(*every, *m, r), y = IntersectMeshes(*one, *m, r);
        hits += x.hit ? 1 : 0;
        differ += x.hit == y.hit && (!x.hit || bits(x) == bits(y)) ? 0 : 1;
    }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(hits, 40000) << "most camera rays and many random rays must hit the terrain";
}

// The wide form and the vertex array that a device build adds must give
// exactly the binary walk's answers: the same hit (even among exact ties, which
// the order of the tests decides), the same bits of t, point, normal and uv, and
// the same shadow product (whose rounding depends on the order of the factors).
// Run with the wide node and leaf group tests on the four-lane path or on AVX2.
namespace {

void ExpectWideWalkGivesBinaryWalksBits(bool avx2) {
    struct Lanes {
        bool previous = MeshWalkUsesAvx2();
        ~Lanes() { SetMeshWalkAvx2(previous); }
    } restore;
    ASSERT_EQ(SetMeshWalkAvx2(avx2), avx2);
    Materials m;
    const int32_t opaque = m.Add(MaterialType::Lambertian);
    const int32_t half = m.Add(MaterialType::AlphaWithPhong, 0.5f);
    const int32_t quarter = m.Add(MaterialType::AlphaWithPhong, 0.25f);
    const int32_t materials[] = {opaque, half, quarter, half, quarter};

    // The bunny under edge display, its triangles mostly see-through for shadows,
    // drawn twice; a cloud of spheres; and triangles in triples of copies with
    // different materials: coinciding centroids make leaves of three, and every
    // crossing of a copy is an exact tie.
    PrimitiveList bunny;
    MorvaneTest::CaptureLog(
        [&] { ASSERT_TRUE(LoadTriangles(MorvaneTest::SharedData("meshes/bunny.ply"), bunny, Transform(), 0)); });
    for (size_t i = 0; i < bunny.size(); ++i)
        static_cast<TrianglePrimitive&>(*bunny[i]).record.materialIndex = materials[i % 5];
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    const float3 lo{-0.1f, 0.03f, -0.07f}, hi{0.07f, 0.19f, 0.06f};
    auto inBox = [&] { return lo + float3{u(rng) * (hi.x - lo.x), u(rng) * (hi.y - lo.y), u(rng) * (hi.z - lo.z)}; };
    PrimitiveList balls, copies;
    for (int i = 0; i < 300; ++i) balls.push_back(Ball(inBox(), 0.002f + 0.01f * u(rng), materials[i % 5]));
    for (int i = 0; i < 200; ++i) {
        const float3 a = inBox(), b = a + 0.03f * float3{u(rng), u(rng), 0}, c = a + 0.03f * float3{0, u(rng), u(rng)};
        for (int32_t k = 0; k < 3; ++k) copies.push_back(Tri(a, b, c, materials[(i + k) % 5]));
    }
    // Overlapping layers of right triangles in planes across each axis, their
    // vertices and legs exact binary fractions, so that every triangle of a plane
    // gives a ray exactly the same t: which of them wins a nearest hit, and the
    // rounding of a shadow's product of distinct alphas, show the order of the
    // tests among the leaves of one leaf group.
    const int32_t layerAlphas[] = {m.Add(MaterialType::AlphaWithPhong, 0.3f), m.Add(MaterialType::AlphaWithPhong, 0.7f),
                                   m.Add(MaterialType::AlphaWithPhong, 0.9f), m.Add(MaterialType::AlphaWithPhong, 0.6f)};
    PrimitiveList layers;
    constexpr float kGrid = 1.0f / 256.0f, kLeg = 8.0f * kGrid;
    // Per axis: the grid index range of the triangles' corners, and the layers' middle.
    const int first[3] = {-24, 8, -16}, last[3] = {8, 40, 6};
    const float middle[3] = {-0.015625f, 0.109375f, 0.0f};
    for (int axis = 0; axis < 3; ++axis) {
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        for (int plane = -1; plane <= 1; ++plane)
            for (int i = first[u]; i <= last[u]; i += 2)
                for (int j = first[v]; j <= last[v]; j += 2) {
                    float p0[3], p1[3], p2[3];
                    p0[axis] = middle[axis] + 1.5f * kLeg * static_cast<float>(plane);
                    p0[u] = static_cast<float>(i) * kGrid;
                    p0[v] = static_cast<float>(j) * kGrid;
                    std::copy(p0, p0 + 3, p1);
                    std::copy(p0, p0 + 3, p2);
                    p1[u] += kLeg;
                    p2[v] += kLeg;
                    layers.push_back(Tri({p0[0], p0[1], p0[2]}, {p1[0], p1[1], p1[2]}, {p2[0], p2[1], p2[2]},
                                         layerAlphas[(i / 2 + j / 2 + plane + 4) & 3]));
                }
    }
    Shapes s;
    s.Add(std::move(bunny), {Transform(), Translate(0.01f, 0.0f, 0.02f)}, MeshEdgeMode::MeshAndEdge, {1, 0, 0});
    s.Add(std::move(balls));
    s.Add(std::move(copies), {Transform()}, MeshEdgeMode::OnlyEdge);
    s.Add(std::move(layers));

    // The same container walked through the binary nodes only.
    auto binary = std::make_unique<ShapeContainer>(*s.c);
    for (uint32_t k = 0; k < binary->treeCount; ++k) {
        ASSERT_NE(s.c->trees[k].deviceWideNodes, nullptr);
        binary->trees[k].deviceWideNodes = nullptr;
        binary->trees[k].deviceTriangleVertices = nullptr;
    }
    ASSERT_NE(s.c->trees[0].deviceTriangleVertices, nullptr);
    // Most of the bunny's triangles are reached through leaf groups, of more
    // than one size, and the wide nodes' slots lie at every depth from one to
    // four levels below them, so that their visit order is put to the test.
    {
        const BVHTree& tree = s.c->trees[0];
        int32_t grouped = 0;
        uint32_t sizes = 0, depths = 0;
        for (int32_t w = 0; w < tree.totalWideNodes; ++w) {
            const WideBVHNode& node = tree.deviceWideNodes[w];
            for (int slot = 0; slot < kWideSlots; ++slot) {
                if (((node.used >> slot) & 1u) == 0) continue;
                depths |= 1u << std::popcount(static_cast<uint32_t>(node.path[slot] >> 4));
                if ((node.used >> (16 + slot)) & 1u) {
                    grouped += node.count[slot];
                    sizes |= 1u << node.count[slot];
                }
            }
        }
        EXPECT_GT(grouped, tree.primCount / 2);
        EXPECT_GT(std::popcount(sizes), 1);
        EXPECT_EQ(depths & 0x1Eu, 0x1Eu) << "slot depths seen: " << depths;
    }

    auto bits = [](float f) {
        uint32_t b = 0;
        std::memcpy(&b, &f, sizeof b);
        return b;
    };
    auto sameBits = [&](float3 a, float3 b) { return bits(a.x) == bits(b.x) && bits(a.y) == bits(b.y) && bits(a.z) == bits(b.z); };
    constexpr int kRays = 40000;
    int hits = 0, dimmed = 0, differ = 0;
    for (int i = 0; i < kRays; ++i) {
        const float3 size = hi - lo;
        const float3 o = lo - size + 3.0f * float3{u(rng) * size.x, u(rng) * size.y, u(rng) * size.z};
        const CameraRay r = Ray(o, inBox() - o);
        const MeshHit a = IntersectMeshes(*s, *m, r), b = IntersectMeshes(*binary, *m, r);
        const float va = MeshOccluded(*s, *m, r.origin, r.direction, 1.0f);
        const float vb = MeshOccluded(*binary, *m, r.origin, r.direction, 1.0f);
        hits += a.hit ? 1 : 0;
        dimmed += va > 0.0f && va < 1.0f ? 1 : 0;
        const bool same = a.hit == b.hit && bits(a.t) == bits(b.t) && sameBits(a.point, b.point) &&
                          sameBits(a.normal, b.normal) && bits(a.uv.x) == bits(b.uv.x) &&
                          bits(a.uv.y) == bits(b.uv.y) && a.materialIndex == b.materialIndex &&
                          a.isEdge == b.isEdge && bits(va) == bits(vb);
        differ += same ? 0 : 1;
    }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(hits, kRays / 4) << "the rays must reach the shapes";
    EXPECT_GT(dimmed, kRays / 20) << "shadow rays must cross see-through surfaces";
}

}  // namespace

TEST(MeshQueries, TheWideWalkGivesTheBinaryWalksResultsBitForBit) {
    MORVANE_REQUIRE_SHARED_DATA();
    ExpectWideWalkGivesBinaryWalksBits(false);
}

TEST(MeshQueries, TheAvx2LeafGroupTestsGiveTheSameBits) {
    MORVANE_REQUIRE_SHARED_DATA();
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "this CPU has no AVX2: only the four-lane path runs";
    ExpectWideWalkGivesBinaryWalksBits(true);
}
