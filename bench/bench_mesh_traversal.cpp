// The device shape queries on the benchmark case's mesh: the 710,624-triangle
// iso-surface of the phantom (../shared/bench/phantom_iso.ply) as one aggregate
// with one instance, its hierarchy built on the device as the scene builds it.
//
//   BM_Build/threads                 the hierarchy build (BVHTree::Build, device copy included)
//   BM_Nearest/set/threads           IntersectMeshes over a ray set
//   BM_Occluded/threads              MeshOccluded over the random rays (length 10)
//
// Sets: 0 camera rays (512 x 512 pixels of the benchmark camera, 64 jittered rays
// each), 1 random rays (origins uniform in the mesh's cube [-1, 1]^3, uniform
// directions; 4 M rays). Threads 0 means every core. A set's rays are made before
// the clock starts (200 MB of directions for the camera set, whose rays all start
// at the eye; 100 MB for the random set), so that the times are those of the
// queries alone. Counters: Mrays/s, the share of rays that hit (or are blocked),
// and the mean node visits (nodes of the wide form, each testing up to sixteen
// boxes, and leaf groups) and triangle tests per ray (counted in a separate pass
// over 1 M rays spread evenly over the set). Mrays/cpu-s is the rate per second of CPU
// time of the whole process (all its threads) while the queries run: on a busy
// machine, eight times it estimates what eight otherwise idle cores would do.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <sys/resource.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BenchRays.h"
#include "BenchBvhBuild.h"
#include "BenchSupport.h"
#include "MorvaneAlgorithm/Material/MaterialTable.h"
#include "MorvaneAlgorithm/Shape/Primitive.h"
#include "MorvaneAlgorithm/Shape/ShapeContainer.h"
#include "MorvaneAlgorithm/Visualizer/MeshIntersection.h"

using namespace MorvaneAlgorithm;
using MorvaneBench::QuietStdout;
using MorvaneBench::ThreadCount;

namespace {

enum RaySet { Camera = 0, Random = 1 };
constexpr int64_t kRandomRays = int64_t(1) << 22;
constexpr int64_t kCountedRays = int64_t(1) << 20;

const PrimitiveList& PhantomTriangles() {
    static const PrimitiveList list = [] {
        PrimitiveList l;
        QuietStdout quiet;
        LoadTriangles(MorvaneBench::SharedData("../bench/phantom_iso.ply"), l, Transform(), 0);
        return l;
    }();
    return list;
}

// The container with the phantom's tree as its only aggregate, and a table whose
// material 0 is an opaque Lambertian (alpha 1).
struct Scene {
    std::unique_ptr<ShapeContainer> shapes = std::make_unique<ShapeContainer>();
    std::unique_ptr<MaterialTable> materials = std::make_unique<MaterialTable>();
    bool ok = false;
    Scene() {
        PrimitiveList copy = PhantomTriangles();
        if (copy.empty()) return;
        QuietStdout quiet;
        shapes->isGPU = true;
        shapes->treeCount = 1;
        BVHTree& tree = shapes->trees[0];
        ok = tree.Build(copy, PrimitiveKind::Triangle, true);
        tree.instanceCount = 1;
        shapes->aggregateCount = 1;
        shapes->aggregates[0].treeIndex = 0;
        shapes->aggregates[0].show = true;
        materials->scalars[0] = 1.0f;
        materials->scalarCount = 1;
        materials->materials[0].type = MaterialType::Lambertian;
        materials->materials[0].alpha = TextureRef{TextureKind::ConstantScalar, 0};
        materials->materialCount = 1;
    }
    ~Scene() { shapes->Release(); }
};

const Scene& TheScene() {
    static Scene scene;
    return scene;
}

CameraRay MakeRay(int set, int64_t i) {
    static const MorvaneBench::BenchCameraRays camera;
    CameraRay r{};
    if (set == Camera)
        camera.Make(i, r.origin, r.direction);
    else
        MorvaneBench::MakeRandomRay(i, r.origin, r.direction);
    r.tMin = kFirstSegmentStart;
    r.tMax = kCameraRayReach;
    return r;
}

// CPU seconds the process has used so far, all threads.
double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

int64_t SetSize(int set) { return set == Camera ? MorvaneBench::BenchCameraRays::kCount : kRandomRays; }

// Mean node visits and triangle tests per ray over rays spread evenly over a set.
template <typename Query>
void CountVisits(benchmark::State& state, int set, Query query) {
    uint64_t nodes = 0, primitives = 0;
    const int64_t stride = SetSize(set) / kCountedRays;
#pragma omp parallel for schedule(dynamic, 4096) reduction(+ : nodes, primitives)
    for (int64_t i = 0; i < kCountedRays; ++i) {
        WalkCounts c;
        query(MakeRay(set, i * stride), c);
        nodes += c.nodes;
        primitives += c.primitives;
    }
    state.counters["nodes/ray"] = double(nodes) / double(kCountedRays);
    state.counters["tris/ray"] = double(primitives) / double(kCountedRays);
}

void BM_Build(benchmark::State& state) {
    const PrimitiveList& source = PhantomTriangles();
    if (source.empty()) {
        state.SkipWithError("phantom_iso.ply not loaded");
        return;
    }
    ThreadCount threads(int(state.range(0)));
    MorvaneBench::TimeBvhBuild(state, source, true);
    state.SetLabel(std::to_string(source.size()) + " triangles");
}

// The rays of a set, made before timing: their directions, and their origins (one
// for the camera set, whose rays all start at the eye).
struct MadeRays {
    std::vector<float3> origins, directions;

    explicit MadeRays(int set) : directions(static_cast<size_t>(SetSize(set))) {
        const int64_t count = SetSize(set);
        origins.resize(set == Camera ? 1 : directions.size());
#pragma omp parallel for schedule(static)
        for (int64_t i = 0; i < count; ++i) {
            const CameraRay r = MakeRay(set, i);
            directions[size_t(i)] = r.direction;
            if (set != Camera || i == 0) origins[size_t(i)] = r.origin;
        }
    }
    // Ray i, as MakeRay(set, i) makes it.
    CameraRay operator[](int64_t i) const {
        return CameraRay{origins[origins.size() == 1 ? 0 : size_t(i)], directions[size_t(i)], kFirstSegmentStart,
                         kCameraRayReach, 0};
    }
};

void BM_Nearest(benchmark::State& state) {
    const Scene& scene = TheScene();
    if (!scene.ok) {
        state.SkipWithError("phantom_iso.ply not loaded");
        return;
    }
    const int set = int(state.range(0));
    ThreadCount threads(int(state.range(1)));
    const int64_t count = SetSize(set);
    const MadeRays made(set);
    int64_t rays = 0, hits = 0;
    const double cpuStart = ProcessCpuSeconds();
    for (auto _ : state) {
        int64_t h = 0;
#pragma omp parallel for schedule(dynamic, 4096) reduction(+ : h)
        for (int64_t i = 0; i < count; ++i) h += IntersectMeshes(*scene.shapes, *scene.materials, made[i]).hit;
        hits += h;
        rays += count;
    }
    state.counters["Mrays/s"] = benchmark::Counter(double(rays) / 1e6, benchmark::Counter::kIsRate);
    state.counters["Mrays/cpu-s"] = double(rays) / 1e6 / (ProcessCpuSeconds() - cpuStart);
    state.counters["hit%"] = 100.0 * double(hits) / double(rays);
    CountVisits(state, set, [&](const CameraRay& r, WalkCounts& c) {
        IntersectMeshes(*scene.shapes, *scene.materials, r, c);
    });
    state.SetLabel(set == Camera ? "camera rays" : "random rays");
}

void BM_Occluded(benchmark::State& state) {
    const Scene& scene = TheScene();
    if (!scene.ok) {
        state.SkipWithError("phantom_iso.ply not loaded");
        return;
    }
    ThreadCount threads(int(state.range(0)));
    constexpr float kLength = 10.0f;
    const MadeRays made(Random);
    int64_t rays = 0, blocked = 0;
    const double cpuStart = ProcessCpuSeconds();
    for (auto _ : state) {
        int64_t b = 0;
#pragma omp parallel for schedule(dynamic, 4096) reduction(+ : b)
        for (int64_t i = 0; i < kRandomRays; ++i) {
            const CameraRay r = made[i];
            b += MeshOccluded(*scene.shapes, *scene.materials, r.origin, r.direction, kLength) == 0.0f;
        }
        blocked += b;
        rays += kRandomRays;
    }
    state.counters["Mrays/s"] = benchmark::Counter(double(rays) / 1e6, benchmark::Counter::kIsRate);
    state.counters["Mrays/cpu-s"] = double(rays) / 1e6 / (ProcessCpuSeconds() - cpuStart);
    state.counters["blocked%"] = 100.0 * double(blocked) / double(rays);
    CountVisits(state, Random, [&](const CameraRay& r, WalkCounts& c) {
        MeshOccluded(*scene.shapes, *scene.materials, r.origin, r.direction, kLength, c);
    });
    state.SetLabel("random rays");
}

BENCHMARK(BM_Build)->ArgsProduct({{1, 0}})->ArgNames({"threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Nearest)
    ->ArgsProduct({{Camera, Random}, {1, 0}})
    ->ArgNames({"set", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_Occluded)
    ->ArgsProduct({{1, 0}})
    ->ArgNames({"threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
