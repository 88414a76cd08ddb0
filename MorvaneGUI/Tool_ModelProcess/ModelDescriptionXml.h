#pragma once
// The model description the model tool writes: the textures, one material per
// mesh and the mesh files of a model it has read, under the root "ModelData" in
// three sections named as in a scene-geometry document, so that they can be
// copied into one:
//   Texture/Tex          one per texture of the model, in creation order;
//   Material/Mat         one per mesh, named <model>_mat_<i>;
//   MedicalShapeData/Mesh one per mesh, naming its OBJ file and its material.
// File paths are either absolute (the model's folder, "/", the file) or relative
// to the scene-geometry folder ("SceneGeometry/MedicalShapeData/" followed by the
// file), which assumes that the model folder's files are copied there.
#include <QDomDocument>

namespace MorvaneAlgorithm {
struct ModelData;
}

namespace MorvaneGUI {

// The whole document: the "xml" declaration, then the root "ModelData" with its
// three sections, each present also when the model is empty.
QDomDocument buildModelDescription(const MorvaneAlgorithm::ModelData& model, bool absolutePaths);

}  // namespace MorvaneGUI
