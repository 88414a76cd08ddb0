// The octree refresh (UpdateOctreeNodes) at the default top level 6, on the real
// 512 × 512 × 245 CT series and on a generated 512³ volume, loaded as a scene
// loads them (Volume_morvane::Initialize with the octree build).
//
//   BM_RefreshAfterTransferFunctionEdit  what runs while the user drags a node: the
//       edited opacity table is re-baked and the majorants refreshed, reusing the
//       per-leaf value summaries.
//   BM_RefreshAfterVolumeChange          the first refresh, and the one after a
//       flip, permute or reload: the summaries are made again from the voxels.
//   BM_RefreshEveryVoxel                 the same refresh when the opacity depends
//       on two channels (intensity and mask 1 multiplied), so that every leaf reads
//       all of its voxels.
//
// At the end the program prints the worker count of the device layer.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "BenchSupport.h"
#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Visualizer/Visualizer.h"
#include "MorvaneAlgorithm/Volume/Octree.h"

using namespace MorvaneAlgorithm;

namespace {

using MorvaneBench::QuietStdout;

std::string TempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("morvane_bench_octree_" + std::to_string(getpid()) + "_" + name))
        .string();
}

// Writes floats to a raw file that is removed when the program ends.
struct TempRaw {
    std::string path;
    TempRaw(const std::string& name, const std::vector<float>& values) : path(TempPath(name)) {
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(values.data()), std::streamsize(values.size() * sizeof(float)));
    }
    ~TempRaw() { std::filesystem::remove(path); }
};

// A head-like blob with ripples in a CT-like value range.
std::vector<float> GeneratedVolume(int n) {
    std::vector<float> v(size_t(n) * n * n);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const float dx = (x - n / 2) / (0.39f * n), dy = (y - n / 2) / (0.35f * n), dz = (z - n / 2) / (0.43f * n);
                const float r = std::sqrt(dx * dx + dy * dy + dz * dz);
                const float ripple = 60.0f * std::sin(0.3f * x + 0.2f * y);
                v[size_t(x) + size_t(n) * (size_t(y) + size_t(n) * size_t(z))] =
                    r < 1.0f ? 40.0f + 900.0f * (1.0f - r) + ripple : -1024.0f;
            }
    return v;
}

// Mask 1: a label volume (0, 1, 2) of the same size.
std::vector<float> LabelVolume(uint3 r) {
    std::vector<float> v(size_t(r.x) * r.y * r.z);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>((i / 4096) % 3);
    return v;
}

// One loaded scene with its visualizer.
struct Bench {
    std::unique_ptr<ScenePreset> preset = std::make_unique<ScenePreset>();
    std::shared_ptr<Scene_morvane> scene = Scene_morvane::Create();
    Visualizer visualizer;
    bool ok = false;
};

enum Source { kCt = 0, kGenerated = 1 };

const char* NameOf(int source) { return source == kCt ? "ct_512x512x245" : "generated_512cubed"; }

std::unique_ptr<Bench> Load(int source, bool withMask) {
    static std::unique_ptr<TempRaw> generated;
    static std::unique_ptr<TempRaw> labelsCt;
    static std::unique_ptr<TempRaw> labelsGenerated;
    auto b = std::make_unique<Bench>();
    ScenePreset& p = *b->preset;
    MedicalVolumeDataPreset& block = p.m_MedicalVolumeDataPreset;
    VolumeChannelFile& slot = block.ChannelFiles[VolumeType::Intensity];
    slot.present = true;
    uint3 resolution{512, 512, 245};
    if (source == kCt) {
        slot.fileType = VolumeFileType::dcms;
        slot.fileDir = MorvaneBench::SharedData("ct_vhp_male_head_jpegll");
        if (!std::filesystem::is_directory(slot.fileDir)) return nullptr;
    } else {
        resolution = uint3{512, 512, 512};
        if (!generated) generated = std::make_unique<TempRaw>("volume.raw", GeneratedVolume(512));
        slot.fileType = VolumeFileType::raw;
        slot.dataFormat = DataFormat::Float;
        slot.filePath = generated->path;
        slot.resolution = resolution;
        block.VoxelSpacing = float3{1.0f, 1.0f, 1.0f};
    }
    if (withMask) {
        std::unique_ptr<TempRaw>& labels = source == kCt ? labelsCt : labelsGenerated;
        if (!labels) labels = std::make_unique<TempRaw>(std::string(NameOf(source)) + "_mask.raw", LabelVolume(resolution));
        VolumeChannelFile& mask = block.ChannelFiles[VolumeType::Mask1];
        mask.present = true;
        mask.fileType = VolumeFileType::raw;
        mask.dataFormat = DataFormat::Float;
        mask.filePath = labels->path;
        mask.resolution = resolution;
    }
    block.Structure = VolumeStructure::Octree;  // default top level 6

    CltfManagerPreset& manager = p.m_DataMapperPreset.m_CltfManagerPreset;
    SLTF_Preset skin(VolumeType::Intensity);
    skin.NormalizedIntensity = {0.0f, 0.2f, 0.25f, 0.5f, 1.0f};
    skin.Opacity = {0.0f, 0.0f, 0.3f, 0.6f, 0.9f};
    manager.m_SLTF_Preset.push_back(skin);
    if (withMask) {
        manager.m_SLTF_Preset.push_back(SLTF_Preset(VolumeType::Mask1));
        manager.CLTF_FetchMode = CLTF_FetchMode::ValueMultiplied;
    }
    QuietStdout quiet;
    b->ok = manager.Inspect();
    b->scene->m_IsGPU = p.IsGPUDevice();
    b->ok = b->ok && b->scene->m_Volume.Initialize(p) && b->scene->m_DataMapper.Initialize(p);
    b->visualizer.m_Scene_morvane = b->scene;
    b->ok = b->ok && b->visualizer.Initialize(p) && UpdateOctreeNodes(&b->visualizer);
    return b;
}

// A node of the intensity function moves by a small step, as during a drag.
void DragStep(Bench& b, int step) {
    SLTF_Preset& f = b.preset->m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset[0];
    f.Opacity[2] = 0.3f + 0.01f * static_cast<float>(step % 20);
    f.propertyDirty[SltfDirty::Opacity] = true;
    b.scene->m_DataMapper.Update(*b.preset);
    f.ClearDirtyFlags();
}

// Times refreshes of one kind; `twoChannels` loads the two-channel fetch mode
// that reads every voxel, `drag` edits the transfer function before each refresh.
void RunRefresh(benchmark::State& state, bool twoChannels, bool drag, OctreeRefresh refresh) {
    const int source = static_cast<int>(state.range(0));
    state.SetLabel(NameOf(source));
    std::unique_ptr<Bench> b = Load(source, twoChannels);
    if (b == nullptr || !b->ok) {
        state.SkipWithError("volume not available");
        return;
    }
    int step = 0;
    for (auto _ : state) {
        if (drag) DragStep(*b, ++step);
        bool ok = false;
        {
            QuietStdout quiet;
            ok = UpdateOctreeNodes(&b->visualizer, refresh);
        }
        if (!ok) {
            state.SkipWithError("refresh failed");
            break;
        }
    }
}

void BM_RefreshAfterTransferFunctionEdit(benchmark::State& state) {
    RunRefresh(state, false, true, OctreeRefresh::TransferFunction);
}
void BM_RefreshAfterVolumeChange(benchmark::State& state) {
    RunRefresh(state, false, false, OctreeRefresh::VolumeChanged);
}
void BM_RefreshEveryVoxel(benchmark::State& state) { RunRefresh(state, true, true, OctreeRefresh::TransferFunction); }

void Sources(benchmark::internal::Benchmark* b) { b->Arg(kCt)->Arg(kGenerated)->Unit(benchmark::kMillisecond)->UseRealTime(); }

BENCHMARK(BM_RefreshAfterTransferFunctionEdit)->Apply(Sources);
BENCHMARK(BM_RefreshAfterVolumeChange)->Apply(Sources);
BENCHMARK(BM_RefreshEveryVoxel)->Apply(Sources);

}  // namespace

int main(int argc, char** argv) { return MorvaneBench::RunBenchmarks(argc, argv); }
