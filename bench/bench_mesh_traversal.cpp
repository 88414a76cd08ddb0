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
//
//   --check-hits=FILE   before the timing, builds the hierarchy on all cores and
//                       on one, takes the nearest hit of every ray of both sets
//                       through each (whether it hits, and the bits of its
//                       distance, point, normal, texture coordinates, material
//                       and edge flag, as one 64-bit fingerprint per ray), and
//                       compares them with FILE; a FILE that does not exist yet
//                       receives those of the build on all cores. Prints the rays
//                       whose hits differ per set and build ("hits differing"); the
//                       run fails when any do.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchMain.h"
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
    // The tree built on `buildThreads` threads (0: every core).
    explicit Scene(int buildThreads = 0) {
        PrimitiveList copy = PhantomTriangles();
        if (copy.empty()) return;
        QuietStdout quiet;
        const ThreadCount threads(buildThreads);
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

// The fingerprint of a nearest hit: whether there is one, and the bits of what it
// holds (FNV-1a).
uint64_t Fingerprint(const MeshHit& h) {
    uint64_t f = 14695981039346656037ull;
    auto mix = [&f](const void* data, size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) f = (f ^ bytes[i]) * 1099511628211ull;
    };
    const uint8_t hit = h.hit ? 1 : 0, edge = h.isEdge ? 1 : 0;
    mix(&hit, 1);
    if (h.hit) {
        const float fields[] = {h.t, h.point.x, h.point.y, h.point.z, h.normal.x, h.normal.y, h.normal.z, h.uv.x, h.uv.y};
        mix(fields, sizeof fields);
        mix(&h.materialIndex, sizeof h.materialIndex);
        mix(&edge, 1);
    }
    return f;
}

std::vector<uint64_t> HitFingerprints(const Scene& scene, int set) {
    const MadeRays made(set);
    std::vector<uint64_t> prints(static_cast<size_t>(SetSize(set)));
#pragma omp parallel for schedule(dynamic, 4096)
    for (int64_t i = 0; i < SetSize(set); ++i)
        prints[size_t(i)] = Fingerprint(IntersectMeshes(*scene.shapes, *scene.materials, made[i]));
    return prints;
}

// --check-hits: true when every hit agrees with the file (or the file was made).
bool CheckHits(const std::string& file) {
    const Scene every(0), one(1);
    if (!every.ok || !one.ok) {
        std::printf("hits: phantom_iso.ply not loaded\n");
        return false;
    }
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (in == nullptr) {
        std::FILE* out = std::fopen(file.c_str(), "wb");
        bool written = out != nullptr;
        for (int set : {Camera, Random}) {
            const std::vector<uint64_t> prints = HitFingerprints(every, set);
            written = written && std::fwrite(prints.data(), sizeof(uint64_t), prints.size(), out) == prints.size();
        }
        if (out != nullptr) written = std::fclose(out) == 0 && written;
        std::printf("hits of the build on all cores %s %s\n", written ? "written to" : "could not be written to",
                    file.c_str());
        return written;
    }
    bool same = true;
    for (int set : {Camera, Random}) {
        std::vector<uint64_t> saved(static_cast<size_t>(SetSize(set)));
        const bool read = std::fread(saved.data(), sizeof(uint64_t), saved.size(), in) == saved.size();
        for (const Scene* scene : {&every, &one}) {
            int64_t differ = read ? 0 : SetSize(set);
            if (read) {
                const std::vector<uint64_t> prints = HitFingerprints(*scene, set);
                for (size_t i = 0; i < prints.size(); ++i) differ += prints[i] != saved[i] ? 1 : 0;
            }
            std::printf("hits differing, %s rays, build on %s: %lld of %lld\n", set == Camera ? "camera" : "random",
                        scene == &every ? "all cores" : "one core", static_cast<long long>(differ),
                        static_cast<long long>(SetSize(set)));
            same = same && differ == 0;
        }
    }
    std::fclose(in);
    return same;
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

int main(int argc, char** argv) {
    constexpr const char kCheckHits[] = "--check-hits=";
    auto isCheck = [&](const char* arg) { return std::strncmp(arg, kCheckHits, sizeof(kCheckHits) - 1) == 0; };
    bool same = true;
    for (int i = 1; i < argc; ++i)
        if (isCheck(argv[i])) same = CheckHits(argv[i] + sizeof(kCheckHits) - 1) && same;
    const int code = MorvaneBench::RunBenchmarks(argc, argv, isCheck, false);
    return code != 0 ? code : (same ? 0 : 2);
}
