// What the render loop spends on a panel edit before the next frame, on the
// progressive scene of the common benchmark case (the 256³ phantom on the device,
// a 512 × 512 film, one transfer function, five point lights):
//
//   BM_TransferFunctionEdit  one opacity edit: the list copied under the edit lock,
//                            the opacity table re-baked and uploaded
//   BM_VolumeRotation        a volume drag: placement transforms and the lights' flag
//   BM_PointLightList        the point-light list reloaded (five lights)
//   BM_FilmResolution        a film-size change: film, filter and camera (512² ↔ 511²)
//   BM_VolumeFlip            mirroring the voxels in x and re-uploading them
//   BM_VolumeFlipThenPermute "Flip X" then "Permute Y-Z" clicked within one pass,
//                            served by the permute and then the flip update
//
// The octree refresh that follows some of them is measured by bench_octree.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"

using namespace MorvaneAlgorithm;

namespace {

using MorvaneBench::QuietStdout;

struct Bench {
    std::unique_ptr<ScenePreset> preset = std::make_unique<ScenePreset>();
    std::shared_ptr<Scene_morvane> scene = Scene_morvane::Create();
    bool ok = false;

    Bench() {
        QuietStdout quiet;
        ScenePreset& p = *preset;
        p.m_MedicalVolumeDataPreset.ReloadPath = MorvaneBench::SharedData("../bench/phantom_256.info");
        bool full = false;
        if (!p.m_MedicalVolumeDataPreset.PrepareReload(full)) return;
        p.m_MedicalVolumeDataPreset.IntensityClamp = float2{0.0f, 4095.0f};
        p.m_VisualizerPreset.device = "GPU";
        p.m_FilmPreset.width = 512;
        p.m_FilmPreset.height = 512;
        p.m_VisLightManagerPreset.PointLights.resize(5);
        p.m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset.emplace_back(VolumeType::Intensity);
        ok = p.m_DataMapperPreset.m_CltfManagerPreset.Inspect() && scene->Initialize(p);
    }
};

Bench& Shared() {
    static Bench bench;
    return bench;
}

bool Ready(benchmark::State& state) {
    if (Shared().ok) return true;
    state.SkipWithError("the benchmark scene could not be built (is ../shared/bench there?)");
    return false;
}

void BM_TransferFunctionEdit(benchmark::State& state) {
    if (!Ready(state)) return;
    Bench& b = Shared();
    SLTF_Preset& record = b.preset->m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset[0];
    float opacity = 0.5f;
    for (auto _ : state) {
        opacity = opacity > 0.9f ? 0.1f : opacity + 0.01f;
        record.Opacity[1] = opacity;
        record.propertyDirty[SltfDirty::Opacity] = true;
        benchmark::DoNotOptimize(b.scene->UpdateDataMapper(*b.preset));
    }
}
BENCHMARK(BM_TransferFunctionEdit);

void BM_VolumeRotation(benchmark::State& state) {
    if (!Ready(state)) return;
    Bench& b = Shared();
    float angle = 0.0f;
    for (auto _ : state) {
        angle = angle > 170.0f ? -170.0f : angle + 1.0f;
        b.preset->m_MedicalVolumeDataPreset.RotateXY = float2{angle, angle * 0.5f};
        benchmark::DoNotOptimize(b.scene->UpdateVolumeRotation(*b.preset));
    }
}
BENCHMARK(BM_VolumeRotation);

void BM_PointLightList(benchmark::State& state) {
    if (!Ready(state)) return;
    Bench& b = Shared();
    for (auto _ : state) benchmark::DoNotOptimize(b.scene->LoadPointLights(*b.preset));
}
BENCHMARK(BM_PointLightList);

void BM_FilmResolution(benchmark::State& state) {
    if (!Ready(state)) return;
    Bench& b = Shared();
    FilmPreset& film = b.preset->m_FilmPreset;
    for (auto _ : state) {
        film.width = film.width == 512 ? 511 : 512;
        film.height = film.width;
        benchmark::DoNotOptimize(b.scene->UpdateFilmResolution(*b.preset));
    }
}
BENCHMARK(BM_FilmResolution)->Unit(benchmark::kMillisecond);

void BM_VolumeFlip(benchmark::State& state) {
    if (!Ready(state)) return;
    Bench& b = Shared();
    QuietStdout quiet;  // the flip logs a line
    MedicalVolumeDataPreset& block = b.preset->m_MedicalVolumeDataPreset;
    for (auto _ : state) {
        block.FlipRequest = uint3{1, 0, 0};
        benchmark::DoNotOptimize(b.scene->UpdateVolumeFlip(*b.preset));
    }
}
BENCHMARK(BM_VolumeFlip)->Unit(benchmark::kMillisecond);

void BM_VolumeFlipThenPermute(benchmark::State& state) {
    if (!Ready(state)) return;
    Bench& b = Shared();
    QuietStdout quiet;
    MedicalVolumeDataPreset& block = b.preset->m_MedicalVolumeDataPreset;
    for (auto _ : state) {
        block.ApplyFlip(uint3{1, 0, 0});
        block.ApplyPermute(uint3{0, 2, 1});
        benchmark::DoNotOptimize(b.scene->UpdateVolumePermute(*b.preset));
        benchmark::DoNotOptimize(b.scene->UpdateVolumeFlip(*b.preset));
    }
}
BENCHMARK(BM_VolumeFlipThenPermute)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
