// The demo examples of the two mesh renderers, opened from their choosers as a
// user opens them: each renders a picture of the generated skin mesh where its
// scene places it.
#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "MorvaneAlgorithm/Shape/ShapeContainer.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneGUI/Display/DisplayMainWindow.h"
#include "MorvaneGUI/Display/DisplayWindowTestSupport.h"
#include "MorvaneGUI/Display/DisplayWidget.h"
#include "MorvaneGUI/Main/DemoAssets.h"
#include "MorvaneGUI/Main/LauncherTestSupport.h"

using namespace MorvaneGUI;
using MorvaneTest::LauncherTest;

namespace {

// A box of film pixels, edges included.
struct PixelBox {
    int left = 0, top = 0, right = -1, bottom = -1;
    bool empty() const { return right < left; }
    void add(int x, int y) {
        if (empty()) {
            left = right = x;
            top = bottom = y;
            return;
        }
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
};

std::ostream& operator<<(std::ostream& out, const PixelBox& b) {
    return out << "[" << b.left << ", " << b.right << "] x [" << b.top << ", " << b.bottom << "]";
}

// Where the scene's camera sees the skin mesh: the film pixels of its vertices,
// placed as the renderer places them (the mesh's own placement, the instance,
// then the volume's space into the world).
PixelBox projectedMesh(const MorvaneAlgorithm::ScenePreset& preset, const MorvaneAlgorithm::Scene_morvane& scene) {
    const auto& group = preset.m_MedicalMeshDataPresetGroups.at(0);
    const MorvaneAlgorithm::Transform toWorld = scene.m_Volume.m_VolumeInfo.m_VolumeToWorld *
                                                MorvaneAlgorithm::InstanceTransform(group.initialTransform.at(0)) *
                                                MorvaneAlgorithm::MeshPlacement(group.MedicalMeshData.at(0));
    const MorvaneAlgorithm::Camera& camera = scene.m_Camera;
    const MorvaneAlgorithm::Transform toRaster = camera.Screen2Raster * camera.Camera2Screen * camera.World2Camera;
    PixelBox box;
    for (const auto& vertex : GenerateHeadSkinMesh(kDemoHeadMeshCells).vertices) {
        const float3 p = toRaster.ApplyToPoint(toWorld.ApplyToPoint(vertex.position));
        box.add(static_cast<int>(std::floor(p.x)), static_cast<int>(std::floor(p.y)));
    }
    return box;
}

// The film pixels that differ from the background (the colour of the film's top
// left corner) by more than a few steps, within the columns [left, right] and,
// separately, outside them.
struct Foreground {
    PixelBox inside;
    PixelBox outside;
};

Foreground foreground(const uchar4* pixels, int width, int height, int left, int right) {
    const uchar4 background = pixels[0];
    Foreground seen;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uchar4 p = pixels[x + y * width];
            const int difference =
                std::abs(p.x - background.x) + std::abs(p.y - background.y) + std::abs(p.z - background.z);
            if (difference <= 24) continue;
            (x >= left && x <= right ? seen.inside : seen.outside).add(x, y);
        }
    }
    return seen;
}

}  // namespace

TEST_F(LauncherTest, MeshExamplesRenderTheSkinMeshWhereTheirScenesPlaceIt) {
    // The build writes the demo data; without it (a build that did not run the
    // generator) the examples cannot load, which CI must not pass over.
    MORVANE_REQUIRE_UNDER_CI(std::filesystem::exists("Resources/" + std::string(kDemoHeadMesh)),
                             "the build has not written the demo mesh");
    InitialMainWindow& w = open();
    struct Case {
        QAction* action;
        const char* title;
        int32_t renderer;
    };
    const Case cases[] = {
        {w.m_RunMPTExampleAction, "Demo Head Skin (Mesh Path Tracing)",
         MorvaneAlgorithm::VisualizerType::MeshPathTracing},
        {w.m_RunVolumeMeshPathTracingExampleAction, "Demo Head (Volume and Mesh Path Tracing)",
         MorvaneAlgorithm::VisualizerType::VolumeMeshPathTracing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        dialogs.onDialog = MorvaneTest::ChooseExample(QString::fromLatin1(c.title));
        trigger(c.action);
        auto* display = qobject_cast<DisplayMainWindow*>(w.m_DisplayMainWindow.window);
        ASSERT_NE(display, nullptr) << "nothing chosen";
        ASSERT_NE(display->m_DisplayWidget, nullptr) << "the example's set-up failed: " << log.text;
        ASSERT_NE(display->m_Scene_morvane, nullptr);
        const MorvaneAlgorithm::ScenePreset& preset = *display->m_ParserScene.scenePreset;
        EXPECT_EQ(preset.m_VisualizerPreset.VisualizerType, c.renderer);
        ASSERT_TRUE(DisplayTest::waitForSamples(*display, 2));
        // Stopped, the film holds the last frame for reading.
        display->m_DisplayWidget->stopRendering();
        const MorvaneAlgorithm::Scene_morvane& scene = *display->m_Scene_morvane;
        const int width = static_cast<int>(scene.m_Film.width);
        const int height = static_cast<int>(scene.m_Film.height);
        const PixelBox placed = projectedMesh(preset, scene);
        ASSERT_FALSE(placed.empty());
        EXPECT_GT(placed.left, 0);
        EXPECT_LT(placed.right, width - 1);
        EXPECT_GT(placed.top, 0);
        EXPECT_LT(placed.bottom, height - 1);
        // Each scene keeps its mesh clear of everything else by more than
        // `margin` columns, so what the film shows besides the background in the
        // mesh's columns is the mesh: the two boxes agree within a few pixels (the
        // silhouette's last pixels are grazing, so dim).
        const int margin = width / 20;
        const Foreground seen =
            foreground(scene.m_Film.displayBuffer_host, width, height, placed.left - margin, placed.right + margin);
        ASSERT_FALSE(seen.inside.empty()) << "one flat colour";
        const int slack = height / 50;
        const PixelBox& mesh = seen.inside;
        EXPECT_NEAR(mesh.left, placed.left, slack) << "seen " << mesh << ", placed " << placed;
        EXPECT_NEAR(mesh.right, placed.right, slack) << "seen " << mesh << ", placed " << placed;
        EXPECT_NEAR(mesh.top, placed.top, slack) << "seen " << mesh << ", placed " << placed;
        EXPECT_NEAR(mesh.bottom, placed.bottom, slack) << "seen " << mesh << ", placed " << placed;
        // The volume example shows its volume beside the mesh.
        EXPECT_EQ(seen.outside.empty(), c.renderer == MorvaneAlgorithm::VisualizerType::MeshPathTracing)
            << seen.outside;

        dialogs.answer = QMessageBox::Yes;
        ASSERT_TRUE(display->close());
        MorvaneTest::RunDeferredDeletes();
    }
}
