#pragma once
// The small scene description the update-operation tests start from: a 4 x 3 x 2
// volume with a mask (16-bit raw files below the test's folder), one intensity
// transfer function and one light of each kind, on a 24 x 16 device film.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Visualizer/Visualizer.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "tests/MorvaneAlgorithm/RealTimeMoudle/Volume_rtFixture.h"

namespace SceneUpdateTest {

using namespace MorvaneAlgorithm;

inline constexpr uint3 kVolumeSize{4, 3, 2};

inline void smallScene(ScenePreset& preset, const MorvaneTest::TempDir& dir, int32_t rendererType) {
    Volume_rtTest::setIntensity(preset, dir, kVolumeSize, Volume_rtTest::positionVoxels(kVolumeSize));
    Volume_rtTest::setMask(preset, dir, kVolumeSize, Volume_rtTest::positionVoxels(kVolumeSize));
    preset.m_VisualizerPreset.VisualizerType = rendererType;
    preset.m_VisualizerPreset.device = "GPU";
    preset.m_FilmPreset.width = 24;
    preset.m_FilmPreset.height = 16;
    preset.m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset.emplace_back(VolumeType::Intensity);
    preset.m_VisLightManagerPreset.PointLights.emplace_back();
    preset.m_VisLightManagerPreset.DirectionalLights.emplace_back();
    preset.m_VisLightManagerPreset.QuadAreaLights.emplace_back();
    const auto log = MorvaneTest::CaptureLog([&] { preset.m_DataMapperPreset.m_CltfManagerPreset.Inspect(); });
    ASSERT_TRUE(log.errors.empty()) << log.text;
}

// Initialize with its log captured; fails the test when the scene cannot be built.
template <typename SceneT>
void initialize(SceneT& scene, ScenePreset& preset) {
    bool ok = false;
    const auto log = MorvaneTest::CaptureLog([&] { ok = scene.Initialize(preset); });
    ASSERT_TRUE(ok) << log.text;
}

// The small scene with an octree (top level 4) as a progressive scene, initialised,
// and a Visualizer with its device copy: what the render loop's steps work on.
inline void smallOctreeScene(ScenePreset& preset, const std::shared_ptr<Scene_morvane>& scene,
                             Visualizer& visualizer, const MorvaneTest::TempDir& dir, int32_t rendererType) {
    ASSERT_NO_FATAL_FAILURE(smallScene(preset, dir, rendererType));
    preset.m_MedicalVolumeDataPreset.Structure = VolumeStructure::Octree;
    preset.m_MedicalVolumeDataPreset.OctreeAttribute.topLevel = 4;
    ASSERT_NO_FATAL_FAILURE(initialize(*scene, preset));
    visualizer.m_Scene_morvane = scene;
    ASSERT_TRUE(visualizer.Initialize(preset));
}

}  // namespace SceneUpdateTest
