// The Camera, Film and Visualizer elements of the scene document. Every setting
// is an attribute of a child element; the readers accept the children in any
// order and apply the attributes present, the writers emit every child in a
// fixed order.
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Utility/VectorString.h"
#include "MorvaneGUI/Parser/ParserScene.h"
#include "MorvaneGUI/Parser/XmlConventions.h"

namespace MorvaneGUI {
namespace {

constexpr const char* kLogSource = "MorvaneGUI/Parser/ParserSceneDocument";
// Prefix of the message logged for a child whose tag matches no branch of the reader; the tag's
// text is appended to it.
constexpr const char* kUnwantedTag = "Unwanted tag name while parsering Scene Xml: ";

using namespace MorvaneAlgorithm;

}  // namespace

// Fills scenePreset->m_CameraPreset in place, so a setting whose child or attribute is absent
// keeps the value the preset already had; scenePreset must be set before the call. An unknown tag
// makes the result false, but the loop goes on, so one pass logs every unknown child. Only a
// malformed ToWorld vector returns early.
bool ParserScene::readCamera(const QDomNodeList& children) {
    CameraPreset& camera = scenePreset->m_CameraPreset;
    bool result = true;
    for (int i = 0; i < children.count(); ++i) {
        const QDomElement element = children.item(i).toElement();
        const QString tag = tagOf(children.item(i));
        QString text;
        if (tagIs(tag, "CameraType")) {
            // CameraType is converted only when the value attribute is found; how unknown text is
            // mapped is left to CameraTypeFromString.
            if (attributeText(element, "value", text)) camera.CameraType = CameraPreset::CameraTypeFromString(text.toStdString());
        } else if (tagIs(tag, "Exposure")) {
            readFloat(element, "value", camera.Exposure);
        } else if (tagIs(tag, "PixelJittering")) {
            readSwitch(element, "value", camera.PixelJittering);
        } else if (tagIs(tag, "ToWorld")) {
            // A malformed vector stops the camera at once: neither the rest of this
            // element nor the later children are read.
            if (readFloat2(element, "rotateXY", camera.rotateXY) == ListRead::WrongCount) return false;
            // rotateXY is checked before translate, so a wrong count in rotateXY leaves translate
            // unread. Any result other than WrongCount lets the reading go on.
            if (readFloat3(element, "translate", camera.translate) == ListRead::WrongCount) return false;
        } else if (tagIs(tag, "Fov")) {
            readFloat(element, "value", camera.Fov);
        } else if (tagIs(tag, "OrthoScale")) {
            readFloat(element, "value", camera.OrthoScale);
        } else if (tagIs(tag, "LensRadius")) {
            readFloat(element, "value", camera.LensRadius);
        } else if (tagIs(tag, "FocalDistance")) {
            readFloat(element, "value", camera.FocalDistance);
        } else if (tagIs(tag, "BackgroundLensRadius")) {
            readFloat(element, "value", camera.BackgroundLensRadius);
        } else {
            MV_GUI_ERROR(kUnwantedTag + tag.toStdString());
            result = false;
        }
    }
    return result;
}

// Fills scenePreset->m_FilmPreset the same way readCamera fills the camera, except that no child
// ends the loop early. Unknown tags are logged and make the result false.
bool ParserScene::readFilm(const QDomNodeList& children) {
    FilmPreset& film = scenePreset->m_FilmPreset;
    bool result = true;
    for (int i = 0; i < children.count(); ++i) {
        const QDomElement element = children.item(i).toElement();
        const QString tag = tagOf(children.item(i));
        QString text;
        if (tagIs(tag, "Resolution")) {
            // width and height are read by separate calls, so a Resolution with only width="800"
            // changes the width and keeps the earlier height.
            readUInt64(element, "width", film.width);
            readUInt64(element, "height", film.height);
        } else if (tagIs(tag, "type")) {
            if (attributeText(element, "value", text)) {
                // Only text that tagIs matches to GBuffers selects GBuffers. Any other value that
                // is present, "Depth" for instance, gives RGB rather than a failure.
                film.type = tagIs(text, "GBuffers") ? FilmType::GBuffers : FilmType::RGB;
            }
        } else {
            MV_GUI_ERROR(kUnwantedTag + tag.toStdString());
            result = false;
        }
    }
    return result;
}

// Fills scenePreset->m_VisualizerPreset, accepting the children in any order. Because the mode
// depends on the type already set, a VisualizerMode placed before VisualizerType in the file can
// give a different mode. Unknown tags are logged, make the result false and do not stop the loop.
bool ParserScene::readVisualizer(const QDomNodeList& children) {
    VisualizerPreset& visualizer = scenePreset->m_VisualizerPreset;
    bool result = true;
    for (int i = 0; i < children.count(); ++i) {
        const QDomElement element = children.item(i).toElement();
        const QString tag = tagOf(children.item(i));
        QString text;
        if (tagIs(tag, "VisualizerType")) {
            // The renderer type, device, scattering depth and samples per frame share one element;
            // each is read by its own call, and none of their results is checked.
            if (attributeText(element, "type", text)) visualizer.VisualizerType = visualizerTypeFromName(text.toStdString());
            readString(element, "device", visualizer.device);
            readInt(element, "maxScattering", visualizer.maxScattering);
            readInt(element, "SppOneFrame", visualizer.SppOneFrame);
        } else if (tagIs(tag, "VisualizerMode")) {
            // Resolved against the renderer type in force at this point.
            if (attributeText(element, "value", text)) visualizer.SetVisualizerMode(text.toStdString());
        } else if (tagIs(tag, "AmbientOcclusion")) {
            readSwitch(element, "used", visualizer.usingAmbientOcclusion);
            // The switch and the mode name are separate attributes and are applied independently;
            // the name is mapped by ambientOcclusionModeFromName.
            if (attributeText(element, "mode", text)) {
                visualizer.AmbientOcclusionMode = ambientOcclusionModeFromName(text.toStdString());
            }
        } else if (tagIs(tag, "GradientShading")) {
            readSwitch(element, "used", visualizer.usingGradientBasedShading);
        } else if (tagIs(tag, "ShowSlice")) {
            readSwitch(element, "used", visualizer.isShowSlice);
            readInt(element, "Axis", visualizer.Axis);
            // Interval is parsed as unsigned text and then cast to int32_t, while Axis goes
            // through readInt.
            if (attributeText(element, "Interval", text)) visualizer.Interval = static_cast<int32_t>(textToUInt(text));
        } else if (tagIs(tag, "ShowMacroCellMaxDensity")) {
            readSwitch(element, "used", visualizer.ShowMacroCellMaxDensity);
            readFloat(element, "Scale", visualizer.MaxDensityScale);
        } else if (tagIs(tag, "StepLengthBenchMark")) {
            readFloat(element, "value", visualizer.StepLengthBenchMark);
        } else if (tagIs(tag, "StepLength")) {
            readFloat(element, "sampling", visualizer.sampling);
            readFloat(element, "shadow", visualizer.shadow);
        } else if (tagIs(tag, "RayMarchingJittering")) {
            readSwitch(element, "value", visualizer.rayMarchingJittering);
        } else {
            MV_GUI_ERROR(kUnwantedTag + tag.toStdString());
            result = false;
        }
    }
    return result;
}

// Builds a Camera element with its children in a fixed order, writing every setting whatever its
// value. CameraType is written as Orthographic only for ProjectionType::Orthographic; every other
// type is saved as Perspective.
QDomElement ParserScene::writeCamera() {
    const CameraPreset& camera = scenePreset->m_CameraPreset;
    QDomElement element = writeDocument.createElement(QStringLiteral("Camera"));
    QDomElement child = appendElement(writeDocument, element, "CameraType");
    writeString(child, "value", camera.CameraType == ProjectionType::Orthographic ? "Orthographic" : "Perspective");
    child = appendElement(writeDocument, element, "Exposure");
    writeFloat(child, "value", camera.Exposure);
    child = appendElement(writeDocument, element, "PixelJittering");
    writeSwitch(child, "value", camera.PixelJittering);
    // The render loop may be turning the camera: its pose is read as one copy.
    const ScenePose pose = scenePreset->m_PoseEdits.Read();
    // ToWorld takes its values from the pose copy, not from the camera.rotateXY and
    // camera.translate that readCamera fills. The saved rotation and translation are therefore
    // those in m_PoseEdits at the time of the save.
    child = appendElement(writeDocument, element, "ToWorld");
    writeString(child, "rotateXY", formatFloat2(pose.cameraRotateXY));
    writeString(child, "translate", formatFloat3(pose.cameraTranslate));
    child = appendElement(writeDocument, element, "Fov");
    writeFloat(child, "value", camera.Fov);
    child = appendElement(writeDocument, element, "OrthoScale");
    writeFloat(child, "value", camera.OrthoScale);
    child = appendElement(writeDocument, element, "LensRadius");
    writeFloat(child, "value", camera.LensRadius);
    child = appendElement(writeDocument, element, "FocalDistance");
    writeFloat(child, "value", camera.FocalDistance);
    child = appendElement(writeDocument, element, "BackgroundLensRadius");
    writeFloat(child, "value", camera.BackgroundLensRadius);
    return element;
}

// Writes width and height as unsigned 64-bit attributes through qulonglong, and the film type as
// GBuffers or RGB; readFilm reads both children back.
QDomElement ParserScene::writeFilm() {
    const FilmPreset& film = scenePreset->m_FilmPreset;
    QDomElement element = writeDocument.createElement(QStringLiteral("Film"));
    QDomElement child = appendElement(writeDocument, element, "Resolution");
    child.setAttribute(QStringLiteral("width"), qulonglong(film.width));
    child.setAttribute(QStringLiteral("height"), qulonglong(film.height));
    child = appendElement(writeDocument, element, "type");
    writeString(child, "value", film.type == FilmType::GBuffers ? "GBuffers" : "RGB");
    return element;
}

// Writes every Visualizer child in a fixed order. VisualizerType comes before VisualizerMode, so
// on reload readVisualizer, reading in document order, resolves the saved mode against the saved
// type.
QDomElement ParserScene::writeVisualizer() {
    const VisualizerPreset& visualizer = scenePreset->m_VisualizerPreset;
    QDomElement element = writeDocument.createElement(QStringLiteral("Visualizer"));
    QDomElement child = appendElement(writeDocument, element, "VisualizerType");
    writeString(child, "type", visualizerTypeToName(visualizer.VisualizerType));
    writeString(child, "device", visualizer.device);
    // maxScattering and SppOneFrame are written through uint, and readVisualizer reads them back
    // with readInt.
    child.setAttribute(QStringLiteral("maxScattering"), uint(visualizer.maxScattering));
    child.setAttribute(QStringLiteral("SppOneFrame"), uint(visualizer.SppOneFrame));
    child = appendElement(writeDocument, element, "VisualizerMode");
    writeString(child, "value", visualizer.GetVisualizerModeName());
    child = appendElement(writeDocument, element, "AmbientOcclusion");
    writeSwitch(child, "used", visualizer.usingAmbientOcclusion);
    writeString(child, "mode", ambientOcclusionModeToName(visualizer.AmbientOcclusionMode));
    child = appendElement(writeDocument, element, "GradientShading");
    writeSwitch(child, "used", visualizer.usingGradientBasedShading);
    child = appendElement(writeDocument, element, "ShowSlice");
    writeSwitch(child, "used", visualizer.isShowSlice);
    child.setAttribute(QStringLiteral("Axis"), visualizer.Axis);
    // Interval is written through uint to match the unsigned parse in readVisualizer, while Axis
    // is written as a signed int.
    child.setAttribute(QStringLiteral("Interval"), uint(visualizer.Interval));
    child = appendElement(writeDocument, element, "ShowMacroCellMaxDensity");
    writeSwitch(child, "used", visualizer.ShowMacroCellMaxDensity);
    // Written as well, so the scale survives a save.
    writeFloat(child, "Scale", visualizer.MaxDensityScale);
    child = appendElement(writeDocument, element, "StepLengthBenchMark");
    writeFloat(child, "value", visualizer.StepLengthBenchMark);
    child = appendElement(writeDocument, element, "StepLength");
    writeFloat(child, "sampling", visualizer.sampling);
    writeFloat(child, "shadow", visualizer.shadow);
    child = appendElement(writeDocument, element, "RayMarchingJittering");
    writeSwitch(child, "value", visualizer.rayMarchingJittering);
    return element;
}

}  // namespace MorvaneGUI
