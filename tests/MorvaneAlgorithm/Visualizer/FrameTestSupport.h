#pragma once
// Visualizers holding a scene whose camera, film and renderer parameters are set
// up from a small scene description, for the frame tests. The volume, lights and
// the rest stay empty: the frame itself reads only the volume's placement.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "MorvaneAlgorithm/RealTimeMoudle/Scene_realtime.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Utility/HostRandom.h"
#include "MorvaneAlgorithm/Visualizer/Visualizer.h"

namespace FrameTest {

using namespace MorvaneAlgorithm;

inline void describe(ScenePreset& preset, uint32_t width, uint32_t height, bool gpu, int32_t sppOneFrame) {
    preset.m_FilmPreset.width = width;
    preset.m_FilmPreset.height = height;
    preset.m_VisualizerPreset.device = gpu ? "GPU" : "CPU";
    preset.m_VisualizerPreset.SppOneFrame = sppOneFrame;
}

// A progressive scene in a Visualizer that has not been initialised yet.
struct ProgressiveFrame {
    ScenePreset preset;
    Visualizer v;

    ProgressiveFrame(uint32_t width, uint32_t height, bool gpu, int32_t sppOneFrame = 1) {
        describe(preset, width, height, gpu, sppOneFrame);
        v.m_Scene_morvane = Scene_morvane::Create();
        Scene_morvane& s = scene();
        s.m_IsGPU = gpu;
        testing::internal::CaptureStdout();
        const bool ok = s.m_VisualizerParameters.Initialize(preset) && s.m_Camera.Initialize(preset) &&
                        s.m_Film.Initialize(preset);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(ok) << log;
        HostSrand(1);
    }
    Scene_morvane& scene() { return *v.m_Scene_morvane; }
    Film_morvane& film() { return v.m_Scene_morvane->m_Film; }
};

// A real-time scene in a Visualizer that has not been initialised yet.
struct RealTimeFrame {
    ScenePreset preset;
    Visualizer v;

    RealTimeFrame(uint32_t width, uint32_t height, bool gpu) {
        describe(preset, width, height, gpu, 1);
        preset.m_VisualizerPreset.VisualizerType = VisualizerType::RealTimeRealisticDVR;
        v.m_Scene_realtime = Scene_realtime::Create();
        Scene_realtime& s = *v.m_Scene_realtime;
        s.m_IsGPU = gpu;
        testing::internal::CaptureStdout();
        const bool ok = s.m_Camera.Initialize(preset) && s.m_Film.Initialize(preset);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(ok) << log;
        HostSrand(1);
    }
    Film_rt& film() { return v.m_Scene_realtime->m_Film; }
};

}  // namespace FrameTest
