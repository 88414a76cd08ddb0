// The model tool's read of the shared bunny (35,947 vertices, 69,451 triangles,
// ASCII PLY): the first read, which writes the OBJ beside the model, and a read
// again, which finds the OBJ and leaves it alone. The time is what the tool's
// window stays blocked after "Read Model".
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "MorvaneAlgorithm/Shape/ModelLoading.h"

#include "BenchSupport.h"

using namespace MorvaneAlgorithm;
namespace fs = std::filesystem;

namespace {

// A fresh folder holding a copy of the bunny; empty on failure.
std::string CopyBunny() {
    char pattern[] = "/tmp/morvane_bench_model_import_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return {};
    const fs::path model = fs::path(pattern) / "bunny.ply";
    std::error_code error;
    fs::copy_file(MorvaneBench::SharedData("meshes/bunny.ply"), model, error);
    return error ? std::string() : model.string();
}

void BM_ReadModel(benchmark::State& state, bool objExists) {
    const std::string model = CopyBunny();
    if (model.empty()) {
        state.SkipWithError("the bunny could not be copied");
        return;
    }
    const fs::path obj = fs::path(model).parent_path() / "bunny_mesh_0.obj";
    MorvaneBench::QuietStdout quiet;
    ModelData data;
    data.ReadModel(model, "bunny", false);
    for (auto _ : state) {
        if (!objExists) {
            state.PauseTiming();
            fs::remove(obj);
            state.ResumeTiming();
        }
        data.ReadModel(model, "bunny", false);
        benchmark::DoNotOptimize(data.meshes.data());
    }
    if (data.meshes.size() != 1 || data.meshes[0].indices.size() != 3 * 69451u) state.SkipWithError("wrong model");
    fs::remove_all(fs::path(model).parent_path());
}

}  // namespace

BENCHMARK_CAPTURE(BM_ReadModel, first_read_writes_obj, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadModel, read_again_obj_exists, true)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
