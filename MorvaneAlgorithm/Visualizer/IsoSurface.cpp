#include "MorvaneAlgorithm/Visualizer/IsoSurface.h"

#include "MorvaneAlgorithm/Visualizer/CpuPreview.h"
#include "MorvaneAlgorithm/Visualizer/RendererFrame.h"

namespace MorvaneAlgorithm {
namespace {

// One thread per octant of ray directions: the distances of that octant, block by
// block from the far corner of the grid back towards the near one, so that the
// blocks ahead of each block are done before it. A block that may hold what the
// search looks for has distance 0; any other one is one more than the smallest
// distance of its seven neighbours ahead (a neighbour beyond the grid counting as
// kIsoSkipReach), capped at kIsoSkipReach: the chessboard distance to the nearest
// such block ahead, built one king's step at a time.
MV_HOST_DEVICE void SkipOctant_DEVICE(const DevThread& t, const float2* ranges, int nx, int ny, int nz, bool mask,
                                      float isoValue, uint8_t* planes) {
    const int octant = static_cast<int>(t.blockIdx.x);
    if (octant >= kIsoSkipOctants) return;
    const int64_t sliceSize = static_cast<int64_t>(nx) * ny;
    uint8_t* plane = planes + octant * sliceSize * nz;
    const int sx = (octant & 1) != 0 ? -1 : 1, sy = (octant & 2) != 0 ? -1 : 1, sz = (octant & 4) != 0 ? -1 : 1;
    for (int k = 0; k < nz; ++k) {
        const int z = sz > 0 ? nz - 1 - k : k;
        const bool zAhead = z + sz >= 0 && z + sz < nz;
        for (int j = 0; j < ny; ++j) {
            const int y = sy > 0 ? ny - 1 - j : j;
            const bool yAhead = y + sy >= 0 && y + sy < ny;
            const int64_t row = z * sliceSize + static_cast<int64_t>(y) * nx;
            const int64_t dy = static_cast<int64_t>(sy) * nx, dz = sz * sliceSize;
            for (int i = 0; i < nx; ++i) {
                const int x = sx > 0 ? nx - 1 - i : i;
                const bool xAhead = x + sx >= 0 && x + sx < nx;
                const int64_t c = row + x;
                int d = 0;
                if (IsoBlockBelow(ranges[c], mask, isoValue)) {
                    int m = kIsoSkipReach;
                    auto take = [&](bool inside, int64_t offset) {
                        const int e = inside ? plane[c + offset] : kIsoSkipReach;
                        m = e < m ? e : m;
                    };
                    take(xAhead, sx);
                    take(yAhead, dy);
                    take(zAhead, dz);
                    take(xAhead && yAhead, sx + dy);
                    take(xAhead && zAhead, sx + dz);
                    take(yAhead && zAhead, dy + dz);
                    take(xAhead && yAhead && zAhead, sx + dy + dz);
                    d = m < kIsoSkipReach ? m + 1 : kIsoSkipReach;
                }
                plane[c] = static_cast<uint8_t>(d);
            }
        }
    }
}

}  // namespace

IsoSurfaceSkipBuffer::~IsoSurfaceSkipBuffer() { Release(); }

void IsoSurfaceSkipBuffer::Release() {
    devFree(m_Distance);
    m_Distance = nullptr;
    m_Skip = IsoSurfaceSkip{};
}

void IsoSurfaceSkipBuffer::Make(const VolumeInfo& v, int mode, float isoValue) {
    Release();
    const VolumeChannelData* channel = IsoSurfaceChannel(v, mode);
    if (channel == nullptr || channel->blockRange == nullptr) return;
    const uint3 n = VolumeBlockCount(v.m_Resolution);
    const int64_t count = static_cast<int64_t>(n.x) * n.y * n.z;
    if (count == 0) return;
    const DevError allocated = devMalloc(&m_Distance, static_cast<size_t>(count * kIsoSkipOctants));
    if (devRequireResult(allocated, m_Distance) != DevError::Success) {
        Release();
        return;
    }
    const bool mask = channel == &v.m_Mask1;
    const DevError launched =
        devLaunchKernel(dim3(kIsoSkipOctants), dim3(1), MV_KERNEL(SkipOctant_DEVICE),
                        static_cast<const float2*>(channel->blockRange), static_cast<int>(n.x), static_cast<int>(n.y),
                        static_cast<int>(n.z), mask, isoValue, m_Distance);
    if (launched != DevError::Success) {
        Release();
        return;
    }
    const float side = static_cast<float>(kVolumeBlockSide);
    const float size[3] = {side * v.m_VoxelSpacing.x, side * v.m_VoxelSpacing.y, side * v.m_VoxelSpacing.z};
    const int counts[3] = {static_cast<int>(n.x), static_cast<int>(n.y), static_cast<int>(n.z)};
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
