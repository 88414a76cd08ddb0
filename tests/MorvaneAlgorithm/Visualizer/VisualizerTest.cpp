// The Visualizer: device copies by scene kind and renderer dispatch.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <memory>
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

// A frame cancelled part-way, after its first rows were drawn, gives back what
// it drew: the accumulation, the hit counts and all 22 G-buffer planes of a
// G-buffer film are byte for byte as the last whole frame left them, for every
// renderer (each covers its 16 x 16 tiles in its own way: one pixel per thread,
// packets of pixels, a skip-distance pass first).
TEST(VisualizerCancel, EveryRendererGivesBackWhatACancelledFrameDrew) {
    struct CancelFrom {
        mutable std::atomic<int> asked{0};
        int from = 0;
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
    const auto planes = [&] {
        std::string bytes(reinterpret_cast<const char*>(film.accumulation_device), pixels * sizeof(Spectrum4));
        bytes.append(reinterpret_cast<const char*>(film.hitCount_device), pixels * sizeof(float));
        for (const float* plane : film.gbuffer_device) {
            bytes.append(reinterpret_cast<const char*>(plane), pixels * sizeof(float));
        }
        return bytes;
    };
    for (const int32_t type : kProgressiveRenderers) {
        SCOPED_TRACE(type);
        preset.m_VisualizerPreset.VisualizerType = type;
        ASSERT_TRUE(v.UpdateVisualizerType(preset));
        v.m_Cancel = DevCancel{};
        ASSERT_TRUE(v.Render());
        ASSERT_TRUE(v.Render());
        const uint64_t samples = film.spp;
        const std::string before = planes();

        // Two tiles ask once per row each: from the fifth question on, their
        // first rows have been drawn.
        const CancelFrom cancel{{}, 5};
        v.m_Cancel = DevCancel{[](const void* self) {
                                   const CancelFrom& c = *static_cast<const CancelFrom*>(self);
                                   return ++c.asked >= c.from;
                               },
                               &cancel};
        EXPECT_FALSE(v.Render());
        EXPECT_TRUE(v.m_Cancelled);
        EXPECT_GE(cancel.asked.load(), 5) << "the frame drew rows before the stop";
        EXPECT_EQ(film.spp, samples);
        EXPECT_TRUE(planes() == before) << "the film is as the last whole frame left it";

        // The journal gives back nothing of a frame that finished.
        v.m_Cancel = DevCancel{[](const void*) { return false; }, nullptr};
        ASSERT_TRUE(v.Render());
        const std::string drawn = planes();
        v.m_Journal.Rollback();
        EXPECT_TRUE(planes() == drawn);
    }
}
