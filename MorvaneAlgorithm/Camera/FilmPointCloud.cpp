// The film's point cloud: one point per pixel whose G-buffer alpha passes a
// threshold, placed by its G-buffer position and coloured by its scattered
// radiance, thinned evenly to a maximum count.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "MorvaneAlgorithm/Camera/Film_morvane.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Utility/Transform.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Camera/Film_morvane";

// Tone curve of one colour channel: the scattered radiance s, held in [0, 2],
// becomes 1 - exp(-s k) (the exponential in single precision).
float PointColour(float single, float multiple, float k) {
    const float s = std::clamp(multiple + single, 0.0f, 2.0f);
    return static_cast<float>(1.0 - static_cast<double>(std::exp(-s * k)));
}

// The entries kept of `n` pixels that passed the threshold: at most `maxCount`,
// at the evenly spaced indices trunc(j * n / maxCount), or all of them when there
// are not more. The count is widened with its sign and compared unsigned, so a
// negative one keeps all.
std::vector<uint32_t> Thin(std::vector<uint32_t>&& kept, int32_t maxCount) {
    const uint64_t n = kept.size();
    const uint64_t m = static_cast<uint64_t>(static_cast<int64_t>(maxCount));
    if (n <= m) return std::move(kept);
    const double step = static_cast<double>(n) / static_cast<double>(m);
    std::vector<uint32_t> out(m);
    for (uint64_t j = 0; j < m; ++j) {
        uint64_t index = static_cast<uint64_t>(static_cast<double>(j) * step);
        if (index >= n) index = n - 1;
        out[j] = kept[index];
    }
    return out;
}

}  // namespace

bool Film_morvane::GetPointCloud(const Transform& toWorld, std::vector<float3>& points, std::vector<float3>& colors,
                                 float alphaThreshold, int32_t maxCount) {
    points.clear();
    colors.clear();
    if (!hasGBuffers) {
        MV_LOG_ERROR("This type of Film does not generate GBuffers");
        return false;
    }
    if (!CopyGBuffersToHost()) {
        MV_LOG_ERROR("Error found when copy device buffers to host");
        return false;
    }
    const float* const* g = gbuffer_host;
    using P = GBufferPlane;
    // The pixels that pass, then only the entries that survive the thinning are
    // computed: a cloud of a few thousand points from a large film costs little
    // more than the scan.
    const uint32_t count = width * height;
    std::vector<uint32_t> kept;
    kept.reserve(count);
    const float* alpha = g[P::Alpha];
    for (uint32_t i = 0; i < count; ++i)
        if (alpha[i] > alphaThreshold) kept.push_back(i);
    const std::vector<uint32_t> pixels = Thin(std::move(kept), maxCount);

    const float k = 1.0f / (1.0f - exposure);
    const int64_t n = static_cast<int64_t>(pixels.size());
    points.resize(pixels.size());
    colors.resize(pixels.size());
#pragma omp parallel for schedule(static) if (n > 65536)
    for (int64_t j = 0; j < n; ++j) {
        const uint32_t i = pixels[static_cast<size_t>(j)];
        points[j] = toWorld.ApplyToPoint(float3{g[P::Pos_X][i], g[P::Pos_Y][i], g[P::Pos_Z][i]});
        colors[j] = float3{PointColour(g[P::SingleRadi_R][i], g[P::MultiRadi_R][i], k),
                           PointColour(g[P::SingleRadi_G][i], g[P::MultiRadi_G][i], k),
                           PointColour(g[P::SingleRadi_B][i], g[P::MultiRadi_B][i], k)};
    }
    if (points.size() != colors.size()) {
        MV_LOG_ERROR("Inconsistent counts of points and colors.");
        return false;
    }
    if (points.empty()) {
        MV_LOG_ERROR(
            "The point cloud is not obtained. It may be that the transparency of scene objects is too low or the "
            "transparency threshold is set too high.");
        return false;
    }
    return true;
}

}  // namespace MorvaneAlgorithm
