/*
 * Builds the host sampling tables of SamplingDistribution2D from an RGBA float image, uploads them
 * to device memory, frees both copies, and checks a built distribution by sampling it into a
 * histogram that is written out as images. Build calls Release first and fills func, marginalFunc,
 * conditionalCdf, marginalCdf, nu, nv and marginalIntegral. CopyToDevice and the sampling check
 * both read those host tables, so they only make sense after a successful Build. The onDevice
 * flag, set by CopyToDevice, tells Release whether to free the device arrays.
 */
#include "MorvaneAlgorithm/Utility/SamplingDistribution2D.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Utility/HostRandom.h"
#include "MorvaneAlgorithm/Utility/ImageFiles.h"
#include "MorvaneAlgorithm/Utility/Log.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Utility/SamplingDistribution2D";

// Samples drawn for the histogram picture.
constexpr uint64_t kTestImageSamples = 8000000;

// Returns null instead of throwing, so Build can chain its allocations and test only the last
// pointer.
float* allocateFloats(size_t count) { return new (std::nothrow) float[count]; }

void freeHost(float*& p) {
    delete[] p;
    p = nullptr;
}

void freeDevice(float*& p) {
    if (p != nullptr) devFree(p);  // release: a failure changes nothing the caller could act on
    p = nullptr;
}

// Allocates `count` floats of device memory; a success with a null result counts
// as an allocation failure.
DevError allocateDevice(float*& p, size_t count) {
    DevError err = devMalloc(&p, count * sizeof(float));
    err = devRequireResult(err, p);
    return err;
}

}  // namespace

bool SamplingDistribution2D::Build(const float4* image, uint32_t columns, uint32_t rows) {
    // Release ignores null pointers, so a first Build on an empty object is fine.
    Release();
    if (image == nullptr || columns == 0 || rows == 0) {
        MV_LOG_ERROR("No image to build the sampling distribution from.");
        return false;
    }
    nu = columns;
    nv = rows;
    const size_t cells = size_t(nu) * nv;
    // Each conditional row has nu + 1 cumulative entries; for example, nu = 4 gives 5 floats per
    // row.
    const size_t rowStride = size_t(nu) + 1;
    func = allocateFloats(cells);
    // Each allocation is attempted only if the one before it succeeded, so a null marginalFunc
    // means some allocation failed.
    conditionalCdf = func ? allocateFloats(rowStride * (size_t(nv) + 1)) : nullptr;
    marginalCdf = conditionalCdf ? allocateFloats(size_t(nv) + 1) : nullptr;
    marginalFunc = marginalCdf ? allocateFloats(nv) : nullptr;
    if (marginalFunc == nullptr) {
        MV_LOG_ERROR("Unable to apply for sufficient memory.");
        return false;
    }
    // The final row of the conditional table is never part of a sample; it is
    // zeroed so that the device copy holds defined values.
    std::memset(conditionalCdf + rowStride * nv, 0, rowStride * sizeof(float));

    for (uint32_t v = 0; v < nv; ++v) {
        // This is the sine of the polar angle at the row's centre; for nv = 2, row 0 gives
        // sin(π/4) ≈ 0.707.
        const float s = std::sin((static_cast<float>(v) + 0.5f) * 3.1415925f / static_cast<float>(nv));
        const float4* pixels = image + size_t(v) * nu;
        float* f = func + size_t(v) * nu;
        float* c = conditionalCdf + size_t(v) * rowStride;
        for (uint32_t u = 0; u < nu; ++u) {
            const float4& p = pixels[u];
            // The cell weight is luminance from the RGB channels times the row's sine; alpha is
            // not read.
            f[u] = s * ((p.y * 0.71516f + p.x * 0.212671f) + p.z * 0.072169f);
        }
        c[0] = 0.0f;
        // Builds the running sum of the row's weights, so c[nu] is the row's total before
        // normalising.
        for (uint32_t j = 1; j <= nu; ++j) c[j] = c[j - 1] + f[j - 1];
        const float rowSum = c[nu];
        marginalFunc[v] = rowSum;
        if (rowSum == 0.0f) {
            // A zero-weight row gets a uniform table j / nu; for nu = 4 that is 0, 0.25, 0.5,
            // 0.75, 1.
            for (uint32_t j = 1; j <= nu; ++j) c[j] = static_cast<float>(j) / static_cast<float>(nu);
        } else {
            // Normalising makes c[nu] = 1; for example, weights 1 and 3 give 0, 1, 4, which
            // becomes 0, 0.25, 1.
            for (uint32_t j = 1; j <= nu; ++j) c[j] = c[j] / rowSum;
        }
    }

    marginalCdf[0] = 0.0f;
    for (uint32_t i = 1; i <= nv; ++i) marginalCdf[i] = marginalCdf[i - 1] + marginalFunc[i - 1];
    // The unnormalised total is kept so that the probability of row v can be computed as
    // marginalFunc[v] / marginalIntegral.
    marginalIntegral = marginalCdf[nv];
    if (marginalIntegral == 0.0f) {
        for (uint32_t i = 1; i <= nv; ++i) marginalCdf[i] = static_cast<float>(i) / static_cast<float>(nv);
    } else {
        for (uint32_t i = 1; i <= nv; ++i) marginalCdf[i] = marginalCdf[i] / marginalIntegral;
    }
    return true;
}

bool SamplingDistribution2D::CopyToDevice() {
    // Arrays of an earlier upload are replaced, not leaked.
    freeDevice(deviceConditionalCdf);
    freeDevice(deviceMarginalCdf);
    freeDevice(deviceFunc);
    freeDevice(deviceMarginalFunc);
    // The flag is set before any allocation, so Release also frees arrays from a partly failed
    // upload.
    onDevice = true;

    const size_t conditionalCount = (size_t(nu) + 1) * (size_t(nv) + 1);
    const size_t marginalCdfCount = size_t(nv) + 1;
    const size_t funcCount = size_t(nu) * nv;
    const size_t marginalFuncCount = nv;
    // The reference member ties each entry to the object's own device pointer, so allocateDevice
    // writes straight into that field.
    struct Upload {
        float*& device;
        const float* host;
        size_t count;
    };
    Upload uploads[] = {
        {deviceConditionalCdf, conditionalCdf, conditionalCount},
        {deviceMarginalCdf, marginalCdf, marginalCdfCount},
        {deviceFunc, func, funcCount},
        {deviceMarginalFunc, marginalFunc, marginalFuncCount},
    };
    // Every array is allocated before any copy starts; a failure returns with the earlier arrays
    // still held.
    for (Upload& u : uploads) {
        const DevError err = allocateDevice(u.device, u.count);
        if (err != DevError::Success) {
            MV_LOG_ERROR(std::string("Cuda run error: ") + devGetErrorString(err));
            return false;
        }
    }
    for (Upload& u : uploads) {
        const DevError err = devMemcpy(u.device, u.host, u.count * sizeof(float), DevMemcpyKind::HostToDevice);
        if (err != DevError::Success) {
            MV_LOG_ERROR(std::string("Cuda run error: ") + devGetErrorString(err));
            return false;
        }
    }
    return true;
}

void SamplingDistribution2D::Release() {
    freeHost(func);
    freeHost(marginalFunc);
    freeHost(conditionalCdf);
    freeHost(marginalCdf);
    if (onDevice) {
        freeDevice(deviceFunc);
        freeDevice(deviceMarginalFunc);
        freeDevice(deviceConditionalCdf);
        freeDevice(deviceMarginalCdf);
    }
    // The device pointers are cleared even when onDevice is false.
    deviceFunc = deviceMarginalFunc = deviceConditionalCdf = deviceMarginalCdf = nullptr;
}

void AccumulateSamplingHistogram(const SamplingDistribution2D& d, MultiplyWithCarryUniform& random, uint64_t samples,
                                 float* histogram) {
    // Each sample is two searches of about nine dependent loads. Searching a group
    // of samples in lockstep lets their loads overlap; the results are the same as
    // sample after sample, and the histogram is added to in sample order.
    constexpr int kLanes = 16;
    const size_t rowStride = size_t(d.nu) + 1;
    // Tables with only one row or one column skip the lockstep loop and go through Sample one
    // sample at a time.
    const bool singleRow = d.nv <= 1, singleColumn = d.nu <= 1;
    uint64_t i = 0;
    if (!singleRow && !singleColumn) {
        // Only whole groups of kLanes samples run here; for samples = 40 that is two groups, and
        // the remaining 8 go to the loop below.
        for (; i + kLanes <= samples; i += kLanes) {
            float uRow[kLanes], uColumn[kLanes];
            for (int l = 0; l < kLanes; ++l) {
                uRow[l] = random.Next();
                uColumn[l] = random.Next();
            }
            uint32_t row[kLanes] = {}, column[kLanes] = {};
            for (uint32_t length = d.nv; length > 1;) {
                const uint32_t half = length / 2;
                for (int l = 0; l < kLanes; ++l) {
                    // This is the same select step as FindCdfInterval, run for all lanes at each
                    // halving of the search length.
                    row[l] = d.marginalCdf[row[l] + half] <= uRow[l] ? row[l] + half : row[l];
                }
                length -= half;
            }
            const float* cdf[kLanes];
            for (int l = 0; l < kLanes; ++l) cdf[l] = d.conditionalCdf + row[l] * rowStride;
            for (uint32_t length = d.nu; length > 1;) {
                const uint32_t half = length / 2;
                for (int l = 0; l < kLanes; ++l) {
                    column[l] = cdf[l][column[l] + half] <= uColumn[l] ? column[l] + half : column[l];
                }
                length -= half;
            }
            for (int l = 0; l < kLanes; ++l) {
                const float rowSum = d.marginalFunc[row[l]];
                // These probabilities follow the same rules as SamplePiecewiseConstant1D: weight
                // over sum, or 1 when the sum is not positive.
                const float pV = d.marginalIntegral > 0.0f ? rowSum / d.marginalIntegral : 1.0f;
                const size_t cell = size_t(row[l]) * d.nu + column[l];
                const float pU = rowSum > 0.0f ? d.func[cell] / rowSum : 1.0f;
                histogram[cell] += pU * pV;
            }
        }
    }
    // This loop finishes the samples left after the groups, or handles all of them for single-row
    // or single-column tables.
    for (; i < samples; ++i) {
        const float uRow = random.Next();
        const float uColumn = random.Next();
        const DistributionSample2D s = d.Sample(uRow, uColumn);
        histogram[size_t(s.row.index) * d.nu + s.column.index] += s.column.pdf * s.row.pdf;
    }
}

bool SaveSamplingTestImages(const SamplingDistribution2D& d) {
    if (d.func == nullptr || d.marginalFunc == nullptr || d.conditionalCdf == nullptr || d.marginalCdf == nullptr) {
        MV_LOG_ERROR("No probability density map generated");
        return false;
    }
    // The image is nu + 1 wide and nv tall, so the zeroed spare row of the conditional table is
    // left out.
    WritePngFromFloatChannels("Save/TestInfo/EnvironmentLight_Cdf_2D.png", {d.conditionalCdf}, d.nu + 1, d.nv);

    const size_t cells = size_t(d.nu) * d.nv;
    // The trailing () zero-initialises the histogram, which AccumulateSamplingHistogram only adds
    // to.
    std::unique_ptr<float[]> histogram(new (std::nothrow) float[cells]());
    if (!histogram) {
        MV_LOG_ERROR("Unable to apply for sufficient memory");
        return false;
    }
    HostSrandFromTime();
    const int r1 = HostRand();
    const int r2 = HostRand();
    MultiplyWithCarryUniform random;
    // The two clock-seeded HostRand values are scaled into the generator's w and z state.
    random.w = static_cast<uint32_t>(static_cast<float>(r1) * (1.0f / 32768.0f) * 23398.0f);
    random.z = static_cast<uint32_t>(static_cast<float>(r2) * (1.0f / 32768.0f) * 44765.0f);
    AccumulateSamplingHistogram(d, random, kTestImageSamples, histogram.get());
    WritePngNormalized("Save/TestInfo/EnvironmentLight_sampled_2D_vec.png", {histogram.get()}, d.nu, d.nv);
    return true;
}

}  // namespace MorvaneAlgorithm
