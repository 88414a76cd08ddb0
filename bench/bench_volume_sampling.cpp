// Free flights and shadow transmittances through the benchmark phantom with the
// "skin" transfer function, from random points inside the volume in random
// directions (each ray clipped to the volume box), for every method: delta and
// ratio tracking, Kroes ray marching, stochastic step acceptance; plain, and with
// the octree's macro cells at levels 4, 5 and 6 (level 4: a 16³ majorant grid).
// For comparison with figures measured inside whole frames, delta tracking also
// runs on coherent rays: parallel rays through the volume from the README's view
// direction, one per pixel of a 256² grid, taken in 16 × 16 blocks as a frame's
// threads take them.
//
// Each run launches one thread per query over all cores of the device layer; run
// the program under `taskset -c 0` for one core (the pool follows the affinity
// mask). Reported per benchmark: calls/s, opacity lookups (tentative collisions
// for delta and ratio tracking, samples for the marching methods) per second, and
// lookups per call. G = 1/3 makes the delta-tracking extinction 3·G·α equal to the
// opacity α of a voxel-length sample, the README's thin-tissue extinction per
// voxel length; the marching methods step one voxel length with ratio 1.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "BenchCase.h"
#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Utility/HostRandom.h"
#include "MorvaneAlgorithm/Visualizer/VolumeSampling.h"

using namespace MorvaneAlgorithm;

namespace {

constexpr float kDensityScale = 1.0f / 3.0f;
constexpr unsigned kQueries = 1u << 16;
constexpr unsigned kBlock = 256;

enum Method { kDelta = 0, kKroes = 1, kRayMarching = 2 };
const char* MethodName(int m, bool transmittance) {
    switch (m) {
        case kDelta: return transmittance ? "ratio tracking" : "delta tracking";
        case kKroes: return "Kroes ray marching";
        default: return "stochastic steps";
    }
}

// A ray segment inside the volume.
struct Query {
    float3 origin;
    float3 direction;
    float tNear, tFar;
};

struct Case {
    std::unique_ptr<MorvaneBench::BenchScene> bench;
    std::vector<Query> queries;   // random
    std::vector<Query> coherent;  // parallel, in image blocks
    float step = 1.0f;
};

float Random01() {
    return (static_cast<float>(HostRand()) + static_cast<float>(HostRand()) / 32768.0f) / 32768.0f;
}

Case& TheCase() {
    static Case c = [] {
        Case made;
        made.bench = MorvaneBench::LoadBenchScene(VolumeStructure::Octree, kDensityScale);
        if (made.bench == nullptr) return made;
        const VolumeInfo& v = made.bench->scene->m_Volume.m_VolumeInfo;
        made.step = std::min({v.m_VoxelSpacing.x, v.m_VoxelSpacing.y, v.m_VoxelSpacing.z});
        HostSrand(2024);
        const Bounds3& box = v.m_Bound;
        while (made.queries.size() < kQueries) {
            const float3 p{box.Min.x + Random01() * (box.Max.x - box.Min.x),
                           box.Min.y + Random01() * (box.Max.y - box.Min.y),
                           box.Min.z + Random01() * (box.Max.z - box.Min.z)};
            const float3 d = UniformSphereDirection(Random01(), Random01());
            const CameraRay ray{p, d, kFirstSegmentStart, kCameraRayReach, 0};
            float tNear = 0, tFar = 0;
            if (!IntersectVolumeBox(ray, box, kCameraRayReach, tNear, tFar)) continue;
            made.queries.push_back(Query{p, d, tNear, tFar});
        }
        // Parallel rays from the direction (0, −4.2, 1.2) (z up) over a 256² grid of
        // spacing 1.25 voxels centred on the volume, block by block.
        const float3 view = normalizeOrZero(float3{0.0f, 4.2f, -1.2f});
        const float3 right{1.0f, 0.0f, 0.0f};
        const float3 up = normalizeOrZero(cross(right, view));
        const float3 centre = (box.Min + box.Max) * 0.5f;
        for (unsigned by = 0; by < 16; ++by)
            for (unsigned bx = 0; bx < 16; ++bx)
                for (unsigned ty = 0; ty < 16; ++ty)
                    for (unsigned tx = 0; tx < 16; ++tx) {
                        const float px = (static_cast<float>(bx * 16 + tx) - 127.5f) * 1.25f;
                        const float py = (static_cast<float>(by * 16 + ty) - 127.5f) * 1.25f;
                        const float3 o = centre + right * px + up * py - view * 400.0f;
                        const CameraRay ray{o, view, kFirstSegmentStart, kCameraRayReach, 0};
                        float tNear = 0, tFar = 0;
                        if (!IntersectVolumeBox(ray, box, kCameraRayReach, tNear, tFar)) tNear = tFar = 0.0f;
                        made.coherent.push_back(Query{o, view, tNear, tFar});
                    }
        std::printf("case: phantom_256 %ux%ux%u, spacing %g, %s\n", v.m_Resolution.x, v.m_Resolution.y,
                    v.m_Resolution.z, v.m_VoxelSpacing.x, made.bench->transferFunction.c_str());
        std::printf("delta-tracking extinction 3*G*alpha = %.4g * alpha per unit length (one voxel length = %g)\n",
                    3.0f * kDensityScale, made.step);
        return made;
    }();
    return c;
}

// One thread per query: the method's free flight or transmittance with a medium of
// the scene's members, counting its opacity lookups.
struct Job {
    const Scene_morvane* scene;
    VolumeMedium medium;  // made once per launch, as a frame's thread makes it once for its whole path
    const Query* queries;
    uint64_t* lookups;
    float* results;
    int method;
    bool transmittance;
    uint32_t seed;
};

MV_HOST_DEVICE void VolumeSampling_DEVICE(const DevThread& t, Job job) {
    const unsigned i = t.blockIdx.x * t.blockDim.x + t.threadIdx.x;
    if (i >= kQueries) return;
    const Scene_morvane& s = *job.scene;
    VolumeMedium m = job.medium;
    uint64_t lookups = 0;
    m.lookups = &lookups;
    RNG rng = SeedRNG(job.seed, 0.5f + 0.5f * static_cast<float>(i) / kQueries, i % 4096, i / 4096);
    const Query& q = job.queries[i];
    const Bounds3& box = s.m_Volume.m_VolumeInfo.m_Bound;
    float result = 0.0f;
    if (job.transmittance) {
        switch (job.method) {
            case kDelta:
                result = getTransmittance_NullScattering_All_DEVICE(m, rng, box, q.origin, q.direction, q.tNear, q.tFar);
                break;
            case kKroes:
                result = getTransmittance_KroesRayMarching_All_DEVICE(m, rng, box, q.origin, q.direction, q.tNear,
                                                                      q.tFar);
                break;
            default:
                result = getTransmittance_RayMarching_All_DEVICE(m, rng, box, q.origin, q.direction, q.tNear, q.tFar);
        }
    } else {
        const CameraRay ray{q.origin, q.direction, kFirstSegmentStart, kCameraRayReach, 0};
        VolumeIntersection e{};
        int hit = 0;
        switch (job.method) {
            case kDelta:
                hit = getScatteringLocation_SingleChannel_NullScattering_All_DEVICE(m, rng, box, ray, q.tNear, q.tFar, e);
                break;
            case kKroes:
                hit = getScatteringLocation_KroesRayMarching_All_DEVICE(m, rng, box, ray, q.tNear, q.tFar, e);
                break;
            default: hit = getScatteringLocation_RayMarching_All_DEVICE(m, rng, box, ray, q.tNear, q.tFar, e);
        }
        result = static_cast<float>(hit);
    }
    job.results[i] = result;
    job.lookups[i] = lookups;
}

// Where a macro-cell call spends its steps, replayed on the host outside the timed
// runs from the walk structures the tracking uses: per call, the passes of the
// display-cell walk (empty cells included), the non-empty cells it hands on, the
// cells split into finer cells, and the majorant pieces tracking receives. A
// free flight is replayed up to its event (the collisions looked at ahead of it
// are left out), a transmittance over its whole segment.
struct WalkCounts {
    double passes = 0, cells = 0, finerCells = 0, pieces = 0;
};

WalkCounts CountWalks(const Scene_morvane& s, const VolumeMedium& m, const std::vector<Query>& queries,
                      bool transmittance) {
    const Bounds3& box = s.m_Volume.m_VolumeInfo.m_Bound;
    const float majorant = 3.0f * m.densityScale;
    WalkCounts n;
    for (size_t i = 0; i < queries.size(); ++i) {
        const Query& q = queries[i];
        float tStop = q.tFar;
        if (!transmittance) {
            RNG rng = SeedRNG(1, 0.5f + 0.5f * static_cast<float>(i) / kQueries, i % 4096, i / 4096);
            VolumeIntersection e{};
            const CameraRay ray{q.origin, q.direction, kFirstSegmentStart, kCameraRayReach, 0};
            if (getScatteringLocation_SingleChannel_NullScattering_All_DEVICE(m, rng, box, ray, q.tNear, q.tFar, e))
                tStop = dot(e.position - q.origin, q.direction);
        }
        const float rayTMin = transmittance ? q.tNear : kFirstSegmentStart;
        const float rayTMax = transmittance ? q.tFar : kCameraRayReach;
        // One pass at a time: a pass that ends on an empty cell leaves the next cell
        // in `cell`; the walk has ended when there is none or it repeats.
        MacroCellWalk walk;
        walk.Start(*m.octree, box, q.origin, q.direction, InverseDirection(q.direction), rayTMin, rayTMax, q.tNear,
                   tStop);
        for (int budget = walk.passesLeft; budget > 0; --budget) {
            walk.passesLeft = 1;
            if (walk.cell < 0) break;
            float c0 = 0, c1 = 0;
            ++n.passes;
            if (walk.Next(c0, c1) != nullptr) {
                ++n.cells;
                continue;
            }
            if (walk.cell < 0 || walk.cell == walk.previous) break;
        }
        MajorantPieces pieces;
        pieces.Start(m, box, q.origin, q.direction, rayTMin, rayTMax, q.tNear, tStop, majorant);
        float density = 0, t0 = 0, t1 = 0;
        bool wasInCell = false;
        while (pieces.Next(density, t0, t1)) {
            ++n.pieces;
            if (pieces.inCell && !wasInCell) ++n.finerCells;
            wasInCell = pieces.inCell;
        }
    }
    const double calls = static_cast<double>(queries.size());
    n.passes /= calls;
    n.cells /= calls;
    n.finerCells /= calls;
    n.pieces /= calls;
    return n;
}

// Arguments: method, transmittance (0/1), macro-cell level (0: plain), rays (0
// random, 1 coherent).
void BM_VolumeSampling(benchmark::State& state) {
    Case& c = TheCase();
    if (c.bench == nullptr) {
        state.SkipWithError("the shared benchmark case is missing");
        return;
    }
    const int method = static_cast<int>(state.range(0));
    const bool transmittance = state.range(1) != 0;
    const int level = static_cast<int>(state.range(2));
    const bool coherent = state.range(3) != 0;
    const bool finer = state.range(4) != 0;
    Scene_morvane& scene = *c.bench->scene;
    if (level > 0) scene.m_Volume.m_Octree.m_ShowLevel = level;
    std::vector<uint64_t> lookups(kQueries);
    std::vector<float> results(kQueries);
    const std::vector<Query>& queries = coherent ? c.coherent : c.queries;
    VolumeMedium medium = MakeVolumeMedium(scene.m_Volume, scene.m_DataMapper, c.step, 1.0f, c.step, 1.0f);
    medium.macroCells = level > 0;
    if (!finer) medium.finer = FinerMajorants{};
    Job job{&scene, medium, queries.data(), lookups.data(), results.data(), method, transmittance, 1};
    uint64_t calls = 0, total = 0;
    double sum = 0;
    for (auto _ : state) {
        ++job.seed;
        const DevError err =
            devLaunchKernel(dim3((kQueries + kBlock - 1) / kBlock), dim3(kBlock), MV_KERNEL(VolumeSampling_DEVICE), job);
        if (err != DevError::Success) {
            state.SkipWithError(devGetErrorString(err));
            return;
        }
        calls += kQueries;
        total += std::accumulate(lookups.begin(), lookups.end(), uint64_t{0});
        sum += std::accumulate(results.begin(), results.end(), 0.0);
    }
    state.counters["calls/s"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
    state.counters["lookups/s"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
    state.counters["lookups/call"] = static_cast<double>(total) / static_cast<double>(calls);
    state.counters[transmittance ? "mean T" : "events/call"] = sum / static_cast<double>(calls);
    if (method == kDelta && level > 0) {
        const WalkCounts n = CountWalks(scene, medium, queries, transmittance);
        state.counters["passes/call"] = n.passes;
        state.counters["cells/call"] = n.cells;
        state.counters["finer cells/call"] = n.finerCells;
        state.counters["pieces/call"] = n.pieces;
    }
    state.SetLabel(std::string(MethodName(method, transmittance)) +
                   (level > 0 ? ", macro cells level " + std::to_string(level) : ", plain") +
                   (level > 0 && !finer ? ", display cells only" : "") +
                   (coherent ? ", coherent rays" : ""));
}

void Cases(benchmark::internal::Benchmark* b) {
    for (int transmittance : {0, 1}) {
        for (int method : {kDelta, kKroes, kRayMarching}) {
            b->Args({method, transmittance, 0, 0, 1});
            if (method == kRayMarching) continue;  // no macro-cell variant
            for (int level : {4, 5, 6}) b->Args({method, transmittance, level, 0, 1});
        }
    }
    for (int level : {0, 4, 5, 6}) b->Args({kDelta, 0, level, 1, 1});
    // Tracking against the display level's cells alone (16³ at level 4), without
    // the finer majorants inside them: more tentative collisions per call.
    for (int transmittance : {0, 1})
        for (int coherent : {0, 1}) b->Args({kDelta, transmittance, 4, coherent, 0});
    b->UseRealTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_VolumeSampling)->Apply(Cases);

}  // namespace

int main(int argc, char** argv) { return MorvaneBench::RunBenchmarks(argc, argv); }
