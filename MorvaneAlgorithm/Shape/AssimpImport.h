#pragma once
// The model-file import shared by the scene's triangle loader and the model tool:
// one Assimp importer read with the caller's post-processing flags, and the walk
// over the imported node tree that visits a node's meshes in the order of its mesh
// list and then its children, depth first. Node transformations are not applied by
// either user, so the walk hands over the meshes only.
#include <string>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

namespace MorvaneAlgorithm {

// Post-processing of the scene's mesh files: tangent space, triangulation, smooth
// normals.
constexpr unsigned int kSceneMeshImportFlags = 0x49;
// The model tool's import: the same with texture coordinates flipped vertically.
constexpr unsigned int kModelToolImportFlags = 0x800049;

// Reads `path` with `importer`. Returns the imported scene (owned by the importer),
// or null after logging the importer's error text as an algorithm error of
// `logSource` when the file cannot be read, the scene is incomplete or it has no
// root node.
const aiScene* ImportModelFile(Assimp::Importer& importer, const std::string& path, unsigned int flags,
                               const char* logSource);

// Calls visit(mesh) for every mesh reference of `node` and its subtree: a node's
// meshes first, in its list order, then each child in order. A mesh referenced by
// several nodes is visited once per reference; an index outside the scene's mesh
// array is passed over.
template <typename Visit>
void ForEachNodeMesh(const aiNode* node, const aiScene* scene, Visit&& visit) {
    if (node == nullptr) return;
    for (unsigned int i = 0; i < node->mNumMeshes; ++i) {
        const unsigned int index = node->mMeshes[i];
        if (index < scene->mNumMeshes && scene->mMeshes[index] != nullptr) visit(scene->mMeshes[index]);
    }
    for (unsigned int c = 0; c < node->mNumChildren; ++c) ForEachNodeMesh(node->mChildren[c], scene, visit);
}

}  // namespace MorvaneAlgorithm
