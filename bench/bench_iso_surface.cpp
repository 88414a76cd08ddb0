// Whole iso-surface frames (Visualizer::Render) at 512 × 512: the benchmark
// phantom at iso value 1250 with the case's one directional light, and the CT
// head at 400 HU. The camera orbits about the volume's vertical axis in 20 steps
// of 18° after a first frame; each iteration reports the median time of those 20
// frames ("ms/frame") and the median processor time the whole process spent on
// one of them ("cpu ms/frame": on a machine shared with other work, cpu ms/frame
// divided by the number of cores estimates the frame time of an idle machine).
// Run it on all cores, then under `taskset -c 0` for one core (the device
// layer's pool follows the affinity mask).
//
//   --save-images=DIR   writes the first frame of each case as a PNG into DIR.
//   --kernel=one-pixel  times the one-pixel kernel (default: the packet kernel
//                       where the processor has AVX2, else the one-pixel one).
//   --check-kernels     before the timing, renders every orbit frame of each case
//                       with both kernels and reports whether their films agree
//                       bit for bit (the run fails when they do not).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "BenchCase.h"
#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Utility/ImageFiles.h"
#include "MorvaneAlgorithm/Visualizer/IsoSurface.h"

using namespace MorvaneAlgorithm;

namespace {

std::string g_SaveDir;
bool g_CheckKernels = false;
bool g_KernelsDiffer = false;

enum Source { kPhantom = 0, kHead = 1 };
const char* NameOf(int source) { return source == kPhantom ? "phantom_256, iso 1250" : "ct_vhp_male_head, iso 400 HU"; }

// Where the camera starts: the README's direction (0, −4.2, 1.2) in units of the
// volume's half size.
float3 StartPosition(const Scene_morvane& s) {
    const VolumeInfo& v = s.m_Volume.m_VolumeInfo;
    const float half = 0.5f * std::max({v.m_Bound.Max.x - v.m_Bound.Min.x, v.m_Bound.Max.y - v.m_Bound.Min.y,
                                        v.m_Bound.Max.z - v.m_Bound.Min.z});
    return float3{0.0f, -4.2f * half, 1.2f * half};
}

// The camera position of orbit frame `frame`: `start` turned by 18° per frame about
// the vertical axis.
float3 OrbitPosition(const float3& start, int frame) {
    const double phi = frame * 18.0 * M_PI / 180.0;
    const float c = static_cast<float>(std::cos(phi)), sn = static_cast<float>(std::sin(phi));
    return float3{c * start.x - sn * start.y, sn * start.x + c * start.y, start.z};
}

std::unique_ptr<MorvaneBench::BenchScene> Load(int source) {
    return MorvaneBench::LoadBenchScene(VolumeStructure::Texture3D, 1.0f, [source](ScenePreset& p) {
        p.m_VisualizerPreset.VisualizerType = VisualizerType::IsoSurface;
        p.m_VisualizerPreset.IsoSurfaceMode = 0;
        p.m_VisualizerPreset.IsoSurfaceValue = 1250.0f;
        if (source != kHead) return;
        MorvaneBench::UseCtHeadVolume(p);
        p.m_VisualizerPreset.IsoSurfaceValue = 400.0f;
    }, source == kHead ? 1024.0f : 0.0f);
}

void BM_IsoSurfaceOrbit(benchmark::State& state) {
    const int source = static_cast<int>(state.range(0));
    std::unique_ptr<MorvaneBench::BenchScene> b = Load(source);
    if (b == nullptr) {
        state.SkipWithError("the case could not be loaded");
        return;
    }
    ScenePreset& p = *b->preset;
    Scene_morvane& s = *b->scene;
    const float3 start = StartPosition(s);
    std::vector<double> medians, cpuMedians;
    bool saved = g_SaveDir.empty();
    if (g_CheckKernels) {
        // Each orbit frame's kernel pass once per kernel, over the same device copy
        // (one frame's random numbers): a fresh film, so each pass replaces it.
        const IsoSurfaceKernel kernels[] = {IsoSurfaceKernel::OnePixel, IsoSurfaceKernel::PacketAvx2};
        const size_t n = size_t(s.m_Film.width) * s.m_Film.height;
        int differing = 0;
        for (int frame = 0; frame <= 20; ++frame) {
            MorvaneBench::AimCamera(p, OrbitPosition(start, frame));
            s.m_Camera.UpdateTransform(p);
            s.m_Film.spp = 0;
            {
                MorvaneBench::QuietStdout quiet;
                if (!b->visualizer.Render()) {
                    state.SkipWithError("a frame failed");
                    return;
                }
            }
            std::vector<float4> films[2];
            for (int k = 0; k < 2; ++k) {
                films[k].resize(n);
                if (LaunchIsoSurface(s, b->visualizer.m_Scene_morvane_GPU, kernels[k]) != DevError::Success ||
                    devDeviceSynchronize() != DevError::Success ||
                    devMemcpy(films[k].data(), s.m_Film.accumulation_device, n * sizeof(float4),
                              DevMemcpyKind::DeviceToHost) != DevError::Success) {
                    state.SkipWithError("a kernel pass failed");
                    return;
                }
            }
            if (std::memcmp(films[0].data(), films[1].data(), n * sizeof(float4)) != 0) ++differing;
        }
        if (IsoSurfaceHasAvx2())
            std::printf("%s: the packet and the one-pixel kernel agree bit for bit in %d of 21 frames%s\n",
                        NameOf(source), 21 - differing, differing == 0 ? "" : " (FAILED)");
        else
            std::printf("%s: no AVX2 on this processor, no packet kernel to compare\n", NameOf(source));
        if (differing != 0) g_KernelsDiffer = true;
    }
    for (auto _ : state) {
        std::vector<double> ms, cpu;
        for (int frame = 0; frame <= 20; ++frame) {
            MorvaneBench::AimCamera(p, OrbitPosition(start, frame));
            s.m_Camera.UpdateTransform(p);
            s.m_Film.spp = 0;  // a moved camera restarts the accumulation
            bool ok = false;
            timespec c0{}, c1{};
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c0);
            const auto t0 = std::chrono::steady_clock::now();
            {
                MorvaneBench::QuietStdout quiet;
                ok = b->visualizer.Render();
            }
            const auto t1 = std::chrono::steady_clock::now();
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c1);
            if (!ok) {
                state.SkipWithError("a frame failed");
                return;
            }
            if (frame > 0) {
                ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
                cpu.push_back((c1.tv_sec - c0.tv_sec) * 1e3 + (c1.tv_nsec - c0.tv_nsec) * 1e-6);
            }
            if (!saved) {
                const std::string path = g_SaveDir + (source == kPhantom ? "/iso_surface_phantom.png" : "/iso_surface_head.png");
                WritePngRGBA8(path, reinterpret_cast<const unsigned char*>(s.m_Film.displayBuffer_host),
                              static_cast<int>(s.m_Film.width), static_cast<int>(s.m_Film.height));
                saved = true;
            }
        }
        std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
        medians.push_back(ms[ms.size() / 2]);
        std::nth_element(cpu.begin(), cpu.begin() + cpu.size() / 2, cpu.end());
        cpuMedians.push_back(cpu[cpu.size() / 2]);
    }
    std::sort(medians.begin(), medians.end());
    std::sort(cpuMedians.begin(), cpuMedians.end());
    state.counters["ms/frame"] = medians[medians.size() / 2];
    state.counters["cpu ms/frame"] = cpuMedians[cpuMedians.size() / 2];
    state.SetLabel(NameOf(source));
}
BENCHMARK(BM_IsoSurfaceOrbit)->Arg(kPhantom)->Arg(kHead)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const int code = MorvaneBench::RunBenchmarks(argc, argv, [](const char* arg) {
        if (std::strcmp(arg, "--check-kernels") == 0) return g_CheckKernels = true;
        if (std::strcmp(arg, "--kernel=one-pixel") == 0) return SetIsoSurfaceKernel(IsoSurfaceKernel::OnePixel), true;
        return MorvaneBench::TakeSaveImagesOption(arg, g_SaveDir);
    });
    return code != 0 ? code : (g_KernelsDiffer ? 2 : 0);
}
