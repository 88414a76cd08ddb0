/*
 * Checks how Film_morvane builds, rebuilds, frees and fills its per-pixel buffers on the CPU and
 * GPU paths. buffersOf lists each buffer with its host pointer, device pointer and bytes per
 * pixel. Both expectBuffers and dirty walk that list, so a buffer the list omits is neither
 * checked nor dirtied. dirty fills everything with 0xFF and sets nonzero counters, so a later
 * InitializeBuffers can be shown to zero the buffers and restart the counters. Device faults are
 * injected through DevFaultPlan scopes, and the reported errors are read back from captured logs.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/MorvaneAlgorithm/Camera/FilmTestSupport.h"
#include "MorvaneAlgorithm/Camera/FilmBuffers.h"
#include "MorvaneAlgorithm/Camera/Film_morvane.h"
#include "MorvaneAlgorithm/Utility/HostRandom.h"

using namespace MorvaneAlgorithm;
using namespace MorvaneTest;

namespace {

// Every per-pixel buffer of the film (display_device has no host twin).
std::vector<FilmBuffer> buffersOf(Film_morvane& f) {
    // The last field is bytes per pixel; it is multiplied by width * height to get each buffer's
    // size. displayBuffer_device has a null host pointer, and the host checks below skip it by
    // name.
    std::vector<FilmBuffer> b = {
        {"displayBuffer_device", nullptr, f.displayBuffer_device, 4},
        {"accumulation", f.accumulation_host, f.accumulation_device, 16},
        {"hitCount", f.hitCount_host, f.hitCount_device, 4},
        {"floatWork", f.floatWork_host, f.floatWork_device, 4},
        {"randomBuffer", f.randomBuffer_host, f.randomBuffer_device, 4},
        {"spectrumWork", f.spectrumWork_host, f.spectrumWork_device, 16},
        {"gbufferWork", f.gbufferWork_host, f.gbufferWork_device, 16},
    };
    // One entry per G-buffer plane, named "gbuffer 0" onward so isGBufferBuffer can pick them out
    // by prefix. The planes are listed even when the film has none, so their pointers may be null.
    for (int p = 0; p < kGBufferPlaneCount; ++p)
        b.push_back({"gbuffer " + std::to_string(p), f.gbuffer_host[p], f.gbuffer_device[p], 4});
    return b;
}

// rfind starting at position 0 can only match at the start, so this is a prefix test on the name.
bool isGBufferBuffer(const FilmBuffer& b) { return b.name.rfind("gbuffer", 0) == 0; }

// Host and device arrays exist exactly where they should, and hold zeros.
void expectBuffers(Film_morvane& f, bool gpu, bool gbuffers, bool zero = true) {
    // The pixel count is taken in size_t and scaled by each buffer's element size to get its byte
    // count.
    const size_t n = size_t(f.width) * f.height;
    for (const FilmBuffer& b : buffersOf(f)) {
        SCOPED_TRACE(b.name);
        // Planes exist only when gbuffers is true, and every other buffer exists in either case;
        // the display device entry is checked only on its device side.
        const bool exists = !isGBufferBuffer(b) || gbuffers;
        if (b.name != "displayBuffer_device") {
            EXPECT_EQ(b.host != nullptr, exists);
            if (exists && zero && b.host != nullptr) {
                EXPECT_TRUE(AllZero(b.host, n * b.elementBytes));
            }
        }
        // A device array must exist exactly when the buffer exists and the film is on the GPU, so
        // a CPU film has none.
        EXPECT_EQ(b.device != nullptr, exists && gpu);
        if (exists && gpu && zero && b.device != nullptr) {
            // Device memory is copied back to the host before the zero check.
            const std::vector<unsigned char> bytes = DeviceBytes(b.device, n * b.elementBytes);
            EXPECT_TRUE(AllZero(bytes.data(), bytes.size()));
        }
    }
}

void dirty(Film_morvane& f) {
    const size_t n = size_t(f.width) * f.height;
    for (const FilmBuffer& b : buffersOf(f)) {
        // Setting every byte to 0xFF means a buffer that InitializeBuffers fails to clear will
        // fail the AllZero check.
        if (b.host != nullptr) std::memset(b.host, 0xFF, n * b.elementBytes);
        if (b.device != nullptr) {
            // ASSERT_EQ in a void helper returns only from dirty, and the calling test goes on.
            ASSERT_EQ(devMemset(b.device, 0xFF, n * b.elementBytes), DevError::Success);
        }
    }
    // The counters are set to nonzero values so that their reset to 0 can be seen.
    f.frame = 5;
    f.spp = 9;
}

}  // namespace

TEST(Film_morvane, InitializeCopiesSettingsAndBuildsZeroedBuffers) {
    for (bool gpu : {true, false}) {
        SCOPED_TRACE(gpu ? "GPU" : "CPU");
        FilmScene scene(33, 17, gpu);
        ScenePreset& preset = scene.preset;
        // Each preset field set here is checked below on its film counterpart.
        preset.m_FilmPreset.AlphaBackground = true;
        preset.m_FilmPreset.AlphaWeighted = false;
        preset.m_FilmPreset.OneChannelMaxValue = 3.5f;
        preset.m_FilmPreset.SppNeedLimitation = true;
        preset.m_FilmPreset.SppLimitationNum = 64;
        preset.m_CameraPreset.Exposure = 0.6f;
        Film_morvane film;
        // This is set before Initialize to show that Initialize restarts the frame counter at 0.
        film.frame = 3;
        ASSERT_TRUE(film.Initialize(preset));
        EXPECT_EQ(film.isGPU, gpu);
        EXPECT_EQ(film.width, 33u);
        EXPECT_EQ(film.height, 17u);
        EXPECT_EQ(film.type, FilmType::RGB);
        // The default FilmScene gives the RGB type, so no planes are built.
        EXPECT_FALSE(film.hasGBuffers);
        EXPECT_TRUE(film.alphaBackground);
        EXPECT_FALSE(film.alphaWeighted);
        EXPECT_EQ(film.oneChannelMax, 3.5f);
        EXPECT_TRUE(film.sppLimitOn);
        EXPECT_EQ(film.maxSpp, 64);
        EXPECT_EQ(film.exposure, 0.6f);
        EXPECT_EQ(film.frame, 0u);
        EXPECT_EQ(film.spp, 0u);
        ASSERT_NE(film.displayBuffer_host, nullptr);
        // The display host buffer holds 33 * 17 pixels of 4 bytes and exists on both paths.
        EXPECT_TRUE(AllZero(film.displayBuffer_host, 33 * 17 * 4));
        expectBuffers(film, gpu, false);
        // Initialize also builds the overlay mask: its padded size is the one OverlayMaskTest
        // checks, and its device copy follows the GPU flag.
        EXPECT_EQ(film.overlayMask.m_PaddedWidth, 250);
        EXPECT_EQ(film.overlayMask.m_PaddedHeight, 103);
        EXPECT_EQ(film.overlayMask.m_DeviceData != nullptr, gpu);
        film.Release();
    }
}

TEST(Film_morvane, InitializeBuffersZeroesEverythingAndRestartsCounters) {
    Film_morvane film;
    ASSERT_TRUE(film.Initialize(FilmScene(20, 10, true, FilmType::GBuffers)));
    // The address is kept to check that InitializeBuffers does not move the display buffer.
    const uchar4* display = film.displayBuffer_host;
    dirty(film);
    ASSERT_TRUE(film.InitializeBuffers(FilmScene(20, 10, true, FilmType::GBuffers)));
    EXPECT_EQ(film.frame, 0u);
    EXPECT_EQ(film.spp, 0u);
    // All the 0xFF contents, host and device, planes included, must be zero again.
    expectBuffers(film, true, true);
    EXPECT_EQ(film.displayBuffer_host, display);
    film.Release();
}

// The type update sets hasGBuffers and rebuilds; the planes follow it both ways.
TEST(Film_morvane, FilmTypeSwitchReleasesAndRebuildsThePlanes) {
    FilmScene scene(8, 8, true);
    ScenePreset& preset = scene.preset;
    Film_morvane film;
    film.type = FilmType::GBuffers;
    film.hasGBuffers = true;
    ASSERT_TRUE(film.Initialize(FilmScene(8, 8, true, FilmType::GBuffers)));
    expectBuffers(film, true, true);
    EXPECT_FALSE(film.HasNullGBuffer());

    film.type = FilmType::RGB;
    film.hasGBuffers = false;
    // The planes follow the film's own type and hasGBuffers fields, which is why those fields are
    // set by hand before each rebuild.
    ASSERT_TRUE(film.InitializeBuffers(preset));  // does not read the type from the preset
    expectBuffers(film, true, false);
    // With no planes, the plane pointers are null, and HasNullGBuffer reports that.
    EXPECT_TRUE(film.HasNullGBuffer());

    film.type = FilmType::GBuffers;
    film.hasGBuffers = true;
    ASSERT_TRUE(film.InitializeBuffers(preset));
    expectBuffers(film, true, true);
    film.Release();
}

TEST(Film_morvane, CpuFilmHasNoDeviceArrays) {
    Film_morvane film;
    ASSERT_TRUE(film.Initialize(FilmScene(9, 7, false, FilmType::GBuffers)));
    // With the G-buffer type on the CPU, the host planes exist but no device array does.
    expectBuffers(film, false, true);
    EXPECT_FALSE(film.HasNullGBuffer());  // only the host planes count
    EXPECT_EQ(film.overlayMask.m_DeviceData, nullptr);
    film.Release();
}

TEST(Film_morvane, ResizesKeepTheDisplayBufferAddress) {
    Film_morvane film;
    ASSERT_TRUE(film.Initialize(FilmScene(64, 48, false)));
    uchar4* display = film.displayBuffer_host;
    // The film goes from far larger to the smallest size and then to a thin one, and the display
    // buffer keeps one address throughout.
    for (const auto& [w, h] : {std::pair<uint64_t, uint64_t>{4096, 4096}, {1, 1}, {100, 3}}) {
        ASSERT_TRUE(film.InitializeBuffers(FilmScene(w, h, false)));
        EXPECT_EQ(film.displayBuffer_host, display);
        EXPECT_EQ(film.width, w);
        EXPECT_EQ(film.height, h);
    }
    // The largest film fits.
    display[kDisplayBufferPixels - 1] = uchar4{1, 2, 3, 4};
    film.Release();
}

TEST(Film_morvane, ReleaseTwiceFreesEachBufferOnce) {
    Film_morvane film;
    ASSERT_TRUE(film.Initialize(FilmScene(16, 16, true, FilmType::GBuffers)));
    std::vector<void*> device;
    for (const FilmBuffer& b : buffersOf(film)) device.push_back(b.device);
    // Device addresses are saved before the release because Release nulls the fields.
    device.push_back(film.overlayMask.m_DeviceData);

    // Both releases run inside one log capture; the second must find only null pointers and report
    // nothing.
    const CapturedLog log = CaptureLog([&] {
        film.Release();
        film.Release();
    });
    EXPECT_TRUE(log.errors.empty()) << log.text;
    for (const FilmBuffer& b : buffersOf(film)) {
        EXPECT_EQ(b.host, nullptr) << b.name;
        EXPECT_EQ(b.device, nullptr) << b.name;
    }
    EXPECT_EQ(film.displayBuffer_host, nullptr);
    EXPECT_EQ(film.overlayMask.m_HostData, nullptr);
    EXPECT_EQ(film.overlayMask.m_DeviceData, nullptr);
    // Each device array was freed: the runtime no longer knows it.
    for (void* p : device) {
        EXPECT_EQ(devFree(p), DevError::InvalidValue);
    }
    // The deliberate bad frees above leave a last device error, which is read here so it does not
    // carry into later calls.
    devGetLastError();
}

// A failed device step is reported and the remaining steps still run.
TEST(Film_morvane, InjectedDeviceFailures) {
    struct Case {
        const char* name;
        int32_t type;
        DevFaultPlan plan;
        std::vector<std::string> errors;
        const char* missing;  // the buffer left without an address
    };
    DevFaultPlan failDisplay;
    // Fault counts start at 1 for the first device call inside the scope.
    failDisplay.failAllocationAt = 1;  // displayBuffer_device
    DevFaultPlan nullRandom;
    // A null allocation returns no address without a failing call, and it is still logged as out
    // of memory.
    nullRandom.nullAllocationAt = 5;  // randomBuffer_device
    DevFaultPlan failMemset;
    failMemset.failCopyAt = 2;  // the accumulation's memset
    DevFaultPlan failPlane;
    failPlane.failAllocationAt = 7;  // the first device plane: Sdf_R
    // In each case one device step fails; the log lists that error, plus the plane check's error
    // for the G-buffer case.
    const Case cases[] = {
        {"display buffer", FilmType::RGB, failDisplay, {"Cuda memory error: out of memory"}, "displayBuffer_device"},
        {"null random buffer", FilmType::RGB, nullRandom, {"Cuda memory error: out of memory"}, "randomBuffer"},
        {"memset", FilmType::RGB, failMemset, {"Cuda memory error: invalid argument"}, nullptr},
        {"G-buffer plane", FilmType::GBuffers, failPlane,
         {"Cuda memory error: out of memory", "GBuffers have null pointers"}, "gbuffer 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Film_morvane film;
        // The film is set up by hand so that only InitializeBuffers runs inside the fault scope,
        // and its device calls are the ones counted.
        film.isGPU = true;
        film.type = c.type;
        film.hasGBuffers = c.type == FilmType::GBuffers;
        bool result = true;
        CapturedLog log;
        {
            const FaultPlanScope scope(c.plan);
            log = CaptureLog([&] { result = film.InitializeBuffers(FilmScene(8, 4, true, c.type)); });
        }
        EXPECT_FALSE(result);
        EXPECT_EQ(log.errors, c.errors);
        // Besides its own errors, each case logs the summary line and returns false.
        EXPECT_NE(log.text.find("Failed to initialize Buffers of Film"), std::string::npos);
        for (const FilmBuffer& b : buffersOf(film)) {
            // Plane entries are skipped on RGB films, where they stay null.
            if (isGBufferBuffer(b) && !film.hasGBuffers) continue;
            const bool missing = c.missing != nullptr && b.name == c.missing;
            // Every device buffer except the named one got an address, so a failed step does not
            // stop the later steps.
            EXPECT_EQ(b.device == nullptr, missing) << b.name;
            if (b.name != "displayBuffer_device") {
                // Host arrays are all allocated whatever happens on the device.
                EXPECT_NE(b.host, nullptr) << b.name;
            }
        }
        film.Release();
    }
}

TEST(Film_morvane, RefusesSizesOutsideTheDisplayBuffer) { ExpectRefusedSizesKeepBuffers<Film_morvane>(); }

// Element x + y * w is draw x * h + y of the shared generator, scaled by 2^-15,
// for the serial and the parallel fill alike.
TEST(Film_morvane, RandomBufferFollowsTheColumnOrderOfTheSharedGenerator) {
    for (const auto& [w, h] : {std::pair<uint32_t, uint32_t>{5, 3}, {301, 257}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        // 5 * 3 = 15 pixels is under 65536 and uses a GPU film; 301 * 257 = 77357 is not, and runs
        // on the CPU.
        const bool gpu = w * h < 65536;  // the small film checks the upload, the large one the parallel fill
        Film_morvane film;
        ASSERT_TRUE(film.Initialize(FilmScene(w, h, gpu)));
        HostSrand(4242);
        std::vector<float> expected(size_t(w) * h);
        // The outer loop is over x and the inner over y; for 5 x 3, the pixel at x 1, y 0 (index
        // 1) takes draw 1 * 3 + 0 = 3, counting from 0.
        for (uint32_t x = 0; x < w; ++x)
            for (uint32_t y = 0; y < h; ++y) expected[x + y * w] = static_cast<float>(HostRand()) / 32768.0f;
        // This is the draw after the last one, used to check that GenerateRandomBuffer took
        // exactly w * h draws.
        const int next = HostRand();

        // The generator is reseeded so the film draws the same sequence as the expected values.
        HostSrand(4242);
        ASSERT_TRUE(film.GenerateRandomBuffer());
        EXPECT_EQ(HostRand(), next);  // the generator moved past every draw
        for (size_t i = 0; i < expected.size(); ++i) {
            // ASSERT stops at the first mismatch instead of logging every element.
            ASSERT_EQ(film.randomBuffer_host[i], expected[i]) << i;
        }
        if (gpu) {
            const std::vector<unsigned char> device = DeviceBytes(film.randomBuffer_device, expected.size() * 4);
            // The device copy must match the expected values byte for byte.
            EXPECT_EQ(std::memcmp(device.data(), expected.data(), device.size()), 0) << "upload differs";
        }
        film.Release();
    }
    // The range: 0 .. 32767 / 32768.
    Film_morvane film;
    // 256 * 256 = 65536 draws are taken, enough for the maximum to pass 0.99.
    ASSERT_TRUE(film.Initialize(FilmScene(256, 256, false)));
    ASSERT_TRUE(film.GenerateRandomBuffer());
    float lo = 1.0f, hi = 0.0f;
    for (size_t i = 0; i < 256 * 256; ++i) {
        lo = std::min(lo, film.randomBuffer_host[i]);
        hi = std::max(hi, film.randomBuffer_host[i]);
    }
    EXPECT_GE(lo, 0.0f);
    EXPECT_LE(hi, 32767.0f / 32768.0f);
    EXPECT_GT(hi, 0.99f);
    film.Release();
}

TEST(Film_morvane, RandomBufferFailuresAndTheCpuPath) {
    // On the CPU nothing is uploaded: a copy failure planned for the next copy does not matter.
    Film_morvane cpu;
    ASSERT_TRUE(cpu.Initialize(FilmScene(6, 6, false)));
    DevFaultPlan failCopy;
    failCopy.failCopyAt = 1;
    {
        const FaultPlanScope scope(failCopy);
        EXPECT_TRUE(cpu.GenerateRandomBuffer());
    }
    cpu.Release();

    struct Case {
        const char* name;
        // Each case breaks one thing on a copy of an initialized GPU film.
        void (*breakIt)(Film_morvane&);
        bool failCopy;
        std::string error;
    };
    const Case cases[] = {
        {"no host buffer", [](Film_morvane& f) { f.randomBuffer_host = nullptr; }, false, "randomBuffer_host is nullptr"},
        {"no device buffer", [](Film_morvane& f) { f.randomBuffer_device = nullptr; }, false,
         "randomBuffer_device is nullptr"},
        {"upload fails", [](Film_morvane&) {}, true, "Cuda memory error: invalid argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Film_morvane film;
        ASSERT_TRUE(film.Initialize(FilmScene(6, 6, true)));
        // The fault goes on the copy, and film is the one released.
        Film_morvane broken = film;
        c.breakIt(broken);
        bool result = true;
        std::vector<std::string> errors;
        {
            // Only the upload case arms a copy failure; the others run with an empty plan.
            const FaultPlanScope scope(c.failCopy ? failCopy : DevFaultPlan{});
            errors = CapturedErrors([&] { result = broken.GenerateRandomBuffer(); });
        }
        EXPECT_FALSE(result);
        // Each case logs exactly one error.
        EXPECT_EQ(errors, std::vector<std::string>{c.error});
        film.Release();
    }
}

TEST(Film_morvane, ExposureUpdate) {
    FilmScene scene(4, 4, false);
    ScenePreset& preset = scene.preset;
    Film_morvane film;
    ASSERT_TRUE(film.Initialize(preset));
    preset.m_CameraPreset.Exposure = 0.3f;
    // UpdateExposure reads the new camera exposure from the edited preset.
    EXPECT_TRUE(film.UpdateExposure(preset));
    EXPECT_EQ(film.exposure, 0.3f);
    film.Release();
}
