/*
 * Converts a model file into per-mesh OBJ files, alpha-map PNGs and a ModelData record of meshes
 * and textures. ReadModel resets the record, imports with the model-tool flags and sets directory
 * before ProcessNode walks the node tree. Each mesh goes through ProcessMesh and is written out at
 * once, so directory must already be set. ProcessMesh gathers its textures through
 * LoadMaterialTextures, LoadMaterialColors, MakeAlphaTexture and the two defaults, which all
 * append to loadedTextures through AddTexture and share the model's per-type counters. Lookups in
 * loadedTextures, by path or by type and colour, let repeated textures reuse one record.
 */
#include "MorvaneAlgorithm/Shape/ModelLoading.h"

#include <algorithm>
#include <fstream>
#include <locale>
#include <memory>
#include <string>
#include <utility>

#include "MorvaneAlgorithm/Shape/AssimpImport.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Utility/FileSystem.h"
#include "MorvaneAlgorithm/Utility/ImageFiles.h"
#include "MorvaneAlgorithm/Utility/Log.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Shape/ModelLoading";

constexpr const char* kDiffuse = "texture_diffuse";
constexpr const char* kSpecular = "texture_specular";
constexpr const char* kAlpha = "texture_alpha";

bool IsType(const std::string& typeName, const char* type) { return stringEquals(typeName, type, false); }

// Exact float equality: the grey and white defaults are found again because they are always made
// from the same literal values.
bool SameColor(const float3& a, const float3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// `path` with every "\" turned into "/".
std::string ForwardSlashes(std::string path) {
    // Turning backslashes into "/" lets WithoutExtension find the last folder separator, and lets
    // path lookups in loadedTextures match paths that differ only in slash direction.
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// The texture path without its extension (a "." in a folder name is no extension).
std::string WithoutExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // Example: "img/wood.png" gives "img/wood"; "tex.v2/wood" is returned whole because its last
    // dot lies before its last slash; a name with no dot is returned unchanged.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
    return path.substr(0, dot);
}

// Appends a texture with the next id to the model's loaded textures and returns
// it. Diffuse, specular and alpha textures are named after the model, the type and
// the type's counter (then incremented); other types stay unnamed.
ModelTexture AddTexture(ModelData& model, const std::string& type, const char* kind, const std::string& path,
                        float3 color) {
    ModelTexture texture;
    texture.id = static_cast<unsigned int>(model.loadedTextures.size());
    texture.type = type;
    // Only the three known types have a counter: for model "chair" the first diffuse is named
    // "chair_texture_diffuse0" and the counter moves to 1, so the next diffuse is numbered 1.
    uint32_t* counter = IsType(type, kDiffuse)    ? &model.diffuseCount
                        : IsType(type, kSpecular) ? &model.specularCount
                        : IsType(type, kAlpha)    ? &model.alphaCount
                                                  : nullptr;
    if (counter != nullptr) texture.name = model.name + "_" + type + std::to_string((*counter)++);
    texture.kind = kind;
    texture.path = path;
    texture.color = color;
    model.loadedTextures.push_back(texture);
    // The caller gets a copy, so later changes to it do not reach the record in loadedTextures.
    return texture;
}

// The first constant of `type` and exactly `color`, made when there is none.
ModelTexture SharedConstant(ModelData& model, const char* type, float3 color) {
    // The search runs in creation order, so the earliest match wins; a constant of the same colour
    // but another type is not reused.
    for (const ModelTexture& t : model.loadedTextures)
        if (SameColor(t.color, color) && IsType(t.type, type)) return t;
    return AddTexture(model, type, "const", "", color);
}

}  // namespace

// ---- ModelMesh ------------------------------------------------------------------

ModelMesh::ModelMesh(std::vector<ModelVertex> v, std::vector<uint32_t> i, std::vector<ModelTexture> t,
                     std::string file, std::vector<uint32_t> sizes)
    : vertices(std::move(v)),
      indices(std::move(i)),
      textures(std::move(t)),
      fileName(std::move(file)),
      faceSizes(std::move(sizes)) {
    // A texture whose type is none of the three sets no switch and no name.
    for (const ModelTexture& texture : textures) {
        if (IsType(texture.type, kDiffuse)) {
            hasDiffuseTex = true;
            diffTexName = texture.name;
        } else if (IsType(texture.type, kSpecular)) {
            hasSpecularTex = true;
            specTexName = texture.name;
        } else if (IsType(texture.type, kAlpha)) {
            hasAlphaTex = true;
            alphaTexName = texture.name;
        }
    }
}

void ModelMesh::WriteObj(const std::string& folder) const {
    // When the target already exists nothing is written, so importing the same model again keeps
    // the earlier OBJ files even if the mesh has changed.
    const std::string path = folder + "/" + fileName;
    if (FileExists(path)) {
        MV_LOG_WARNING("File Exists");
        return;
    }
    std::ofstream out(path);
    if (!out.is_open()) {
        MV_LOG_ERROR("Cannot open file: " + path);
        return;
    }
    // Without the classic locale, a locale with a comma decimal separator would write numbers that
    // OBJ readers cannot parse.
    out.imbue(std::locale::classic());
    // Position, normal and texture coordinate share the vertex's index, which is why each face
    // corner below repeats one number three times.
    for (const ModelVertex& v : vertices) out << "v " << v.position.x << " " << v.position.y << " " << v.position.z << "\n";
    for (const ModelVertex& v : vertices) out << "vn " << v.normal.x << " " << v.normal.y << " " << v.normal.z << "\n";
    for (const ModelVertex& v : vertices) out << "vt " << v.texCoord.x << " " << v.texCoord.y << "\n";

    auto face = [&out](const uint32_t* f) {
        // OBJ indices start at 1: indices (0, 1, 2) are written as "f 1/1/1 2/2/2 3/3/3".
        const unsigned long a = f[0] + 1ul, b = f[1] + 1ul, c = f[2] + 1ul;
        out << "f " << a << "/" << a << "/" << a << " " << b << "/" << b << "/" << b << " " << c << "/" << c << "/"
            << c << "\n";
    };
    if (faceSizes.empty()) {
        // Without a size list, trailing indices that do not fill a triple are dropped: seven
        // indices give two triangles.
        for (size_t k = 0; k + 2 < indices.size(); k += 3) face(&indices[k]);
    } else {
        // Only faces of three indices are triangles; points and lines are skipped
        // without shifting the triangles after them.
        size_t start = 0;
        for (uint32_t size : faceSizes) {
            // The bound check stops a size list longer than the index data from reading past it.
            // Example: sizes {2, 3} over five indices skip the line at 0..1 and write the triangle
            // from indices 2..4.
            if (size == 3 && start + 3 <= indices.size()) face(&indices[start]);
            start += size;
        }
    }
}

std::string ModelMesh::Describe() const {
    std::string text = fileName + " Vertex counts:[" + std::to_string(vertices.size()) + "] Indice counts:[" +
                       std::to_string(indices.size()) + "] Texture counts:[" + std::to_string(textures.size()) + "] [";
    for (const ModelTexture& t : textures) {
        const char* label = IsType(t.type, kDiffuse)    ? " hasDiffuseTex "
                            : IsType(t.type, kSpecular) ? " hasSpecularTex "
                            : IsType(t.type, kAlpha)    ? " hasAlphaTex "
                                                        : nullptr;
        // Textures of other types are left out of the bracket list.
        if (label == nullptr) continue;
        text += label;
        // Only map textures show a path; constants show "const" whatever their colour.
        text += t.kind == "map" ? "path=" + t.path : std::string("const");
    }
    return text + " ]";
}

// ---- ModelData ------------------------------------------------------------------

void ModelData::ReadModel(const std::string& path, const std::string& modelName, bool keepFlag) {
    // Swapping with empty vectors releases the old storage rather than only emptying it.
    std::vector<ModelMesh>().swap(meshes);
    std::vector<ModelTexture>().swap(loadedTextures);
    directory.clear();
    flag = keepFlag;
    // The counters restart, so texture names are numbered from 0 for each model read.
    diffuseCount = specularCount = alphaCount = 0;
    name = modelName;

    Assimp::Importer importer;
    const aiScene* scene = ImportModelFile(importer, path, kModelToolImportFlags, kLogSource);
    // On a failed import the record stays cleared, holding only the new name and flag.
    if (scene == nullptr) return;

    const size_t slash = path.find_last_of('/');
    // ProcessNode needs directory already set: WriteObj and MakeAlphaTexture build their file
    // paths from it.
    directory = slash == std::string::npos ? path : path.substr(0, slash);
    ProcessNode(scene->mRootNode, scene);
    MV_LOG_INFO(Describe());
}

void ModelData::ProcessNode(const aiNode* node, const aiScene* scene) {
    ForEachNodeMesh(node, scene, [&](const aiMesh* mesh) {
        // The mesh number is the count before the push, so names run _mesh_0, _mesh_1, ... across
        // the whole walk, and a mesh referenced by two nodes becomes two files.
        const size_t number = meshes.size();
        meshes.push_back(ProcessMesh(mesh, scene, name + "_mesh_" + std::to_string(number) + ".obj"));
        // The OBJ is written straight after conversion, through the mesh's position in meshes.
        meshes[number].WriteObj(directory);
    });
}

ModelMesh ModelData::ProcessMesh(const aiMesh* mesh, const aiScene* scene, const std::string& fileName) {
    std::vector<ModelVertex> vertices(mesh->mNumVertices);
    const bool hasNormals = mesh->mNormals != nullptr && mesh->mNumVertices > 0;
    // Only the first texture-coordinate channel is read, and its third component is dropped.
    const aiVector3D* uvs = mesh->mTextureCoords[0];
    for (unsigned int i = 0; i < mesh->mNumVertices; ++i) {
        ModelVertex& v = vertices[i];
        v.position = float3{mesh->mVertices[i].x, mesh->mVertices[i].y, mesh->mVertices[i].z};
        if (hasNormals) v.normal = float3{mesh->mNormals[i].x, mesh->mNormals[i].y, mesh->mNormals[i].z};
        if (uvs != nullptr) v.texCoord = float2{uvs[i].x, uvs[i].y};
    }

    std::vector<uint32_t> indices, faceSizes;
    faceSizes.reserve(mesh->mNumFaces);
    // Three indices per face suits triangulated meshes; larger faces only make the vector grow.
    indices.reserve(size_t(mesh->mNumFaces) * 3);
    for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
        const aiFace& face = mesh->mFaces[f];
        // Every face's indices are copied, points and lines too; faceSizes records how many so
        // that WriteObj can pick out the triangles.
        indices.insert(indices.end(), face.mIndices, face.mIndices + face.mNumIndices);
        faceSizes.push_back(face.mNumIndices);
    }

    // A material index outside the scene's list gives no material; every loader below then returns
    // nothing, which ends in the grey and white defaults.
    const aiMaterial* material =
        mesh->mMaterialIndex < scene->mNumMaterials ? scene->mMaterials[mesh->mMaterialIndex] : nullptr;
    // Diffuse, then specular: the first image map of the kind, else the constant colour.
    std::vector<ModelTexture> diffuse = LoadMaterialTextures(material, aiTextureType_DIFFUSE, kDiffuse);
    // The map's path is taken before the colour fallback replaces the list, because the alpha step
    // needs an image path and constants have none.
    const std::string diffuseMap = diffuse.empty() ? std::string() : diffuse.front().path;
    if (diffuse.empty()) diffuse = LoadMaterialColors(material, kDiffuse);
    std::vector<ModelTexture> specular = LoadMaterialTextures(material, aiTextureType_SPECULAR, kSpecular);
    const std::string specularMap = specular.empty() ? std::string() : specular.front().path;
    if (specular.empty()) specular = LoadMaterialColors(material, kSpecular);

    std::vector<ModelTexture> textures = diffuse;
    textures.insert(textures.end(), specular.begin(), specular.end());
    // Grey is added only when both kinds are missing; a mesh with a diffuse constant but no
    // specular keeps just that one before alpha.
    if (textures.empty()) {
        MV_LOG_WARNING("The model lacks a diffuse and specular texture");
        const std::vector<ModelTexture> grey = DefaultDiffuseTexture();
        textures.insert(textures.end(), grey.begin(), grey.end());
    }

    // Alpha: from the diffuse image, else the specular image, else white.
    std::vector<ModelTexture> alpha;
    // The specular image is tried only when there is no diffuse map; a diffuse image without alpha
    // falls to white, not to the specular image.
    if (!diffuseMap.empty())
        alpha = MakeAlphaTexture(directory, diffuseMap);
    else if (!specularMap.empty())
        alpha = MakeAlphaTexture(directory, specularMap);
    if (alpha.empty()) alpha = DefaultAlphaTexture();
    textures.insert(textures.end(), alpha.begin(), alpha.end());

    return ModelMesh(std::move(vertices), std::move(indices), std::move(textures), fileName, std::move(faceSizes));
}

std::vector<ModelTexture> ModelData::LoadMaterialTextures(const aiMaterial* material, aiTextureType type,
                                                          const std::string& typeName) {
    if (material == nullptr) return {};
    const unsigned int count = material->GetTextureCount(type);
    // Only texture index 0 is used; this warning is the only trace of any further textures of the
    // type.
    if (count > 1) MV_LOG_WARNING("This mesh has more than one texture of the same type");
    if (count == 0) return {};
    aiString stored;
    if (material->GetTexture(type, 0, &stored) != AI_SUCCESS) return {};
    const std::string path = ForwardSlashes(stored.C_Str());

    // The match is on path alone, so an image already recorded under another type is returned with
    // that type and name.
    for (const ModelTexture& t : loadedTextures)
        if (t.path == path) return {t};

    return {AddTexture(*this, typeName, "map", path, float3{0.0f, 0.0f, 0.0f})};
}

std::vector<ModelTexture> ModelData::LoadMaterialColors(const aiMaterial* material, const std::string& typeName) {
    if (material == nullptr) return {};
    const bool diffuse = IsType(typeName, kDiffuse);
    // Types other than diffuse and specular have no colour key here, so alpha requests return
    // nothing.
    if (!diffuse && !IsType(typeName, kSpecular)) return {};
    aiColor3D color;
    const aiReturn found = diffuse ? material->Get(AI_MATKEY_COLOR_DIFFUSE, color)
                                   : material->Get(AI_MATKEY_COLOR_SPECULAR, color);
    // A material without the colour key yields nothing, leaving the choice to the caller.
    if (found != AI_SUCCESS) return {};

    // No lookup is made first, so each call adds a new constant record and advances the counter,
    // even for a colour that is already recorded.
    return {AddTexture(*this, typeName, "const", "", float3{color.r, color.g, color.b})};
}

std::vector<ModelTexture> ModelData::MakeAlphaTexture(const std::string& folder, const std::string& texturePath) {
    // Example: "img/wood.png" gives "img/wood_alpha.png", relative to the model folder like its
    // source.
    const std::string alphaPath = WithoutExtension(texturePath) + "_alpha.png";
    if (FileExists(folder + "/" + alphaPath)) {
        // An alpha map already on disk reuses its record when one exists; otherwise a new record
        // points at the file, which is not rewritten.
        for (const ModelTexture& t : loadedTextures)
            if (t.path == alphaPath) return {t};
    } else {
        unsigned width = 0, height = 0;
        const std::unique_ptr<unsigned char[]> alpha = LoadImageAlpha(folder + "/" + texturePath, width, height);
        // A null result means the image has no alpha or could not be read; this, like a failed PNG
        // write, returns nothing, so the caller falls back to white.
        if (!alpha) return {};
        if (!WritePng(folder + "/" + alphaPath, alpha.get(), width, height, 1)) return {};
    }
    return {AddTexture(*this, kAlpha, "map", alphaPath, float3{0.0f, 0.0f, 0.0f})};
}

std::vector<ModelTexture> ModelData::DefaultDiffuseTexture() {
    // Matches any earlier diffuse constant of exactly this grey, including one read from a
    // material colour.
    return {SharedConstant(*this, kDiffuse, float3{0.5f, 0.5f, 0.5f})};
}

std::vector<ModelTexture> ModelData::DefaultAlphaTexture() {
    // One record serves every mesh without an alpha map, because each later call finds the first
    // one.
    return {SharedConstant(*this, kAlpha, float3{1.0f, 1.0f, 1.0f})};
}

std::string ModelData::Describe() const {
    std::string text = "directory:[" + directory + "] texture counts:[" + std::to_string(loadedTextures.size()) +
                       "] mesh counts:[" + std::to_string(meshes.size()) + "] ";
    for (const ModelMesh& mesh : meshes) text += "[" + mesh.Describe() + "] ";
    return text;
}

}  // namespace MorvaneAlgorithm
