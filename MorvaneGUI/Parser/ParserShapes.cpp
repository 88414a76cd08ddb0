// The shape elements of the scene geometry.
//
//   <MedicalSurfaceData>                       one mesh group
//       <InitialMeshTransform RotateXY="0,0" Translate="0,0,0" Scale="1,1,1"/>
//       <Mesh material="m" pathType="Relative" filePath="bunny.ply" RotateXY=".." Translate=".." Scale=".."/>
//   </MedicalSurfaceData>
//   <MedicalSurfaceData>                       the first sphere group
//       <InitialSphereTransform RotateXY=".." Translate=".." Scale=".."/>
//       <Sphere material="m" radius="1" center="0,0,0"/>
//       <SphereArray material="m" radiusRange="0.1,1" centerBoundMin=".." centerBoundMax=".."
//                    count="10" RotateXY=".." Translate=".."/>
//   </MedicalSurfaceData>
//
// MedicalShapeData is read like MedicalSurfaceData. SceneShapeData and
// SceneSurfaceData are accepted and ignored.
#include <algorithm>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Utility/VectorString.h"
#include "MorvaneGUI/Parser/ParserScene.h"
#include "MorvaneGUI/Parser/XmlConventions.h"

namespace MorvaneGUI {
namespace {

constexpr const char* kLogSource = "MorvaneGUI/Parser/ParserShapes";
// Prefix of the message for children that readMedicalSurfaceData or readSceneShapeData do not
// accept; the tag text is appended to it.
constexpr const char* kUnwantedTag = "Unwanted tag name while parsering Scene Xml: ";

using namespace MorvaneAlgorithm;

// Accepts every outcome of a list read except WrongCount, so a read that is not Ok still lets the
// entry be kept. Only a value with the wrong number of components fails it.
bool wellFormed(ListRead read) { return read != ListRead::WrongCount; }

// A required text attribute; false after logging "<element> should have a <name> attribute".
bool readRequired(const QDomElement& element, const char* entry, const char* name, std::string& value) {
    // With entry "Mesh" and name "material", a failed read logs "Mesh should have a material
    // attribute"; the caller then drops the entry.
    if (readString(element, name, value)) return true;
    MV_GUI_ERROR(std::string(entry) + " should have a " + name + " attribute");
    return false;
}

// RotateXY, Translate and Scale of a placement, in that order; false at the
// first malformed one.
bool readPlacement(const QDomElement& element, float2& rotate, float3& translate, float3& scale) {
    // && short-circuits: a malformed RotateXY leaves Translate and Scale unread, and a malformed
    // Translate leaves Scale unread. The caller then discards the whole entry.
    return wellFormed(readFloat2(element, "RotateXY", rotate)) &&
           wellFormed(readFloat3(element, "Translate", translate)) && wellFormed(readFloat3(element, "Scale", scale));
}

// Reads material, pathType and filePath as required attributes, in that order, then the placement.
// The first failure returns false, and readMedicalSurfaceData does not store the half-filled mesh.
// The pathType text is mapped with pathTypeFromName.
bool readMesh(const QDomElement& element, MedicalMeshDataPreset& mesh) {
    std::string pathType;
    if (!readRequired(element, "Mesh", "material", mesh.materialName)) return false;
    if (!readRequired(element, "Mesh", "pathType", pathType)) return false;
    mesh.pathType = pathTypeFromName(pathType);
    if (!readRequired(element, "Mesh", "filePath", mesh.filePath)) return false;
    return readPlacement(element, mesh.RotateXY, mesh.Translate, mesh.Scale);
}

// Only material is required, and after it only a wrongly sized center fails the sphere; radius is
// read without checking its result.
bool readSphere(const QDomElement& element, MedicalSphereDataPreset& sphere) {
    if (!readRequired(element, "Sphere", "material", sphere.materialName)) return false;
    if (!wellFormed(readFloat3(element, "center", sphere.center))) return false;
    readFloat(element, "radius", sphere.radius);
    return true;
}

bool readSphereArray(const QDomElement& element, MedicalSphereArrayDataPreset& array) {
    if (!readRequired(element, "SphereArray", "material", array.materialName)) return false;
    if (!wellFormed(readFloat3(element, "centerBoundMin", array.centerBound.Min))) return false;
    if (!wellFormed(readFloat3(element, "centerBoundMax", array.centerBound.Max))) return false;
    // The range starts from the array's current radii, and min and max are applied only when the
    // read is Ok, so a reversed range is accepted: radiusRange="1,0.1" gives radiusMin 0.1 and
    // radiusMax 1.
    float2 range{array.radiusMin, array.radiusMax};
    const ListRead rangeRead = readFloat2(element, "radiusRange", range);
    if (!wellFormed(rangeRead)) return false;
    if (rangeRead == ListRead::Ok) {
        array.radiusMin = std::min(range.x, range.y);
        array.radiusMax = std::max(range.x, range.y);
    }
    if (!wellFormed(readFloat2(element, "RotateXY", array.RotateXY))) return false;
    if (!wellFormed(readFloat3(element, "Translate", array.Translate))) return false;
    // count is read last and its result is not checked; a sphere array reads no Scale attribute.
    readUInt(element, "count", array.count);
    return true;
}

// scale may be null: sphere arrays pass nullptr and so get no Scale attribute, matching
// readSphereArray, which reads none.
void writePlacement(QDomElement& element, const float2& rotate, const float3& translate, const float3* scale) {
    writeString(element, "RotateXY", formatFloat2(rotate));
    writeString(element, "Translate", formatFloat3(translate));
    if (scale != nullptr) writeString(element, "Scale", formatFloat3(*scale));
}

}  // namespace

// Reads one MedicalSurfaceData element. Mesh children collect into a local group that is appended
// to m_MedicalMeshDataPresetGroups at the end. Sphere children go straight into the front sphere
// group, so spheres from every such element merge into one group, and one element may add both a
// mesh group and spheres. A malformed entry ends the loop; an unknown tag is logged and the loop
// goes on.
bool ParserScene::readMedicalSurfaceData(const QDomNodeList& children) {
    auto& sphereGroups = scenePreset->m_MedicalSphereDataPresetGroups;
    // Creates the first sphere group on demand, so an element without sphere children adds no
    // empty group.
    auto firstSphereGroup = [&]() -> MedicalSphereDataPresetGroup& {
        if (sphereGroups.empty()) sphereGroups.emplace_back();
        return sphereGroups.front();
    };
    MedicalMeshDataPresetGroup meshes;
    bool meshSeen = false;
    bool failed = false;
    for (int i = 0; i < children.count(); ++i) {
        const QDomElement element = children.item(i).toElement();
        const QString tag = tagOf(children.item(i));
        bool ok = true;  // false ends the read at once, dropping the entry at hand
        if (tagIs(tag, "InitialMeshTransform")) {
            SurfaceInitialTransform placement;
            ok = readPlacement(element, placement.RotateXY, placement.Translate, placement.Scale);
            if (ok) meshes.initialTransform.push_back(placement);
        } else if (tagIs(tag, "InitialSphereTransform")) {
            // Each well-formed value is stored at once; the group is made only when
            // there is a value to store.
            float2 rotate{};
            float3 translate{}, scale{};
            // read carries over: once a value gives WrongCount, the later reads are skipped and ok
            // turns false, while each value read Ok before it stays stored. A value that is
            // neither Ok nor WrongCount is not stored, and the next one is still read.
            ListRead read = readFloat2(element, "RotateXY", rotate);
            if (read == ListRead::Ok) firstSphereGroup().initialTransform.RotateXY = rotate;
            if (read != ListRead::WrongCount) read = readFloat3(element, "Translate", translate);
            if (read == ListRead::Ok) firstSphereGroup().initialTransform.Translate = translate;
            if (read != ListRead::WrongCount) read = readFloat3(element, "Scale", scale);
            if (read == ListRead::Ok) firstSphereGroup().initialTransform.Scale = scale;
            ok = read != ListRead::WrongCount;
        } else if (tagIs(tag, "Mesh")) {
            // Set before the read, so a Mesh that fails still counts as seen, and the group
            // holding the meshes read so far is appended.
            meshSeen = true;
            MedicalMeshDataPreset mesh;
            ok = readMesh(element, mesh);
            if (ok) meshes.MedicalMeshData.push_back(mesh);
        } else if (tagIs(tag, "Sphere")) {
            MedicalSphereDataPreset sphere;
            ok = readSphere(element, sphere);
            if (ok) firstSphereGroup().MedicalSphereData.push_back(sphere);
        } else if (tagIs(tag, "SphereArray")) {
            MedicalSphereArrayDataPreset array;
            ok = readSphereArray(element, array);
            if (ok) firstSphereGroup().MedicalSphereArrayData.push_back(array);
        } else {
            // Reported; the other children are still read.
            MV_GUI_ERROR(kUnwantedTag + tag.toStdString());
            failed = true;
        }
        if (!ok) {
            failed = true;
            break;
        }
    }
    // Every element with a Mesh makes one group, also when its read ended early.
    if (meshSeen) scenePreset->m_MedicalMeshDataPresetGroups.push_back(meshes);
    return !failed;
}

// File, Material and Transform children are skipped without reading their content; every other tag
// is logged and gives a false result. Nothing is stored in scenePreset.
bool ParserScene::readSceneShapeData(const QDomNodeList& children) {
    bool result = true;
    for (int i = 0; i < children.count(); ++i) {
        const QString tag = tagOf(children.item(i));
        if (tagIs(tag, "File") || tagIs(tag, "Material") || tagIs(tag, "Transform")) continue;
        MV_GUI_ERROR(kUnwantedTag + tag.toStdString());
        result = false;
    }
    return result;
}

// Returns a null element for an index past the groups or for a group without meshes; the
// InitialMeshTransform entries of such a group are not written either. Otherwise transforms come
// before meshes, though readMedicalSurfaceData accepts any order.
QDomElement ParserScene::writeMedicalMeshes(size_t group) {
    const auto& groups = scenePreset->m_MedicalMeshDataPresetGroups;
    if (group >= groups.size() || groups[group].MedicalMeshData.empty()) return QDomElement();
    QDomElement element = writeDocument.createElement(QStringLiteral("MedicalSurfaceData"));
    for (const SurfaceInitialTransform& placement : groups[group].initialTransform) {
        QDomElement child = appendElement(writeDocument, element, "InitialMeshTransform");
        writePlacement(child, placement.RotateXY, placement.Translate, &placement.Scale);
    }
    for (const MedicalMeshDataPreset& mesh : groups[group].MedicalMeshData) {
        QDomElement child = appendElement(writeDocument, element, "Mesh");
        writeString(child, "material", mesh.materialName);
        writeString(child, "pathType", pathTypeToName(mesh.pathType));
        writeString(child, "filePath", mesh.filePath);
        writePlacement(child, mesh.RotateXY, mesh.Translate, &mesh.Scale);
    }
    return element;
}

// Writes only the front sphere group, the only one readMedicalSurfaceData fills.
// InitialSphereTransform is always written, with Scale, even when the group holds no sphere.
QDomElement ParserScene::writeMedicalSpheres() {
    const auto& groups = scenePreset->m_MedicalSphereDataPresetGroups;
    if (groups.empty()) return QDomElement();
    const MedicalSphereDataPresetGroup& spheres = groups.front();
    QDomElement element = writeDocument.createElement(QStringLiteral("MedicalSurfaceData"));
    QDomElement child = appendElement(writeDocument, element, "InitialSphereTransform");
    writePlacement(child, spheres.initialTransform.RotateXY, spheres.initialTransform.Translate,
                   &spheres.initialTransform.Scale);
    for (const MedicalSphereDataPreset& sphere : spheres.MedicalSphereData) {
        child = appendElement(writeDocument, element, "Sphere");
        writeString(child, "material", sphere.materialName);
        writeFloat(child, "radius", sphere.radius);
        writeString(child, "center", formatFloat3(sphere.center));
    }
    for (const MedicalSphereArrayDataPreset& array : spheres.MedicalSphereArrayData) {
        child = appendElement(writeDocument, element, "SphereArray");
        writeString(child, "material", array.materialName);
        // radiusMin and radiusMax go out as one radiusRange pair, which readSphereArray sorts back
        // into min and max on reading.
        writeString(child, "radiusRange", formatFloat2(float2{array.radiusMin, array.radiusMax}));
        writeString(child, "centerBoundMin", formatFloat3(array.centerBound.Min));
        writeString(child, "centerBoundMax", formatFloat3(array.centerBound.Max));
        // count is written through uint and read back by readUInt.
        child.setAttribute(QStringLiteral("count"), uint(array.count));
        writePlacement(child, array.RotateXY, array.Translate, nullptr);
    }
    return element;
}

}  // namespace MorvaneGUI
