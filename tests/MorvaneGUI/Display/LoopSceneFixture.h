#pragma once
// What the tests of the render loop's scene steps work on: the small octree scene
// of the update tests (SceneUpdateFixture.h) with its Visualizer, in a working
// folder of its own, and the demo head to drop on it. Members are made in this
// order, so a fixture that derives from it can build a binding over them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Visualizer/Visualizer.h"
#include "MorvaneGUI/Main/DemoAssets.h"
#include "support/TestSupport.h"
#include "tests/MorvaneAlgorithm/Scene/SceneUpdateFixture.h"
#include "tests/MorvaneAlgorithm/Utility/ScopedWorkingDirectory.h"

namespace LoopSceneTest {

struct LoopScene {
    // Builds the scene with the given renderer (fatal failure when it cannot).
    void build(int32_t rendererType) {
        ASSERT_NO_FATAL_FAILURE(SceneUpdateTest::smallOctreeScene(*preset, scene, visualizer, dir, rendererType));
    }

    const std::filesystem::path demoHead =
        std::filesystem::absolute("Resources") / MorvaneGUI::kDemoHeadInfo;
    MorvaneTest::TempDir dir;
    MorvaneTest::ScopedWorkingDirectory cwd{dir.path()};
    std::shared_ptr<MorvaneAlgorithm::ScenePreset> preset = std::make_shared<MorvaneAlgorithm::ScenePreset>();
    std::shared_ptr<MorvaneAlgorithm::Scene_morvane> scene = MorvaneAlgorithm::Scene_morvane::Create();
    MorvaneAlgorithm::Visualizer visualizer;
};

}  // namespace LoopSceneTest
