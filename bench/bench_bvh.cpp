// The bounding-volume hierarchy: its build, and closest-hit tracing through the
// host traversal (BVHTree::Intersect), on one core and on all cores.
//
// Meshes: the bunny (69,451 triangles) and foot bones (4,204) of the shared data,
// the phantom's iso-surface of the benchmark case (710,624), and a generated
// closed torus of 1,002,528 triangles in [-1, 1]^3.
//
//   BM_Build/<mesh>/<threads>        BVHTree::Build of the mesh's triangle list
//                                    (the list is copied outside the timing).
//   BM_TraceCamera/<mesh>/<threads>  512 x 512 pixels, 64 jittered rays each, from
//                                    (0, -4.2, 1.2) towards the origin (z up), 32
//                                    degree vertical field of view.
//   BM_TraceRandom/<mesh>/<threads>  4 M rays, origins uniform in [-1, 1]^3,
//                                    directions uniform on the sphere.
//
// Threads 0 means every core. The trace counters give Mrays/s and the share of
// rays that hit.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchRays.h"
#include "BenchBvhBuild.h"
#include "BenchSupport.h"
#include "MorvaneAlgorithm/Material/MaterialTable.h"
#include "MorvaneAlgorithm/Shape/Primitive.h"
#include "MorvaneAlgorithm/Shape/bvhTree.h"
#include "MorvaneAlgorithm/Utility/Transform.h"

using namespace MorvaneAlgorithm;

namespace {

using MorvaneBench::QuietStdout;

enum Mesh { Bunny = 0, FootBones = 1, PhantomIso = 2, Torus = 3 };
const char* const kMeshNames[] = {"bunny", "footbones", "phantom_iso", "torus_1M"};

// A closed torus (major radius 0.7, minor 0.3) of 2 * n * n triangles.
PrimitiveList TorusMesh(int n) {
    auto point = [n](int i, int j) {
        const float u = 6.2831853f * float(i % n) / float(n), v = 6.2831853f * float(j % n) / float(n);
        const float r = 0.7f + 0.3f * std::cos(v);
        return float3{r * std::cos(u), r * std::sin(u), 0.3f * std::sin(v)};
    };
    PrimitiveList list;
    list.reserve(size_t(2) * n * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const float3 a = point(i, j), b = point(i + 1, j), c = point(i + 1, j + 1), d = point(i, j + 1);
            auto tri = [&list](float3 p0, float3 p1, float3 p2) {
                auto h = std::make_shared<TrianglePrimitive>();
                h->record.p0 = p0;
                h->record.p1 = p1;
                h->record.p2 = p2;
                const float3 nrm = normalize(cross(p1 - p0, p2 - p0));
                h->record.normal0 = h->record.normal1 = h->record.normal2 = nrm;
                list.push_back(std::move(h));
            };
            tri(a, b, c);
            tri(a, c, d);
        }
    return list;
}

const PrimitiveList& MeshList(int mesh) {
    static std::map<int, PrimitiveList> cache;
    auto it = cache.find(mesh);
    if (it != cache.end()) return it->second;
    PrimitiveList list;
    QuietStdout quiet;
    switch (mesh) {
        case Bunny:
            LoadTriangles(MorvaneBench::SharedData("meshes/bunny.ply"), list, Transform(), 0);
            break;
        case FootBones:
            LoadTriangles(MorvaneBench::SharedData("meshes/footbones.ply"), list, Transform(), 0);
            break;
        case PhantomIso:
            LoadTriangles(MorvaneBench::SharedData("../bench/phantom_iso.ply"), list, Transform(), 0);
            break;
        default:
            list = TorusMesh(708);
            break;
    }
    return cache.emplace(mesh, std::move(list)).first->second;
}

// One built tree per mesh, kept for the trace benchmarks.
const BVHTree& MeshTree(int mesh) {
    static std::map<int, std::unique_ptr<BVHTree>> trees;
    auto it = trees.find(mesh);
    if (it != trees.end()) return *it->second;
    auto tree = std::make_unique<BVHTree>();
    PrimitiveList copy = MeshList(mesh);
    QuietStdout quiet;
    tree->Build(copy, PrimitiveKind::Triangle, false);
    return *trees.emplace(mesh, std::move(tree)).first->second;
}

// Material 0: opaque Lambertian.
const MaterialTable& Materials() {
    static std::unique_ptr<MaterialTable> table = [] {
        auto t = std::make_unique<MaterialTable>();
        t->scalars[0] = 1.0f;
        t->scalarCount = 1;
        t->materials[0].type = MaterialType::Lambertian;
        t->materials[0].alpha = TextureRef{TextureKind::ConstantScalar, 0};
        t->materialCount = 1;
        return t;
    }();
    return *table;
}

using MorvaneBench::ThreadCount;

void BM_Build(benchmark::State& state) {
    const int mesh = int(state.range(0));
    const PrimitiveList& source = MeshList(mesh);
    if (source.empty()) {
        state.SkipWithError("mesh not loaded");
        return;
    }
    ThreadCount threads(int(state.range(1)));
    MorvaneBench::TimeBvhBuild(state, source, false);
    state.SetLabel(std::string(kMeshNames[mesh]) + ", " + std::to_string(source.size()) + " triangles");
}

// Traces `count` rays made by make(i, ray) in parallel; returns the hit count.
template <typename MakeRay>
int64_t Trace(const BVHTree& tree, int64_t count, MakeRay make) {
    const MaterialTable& m = Materials();
    int64_t hits = 0;
#pragma omp parallel for schedule(dynamic, 4096) reduction(+ : hits)
    for (int64_t i = 0; i < count; ++i) {
        ShapeRay ray;
        make(i, ray);
        ShapeHit hit;
        hits += tree.Intersect(ray, hit, m, false) ? 1 : 0;
    }
    return hits;
}

void Report(benchmark::State& state, int64_t rays, int64_t hits, int mesh) {
    state.counters["Mrays/s"] = benchmark::Counter(double(rays) / 1e6, benchmark::Counter::kIsRate);
    state.counters["hit%"] = 100.0 * double(hits) / double(rays);
    state.SetLabel(kMeshNames[mesh]);
}

void BM_TraceCamera(benchmark::State& state) {
    const int mesh = int(state.range(0));
    const BVHTree& tree = MeshTree(mesh);
    ThreadCount threads(int(state.range(1)));
    const MorvaneBench::BenchCameraRays camera;
    const int64_t count = MorvaneBench::BenchCameraRays::kCount;
    int64_t rays = 0, hits = 0;
    for (auto _ : state) {
        hits += Trace(tree, count, [&](int64_t i, ShapeRay& ray) {
            camera.Make(i, ray.origin, ray.direction);
            ray.tMin = 0.001f;
            ray.tMax = 999999.0f;
        });
        rays += count;
    }
    Report(state, rays, hits, mesh);
}

void BM_TraceRandom(benchmark::State& state) {
    const int mesh = int(state.range(0));
    const BVHTree& tree = MeshTree(mesh);
    ThreadCount threads(int(state.range(1)));
    const int64_t count = int64_t(1) << 22;
    int64_t rays = 0, hits = 0;
    for (auto _ : state) {
        hits += Trace(tree, count, [](int64_t i, ShapeRay& ray) {
            MorvaneBench::MakeRandomRay(i, ray.origin, ray.direction);
            ray.tMin = 0.001f;
            ray.tMax = 999999.0f;
        });
        rays += count;
    }
    Report(state, rays, hits, mesh);
}

BENCHMARK(BM_Build)
    ->ArgsProduct({{Bunny, FootBones, PhantomIso, Torus}, {1, 0}})
    ->ArgNames({"mesh", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_TraceCamera)
    ->ArgsProduct({{PhantomIso, Torus}, {1, 0}})
    ->ArgNames({"mesh", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_TraceRandom)
    ->ArgsProduct({{PhantomIso, Torus}, {1, 0}})
    ->ArgNames({"mesh", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
