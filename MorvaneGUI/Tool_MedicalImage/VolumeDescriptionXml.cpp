/*
 * Turns a VolumeDescription into a complete DOM document for scene files. Only the base name,
 * storage type, intensity window, resolution and spacing come from the caller. Every other
 * attribute is a fixed value written the same way on each call.
 */
#include "MorvaneGUI/Tool_MedicalImage/VolumeDescriptionXml.h"

#include <QDomElement>

#include "MorvaneGUI/Parser/XmlConventions.h"

namespace MorvaneGUI {

QDomDocument buildVolumeDescription(const VolumeDescription& volume) {
    QDomDocument document;
    beginXmlDocument(document);
    QDomElement root = document.createElement(QStringLiteral("MedicalVolumeData"));
    document.appendChild(root);
    // The root and the single block inside it share the name "MedicalVolumeData", and all later
    // elements hang below the inner block, not the root.
    QDomElement block = appendElement(document, root, "MedicalVolumeData");

    QDomElement dataFile = appendElement(document, block, "DataFile");
    dataFile.setAttribute(QStringLiteral("type"), QStringLiteral("Intensity"));
    dataFile.setAttribute(QStringLiteral("interpolation"), QStringLiteral("triLinear"));
    dataFile.setAttribute(QStringLiteral("pathType"), QStringLiteral("Relative"));
    // The path is relative to the scene, for example baseName "head" gives
    // "SceneGeometry/VolumeData-Medical/head.raw". The raw file must sit there under that name.
    dataFile.setAttribute(QStringLiteral("filePath"),
                          QStringLiteral("SceneGeometry/VolumeData-Medical/") + volume.baseName + QStringLiteral(".raw"));
    dataFile.setAttribute(QStringLiteral("fileType"), QStringLiteral("raw"));
    dataFile.setAttribute(QStringLiteral("datatype"), volume.dataType);

    // The intensity window is copied unchanged from the description, with min before max.
    QDomElement clamp = appendElement(document, block, "IntensityClamp");
    writeFloat(clamp, "min", volume.intensityMin);
    writeFloat(clamp, "max", volume.intensityMax);

    QDomElement sdf = appendElement(document, block, "SDF");
    sdf.setAttribute(QStringLiteral("type"), QStringLiteral("KroesScattering"));

    QDomElement dim = appendElement(document, block, "DataDim");
    const uint3& r = volume.resolution;
    // Resolution is written as a comma list of the three counts, for example 512,512,200.
    dim.setAttribute(QStringLiteral("Resolution"), QStringLiteral("%1,%2,%3").arg(r.x).arg(r.y).arg(r.z));
    // "%f" of the C locale: six decimals with a point, whatever the user's locale.
    const float3& s = volume.spacing;
    dim.setAttribute(QStringLiteral("VoxelSpacing"), QString::asprintf("%f,%f,%f", static_cast<double>(s.x),
                                                                       static_cast<double>(s.y),
                                                                       static_cast<double>(s.z)));
    dim.setAttribute(QStringLiteral("SpacingScale"), 0.1);

    QDomElement transform = appendElement(document, block, "Transform");
    QDomElement bound = appendElement(document, transform, "Bound");
    // The bound spans the unit cube from 0,0,0 to 1,1,1.
    bound.setAttribute(QStringLiteral("start"), QStringLiteral("0,0,0"));
    bound.setAttribute(QStringLiteral("end"), QStringLiteral("1,1,1"));
    // Permute "0,1,2", Flip "0,0,0", and zero RotateXY and Translate values leave the volume in
    // its loaded orientation and position.
    appendElement(document, transform, "Permute").setAttribute(QStringLiteral("Axis"), QStringLiteral("0,1,2"));
    appendElement(document, transform, "Flip").setAttribute(QStringLiteral("Axis"), QStringLiteral("0,0,0"));
    QDomElement rotate = appendElement(document, transform, "RotateXY");
    rotate.setAttribute(QStringLiteral("X"), 0);
    rotate.setAttribute(QStringLiteral("Y"), 0);
    QDomElement translate = appendElement(document, transform, "Translate");
    translate.setAttribute(QStringLiteral("X"), 0);
    translate.setAttribute(QStringLiteral("Y"), 0);
    translate.setAttribute(QStringLiteral("Z"), 0);

    // The Structure element closes the block, after Transform.
    appendElement(document, block, "Structure").setAttribute(QStringLiteral("type"), QStringLiteral("Texture3D"));
    return document;
}

}  // namespace MorvaneGUI
