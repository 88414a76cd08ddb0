// Whole frames of the volumetric path tracer (Visualizer::Render) on the common
// benchmark case: 512 × 512, 16 samples per pixel per frame, depth 8, mode
// NullScattering (delta and ratio tracking) over the octree's macro cells of
// level 4 (16³ cells, walked with Traversal_3D_DDA), SphereScattering with Diffuse
// (0.9, 0.85, 0.8), the case's directional light (2, −3, 4) of radiance 3 and its
// constant environment (0.4, 0.4, 0.45). The "skin" opacities with density scale
// G = 1/3, so that the extinction 3·G·α equals the opacity α of a voxel-length
// sample, the README's extinction per voxel length in thin tissue.
//
// Two volumes: the 256³ phantom and the CT head (512² × 245, in CT numbers, the
// same function on stored values). Reported per case:
//   paths/s       camera paths (W·H·spp) per second of whole frames;
//   collisions/s  tentative collisions (opacity lookups of delta and ratio
//                 tracking) per second, counted in one extra frame of the same
//                 case and set against the timed frames;
//   collisions/path;
//   paths/cpu-s   camera paths per CPU second of the process (all threads): what
//                 one core delivers, whatever else loads the machine;
//   film hash     a hash of the running mean after the first frame, so that two
//                 builds can be checked for bit-identical images.
// Run it on all cores, then under `taskset -c 0` for one core (the device
// layer's pool follows the affinity mask).
//
//   --save-images=DIR   writes the first frame of each case as a PNG into DIR, and
//                       the CT head with its skin colours after 64 samples.
//   --film=N            an N × N film instead of 512 × 512, for quick comparisons.
//   --texture           the volume as a 3D texture (the default structure:
//                       tracking against the constant majorant, no macro cells).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "BenchCase.h"
#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Utility/HostRandom.h"
#include "MorvaneAlgorithm/Utility/ImageFiles.h"
#include "MorvaneAlgorithm/Visualizer/NullScattering.h"

using namespace MorvaneAlgorithm;

namespace {

std::string g_SaveDir;
unsigned g_FilmSide = MorvaneBench::kBenchImageSide;
bool g_Texture = false;

constexpr float kDensityScale = 1.0f / 3.0f;
constexpr int kSamplesPerFrame = 16;
constexpr int kDepth = 8;
const float3 kDiffuse{0.9f, 0.85f, 0.8f};

enum Source { kPhantom = 0, kHead = 1 };
const char* NameOf(int source) { return source == kPhantom ? "phantom_256" : "ct_vhp_male_head"; }

// The renderer settings of the case, and for the head its volume.
void Configure(ScenePreset& p, int source) {
    VisualizerPreset& v = p.m_VisualizerPreset;
    v.VisualizerType = VisualizerType::NullScattering;
    v.NullScatteringMode = NullScatteringMethod::NullScattering;
    v.maxScattering = kDepth;
    v.SppOneFrame = kSamplesPerFrame;
    p.m_FilmPreset.width = p.m_FilmPreset.PendingWidth = g_FilmSide;
    p.m_FilmPreset.height = p.m_FilmPreset.PendingHeight = g_FilmSide;
    MedicalVolumeDataPreset& block = p.m_MedicalVolumeDataPreset;
    block.VolumeSamplingWay = VolumeTraversal::Traversal_3D_DDA;
    block.OctreeAttribute.showOctreeNodeLevel = 4;
    p.m_DataMapperPreset.m_CltfManagerPreset.SDF_type = "SphereScattering";
    if (source == kHead) MorvaneBench::UseCtHeadVolume(p);
}

// Replaces the transfer function's colours by `diffuse` (or keeps the skin
// colours) and rebuilds the tables and the majorants.
bool SetColours(MorvaneBench::BenchScene& b, bool skinColours) {
    ScenePreset& p = *b.preset;
    Scene_morvane& s = *b.scene;
    SLTF_Preset& f = p.m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset[0];
    if (!skinColours) std::fill(f.Diffuse.begin(), f.Diffuse.end(), kDiffuse);
    MorvaneBench::QuietStdout quiet;
    s.m_DataMapper.Release();
    return p.m_DataMapperPreset.m_CltfManagerPreset.Inspect() && s.m_DataMapper.Initialize(p) &&
           UpdateOctreeNodes(&b.visualizer);
}

// The README's view direction (0, −4.2, 1.2) in units of the volume's half size.
void AimAtVolume(MorvaneBench::BenchScene& b) {
    const VolumeInfo& v = b.scene->m_Volume.m_VolumeInfo;
    const float half = 0.5f * std::max({v.m_Bound.Max.x - v.m_Bound.Min.x, v.m_Bound.Max.y - v.m_Bound.Min.y,
                                        v.m_Bound.Max.z - v.m_Bound.Min.z});
    MorvaneBench::AimCamera(*b.preset, float3{0.0f, -4.2f * half, 1.2f * half});
    b.scene->m_Camera.UpdateTransform(*b.preset);
}

std::unique_ptr<MorvaneBench::BenchScene> Load(int source, bool skinColours) {
    auto b = MorvaneBench::LoadBenchScene(g_Texture ? VolumeStructure::Texture3D : VolumeStructure::Octree, kDensityScale,
                                          [source](ScenePreset& p) { Configure(p, source); },
                                          source == kHead ? 1024.0f : 0.0f);
    if (b == nullptr || !SetColours(*b, skinColours)) return nullptr;
    AimAtVolume(*b);
    return b;
}

// CPU seconds the process has used (all threads).
double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

bool RenderFrame(MorvaneBench::BenchScene& b) {
    MorvaneBench::QuietStdout quiet;
    return b.visualizer.Render();
}

// The tentative collisions of one frame of the case: the kernel's paths, each
// thread counting into its own pixel's slot.
uint64_t CountCollisions(MorvaneBench::BenchScene& b) {
    Scene_morvane& s = *b.scene;
    Film_morvane& film = s.m_Film;
    std::vector<uint64_t> counts(size_t(film.width) * film.height, 0);
    uint64_t* slots = counts.data();
    film.frame += 1;
    auto kernel = [slots](const DevThread& t, const Scene_morvane* scene) {
        const Scene_morvane& sc = *scene;
        PixelIndex pixel{};
        if (!PixelFromThread(t, static_cast<int>(sc.m_Film.width), static_cast<int>(sc.m_Film.height), pixel))
            return;
        RNG rng = SeedRNG(sc.m_Film.frame, sc.m_Film.randomBuffer_device[pixel.index], static_cast<uint32_t>(pixel.x),
                          static_cast<uint32_t>(pixel.y));
        NullScatteringContext c = MakeNullScatteringContext(sc);
        c.medium.lookups = &slots[pixel.index];
        for (int k = 0; k < sc.m_VisualizerParameters.SppOneFrame; ++k) TraceNullScatteringPath(c, pixel.x, pixel.y, rng);
    };
    devLaunchKernel(FilmGrid(film.width, film.height), kFilmBlock, kernel, static_cast<const Scene_morvane*>(&s));
    devDeviceSynchronize();
    return std::accumulate(counts.begin(), counts.end(), uint64_t{0});
}

// FNV-1a over the bytes of the film's running mean.
uint64_t FilmHash(const Film_morvane& film) {
    const Spectrum4* mean = film.accumulation_device != nullptr ? film.accumulation_device : film.accumulation_host;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(mean);
    uint64_t h = 14695981039346656037ull;
    for (size_t i = 0; i < size_t(film.width) * film.height * sizeof(Spectrum4); ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}

void SavePng(const MorvaneBench::BenchScene& b, const std::string& name) {
    const Film_morvane& film = b.scene->m_Film;
    WritePngRGBA8(g_SaveDir + "/" + name, reinterpret_cast<const unsigned char*>(film.displayBuffer_host),
                  static_cast<int>(film.width), static_cast<int>(film.height));
}

void BM_NullScatteringFrame(benchmark::State& state) {
    const int source = static_cast<int>(state.range(0));
    std::unique_ptr<MorvaneBench::BenchScene> b = Load(source, false);
    if (b == nullptr) {
        state.SkipWithError("the case could not be loaded");
        return;
    }
    Film_morvane& film = b->scene->m_Film;
    const double pathsPerFrame = double(film.width) * film.height * kSamplesPerFrame;
    std::vector<double> seconds;
    double cpuSeconds = 0.0;
    uint64_t hash = 0;
    HostSrand(2024);  // the film's per-frame random numbers, fixed for the hash
    for (auto _ : state) {
        film.spp = 0;
        const double c0 = ProcessCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = RenderFrame(*b);
        const auto t1 = std::chrono::steady_clock::now();
        cpuSeconds += ProcessCpuSeconds() - c0;
        if (!ok) {
            state.SkipWithError("a frame failed");
            return;
        }
        seconds.push_back(std::chrono::duration<double>(t1 - t0).count());
        if (seconds.size() == 1) hash = FilmHash(film);
        if (seconds.size() == 1 && !g_SaveDir.empty())
            SavePng(*b, std::string("null_scattering_") + NameOf(source) + ".png");
    }
    std::sort(seconds.begin(), seconds.end());
    const double best = seconds.front(), median = seconds[seconds.size() / 2];
    const double collisions = static_cast<double>(CountCollisions(*b));
    state.counters["paths/s"] = pathsPerFrame / median;
    state.counters["paths/s best"] = pathsPerFrame / best;
    state.counters["collisions/s"] = collisions / median;
    state.counters["collisions/path"] = collisions / pathsPerFrame;
    state.counters["paths/cpu-s"] = pathsPerFrame * double(seconds.size()) / cpuSeconds;
    char hashText[32];
    std::snprintf(hashText, sizeof hashText, "%016llx", static_cast<unsigned long long>(hash));
    state.SetLabel(std::string(NameOf(source)) + (g_Texture ? ", 3D texture" : ", macro cells") + ", " +
                   b->transferFunction + ", film hash " + hashText);
}
BENCHMARK(BM_NullScatteringFrame)->Arg(kPhantom)->Arg(kHead)->Iterations(3)->UseRealTime()->Unit(benchmark::kSecond);

// The CT head with the skin colours of the transfer function, 64 samples, as a
// picture to look at.
void SaveHeadPicture() {
    std::unique_ptr<MorvaneBench::BenchScene> b = Load(kHead, true);
    if (b == nullptr) return;
    b->scene->m_Film.spp = 0;
    for (int i = 0; i < 4; ++i)
        if (!RenderFrame(*b)) return;
    SavePng(*b, "null_scattering_head_skin.png");
}

}  // namespace

int main(int argc, char** argv) {
    std::printf("density scale G = %.6f: extinction 3*G*alpha = %.6f * alpha per voxel length\n", kDensityScale,
                3.0 * kDensityScale);
    const int code = MorvaneBench::RunBenchmarks(argc, argv, [](const char* arg) {
        if (MorvaneBench::TakeSaveImagesOption(arg, g_SaveDir)) return true;
        if (std::strcmp(arg, "--texture") == 0) {
            g_Texture = true;
            return true;
        }
        if (std::strncmp(arg, "--film=", 7) != 0) return false;
        g_FilmSide = static_cast<unsigned>(std::max(16, std::atoi(arg + 7)));
        return true;
    });
    if (code == 0 && !g_SaveDir.empty()) SaveHeadPicture();
    return code;
}
