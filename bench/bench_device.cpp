// Speed of the device layer's inner loops: trilinear float 3-D texture fetches
// (coherent and random coordinates, on one core and on all cores through a launch;
// one at a time and four at once),
// the other texture kinds the renderers read on one core (1-D lookup tables, 16-bit
// normalised volumes, float4 environment maps and noise volumes), and the cost of
// launching an empty 1024 × 1024 image kernel in 16 × 16 blocks.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Utility/HostRandom.h"

namespace {

constexpr unsigned kSide = 256;            // 256³ floats: 64 MiB, larger than the caches
constexpr size_t kCoordCount = size_t(1) << 20;
constexpr unsigned kRaySteps = 64;         // coherent coordinates: rays of half-voxel steps

void check(DevError e, const char* what) {
    if (e != DevError::Success) {
        std::fprintf(stderr, "%s: %s\n", what, devGetErrorString(e));
        std::exit(1);
    }
}

float random01() {
    return static_cast<float>(MorvaneAlgorithm::HostRand()) / 32768.0f +
           static_cast<float>(MorvaneAlgorithm::HostRand()) / (32768.0f * 32768.0f);
}

// A smooth volume with a linear-filtering clamp texture over it, and two coordinate
// sets: rays marching through it (coherent) and uniform random points.
struct Fixture {
    DevArray_t array = nullptr;
    DevTextureObject tex = 0;
    std::vector<float3> coherent, random;

    Fixture() {
        std::vector<float> voxels(size_t(kSide) * kSide * kSide);
        for (unsigned z = 0; z < kSide; ++z)
            for (unsigned y = 0; y < kSide; ++y)
                for (unsigned x = 0; x < kSide; ++x)
                    voxels[x + kSide * (y + size_t(kSide) * z)] = static_cast<float>((x * 7 + y * 13 + z * 29) % 255);
        const DevChannelFormatDesc format = devCreateChannelDesc<float>();
        check(devMalloc3DArray(&array, &format, make_devExtent(kSide, kSide, kSide)), "array");
        DevMemcpy3DParms p{};
        p.srcPtr = make_devPitchedPtr(voxels.data(), kSide * sizeof(float), kSide, kSide);
        p.dstArray = array;
        p.extent = make_devExtent(kSide, kSide, kSide);
        p.kind = DevMemcpyKind::HostToDevice;
        check(devMemcpy3D(&p), "upload");
        DevResourceDesc res{};
        res.array = array;
        DevTextureDesc td{};
        td.addressMode[0] = td.addressMode[1] = td.addressMode[2] = DevAddressMode::Clamp;
        td.filterMode = DevFilterMode::Linear;
        td.normalizedCoords = 1;
        check(devCreateTextureObject(&tex, &res, &td), "texture");

        MorvaneAlgorithm::HostSrand(12345);
        random.resize(kCoordCount);
        for (float3& c : random) c = float3{random01(), random01(), random01()};
        // Coherent: what a 16 × 16 block of an image kernel asks for. Each thread
        // marches its ray in half-voxel steps, one ray after the other; the rays of a
        // block are parallel and one voxel apart.
        coherent.reserve(kCoordCount);
        const float voxel = 1.0f / kSide;
        while (coherent.size() < kCoordCount) {
            const float3 dir = normalize(float3{random01() - 0.5f, random01() - 0.5f, random01() - 0.5f});
            const float3 helper = fabsf(dir.x) < 0.9f ? float3{1, 0, 0} : float3{0, 1, 0};
            const float3 right = normalize(cross(dir, helper)) * voxel;
            const float3 up = cross(dir, normalize(cross(dir, helper))) * voxel;
            const float3 corner{0.3f + 0.4f * random01(), 0.3f + 0.4f * random01(), 0.3f + 0.4f * random01()};
            for (int py = 0; py < 16; ++py)
                for (int px = 0; px < 16; ++px)
                    for (unsigned s = 0; s < kRaySteps; ++s)
                        coherent.push_back(corner + right * float(px) + up * float(py) +
                                           dir * (0.5f * voxel * float(s)));
        }
        coherent.resize(kCoordCount);
    }
    ~Fixture() {
        devDestroyTextureObject(tex);
        devFreeArray(array);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

const std::vector<float3>& coords(int which) { return which == 0 ? fixture().coherent : fixture().random; }

DevTextureObject ShortVolume();

void BM_Tex3DTrilinear_OneCore(benchmark::State& state) {
    const std::vector<float3>& c = coords(static_cast<int>(state.range(0)));
    const DevTextureObject tex = fixture().tex;
    for (auto _ : state) {
        float sum = 0.0f;
        for (const float3& p : c) sum += devTex3D<float>(tex, p.x, p.y, p.z);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(c.size()));
    state.SetLabel(state.range(0) == 0 ? "coherent" : "random");
}
BENCHMARK(BM_Tex3DTrilinear_OneCore)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same coordinates four at a time through devTex3Dx4 (on the coherent set, four
// consecutive steps of a ray), beside the single fetch above; arg 2 selects the
// 16-bit normalised volume (coherent).
void BM_Tex3DTrilinearFourAtOnce_OneCore(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const std::vector<float3>& c = coords(which == 2 ? 0 : which);
    const DevTextureObject tex = which == 2 ? ShortVolume() : fixture().tex;
    for (auto _ : state) {
        float sum = 0.0f;
        for (size_t i = 0; i + 4 <= c.size(); i += 4) {
            const float4 v = devTex3Dx4(tex, float4{c[i].x, c[i + 1].x, c[i + 2].x, c[i + 3].x},
                                        float4{c[i].y, c[i + 1].y, c[i + 2].y, c[i + 3].y},
                                        float4{c[i].z, c[i + 1].z, c[i + 2].z, c[i + 3].z});
            sum += (v.x + v.y) + (v.z + v.w);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(c.size()));
    state.SetLabel(which == 0 ? "coherent" : which == 1 ? "random" : "3-D short, normalised, clamp, coherent");
}
BENCHMARK(BM_Tex3DTrilinearFourAtOnce_OneCore)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// All cores: a launch in which every thread samples a run of 64 consecutive
// coordinates (one ray when coherent).
void BM_Tex3DTrilinear_AllCores(benchmark::State& state) {
    const std::vector<float3>& c = coords(static_cast<int>(state.range(0)));
    const DevTextureObject tex = fixture().tex;
    const unsigned perThread = kRaySteps, threadsPerBlock = 256;
    const unsigned blocks = static_cast<unsigned>(c.size() / (perThread * threadsPerBlock));
    std::vector<float> sums(size_t(blocks) * threadsPerBlock, 0.0f);
    auto kernel = [](const DevThread& t, const float3* p, DevTextureObject tx, unsigned n, float* out) {
        const unsigned i = t.blockIdx.x * t.blockDim.x + t.threadIdx.x;
        float sum = 0.0f;
        for (unsigned k = 0; k < n; ++k) {
            const float3 q = p[size_t(i) * n + k];
            sum += devTex3D<float>(tx, q.x, q.y, q.z);
        }
        out[i] = sum;
    };
    for (auto _ : state) {
        check(devLaunchKernel(dim3(blocks), dim3(threadsPerBlock), kernel, c.data(), tex, perThread, sums.data()),
              "launch");
        benchmark::DoNotOptimize(sums.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * blocks * threadsPerBlock * perThread);
    state.SetLabel(state.range(0) == 0 ? "coherent" : "random");
}
BENCHMARK(BM_Tex3DTrilinear_AllCores)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- the other texture kinds, one core ---------------------------------------------

// A texture over an array of `T` of w × h × d elements (h, d = 0 for fewer axes).
template <typename T>
DevTextureObject MakeTexture(const std::vector<T>& values, size_t w, size_t h, size_t d, DevAddressMode u,
                             DevAddressMode v, DevReadMode read) {
    const DevChannelFormatDesc format = devCreateChannelDesc<T>();
    DevArray_t array = nullptr;
    check(devMalloc3DArray(&array, &format, make_devExtent(w, h, d)), "array");
    DevMemcpy3DParms p{};
    p.srcPtr = make_devPitchedPtr(const_cast<T*>(values.data()), w * sizeof(T), w, h == 0 ? 1 : h);
    p.dstArray = array;
    p.extent = make_devExtent(w, h == 0 ? 1 : h, d == 0 ? 1 : d);
    p.kind = DevMemcpyKind::HostToDevice;
    check(devMemcpy3D(&p), "upload");
    DevTextureObject tex = 0;
    check(devCreateArrayTexture(&tex, array, u, v, v, DevFilterMode::Linear, read),
          "texture");
    return tex;  // kept for the program's lifetime
}

// The 256³ volume of the fixture as signed 16-bit texels read as normalised floats
// (the real-time scene's volumes).
DevTextureObject ShortVolume() {
    static const DevTextureObject tex = [] {
        std::vector<short> voxels(size_t(kSide) * kSide * kSide);
        for (size_t i = 0; i < voxels.size(); ++i) voxels[i] = static_cast<short>((i * 7919) % 4096);
        return MakeTexture(voxels, kSide, kSide, kSide, DevAddressMode::Clamp, DevAddressMode::Clamp,
                           DevReadMode::NormalizedFloat);
    }();
    return tex;
}

// A transfer-function table: 128 floats, clamp.
DevTextureObject Table() {
    static const DevTextureObject tex = [] {
        std::vector<float> t(128);
        for (int i = 0; i < 128; ++i) t[i] = static_cast<float>(i % 17) / 16.0f;
        return MakeTexture(t, 128, 1, 0, DevAddressMode::Clamp, DevAddressMode::Clamp, DevReadMode::ElementType);
    }();
    return tex;
}

// A colour table: 128 float4, clamp.
DevTextureObject ColourTable() {
    static const DevTextureObject tex = [] {
        std::vector<float4> t(128);
        for (int i = 0; i < 128; ++i) t[i] = float4{i / 128.0f, 0.5f, 1.0f - i / 128.0f, 0.0f};
        return MakeTexture(t, 128, 1, 0, DevAddressMode::Clamp, DevAddressMode::Clamp, DevReadMode::ElementType);
    }();
    return tex;
}

// An environment map of 1024 × 512 float4 texels: u wraps, v mirrors (the light map).
DevTextureObject EnvironmentMap() {
    static const DevTextureObject tex = [] {
        std::vector<float4> t(size_t(1024) * 512);
        for (size_t i = 0; i < t.size(); ++i) t[i] = float4{float(i % 1024), float(i / 1024), 1.0f, 1.0f};
        return MakeTexture(t, 1024, 512, 0, DevAddressMode::Wrap, DevAddressMode::Mirror, DevReadMode::ElementType);
    }();
    return tex;
}

// A 128³ float4 noise volume that wraps on every axis.
DevTextureObject NoiseVolume() {
    static const DevTextureObject tex = [] {
        std::vector<float4> t(size_t(128) * 128 * 128);
        for (size_t i = 0; i < t.size(); ++i) t[i] = float4{float(i % 7), float(i % 5), float(i % 3), 0.0f};
        return MakeTexture(t, 128, 128, 128, DevAddressMode::Wrap, DevAddressMode::Wrap, DevReadMode::ElementType);
    }();
    return tex;
}

enum Kind { kShortVolume = 0, kTable = 1, kColourTable = 2, kEnvironmentMap = 3, kNoiseVolume = 4 };

const char* KindName(int kind) {
    switch (kind) {
        case kShortVolume: return "3-D short, normalised, clamp";
        case kTable: return "1-D float table";
        case kColourTable: return "1-D float4 table";
        case kEnvironmentMap: return "2-D float4 wrap/mirror";
        default: return "3-D float4 wrap";
    }
}

// One fetch of each kind; the float4 kinds sum their channels so nothing is dropped.
template <int K>
MV_FORCE_INLINE float FetchKind(DevTextureObject tex, const float3& p) {
    if constexpr (K == kShortVolume) return devTex3D<float>(tex, p.x, p.y, p.z);
    if constexpr (K == kTable) return devTex1D<float>(tex, p.x);
    if constexpr (K == kColourTable) {
        const float4 c = devTex1D<float4>(tex, p.x);
        return c.x + c.y + c.z;
    }
    if constexpr (K == kEnvironmentMap) {
        const float4 c = devTex2D<float4>(tex, p.x, p.y);
        return c.x + c.y + c.z;
    }
    if constexpr (K == kNoiseVolume) {
        const float4 c = devTex3D<float4>(tex, p.x, p.y, p.z);
        return c.x + c.y + c.z;
    }
    return 0.0f;
}

template <int K>
void RunKind(benchmark::State& state, DevTextureObject tex) {
    const std::vector<float3>& c = coords(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        float sum = 0.0f;
        for (const float3& p : c) sum += FetchKind<K>(tex, p);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(c.size()));
    state.SetLabel(std::string(KindName(K)) + (state.range(0) == 0 ? ", coherent" : ", random"));
}

void BM_TexShortVolume_OneCore(benchmark::State& state) { RunKind<kShortVolume>(state, ShortVolume()); }
void BM_TexTable_OneCore(benchmark::State& state) { RunKind<kTable>(state, Table()); }
void BM_TexColourTable_OneCore(benchmark::State& state) { RunKind<kColourTable>(state, ColourTable()); }
void BM_TexEnvironmentMap_OneCore(benchmark::State& state) { RunKind<kEnvironmentMap>(state, EnvironmentMap()); }
void BM_TexNoiseVolume_OneCore(benchmark::State& state) { RunKind<kNoiseVolume>(state, NoiseVolume()); }
BENCHMARK(BM_TexShortVolume_OneCore)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TexTable_OneCore)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TexColourTable_OneCore)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TexEnvironmentMap_OneCore)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TexNoiseVolume_OneCore)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// An empty image kernel: the bounds test of the surplus threads, kept (without
// touching memory) so that the per-thread loop is measured and not optimised away.
MV_HOST_DEVICE void EmptyKernel_DEVICE(const DevThread& t, unsigned width, unsigned height) {
    const unsigned x = t.blockIdx.x * t.blockDim.x + t.threadIdx.x;
    const unsigned y = t.blockIdx.y * t.blockDim.y + t.threadIdx.y;
    if (x >= width || y >= height) return;
    __asm__ volatile("" : : "r"(x), "r"(y));
}

// As image kernels are launched: the function wrapped so that it is called directly.
void BM_EmptyLaunch1024(benchmark::State& state) {
    const unsigned w = 1024, h = 1024;
    for (auto _ : state)
        check(devLaunchKernel(dim3(w / 16, h / 16), dim3(16, 16), MV_KERNEL(EmptyKernel_DEVICE), w, h), "launch");
}
BENCHMARK(BM_EmptyLaunch1024)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The same function passed by pointer: one indirect call per thread.
void BM_EmptyLaunch1024_FunctionPointer(benchmark::State& state) {
    const unsigned w = 1024, h = 1024;
    for (auto _ : state)
        check(devLaunchKernel(dim3(w / 16, h / 16), dim3(16, 16), EmptyKernel_DEVICE, w, h), "launch");
}
BENCHMARK(BM_EmptyLaunch1024_FunctionPointer)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The pool alone: a kernel with no body at all, whose thread loops vanish.
void BM_EmptyLaunch1024_NoBody(benchmark::State& state) {
    for (auto _ : state)
        check(devLaunchKernel(dim3(64, 64), dim3(16, 16), [](const DevThread&) {}), "launch");
}
BENCHMARK(BM_EmptyLaunch1024_NoBody)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
