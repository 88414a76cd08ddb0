// Values typed key by key into the rotation fields of a running display
// window's camera and volume docks. The render loop serves every key that
// changes the value (the field reports each keystroke) and the pose watch reads
// the pose between keys, as its timer would: what it finds is the pose the loop
// made of the keys so far, and it must not rewrite the text being typed ("4"
// shown as "4.00" would refuse the "." that follows). When the edit ends the
// field shows the applied value; the pose and the saved scene hold the typed
// one. The same while the volume coasts, when the watch finds a new pose at
// every reading. The docks float on their own so that a field can hold the
// focus; the window itself is not shown.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QLineEdit>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DisplayWindowTestSupport.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneGUI/Display/PoseWatch.h"
#include "MorvaneGUI/Display/RenderingThread.h"
#include "MorvaneGUI/Parser/ParserScene.h"
#include "support/PanelTestSupport.h"

using namespace MorvaneGUI;
using DisplayTest::DisplayWindowFixture;
using DisplayTest::kWaitMs;
using DisplayTest::waitUntilServed;
using MorvaneAlgorithm::ScenePose;
using MorvaneAlgorithm::ScenePreset;
using Texts = std::vector<std::string>;

namespace {

// A rotation field of the docks and where its value lives in a pose.
struct RotateField {
    const char* name;
    FloatSetter* setter;
    ChangeFlag* flag;
    std::function<float(const ScenePose&)> read;
};

class TypingIntoPoseFields : public DisplayWindowFixture {
protected:
    TypingIntoPoseFields() { MorvaneTest::LowerAllFlags(); }
    ~TypingIntoPoseFields() override { MorvaneTest::LowerAllFlags(); }

    void openScene() {
        DisplayTest::SceneSpec spec = DisplayTest::withContent(true, false);
        spec.visualizer = "RayCasting";
        window = open(spec);
        ASSERT_EQ(log.guiErrors, Texts{}) << log.text;
        ASSERT_TRUE(DisplayTest::waitForFrames(*window));
        preset = window->m_ParserScene.scenePreset.get();
        for (QDockWidget* dock : {static_cast<QDockWidget*>(window->m_CameraDockWidget),
                                  static_cast<QDockWidget*>(window->m_VolumeDockWidget)}) {
            dock->setFloating(true);
            docks.push_back(dock);
        }
        CameraWidget& camera = *window->m_CameraDockWidget->m_CameraWidget;
        VolumeWidget& volume = *window->m_VolumeDockWidget->m_VolumeWidget;
        ChangeFlag& cameraFlag = g_RenderingStatus.m_CameraTransformChanged;
        ChangeFlag& volumeFlag = g_RenderingStatus.m_VolumeRotationChanged;
        fields = {
            {"camera Rotate X", camera.m_RotateXSetter, &cameraFlag,
             [](const ScenePose& p) { return p.cameraRotateXY.x; }},
            {"camera Rotate Y", camera.m_RotateYSetter, &cameraFlag,
             [](const ScenePose& p) { return p.cameraRotateXY.y; }},
            {"volume Rotate-X", volume.m_RotateXSetter, &volumeFlag,
             [](const ScenePose& p) { return p.volumeRotateXY.x; }},
            {"volume Rotate-Y", volume.m_RotateYSetter, &volumeFlag,
             [](const ScenePose& p) { return p.volumeRotateXY.y; }},
        };
    }

    // Clicks into the field (its dock becomes the active window), selects its
    // text and types `text` into its line edit key by key; after every key the
    // loop serves the edit and the watch reads the pose. The field must show
    // exactly the keys typed so far.
    void typeKeyByKey(const RotateField& field, const std::string& text) {
        QDoubleSpinBox& box = field.setter->m_SpinBox;
        QWidget* dock = box.window();
        for (QWidget* other : docks) other->setVisible(other == dock);
        dock->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == dock; }, kWaitMs));
        box.setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(box.hasFocus());
        box.selectAll();
        QLineEdit* edit = box.findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        for (size_t typed = 1; typed <= text.size(); ++typed) {
            QTest::keyClick(edit, text[typed - 1]);
            ASSERT_TRUE(waitUntilServed(*window, *field.flag));
            window->m_PoseWatch->look();
            ASSERT_EQ(edit->text().toStdString(), text.substr(0, typed)) << "after the key " << text[typed - 1];
        }
    }

    // Ends the edit with Return: the field shows the value the loop applied.
    void confirm(const RotateField& field, double typed) {
        QDoubleSpinBox& box = field.setter->m_SpinBox;
        QTest::keyClick(&box, Qt::Key_Return);
        ASSERT_TRUE(waitUntilServed(*window, *field.flag));
        window->m_PoseWatch->look();
        EXPECT_DOUBLE_EQ(box.value(), typed);
        EXPECT_EQ(field.read(preset->m_PoseEdits.Read()), static_cast<float>(typed));
    }

    // Types `text` into every field in turn, checks the pose after each and the
    // saved scene after all; `beforeSave` checks what must still hold then.
    void typeIntoEveryField(const char* text, const std::function<void()>& beforeSave = [] {}) {
        SCOPED_TRACE(text);
        const double typed = std::stod(text);
        for (const RotateField& field : fields) {
            SCOPED_TRACE(field.name);
            ASSERT_NO_FATAL_FAILURE(typeKeyByKey(field, text));
            EXPECT_EQ(field.read(preset->m_PoseEdits.Read()), static_cast<float>(typed));
            ASSERT_NO_FATAL_FAILURE(confirm(field, typed));
        }
        ASSERT_NO_FATAL_FAILURE(beforeSave());
        const ScenePose saved = savedPose();
        for (const RotateField& field : fields) EXPECT_EQ(field.read(saved), static_cast<float>(typed)) << field.name;
    }

    // "Save Scene XML", read back into a fresh description.
    ScenePose savedPose() {
        window->SaveAll();
        ScenePreset saved;
        EXPECT_TRUE(loadSceneXmlFile(path("scene.xml"), saved));
        return saved.m_PoseEdits.Read();
    }

    std::unique_ptr<DisplayMainWindow> window;
    ScenePreset* preset = nullptr;
    std::vector<RotateField> fields;
    std::vector<QWidget*> docks;  // floating, one shown at a time
};

}  // namespace

TEST_F(TypingIntoPoseFields, TypedValuesAreKeptKeyByKeyAndSaved) {
    ASSERT_NO_FATAL_FAILURE(openScene());
    for (const char* text : {"4.5", "18.5", "-7.71"}) ASSERT_NO_FATAL_FAILURE(typeIntoEveryField(text));
}

// The volume coasts about its Y axis the whole time (momentum scale 0.99 and a
// large turn): every reading of the watch finds a new pose and hands it to the
// docks, the field being typed in included.
TEST_F(TypingIntoPoseFields, TypedValuesAreKeptWhileTheVolumeCoasts) {
    ASSERT_NO_FATAL_FAILURE(openScene());
    VolumeWidget& volume = *window->m_VolumeDockWidget->m_VolumeWidget;
    volume.m_MomentumScaleSetter->setValue(0.99f);
    RenderingThread& loop = *window->m_DisplayWidget->renderingThread();
    loop.addPendingRotation(0.0f, 5000.0f);
    ASSERT_TRUE(QTest::qWaitFor([&] { return preset->m_PoseEdits.Read().volumeRotateXY.y != 0.0f; }, kWaitMs));

    fields.pop_back();  // the volume's Y turns under the user's keys
    for (const char* text : {"4.5", "18.5", "-7.71"}) {
        ASSERT_NO_FATAL_FAILURE(typeIntoEveryField(text, [&] {
            ASSERT_NE(loop.pendingRotateY(), 0.0f) << "the volume still coasts";
        }));
    }
}
