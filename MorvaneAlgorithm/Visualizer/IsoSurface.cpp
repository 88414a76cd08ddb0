#include "MorvaneAlgorithm/Visualizer/IsoSurface.h"

#include <atomic>

#include "MorvaneAlgorithm/Visualizer/CpuPreview.h"
#include "MorvaneAlgorithm/Visualizer/IsoSurfacePacket.h"
#include "MorvaneAlgorithm/Visualizer/RendererFrame.h"

namespace MorvaneAlgorithm {
namespace {

constexpr unsigned kLineBlock = 256;  // threads per block of the launch over rows

// The packet kernel, compiled for AVX2 (without FMA, so that no multiply and add
// are fused and the bits stay those of the one-pixel kernel).
__attribute__((target("avx2"))) void IsoSurfacePacketAvx2(const DevThread& t, const Scene_morvane* scene,
                                                           const IsoSurfaceSkip* skip) {
    IsoSurfacePacketBody(t, scene, skip);
}

std::atomic<IsoSurfaceKernel> g_ForcedKernel{IsoSurfaceKernel::PacketAvx2};

// One thread per row of blocks along x: 1 for each block whose value range lies
// below what the search looks for, 0 for the others.
MV_HOST_DEVICE void BlocksBelow_DEVICE(const DevThread& t, const float2* ranges, int nx, int64_t rows, bool mask,
                                       float isoValue, uint8_t* below) {
    const int64_t row = static_cast<int64_t>(t.blockIdx.x) * t.blockDim.x + t.threadIdx.x;
    if (row >= rows) return;
    for (int64_t c = row * nx, end = c + nx; c < end; ++c)
        below[c] = IsoBlockBelow(ranges[c], mask, isoValue) ? 1 : 0;
}

// One thread per octant of ray directions: the distances of that octant, row by
// row from the far corner of the grid back towards the near one, so that the
// blocks ahead of each block are done before it. A block that may hold what the
// search looks for has distance 0; any other one is one more than the smallest
// distance of its seven neighbours ahead (a neighbour beyond the grid counting as
// kIsoSkipReach), capped at kIsoSkipReach: the chessboard distance to the nearest
// such block ahead, built one king's step at a time. Three of the neighbours lie
// in the row ahead in y, three in the row ahead in z (`reachRow`, nx bytes of
// kIsoSkipReach, stands for a row beyond the grid) and one before this block in
// its own row.
MV_HOST_DEVICE void SkipOctant_DEVICE(const DevThread& t, const uint8_t* below, const uint8_t* reachRow, int nx,
                                      int ny, int nz, uint8_t* planes) {
    const int octant = static_cast<int>(t.blockIdx.x);
    if (octant >= kIsoSkipOctants) return;
    const int64_t sliceSize = static_cast<int64_t>(nx) * ny;
    uint8_t* plane = planes + octant * sliceSize * nz;
    const int sx = (octant & 1) != 0 ? -1 : 1, sy = (octant & 2) != 0 ? -1 : 1, sz = (octant & 4) != 0 ? -1 : 1;
    auto rowAt = [&](int y, int z) -> const uint8_t* {
        return y >= 0 && y < ny && z >= 0 && z < nz ? plane + z * sliceSize + static_cast<int64_t>(y) * nx : reachRow;
    };
    for (int k = 0; k < nz; ++k) {
        const int z = sz > 0 ? nz - 1 - k : k;
        for (int j = 0; j < ny; ++j) {
            const int y = sy > 0 ? ny - 1 - j : j;
            const int64_t row = z * sliceSize + static_cast<int64_t>(y) * nx;
            const uint8_t* aheadY = rowAt(y + sy, z);
            const uint8_t* aheadZ = rowAt(y, z + sz);
            const uint8_t* aheadYZ = rowAt(y + sy, z + sz);
            const uint8_t* belowRow = below + row;
            uint8_t* out = plane + row;
            int previous = kIsoSkipReach;  // this row's block ahead in x, and the rows' minimum there
            int previousAhead = kIsoSkipReach;
            for (int i = 0; i < nx; ++i) {
                const int x = sx > 0 ? nx - 1 - i : i;
                int ahead = aheadY[x] < aheadZ[x] ? aheadY[x] : aheadZ[x];
                ahead = aheadYZ[x] < ahead ? aheadYZ[x] : ahead;
                int m = ahead < previousAhead ? ahead : previousAhead;
                m = previous < m ? previous : m;
                const int d = belowRow[x] == 0 ? 0 : (m < kIsoSkipReach ? m + 1 : kIsoSkipReach);
                out[x] = static_cast<uint8_t>(d);
                previous = d;
                previousAhead = ahead;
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
    // The octants' planes, then the below flags and the row beyond the grid.
    const int64_t planes = count * kIsoSkipOctants;
    const DevError allocated = devMalloc(&m_Distance, static_cast<size_t>(planes + count + n.x));
    if (devRequireResult(allocated, m_Distance) != DevError::Success) {
        Release();
        return;
    }
    uint8_t* below = m_Distance + planes;
    uint8_t* reachRow = below + count;
    const bool mask = channel == &v.m_Mask1;
    const int64_t rows = static_cast<int64_t>(n.y) * n.z;
    const bool made =
        devMemset(reachRow, kIsoSkipReach, n.x) == DevError::Success &&
        devLaunchKernel(dim3(static_cast<unsigned>((rows + kLineBlock - 1) / kLineBlock)), dim3(kLineBlock),
                        MV_KERNEL(BlocksBelow_DEVICE), static_cast<const float2*>(channel->blockRange),
                        static_cast<int>(n.x), rows, mask, isoValue, below) == DevError::Success &&
        devLaunchKernel(dim3(kIsoSkipOctants), dim3(1), MV_KERNEL(SkipOctant_DEVICE),
                        static_cast<const uint8_t*>(below), static_cast<const uint8_t*>(reachRow),
                        static_cast<int>(n.x), static_cast<int>(n.y), static_cast<int>(n.z),
                        m_Distance) == DevError::Success;
    if (!made) {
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

bool IsoSurfaceHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

IsoSurfaceKernel IsoSurfaceFrameKernel() {
    const IsoSurfaceKernel k = g_ForcedKernel.load(std::memory_order_relaxed);
    return k == IsoSurfaceKernel::PacketAvx2 && !IsoSurfaceHasAvx2() ? IsoSurfaceKernel::OnePixel : k;
}

void SetIsoSurfaceKernel(IsoSurfaceKernel kernel) { g_ForcedKernel.store(kernel, std::memory_order_relaxed); }

DevError LaunchIsoSurface(const Scene_morvane& host, const Scene_morvane* device, IsoSurfaceKernel kernel,
                          const DevCancel& cancel) {
    IsoSurfaceSkipBuffer skip;
    skip.Make(host.m_Volume.m_VolumeInfo, host.m_VisualizerParameters.IsoSurfaceMode,
              host.m_VisualizerParameters.IsoSurfaceValue);
    const Film_morvane& film = host.m_Film;
    const dim3 grid = FilmGrid(film.width, film.height);
    const IsoSurfaceSkip copy = skip.Get() != nullptr ? *skip.Get() : IsoSurfaceSkip{};
    const IsoSurfaceSkip* distances = copy.distance != nullptr ? &copy : nullptr;
    if (kernel == IsoSurfaceKernel::OnePixel || !IsoSurfaceHasAvx2())
        return devLaunchCancellable(cancel, grid, kFilmBlock, [distances](const DevThread& t, const Scene_morvane* scene) {
            IsoSurface_DEVICE(t, scene, distances);
        }, device);
    // A block of 4 × 8 threads covers the same 16 × 16 pixels.
    const dim3 block(kFilmBlock.x / kIsoPacketWidth, kFilmBlock.y / kIsoPacketHeight, 1);
    return devLaunchCancellable(cancel, grid, block, [distances](const DevThread& t, const Scene_morvane* scene) {
        IsoSurfacePacketAvx2(t, scene, distances);
    }, device);
}

// On the CPU device the iso-surface renderer shows the emission-absorption march
// shared by the volume renderers (CpuPreview.h). On the device each frame makes
// the skip distances for the scene's volume, mode and value, then runs the
// kernel IsoSurfaceFrameKernel names.
bool Visualizer::RenderIsoSurface() {
    if (!m_IsGPU) return RenderProgressiveFrame(*this, kNoKernel, EmissionAbsorptionHostSample);
    if (!StartDeviceFrame(*this, kCommonFrame)) return false;
    if (!WaitForFrameKernel(*this,
                            LaunchIsoSurface(*m_Scene_morvane, m_Scene_morvane_GPU, IsoSurfaceFrameKernel(),
                                             ProgressiveFrameCancel(*this))))
        return false;
    return FinishDeviceFrame(*this);
}

}  // namespace MorvaneAlgorithm
