// The frame sequence every renderer shares, driven with test kernels and test
// samples: coverage, counters, light placement, the order of the steps, every
// failure, the CPU frame and the real-time frame.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "FrameTestSupport.h"
#include "MorvaneAlgorithm/Camera/DisplayConversion.h"
#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Visualizer/FullScenePathTracing.h"
#include "MorvaneAlgorithm/Visualizer/RendererFrame.h"
#include "support/LogCapture.h"

using namespace MorvaneAlgorithm;
using namespace FrameTest;
using MorvaneTest::CaptureLog;
using MorvaneTest::CapturedErrors;
using Messages = std::vector<std::string>;

namespace {

// Counts the visits of every pixel in x and records the frame and spp the kernel
// saw in y and z.
MV_HOST_DEVICE void CountPixel_DEVICE(const DevThread& t, const Scene_morvane* scene) {
    // Each thread derives its pixel from block and thread indices; threads of a partial block that
    // fall past the film's width or height return without writing, so with 33×17 every pixel is
    // written by exactly one thread.
    const Film_morvane& film = scene->m_Film;
    const unsigned x = t.blockIdx.x * t.blockDim.x + t.threadIdx.x;
    const unsigned y = t.blockIdx.y * t.blockDim.y + t.threadIdx.y;
    if (x >= film.width || y >= film.height) return;
    // x counts visits, while y and z record the film's frame and spp as the kernel saw them, so a
    // test can tell whether each counter was advanced before or after the launch; w is a fixed
    // 0.5.
    Spectrum4& e = film.accumulation_device[x + y * film.width];
    e = Spectrum4{e.x + 1.0f, float(film.frame), float(film.spp), 0.5f};
}

// The same for the real-time film's displayed plane.
MV_HOST_DEVICE void CountRealTimePixel_DEVICE(const DevThread& t, const Scene_realtime* scene) {
    // Same edge check as the progressive kernel; the Spectrum3 plane has no w, so only the visit
    // count, frame and spp are kept.
    const Film_rt& film = scene->m_Film;
    const unsigned x = t.blockIdx.x * t.blockDim.x + t.threadIdx.x;
    const unsigned y = t.blockIdx.y * t.blockDim.y + t.threadIdx.y;
    if (x >= film.width || y >= film.height) return;
    Spectrum3& e = film.spectrum1_device[x + y * film.width];
    e = Spectrum3{e.x + 1.0f, float(film.frame), float(film.spp)};
}

// Copies count elements from the device into a vector of count default-built elements. EXPECT is
// used rather than ASSERT because gtest's ASSERT cannot appear in a function that returns a value;
// a failed copy is recorded and the vector is still returned.
template <typename T>
std::vector<T> download(const T* device, size_t count) {
    std::vector<T> out(count);
    EXPECT_EQ(devMemcpy(out.data(), device, count * sizeof(T), DevMemcpyKind::DeviceToHost), DevError::Success);
    return out;
}

// ASSERT in a void helper returns only from upload, not from the calling test, so a failed upload
// is recorded and the test carries on.
template <typename T>
void upload(T* device, const std::vector<T>& values) {
    ASSERT_EQ(devMemcpy(device, values.data(), values.size() * sizeof(T), DevMemcpyKind::HostToDevice),
              DevError::Success);
}

// A progressive frame with the counting kernel and no host sample; the default deviation is the
// common step order.
bool countFrame(Visualizer& v, const FrameDeviation& deviation = kCommonFrame) {
    return RenderProgressiveFrame(v, MV_KERNEL(CountPixel_DEVICE), kNoHostSample, deviation);
}

// One placed point light at (1, 2, 3); the volume's placement moves it by +10 in x.
void oneLight(Scene_morvane& scene, bool raised) {
    // The flag decides whether the frame should transform the light. Placement maps position (1,
    // 2, 3) through m_VisSpaceToVolume, a +10 translation in x, so a placed light has
    // worldPosition.x = 1 + 10 = 11; worldPosition starts at zero so an unplaced light never reads
    // 11.
    VisLightManager& lights = scene.m_VisLightManager;
    lights.pointLightCount = 1;
    lights.pointLights[0].position = float3{1.0f, 2.0f, 3.0f};
    lights.pointLights[0].worldPosition = float3{0.0f, 0.0f, 0.0f};
    lights.needsTransform = raised;
    scene.m_Volume.m_VolumeInfo.m_VisSpaceToVolume = Translate(10.0f, 0.0f, 0.0f);
}

// Exact comparison is intended: 1 + 10 is representable exactly in float.
bool lightPlaced(const Scene_morvane& scene) { return scene.m_VisLightManager.pointLights[0].worldPosition.x == 11.0f; }

class RendererFrame : public ::testing::Test {
protected:
    // Clearing the fault plan here matters when an ASSERT leaves a test early, so an injected
    // fault never reaches the next test.
    void TearDown() override { devClearFaultPlan(); }
};

}  // namespace

TEST_F(RendererFrame, DeviceFrameCoversEveryPixelOnceAndAdvancesTheCounters) {
    // The fourth argument is the samples added per device frame, so spp grows by 4 per frame.
    ProgressiveFrame f(33, 17, true, 4);  // partial blocks on both axes
    ASSERT_TRUE(f.v.Initialize(f.preset));
    for (uint64_t frame = 1; frame <= 2; ++frame) {
        SCOPED_TRACE(frame);
        // CapturedErrors returns the error lines logged during the call; a clean frame logs none.
        ASSERT_EQ(CapturedErrors([&] { EXPECT_TRUE(countFrame(f.v)); }), Messages{});
        EXPECT_EQ(f.film().frame, frame);
        // After frame 2, spp is 8 and invSpp is 1/8.
        EXPECT_EQ(f.film().spp, 4 * frame);
        EXPECT_FLOAT_EQ(f.film().invSpp, 1.0f / float(4 * frame));
        const std::vector<Spectrum4> acc = download(f.film().accumulation_device, 33 * 17);
        const float k = ToneScale(f.scene().m_Camera.m_Exposure);
        for (size_t i = 0; i < acc.size(); ++i) {
            // x equal to the frame number means each pixel was visited once per frame, with no
            // gaps at the partial blocks.
            ASSERT_EQ(acc[i].x, float(frame)) << "pixel " << i;
            // The kernel saw the already advanced frame number, e.g. 2 in frame 2, while it saw
            // spp before this frame's samples, e.g. 4 in frame 2.
            ASSERT_EQ(acc[i].y, float(frame)) << "frame advanced before the kernel";
            ASSERT_EQ(acc[i].z, float(4 * (frame - 1))) << "spp advanced after it";
            // The shown pixel must match, byte for byte, the host-side conversion of the
            // accumulated value at the camera's tone scale.
            const uchar4 expected = DisplayPixel(acc[i], k, f.film().alphaBackground);
            const uchar4 shown = f.film().displayBuffer_host[i];
            ASSERT_EQ(std::memcmp(&shown, &expected, 4), 0) << "pixel " << i << " downloaded converted";
        }
    }
}

TEST_F(RendererFrame, LightsArePlacedOnlyAtTheFirstSampleWithTheFlagRaised) {
    struct Case {
        bool gpu;
        uint64_t spp;
        bool raised;
        bool placed;
    };
    // A light is placed only when spp is 0 and needsTransform is raised, on both GPU and CPU; spp
    // 5 stands for a later sample, and a lowered flag blocks placement.
    const Case cases[] = {
        {true, 0, true, true},   {true, 5, true, false},  {true, 0, false, false},
        {false, 0, true, true},  {false, 5, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.gpu ? "GPU" : "CPU") + " spp " + std::to_string(c.spp));
        ProgressiveFrame f(8, 4, c.gpu);
        ASSERT_TRUE(f.v.Initialize(f.preset));
        oneLight(f.scene(), c.raised);
        f.film().spp = c.spp;
        // A zero sample so the CPU cases have something to render; the GPU cases use the kernel.
        const auto sample = [](const Scene_morvane&, int, int) { return Spectrum4{0, 0, 0, 0}; };
        EXPECT_TRUE(RenderProgressiveFrame(f.v, MV_KERNEL(CountPixel_DEVICE), sample));
        EXPECT_EQ(lightPlaced(f.scene()), c.placed);
        // Placing clears the flag; a raised flag that was not acted on stays raised for the first
        // sample to come.
        EXPECT_EQ(f.scene().m_VisLightManager.needsTransform, c.raised && !c.placed);
    }
}

TEST_F(RendererFrame, EveryFailedStepIsReportedAndLeavesTheShownFrameAlone) {
    const std::string launchFailure = devGetErrorString(DevError::LaunchFailure);
    struct Case {
        const char* name;
        DevFaultPlan plan;
        FrameDeviation deviation;
        bool initialised;  // the device copy was allocated
        std::string lastError;
        uint64_t frame;  // after the failure
        bool kernelRan;
        bool lightsPlaced;
    };
    auto copyFails = [](unsigned n) {
        DevFaultPlan p;
        p.failCopyAt = n;
        return p;
    };
    auto launchFails = [](unsigned n) {
        DevFaultPlan p;
        p.failLaunchAt = n;
        return p;
    };
    // Copy 1 is the random-number buffer, copy 2 the upload, copy 3 the download; launch 1 is the
    // frame's kernel, launch 2 the display conversion. The deviations change step order and
    // wording: random first fails before any light is placed and frame 0 remains, frame first has
    // already advanced the frame counter, and the full-scene frame reports its upload as a memcpy
    // error.
    const Case cases[] = {
        {"random numbers", copyFails(1), kCommonFrame, true, "Cannot generate Random Buffer", 0, false, true},
        {"random numbers, random first", copyFails(1), kNonPhotorealisticFrame, true, "Cannot generate Random Buffer",
         0, false, false},
        {"random numbers, frame first", copyFails(1), kFullSceneFrame, true, "Cannot generate Random Buffer", 1,
         false, true},
        {"upload", copyFails(2), kCommonFrame, true, "Cuda run error: invalid argument", 1, false, true},
        {"upload, copy message", copyFails(2), kFullSceneFrame, true, "Cuda memcpy error: invalid argument", 1, false,
         true},
        {"no device copy", DevFaultPlan{}, kCommonFrame, false, "Cuda run error: invalid argument", 1, false, true},
        {"kernel", launchFails(1), kCommonFrame, true, "Cuda run error: " + launchFailure, 1, false, true},
        {"display conversion", launchFails(2), kCommonFrame, true, "Cuda run error: " + launchFailure, 1, true, true},
        {"download", copyFails(3), kCommonFrame, true, "Cuda memcpy error: invalid argument", 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgressiveFrame f(20, 10, true, 2);
        if (c.initialised) {
            ASSERT_TRUE(f.v.Initialize(f.preset));
        } else {
            DevFaultPlan shortfall;  // the rendering thread went on after a failed Initialize
            // Failing the first allocation makes Initialize fail, so no device copy exists and the
            // frame's upload reports an invalid argument.
            shortfall.failAllocationAt = 1;
            devSetFaultPlan(shortfall);
            CapturedErrors([&] { EXPECT_FALSE(f.v.Initialize(f.preset)); });
            devClearFaultPlan();
        }
        oneLight(f.scene(), true);
        // Marker bytes in the shown frame reveal any write; pixels 0 and 199 (the last of 20×10)
        // are checked.
        std::memset(f.film().displayBuffer_host, 0x5A, 20 * 10 * sizeof(uchar4));
        devSetFaultPlan(c.plan);
        bool ok = true;
        const Messages errors = CapturedErrors([&] { ok = countFrame(f.v, c.deviation); });
        devClearFaultPlan();
        EXPECT_FALSE(ok);
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.back(), c.lastError);
        EXPECT_EQ(f.film().frame, c.frame);
        // In every case spp is 0 after the failure, even where the frame counter already advanced.
        EXPECT_EQ(f.film().spp, 0u);
        EXPECT_EQ(lightPlaced(f.scene()), c.lightsPlaced);
        // The first accumulation pixel is 1 only when the kernel launched before the failure.
        EXPECT_EQ(download(f.film().accumulation_device, 1)[0].x, c.kernelRan ? 1.0f : 0.0f);
        EXPECT_EQ(f.film().displayBuffer_host[0].x, 0x5A) << "the shown frame is untouched";
        EXPECT_EQ(f.film().displayBuffer_host[199].w, 0x5A);
    }
}

// A frame whose cancel check answers true from its `from`-th question on: the
// device kernel and the CPU rows stop there, the frame answers false without a
// log line, the sample count and the shown frame stay as they were, and the next
// frame without a cancel renders on from the same count. A progressive frame
// also gives back what it drew: its accumulation is byte for byte as before,
// although it reached pixels; the real-time film keeps its partial pixels (its
// loop serves no saves).
TEST_F(RendererFrame, CancelledFrameStopsWithinRowsAndKeepsCountAndShownFrame) {
    // asked is atomic and mutable because the callback receives only a const pointer and may be
    // asked from several threads; it answers true from the from-th question on, so from = 1
    // cancels at the first question.
    struct CancelFrom {
        mutable std::atomic<int> asked{0};
        int from;
        // A captureless lambda becomes the plain function the DevCancel takes, with this as its
        // context, so the CancelFrom must outlive every frame that uses the check.
        DevCancel check() const {
            return {[](const void* self) {
                        const CancelFrom& c = *static_cast<const CancelFrom*>(self);
                        return ++c.asked >= c.from;
                    },
                    this};
        }
    };
    enum class Kind { Device, Host, RealTime };
    struct Case {
        const char* name;
        Kind kind;
        int from;
    };
    const Case cases[] = {
        {"device, standing request", Kind::Device, 1},  {"device, mid-frame", Kind::Device, 5},
        {"CPU, standing request", Kind::Host, 1},       {"CPU, mid-frame", Kind::Host, 5},
        {"real-time, standing request", Kind::RealTime, 1}, {"real-time, mid-frame", Kind::RealTime, 5},
    };
    const uint32_t width = 64, height = 48;
    const size_t pixels = size_t{width} * height;
    // The host sample's x is the spp it sees; the host test shows sample n sees spp n, so after
    // one frame x is 1 and after a second it is the mean (1 + 2) / 2 = 1.5.
    const auto sample = [](const Scene_morvane& s, int, int) { return Spectrum4{float(s.m_Film.spp), 0, 0, 1}; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool realTime = c.kind == Kind::RealTime;
        // Both fixtures are built in every case; only the one chosen by kind is initialised and
        // rendered.
        ProgressiveFrame p(width, height, c.kind == Kind::Device, 3);
        RealTimeFrame r(width, height, true);
        Visualizer& v = realTime ? r.v : p.v;
        ASSERT_TRUE(v.Initialize(realTime ? r.preset : p.preset));
        const auto frame = [&] {
            if (realTime) return RenderRealTimeFrame(v, MV_KERNEL(CountRealTimePixel_DEVICE));
            return RenderProgressiveFrame(v, MV_KERNEL(CountPixel_DEVICE), sample);
        };
        const auto samples = [&] { return realTime ? r.film().spp : p.film().spp; };
        // How many pixels the frames so far reached twice.
        const auto reachedTwice = [&] {
            size_t n = 0;
            if (realTime) {
                for (const Spectrum3& e : download(r.film().spectrum1_device, pixels)) n += e.x == 2.0f;
            } else if (c.kind == Kind::Device) {
                for (const Spectrum4& e : download(p.film().accumulation_device, pixels)) n += e.x == 2.0f;
            } else {
                // On the host, a second visit shows as the running mean 1.5, not as a count of 2.
                for (size_t i = 0; i < pixels; ++i) n += p.film().accumulation_host[i].x == 1.5f;
            }
            return n;
        };
        // The first frame runs without a cancel, so the cancelled frame is the second and before
        // is the count the first one left.
        ASSERT_TRUE(frame());
        const uint64_t before = samples();
        const auto accumulation = [&] {
            if (c.kind == Kind::Device) return download(p.film().accumulation_device, pixels);
            return std::vector<Spectrum4>(p.film().accumulation_host, p.film().accumulation_host + pixels);
        };
        const auto bytesOf = [](const std::vector<Spectrum4>& v) {
            return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(Spectrum4));
        };
        // A byte snapshot of the accumulation lets the test prove the cancelled frame restored it
        // exactly; the real-time film is not compared.
        const std::string drawnBefore = realTime ? std::string() : bytesOf(accumulation());
        uchar4* shown = realTime ? r.film().displayBuffer_host : p.film().displayBuffer_host;
        std::memset(shown, 0x5A, pixels * sizeof(uchar4));

        // cancel lives until the end of the loop body, past both frames that hold its pointer.
        const CancelFrom cancel{{}, c.from};
        v.m_Cancel = cancel.check();
        bool ok = true;
        EXPECT_EQ(CapturedErrors([&] { ok = frame(); }), Messages{});
        EXPECT_FALSE(ok);
        EXPECT_TRUE(v.m_Cancelled);
        EXPECT_EQ(samples(), before) << "no samples added";
        const float inverse = realTime ? r.film().invSpp : p.film().invSpp;
        // invSpp also keeps its value, 1 / before, e.g. 1/3 after a 3-sample device frame.
        EXPECT_FLOAT_EQ(inverse, 1.0f / float(before));
        EXPECT_EQ(shown[0].x, 0x5A) << "nothing shown";
        EXPECT_EQ(shown[pixels - 1].w, 0x5A);
        const size_t reached = reachedTwice();
        // With a standing request nothing is reached; mid-frame, the real-time plane keeps a part
        // of its pixels while the progressive film gives back what it drew even though at least
        // from questions were asked.
        if (c.from == 1) {
            EXPECT_EQ(reached, 0u) << "a standing request reaches no pixel";
        } else if (realTime) {
            EXPECT_GT(reached, 0u);
            EXPECT_LT(reached, pixels) << "stopped within the frame";
        } else {
            EXPECT_GE(cancel.asked.load(), c.from) << "rows were drawn before the stop";
            EXPECT_EQ(reached, 0u) << "what the stopped frame drew is given back";
        }
        if (!realTime) {
            EXPECT_TRUE(bytesOf(accumulation()) == drawnBefore) << "the film is as the last frame left it";
        }

        // Both the check and the cancelled flag must be reset, or the next frame would still see
        // the old state.
        v.m_Cancel = DevCancel{};
        v.m_Cancelled = false;
        ASSERT_TRUE(frame());
        EXPECT_FALSE(v.m_Cancelled);
        // The resumed frame adds the per-frame count on the device and one sample on the host or
        // in real time, e.g. 3 + 3 = 6 on the device.
        EXPECT_EQ(samples(), before + (c.kind == Kind::Device ? 3u : 1u));
        const uchar4 marker{0x5A, 0x5A, 0x5A, 0x5A};
        EXPECT_NE(std::memcmp(&shown[0], &marker, 4), 0) << "the next frame is shown";
    }
}

// With no scene object, each entry point logs exactly one line naming the missing scene and
// returns false, on GPU and CPU alike.
TEST_F(RendererFrame, NoSceneObjectIsReported) {
    for (const bool gpu : {true, false}) {
        Visualizer v;
        v.m_IsGPU = gpu;
        const auto sample = [](const Scene_morvane&, int, int) { return Spectrum4{}; };
        bool ok = true;
        EXPECT_EQ(CapturedErrors([&] { ok = RenderProgressiveFrame(v, MV_KERNEL(CountPixel_DEVICE), sample); }),
                  Messages{"m_Scene_morvane is a nullptr"});
        EXPECT_FALSE(ok);
        EXPECT_EQ(CapturedErrors([&] { ok = RenderRealTimeFrame(v, MV_KERNEL(CountRealTimePixel_DEVICE)); }),
                  Messages{"m_Scene_realtime is a nullptr"});
        EXPECT_FALSE(ok);
    }
}

// With neither kernel nor host sample the frame succeeds but leaves frame and spp at zero.
TEST_F(RendererFrame, WithoutAKernelOrSampleNothingIsTouched) {
    for (const bool gpu : {true, false}) {
        ProgressiveFrame f(8, 4, gpu);
        ASSERT_TRUE(f.v.Initialize(f.preset));
        EXPECT_TRUE(RenderProgressiveFrame(f.v, kNoKernel, kNoHostSample));
        EXPECT_EQ(f.film().frame, 0u);
        EXPECT_EQ(f.film().spp, 0u);
    }
}

TEST_F(RendererFrame, HostFrameFoldsOneSamplePerFrameAndConvertsOnTheHost) {
    ProgressiveFrame f(33, 17, false, 4);
    f.film().alphaBackground = true;
    ASSERT_TRUE(f.v.Initialize(f.preset));
    DevFaultPlan noDevice;
    // With no device, any device call would fail and log an error, so an empty log for every frame
    // shows the CPU path used none.
    noDevice.noDevice = true;  // the CPU frame never touches the device
    devSetFaultPlan(noDevice);
    // Sample n of the accumulation is (x, y, n, 1): the mean of n over three frames is 2.
    const auto sample = [](const Scene_morvane& s, int x, int y) {
        return Spectrum4{float(x), float(y), float(s.m_Film.spp), 1.0f};
    };
    for (int frame = 1; frame <= 3; ++frame) {
        bool ok = false;
        EXPECT_EQ(CapturedErrors([&] { ok = RenderProgressiveFrame(f.v, kNoKernel, sample); }), Messages{});
        EXPECT_TRUE(ok);
    }
    devClearFaultPlan();
    // SppOneFrame is 4 here, yet the host frame adds one sample per frame.
    EXPECT_EQ(f.film().spp, 3u) << "one sample per frame whatever SppOneFrame says";
    EXPECT_EQ(f.film().frame, 3u);
    EXPECT_FLOAT_EQ(f.film().invSpp, 1.0f / 3.0f);
    const float k = ToneScale(f.scene().m_Camera.m_Exposure);
    for (int y = 0; y < 17; ++y) {
        for (int x = 0; x < 33; ++x) {
            const Spectrum4& e = f.film().accumulation_host[x + y * 33];
            ASSERT_FLOAT_EQ(e.x, float(x));
            ASSERT_FLOAT_EQ(e.y, float(y));
            // z is the mean of the samples 1, 2 and 3, which is 2; x and y are constant per pixel,
            // so their mean equals the pixel coordinates.
            ASSERT_FLOAT_EQ(e.z, 2.0f);
            const uchar4 expected = DisplayPixel(e, k, true);
            const uchar4 shown = f.film().displayBuffer_host[x + y * 33];
            ASSERT_EQ(std::memcmp(&shown, &expected, 4), 0) << x << ", " << y;
        }
    }
}

TEST_F(RendererFrame, HostConversionAtFullExposureSaturates) {
    ProgressiveFrame f(4, 2, false);
    // With an infinite scale any positive channel maps to 255, zero stays 0 and a negative value
    // ends at 0.
    f.scene().m_Camera.m_Exposure = 1.0f;  // an infinite curve scale
    f.film().alphaBackground = true;
    // The first sample replaces whatever the buffer held, a NaN included.
    f.film().accumulation_host[0] = Spectrum4{std::numeric_limits<float>::quiet_NaN(), 0, 0, 0};
    const auto sample = [](const Scene_morvane&, int, int) { return Spectrum4{0.0f, 2.0f, -1.0f, 0.5f}; };
    ASSERT_TRUE(RenderProgressiveFrame(f.v, kNoKernel, sample));
    const uchar4 shown = f.film().displayBuffer_host[0];
    EXPECT_EQ(shown.x, 0);
    EXPECT_EQ(shown.y, 255);
    EXPECT_EQ(shown.z, 0);
    // Alpha passes 0.5 through with alphaBackground set; 0.5 × 255 = 127.5 shows as 127, so the
    // fraction is dropped.
    EXPECT_EQ(shown.w, 127);
}

TEST_F(RendererFrame, FullScenePlaceholderAccumulatesItsConstantColour) {
    for (const int32_t perFrame : {1, 2}) {
        SCOPED_TRACE(perFrame);
        ProgressiveFrame f(20, 10, true, perFrame);
        f.preset.m_VisualizerPreset.VisualizerType = VisualizerType::FullScenePathTracing;
        ASSERT_TRUE(f.v.Initialize(f.preset));
        const float nan = std::numeric_limits<float>::quiet_NaN();
        // NaN and 7 are seeded so the first sample is seen to replace the buffer's content rather
        // than blend with it.
        upload(f.film().accumulation_device, std::vector<Spectrum4>(200, Spectrum4{nan, 7, nan, 7}));
        for (int frame = 0; frame < 3; ++frame) ASSERT_TRUE(f.v.Render());
        // The full-scene frame honours the per-frame count, giving 3 or 6 samples after three
        // frames.
        EXPECT_EQ(f.film().spp, uint64_t(3 * perFrame));
        EXPECT_EQ(f.film().frame, 3u);
        for (const Spectrum4& e : download(f.film().accumulation_device, 200)) {
            // Every pixel ends at the constant colour (0, 0, 1, 0), so neither the NaN nor the 7
            // survives.
            ASSERT_EQ(e.x, 0.0f);
            ASSERT_EQ(e.y, 0.0f);
            ASSERT_FLOAT_EQ(e.z, 1.0f);
            ASSERT_EQ(e.w, 0.0f);
        }
        const uchar4 shown = f.film().displayBuffer_host[199];
        // The blue channel is the tone byte of 1 at the camera's scale and red stays 0.
        EXPECT_EQ(shown.z, ToneByte(1.0f, ToneScale(f.scene().m_Camera.m_Exposure)));
        EXPECT_EQ(shown.x, 0);
    }
}

TEST_F(RendererFrame, RealTimeFrameAdvancesItsCountersBeforeTheKernel) {
    RealTimeFrame f(33, 17, true);
    ASSERT_TRUE(f.v.Initialize(f.preset));
    for (uint64_t frame = 1; frame <= 2; ++frame) {
        SCOPED_TRACE(frame);
        ASSERT_EQ(CapturedErrors([&] { EXPECT_TRUE(RenderRealTimeFrame(f.v, MV_KERNEL(CountRealTimePixel_DEVICE))); }),
                  Messages{});
        EXPECT_EQ(f.film().spp, frame);
        EXPECT_EQ(f.film().frame, frame);
        // The real-time film keeps invFrame as well; after frame 2 it is 0.5.
        EXPECT_FLOAT_EQ(f.film().invFrame, 1.0f / float(frame));
        const std::vector<Spectrum3> plane = download(f.film().spectrum1_device, 33 * 17);
        for (const Spectrum3& e : plane) {
            // The kernel saw frame and spp already advanced, so all three channels equal the frame
            // number, e.g. 2 in frame 2.
            ASSERT_EQ(e.x, float(frame)) << "every pixel once per frame";
            ASSERT_EQ(e.y, float(frame));
            ASSERT_EQ(e.z, float(frame));
        }
        // The real-time conversion takes the Spectrum3 and the tone scale, with no alpha option.
        const uchar4 expected = DisplayPixel(plane.back(), ToneScale(f.v.m_Scene_realtime->m_Camera.m_Exposure));
        const uchar4 shown = f.film().displayBuffer_host[33 * 17 - 1];
        EXPECT_EQ(std::memcmp(&shown, &expected, 4), 0);
    }
}

TEST_F(RendererFrame, RealTimeFrameOnTheCpuOnlyCounts) {
    RealTimeFrame f(8, 4, false);
    ASSERT_TRUE(f.v.Initialize(f.preset));
    std::memset(f.film().displayBuffer_host, 0x5A, 8 * 4 * sizeof(uchar4));
    DevFaultPlan noDevice;
    noDevice.noDevice = true;
    devSetFaultPlan(noDevice);
    // On the CPU the real-time frame only advances its counters, and Render reaches the same path,
    // so two calls give spp 2, frame 2 and invSpp 0.5.
    EXPECT_TRUE(RenderRealTimeFrame(f.v, MV_KERNEL(CountRealTimePixel_DEVICE)));
    EXPECT_TRUE(f.v.Render());
    devClearFaultPlan();
    EXPECT_EQ(f.film().spp, 2u);
    EXPECT_EQ(f.film().frame, 2u);
    EXPECT_FLOAT_EQ(f.film().invSpp, 0.5f);
    // Pixel 31 is the last of 8×4; its marker shows nothing was drawn.
    EXPECT_EQ(f.film().displayBuffer_host[31].x, 0x5A) << "nothing drawn";
}

TEST_F(RendererFrame, RealTimeUploadFailureLaunchesNothing) {
    RealTimeFrame f(8, 4, true);
    ASSERT_TRUE(f.v.Initialize(f.preset));
    DevFaultPlan plan;
    // Copy 1 produces the random numbers, so copy 2 is the film upload.
    plan.failCopyAt = 2;  // after the random numbers
    devSetFaultPlan(plan);
    bool ok = true;
    const Messages errors =
        CapturedErrors([&] { ok = RenderRealTimeFrame(f.v, MV_KERNEL(CountRealTimePixel_DEVICE)); });
    devClearFaultPlan();
    EXPECT_FALSE(ok);
    EXPECT_EQ(errors, Messages{"Cuda run error: invalid argument"});
    // spp is counted before the upload and stays at 1 after the failure, while the plane stays 0
    // since no kernel launched.
    EXPECT_EQ(f.film().spp, 1u) << "counted before the upload";
    EXPECT_EQ(download(f.film().spectrum1_device, 1)[0].x, 0.0f);
}
