#pragma once
// Piecewise-constant two-dimensional distribution over the cells of an image, for
// importance-sampling the environment light by luminance: a marginal distribution
// over rows and, per row, a conditional distribution over its columns, both kept
// as cumulative tables.
//
// Row v stands for the polar angle π (v + 0.5) / nv of a latitude-longitude map,
// so each cell's weight is its Rec. 709 luminance times sin θ_v (the area of the
// cell on the sphere). The weights and their sums are not normalised: the
// probability of row v is marginalFunc[v] / marginalIntegral, of column u inside
// row v func[v·nu + u] / marginalFunc[v]. A row (or the whole image) of zero
// weight gets uniform tables.
//
// The object is embedded by value in the environment light, which lives in the
// scene object that is copied byte for byte to the device; it is therefore a
// trivially copyable aggregate with no destructor. Its owner calls Release (at its
// own release and before it goes away); Release is safe to repeat. Device code
// reads nu, nv, marginalIntegral and the four device pointers from the copy.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "MorvaneAlgorithm/Device/HostDevice.h"
#include "MorvaneAlgorithm/Device/VectorTypes.h"

namespace MorvaneAlgorithm {

// One stage of a sample: the continuous coordinate (index + offset inside the
// cell), the chosen index and the probability of that index.
struct DistributionSample1D {
    float x;
    uint32_t index;
    float pdf;
};

// Index of the step of a cumulative table `cdf` (n + 1 entries, non-decreasing,
// cdf[0] = 0) that holds u: the last of the entries 0 … n − 1 not above u, so a
// zero-weight step (a run of equal entries) is never chosen. The number of steps
// depends on n only and each is a select, not a branch: the comparisons are coin
// tosses for a branch predictor.
MV_HOST_DEVICE uint32_t FindCdfInterval(const float* cdf, uint32_t n, float u) {
    uint32_t base = 0;
    for (uint32_t length = n; length > 1;) {
        const uint32_t half = length / 2;
        base = cdf[base + half] <= u ? base + half : base;
        length -= half;
    }
    return base;
}

// Inverts a cumulative table `cdf` of n + 1 entries at u in [0, 1): the index is
// FindCdfInterval's, the offset is linear inside its step, and the probability is
// weights[index] / sum (1 when the sum is not positive). A table of one entry or
// none gives x = n − 1, p = 1.
MV_HOST_DEVICE DistributionSample1D SamplePiecewiseConstant1D(const float* cdf, const float* weights, uint32_t n,
                                                               float sum, float u) {
    if (static_cast<int64_t>(n) - 1 <= 0) {
        return DistributionSample1D{static_cast<float>(static_cast<int64_t>(n) - 1), 0u, 1.0f};
    }
    const uint32_t lo = FindCdfInterval(cdf, n, u);
    const float d = cdf[lo + 1] - cdf[lo];
    const float t = d > 0.0f ? (u - cdf[lo]) / d : 0.0f;
    const float p = sum > 0.0f ? weights[lo] / sum : 1.0f;
    float x = static_cast<float>(lo) + t;
    // lo + t may round up to n in float for t close to 1.
    if (x >= static_cast<float>(n)) x = static_cast<float>(n - 1);
    return DistributionSample1D{x, lo, p};
}

// A sample of the two-dimensional distribution: row stage, then column stage.
struct DistributionSample2D {
    DistributionSample1D row;     // x: continuous row coordinate, pdf: pV
    DistributionSample1D column;  // x: continuous column coordinate, pdf: pU
};

// The two stages over one set of tables (host or device copies).
MV_HOST_DEVICE DistributionSample2D SampleDistributionTables(const float* func, const float* marginalFunc,
                                                             const float* conditionalCdf, const float* marginalCdf,
                                                             uint32_t nu, uint32_t nv, float marginalIntegral,
                                                             float uRow, float uColumn) {
    DistributionSample2D s;
    s.row = SamplePiecewiseConstant1D(marginalCdf, marginalFunc, nv, marginalIntegral, uRow);
    const uint32_t r = s.row.index;
    s.column = SamplePiecewiseConstant1D(conditionalCdf + static_cast<size_t>(r) * (nu + 1),
                                         func + static_cast<size_t>(r) * nu, nu, marginalFunc[r], uColumn);
    return s;
}

struct SamplingDistribution2D {
    bool onDevice = false;  // the device arrays were requested
    uint32_t nu = 0;        // columns
    uint32_t nv = 0;        // rows
    float* func = nullptr;            // nu × nv weights, row-major
    float* marginalFunc = nullptr;    // nv row sums
    float* conditionalCdf = nullptr;  // (nu + 1) × (nv + 1); rows 0 … nv − 1 used
    float* marginalCdf = nullptr;     // nv + 1
    float marginalIntegral = 0.0f;    // sum of all weights
    float* deviceFunc = nullptr;
    float* deviceMarginalFunc = nullptr;
    float* deviceConditionalCdf = nullptr;
    float* deviceMarginalCdf = nullptr;

    // Fills the host tables from an nu × nv RGBA float image (row-major, alpha
    // ignored). Tables already held are released first.
    bool Build(const float4* image, uint32_t columns, uint32_t rows);
    // Allocates the four device arrays and copies the host tables into them.
    bool CopyToDevice();
    // Frees host and device tables; safe to call repeatedly.
    void Release();

    // A sample of the host tables at (uRow, uColumn) in [0, 1)².
    DistributionSample2D Sample(float uRow, float uColumn) const {
        return SampleDistributionTables(func, marginalFunc, conditionalCdf, marginalCdf, nu, nv, marginalIntegral,
                                        uRow, uColumn);
    }
};

static_assert(std::is_trivially_copyable_v<SamplingDistribution2D>,
              "SamplingDistribution2D is copied byte for byte to the device inside the scene object");

// The uniform generator of the sampling check: two 16-bit multiply-with-carry
// sequences whose combined state gives 23 random mantissa bits per value.
struct MultiplyWithCarryUniform {
    uint32_t z;
    uint32_t w;

    // The next value in [0, 1), a multiple of 2^-23.
    MV_HOST_DEVICE float Next() {
        z = 36969u * (z & 0xFFFFu) + (z >> 16);
        w = 18000u * (w & 0xFFFFu) + (w >> 16);
        // A float in [2, 4) with 23 random mantissa bits, mapped to [0, 1).
        const uint32_t bits = (((z << 16) + w) & 0x007FFFFFu) | 0x40000000u;
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return (f - 2.0f) * 0.5f;
    }
};

// Draws `samples` two-stage samples from the host tables with `random` (two values
// per sample, row first) and adds pU × pV (the chosen cell's probability) to
// histogram[row · nu + column]; the histogram holds nu × nv floats. The expected
// value of a cell is samples × P².
void AccumulateSamplingHistogram(const SamplingDistribution2D& distribution, MultiplyWithCarryUniform& random,
                                 uint64_t samples, float* histogram);

// The visual check of a built distribution, written below "Save/TestInfo/" of the
// working directory (the folder is not created here):
//   "EnvironmentLight_Cdf_2D.png": the conditional tables as an (nu + 1) × nv grey image;
//   "EnvironmentLight_sampled_2D_vec.png": the histogram of 8,000,000 samples drawn
//   with a clock-seeded generator, nu × nv, stretched from its minimum to maximum.
// False when the tables are missing or the histogram cannot be allocated; the
// writers' own failures are logged by them and do not make it fail.
bool SaveSamplingTestImages(const SamplingDistribution2D& distribution);

}  // namespace MorvaneAlgorithm
