// Training-data export: per-voxel thinning of merged point clouds, the sparse
// model of a 33-pose sphere grid with 32 frame clouds of the film's default
// maximum (5000 points), and the full pose set with its 25 transforms files.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "MorvaneAlgorithm/DeepLearning/ColmapPoints3D.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"

using namespace MorvaneAlgorithm;
namespace fs = std::filesystem;

namespace {

// Points on a sphere of radius 100 (a volume surface seen from all sides).
void SurfaceCloud(size_t n, unsigned seed, std::vector<float3>& points, std::vector<float3>& colors) {
    // The cloud is uniform on the sphere because a normalised 3-D standard-normal sample has no
    // preferred direction, and a fixed seed makes each cloud the same in every run.
    std::mt19937 rng(seed);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    points.resize(n);
    colors.resize(n);
    for (size_t i = 0; i < n; ++i) {
        float x = normal(rng), y = normal(rng), z = normal(rng);
        // The 1e-12f keeps the division finite if all three samples come out zero.
        const float s = 100.0f / std::sqrt(x * x + y * y + z * z + 1e-12f);
        points[i] = float3{x * s, y * s, z * s};
        colors[i] = float3{unit(rng), unit(rng), unit(rng)};
    }
}

struct ScratchFolder {
    // The process id in the name keeps simultaneous runs from sharing a folder.
    fs::path path = fs::temp_directory_path() / ("morvane_bench_export_" + std::to_string(::getpid()));
    ScratchFolder() { fs::create_directories(path / "sparse"); }
    ~ScratchFolder() {
        std::error_code ec;
        // The error_code overload reports a failed removal there instead of throwing from a
        // destructor.
        fs::remove_all(path, ec);
    }
};

// This gives a loaded volume of 512 × 512 × 300 voxels at 0.5 × 0.5 × 1, an extent of 256 × 256 ×
// 300 units.
void SetUpScene(ScenePreset& scene) {
    scene.m_MedicalVolumeDataPreset.LoadedResolution = uint3{512, 512, 300};
    scene.m_MedicalVolumeDataPreset.LoadedSpacing = float3{0.5f, 0.5f, 1.0f};
}

}  // namespace

static void BM_PackPointCloud(benchmark::State& state) {
    std::vector<float3> points, colors;
    SurfaceCloud(static_cast<size_t>(state.range(0)), 1, points, colors);
    MorvaneBench::QuietStdout quiet;
    for (auto _ : state) {
        // The copies are refilled outside the timing so every timed call starts from the unthinned
        // cloud.
        state.PauseTiming();
        std::vector<float3> p = points, c = colors;
        state.ResumeTiming();
        PackPointCloud(p, c, 0.5f, 2);
        benchmark::DoNotOptimize(p.data());
    }
    // Items are input points, so one call on the large case counts 1,000,000.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PackPointCloud)->Arg(160000)->Arg(1000000)->Unit(benchmark::kMillisecond);

static void BM_ColmapModel(benchmark::State& state) {
    ScratchFolder folder;
    ScenePreset scene;
    SetUpScene(scene);
    const std::string project = folder.path.string();
    MorvaneBench::QuietStdout quiet;
    // The motion file and the clouds are written once, before the loop, so only the model write is
    // timed.
    scene.m_CameraPreset.WriteNeRFSphereMotion(scene, project, "/Motion.txt");
    std::vector<float3> points, colors;
    // Seven latitudes by six longitudes, with one pose at each pole, gives 2 + 5 × 6 = 32 clouds.
    for (int lat = 0; lat <= 180; lat += 30) {
        for (int lon = 0; lon < 360; lon += 60) {
            if ((lat == 0 || lat == 180) && lon > 0) break;
            // Each pose gets its own seed, e.g. latitude 30, longitude 60 gives 30060.
            SurfaceCloud(5000, static_cast<unsigned>(lat * 1000 + lon), points, colors);
            WriteColmapPoints3D(project + "/nerf_img_rotateXY[" + std::to_string(lat) + "," + std::to_string(lon) +
                                    "]_points3D.bin",
                                points, colors);
        }
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(scene.m_CameraPreset.Write3DGSColmapModel(scene, project + "/Motion.txt", project));
    }
}
BENCHMARK(BM_ColmapModel)->Unit(benchmark::kMillisecond);

static void BM_FullNeRFDataset(benchmark::State& state) {
    ScratchFolder folder;
    ScenePreset scene;
    SetUpScene(scene);
    MorvaneBench::QuietStdout quiet;
    // Every iteration writes the whole pose set again into the same folder.
    for (auto _ : state) {
        benchmark::DoNotOptimize(scene.m_CameraPreset.WriteFullNeRFDataset(scene, folder.path.string(), "/Motion.txt"));
    }
}
BENCHMARK(BM_FullNeRFDataset)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
