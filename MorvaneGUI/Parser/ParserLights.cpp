// The light elements of the scene geometry.
//
//   <VisLight>
//       <LightSettings useLight="On" showLight="Off"/>
//       <PointLight> Radius, Distance, SphericalCoordinate, Radiance </PointLight>
//       <DirectionalLight> SphericalCoordinate, Radiance </DirectionalLight>
//       <QuadAreaLight> Size, Distance, SphericalCoordinate, Radiance </QuadAreaLight>
//   </VisLight>
//   <SceneLight>
//       <HdrEnvironmentLight> EnvironmentLightType, the scales and constant
//           radiances, EnvironmentLightFile, EnvironmentBackgroundFile, RotateXY,
//           BackgroundRotateXY </HdrEnvironmentLight>
//   </SceneLight>
//
// Switches are the words "On" and "Off" here ("Open" also reads as On).
#include <type_traits>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneGUI/Parser/ParserScene.h"
#include "MorvaneGUI/Parser/XmlConventions.h"

namespace MorvaneGUI {
namespace {

constexpr const char* kLogSource = "MorvaneGUI/Parser/ParserLights";

using namespace MorvaneAlgorithm;

// Reads a switch attribute through switchFromName. It returns false when the attribute is absent,
// and then `value` keeps what it held. The callers below ignore that result, so a missing switch
// simply keeps the preset's current setting.
bool readSwitchWord(const QDomElement& element, const char* name, int32_t& value) {
    QString text;
    if (!attributeText(element, name, text)) return false;
    value = switchFromName(text.toStdString());
    return true;
}

// Shared by every light's Radiance child. The colour comes from readRGB and the multiplier from
// the "scale" attribute of the same element. Nothing here checks whether either was present.
void readRadiance(const QDomElement& element, float3& radiance, float& scale) {
    readRGB(element, radiance);
    readFloat(element, "scale", scale);
}

// The angle attributes are the upper-case "X" and "Y", unlike the lower-case "x" and "y" that a
// quad light's Size uses. writeXY below writes the same names.
void readXY(const QDomElement& element, float2& angles) {
    readFloat(element, "X", angles.x);
    readFloat(element, "Y", angles.y);
}

// The children of one light; those a light does not have are passed over.
template <typename Light>
Light readLight(const QDomNodeList& children) {
    // Starts from a default-constructed preset, so any field whose child element or attribute is
    // missing keeps that default value.
    Light light;
    for (int i = 0; i < children.count(); ++i) {
        const QDomElement element = children.item(i).toElement();
        const QString tag = tagOf(element);
        // SphericalCoordinate and Radiance are read for all three light types. Any tag that
        // matches nothing is ignored here without an error, unlike the unwanted tags in
        // readVisLight.
        if (tagIs(tag, "SphericalCoordinate")) {
            readFloat(element, "longitude", light.longitude);
            readFloat(element, "latitude", light.latitude);
        } else if (tagIs(tag, "Radiance")) {
            readRadiance(element, light.radiance, light.scale);
        } else if constexpr (!std::is_same_v<Light, Vis_DirectionalLightPreset>) {
            // `if constexpr` drops this branch when compiling for a directional light, so that
            // type needs no distance, radius or Size members. Distance applies to both point and
            // quad lights.
            if (tagIs(tag, "Distance")) readFloat(element, "value", light.distance);
            // Inside the non-directional branch, a point light takes Radius. Every other
            // instantiation, the quad area light here, takes Size instead.
            if constexpr (std::is_same_v<Light, Vis_PointLightPreset>) {
                if (tagIs(tag, "Radius")) readFloat(element, "value", light.radius);
            } else {
                // Size reads its two extents from lower-case "x" and "y" attributes.
                if (tagIs(tag, "Size")) {
                    readFloat(element, "x", light.Size.x);
                    readFloat(element, "y", light.Size.y);
                }
            }
        }
    }
    return light;
}

// Writes the two children every light type has. The callers first append their type-specific
// children (Radius, Size, Distance), so these come last. The order does not matter to readLight,
// which matches children by tag in any order.
template <typename Light>
void writeLightPlacement(QDomDocument& document, QDomElement& element, const Light& light) {
    QDomElement spherical = appendElement(document, element, "SphericalCoordinate");
    writeFloat(spherical, "longitude", light.longitude);
    writeFloat(spherical, "latitude", light.latitude);
    QDomElement radiance = appendElement(document, element, "Radiance");
    writeRGB(radiance, light.radiance);
    writeFloat(radiance, "scale", light.scale);
}

void writeXY(QDomElement& element, const float2& angles) {
    writeFloat(element, "X", angles.x);
    writeFloat(element, "Y", angles.y);
}

}  // namespace

// Each light element is appended to its list rather than replacing it. Several PointLight elements
// therefore give several point lights, in document order.
bool ParserScene::readVisLight(const QDomNodeList& children) {
    VisLightManagerPreset& lights = scenePreset->m_VisLightManagerPreset;
    bool result = true;
    for (int i = 0; i < children.count(); ++i) {
        const QDomNode node = children.item(i);
        const QString tag = tagOf(node);
        if (tagIs(tag, "PointLight")) {
            lights.PointLights.push_back(readLight<Vis_PointLightPreset>(node.childNodes()));
        } else if (tagIs(tag, "QuadAreaLight")) {
            lights.QuadAreaLights.push_back(readLight<Vis_QuadAreaLightPreset>(node.childNodes()));
        } else if (tagIs(tag, "DirectionalLight")) {
            lights.DirectionalLights.push_back(readLight<Vis_DirectionalLightPreset>(node.childNodes()));
        } else if (tagIs(tag, "LightSettings")) {
            // Both switches come from the one LightSettings element. A missing attribute leaves
            // the matching flag unchanged.
            readSwitchWord(node.toElement(), "useLight", lights.useVisLight);
            readSwitchWord(node.toElement(), "showLight", lights.showVisLight);
        } else {
            // An unwanted tag makes the whole read return false, but the loop goes on. Every
            // remaining light is still read and every unwanted tag is logged.
            MV_GUI_ERROR("Unwanted tag name while parsering Scene Xml: " + tag.toStdString());
            result = false;
        }
    }
    return result;
}

bool ParserScene::readSceneLight(const QDomNodeList& children) {
    // Built once and shared by both error paths below. The two error paths differ in effect: an
    // unwanted top-level tag fails the read, an unwanted child does not.
    static const std::string kUnwanted = "Unwanted tag name while parsering Scene Geometry Xml: ";
    // The scene has a single environment light. If the document holds several HdrEnvironmentLight
    // elements, each writes into this same preset, and later values overwrite earlier ones.
    HdrEnvironmentLightPreset& environment = scenePreset->m_HdrEnvironmentLightPreset;
    bool result = true;
    for (int i = 0; i < children.count(); ++i) {
        const QDomNode node = children.item(i);
        const QString tag = tagOf(node);
        if (tagIs(tag, "PointLight") || tagIs(tag, "QuadAreaLight")) continue;  // accepted, not used
        if (!tagIs(tag, "HdrEnvironmentLight")) {
            MV_GUI_ERROR(kUnwanted + tag.toStdString());
            result = false;
            continue;
        }
        // Reset for each HdrEnvironmentLight element, so the fallback below sees only whether this
        // element gave the background a path type.
        bool backgroundPathTypeRead = false;
        const QDomNodeList parts = node.childNodes();
        for (int j = 0; j < parts.count(); ++j) {
            const QDomElement element = parts.item(j).toElement();
            const QString part = tagOf(parts.item(j));
            QString text;
            // Each of these attributes is converted only when present. An absent one leaves the
            // preset's current sampling type, mode or switch as it was.
            if (tagIs(part, "EnvironmentLightType")) {
                if (attributeText(element, "value", text)) {
                    environment.samplingType = environmentSamplingTypeFromName(text.toStdString());
                }
                if (attributeText(element, "background", text)) {
                    environment.backgroundMode = environmentMapModeFromName(text.toStdString());
                }
                if (attributeText(element, "illumin", text)) {
                    environment.illuminMode = environmentMapModeFromName(text.toStdString());
                }
                readSwitchWord(element, "usingIllumin", environment.usingIllumin);
                readSwitchWord(element, "backgroundRotate", environment.backgroundRotate);
            } else if (tagIs(part, "IlluminRadianceScale")) {
                readFloat(element, "value", environment.IlluminRadianceScale);
            } else if (tagIs(part, "BackgroundRadianceScale")) {
                readFloat(element, "value", environment.BackgroundRadianceScale);
            } else if (tagIs(part, "ConstIlluminRadiance")) {
                readRGB(element, environment.ConstIlluminRadiance);
            } else if (tagIs(part, "ConstBackgroundRadiance")) {
                readRGB(element, environment.ConstBackgroundRadiance);
            } else if (tagIs(part, "EnvironmentLightFile") || tagIs(part, "DataFile")) {
                // The light path type changes only when the attribute is present. When it is
                // absent, the fallback below still copies whatever value the field held to the
                // background.
                if (attributeText(element, "pathType", text)) environment.lightPathType = pathTypeFromName(text.toStdString());
                readString(element, "filePath", environment.filePath);
                readString(element, "weight", environment.weight);
            } else if (tagIs(part, "EnvironmentBackgroundFile")) {
                // The flag is raised only when the attribute itself is present. An element without
                // pathType leaves the background to inherit the light's path type.
                if (attributeText(element, "pathType", text)) {
                    environment.backgroundPathType = pathTypeFromName(text.toStdString());
                    backgroundPathTypeRead = true;
                }
                readString(element, "filePath", environment.backgroundFilePath);
                readString(element, "weight", environment.backgroundWeight);
            } else if (tagIs(part, "RotateXY")) {
                readXY(element, environment.RotateXY);
            } else if (tagIs(part, "BackgroundRotateXY")) {
                readXY(element, environment.BackgroundRotateXY);
            } else {
                // Reported, but the environment light is still usable.
                MV_GUI_ERROR(kUnwanted + part.toStdString());
            }
        }
        // The background file takes what it lacks from the light file.
        if (!backgroundPathTypeRead) environment.backgroundPathType = environment.lightPathType;
        // These two checks test for an empty value, not for a missing attribute. For example, with
        // a light file "sky.hdr" and weight "w.bin" and no EnvironmentBackgroundFile element, the
        // background gets "sky.hdr", "w.bin" and the light's path type.
        if (environment.backgroundFilePath.empty()) environment.backgroundFilePath = environment.filePath;
        if (environment.backgroundWeight.empty()) environment.backgroundWeight = environment.weight;
    }
    return result;
}

// Returns a null element when there are no lights at all. The useLight and showLight switches are
// then not written either.
QDomElement ParserScene::writeVisLight() {
    const VisLightManagerPreset& lights = scenePreset->m_VisLightManagerPreset;
    if (lights.PointLights.empty() && lights.DirectionalLights.empty() && lights.QuadAreaLights.empty()) {
        return QDomElement();
    }
    QDomElement element = writeDocument.createElement(QStringLiteral("VisLight"));
    // The settings are written first, then the point, directional and quad lights, each kind in
    // its list's order.
    QDomElement settings = appendElement(writeDocument, element, "LightSettings");
    writeString(settings, "useLight", switchToName(lights.useVisLight));
    writeString(settings, "showLight", switchToName(lights.showVisLight));
    for (const Vis_PointLightPreset& light : lights.PointLights) {
        QDomElement point = appendElement(writeDocument, element, "PointLight");
        QDomElement radius = appendElement(writeDocument, point, "Radius");
        writeFloat(radius, "value", light.radius);
        QDomElement distance = appendElement(writeDocument, point, "Distance");
        writeFloat(distance, "value", light.distance);
        writeLightPlacement(writeDocument, point, light);
    }
    for (const Vis_DirectionalLightPreset& light : lights.DirectionalLights) {
        QDomElement directional = appendElement(writeDocument, element, "DirectionalLight");
        writeLightPlacement(writeDocument, directional, light);
    }
    for (const Vis_QuadAreaLightPreset& light : lights.QuadAreaLights) {
        QDomElement quad = appendElement(writeDocument, element, "QuadAreaLight");
        QDomElement size = appendElement(writeDocument, quad, "Size");
        writeFloat(size, "x", light.Size.x);
        writeFloat(size, "y", light.Size.y);
        QDomElement distance = appendElement(writeDocument, quad, "Distance");
        writeFloat(distance, "value", light.distance);
        writeLightPlacement(writeDocument, quad, light);
    }
    return element;
}

// Always writes the environment light, with both scales and both constant radiances, whatever the
// sampling type.
QDomElement ParserScene::writeSceneLight() {
    const HdrEnvironmentLightPreset& environment = scenePreset->m_HdrEnvironmentLightPreset;
    QDomElement element = writeDocument.createElement(QStringLiteral("SceneLight"));
    QDomElement light = appendElement(writeDocument, element, "HdrEnvironmentLight");
    QDomElement type = appendElement(writeDocument, light, "EnvironmentLightType");
    writeString(type, "value", environmentSamplingTypeToName(environment.samplingType));
    writeString(type, "background", environmentMapModeToName(environment.backgroundMode));
    writeString(type, "illumin", environmentMapModeToName(environment.illuminMode));
    writeString(type, "usingIllumin", switchToName(environment.usingIllumin));
    writeString(type, "backgroundRotate", switchToName(environment.backgroundRotate));
    QDomElement scale = appendElement(writeDocument, light, "IlluminRadianceScale");
    writeFloat(scale, "value", environment.IlluminRadianceScale);
    scale = appendElement(writeDocument, light, "BackgroundRadianceScale");
    writeFloat(scale, "value", environment.BackgroundRadianceScale);
    QDomElement radiance = appendElement(writeDocument, light, "ConstBackgroundRadiance");
    writeRGB(radiance, environment.ConstBackgroundRadiance);
    radiance = appendElement(writeDocument, light, "ConstIlluminRadiance");
    writeRGB(radiance, environment.ConstIlluminRadiance);
    // A constant light uses no image files.
    if (environment.samplingType != EnvironmentSamplingType::Constant) {
        // For a Constant light both file elements are left out. Reading such a file back leaves
        // the file paths, weights and path types at the preset's existing values.
        QDomElement file = appendElement(writeDocument, light, "EnvironmentLightFile");
        writeString(file, "pathType", pathTypeToName(environment.lightPathType));
        writeString(file, "filePath", environment.filePath);
        writeString(file, "weight", environment.weight);
        file = appendElement(writeDocument, light, "EnvironmentBackgroundFile");
        // The background path type is always written out, so a reread sets backgroundPathTypeRead
        // and keeps this value instead of copying the light's path type.
        writeString(file, "pathType", pathTypeToName(environment.backgroundPathType));
        writeString(file, "filePath", environment.backgroundFilePath);
        writeString(file, "weight", environment.backgroundWeight);
    }
    // Both rotations are written for every sampling type, including Constant.
    QDomElement rotate = appendElement(writeDocument, light, "RotateXY");
    writeXY(rotate, environment.RotateXY);
    rotate = appendElement(writeDocument, light, "BackgroundRotateXY");
    writeXY(rotate, environment.BackgroundRotateXY);
    return element;
}

}  // namespace MorvaneGUI
