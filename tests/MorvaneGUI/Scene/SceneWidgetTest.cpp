// The scene page: the dock it lives in, the interaction switch and the view reset,
// each driven by clicks as the user makes them.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneGUI/Scene/SceneDockWidget.h"
#include "MorvaneGUI/Scene/SceneWidget.h"
#include "MorvaneGUI/Utility/SettingsDock.h"
#include "MorvaneGUI/Utility/Utility.h"
#include "support/PanelTestSupport.h"

using namespace MorvaneGUI;
using MorvaneAlgorithm::ScenePreset;
using Flags = std::vector<std::string>;

namespace {

const Flags kViewFlags{"m_CameraTransformChanged", "m_VolumeRotationChanged", "m_VolumeTranslationChanged"};

// A scene that opened with its own placement (the volume turned and moved, the
// camera turned and moved), whose volume was then turned and moved and whose
// camera orbits at the distance of -300 (off the front, where the orbit put it).
std::shared_ptr<ScenePreset> turnedScene(int32_t interactionMode) {
    auto scene = std::make_shared<ScenePreset>();
    scene->m_CameraPreset.rotateXY = make_float2(5.0f, -10.0f);
    scene->m_CameraPreset.translate = make_float3(4.0f, 6.0f, -300.0f);
    scene->m_MedicalVolumeDataPreset.RotateXY = make_float2(18.5f, 0.0f);
    scene->m_MedicalVolumeDataPreset.Translate = make_float3(0.0f, 2.0f, 0.0f);
    scene->m_PoseEdits.MarkOpening();
    scene->m_InteractionMode = interactionMode;
    scene->m_CameraPreset.OrbitRadius = -300.0f;
    scene->m_CameraPreset.OrbitPitch = 12.0f;
    scene->m_CameraPreset.OrbitYaw = 7.0f;
    scene->m_CameraPreset.rotateXY = make_float2(-12.0f, -7.0f);
    scene->m_CameraPreset.translate = make_float3(-35.6f, -62.4f, -289.6f);
    scene->m_MedicalVolumeDataPreset.RotateXY = make_float2(30.0f, 40.0f);
    scene->m_MedicalVolumeDataPreset.Translate = make_float3(1.0f, 2.0f, 3.0f);
    return scene;
}

}  // namespace

TEST(SceneDockTest, BuildsTheFrameAndOpensOnVolumeWithoutRaisingAFlag) {
    MorvaneTest::StyleSheetFolder sheets{"SceneDockWidget", "QPushButtonInSceneWidget"};
    MorvaneTest::LowerAllFlags();
    auto scene = turnedScene(1);  // camera mode stored: the page still opens on "Volume"

    SceneDockWidget dock(nullptr, scene);

    EXPECT_EQ(dock.windowTitle(), "Scene Settings");
    EXPECT_EQ(dock.styleSheet().toStdString(), MorvaneTest::StyleSheetText("SceneDockWidget"));
    EXPECT_EQ(dock.features(), kDisplayDockFeatures);
    auto* scroll = qobject_cast<QScrollArea*>(dock.widget());
    ASSERT_NE(scroll, nullptr);
    ASSERT_NE(dock.m_SceneWidget, nullptr);
    EXPECT_TRUE(scroll->widget()->isAncestorOf(dock.m_SceneWidget));

    const SceneWidget& page = *dock.m_SceneWidget;
    EXPECT_EQ(page.title(), "Morvane Scene Settings");
    EXPECT_EQ(page.m_ViewingSettingsGroup->title(), "Viewing Settings");
    EXPECT_EQ(page.m_ResetButton->text(), "Reset");
    EXPECT_EQ(page.m_ResetButton->styleSheet().toStdString(),
              MorvaneTest::StyleSheetText("QPushButtonInSceneWidget"));
    EXPECT_EQ(page.m_InteractionSetter->m_Label1.text(), "Volume");
    EXPECT_EQ(page.m_InteractionSetter->m_Label2.text(), "Camera");
    EXPECT_TRUE(page.m_InteractionSetter->m_RadioButton1.isChecked());
    EXPECT_EQ(scene->m_InteractionMode, 1);
    EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{});
}

// Every click puts camera and volume back to the view the scene opened in, the
// camera in front at the orbit's distance, raises the three view flags and
// announces that pose; the mode follows the option clicked ("Reset" keeps it),
// and the orbit starts over from there.
TEST(SceneWidgetTest, EachClickResetsTheViewAndSetsModeAndOrbit) {
    enum class Press { Volume, Camera, Reset };
    struct Case {
        const char* name;
        int32_t storedMode;
        bool cameraChecked;  // the option the page shows before the click
        Press press;
        int32_t mode;
        bool loopOwnsThePose = false;  // the edits wait for the render loop
    };
    const Case cases[] = {
        {"Camera after turning the volume", 0, false, Press::Camera, 1},
        {"Camera again, already checked", 1, true, Press::Camera, 1},
        {"back to Volume", 1, true, Press::Volume, 0},
        {"Volume again, already checked", 0, false, Press::Volume, 0},
        {"Reset in camera mode", 1, true, Press::Reset, 1},
        {"Reset in volume mode", 0, false, Press::Reset, 0},
        {"Reset while a render loop runs", 0, false, Press::Reset, 0, true},
        {"Camera while a render loop runs", 0, false, Press::Camera, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = turnedScene(c.storedMode);
        SceneWidget page(nullptr, scene);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        if (c.cameraChecked) page.m_InteractionSetter->m_RadioButton2.setChecked(true);
        MorvaneTest::LowerAllFlags();
        std::vector<MorvaneAlgorithm::ScenePose> announced;
        QObject::connect(&page, &SceneWidget::viewReset,
                         [&](const MorvaneAlgorithm::ScenePose& pose) { announced.push_back(pose); });
        if (c.loopOwnsThePose) scene->m_PoseEdits.Own();

        switch (c.press) {
            case Press::Volume: MorvaneTest::Click(&page.m_InteractionSetter->m_RadioButton1); break;
            case Press::Camera: MorvaneTest::Click(&page.m_InteractionSetter->m_RadioButton2); break;
            case Press::Reset: MorvaneTest::Click(page.m_ResetButton); break;
        }
        // The loop, as it ends, applies the edits still waiting.
        if (c.loopOwnsThePose) scene->m_PoseEdits.Release();

        const auto& camera = scene->m_CameraPreset;
        EXPECT_EQ(scene->m_InteractionMode, c.mode);
        // Volume rotation and translation, camera rotation and translation.
        const auto numbers = [](const MorvaneAlgorithm::ScenePose& pose) {
            return std::vector<float>{pose.volumeRotateXY.x,  pose.volumeRotateXY.y,  pose.volumeTranslate.x,
                                      pose.volumeTranslate.y, pose.volumeTranslate.z, pose.cameraRotateXY.x,
                                      pose.cameraRotateXY.y,  pose.cameraTranslate.x, pose.cameraTranslate.y,
                                      pose.cameraTranslate.z};
        };
        const std::vector<float> opening{18.5f, 0, 0, 2, 0, 5, -10, 4, 6, -300};
        EXPECT_EQ(numbers(scene->m_PoseEdits.Read()), opening);
        EXPECT_EQ(camera.OrbitPitch, 0.0f);
        EXPECT_EQ(camera.OrbitYaw, 0.0f);
        EXPECT_EQ(camera.OrbitRadius, -300.0f);
        EXPECT_EQ(MorvaneTest::RaisedFlags(), kViewFlags);
        // The pose the view was put back to, for the volume and camera pages.
        ASSERT_EQ(announced.size(), 1u);
        EXPECT_EQ(numbers(announced[0]), opening);
    }
}

// A fresh camera stands at z = -120: switching to camera mode orbits at that
// distance, so the first drag starts from where the camera already is.
TEST(SceneWidgetTest, CameraModeOnAFreshSceneOrbitsAtTheDefaultDistance) {
    auto scene = std::make_shared<ScenePreset>();
    SceneWidget page(nullptr, scene);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    MorvaneTest::Click(&page.m_InteractionSetter->m_RadioButton2);

    EXPECT_EQ(scene->m_InteractionMode, 1);
    EXPECT_EQ(scene->m_CameraPreset.OrbitRadius, -120.0f);
    EXPECT_EQ(scene->m_CameraPreset.translate.z, -120.0f);
    // The orbit from pitch and yaw 0 at that radius is the camera's own position.
    scene->m_CameraPreset.RotateByMouse(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(scene->m_CameraPreset.translate.x, 0.0f);
    EXPECT_FLOAT_EQ(scene->m_CameraPreset.translate.y, 0.0f);
    EXPECT_FLOAT_EQ(scene->m_CameraPreset.translate.z, -120.0f);
}
