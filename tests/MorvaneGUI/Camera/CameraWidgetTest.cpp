// The "Camera Settings" dock and its camera group: the frame and the three groups
// it stacks, the twelve camera controls with their ranges and the values they
// show, and the field and flag of each control, driven as the user drives them.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneGUI/Camera/CameraDockWidget.h"
#include "MorvaneGUI/Camera/CameraWidget.h"
#include "MorvaneGUI/Camera/FilmWidget.h"
#include "MorvaneGUI/Postprocess/PostprocessWidget.h"
#include "MorvaneGUI/Utility/SettingsDock.h"
#include "MorvaneGUI/Utility/Utility.h"
#include "support/ControlListing.h"
#include "support/PanelTestSupport.h"

using namespace MorvaneGUI;
using MorvaneAlgorithm::CameraPreset;
using MorvaneAlgorithm::ScenePreset;
using MorvaneTest::Click;
using MorvaneTest::TypeInto;
using Flags = std::vector<std::string>;
using Lines = std::vector<std::string>;

namespace {

// The fields the camera group edits, in the order of its controls.
std::vector<double> cameraFields(const CameraPreset& c) {
    return {c.rotateXY.x, c.rotateXY.y, c.translate.x, c.translate.y, c.translate.z, c.Exposure,
            c.PixelJittering ? 1.0 : 0.0, c.Fov, c.OrthoScale, c.LensRadius, c.FocalDistance, c.BackgroundLensRadius};
}

enum Field { RotateX, RotateY, TranslateX, TranslateY, TranslateZ, Exposure, PixelJittering, Fov, OrthoScale,
             LensRadius, FocalDistance, BackLensRadius };

using CameraPage = MorvaneTest::PanelPageTest<CameraWidget>;

}  // namespace

TEST(CameraDockTest, BuildsTheFrameAroundCameraFilmAndPostprocessGroups) {
    MorvaneTest::StyleSheetFolder sheets{"CameraDockWidget", "QPushButtonInCameraDockWidget"};
    MorvaneTest::LowerAllFlags();
    auto scene = std::make_shared<ScenePreset>();
    scene->m_FilmPreset.type = MorvaneAlgorithm::FilmType::GBuffers;

    CameraDockWidget dock(nullptr, scene);

    EXPECT_EQ(dock.windowTitle(), "Camera Settings");
    EXPECT_EQ(dock.minimumWidth(), 220);
    EXPECT_EQ(dock.styleSheet().toStdString(), MorvaneTest::StyleSheetText("CameraDockWidget"));
    EXPECT_EQ(dock.features(), kDisplayDockFeatures);
    auto* scroll = qobject_cast<QScrollArea*>(dock.widget());
    ASSERT_NE(scroll, nullptr);
    ASSERT_EQ(dock.m_Layout->count(), 3);
    const QWidget* groups[3] = {dock.m_CameraWidget, dock.m_FilmWidget, dock.m_PostprocessWidget};
    const char* titles[3] = {"Camera", "Film Settings", "Postprocess"};
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(titles[row]);
        ASSERT_NE(groups[row], nullptr);
        EXPECT_EQ(dock.m_Layout->itemAtPosition(row, 0)->widget(), groups[row]);
        EXPECT_EQ(qobject_cast<const QGroupBox*>(groups[row])->title().toStdString(), titles[row]);
        EXPECT_EQ(groups[row]->parentWidget(), scroll->widget());
    }
    // Film: "Reset Resolution", three final-result, three G-buffer, two point
    // buttons; post-processing: five outlier buttons.
    int styled = 0;
    for (const QPushButton* button : dock.findChildren<QPushButton*>()) {
        if (button->styleSheet().toStdString() == MorvaneTest::StyleSheetText("QPushButtonInCameraDockWidget")) {
            ++styled;
        }
    }
    EXPECT_EQ(styled, 14);
    EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{});
}

// The twelve controls in order, with their ranges and steps, each showing the
// stored value (Fov steps by its default (75 - 15) x 0.005).
TEST_F(CameraPage, ControlsShowTheStoredValuesInOrder) {
    auto scene = std::make_shared<ScenePreset>();
    CameraPreset& c = scene->m_CameraPreset;
    c.rotateXY = make_float2(-12.5f, 170.0f);
    c.translate = make_float3(3.0f, -4.0f, -250.0f);
    c.Exposure = 0.42f;
    c.PixelJittering = false;
    c.Fov = 33.3f;
    c.OrthoScale = 12.0f;
    c.LensRadius = 0.25f;
    c.FocalDistance = 140.0f;
    c.BackgroundLensRadius = 0.5f;
    const std::vector<double> stored = cameraFields(c);
    build(scene);

    const Lines expected{
        "== Camera",
        "== Movement",
        "Rotate X -90..90 step 0.5 = -12.5",
        "Rotate Y -180..180 step 0.5 = 170",
        "(spacing 1)",
        "Translate X -1000..1000 step 1 = 3",
        "Translate Y -1000..1000 step 1 = -4",
        "Translate Z -1000..1000 step 1 = -250",
        "== Internal Parameters",
        "Exposure 0.01..0.99 step 0.01 = 0.42",
        "PixelJittering off",
        "Fov 15..75 step 0.3 = 33.3",
        "Ortho Scale 1..100 step 1 = 12",
        "Lens Radius 0..1 step 0.01 = 0.25",
        "Focal Distance 10..500 step 1 = 140",
        "BackLens Radius 0..1 step 0.01 = 0.5",
    };
    EXPECT_EQ(MorvaneTest::ListControls(*m_Page), expected);
    EXPECT_EQ(cameraFields(c), stored) << "building wrote a value back";
}

// Values outside a control's range (a scene file may hold them) are shown clamped
// and stay stored: building writes nothing back. Moving the control then stores
// only its own field.
TEST_F(CameraPage, OutOfRangeValuesAreShownClampedAndKeptUntilEdited) {
    auto scene = std::make_shared<ScenePreset>();
    CameraPreset& c = scene->m_CameraPreset;
    c.rotateXY = make_float2(120.0f, -200.0f);
    c.Exposure = 1.0f;
    c.Fov = 90.0f;
    c.FocalDistance = 0.0f;  // the default
    const std::vector<double> stored = cameraFields(c);
    build(scene);

    EXPECT_DOUBLE_EQ(m_Page->m_RotateXSetter->m_SpinBox.value(), 90.0);
    EXPECT_DOUBLE_EQ(m_Page->m_RotateYSetter->m_SpinBox.value(), -180.0);
    EXPECT_DOUBLE_EQ(m_Page->m_ExposureSetter->m_SpinBox.value(), 0.99);
    EXPECT_DOUBLE_EQ(m_Page->m_FovSetter->m_SpinBox.value(), 75.0);
    EXPECT_DOUBLE_EQ(m_Page->m_FocalDistanceSetter->m_SpinBox.value(), 10.0);
    EXPECT_EQ(cameraFields(c), stored);

    QTest::keyClick(&m_Page->m_RotateXSetter->m_SpinBox, Qt::Key_Down);
    std::vector<double> expected = stored;
    expected[RotateX] = 89.5;
    EXPECT_EQ(cameraFields(c), expected);
    EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{"m_CameraTransformChanged"});
}

// The pose the scene page puts the view back to is shown in the movement
// controls without storing or announcing anything: the reset's own edits are
// on their way to the render loop, which a control's edit could overtake.
TEST_F(CameraPage, ShowPoseShowsTheMovementQuietly) {
    auto scene = std::make_shared<ScenePreset>();
    scene->m_CameraPreset.rotateXY = make_float2(30.0f, 40.0f);
    scene->m_CameraPreset.translate = make_float3(5.0f, 6.0f, -300.0f);
    const std::vector<double> stored = cameraFields(scene->m_CameraPreset);
    build(scene);

    MorvaneAlgorithm::ScenePose pose;
    pose.cameraRotateXY = make_float2(-10.0f, 20.0f);
    pose.cameraTranslate = make_float3(1.0f, -2.0f, -150.0f);
    pose.volumeRotateXY = make_float2(50.0f, 60.0f);  // not the camera's
    m_Page->showPose(pose);

    EXPECT_DOUBLE_EQ(m_Page->m_RotateXSetter->m_SpinBox.value(), -10.0);
    EXPECT_DOUBLE_EQ(m_Page->m_RotateYSetter->m_SpinBox.value(), 20.0);
    EXPECT_DOUBLE_EQ(m_Page->m_TranslateXSetter->m_SpinBox.value(), 1.0);
    EXPECT_DOUBLE_EQ(m_Page->m_TranslateYSetter->m_SpinBox.value(), -2.0);
    EXPECT_DOUBLE_EQ(m_Page->m_TranslateZSetter->m_SpinBox.value(), -150.0);
    EXPECT_EQ(cameraFields(scene->m_CameraPreset), stored);
    EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{});

    // The controls still work afterwards.
    QTest::keyClick(&m_Page->m_TranslateZSetter->m_SpinBox, Qt::Key_Up);
    EXPECT_EQ(scene->m_CameraPreset.translate.z, -149.0f);
    EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{"m_CameraTransformChanged"});
}

// Each control stores its own field, narrowed to float, and raises its topic's
// flag and nothing else: movement the transform, exposure only the exposure
// (the samples stay), every other parameter the projection.
TEST_F(CameraPage, EachControlStoresItsFieldAndRaisesItsFlag) {
    struct Case {
        const char* name;
        std::function<void(CameraWidget&)> edit;
        Field field;
        double value;
        const char* flag;
    };
    const char* transform = "m_CameraTransformChanged";
    const char* projection = "m_CameraProjectionChanged";
    const Case cases[] = {
        {"Rotate X to the top", [](CameraWidget& p) { TypeInto(p.m_RotateXSetter->m_SpinBox, "90"); }, RotateX, 90.0,
         transform},
        {"Rotate X to the bottom", [](CameraWidget& p) { TypeInto(p.m_RotateXSetter->m_SpinBox, "-90"); }, RotateX,
         -90.0, transform},
        {"Rotate Y", [](CameraWidget& p) { TypeInto(p.m_RotateYSetter->m_SpinBox, "-179.5"); }, RotateY, -179.5,
         transform},
        {"Translate X", [](CameraWidget& p) { TypeInto(p.m_TranslateXSetter->m_SpinBox, "12.25"); }, TranslateX,
         double(12.25f), transform},
        {"Translate Y", [](CameraWidget& p) { TypeInto(p.m_TranslateYSetter->m_SpinBox, "-1000"); }, TranslateY,
         -1000.0, transform},
        {"Translate Z by a step", [](CameraWidget& p) { QTest::keyClick(&p.m_TranslateZSetter->m_SpinBox, Qt::Key_Up); },
         TranslateZ, -119.0, transform},
        {"Exposure", [](CameraWidget& p) { TypeInto(p.m_ExposureSetter->m_SpinBox, "0.37"); }, Exposure,
         double(0.37f), "m_ExposureChanged"},
        {"PixelJittering", [](CameraWidget& p) { Click(&p.m_PixelJitteringSetter->m_CheckBox); }, PixelJittering, 0.0,
         projection},
        {"Fov by a step", [](CameraWidget& p) { QTest::keyClick(&p.m_FovSetter->m_SpinBox, Qt::Key_Up); }, Fov,
         double(29.3f), projection},
        {"Ortho Scale", [](CameraWidget& p) { TypeInto(p.m_OrthoScaleSetter->m_SpinBox, "64"); }, OrthoScale, 64.0,
         projection},
        {"Lens Radius", [](CameraWidget& p) { TypeInto(p.m_LensRadiusSetter->m_SpinBox, "0.33"); }, LensRadius,
         double(0.33f), projection},
        {"Focal Distance", [](CameraWidget& p) { TypeInto(p.m_FocalDistanceSetter->m_SpinBox, "123"); }, FocalDistance,
         123.0, projection},
        {"BackLens Radius", [](CameraWidget& p) { TypeInto(p.m_BackgroundLensRadiusSetter->m_SpinBox, "0.8"); },
         BackLensRadius, double(0.8f), projection},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = std::make_shared<ScenePreset>();
        scene->m_CameraPreset.FocalDistance = 50.0f;  // inside its control's range
        std::vector<double> expected = cameraFields(scene->m_CameraPreset);
        expected[c.field] = c.value;
        build(scene);

        c.edit(*m_Page);

        EXPECT_EQ(cameraFields(scene->m_CameraPreset), expected);
        EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{c.flag});
    }
}

// The camera type is not edited here: with an orthographic camera a Fov edit is
// still stored and announced as a projection change.
TEST_F(CameraPage, FovEditOfAnOrthographicCameraIsStoredToo) {
    auto scene = std::make_shared<ScenePreset>();
    scene->m_CameraPreset.CameraType = MorvaneAlgorithm::ProjectionType::Orthographic;
    build(scene);

    TypeInto(m_Page->m_FovSetter->m_SpinBox, "45");

    EXPECT_FLOAT_EQ(scene->m_CameraPreset.Fov, 45.0f);
    EXPECT_EQ(scene->m_CameraPreset.CameraType, MorvaneAlgorithm::ProjectionType::Orthographic);
    EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{"m_CameraProjectionChanged"});
}
