/*
 * Checks how Film_rt sets up, resizes and frees its per-pixel planes on a GPU or CPU film,
 * including its overlay mask, and how it recovers from failed device allocations. buffersOf lists
 * each plane with its bytes per pixel. expectBuffers uses that list to check every plane against
 * the film's width times height. The tests call Initialize or InitializeBuffers first, then read
 * the film's fields, and end with FinalRelease.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/MorvaneAlgorithm/Camera/FilmTestSupport.h"
#include "MorvaneAlgorithm/RealTimeMoudle/Film_rt.h"

using namespace MorvaneAlgorithm;
using namespace MorvaneTest;

namespace {

// Each entry is a name, a host pointer, a device pointer and the bytes per pixel: 16 for a float4
// plane, 12 for float3 planes and 4 for float and uchar4 planes. The display plane gets nullptr as
// its host pointer because displayBuffer_host is checked on its own.
std::vector<FilmBuffer> buffersOf(Film_rt& f) {
    return {
        {"displayBuffer_device", nullptr, f.displayBuffer_device, 4},
        {"accumulation", f.accumulation_host, f.accumulation_device, 16},
        {"randomBuffer", f.randomBuffer_host, f.randomBuffer_device, 4},
        {"spectrum1", f.spectrum1_host, f.spectrum1_device, 12},
        {"spectrum2", f.spectrum2_host, f.spectrum2_device, 12},
        {"spectrum3", f.spectrum3_host, f.spectrum3_device, 12},
        {"spectrum4", f.spectrum4_host, f.spectrum4_device, 12},
        {"scalar1", f.scalar1_host, f.scalar1_device, 4},
        {"scalar2", f.scalar2_host, f.scalar2_device, 4},
        {"spectrum5", f.spectrum5_host, f.spectrum5_device, 12},
        {"spectrum6", f.spectrum6_host, f.spectrum6_device, 12},
    };
}

// For a 21 x 11 film, n is 231 pixels, so the accumulation plane must hold 231 * 16 = 3696 zero
// bytes on the host and, on a GPU film, on the device.
void expectBuffers(Film_rt& f, bool gpu) {
    // The width is widened to size_t before the multiply, so the product is computed in size_t.
    const size_t n = size_t(f.width) * f.height;
    for (const FilmBuffer& b : buffersOf(f)) {
        SCOPED_TRACE(b.name);
        if (b.name != "displayBuffer_device") {
            ASSERT_NE(b.host, nullptr);
            EXPECT_TRUE(AllZero(b.host, n * b.elementBytes));
        }
        // A device plane must exist exactly when the film is on the GPU, so a CPU film with any
        // device pointer fails.
        ASSERT_EQ(b.device != nullptr, gpu);
        if (gpu) {
            const std::vector<unsigned char> bytes = DeviceBytes(b.device, n * b.elementBytes);
            EXPECT_TRUE(AllZero(bytes.data(), bytes.size()));
        }
    }
}

}  // namespace

// The test runs on both devices. maxSpp starts at 30 and is replaced by SppLimitationNum. spp is
// set to 4 beforehand and must be reset to 0. frame is set to 12 beforehand and must stay 12.
TEST(Film_rt, InitializeCopiesSettingsAndKeepsTheFrameCount) {
    for (bool gpu : {true, false}) {
        SCOPED_TRACE(gpu ? "GPU" : "CPU");
        FilmScene scene(21, 11, gpu, FilmType::GBuffers);
        ScenePreset& preset = scene.preset;  // the type is not read
        preset.m_FilmPreset.AlphaBackground = true;
        preset.m_FilmPreset.OneChannelMaxValue = 2.0f;
        preset.m_FilmPreset.SppNeedLimitation = true;
        preset.m_FilmPreset.SppLimitationNum = 7;
        preset.m_CameraPreset.Exposure = 0.9f;
        Film_rt film;
        EXPECT_EQ(film.maxSpp, 30);
        film.frame = 12;
        film.spp = 4;
        ASSERT_TRUE(film.Initialize(preset));
        EXPECT_EQ(film.isGPU, gpu);
        EXPECT_TRUE(film.alphaBackground);
        EXPECT_EQ(film.oneChannelMax, 2.0f);
        EXPECT_TRUE(film.sppLimitOn);
        EXPECT_EQ(film.maxSpp, 7);
        EXPECT_EQ(film.exposure, 0.9f);
        EXPECT_EQ(film.spp, 0u);
        EXPECT_EQ(film.frame, 12u);
        EXPECT_EQ(film.width, 21u);
        EXPECT_EQ(film.height, 11u);
        ASSERT_NE(film.displayBuffer_host, nullptr);
        expectBuffers(film, gpu);
        // For this 21-pixel-wide film the overlay mask's padded width is pinned to 250.
        EXPECT_EQ(film.overlayMask.m_PaddedWidth, 250);
        EXPECT_EQ(film.overlayMask.m_DeviceData != nullptr, gpu);
        film.FinalRelease();
    }
}

// The 16 x 16 film is resized to 40 x 3 through InitializeBuffers. spp restarts at 0, frame keeps
// its 40, and the display pointer stays at the same address. The planes come back zeroed at the
// new size.
TEST(Film_rt, ResizeRestartsSppButNotFrame) {
    Film_rt film;
    ASSERT_TRUE(film.Initialize(FilmScene(16, 16, true)));
    const uchar4* display = film.displayBuffer_host;
    film.frame = 40;
    film.spp = 40;
    ASSERT_TRUE(film.InitializeBuffers(FilmScene(40, 3, true)));
    EXPECT_EQ(film.frame, 40u);
    EXPECT_EQ(film.spp, 0u);
    EXPECT_EQ(film.displayBuffer_host, display);
    expectBuffers(film, true);
    film.FinalRelease();
}

// Release and FinalRelease are each called twice inside the log capture, and no call may log an
// error. Release frees the planes and the display but leaves both sides of the overlay mask in
// place. FinalRelease then frees the mask.
TEST(Film_rt, ReleaseKeepsTheOverlayMaskAndFinalReleaseFreesIt) {
    Film_rt film;
    ASSERT_TRUE(film.Initialize(FilmScene(16, 16, true)));
    void* maskDevice = film.overlayMask.m_DeviceData;
    const CapturedLog log = CaptureLog([&] {
        film.Release();
        film.Release();
        for (const FilmBuffer& b : buffersOf(film)) {
            EXPECT_EQ(b.host, nullptr) << b.name;
            EXPECT_EQ(b.device, nullptr) << b.name;
        }
        EXPECT_EQ(film.displayBuffer_host, nullptr);
        EXPECT_NE(film.overlayMask.m_HostData, nullptr);
        EXPECT_EQ(film.overlayMask.m_DeviceData, maskDevice);
        film.FinalRelease();
        film.FinalRelease();
    });
    EXPECT_TRUE(log.errors.empty()) << log.text;
    EXPECT_EQ(film.overlayMask.m_HostData, nullptr);
    EXPECT_EQ(film.overlayMask.m_DeviceData, nullptr);
    // Freeing the saved mask pointer again must report InvalidValue, which shows that the two
    // FinalRelease calls freed it only once.
    EXPECT_EQ(devFree(maskDevice), DevError::InvalidValue);  // already freed, once
    devGetLastError();
}

// Each case makes one device allocation fail. Counting in buffersOf order from the display plane,
// allocation 2 is accumulation and allocation 4 is spectrum1. InitializeBuffers must return false
// and log its summary line. Every other allocation must still run, so only the failed plane lacks
// a device pointer and every host plane exists.
TEST(Film_rt, InjectedDeviceFailures) {
    struct Case {
        const char* name;
        DevFaultPlan plan;
        std::vector<std::string> errors;
        const char* missing;
    };
    DevFaultPlan failAccumulation;
    failAccumulation.failAllocationAt = 2;
    DevFaultPlan failWorkPlane;
    failWorkPlane.failAllocationAt = 4;  // spectrum1_device
    const Case cases[] = {
        {"accumulation", failAccumulation, {"Cuda memory error: out of memory"}, "accumulation"},
        {"work plane", failWorkPlane, {"Cuda memory error: out of memory", "GBuffers have null pointers"}, "spectrum1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Film_rt film;
        // isGPU is set by hand because InitializeBuffers is called without Initialize.
        film.isGPU = true;
        bool result = true;
        CapturedLog log;
        {
            // The fault plan lives only in this block, so the checks and FinalRelease below run
            // with normal allocation.
            const FaultPlanScope scope(c.plan);
            log = CaptureLog([&] { result = film.InitializeBuffers(FilmScene(8, 4, true)); });
        }
        EXPECT_FALSE(result);
        EXPECT_EQ(log.errors, c.errors);
        EXPECT_NE(log.text.find("Failed to initialize Buffers of Film"), std::string::npos);
        for (const FilmBuffer& b : buffersOf(film)) {
            EXPECT_EQ(b.device == nullptr, b.name == c.missing) << b.name;  // the other steps ran
            if (b.name != "displayBuffer_device") {
                EXPECT_NE(b.host, nullptr) << b.name;
            }
        }
        film.FinalRelease();
    }
}

// failCopyAt = 1 would fail the first device copy. GenerateRandomBuffer still succeeds on a CPU
// film, so it made no copy. It must also leave some nonzero value among the 100 host entries of
// the 10 x 10 film.
TEST(Film_rt, CpuRandomBufferUploadsNothing) {
    Film_rt film;
    ASSERT_TRUE(film.Initialize(FilmScene(10, 10, false)));
    DevFaultPlan failCopy;
    failCopy.failCopyAt = 1;
    {
        const FaultPlanScope scope(failCopy);
        EXPECT_TRUE(film.GenerateRandomBuffer());
    }
    bool anyNonZero = false;
    for (int i = 0; i < 100; ++i) anyNonZero = anyNonZero || film.randomBuffer_host[i] != 0.0f;
    EXPECT_TRUE(anyNonZero);
    film.FinalRelease();
}

TEST(Film_rt, RefusesSizesOutsideTheDisplayBuffer) { ExpectRefusedSizesKeepBuffers<Film_rt>(); }
