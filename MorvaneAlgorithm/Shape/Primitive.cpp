/*
 * Turns the meshes of a model file into triangle primitives appended to a caller's list.
 * LoadTriangles imports with the scene mesh flags, and ProcessAssimpNode walks every mesh
 * reference of the node tree. For each mesh, ProcessAssimpMesh places the vertices and normals
 * through the caller's one transform, then adds a TrianglePrimitive carrying the caller's material
 * index for each usable face. Node transformations are not applied, and a mesh referenced twice
 * adds its triangles twice.
 */
#include "MorvaneAlgorithm/Shape/Primitive.h"

#include <vector>

#include "MorvaneAlgorithm/Shape/AssimpImport.h"
#include "MorvaneAlgorithm/Utility/Log.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Shape/Primitive";

// The normal through the transpose of the inverse's upper 3 x 3 block.
float3 PlaceNormal(const Transform& t, const aiVector3D& n) { return t.ApplyToNormal(float3{n.x, n.y, n.z}); }

}  // namespace

void ProcessAssimpMesh(const aiMesh* mesh, const aiScene* /*scene*/, PrimitiveList& primitives,
                       const Transform& transform, int32_t materialIndex) {
    const unsigned int nv = mesh->mNumVertices;
    // Place every vertex once; faces share them.
    std::vector<float3> positions(nv), normals(nv, float3{0.0f, 0.0f, 0.0f});
    std::vector<float2> uvs(nv, float2{0.0f, 0.0f});
    for (unsigned int v = 0; v < nv; ++v) {
        const aiVector3D& p = mesh->mVertices[v];
        positions[v] = transform.ApplyToPoint(float3{p.x, p.y, p.z});
    }
    // When normals or coordinates are missing, the zeros stay, so such triangles carry (0, 0, 0)
    // normals and (0, 0) uvs.
    if (mesh->mNormals != nullptr)
        for (unsigned int v = 0; v < nv; ++v) normals[v] = PlaceNormal(transform, mesh->mNormals[v]);
    if (mesh->mTextureCoords[0] != nullptr)
        for (unsigned int v = 0; v < nv; ++v) uvs[v] = float2{mesh->mTextureCoords[0][v].x, mesh->mTextureCoords[0][v].y};

    // One primitive per face is reserved; skipped faces only leave spare capacity.
    primitives.reserve(primitives.size() + mesh->mNumFaces);
    for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
        const aiFace& face = mesh->mFaces[f];
        // Points and lines stay as they are after triangulation; they make no triangle.
        if (face.mNumIndices < 3 || face.mIndices == nullptr) continue;
        // Only the first three indices are read, so a face with more corners yields one triangle
        // from its first three.
        const unsigned int a = face.mIndices[0], b = face.mIndices[1], c = face.mIndices[2];
        // A face with an index past the vertex count is dropped rather than read beyond the placed
        // arrays.
        if (a >= nv || b >= nv || c >= nv) continue;
        auto holder = std::make_shared<TrianglePrimitive>();
        Triangle& t = holder->record;
        t.materialIndex = materialIndex;
        t.p0 = positions[a];
        t.p1 = positions[b];
        t.p2 = positions[c];
        t.normal0 = normals[a];
        t.normal1 = normals[b];
        t.normal2 = normals[c];
        t.uv0 = uvs[a];
        t.uv1 = uvs[b];
        t.uv2 = uvs[c];
        primitives.push_back(std::move(holder));
    }
}

void ProcessAssimpNode(const aiNode* node, const aiScene* scene, PrimitiveList& primitives,
                       const Transform& transform, int32_t materialIndex) {
    ForEachNodeMesh(node, scene, [&](const aiMesh* mesh) {
        ProcessAssimpMesh(mesh, scene, primitives, transform, materialIndex);
    });
}

bool LoadTriangles(std::string path, PrimitiveList& primitives, const Transform& transform, int32_t materialIndex) {
    Assimp::Importer importer;
    const aiScene* scene = ImportModelFile(importer, path, kSceneMeshImportFlags, kLogSource);
    // A failed import leaves primitives untouched.
    if (scene == nullptr) return false;
    // The earlier size lets the log count only the triangles this call added when the list already
    // holds others.
    const size_t before = primitives.size();
    ProcessAssimpNode(scene->mRootNode, scene, primitives, transform, materialIndex);
    MV_LOG_INFO("faceCount in obj: [" + std::to_string(primitives.size() - before) + "]");
    return true;
}

}  // namespace MorvaneAlgorithm
