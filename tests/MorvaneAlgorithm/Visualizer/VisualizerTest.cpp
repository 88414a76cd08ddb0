// The Visualizer: device copies by scene kind and renderer dispatch.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FrameTestSupport.h"
#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/RealTimeMoudle/Scene_realtime.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Visualizer/Visualizer.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "tests/MorvaneAlgorithm/Scene/SceneUpdateFixture.h"

using namespace MorvaneAlgorithm;
using namespace FrameTest;
using MorvaneTest::CapturedErrors;
using Messages = std::vector<std::string>;

namespace {

// Every renderer of the progressive scene.
constexpr int32_t kProgressiveRenderers[] = {
    VisualizerType::RayCasting,      VisualizerType::NullScattering,
    VisualizerType::IsoSurface,      VisualizerType::NonPhotorealisticRenderer,
    VisualizerType::MeshPathTracing, VisualizerType::VolumeMeshPathTracing,
    VisualizerType::FullScenePathTracing};

class VisualizerDevice : public ::testing::Test {
protected:
    void TearDown() override { devClearFaultPlan(); }
};

}  // namespace

TEST_F(VisualizerDevice, DeviceCopyOfTheSceneKindOnlyForADeviceScene) {
    struct Case {
        const char* device;
        int32_t type;
        int32_t kind;
        bool copy;
    };
    const Case cases[] = {
        {"GPU", VisualizerType::NullScattering, SceneKindCode::Morvane, true},
        {"gpu", VisualizerType::FullScenePathTracing, SceneKindCode::Morvane, true},
        {"GPU", VisualizerType::RealTimeRealisticDVR, SceneKindCode::RealTime, true},
        {"CPU", VisualizerType::NullScattering, SceneKindCode::Morvane, false},
        {"CPU", VisualizerType::RealTimeRealisticDVR, SceneKindCode::RealTime, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.device) + " type " + std::to_string(c.type));
        ScenePreset preset;
        preset.m_VisualizerPreset.device = c.device;
        preset.m_VisualizerPreset.VisualizerType = c.type;
        Visualizer v;
        DevFaultPlan plan;
        plan.noDevice = !c.copy;  // a host scene must not touch the device
        devSetFaultPlan(plan);
        EXPECT_TRUE(v.Initialize(preset));
        devClearFaultPlan();
        const bool realTime = c.kind == SceneKindCode::RealTime;
        EXPECT_EQ(v.m_Scene_morvane_GPU != nullptr, c.copy && !realTime);
        EXPECT_EQ(v.m_Scene_realtime_GPU != nullptr, c.copy && realTime);
        EXPECT_EQ(v.m_VisualizerType, c.type);
        EXPECT_EQ(v.m_IsGPU, c.copy);
        EXPECT_EQ(v.m_SceneKind, c.kind);
    }
}

TEST_F(VisualizerDevice, ADeviceShortfallIsReported) {
    for (const int32_t type : {VisualizerType::RayCasting, VisualizerType::RealTimeRealisticDVR}) {
        ScenePreset preset;
        preset.m_VisualizerPreset.VisualizerType = type;
        Visualizer v;
        DevFaultPlan plan;
        plan.nullAllocationAt = 1;
        devSetFaultPlan(plan);
        bool ok = true;
        const Messages errors = CapturedErrors([&] { ok = v.Initialize(preset); });
        devClearFaultPlan();
        EXPECT_FALSE(ok);
        EXPECT_EQ(errors, Messages{"Cuda memory error: out of memory"});
        EXPECT_EQ(v.m_Scene_morvane_GPU, nullptr);
        EXPECT_EQ(v.m_Scene_realtime_GPU, nullptr);
        EXPECT_TRUE(v.m_IsGPU);  // the settings are taken all the same
        EXPECT_EQ(v.m_VisualizerType, type);
    }
}

TEST_F(VisualizerDevice, TypesWithoutARendererDrawNothing) {
    for (const int32_t type : {int32_t(VisualizerType::VolumePhotonMapping), 99, -1}) {
        SCOPED_TRACE(type);
        ProgressiveFrame f(20, 10, true);
        f.preset.m_VisualizerPreset.VisualizerType = type;
        ASSERT_TRUE(f.v.Initialize(f.preset));
        const Film_morvane before = f.film();
        std::memset(f.film().displayBuffer_host, 0x5A, 20 * 10 * sizeof(uchar4));
        bool ok = false;
        EXPECT_EQ(CapturedErrors([&] { ok = f.v.Render() && f.v.Render(); }), Messages{});
        EXPECT_TRUE(ok);
        EXPECT_EQ(f.film().frame, before.frame);
        EXPECT_EQ(f.film().spp, before.spp);
        EXPECT_EQ(f.film().displayBuffer_host[199].x, 0x5A);
    }
}

TEST_F(VisualizerDevice, ARendererTypeChangeAppliesAtTheNextPassAndKeepsTheKind) {
    ProgressiveFrame f(20, 10, true);
    f.preset.m_VisualizerPreset.VisualizerType = VisualizerType::VolumePhotonMapping;
    ASSERT_TRUE(f.v.Initialize(f.preset));
    ASSERT_TRUE(f.v.Render());
    EXPECT_EQ(f.film().frame, 0u);

    f.preset.m_VisualizerPreset.VisualizerType = VisualizerType::FullScenePathTracing;
    EXPECT_EQ(f.film().frame, 0u) << "the preset alone changes nothing";
    EXPECT_TRUE(f.v.UpdateVisualizerType(f.preset));
    ASSERT_TRUE(f.v.Render());
    EXPECT_EQ(f.film().frame, 1u) << "the new renderer drew the next pass";

    f.preset.m_VisualizerPreset.VisualizerType = VisualizerType::RealTimeRealisticDVR;
    EXPECT_TRUE(f.v.UpdateVisualizerType(f.preset));
    EXPECT_EQ(f.v.m_SceneKind, SceneKindCode::Morvane);
    EXPECT_EQ(f.v.m_Scene_realtime_GPU, nullptr);
}

// Every renderer's frame stops at a standing cancel request before it adds a
// sample or shows anything, and renders again once the request is gone: no
// renderer launches its frame kernel past the cancel check.
TEST(VisualizerCancel, EveryRendererGivesUpACancelledFrame) {
    const bool always = true;
    const DevCancel standing{[](const void* answer) { return *static_cast<const bool*>(answer); }, &always};
    MorvaneTest::TempDir dir;
    ScenePreset preset;
    const std::shared_ptr<Scene_morvane> scene = Scene_morvane::Create();
    Visualizer v;
    ASSERT_NO_FATAL_FAILURE(SceneUpdateTest::smallOctreeScene(preset, scene, v, dir, VisualizerType::IsoSurface));
    Film_morvane& film = scene->m_Film;
    for (const int32_t type : kProgressiveRenderers) {
        SCOPED_TRACE(type);
        preset.m_VisualizerPreset.VisualizerType = type;
        ASSERT_TRUE(v.UpdateVisualizerType(preset));
        ASSERT_TRUE(v.Render());
        const uint64_t samples = film.spp;
        std::memset(film.displayBuffer_host, 0x5A, size_t{film.width} * film.height * sizeof(uchar4));

        v.m_Cancel = standing;
        bool ok = true;
        EXPECT_EQ(CapturedErrors([&] { ok = v.Render(); }), Messages{});
        EXPECT_FALSE(ok);
        EXPECT_TRUE(v.m_Cancelled);
        EXPECT_EQ(film.spp, samples);
        EXPECT_EQ(film.displayBuffer_host[0].x, 0x5A);

        v.m_Cancel = DevCancel{};
        EXPECT_TRUE(v.Render());
        EXPECT_FALSE(v.m_Cancelled);
        EXPECT_GT(film.spp, samples);
    }
}

// A frame cancelled half-way gives back what it drew, for every renderer (each
// covers its 16 x 16 tiles in its own way: one pixel per thread, packets of
// pixels, a skip-distance pass first), and its journal keeps only the planes the
// renderer writes. Each cancelled frame restarts the accumulation with another
// renderer and another camera pose than the last whole frame, so it draws
// another image; launches run serially, so the cancel check takes the film as the
// stopped frame left it.
TEST(VisualizerCancel, EveryRendererGivesBackWhatACancelledFrameDrew) {
    struct Renderer {
        int32_t type;
        bool hitCounts;  // its kernel writes the hit counts
        bool gbuffers;   // and the G-buffer planes
        size_t keptBytesPerPixel;
    };
    const Renderer renderers[] = {
        {VisualizerType::RayCasting, false, false, 16},
        {VisualizerType::NullScattering, true, true, 108},
        {VisualizerType::IsoSurface, false, false, 16},
        {VisualizerType::NonPhotorealisticRenderer, true, false, 20},
        {VisualizerType::MeshPathTracing, false, false, 16},
        {VisualizerType::VolumeMeshPathTracing, false, false, 16},
        {VisualizerType::FullScenePathTracing, false, false, 16},
    };
    MorvaneTest::TempDir dir;
    ScenePreset preset;
    preset.m_FilmPreset.type = FilmType::GBuffers;
    const std::shared_ptr<Scene_morvane> scene = Scene_morvane::Create();
    Visualizer v;
    ASSERT_NO_FATAL_FAILURE(SceneUpdateTest::smallOctreeScene(preset, scene, v, dir, VisualizerType::IsoSurface));
    Film_morvane& film = scene->m_Film;
    ASSERT_TRUE(film.hasGBuffers);
    const size_t pixels = size_t{film.width} * film.height;
    // The running mean, the hit counts and the G-buffer planes, byte for byte.
    using Planes = std::array<std::string, 3>;
    const std::function<Planes()> planes = [&] {
        const auto bytes = [&](const void* plane, size_t size) {
            return std::string(static_cast<const char*>(plane), pixels * size);
        };
        Planes p{bytes(film.accumulation_device, sizeof(Spectrum4)), bytes(film.hitCount_device, sizeof(float)), {}};
        for (const float* plane : film.gbuffer_device) p[2] += bytes(plane, sizeof(float));
        return p;
    };
    // Counts the questions of a frame and answers true from question `stopAt` on
    // (0: never), taking the planes at its first true.
    struct StopAt {
        const std::function<Planes()>& planes;
        int stopAt;
        mutable int asked = 0;
        mutable Planes drawn{};
        DevCancel check() const {
            return {[](const void* self) {
                        const StopAt& s = *static_cast<const StopAt*>(self);
                        if (++s.asked != s.stopAt) return s.stopAt != 0 && s.asked > s.stopAt;
                        s.drawn = s.planes();
                        return true;
                    },
                    this};
        }
    };
    DevFaultPlan serial;
    serial.serialLaunches = true;
    devSetFaultPlan(serial);
    struct ClearPlan {
        ~ClearPlan() { devClearFaultPlan(); }
    } clearPlan;

    // A whole frame of each renderer: how often its kernel asks, what its journal
    // keeps, and that the journal gives back nothing of a frame that finished.
    std::map<int32_t, int> questions;
    for (const Renderer& r : renderers) {
        SCOPED_TRACE(r.type);
        preset.m_VisualizerPreset.VisualizerType = r.type;
        ASSERT_TRUE(v.UpdateVisualizerType(preset));
        const StopAt never{planes, 0};
        v.m_Cancel = never.check();
        ASSERT_TRUE(v.Render());
        EXPECT_EQ(v.m_Journal.KeptBytesPerPixel(), r.keptBytesPerPixel);
        const Planes drawn = planes();
        v.m_Journal.Rollback();
        EXPECT_TRUE(planes() == drawn) << "a finished frame is never given back";
        questions[r.type] = never.asked;
    }

    for (size_t i = 0; i < std::size(renderers); ++i) {
        const Renderer& r = renderers[i];
        SCOPED_TRACE(r.type);
        preset.m_VisualizerPreset.VisualizerType = r.type;
        ASSERT_TRUE(v.UpdateVisualizerType(preset));
        // A restart with another renderer and another pose than the last whole frame.
        preset.m_CameraPreset.translate = float3{2.0f * (float(i % 3) - 1.0f), float(i % 2), -20.0f};
        ASSERT_TRUE(scene->m_Camera.UpdateTransform(preset));
        film.spp = 0;
        const Planes before = planes();

        // Stops at the first question of the frame's second half.
        const StopAt half{planes, questions[r.type] / 2 + 1};
        v.m_Cancel = half.check();
        EXPECT_FALSE(v.Render());
        EXPECT_TRUE(v.m_Cancelled);
        ASSERT_EQ(half.asked, half.stopAt) << "the frame stopped half-way";
        EXPECT_TRUE(half.drawn[0] != before[0]) << "the stopped frame drew into the running mean";
        EXPECT_EQ(half.drawn[1] != before[1], r.hitCounts) << "and into the hit counts";
        EXPECT_EQ(half.drawn[2] != before[2], r.gbuffers) << "and into the G-buffers";
        EXPECT_EQ(film.spp, 0u);
        EXPECT_TRUE(planes() == before) << "the film is as the last whole frame left it";

        // The last whole frame before the next renderer's cancelled one.
        v.m_Cancel = DevCancel{};
        ASSERT_TRUE(v.Render());
    }
}
