/*
 * Fills cubes of float4 noise from the host generator and smooths them with a normalised 3 × 3 × 3
 * Gaussian kernel. Fill and smooth are separate calls on the same caller-owned buffer of n³
 * values, indexed x + n·(y + n·z).
 */
#include "MorvaneAlgorithm/Volume/PerturbationNoise.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "MorvaneAlgorithm/Utility/HostRandom.h"
#include "MorvaneAlgorithm/Volume/VoxelBuffer.h"

namespace MorvaneAlgorithm {
namespace {

float noiseComponent() { return (static_cast<float>(HostRand()) / 32768.0f - 0.5f) * 2.0f; }

}  // namespace

void FillNoiseVolume(float4* values, uint32_t n) {
    // Counted in 64 bits so that n³ cannot wrap: n = 2048 already gives 2³³ values.
    const uint64_t count = uint64_t{n} * n * n;
    for (uint64_t i = 0; i < count; ++i) {
        float4& v = values[i];
        // The draw order decides which component each successive generator value lands in, so
        // reordering these lines changes every volume drawn from the same generator state.
        v.w = noiseComponent();
        v.z = noiseComponent();
        v.y = noiseComponent();
        v.x = noiseComponent();
    }
}

bool SmoothNoiseVolume(float4* values, uint32_t n) {
    // A null or empty volume counts as success with nothing to do.
    if (values == nullptr || n == 0) return true;
    double weight[3][3][3];
    double total = 0.0;
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                // Before normalising, the centre weighs 1, a face neighbour about 0.607, an edge
                // neighbour 0.368 and a corner 0.223, about 10.84 in all.
                const double w = std::exp(-double(dx * dx + dy * dy + dz * dz) / 2.0);
                weight[dz + 1][dy + 1][dx + 1] = w;
                total += w;
            }
    for (auto& plane : weight)
        for (auto& row : plane)
            for (double& w : row) w /= total;

    const int64_t side = n;
    const uint64_t count = uint64_t{n} * n * n;
    // Results go to a second buffer so that every voxel reads only unsmoothed neighbours.
    std::unique_ptr<float4[]> smoothed = allocateVoxels<float4>(count);
    if (!smoothed) return false;
#pragma omp parallel for schedule(static) if (count >= 65536)
    // Each z slice writes only its own voxels of `smoothed`, so threads share nothing they write;
    // volumes under 65536 values run on one thread.
    for (int64_t z = 0; z < side; ++z) {
        for (int64_t y = 0; y < side; ++y) {
            for (int64_t x = 0; x < side; ++x) {
                double sx = 0.0, sy = 0.0, sz = 0.0, sw = 0.0, used = 0.0;
                for (int dz = -1; dz <= 1; ++dz) {
                    const int64_t zz = z + dz;
                    if (zz < 0 || zz >= side) continue;
                    for (int dy = -1; dy <= 1; ++dy) {
                        const int64_t yy = y + dy;
                        if (yy < 0 || yy >= side) continue;
                        for (int dx = -1; dx <= 1; ++dx) {
                            const int64_t xx = x + dx;
                            if (xx < 0 || xx >= side) continue;
                            const double w = weight[dz + 1][dy + 1][dx + 1];
                            const float4& v = values[xx + side * (yy + side * zz)];
                            sx += w * v.x;
                            sy += w * v.y;
                            sz += w * v.z;
                            sw += w * v.w;
                            used += w;
                        }
                    }
                }
                // Inside the cube `used` is 1; at a corner only 8 of the 27 weights count, and
                // dividing by their sum rescales them.
                smoothed[x + side * (y + side * z)] = float4{float(sx / used), float(sy / used), float(sz / used),
                                                             float(sw / used)};
            }
        }
    }
    std::memcpy(values, smoothed.get(), count * sizeof(float4));
    return true;
}

}  // namespace MorvaneAlgorithm
