// Whole CPU preview frames (Visualizer::Render with the device "CPU") on the
// common benchmark case at 512 × 512:
//   - the emission–absorption march of the volume renderers through the phantom
//     with the "skin" transfer function (one sample per voxel length, trilinear;
//     opacity from the skin table, and the skin colours, which the case gives
//     as Diffuse, copied to Emission, the property the preview shows);
//   - the surface-normal preview of the mesh path tracer over the phantom's
//     iso-surface mesh (710,624 triangles, one hierarchy), placed on the volume:
//     one camera ray per pixel, nearest hit.
// Each iteration reports the median of 10 frames ("ms/frame"; the mesh case also
// "Mrays/s"). The pixel rows run on the OpenMP team: set OMP_NUM_THREADS=1 (or
// taskset) for one core.
//
//   --save-images=DIR   writes the first frame of each case as a PNG into DIR.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "BenchCase.h"
#include "MorvaneAlgorithm/Utility/ImageFiles.h"

using namespace MorvaneAlgorithm;

namespace {

std::string g_SaveDir;

enum Case { kMarch = 0, kMesh = 1 };

// The phantom's iso-surface as one mesh group, placed from its [−1, 1]³ cube onto
// the volume's [0, 256]³ voxels, with a constant grey, opaque material.
void AddIsoSurfaceMesh(ScenePreset& p) {
    TexturePreset grey, opaque;
    grey.name = "grey";
    opaque.name = "opaque";
    opaque.channel = 1;
    opaque.scalarValue = 1.0f;
    p.m_TexturePresetGroups.resize(1);
    p.m_TexturePresetGroups[0].m_TexturePresets = {grey, opaque};
    MaterialPreset surface;
    surface.name = "surface";
    surface.hasDiffTex = surface.hasAlphaTex = true;
    surface.diffTexName = "grey";
    surface.alphaTexName = "opaque";
    p.m_MaterialPresetGroups.resize(1);
    p.m_MaterialPresetGroups[0].m_MaterialPresets = {surface};
    MedicalMeshDataPreset mesh;
    mesh.materialName = "surface";
    mesh.filePath = MorvaneBench::SharedBench("phantom_iso.ply");
    mesh.pathType = PathType::Absolute;
    mesh.Translate = float3{128.0f, 128.0f, 128.0f};
    mesh.Scale = float3{128.0f, 128.0f, 128.0f};
    MedicalMeshDataPresetGroup group;
    group.MedicalMeshData = {mesh};
    group.initialTransform.resize(1);
    p.m_MedicalMeshDataPresetGroups = {group};
}

std::unique_ptr<MorvaneBench::BenchScene> Load(int which) {
    auto b = MorvaneBench::LoadBenchScene(VolumeStructure::Texture3D, 1.0f, [which](ScenePreset& p) {
        p.m_VisualizerPreset.device = "CPU";
        p.m_VisualizerPreset.sampling = 1.0f;
        p.m_VisualizerPreset.StepLengthBenchMark = 1.0f;
        p.m_VisualizerPreset.VisualizerType =
            which == kMarch ? VisualizerType::RayCasting : VisualizerType::MeshPathTracing;
        if (which == kMesh) AddIsoSurfaceMesh(p);
    });
    if (b == nullptr) return nullptr;
    for (SLTF_Preset& f : b->preset->m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset) f.Emission = f.Diffuse;
    MorvaneBench::QuietStdout quiet;
    if (!b->scene->m_DataMapper.Update(*b->preset)) return nullptr;
    return b;
}

void BM_CpuPreviewFrame(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    std::unique_ptr<MorvaneBench::BenchScene> b = Load(which);
    if (b == nullptr) {
        state.SkipWithError("the case could not be loaded");
        return;
    }
    Scene_morvane& s = *b->scene;
    if (which == kMesh && s.m_ShapeContainer.aggregateCount != 1) {
        state.SkipWithError("the mesh was not built");
        return;
    }
    std::vector<double> medians;
    bool saved = g_SaveDir.empty();
    for (auto _ : state) {
        std::vector<double> ms;
        for (int frame = 0; frame < 10; ++frame) {
            s.m_Film.spp = 0;
            bool ok = false;
            const auto t0 = std::chrono::steady_clock::now();
            {
                MorvaneBench::QuietStdout quiet;
                ok = b->visualizer.Render();
            }
            const auto t1 = std::chrono::steady_clock::now();
            if (!ok) {
                state.SkipWithError("a frame failed");
                return;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            if (!saved) {
                const std::string path = g_SaveDir + (which == kMarch ? "/cpu_preview_march.png" : "/cpu_preview_mesh.png");
                WritePngRGBA8(path, reinterpret_cast<const unsigned char*>(s.m_Film.displayBuffer_host),
                              static_cast<int>(s.m_Film.width), static_cast<int>(s.m_Film.height));
                saved = true;
            }
        }
        std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
        medians.push_back(ms[ms.size() / 2]);
    }
    std::sort(medians.begin(), medians.end());
    const double median = medians[medians.size() / 2];
    state.counters["ms/frame"] = median;
    if (which == kMesh) state.counters["Mrays/s"] = double(s.m_Film.width) * s.m_Film.height / (median * 1e3);
    state.counters["threads"] = omp_get_max_threads();
    state.SetLabel(which == kMarch ? "march, phantom_256 skin" : "normals, phantom_iso.ply 710,624 triangles");
}
BENCHMARK(BM_CpuPreviewFrame)->Arg(kMarch)->Arg(kMesh)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return MorvaneBench::RunBenchmarks(argc, argv,
                                       [](const char* arg) { return MorvaneBench::TakeSaveImagesOption(arg, g_SaveDir); }, false);
}
