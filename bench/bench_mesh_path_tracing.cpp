// Whole frames of the mesh path tracers (Visualizer::Render) at 512 × 512 on the
// benchmark case: the phantom's 710,624-triangle iso-surface
// (../shared/bench/phantom_iso.ply) placed over the volume's box, Lambertian with
// kd 0.8, the case's directional light and constant environment, maxScattering 8.
// The bunny and the foot bones of the shared data, scaled to the same box, render
// the same way for a look at the images.
//
//   BM_MeshPathTracing/mesh   paths per second (width · height · SppOneFrame per
//                             second of whole frames), SppOneFrame 4, 4 frames
//   BM_VolumePathTracing/case the volume-mesh tracer on the phantom with the
//                             iso-surface inside it, beside the null-scattering
//                             tracer on the phantom alone
//
// Run it on all cores, then under `taskset -c 0` for one core (the device layer's
// pool follows the affinity mask).
//
//   --save-images=DIR   writes each case's last frame as a PNG into DIR.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "BenchCase.h"
#include "MorvaneAlgorithm/Utility/ImageFiles.h"
#include "MorvaneAlgorithm/Visualizer/MeshPathTracing.h"

using namespace MorvaneAlgorithm;

namespace {

std::string g_SaveDir;

enum Mesh { kPhantomIso = 0, kBunny = 1, kFootBones = 2 };
struct MeshFile {
    const char* name;
    std::string path;
    float3 lo, hi;  // the file's bounding box
};
MeshFile FileOf(int mesh) {
    switch (mesh) {
        case kBunny:
            return {"bunny", MorvaneBench::SharedData("meshes/bunny.ply"), {-0.09469f, 0.032987f, -0.061874f},
                    {0.061009f, 0.187321f, 0.0588f}};
        case kFootBones:
            return {"footbones", MorvaneBench::SharedData("meshes/footbones.ply"), {-5.63324f, -1.86044f, -2.12503f},
                    {5.63321f, 1.86044f, 2.12566f}};
        default:
            return {"phantom_iso", MorvaneBench::SharedBench("phantom_iso.ply"), {-1, -1, -1}, {1, 1, 1}};
    }
}

// Gives the scene one mesh group holding `mesh`, Lambertian with kd 0.8, placed so
// that its box is centred in the volume's box: the phantom's [-1, 1]^3 onto the
// whole box, the others with their largest side at 0.8 of the box's.
bool AddMesh(MorvaneBench::BenchScene& b, int mesh) {
    ScenePreset& p = *b.preset;
    Scene_morvane& s = *b.scene;
    TexturePreset kd;
    kd.name = "kd";
    kd.channel = 3;
    kd.colorValue = float3{0.8f, 0.8f, 0.8f};
    TexturePreset one;
    one.name = "one";
    one.channel = 1;
    one.scalarValue = 1.0f;
    p.m_TexturePresetGroups.assign(1, TexturePresetGroup{});
    p.m_TexturePresetGroups[0].m_TexturePresets = {kd, one};
    MaterialPreset lambert;
    lambert.type = MaterialType::Lambertian;
    lambert.name = "surface";
    lambert.hasDiffTex = lambert.hasAlphaTex = true;
    lambert.diffTexName = "kd";
    lambert.alphaTexName = "one";
    p.m_MaterialPresetGroups.assign(1, MaterialPresetGroup{});
    p.m_MaterialPresetGroups[0].m_MaterialPresets = {lambert};

    const Bounds3& box = s.m_Volume.m_VolumeInfo.m_Bound;
    const MeshFile file = FileOf(mesh);
    const float3 size = file.hi - file.lo, centre = 0.5f * (file.lo + file.hi);
    const float boxSide = std::max({box.Max.x - box.Min.x, box.Max.y - box.Min.y, box.Max.z - box.Min.z});
    const float scale = (mesh == kPhantomIso ? 1.0f : 0.8f) * boxSide / std::max({size.x, size.y, size.z});
    MedicalMeshDataPreset m;
    m.materialName = "surface";
    m.filePath = file.path;
    m.pathType = PathType::Absolute;
    m.Scale = float3{scale, scale, scale};
    m.Translate = 0.5f * (box.Min + box.Max) - scale * centre;
    MedicalMeshDataPresetGroup group;
    group.MedicalMeshData = {m};
    group.initialTransform = {SurfaceInitialTransform{}};
    p.m_MedicalMeshDataPresetGroups = {group};
    MorvaneBench::QuietStdout quiet;
    s.m_MaterialTable.Release();
    s.m_MaterialTable = MaterialTable{};
    return s.m_MaterialTable.Initialize(p) && s.m_ShapeContainer.Initialize(p);
}

// Renders 4 frames (the accumulation restarted first) and sets the paths/s counter
// (width · height · SppOneFrame per second of whole frames); the seconds spent, or
// 0 after a failed frame (reported).
double RenderFrames(benchmark::State& state, MorvaneBench::BenchScene& b) {
    Scene_morvane& s = *b.scene;
    constexpr int kFrames = 4;
    double seconds = 0.0;
    int64_t paths = 0;
    for (auto _ : state) {
        s.m_Film.spp = 0;
        for (int frame = 0; frame < kFrames; ++frame) {
            bool ok = false;
            const auto t0 = std::chrono::steady_clock::now();
            {
                MorvaneBench::QuietStdout quiet;
                ok = b.visualizer.Render();
            }
            const auto t1 = std::chrono::steady_clock::now();
            if (!ok) {
                state.SkipWithError("a frame failed");
                return 0.0;
            }
            seconds += std::chrono::duration<double>(t1 - t0).count();
            paths += int64_t(s.m_Film.width) * s.m_Film.height * s.m_VisualizerParameters.SppOneFrame;
        }
    }
    state.counters["Mpaths/s"] = double(paths) / seconds / 1e6;
    return seconds;
}

void SaveImage(const Scene_morvane& s, const std::string& name) {
    WritePngRGBA8(g_SaveDir + "/" + name + ".png", reinterpret_cast<const unsigned char*>(s.m_Film.displayBuffer_host),
                  static_cast<int>(s.m_Film.width), static_cast<int>(s.m_Film.height));
}

void BM_MeshPathTracing(benchmark::State& state) {
    const int mesh = static_cast<int>(state.range(0));
    std::unique_ptr<MorvaneBench::BenchScene> b =
        MorvaneBench::LoadBenchScene(VolumeStructure::Texture3D, 1.0f, [](ScenePreset& p) {
            p.m_VisualizerPreset.VisualizerType = VisualizerType::MeshPathTracing;
            p.m_VisualizerPreset.maxScattering = 8;
            p.m_VisualizerPreset.SppOneFrame = 4;
        });
    if (b == nullptr || !AddMesh(*b, mesh)) {
        state.SkipWithError("the case could not be loaded");
        return;
    }
    if (RenderFrames(state, *b) <= 0.0) return;
    const Scene_morvane& s = *b->scene;
    state.SetLabel(std::string(FileOf(mesh).name) + ", " +
                   std::to_string(s.m_ShapeContainer.trees[0].primCount) + " triangles");
    if (!g_SaveDir.empty()) SaveImage(s, std::string("mesh_path_tracing_") + FileOf(mesh).name);
}
BENCHMARK(BM_MeshPathTracing)
    ->Arg(kPhantomIso)
    ->Arg(kBunny)
    ->Arg(kFootBones)
    ->ArgName("mesh")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The volume-mesh tracer on the phantom ("skin", G = 1/3, Texture3D) with the
// phantom's iso-surface inside it as an opaque Lambertian surface, beside the
// null-scattering tracer on the same volume without the mesh, in its Kroes mode
// (the same free flight) and in its null-scattering mode. SppOneFrame 4, 4 frames.
enum VolumeCase { kVolumeMesh = 0, kNullScatteringKroes = 1, kNullScatteringDelta = 2 };
const char* NameOfVolumeCase(int c) {
    switch (c) {
        case kVolumeMesh: return "volume-mesh tracer, phantom skin + iso-surface mesh";
        case kNullScatteringKroes: return "null-scattering tracer, Kroes mode, phantom skin";
        default: return "null-scattering tracer, null-scattering mode, phantom skin";
    }
}

void BM_VolumePathTracing(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    std::unique_ptr<MorvaneBench::BenchScene> b =
        MorvaneBench::LoadBenchScene(VolumeStructure::Texture3D, 1.0f / 3.0f, [which](ScenePreset& p) {
            p.m_VisualizerPreset.VisualizerType =
                which == kVolumeMesh ? VisualizerType::VolumeMeshPathTracing : VisualizerType::NullScattering;
            p.m_VisualizerPreset.NullScatteringMode = which == kNullScatteringDelta ? 3 : 2;
            p.m_VisualizerPreset.maxScattering = 8;
            p.m_VisualizerPreset.SppOneFrame = 4;
        });
    if (b == nullptr || (which == kVolumeMesh && !AddMesh(*b, kPhantomIso))) {
        state.SkipWithError("the case could not be loaded");
        return;
    }
    const double seconds = RenderFrames(state, *b);
    if (seconds <= 0.0) return;
    state.SetLabel(NameOfVolumeCase(which));
    if (!g_SaveDir.empty()) SaveImage(*b->scene, std::string("volume_") + std::to_string(which));
}
BENCHMARK(BM_VolumePathTracing)
    ->Arg(kVolumeMesh)
    ->Arg(kNullScatteringKroes)
    ->Arg(kNullScatteringDelta)
    ->ArgName("case")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return MorvaneBench::RunBenchmarks(argc, argv,
                                       [](const char* arg) { return MorvaneBench::TakeSaveImagesOption(arg, g_SaveDir); }, false);
}
