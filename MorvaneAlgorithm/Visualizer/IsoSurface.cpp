#include "MorvaneAlgorithm/Visualizer/IsoSurface.h"

#include "MorvaneAlgorithm/Visualizer/CpuPreview.h"
#include "MorvaneAlgorithm/Visualizer/RendererFrame.h"

namespace MorvaneAlgorithm {
namespace {

constexpr unsigned kLineBlock = 256;  // threads per block of the skip launches

MV_HOST_DEVICE int64_t LineOfThread(const DevThread& t) {
    return static_cast<int64_t>(t.blockIdx.x) * t.blockDim.x + t.threadIdx.x;
}

// One thread per row of blocks along x: whether each block lies below, then the
// distance along the row to the nearest block that does not (capped at the reach).
MV_HOST_DEVICE void SkipRows_DEVICE(const DevThread& t, const float2* ranges, int nx, int64_t rows, bool mask,
                                    float isoValue, uint8_t* out) {
    const int64_t row = LineOfThread(t);
    if (row >= rows) return;
    const float2* r = ranges + row * nx;
    uint8_t* d = out + row * nx;
    int run = kIsoSkipReach;
    for (int x = 0; x < nx; ++x) {
        run = IsoBlockBelow(r[x], mask, isoValue) ? (run < kIsoSkipReach ? run + 1 : kIsoSkipReach) : 0;
        d[x] = static_cast<uint8_t>(run);
    }
    run = kIsoSkipReach;
    for (int x = nx - 1; x >= 0; --x) {
        run = d[x] == 0 ? 0 : (run < kIsoSkipReach ? run + 1 : kIsoSkipReach);
        if (run < d[x]) d[x] = static_cast<uint8_t>(run);
    }
}

// One thread per column of `length` blocks `stride` apart (column c starts at
// (c / inner)·outerStride + c % inner): the chessboard distance over this axis and
// the ones before it, min over the column of max(|offset|, distance so far).
MV_HOST_DEVICE void SkipColumns_DEVICE(const DevThread& t, const uint8_t* in, uint8_t* out, int length,
                                       int64_t stride, int64_t columns, int64_t inner, int64_t outerStride) {
    const int64_t c = LineOfThread(t);
    if (c >= columns) return;
    const int64_t base = (c / inner) * outerStride + c % inner;
    for (int i = 0; i < length; ++i) {
        int best = in[base + i * stride];
        for (int r = 1; r < best; ++r) {
            if (i - r >= 0) {
                const int e = in[base + (i - r) * stride];
                best = e > r ? (e < best ? e : best) : r;
            }
            if (i + r < length) {
                const int e = in[base + (i + r) * stride];
                const int m = e > r ? e : r;
                best = m < best ? m : best;
            }
        }
        out[base + i * stride] = static_cast<uint8_t>(best);
    }
}

bool LaunchLines(int64_t lines, auto kernel, auto... args) {
    const dim3 grid(static_cast<unsigned>((lines + kLineBlock - 1) / kLineBlock));
    return devLaunchKernel(grid, dim3(kLineBlock), kernel, args...) == DevError::Success;
}

}  // namespace

IsoSurfaceSkipBuffer::~IsoSurfaceSkipBuffer() { Release(); }

void IsoSurfaceSkipBuffer::Release() {
    devFree(m_Distance);
    devFree(m_Scratch);
    m_Distance = m_Scratch = nullptr;
    m_Skip = IsoSurfaceSkip{};
}

void IsoSurfaceSkipBuffer::Make(const VolumeInfo& v, int mode, float isoValue) {
    Release();
    const VolumeChannelData* channel = IsoSurfaceChannel(v, mode);
    if (channel == nullptr || channel->blockRange == nullptr) return;
    const uint3 n = VolumeBlockCount(v.m_Resolution);
    const int64_t nx = n.x, ny = n.y, nz = n.z, count = nx * ny * nz;
    if (count == 0) return;
    const DevError first = devMalloc(&m_Distance, static_cast<size_t>(count));
    const DevError second = devMalloc(&m_Scratch, static_cast<size_t>(count));
    if (devRequireResult(first, m_Distance) != DevError::Success ||
        devRequireResult(second, m_Scratch) != DevError::Success) {
        Release();
        return;
    }
    const bool mask = channel == &v.m_Mask1;
    const float2* ranges = channel->blockRange;
    const bool made =
        LaunchLines(ny * nz, MV_KERNEL(SkipRows_DEVICE), ranges, static_cast<int>(nx), ny * nz, mask, isoValue,
                    m_Scratch) &&
        LaunchLines(nx * nz, MV_KERNEL(SkipColumns_DEVICE), static_cast<const uint8_t*>(m_Scratch), m_Distance,
                    static_cast<int>(ny), nx, nx * nz, nx, nx * ny) &&
        LaunchLines(nx * ny, MV_KERNEL(SkipColumns_DEVICE), static_cast<const uint8_t*>(m_Distance), m_Scratch,
                    static_cast<int>(nz), nx * ny, nx * ny, nx * ny, int64_t{0});
    if (!made) {
        Release();
        return;
    }
    std::swap(m_Distance, m_Scratch);
    const float side = static_cast<float>(kVolumeBlockSide);
    const float size[3] = {side * v.m_VoxelSpacing.x, side * v.m_VoxelSpacing.y, side * v.m_VoxelSpacing.z};
    const int counts[3] = {static_cast<int>(nx), static_cast<int>(ny), static_cast<int>(nz)};
    m_Skip.distance = m_Distance;
    for (int a = 0; a < 3; ++a) {
        m_Skip.count[a] = counts[a];
        m_Skip.blockSize[a] = size[a];
        m_Skip.invBlockSize[a] = 1.0f / size[a];
    }
}

// On the CPU device the iso-surface renderer shows the emission-absorption march
// shared by the volume renderers (CpuPreview.h). On the device each frame first
// makes the skip distances for the scene's volume, mode and value.
bool Visualizer::RenderIsoSurface() {
    IsoSurfaceSkipBuffer skip;
    if (m_IsGPU && m_Scene_morvane != nullptr) {
        const Scene_morvane& s = *m_Scene_morvane;
        skip.Make(s.m_Volume.m_VolumeInfo, s.m_VisualizerParameters.IsoSurfaceMode,
                  s.m_VisualizerParameters.IsoSurfaceValue);
    }
    const IsoSurfaceSkip* distances = skip.Get();
    const IsoSurfaceSkip copy = distances != nullptr ? *distances : IsoSurfaceSkip{};
    auto kernel = [copy](const DevThread& t, const Scene_morvane* scene) {
        IsoSurface_DEVICE(t, scene, copy.distance != nullptr ? &copy : nullptr);
    };
    return RenderProgressiveFrame(*this, kernel, EmissionAbsorptionHostSample);
}

}  // namespace MorvaneAlgorithm
