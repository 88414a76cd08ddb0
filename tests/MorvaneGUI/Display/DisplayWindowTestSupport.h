#pragma once
// Fixture of the display-window tests (offscreen and on X): each test runs in its own temporary
// working folder (the window reads "Resources/..." and writes "Save/Output/"
// relative to it), with the path preset naming that folder as the root of
// relative data paths, "Save/Output/" made as the launcher makes it, warnings
// recorded, and every modal dialog answered through the dialog hooks and
// recorded. Scene documents are written into the folder from a small
// description: a film, optionally a 4 × 4 × 3 raw intensity volume with its
// transfer function, optionally a sphere group.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDropEvent>
#include <QImage>
#include <QMessageBox>
#include <QMimeData>
#include <QObject>
#include <QString>
#include <QTest>
#include <QUrl>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "MorvaneAlgorithm/Scene/PoseEdits.h"
#include "MorvaneAlgorithm/Utility/ScopedWorkingDirectory.h"
#include "MorvaneGUI/Camera/CameraDockWidget.h"
#include "MorvaneGUI/Camera/CameraWidget.h"
#include "MorvaneGUI/Display/DisplayDataPresentDockWidget.h"
#include "MorvaneGUI/Display/DisplayMainWindow.h"
#include "MorvaneGUI/Display/DisplayWidget.h"
#include "MorvaneGUI/Display/RenderingThread.h"
#include "MorvaneGUI/Utility/StatusObjects.h"
#include "MorvaneGUI/Utility/Utility.h"
#include "MorvaneGUI/Volume/VolumeDockWidget.h"
#include "MorvaneGUI/Volume/VolumeWidget.h"
#include "MorvaneGUI/Parser/ParserTestSupport.h"
#include "MorvaneGUI/Tool_MedicalImage/VolumeToolTestSupport.h"
#include "support/LogCapture.h"
#include "support/ScopedDialogHooks.h"
#include "support/TestSupport.h"

namespace DisplayTest {

struct SceneSpec {
    bool intensity = false;  // a raw intensity volume and its transfer function
    bool shapes = false;     // one sphere group
    int width = 32;          // film size
    int height = 24;
    std::string volumeFolder;  // an absolute DICOM folder instead of the raw volume
    std::string dataFile;      // a <DataFile .../> element instead of the raw volume
    // Geometry and data mapper in documents of their own, "SceneGeometry.xml" and
    // "DataMapper.xml", instead of inline.
    bool separateFiles = false;
    // The renderer; "RealTimeRealisticDVR" makes a real-time scene.
    std::string visualizer = "NullScattering";
    // Samples per pixel in one frame.
    int sppOneFrame = 1;
};

inline SceneSpec withContent(bool intensity, bool shapes) {
    SceneSpec spec;
    spec.intensity = intensity;
    spec.shapes = shapes;
    return spec;
}

// The documents of a scene: (file name, text), the scene document first under `name`.
inline std::vector<std::pair<std::string, std::string>> sceneDocuments(const SceneSpec& spec,
                                                                       const std::string& name = "scene.xml") {
    std::string geometry =
        "<Texture><Tex name=\"white\" type=\"Constant\" channel=\"3\" value=\"0.9,0.9,0.9\"/>"
        "<Tex name=\"opaque\" type=\"Constant\" channel=\"1\" value=\"1\"/></Texture>"
        "<Material><Mat name=\"ball\" type=\"Lambertian\" diffTexName=\"white\" alphaTexName=\"opaque\"/></Material>";
    std::string dataMapper;
    if (spec.intensity || !spec.volumeFolder.empty() || !spec.dataFile.empty()) {
        const std::string file =
            !spec.dataFile.empty() ? spec.dataFile
            : spec.volumeFolder.empty()
                ? "<DataFile type=\"Intensity\" fileType=\"raw\" pathType=\"Relative\" filePath=\"volume.raw\" "
                  "datatype=\"UChar\" resolution=\"4,4,3\" interpolation=\"TriLinear\"/>"
                : "<DataFile type=\"Intensity\" fileType=\"dcms\" pathType=\"Absolute\" fileDir=\"" +
                      spec.volumeFolder + "\" interpolation=\"TriLinear\"/>";
        geometry += "<MedicalVolumeData>" + file +
                    "<IntensityClamp min=\"-1024\" max=\"3000\"/>"
                    "<DataDim Resolution=\"0,0,0\" VoxelSpacing=\"1,1,1\" SpacingScale=\"1\"/></MedicalVolumeData>";
        dataMapper =
            "<DataMapper><DataMapperMode value=\"DM_Mode_CLTF\" CLTF_FETCH_MODE=\"OnlyIntensity\"/>"
            "<ScalarLinearTF_Attributes><SDF value=\"KroesScattering\"/></ScalarLinearTF_Attributes>"
            "<ScalarLinearTF><Type value=\"Intensity\"/><NodesPropertiesArray>"
            "<Node><NormalizedIntensity value=\"0\"/><Opacity value=\"0\"/></Node>"
            "<Node><NormalizedIntensity value=\"1\"/><Opacity value=\"0.8\"/></Node>"
            "</NodesPropertiesArray></ScalarLinearTF></DataMapper>";
    }
    if (dataMapper.empty()) dataMapper = "<DataMapper/>";
    if (spec.shapes) {
        geometry += "<MedicalSurfaceData><InitialSphereTransform Translate=\"0,0,0\"/>"
                    "<Sphere material=\"ball\" radius=\"5\" center=\"0,0,0\"/></MedicalSurfaceData>";
    }
    std::vector<std::pair<std::string, std::string>> documents(1);
    if (spec.separateFiles) {
        documents.emplace_back("SceneGeometry.xml", "<SceneGeometry>" + geometry + "</SceneGeometry>");
        documents.emplace_back("DataMapper.xml", dataMapper);
        geometry = "<GeometryFileName value=\"SceneGeometry.xml\"/>";
        dataMapper = "<DataMapper><DataMapperFileName value=\"DataMapper.xml\"/></DataMapper>";
    }
    documents[0].first = name;
    documents[0].second = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Scene>"
           "<Camera><Fov value=\"35\"/><ToWorld rotateXY=\"0,0\" translate=\"0,0,-100\"/></Camera>"
           "<Film><Resolution width=\"" + std::to_string(spec.width) + "\" height=\"" + std::to_string(spec.height) +
           "\"/></Film>"
           "<Visualizer><VisualizerType type=\"" + spec.visualizer + "\" device=\"GPU\" SppOneFrame=\"" +
           std::to_string(spec.sppOneFrame) + "\"/></Visualizer>"
           "<SceneGeometry>" + geometry + "</SceneGeometry>" + dataMapper + "</Scene>";
    return documents;
}

// The scene document alone (geometry and data mapper inline).
inline std::string sceneDocument(const SceneSpec& spec) { return sceneDocuments(spec).front().second; }

// One message box that a window ran: its class, title and text.
struct ShownBox {
    std::string kind;
    std::string title;
    std::string text;
    bool operator==(const ShownBox&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ShownBox& box) {
    return out << box.kind << " \"" << box.title << "\" / \"" << box.text << "\"";
}

class DisplayWindowFixture : public ::testing::Test {
protected:
    DisplayWindowFixture()
        : m_WorkingDirectory(m_Temp.path()),
          m_Hooks(MorvaneGUI::DialogHooks{[this](QDialog& dialog) { return runDialog(dialog); }, {}, {}}) {
        std::filesystem::create_directories(m_Temp.path() / "Resources" / "Preset");
        std::filesystem::create_directories(m_Temp.path() / "Save" / "Output");
        MorvaneTest::WriteFile(m_Temp.file("Resources/Preset/PathPreset.xml"),
                               "<Path><SceneGeometryDefaultPath value=\"" + m_Temp.path().string() + "\"/></Path>");
        std::string ramp(4 * 4 * 3, '\0');
        for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<char>(i * 5);
        MorvaneTest::WriteFile(m_Temp.file("volume.raw"), ramp);
    }

    // Writes the scene document `name` into the working folder and opens a window
    // on it; the log of the construction goes to `log`.
    std::unique_ptr<MorvaneGUI::DisplayMainWindow> open(const SceneSpec& spec, const std::string& name = "scene.xml") {
        for (const auto& [file, text] : sceneDocuments(spec, name)) MorvaneTest::WriteFile(m_Temp.file(file), text);
        return openFile(path(name));
    }
    std::unique_ptr<MorvaneGUI::DisplayMainWindow> openFile(const QString& scenePath) {
        std::unique_ptr<MorvaneGUI::DisplayMainWindow> window;
        log = MorvaneTest::CaptureLog([&] { window = std::make_unique<MorvaneGUI::DisplayMainWindow>(scenePath); });
        return window;
    }

    QString path(const std::string& relative) const { return QString::fromStdString(m_Temp.file(relative)); }
    const std::filesystem::path& folder() const { return m_Temp.path(); }

    // Answers every dialog; message boxes are recorded first. Without a handler a
    // message box answers Ok (or Yes, when it offers no Ok) and other dialogs reject.
    std::function<int(QDialog&)> onDialog;
    std::vector<ShownBox> boxes;
    MorvaneTest::CapturedLog log;
    ParserTest::WarningRecorder warnings;

private:
    int runDialog(QDialog& dialog) {
        if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
            boxes.push_back({box->metaObject()->className(), box->windowTitle().toStdString(), box->text().toStdString()});
            if (onDialog) return onDialog(dialog);
            return box->standardButtons().testFlag(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::Yes;
        }
        return onDialog ? onDialog(dialog) : QDialog::Rejected;
    }

    MorvaneTest::TempDir m_Temp;
    MorvaneTest::ScopedWorkingDirectory m_WorkingDirectory;
    MorvaneTest::ScopedDialogHooks m_Hooks;
};

// A row of a running window's "Data Present" dock.
inline std::optional<std::string> presentRow(MorvaneGUI::DisplayMainWindow& w, const std::string& group,
                                             const std::string& name) {
    return MorvaneTest::TreeValue(*w.m_DisplayDataPresentDockWidget->m_DataTree, group, name);
}

// The sample count the window shows; -1 before the first frame.
inline long long shownSamples(MorvaneGUI::DisplayMainWindow& w) {
    const std::optional<std::string> spp = presentRow(w, "Status", "Current SPP");
    return spp ? std::stoll(*spp) : -1;
}

// Long enough for a loaded CI machine; the waits end as soon as their condition holds.
constexpr int kWaitMs = 60000;

// Waits (handling events) until the window shows at least `samples` samples.
inline bool waitForSamples(MorvaneGUI::DisplayMainWindow& w, long long samples) {
    return QTest::qWaitFor([&] { return shownSamples(w) >= samples; }, kWaitMs);
}

// Drops a file or folder on a view as a user does.
inline void dropOnView(QWidget& view, const std::string& path) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &drop);
}

// The sample counts the render loop publishes while this lives, in order; they
// arrive queued on the GUI thread.
class PublishedSamples {
public:
    PublishedSamples() {
        QObject::connect(&MorvaneGUI::g_RenderingStatus, &MorvaneGUI::RenderingStatus::setDataChanged, &m_Context,
                         [this](const QString&, const QString& name, const QString& value, const QString&,
                                const QString&) {
                             if (name == "Current SPP") counts.push_back(value.toLongLong());
                         });
    }
    std::vector<long long> counts;

private:
    QObject m_Context;
};

// Waits (handling events) until the window's render loop has finished `frames`
// frames counted from now on. Counted on this thread, where the announcements
// arrive queued: a frame announced before the call is never counted.
inline bool waitForFrames(MorvaneGUI::DisplayMainWindow& w, int frames = 1) {
    MorvaneGUI::RenderingThread* thread = w.m_DisplayWidget ? w.m_DisplayWidget->renderingThread() : nullptr;
    if (thread == nullptr) return false;
    QObject context;
    int finished = 0;
    QObject::connect(thread, &MorvaneGUI::RenderingThread::finishRenderAFrame, &context, [&] { ++finished; });
    return QTest::qWaitFor([&] { return finished >= frames; }, kWaitMs);
}

// Waits until the render loop has taken `flag` and then finished a frame, which
// was rendered after the flag's update: that update is then applied to the scene.
inline bool waitUntilServed(MorvaneGUI::DisplayMainWindow& w, MorvaneGUI::ChangeFlag& flag) {
    return QTest::qWaitFor([&] { return !flag.isRaised(); }, kWaitMs) && waitForFrames(w);
}
inline bool waitUntilServed(MorvaneGUI::DisplayMainWindow& w,
                            MorvaneGUI::ChangeFlag MorvaneGUI::RenderingStatus::*flag) {
    return waitUntilServed(w, MorvaneGUI::g_RenderingStatus.*flag);
}

// What the window's view shows after the frame that followed `flag`'s update, or
// a null image when either wait runs out.
inline QImage frameAfterServed(MorvaneGUI::DisplayMainWindow& w, MorvaneGUI::ChangeFlag& flag) {
    if (!waitUntilServed(w, flag)) return QImage();
    return w.m_DisplayWidget->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
}

// The ten numbers of a pose: the volume's rotation (x, y) and translation (x, y,
// z), the camera's rotation (x, y) and translation (x, y, z).
inline std::vector<float> poseNumbers(const MorvaneAlgorithm::ScenePose& pose) {
    return {pose.volumeRotateXY.x,  pose.volumeRotateXY.y,  pose.volumeTranslate.x, pose.volumeTranslate.y,
            pose.volumeTranslate.z, pose.cameraRotateXY.x,  pose.cameraRotateXY.y,  pose.cameraTranslate.x,
            pose.cameraTranslate.y, pose.cameraTranslate.z};
}

// The same numbers as the window's volume and camera docks show them.
inline std::vector<float> dockedPoseNumbers(const MorvaneGUI::DisplayMainWindow& w) {
    const MorvaneGUI::VolumeWidget& volume = *w.m_VolumeDockWidget->m_VolumeWidget;
    const MorvaneGUI::CameraWidget& camera = *w.m_CameraDockWidget->m_CameraWidget;
    std::vector<float> numbers;
    for (const MorvaneGUI::FloatSetter* setter :
         {volume.m_RotateXSetter, volume.m_RotateYSetter, volume.m_TranslateXSetter, volume.m_TranslateYSetter,
          volume.m_TranslateZSetter, camera.m_RotateXSetter, camera.m_RotateYSetter, camera.m_TranslateXSetter,
          camera.m_TranslateYSetter, camera.m_TranslateZSetter}) {
        numbers.push_back(static_cast<float>(setter->m_SpinBox.value()));
    }
    return numbers;
}

// The docks show `pose`, to the two decimals of their spin boxes.
inline bool docksShow(const MorvaneGUI::DisplayMainWindow& w, const MorvaneAlgorithm::ScenePose& pose) {
    const std::vector<float> shown = dockedPoseNumbers(w), held = poseNumbers(pose);
    for (size_t i = 0; i < held.size(); ++i) {
        if (!(std::abs(shown[i] - held[i]) <= 0.0051f)) return false;
    }
    return true;
}

}  // namespace DisplayTest
