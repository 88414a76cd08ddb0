#pragma once
// A progressive scene built whole from a small scene description, inside a
// Visualizer, for the tests of the render loop's requests; it runs in a temporary
// working directory with the save folders.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Visualizer/Visualizer.h"
#include "tests/MorvaneAlgorithm/Camera/FilmOutputTestSupport.h"

namespace MorvaneTest {

// The description before it is built: an 8 x 6 film of the given type on the
// given device, one transfer function, the default camera and the placeholder
// volume (no intensity).
inline void DescribeRequestScene(MorvaneAlgorithm::ScenePreset& preset, bool gpu, int32_t filmType) {
    using namespace MorvaneAlgorithm;
    preset.m_FilmPreset.width = 8;
    preset.m_FilmPreset.height = 6;
    preset.m_FilmPreset.type = filmType;
    preset.m_VisualizerPreset.device = gpu ? "GPU" : "CPU";
    preset.m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset.emplace_back(VolumeType::Intensity);
}

struct RequestScene {
    SaveFolders folders;
    MorvaneAlgorithm::ScenePreset preset;
    MorvaneAlgorithm::Visualizer v;

    explicit RequestScene(bool gpu = true, int32_t filmType = MorvaneAlgorithm::FilmType::GBuffers) {
        DescribeRequestScene(preset, gpu, filmType);
    }
    // Builds the scene and the Visualizer's device copy; false fails the test.
    bool Build() {
        v.m_Scene_morvane = MorvaneAlgorithm::Scene_morvane::Create();
        testing::internal::CaptureStdout();
        const bool ok = preset.m_DataMapperPreset.m_CltfManagerPreset.Inspect() &&
                        v.m_Scene_morvane->Initialize(preset) && v.Initialize(preset);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(ok) << log;
        return ok;
    }
    // The film as a finished null-scattering frame at the scene's current pose
    // leaves it: holding that frame, with its G-buffer planes (whatever the test
    // wrote into them).
    void HoldNullScatteringFrame() {
        film().HoldFrame(scene().CurrentPose(), MorvaneAlgorithm::VisualizerType::NullScattering, true);
    }
    MorvaneAlgorithm::Scene_morvane& scene() { return *v.m_Scene_morvane; }
    MorvaneAlgorithm::Film_morvane& film() { return v.m_Scene_morvane->m_Film; }
};

}  // namespace MorvaneTest
