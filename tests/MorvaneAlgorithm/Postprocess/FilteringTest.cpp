/*
 * Tests Filter's buffer handling and its device kernels. Filter holds six planes, each a host
 * array with a device twin sized by the film's width times height; AllocateBuffers resizes them,
 * and Release frees them and may be called again. An injected allocation fault shows that one
 * failed device plane does not stop the others from being allocated. The kernels are launched
 * directly over 16 × 16 thread blocks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/MorvaneAlgorithm/Camera/FilmTestSupport.h"
#include "MorvaneAlgorithm/Postprocess/Filtering.h"

using namespace MorvaneAlgorithm;
using namespace MorvaneTest;

namespace {

// The six planes as (host, device, element bytes, zero-filled).
struct PlaneView {
    void* host;
    void* device;
    size_t elementBytes;
    bool zeroed;
};

// Element sizes are 4 bytes for the float planes, 12 for three-float colour and 16 for four-float
// colour. Only the colour planes are expected to be zero-filled; the float planes are not checked.
std::vector<PlaneView> planesOf(Filter& f) {
    return {{f.m_Scalar1.host, f.m_Scalar1.device, 4, false},       {f.m_Scalar2.host, f.m_Scalar2.device, 4, false},
            {f.m_Colour1.host, f.m_Colour1.device, 12, true},       {f.m_Colour2.host, f.m_Colour2.device, 12, true},
            {f.m_ColourAlpha1.host, f.m_ColourAlpha1.device, 16, true},
            {f.m_ColourAlpha2.host, f.m_ColourAlpha2.device, 16, true}};
}

// Launches a kernel over 16 x 16 blocks covering w x h pixels.
template <typename Kernel, typename... Args>
void launch(uint32_t w, uint32_t h, Kernel kernel, Args... args) {
    // The grid is rounded up, so a 5 × 3 image gets one block of 256 threads and the kernels must
    // ignore threads outside the image.
    ASSERT_EQ(devLaunchKernel(dim3((w + 15) / 16, (h + 15) / 16), dim3(16, 16), kernel, args...), DevError::Success);
}

}  // namespace

TEST(Filter, BuffersFollowTheFilmSize) {
    Filter filter;
    ASSERT_TRUE(filter.Initialize(FilmScene(30, 20, true)));
    EXPECT_TRUE(filter.m_IsGPU);
    // The second size, 7 × 90, has a different shape, so the planes must really be reallocated
    // rather than reused.
    for (const auto& [w, h] : {std::pair<uint32_t, uint32_t>{30, 20}, {7, 90}}) {
        ASSERT_TRUE(filter.AllocateBuffers(FilmScene(w, h, true)));
        EXPECT_EQ(filter.m_Width, w);
        EXPECT_EQ(filter.m_Height, h);
        for (const PlaneView& p : planesOf(filter)) {
            ASSERT_NE(p.host, nullptr);
            ASSERT_NE(p.device, nullptr);
            if (p.zeroed) {
                EXPECT_TRUE(AllZero(p.host, size_t(w) * h * p.elementBytes));
            }
            // The device twin is as large as the host array.
            EXPECT_EQ(devMemset(p.device, 0, size_t(w) * h * p.elementBytes), DevError::Success);
        }
    }
    // A size the film refuses leaves the buffers as they are.
    EXPECT_EQ(CapturedErrors([&] { EXPECT_FALSE(filter.AllocateBuffers(FilmScene(0, 5, true))); }),
              std::vector<std::string>{"invalid width or height in FilmPreset"});
    // The refused size keeps the earlier 7 × 90 allocation, and its host planes are still present.
    EXPECT_EQ(filter.m_Width, 7u);
    EXPECT_NE(filter.m_Scalar1.host, nullptr);

    // Calling Release twice logs no error and leaves every host and device pointer null.
    const CapturedLog log = CaptureLog([&] {
        filter.Release();
        filter.Release();
    });
    EXPECT_TRUE(log.errors.empty()) << log.text;
    for (const PlaneView& p : planesOf(filter)) {
        EXPECT_EQ(p.host, nullptr);
        EXPECT_EQ(p.device, nullptr);
    }

    Filter cpu;
    // On a CPU film no device twins are allocated.
    ASSERT_TRUE(cpu.Initialize(FilmScene(4, 4, false)));
    for (const PlaneView& p : planesOf(cpu)) {
        EXPECT_EQ(p.device, nullptr);
    }
    cpu.Release();
}

TEST(Filter, DeviceFailureIsReportedAndTheRestAllocated) {
    DevFaultPlan plan;
    // The planes are allocated in the order Scalar1, Scalar2, Colour1, so the third allocation is
    // Colour1.
    plan.failAllocationAt = 3;  // the first colour image
    Filter filter;
    bool result = true;
    std::vector<std::string> errors;
    {
        // The scope clears the fault plan before the assertions, so Release and later tests
        // allocate normally.
        const FaultPlanScope scope(plan);
        errors = CapturedErrors([&] { result = filter.Initialize(FilmScene(8, 8, true)); });
    }
    EXPECT_FALSE(result);
    EXPECT_EQ(errors, std::vector<std::string>{"Cuda memcpy error: out of memory"});
    int missing = 0;
    for (const PlaneView& p : planesOf(filter)) missing += p.device == nullptr;
    // Exactly one device plane is missing, so allocation went on after the failure; Release then
    // frees the partial set.
    EXPECT_EQ(missing, 1);
    EXPECT_EQ(filter.m_Colour1.device, nullptr);
    filter.Release();
}

// Radius 1, K 1 unless stated.
TEST(Filter, BandClampKernels) {
    constexpr uint32_t kW = 5, kH = 3;
    const Vector2 size{kW, kH};
    // Index 7 is the middle pixel of the 5 × 3 image, so its 3 × 3 window lies fully inside the
    // image.
    const int centre = 2 + 1 * kW;

    // A constant image has no variance: every output equals the input.
    std::vector<float> constant(kW * kH, 0.7f), out(kW * kH + 8, -1.0f);
    // The output has eight extra slots set to -1, so any write past the image would show. The
    // arguments are input, output, radius 1, size and K.
    launch(kW, kH, MV_KERNEL(OutlierValueRemoval_DEVICE), constant.data(), out.data(), 1, size, 1.0f);
    for (uint32_t i = 0; i < kW * kH; ++i) {
        EXPECT_NEAR(out[i], 0.7f, 1e-6f) << i;
    }
    for (uint32_t i = kW * kH; i < out.size(); ++i) EXPECT_EQ(out[i], -1.0f);  // surplus threads wrote nothing

    // A lone 10 among zeros: its own window includes it (mean 10/9, band about
    // 9.88), so the plain kernel keeps it.
    std::vector<float> spike(kW * kH, 0.0f);
    spike[centre] = 10.0f;
    // The window mean is 10/9 and its variance is 100/9 - 100/81 = 800/81, so the upper edge is
    // about 1.11 + 9.88 = 10.99, above 10.
    launch(kW, kH, MV_KERNEL(OutlierValueRemoval_DEVICE), spike.data(), out.data(), 1, size, 1.0f);
    EXPECT_FLOAT_EQ(out[centre], 10.0f);

    // The channel-independent kernels see only the eight zero neighbours: 0.
    std::vector<Spectrum3> spike3(kW * kH, Spectrum3{0, 0, 0}), out3(kW * kH);
    spike3[centre] = Spectrum3{10.0f, 0.0f, 4.0f};
    // Without the centre the window holds eight zeros, so mean and variance are 0 and each channel
    // is clamped to 0.
    launch(kW, kH, MV_KERNEL(OutlierValueRemoval_ChannelIndependently_DEVICE), spike3.data(), out3.data(), 1, size,
           1.0f);
    EXPECT_EQ(out3[centre].x, 0.0f);
    EXPECT_EQ(out3[centre].z, 0.0f);
    std::vector<Spectrum4> spike4(kW * kH, Spectrum4{0, 0, 0, 0}), out4(kW * kH, Spectrum4{-1, -1, -1, -3});
    spike4[centre] = Spectrum4{10.0f, 10.0f, 10.0f, 10.0f};
    launch(kW, kH, MV_KERNEL(OutlierValueRemoval_ChannelIndependently_DEVICE), spike4.data(), out4.data(), 1, size,
           1.0f);
    EXPECT_EQ(out4[centre].x, 0.0f);
    EXPECT_EQ(out4[centre].y, 0.0f);
    EXPECT_EQ(out4[centre].w, -3.0f);  // the fourth channel is not written

    // At the corner the window reads clamped pixels: (0, 0) counts four times.
    std::vector<float> corner(kW * kH, 0.0f);
    // The clamped reads (-1,-1), (-1,0), (0,-1) and (0,0) all hit pixel 0. The sum is 40, the mean
    // is about 4.44 and the variance is about 24.69, so with K 0.1 the upper edge is about 6.91
    // and the 10 is clamped down to it.
    corner[0] = 10.0f;
    const float k = 0.1f;
    launch(kW, kH, MV_KERNEL(OutlierValueRemoval_DEVICE), corner.data(), out.data(), 1, size, k);
    const float mean = 40.0f / 9.0f, variance = 400.0f / 9.0f - mean * mean;
    EXPECT_NEAR(out[0], mean + k * variance, 1e-4f);
}

TEST(Filter, SplitsColourIntoPlanes) {
    constexpr uint32_t kW = 3, kH = 2;
    std::vector<Spectrum3> in(kW * kH);
    for (uint32_t i = 0; i < kW * kH; ++i) in[i] = Spectrum3{float(i), float(i) + 10.0f, float(i) + 20.0f};
    std::vector<float> r(kW * kH), g(kW * kH), b(kW * kH);
    // Each Spectrum3 is split into three float planes at the same index; x goes to the first
    // plane, y to the second and z to the third.
    launch(kW, kH, MV_KERNEL(Spectrum3_ToSeparateChannel_DEVICE), in.data(), r.data(), g.data(), b.data(),
           Vector2{kW, kH});
    for (uint32_t i = 0; i < kW * kH; ++i) {
        EXPECT_EQ(r[i], float(i));
        EXPECT_EQ(g[i], float(i) + 10.0f);
        EXPECT_EQ(b[i], float(i) + 20.0f);
    }
}
