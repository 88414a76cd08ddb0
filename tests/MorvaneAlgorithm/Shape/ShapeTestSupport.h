#pragma once
// Helpers for the geometry tests: primitive lists, a material table with given
// alpha values, an independent check of a hierarchy's structure, and brute-force
// nearest hits to compare the traversal with.
#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Material/MaterialTable.h"
#include "MorvaneAlgorithm/Shape/Primitive.h"
#include "MorvaneAlgorithm/Shape/ShapeIntersect.h"
#include "MorvaneAlgorithm/Shape/bvhTree.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "support/LogCapture.h"

namespace ShapeTest {

using namespace MorvaneAlgorithm;

// The information lines in captured output, in order.
inline std::vector<std::string> InfoLines(const std::string& out) {
    return MorvaneTest::MessagesAfter(out, "Algorithm-Info: \x1b[m");
}

inline std::shared_ptr<Primitive> MakeTriangle(float3 p0, float3 p1, float3 p2, int32_t material = 0) {
    auto t = std::make_shared<TrianglePrimitive>();
    t->record.materialIndex = material;
    t->record.p0 = p0;
    t->record.p1 = p1;
    t->record.p2 = p2;
    const float3 n = normalize(cross(p1 - p0, p2 - p0));
    t->record.normal0 = t->record.normal1 = t->record.normal2 = n;
    return t;
}

inline std::shared_ptr<Primitive> MakeSphere(float3 c, float r, int32_t material = 0) {
    auto s = std::make_shared<SpherePrimitive>();
    s->record.materialIndex = material;
    s->record.center = c;
    s->record.radius = r;
    return s;
}

// `count` small random triangles in [-1, 1]^3.
inline PrimitiveList TriangleSoup(int count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pos(-1.0f, 1.0f), off(-0.05f, 0.05f);
    PrimitiveList list;
    for (int i = 0; i < count; ++i) {
        const float3 c{pos(rng), pos(rng), pos(rng)};
        list.push_back(MakeTriangle(c + float3{off(rng), off(rng), off(rng)}, c + float3{off(rng), off(rng), off(rng)},
                                    c + float3{off(rng), off(rng), off(rng)}, i % 3));
    }
    return list;
}

// OpenMP's thread count while the object lives, the previous one afterwards. The
// tests that compare a build on several threads with one on a single thread set
// "several" themselves (kSeveralThreads), so that the parallel paths run also on a
// runner with one core.
class OmpThreads {
public:
    explicit OmpThreads(int count) : m_Previous(omp_get_max_threads()) { omp_set_num_threads(count); }
    ~OmpThreads() { omp_set_num_threads(m_Previous); }
    OmpThreads(const OmpThreads&) = delete;
    OmpThreads& operator=(const OmpThreads&) = delete;

private:
    int m_Previous;
};
constexpr int kSeveralThreads = 4;

// A rolling terrain of 2 * side * side triangles over [-1, 1]^2, its vertices on
// a grid of exact binary fractions, so that many centroids share a coordinate;
// every fifth triangle comes twice (the copy with material 1), so that some
// centroids coincide; and a fence of side * 8 upright triangles whose centroids
// all lie at x = 1, so that many ranges crowd at one end. Large enough (side
// 256: 159,334 triangles) for the parallel paths of a build.
inline PrimitiveList TerrainWithCopies(int side) {
    auto height = [side](int i, int j) {
        return 0.25f * std::round(16.0f * std::sin(0.11f * float(i)) * std::cos(0.07f * float(j))) / 16.0f;
    };
    auto at = [&](int i, int j) {
        return float3{2.0f * float(i) / float(side) - 1.0f, 2.0f * float(j) / float(side) - 1.0f, height(i, j)};
    };
    PrimitiveList list;
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) {
            const float3 a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
            for (const auto& t : {std::array<float3, 3>{a, b, c}, std::array<float3, 3>{a, c, d}}) {
                list.push_back(MakeTriangle(t[0], t[1], t[2], 0));
                if (list.size() % 5 == 0) list.push_back(MakeTriangle(t[0], t[1], t[2], 1));
            }
        }
    for (int k = 0; k < side * 8; ++k) {
        const float y = 2.0f * float(k) / float(side * 8) - 1.0f, z = 0.25f + float(k % 7) / 64.0f;
        list.push_back(MakeTriangle(float3{1.0f, y, z}, float3{1.0f, y + 0.01f, z}, float3{1.0f, y, z + 0.01f}, 0));
    }
    return list;
}

// A material table (heap: it is large) whose material i has the constant scalar
// alpha alphas[i] and type types[i] (Lambertian when not given).
struct Materials {
    std::unique_ptr<MaterialTable> table = std::make_unique<MaterialTable>();
    explicit Materials(const std::vector<float>& alphas, const std::vector<int32_t>& types = {}) {
        for (size_t i = 0; i < alphas.size(); ++i) {
            table->scalars[i] = alphas[i];
            table->materials[i].type = i < types.size() ? types[i] : MaterialType::Lambertian;
            table->materials[i].alpha = TextureRef{TextureKind::ConstantScalar, static_cast<uint32_t>(i)};
        }
        table->scalarCount = table->materialCount = static_cast<unsigned int>(alphas.size());
    }
    const MaterialTable& operator*() const { return *table; }
};

// What an independent walk over a flattened tree finds.
struct TreeFacts {
    int32_t reachedNodes = 0;
    int32_t maxDepth = 0;             // root at depth 1
    std::vector<int> leafOf;          // per primitive position: how many leaves hold it
    int32_t boxFaults = 0;            // nodes whose box does not hold a child or a primitive
    int32_t interiorOffsetFaults = 0; // second-child indices out of order or range
};

inline bool Holds(const Bounds3& outer, const Bounds3& inner) {
    return outer.Min.x <= inner.Min.x && outer.Min.y <= inner.Min.y && outer.Min.z <= inner.Min.z &&
           outer.Max.x >= inner.Max.x && outer.Max.y >= inner.Max.y && outer.Max.z >= inner.Max.z;
}

inline Bounds3 PrimitiveBound(const BVHTree& tree, int32_t i) {
    return tree.primType == PrimitiveKind::Triangle ? tree.triangles[i].WorldBound() : tree.spheres[i].WorldBound();
}

inline void WalkTree(const BVHTree& tree, int32_t index, int32_t depth, TreeFacts& f) {
    ++f.reachedNodes;
    f.maxDepth = std::max(f.maxDepth, depth);
    const LinearBVHNode& node = tree.nodes[index];
    if (node.nPrimitives > 0) {
        for (int32_t k = 0; k < node.nPrimitives; ++k) {
            const int32_t p = node.primitivesOffset + k;
            if (p < 0 || p >= tree.primCount) {
                ++f.boxFaults;
                continue;
            }
            ++f.leafOf[p];
            if (!Holds(node.bounds, PrimitiveBound(tree, p))) ++f.boxFaults;
        }
        return;
    }
    const int32_t second = node.secondChildOffset;
    if (second <= index + 1 || second >= tree.totalNodes) {
        ++f.interiorOffsetFaults;
        return;
    }
    if (!Holds(node.bounds, tree.nodes[index + 1].bounds) || !Holds(node.bounds, tree.nodes[second].bounds))
        ++f.boxFaults;
    WalkTree(tree, index + 1, depth + 1, f);
    WalkTree(tree, second, depth + 1, f);
}

inline TreeFacts CheckTree(const BVHTree& tree) {
    TreeFacts f;
    f.leafOf.assign(static_cast<size_t>(tree.primCount), 0);
    if (tree.totalNodes > 0) WalkTree(tree, 0, 1, f);
    return f;
}

// Expects the structural invariants of a built tree over `count` primitives.
inline void ExpectSoundTree(const BVHTree& tree, int32_t count) {
    ASSERT_EQ(tree.primCount, count);
    const TreeFacts f = CheckTree(tree);
    EXPECT_EQ(f.reachedNodes, tree.totalNodes) << "every node is reached once";
    EXPECT_EQ(f.boxFaults, 0);
    EXPECT_EQ(f.interiorOffsetFaults, 0);
    EXPECT_LE(f.maxDepth, BVHTree::kStackSize);
    int wrong = 0;
    for (int c : f.leafOf) wrong += c != 1 ? 1 : 0;
    EXPECT_EQ(wrong, 0) << "primitives not in exactly one leaf";
}

// Nearest hit over every primitive of the tree, in array order.
inline bool BruteForce(const BVHTree& tree, ShapeRay& ray, ShapeHit& hit, const MaterialTable& m, bool shadow) {
    bool any = false;
    for (int32_t i = 0; i < tree.primCount; ++i) {
        const bool h = tree.primType == PrimitiveKind::Triangle
                           ? IntersectTriangle(tree.triangles[i], ray, hit, m, shadow)
                           : IntersectSphere(tree.spheres[i], ray, hit, m, shadow);
        any = any || h;
    }
    return any;
}

}  // namespace ShapeTest
