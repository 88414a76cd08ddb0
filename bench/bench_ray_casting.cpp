// Whole frames (Visualizer::Render) of the fast volume renderers at 512 × 512
// (or the size --film gives) on the common benchmark case, one sample per voxel
// length (SamplingStepLength = StepLengthBenchMark = 1 voxel), trilinear, no
// jitter (pixel or march), no perturbation:
//   - ray casting, emission-absorption, "skin": unshaded (the colours as
//     emission) and shaded (PhongShading with the case's directional light); the
//     "bone" variant; the CT head (ct_vhp_male_head_jpegll) with "skin";
//   - ray casting in single-scattering mode, ambient occlusion off and on;
//   - the non-photorealistic renderer;
//   - the real-time renderer (SppOneFrame 1) on the phantom and on the CT head,
//     loaded through its 16-bit volume;
//   - the single-scattering mode with ambient occlusion and the
//     non-photorealistic renderer on the CT head.
// The camera orbits about the volume's vertical axis in 20 steps of 18° after a
// first frame; each iteration reports the median time of those 20 frames
// ("ms/frame"). Run it on all cores, then under `taskset -c 0` for one core (the
// device layer's pool follows the affinity mask).
//
//   --save-images=DIR   writes the first frame of each case as a PNG into DIR.
//   --one-pixel         ray casting with the one-pixel kernel only (no packets).
//   --check-kernels     before timing a ray-casting case, renders its 21 orbit
//                       frames with the packet kernel and with the one-pixel
//                       kernel (same random numbers) and counts the frames whose
//                       films or window bytes differ ("kernel frames differing",
//                       0 when they agree bit for bit; the run fails otherwise).
//   --cancellable       renders every frame as the render loop does, with a cancel
//                       check (one that never stops the frame), so that each
//                       progressive frame keeps its film journal: run with and
//                       without it to see what the journal costs.
//   --gbuffer-film      every case on a film of type GBuffers (the film holds the
//                       G-buffer planes besides the accumulation).
//   --film=WxH          a W × H film instead of 512 × 512 (e.g. --film=1024x768).
//   --compare-packets   before timing a real-time case, renders its 21 orbit
//                       frames with the packet kernel and with the one-pixel
//                       kernel (same random numbers) and counts the frames whose
//                       film planes or window bytes differ ("packet frames
//                       differing", 0 when they agree bit for bit).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "BenchCase.h"
#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/RealTimeMoudle/RealTimePacket.h"
#include "MorvaneAlgorithm/RealTimeMoudle/Scene_realtime.h"
#include "MorvaneAlgorithm/Utility/HostRandom.h"
#include "MorvaneAlgorithm/Utility/ImageFiles.h"
#include "MorvaneAlgorithm/Visualizer/RayCastingPacket.h"

using namespace MorvaneAlgorithm;

namespace {

std::string g_SaveDir;
bool g_ComparePackets = false;
bool g_CheckKernels = false;
bool g_Cancellable = false;
bool g_GBufferFilm = false;
unsigned g_FilmWidth = MorvaneBench::kBenchImageSide;
unsigned g_FilmHeight = MorvaneBench::kBenchImageSide;
bool g_KernelsDiffer = false;

enum Case {
    kUnshaded = 0,
    kShaded,
    kBone,
    kHead,
    kSingleScattering,
    kSingleScatteringOcclusion,
    kNonPhotorealistic,
    kRealTime,
    kRealTimeHead,
    kSingleScatteringHead,
    kNonPhotorealisticHead,
};

const char* NameOf(int c) {
    switch (c) {
        case kUnshaded: return "ray casting, skin, unshaded";
        case kShaded: return "ray casting, skin, shaded (PhongShading)";
        case kBone: return "ray casting, bone, shaded (PhongShading)";
        case kHead: return "ray casting, CT head, skin, shaded (PhongShading)";
        case kSingleScattering: return "ray casting mode 2, skin, no ambient occlusion";
        case kSingleScatteringOcclusion: return "ray casting mode 2, skin, ambient occlusion";
        case kNonPhotorealistic: return "non-photorealistic, skin";
        case kRealTime: return "real-time, skin, SppOneFrame 1";
        case kRealTimeHead: return "real-time, CT head, skin, SppOneFrame 1";
        case kSingleScatteringHead: return "ray casting mode 2, CT head, skin, ambient occlusion";
        case kNonPhotorealisticHead: return "non-photorealistic, CT head, skin";
    }
    return "";
}

const char* FileOf(int c) {
    switch (c) {
        case kUnshaded: return "ray_casting_unshaded.png";
        case kShaded: return "ray_casting_shaded.png";
        case kBone: return "ray_casting_bone.png";
        case kHead: return "ray_casting_head.png";
        case kSingleScattering: return "ray_casting_single_scattering.png";
        case kSingleScatteringOcclusion: return "ray_casting_ambient_occlusion.png";
        case kNonPhotorealistic: return "non_photorealistic.png";
        case kRealTime: return "real_time.png";
        case kRealTimeHead: return "real_time_head.png";
        case kSingleScatteringHead: return "ray_casting_ambient_occlusion_head.png";
        case kNonPhotorealisticHead: return "non_photorealistic_head.png";
    }
    return "image.png";
}

bool IsHead(int c) {
    return c == kHead || c == kRealTimeHead || c == kSingleScatteringHead || c == kNonPhotorealisticHead;
}

// The "bone" variant of the case's transfer function, in stored values.
const std::vector<MorvaneBench::SkinNode>& BoneOpacity() {
    static const std::vector<MorvaneBench::SkinNode> nodes{
        {0, 0}, {1250, 0}, {1424, 0.15f}, {2000, 0.25f}, {4095, 0.3f}};
    return nodes;
}


// The renderer block of a case.
void SetRenderer(ScenePreset& p, int c) {
    VisualizerPreset& v = p.m_VisualizerPreset;
    v.StepLengthBenchMark = 1.0f;
    v.sampling = 1.0f;
    v.shadow = 1.0f;
    v.SppOneFrame = 1;
    v.rayMarchingJittering = false;
    p.m_CameraPreset.PixelJittering = false;  // the same rays in every run, so images compare
    v.usingGradientBasedShading = c != kUnshaded;
    v.usingAmbientOcclusion = c == kSingleScatteringOcclusion || c == kSingleScatteringHead;
    v.VisualizerType = VisualizerType::RayCasting;
    v.RayCastingMode = 0;
    if (c == kSingleScattering || c == kSingleScatteringOcclusion || c == kSingleScatteringHead) v.RayCastingMode = 2;
    if (c == kNonPhotorealistic || c == kNonPhotorealisticHead) v.VisualizerType = VisualizerType::NonPhotorealisticRenderer;
    if (c == kRealTime || c == kRealTimeHead) v.VisualizerType = VisualizerType::RealTimeRealisticDVR;
    if (IsHead(c)) MorvaneBench::UseCtHeadVolume(p);
    FilmPreset& film = p.m_FilmPreset;
    film.width = film.PendingWidth = g_FilmWidth;
    film.height = film.PendingHeight = g_FilmHeight;
    if (g_GBufferFilm) film.type = FilmType::GBuffers;
    p.m_MedicalVolumeDataPreset.Perturbation = {0.0f, 0.0f, 0.0f, 0.0f};
    p.m_MedicalVolumeDataPreset.ContourScale = 1.0f;
}

// The case's transfer function over the loaded intensity range: "skin" (or
// "bone"), its colours as Diffuse and as Emission, PhongShading, G = 1.
std::string SetTransferFunction(ScenePreset& p, int c, float min, float max) {
    const float offset = IsHead(c) ? 1024.0f : 0.0f;
    std::string line = MorvaneBench::AddSkinTransferFunction(p, min, max, 1.0f, offset);
    CltfManagerPreset& manager = p.m_DataMapperPreset.m_CltfManagerPreset;
    SLTF_Preset& f = manager.m_SLTF_Preset.front();
    if (c == kBone) {
        f.Opacity.clear();
        for (float x : f.NormalizedIntensity) {
            const float stored = min + x * (max - min) + offset;
            f.Opacity.push_back(MorvaneBench::Interpolate(BoneOpacity(), stored,
                                                          [](const MorvaneBench::SkinNode& n) { return n.opacity; }));
        }
        line += " (bone opacity)";
    }
    f.Emission = f.Diffuse;
    manager.SDF_type = "PhongShading";
    return line;
}

// One loaded case: the progressive scene, or the real-time scene in the same
// visualizer.
struct Loaded {
    std::unique_ptr<MorvaneBench::BenchScene> b;
    std::shared_ptr<Scene_realtime> realtime;
    bool Render() { return b->visualizer.Render(); }
    const uchar4* Display() const {
        return realtime ? realtime->m_Film.displayBuffer_host : b->scene->m_Film.displayBuffer_host;
    }
    void Restart() {
        if (realtime) {
            realtime->m_Film.spp = 0;
        } else {
            b->scene->m_Film.spp = 0;
        }
    }
    void MoveCamera(ScenePreset& p) {
        if (realtime) {
            realtime->m_Camera.UpdateTransform(p);
        } else {
            b->scene->m_Camera.UpdateTransform(p);
        }
    }
};

std::unique_ptr<Loaded> Load(int c) {
    auto loaded = std::make_unique<Loaded>();
    const float offset = IsHead(c) ? 1024.0f : 0.0f;
    loaded->b = MorvaneBench::LoadBenchScene(VolumeStructure::Texture3D, 1.0f,
                                             [c](ScenePreset& p) { SetRenderer(p, c); }, offset);
    if (loaded->b == nullptr) return nullptr;
    ScenePreset& p = *loaded->b->preset;
    Scene_morvane& s = *loaded->b->scene;
    const VolumeChannelData& intensity = s.m_Volume.m_VolumeInfo.m_Intensity;
    loaded->b->transferFunction = SetTransferFunction(p, c, intensity.min, intensity.max);
    MorvaneBench::QuietStdout quiet;
    if (!p.m_DataMapperPreset.m_CltfManagerPreset.Inspect() || !s.m_DataMapper.Initialize(p)) return nullptr;
    if (g_Cancellable) loaded->b->visualizer.m_Cancel = DevCancel{[](const void*) { return false; }, nullptr};
    if (c == kRealTime || c == kRealTimeHead) {
        loaded->realtime = Scene_realtime::Create();
        if (!loaded->realtime->Initialize(p)) return nullptr;
        loaded->b->visualizer.m_Scene_realtime = loaded->realtime;  // its device copy exists already
    }
    return loaded;
}

float3 StartPosition(const Bounds3& bound) {
    const float half = 0.5f * std::max({bound.Max.x - bound.Min.x, bound.Max.y - bound.Min.y,
                                        bound.Max.z - bound.Min.z});
    return float3{0.0f, -4.2f * half, 1.2f * half};
}

// Frame `frame` of the orbit (camera placed, accumulation restarted).
void AimOrbitFrame(Loaded& loaded, ScenePreset& p, const float3& start, int frame) {
    const double phi = frame * 18.0 * M_PI / 180.0;
    const float cs = static_cast<float>(std::cos(phi)), sn = static_cast<float>(std::sin(phi));
    MorvaneBench::AimCamera(p, float3{cs * start.x - sn * start.y, sn * start.x + cs * start.y, start.z});
    loaded.MoveCamera(p);
    loaded.Restart();  // a moved camera restarts the accumulation
}

// The real-time film's planes and window bytes, one after the other.
std::vector<unsigned char> RealTimePlanes(const Scene_realtime& s) {
    const Film_rt& f = s.m_Film;
    const size_t n = size_t(f.width) * f.height;
    std::vector<unsigned char> out;
    auto add = [&out](const void* device, size_t bytes) {
        const size_t at = out.size();
        out.resize(at + bytes);
        devMemcpy(out.data() + at, device, bytes, DevMemcpyKind::DeviceToHost);
    };
    add(f.accumulation_device, n * sizeof(Spectrum4));
    for (const Spectrum3* plane : {f.spectrum1_device, f.spectrum2_device, f.spectrum3_device, f.spectrum4_device})
        add(plane, n * sizeof(Spectrum3));
    add(f.scalar1_device, n * sizeof(float));
    const auto* shown = reinterpret_cast<const unsigned char*>(f.displayBuffer_host);
    out.insert(out.end(), shown, shown + n * sizeof(uchar4));
    return out;
}

// The orbit rendered twice per frame, by the packet kernel and by the one-pixel
// kernel (`usePackets`), each time from the same frame counter (the kernels'
// seeds) and host random state; `restore` resets whatever else the first render
// changed, `capture` takes what is compared. The number of frames that differ
// (−1 when a frame fails).
template <class UsePackets, class Restore, class Capture>
int FramesDiffering(Loaded& loaded, ScenePreset& p, const float3& start, uint64_t& frameCounter,
                    UsePackets usePackets, Restore restore, Capture capture) {
    int differing = 0;
    for (int frame = 0; frame <= 20; ++frame) {
        AimOrbitFrame(loaded, p, start, frame);
        const uint64_t frames = frameCounter;
        std::vector<unsigned char> out[2];
        for (int k = 0; k < 2; ++k) {
            frameCounter = frames;
            restore(k);
            loaded.Restart();
            usePackets(k == 0);
            HostSrand(static_cast<unsigned>(frame + 1));
            bool ok = false;
            {
                MorvaneBench::QuietStdout quiet;
                ok = loaded.Render();
            }
            usePackets(true);
            if (!ok) return -1;
            out[k] = capture();
        }
        differing += out[0] != out[1];
    }
    return differing;
}

// The real-time orbit by both kernels; the second render starts from the
// background plane the first started from.
int PacketFramesDiffering(Loaded& loaded, ScenePreset& p, const float3& start) {
    Film_rt& film = loaded.realtime->m_Film;
    const size_t planeBytes = size_t(film.width) * film.height * sizeof(Spectrum3);
    std::vector<unsigned char> background(planeBytes);
    return FramesDiffering(
        loaded, p, start, film.frame, SetRealTimePacketsAllowed,
        [&](int k) {
            if (k == 0) {
                devMemcpy(background.data(), film.spectrum4_device, planeBytes, DevMemcpyKind::DeviceToHost);
            } else {
                devMemcpy(film.spectrum4_device, background.data(), planeBytes, DevMemcpyKind::HostToDevice);
            }
        },
        [&] { return RealTimePlanes(*loaded.realtime); });
}

bool IsRayCasting(int c) {
    return c == kUnshaded || c == kShaded || c == kBone || c == kHead || c == kSingleScattering ||
           c == kSingleScatteringOcclusion || c == kSingleScatteringHead;
}

// The ray-casting film (accumulation) and window bytes, one after the other.
std::vector<unsigned char> RayCastingFilm(const Scene_morvane& s) {
    const Film_morvane& f = s.m_Film;
    const size_t n = size_t(f.width) * f.height;
    std::vector<unsigned char> out(n * sizeof(Spectrum4));
    devMemcpy(out.data(), f.accumulation_device, out.size(), DevMemcpyKind::DeviceToHost);
    const auto* shown = reinterpret_cast<const unsigned char*>(f.displayBuffer_host);
    out.insert(out.end(), shown, shown + n * sizeof(uchar4));
    return out;
}

// The orbit of a ray-casting case by both kernels.
int RayCastingFramesDiffering(Loaded& loaded, ScenePreset& p, const float3& start) {
    return FramesDiffering(
        loaded, p, start, loaded.b->scene->m_Film.frame, SetRayCastingPackets, [](int) {},
        [&] { return RayCastingFilm(*loaded.b->scene); });
}

void BM_RenderOrbit(benchmark::State& state) {
    const int c = static_cast<int>(state.range(0));
    std::unique_ptr<Loaded> loaded = Load(c);
    if (loaded == nullptr) {
        state.SkipWithError("the case could not be loaded");
        return;
    }
    ScenePreset& p = *loaded->b->preset;
    const float3 start = StartPosition(loaded->b->scene->m_Volume.m_VolumeInfo.m_Bound);
    std::vector<double> medians;
    bool saved = g_SaveDir.empty();
    if (g_ComparePackets && loaded->realtime) {
        if (!RealTimePacketsSupported()) {
            state.SkipWithError("no AVX2: no packet kernel to compare");
            return;
        }
        state.counters["packet frames differing"] = PacketFramesDiffering(*loaded, p, start);
    }
    if (g_CheckKernels && IsRayCasting(c)) {
        if (RayCastingPacketWidth() == 0) {
            state.SkipWithError("no AVX2 (or packets off): no packet kernel to compare");
            return;
        }
        const int differing = RayCastingFramesDiffering(*loaded, p, start);
        state.counters["kernel frames differing"] = differing;
        if (differing != 0) g_KernelsDiffer = true;
    }
    for (auto _ : state) {
        std::vector<double> ms;
        for (int frame = 0; frame <= 20; ++frame) {
            AimOrbitFrame(*loaded, p, start, frame);
            bool ok = false;
            const auto t0 = std::chrono::steady_clock::now();
            {
                MorvaneBench::QuietStdout quiet;
                ok = loaded->Render();
            }
            const auto t1 = std::chrono::steady_clock::now();
            if (!ok) {
                state.SkipWithError("a frame failed");
                return;
            }
            if (frame > 0) ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            if (!saved) {
                WritePngRGBA8(g_SaveDir + "/" + FileOf(c), reinterpret_cast<const unsigned char*>(loaded->Display()),
                              static_cast<int>(g_FilmWidth), static_cast<int>(g_FilmHeight));
                saved = true;
            }
        }
        std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
        medians.push_back(ms[ms.size() / 2]);
    }
    std::sort(medians.begin(), medians.end());
    state.counters["ms/frame"] = medians[medians.size() / 2];
    state.SetLabel(std::string(NameOf(c)) + "; " + loaded->b->transferFunction);
}
BENCHMARK(BM_RenderOrbit)
    ->DenseRange(kUnshaded, kNonPhotorealisticHead)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const int code = MorvaneBench::RunBenchmarks(argc, argv, [](const char* arg) {
        if (std::strcmp(arg, "--one-pixel") == 0) {
            SetRayCastingPackets(false);
            return true;
        }
        if (std::strcmp(arg, "--compare-packets") == 0) {
            g_ComparePackets = true;
            return true;
        }
        if (std::strcmp(arg, "--check-kernels") == 0) {
            g_CheckKernels = true;
            return true;
        }
        if (std::strcmp(arg, "--cancellable") == 0) {
            g_Cancellable = true;
            return true;
        }
        if (std::strcmp(arg, "--gbuffer-film") == 0) {
            g_GBufferFilm = true;
            return true;
        }
        unsigned width = 0, height = 0;
        if (std::sscanf(arg, "--film=%ux%u", &width, &height) == 2 && width > 0 && height > 0) {
            g_FilmWidth = width;
            g_FilmHeight = height;
            return true;
        }
        return MorvaneBench::TakeSaveImagesOption(arg, g_SaveDir);
    });
    return code != 0 ? code : (g_KernelsDiffer ? 2 : 0);
}
