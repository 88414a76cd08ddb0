#pragma once
// Mesh model import for the model tool: reads a model in any format the importer
// understands and turns it into the program's own material, next to the model
// file:
//   - one Wavefront OBJ per mesh reference, named <model>_mesh_<n>.obj, never
//     overwriting an existing file;
//   - an alpha-map PNG (<texture stem>_alpha.png) for every image texture that
//     has an alpha channel, its alpha byte in R, G, B and A;
//   - a record of textures and meshes (ModelData) from which the tool writes its
//     XML description.
//
// Every mesh gets up to three textures, in the order diffuse, specular, alpha: the
// material's first image map of a kind, else its constant colour of that kind;
// a constant grey diffuse (0.5, 0.5, 0.5) when it has neither a diffuse nor a
// specular one; and always an alpha texture, the alpha map of its diffuse (else
// specular) image when that image has transparency, else a constant white. Image
// textures are shared between meshes by path; the grey and white defaults are made
// once and reused.
//
// Texture paths are kept as the model stores them, relative to the model's folder,
// with "\" (from models made on Windows) turned into "/". OBJ numbers are written
// in the classic locale whatever the program's locale. Vertex positions are the
// mesh's own (node transformations are not applied).
//
// Log lines name the source "MorvaneAlgorithm/Shape/ModelLoading".
#include <cstdint>
#include <string>
#include <vector>

#include <assimp/material.h>

#include "MorvaneAlgorithm/Device/VectorTypes.h"

struct aiMesh;
struct aiNode;
struct aiScene;

namespace MorvaneAlgorithm {

struct ModelVertex {
    float3 position{0.0f, 0.0f, 0.0f};
    float3 normal{0.0f, 0.0f, 0.0f};    // (0, 0, 0) when the mesh has no normals
    float2 texCoord{0.0f, 0.0f};        // channel 0, or (0, 0) when there is none
};

struct ModelTexture {
    unsigned int id = 0;  // position in the model's loaded textures when created
    std::string type;     // "texture_diffuse", "texture_specular" or "texture_alpha"
    std::string name;     // model name + "_" + type + counter of that type
    std::string path;     // image maps: relative to the model's folder; constants: empty
    std::string kind;     // "map" or "const"
    float3 color{0.0f, 0.0f, 0.0f};  // constants: the colour; maps: (0, 0, 0)
};

struct ModelMesh {
    std::vector<ModelVertex> vertices;
    std::vector<uint32_t> indices;  // every face's indices in order, 0-based
    std::vector<ModelTexture> textures;
    std::string fileName;  // model name + "_mesh_" + number + ".obj"
    bool hasDiffuseTex = false;
    std::string diffTexName;
    bool hasSpecularTex = false;
    std::string specTexName;
    bool hasAlphaTex = false;
    std::string alphaTexName;
    // Number of indices of each face, in order, when known. Point and line faces
    // keep their indices in `indices`; with this list WriteObj writes only the
    // faces of three indices. Empty: `indices` is read as consecutive triples.
    std::vector<uint32_t> faceSizes;

    ModelMesh() = default;
    // Copies the inputs and sets the three switches and names from the textures'
    // types (a later texture of a type overwrites the name).
    ModelMesh(std::vector<ModelVertex> vertices, std::vector<uint32_t> indices, std::vector<ModelTexture> textures,
              std::string fileName, std::vector<uint32_t> faceSizes = {});

    // Writes folder + "/" + fileName: "v", "vn" and "vt" lines for every vertex,
    // then "f a/a/a b/b/b c/c/c" (1-based) per triangle. An existing file is left
    // untouched ("File Exists"); a file that cannot be opened logs
    // "Cannot open file: " + its path.
    void WriteObj(const std::string& folder) const;

    // fileName + " Vertex counts:[..] Indice counts:[..] Texture counts:[..] [" +
    // " hasDiffuseTex path=.. / const" ... + " ]".
    std::string Describe() const;
};

struct ModelData {
    std::string name;
    std::vector<ModelTexture> loadedTextures;  // every texture made for the model, in creation order
    uint32_t diffuseCount = 0;
    uint32_t specularCount = 0;
    uint32_t alphaCount = 0;
    std::vector<ModelMesh> meshes;  // in node-walk order; mesh number i at position i
    std::string directory;          // the model file's folder (the path up to its last "/")
    bool flag = false;              // kept from ReadModel; nothing reads it

    // Replaces the model by the one in `path`, writing the OBJ files and alpha
    // maps, and logs the summary. A file the importer cannot read logs its text
    // and leaves the model empty.
    void ReadModel(const std::string& path, const std::string& modelName, bool flag);

    // A node's meshes (numbered on from the meshes so far, each converted and
    // written into `directory`), then its children, depth first.
    void ProcessNode(const aiNode* node, const aiScene* scene);
    ModelMesh ProcessMesh(const aiMesh* mesh, const aiScene* scene, const std::string& fileName);

    // The material's first image map of `type` (shared with an earlier texture of
    // the same path), or nothing.
    std::vector<ModelTexture> LoadMaterialTextures(const aiMaterial* material, aiTextureType type,
                                                   const std::string& typeName);
    // The material's constant colour ("$clr.diffuse" or "$clr.specular") for
    // typeName "texture_diffuse" or "texture_specular", or nothing.
    std::vector<ModelTexture> LoadMaterialColors(const aiMaterial* material, const std::string& typeName);
    // The alpha map of image `texturePath` (relative to `folder`): an existing
    // <stem>_alpha.png is reused, else it is made from the image's alpha channel.
    // Nothing when the image has no alpha, cannot be read or the map not written.
    std::vector<ModelTexture> MakeAlphaTexture(const std::string& folder, const std::string& texturePath);
    // The first constant diffuse of colour (0.5, 0.5, 0.5), made when there is none.
    std::vector<ModelTexture> DefaultDiffuseTexture();
    // The first constant alpha of colour (1, 1, 1), made when there is none.
    std::vector<ModelTexture> DefaultAlphaTexture();

    // "directory:[..] texture counts:[..] mesh counts:[..] " + "[" + mesh + "] " per mesh.
    std::string Describe() const;
};

}  // namespace MorvaneAlgorithm
