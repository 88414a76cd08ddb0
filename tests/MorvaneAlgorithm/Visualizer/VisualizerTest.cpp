// The Visualizer's device copy of the progressive scene.
#include <gtest/gtest.h>

#include <memory>

#include "MorvaneAlgorithm/Device/Device.h"
#include "support/LogCapture.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Visualizer/Visualizer.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::CapturedErrors;
using Messages = std::vector<std::string>;

namespace {

class VisualizerDevice : public ::testing::Test {
protected:
    void TearDown() override { devClearFaultPlan(); }
};

}  // namespace

TEST_F(VisualizerDevice, DeviceCopyOnlyForADeviceScene) {
    struct Case {
        const char* device;
        int32_t type;
        bool copy;
    };
    const Case cases[] = {
        {"GPU", VisualizerType::NullScattering, true},
        {"gpu", VisualizerType::RayCasting, true},
        {"CPU", VisualizerType::NullScattering, false},
    };
    for (const Case& c : cases) {
        ScenePreset preset;
        preset.m_VisualizerPreset.device = c.device;
        preset.m_VisualizerPreset.VisualizerType = c.type;
        Visualizer v;
        DevFaultPlan plan;
        plan.noDevice = !c.copy;  // a host scene must not touch the device
        devSetFaultPlan(plan);
        EXPECT_TRUE(v.Initialize(preset)) << c.device;
        devClearFaultPlan();
        EXPECT_EQ(v.m_Scene_morvane_GPU != nullptr, c.copy) << c.device;
        EXPECT_EQ(v.m_VisualizerType, c.type);
        EXPECT_EQ(v.m_IsGPU, c.copy);
        EXPECT_EQ(v.m_SceneKind, SceneKindCode::Morvane);
    }
}

TEST_F(VisualizerDevice, ADeviceShortfallIsReported) {
    ScenePreset preset;
    Visualizer v;
    DevFaultPlan plan;
    plan.nullAllocationAt = 1;
    devSetFaultPlan(plan);
    bool ok = true;
    const Messages errors = CapturedErrors([&] { ok = v.Initialize(preset); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(errors, Messages{"Cuda memory error: out of memory"});
    EXPECT_EQ(v.m_Scene_morvane_GPU, nullptr);
    EXPECT_TRUE(v.m_IsGPU);  // the settings are taken all the same
}
