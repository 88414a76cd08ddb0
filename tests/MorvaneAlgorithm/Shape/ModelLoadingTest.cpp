/*
 * Tests that ModelData turns a model into one OBJ per mesh, written beside the model. It also
 * checks the texture records that ModelData builds: a flat list in loadedTextures plus a per-mesh
 * list. ReadModel drives the whole import, logs a summary and rebuilds the record on each call,
 * and Describe reports it. The in-memory cases call ProcessNode directly, so they must first set
 * name and directory, the fields ReadModel would otherwise fill. The local helpers read back the
 * written OBJ lines and count them, and CaptureLog collects the warnings and errors that each
 * import emits.
 */
#include <gtest/gtest.h>

#include <assimp/material.h>
#include <assimp/scene.h>
#include <stb/stb_image.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Material/MaterialTestSupport.h"
#include "MorvaneAlgorithm/Shape/ModelLoading.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::CaptureLog;
using MorvaneTest::ReadFile;
using MorvaneTest::TempDir;
using MorvaneTest::WriteFile;
using Messages = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

// Splits the whole file with getline, so a trailing newline adds no empty last line; the OBJ line
// totals below rely on that.
std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// rfind(prefix, 0) == 0 is a starts-with test, so "v " counts position lines but not "vn " or "vt
// " lines.
size_t CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    size_t n = 0;
    for (const std::string& l : lines) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

// Counts whole-string matches only, so a message with any extra text is not counted.
size_t Count(const std::vector<std::string>& messages, const std::string& text) {
    size_t n = 0;
    for (const std::string& m : messages) n += m == text ? 1 : 0;
    return n;
}

// Expected values in the same field order as the ModelTexture initialisers below; kind is "const"
// for a colour record and "map" for an image path.
struct Texture {
    unsigned int id;
    std::string type, name, path, kind;
    float3 color;
};

// Colours are compared exactly, not within a tolerance; every field but name streams the name, so
// a failure shows which texture it was.
void ExpectTexture(const ModelTexture& t, const Texture& e) {
    EXPECT_EQ(t.id, e.id) << e.name;
    EXPECT_EQ(t.type, e.type) << e.name;
    EXPECT_EQ(t.name, e.name);
    EXPECT_EQ(t.path, e.path) << e.name;
    EXPECT_EQ(t.kind, e.kind) << e.name;
    EXPECT_EQ(t.color.x, e.color.x) << e.name;
    EXPECT_EQ(t.color.y, e.color.y) << e.name;
    EXPECT_EQ(t.color.z, e.color.z) << e.name;
}

// Copies a shared mesh into the test's folder: the import writes beside the model.
std::string CopyShared(const TempDir& dir, const std::string& file) {
    // Only the file name is kept, so "meshes/footbones.ply" lands at the top of the test folder
    // and its outputs go there too.
    const std::string target = dir.file(fs::path(file).filename().string());
    fs::copy_file(MorvaneTest::SharedData(file), target);
    return target;
}

TEST(ModelDataRealTest, FootBonesBecomeOneObjAndAConstantMaterial) {
    MORVANE_REQUIRE_SHARED_DATA();
    TempDir dir;
    const std::string model = CopyShared(dir, "meshes/footbones.ply");
    // Numbers in the OBJ ignore the program's locale.
    MorvaneTest::CommaDecimalLocale comma;
    MORVANE_REQUIRE_COMMA_LOCALE(comma);
    ModelData data;
    // Output files and texture names are built from the second argument, e.g. "footbones" gives
    // footbones_mesh_0.obj and footbones_texture_diffuse0.
    const auto log = CaptureLog([&] { data.ReadModel(model, "footbones", false); });

    const std::vector<std::string> obj = Lines(dir.file("footbones_mesh_0.obj"));
    // One v, one vn and one vt line per vertex; the mesh has no texture coordinates, so every vt
    // line is "vt 0 0".
    EXPECT_EQ(CountPrefix(obj, "v "), 2154u);
    EXPECT_EQ(CountPrefix(obj, "vn "), 2154u);
    EXPECT_EQ(CountPrefix(obj, "vt "), 2154u);
    ASSERT_FALSE(obj.empty());
    EXPECT_EQ(obj[0], "v 3.14198 -1.55879 1.92967");
    EXPECT_EQ(Count(obj, "vt 0 0"), 2154u);
    size_t faces = 0, badFaces = 0;
    for (const std::string& line : obj) {
        if (line.rfind("f ", 0) != 0) continue;
        ++faces;
        // "f a/a/a b/b/b c/c/c": one index per vertex, 1-based.
        unsigned long v[9] = {};
        char tail = 0;
        const int read = std::sscanf(line.c_str(), "f %lu/%lu/%lu %lu/%lu/%lu %lu/%lu/%lu%c", &v[0], &v[1], &v[2],
                                     &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &tail);
        // A line ending right after the ninth number leaves %c unfilled, so exactly 9 conversions;
        // any trailing text makes it 10 and counts the face as bad.
        bool ok = read == 9;
        for (int k = 0; k < 3 && ok; ++k)
            ok = v[3 * k] == v[3 * k + 1] && v[3 * k] == v[3 * k + 2] && v[3 * k] >= 1 && v[3 * k] <= 2154;
        badFaces += ok ? 0 : 1;
    }
    EXPECT_EQ(faces, 4204u);
    EXPECT_EQ(badFaces, 0u);
    // 3 × 2154 + 4204 = 10666 lines, so the file holds nothing but v, vn, vt and f lines.
    EXPECT_EQ(obj.size(), 3 * 2154u + 4204u);

    // With no material data, each of the three slots gets a white constant, numbered 0, 1 and 2 in
    // creation order.
    ASSERT_EQ(data.loadedTextures.size(), 3u);
    ExpectTexture(data.loadedTextures[0], {0, "texture_diffuse", "footbones_texture_diffuse0", "", "const", {1, 1, 1}});
    ExpectTexture(data.loadedTextures[1], {1, "texture_specular", "footbones_texture_specular0", "", "const", {1, 1, 1}});
    ExpectTexture(data.loadedTextures[2], {2, "texture_alpha", "footbones_texture_alpha0", "", "const", {1, 1, 1}});
    ASSERT_EQ(data.meshes.size(), 1u);
    const ModelMesh& mesh = data.meshes[0];
    EXPECT_TRUE(mesh.hasDiffuseTex && mesh.hasSpecularTex && mesh.hasAlphaTex);
    EXPECT_EQ(mesh.alphaTexName, "footbones_texture_alpha0");
    // Indice counts:[12612] is 3 × 4204 triangles, and the text ends with a space after each part.
    const std::string describe = "directory:[" + dir.path().string() +
                                 "] texture counts:[3] mesh counts:[1] [footbones_mesh_0.obj Vertex counts:[2154] "
                                 "Indice counts:[12612] Texture counts:[3] [ hasDiffuseTex const hasSpecularTex const "
                                 "hasAlphaTex const ]] ";
    EXPECT_EQ(data.Describe(), describe);
    EXPECT_NE(log.text.find(describe), std::string::npos) << "the summary is logged";

    // A second import leaves the OBJ alone and rebuilds the record in full.
    WriteFile(dir.file("footbones_mesh_0.obj"), "kept\n");
    // An existing OBJ triggers one "File Exists" warning and is left as it is; Describe still
    // shows three textures, so the record is rebuilt, not appended to.
    const auto again = CaptureLog([&] { data.ReadModel(model, "footbones", false); });
    EXPECT_EQ(Count(again.warnings, "File Exists"), 1u);
    EXPECT_EQ(ReadFile(dir.file("footbones_mesh_0.obj")), "kept\n");
    EXPECT_EQ(data.Describe(), describe);
}

TEST(ModelDataRealTest, BunnyVerticesAndFaces) {
    MORVANE_REQUIRE_SHARED_DATA();
    TempDir dir;
    const std::string model = CopyShared(dir, "meshes/bunny.ply");
    ModelData data;
    CaptureLog([&] { data.ReadModel(model, "bunny", false); });
    const std::vector<std::string> obj = Lines(dir.file("bunny_mesh_0.obj"));
    EXPECT_EQ(CountPrefix(obj, "v "), 35947u);
    EXPECT_EQ(CountPrefix(obj, "f "), 69451u);
}

// An OBJ with four objects: two share an RGBA wood image (one material names it
// with a Windows separator), one uses an RGB image, one has colours only.
class ModelDataMaterialsTest : public ::testing::Test {
protected:
    // Paths are relative to the model's folder, so the MTL names its maps under maps/.
    void SetUp() override {
        fs::create_directories(dir.path() / "maps");
        // 2 x 2 RGBA with four different alphas.
        MaterialTest::WritePng(dir.file("maps/wood.png"), 2, 2, 4,
                               {10, 20, 30, 0, 40, 50, 60, 85, 70, 80, 90, 170, 1, 2, 3, 255});
        MaterialTest::WritePng(dir.file("maps/rgb.png"), 1, 1, 3, {200, 100, 50});
        // woodB names the same image with a backslash; the test expects it to resolve to the same
        // record as woodA's "maps/wood.png".
        WriteFile(dir.file("model.mtl"),
                  "newmtl woodA\nKd 1 1 1\nKs 0.5 0.5 0.5\nmap_Kd maps/wood.png\n"
                  "newmtl woodB\nKd 0.2 0.2 0.2\nmap_Kd maps\\wood.png\n"
                  "newmtl rgb\nKd 1 1 1\nmap_Kd maps/rgb.png\n"
                  "newmtl plain\nKd 0.3 0.4 0.5\n");
        std::string obj = "mtllib model.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
        // Each material gets its own object with one triangle, giving four meshes in the order
        // woodA, woodB, rgb, plain.
        for (const char* m : {"woodA", "woodB", "rgb", "plain"})
            obj += std::string("o obj_") + m + "\nusemtl " + m + "\nf 1/1 2/2 3/3\n";
        WriteFile(dir.file("model.obj"), obj);
    }
    TempDir dir;
};

TEST_F(ModelDataMaterialsTest, ImageTexturesAreSharedAndAlphaMapsMadeOnce) {
    ModelData data;
    CaptureLog([&] { data.ReadModel(dir.file("model.obj"), "model", false); });
    ASSERT_EQ(data.meshes.size(), 4u);

    // One record for the wood image, named after its first user.
    const ModelMesh &woodA = data.meshes[0], &woodB = data.meshes[1], &rgb = data.meshes[2], &plain = data.meshes[3];
    // Per-mesh order is diffuse, specular, alpha.
    ASSERT_EQ(woodA.textures.size(), 3u);
    ASSERT_EQ(woodB.textures.size(), 3u);
    // Ids follow loadedTextures order: wood 0, woodA specular 1, wood alpha 2, woodB specular 3,
    // rgb 4, rgb specular 5, white alpha 6, plain diffuse 7, plain specular 8, giving the 9
    // records checked later.
    ExpectTexture(woodA.textures[0], {0, "texture_diffuse", "model_texture_diffuse0", "maps/wood.png", "map", {0, 0, 0}});
    ExpectTexture(woodB.textures[0], {0, "texture_diffuse", "model_texture_diffuse0", "maps/wood.png", "map", {0, 0, 0}});
    EXPECT_EQ(woodA.textures[1].kind, "const");
    EXPECT_EQ(woodA.textures[1].color.x, 0.5f);
    ExpectTexture(woodA.textures[2], {2, "texture_alpha", "model_texture_alpha0", "maps/wood_alpha.png", "map", {0, 0, 0}});
    ExpectTexture(woodB.textures[2], {2, "texture_alpha", "model_texture_alpha0", "maps/wood_alpha.png", "map", {0, 0, 0}});
    EXPECT_EQ(woodB.diffTexName, "model_texture_diffuse0");
    // The specular counter has reached 1 because woodA's colour took specular0, while the image
    // counters stay at 0 through reuse.
    EXPECT_EQ(woodB.specTexName, "model_texture_specular1") << "colours are never shared";

    // The alpha map lies in the model's folder with each alpha byte in R, G, B and A.
    int w = 0, h = 0, channels = 0;
    // Forcing 4 channels makes the index i * 4 + c valid whatever the file stores; the deleter
    // frees through stb.
    std::unique_ptr<unsigned char, void (*)(void*)> pixels(
        stbi_load(dir.file("maps/wood_alpha.png").c_str(), &w, &h, &channels, 4), stbi_image_free);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(w * h, 4);
    const unsigned char alphas[4] = {0, 85, 170, 255};
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(pixels.get()[i * 4 + c], alphas[i]) << i << "," << c;

    // An RGB image has no alpha map; the white constant stands in, made once.
    const Texture white{6, "texture_alpha", "model_texture_alpha1", "", "const", {1, 1, 1}};
    ExpectTexture(rgb.textures[0], {4, "texture_diffuse", "model_texture_diffuse1", "maps/rgb.png", "map", {0, 0, 0}});
    ExpectTexture(rgb.textures.back(), white);
    EXPECT_FALSE(fs::exists(dir.path() / "maps/rgb_alpha.png"));
    ExpectTexture(plain.textures.back(), white);
    EXPECT_EQ(plain.textures[0].kind, "const");
    EXPECT_EQ(plain.textures[0].color.y, 0.4f);
    // Seven records are created for the meshes up to rgb, then plain adds only its diffuse and
    // specular colours, since it reuses the white alpha.
    EXPECT_EQ(data.loadedTextures.size(), 9u);
    EXPECT_NE(data.Describe().find("[ hasDiffuseTex path=maps/wood.png hasSpecularTex const hasAlphaTex "
                                   "path=maps/wood_alpha.png ]"),
              std::string::npos);

    // An alpha map that exists is reused as it is.
    WriteFile(dir.file("maps/wood_alpha.png"), "not rewritten");
    ModelData second;
    CaptureLog([&] { second.ReadModel(dir.file("model.obj"), "model", false); });
    EXPECT_EQ(ReadFile(dir.file("maps/wood_alpha.png")), "not rewritten");
    ExpectTexture(second.meshes[1].textures[2],
                  {2, "texture_alpha", "model_texture_alpha0", "maps/wood_alpha.png", "map", {0, 0, 0}});
}

TEST_F(ModelDataMaterialsTest, FailuresLeaveTheModelEmptyOrSkipOneFile) {
    ModelData data;
    // A folder in the way of the first OBJ: it cannot be written, the others are.
    fs::create_directory(dir.path() / "model_mesh_0.obj");
    const auto log = CaptureLog([&] { data.ReadModel(dir.file("model.obj"), "model", true); });
    // One error, for that file alone; the mesh stays in the record and the later OBJs are still
    // written.
    EXPECT_EQ(log.errors, (Messages{"Cannot open file: " + dir.file("model_mesh_0.obj")}));
    EXPECT_EQ(data.meshes.size(), 4u);
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "model_mesh_3.obj"));
    EXPECT_TRUE(data.flag);

    // A missing file and an image that is not a model each give one error and clear the data left
    // by the earlier successful import.
    for (const std::string& bad : {dir.file("missing.obj"), dir.file("maps/rgb.png")}) {
        const auto failed = CaptureLog([&] { data.ReadModel(bad, "other", false); });
        ASSERT_EQ(failed.errors.size(), 1u) << bad;
        EXPECT_FALSE(failed.errors[0].empty());
        EXPECT_TRUE(data.meshes.empty());
        EXPECT_TRUE(data.loadedTextures.empty());
        EXPECT_EQ(data.Describe(), "directory:[] texture counts:[0] mesh counts:[0] ");
    }
}

// ---- scenes built in memory (importers always give materials a colour) ----------

aiMesh* Mesh(const std::vector<std::vector<unsigned>>& faces, unsigned material) {
    // Always the unit square's four corners with no normals or texture coordinates; faces are
    // arbitrary index lists, so points and lines can be built.
    auto* mesh = new aiMesh();
    mesh->mNumVertices = 4;
    mesh->mVertices = new aiVector3D[4]{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    mesh->mNumFaces = static_cast<unsigned>(faces.size());
    mesh->mFaces = new aiFace[faces.size()];
    for (size_t f = 0; f < faces.size(); ++f) {
        mesh->mFaces[f].mNumIndices = static_cast<unsigned>(faces[f].size());
        mesh->mFaces[f].mIndices = new unsigned[faces[f].size()];
        std::copy(faces[f].begin(), faces[f].end(), mesh->mFaces[f].mIndices);
    }
    mesh->mMaterialIndex = material;
    return mesh;
}

// A scene whose root node references `nodeMeshes` (indices into `meshes`).
std::unique_ptr<aiScene> Scene(std::vector<aiMesh*> meshes, std::vector<aiMaterial*> materials,
                               std::vector<unsigned> nodeMeshes) {
    // The meshes, materials and root node go into the aiScene, which releases them when the
    // unique_ptr destroys it.
    auto scene = std::make_unique<aiScene>();
    scene->mNumMeshes = static_cast<unsigned>(meshes.size());
    scene->mMeshes = new aiMesh*[meshes.size()];
    std::copy(meshes.begin(), meshes.end(), scene->mMeshes);
    scene->mNumMaterials = static_cast<unsigned>(materials.size());
    scene->mMaterials = new aiMaterial*[materials.size()];
    std::copy(materials.begin(), materials.end(), scene->mMaterials);
    scene->mRootNode = new aiNode("root");
    scene->mRootNode->mNumMeshes = static_cast<unsigned>(nodeMeshes.size());
    scene->mRootNode->mMeshes = new unsigned[nodeMeshes.size()];
    std::copy(nodeMeshes.begin(), nodeMeshes.end(), scene->mRootNode->mMeshes);
    return scene;
}

// Sets only the diffuse colour, so the material has no maps and no specular colour.
aiMaterial* DiffuseColor(float r, float g, float b) {
    auto* m = new aiMaterial();
    aiColor3D c(r, g, b);
    m->AddProperty(&c, 1, AI_MATKEY_COLOR_DIFFUSE);
    return m;
}

TEST(ModelDataDefaultsTest, MeshesWithoutMaterialDataGetTheSharedDefaults) {
    struct Case {
        const char* name;
        bool greyMaterialFirst;  // mesh 0 uses a material whose diffuse colour is the default grey
    };
    for (const Case& c : {Case{"grey made once", false}, Case{"earlier grey colour reused", true}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ModelData data;
        data.name = "m";
        // ProcessNode writes OBJs into directory and names records after name, so both must be set
        // before the call.
        data.directory = dir.path().string();
        // When true, mesh 0 takes the grey material 1 and the other two take the empty material 0.
        const unsigned first = c.greyMaterialFirst ? 1 : 0;
        auto scene = Scene({Mesh({{0, 1, 2}}, first), Mesh({{0, 1, 2}}, 0), Mesh({{0, 2, 3}}, 0)},
                           {new aiMaterial(), DiffuseColor(0.5f, 0.5f, 0.5f)}, {0, 1, 2});
        const auto log = CaptureLog([&] { data.ProcessNode(scene->mRootNode, scene.get()); });
        // Only meshes using the empty material warn: 3 in the first case, and 2 when mesh 0's grey
        // colour is used instead.
        EXPECT_EQ(Count(log.warnings, "The model lacks a diffuse and specular texture"), c.greyMaterialFirst ? 2u : 3u);
        // In both cases there are just two records: the default diffuse is 0.5 grey and matches a
        // grey colour already made, so no second grey is created.
        ASSERT_EQ(data.loadedTextures.size(), 2u) << "one grey diffuse and one white alpha";
        const Texture grey{0, "texture_diffuse", "m_texture_diffuse0", "", "const", {0.5f, 0.5f, 0.5f}};
        const Texture white{1, "texture_alpha", "m_texture_alpha0", "", "const", {1, 1, 1}};
        for (const ModelMesh& mesh : data.meshes) {
            ASSERT_EQ(mesh.textures.size(), 2u);
            ExpectTexture(mesh.textures[0], grey);
            ExpectTexture(mesh.textures[1], white);
            // Defaults add no specular record, so each mesh lists two textures.
            EXPECT_FALSE(mesh.hasSpecularTex);
        }
    }
}

TEST(ModelDataDefaultsTest, MeshReferencesAndPointAndLineFaces) {
    TempDir dir;
    ModelData data;
    data.name = "m";
    data.directory = dir.path().string();
    // Mesh 0 twice; mesh 1 mixes triangles with a line and a point.
    auto scene = Scene({Mesh({{0, 1, 2}}, 0), Mesh({{0, 1, 2}, {2, 3}, {3}, {1, 2, 3}}, 0)},
                       {DiffuseColor(1, 0, 0)}, {0, 1, 0});
    CaptureLog([&] { data.ProcessNode(scene->mRootNode, scene.get()); });
    ASSERT_EQ(data.meshes.size(), 3u);
    EXPECT_EQ(data.meshes[2].fileName, "m_mesh_2.obj");
    EXPECT_TRUE(fs::exists(dir.path() / "m_mesh_0.obj"));
    EXPECT_EQ(ReadFile(dir.file("m_mesh_2.obj")), ReadFile(dir.file("m_mesh_0.obj")));

    // All face indices are kept flat: 3 + 2 + 1 + 3 = 9, including the line and the point.
    EXPECT_EQ(data.meshes[1].indices, (std::vector<uint32_t>{0, 1, 2, 2, 3, 3, 1, 2, 3}));
    std::vector<std::string> faces;
    for (const std::string& l : Lines(dir.file("m_mesh_1.obj")))
        if (l.rfind("f ", 0) == 0) faces.push_back(l);
    // The OBJ keeps only the two triangles, from indices 0,1,2 and 1,2,3, shifted to 1-based.
    EXPECT_EQ(faces, (std::vector<std::string>{"f 1/1/1 2/2/2 3/3/3", "f 2/2/2 3/3/3 4/4/4"}));
    // Without normals and texture coordinates: zeros.
    EXPECT_EQ(Count(Lines(dir.file("m_mesh_1.obj")), "vn 0 0 0"), 4u);
}

TEST(ModelMeshTest, SwitchesFollowTheTextureTypesAndRecordsWithoutFaceSizesUseTriples) {
    // "Texture_Diffuse" differs in case from "texture_diffuse", yet it still sets hasDiffuseTex.
    ModelTexture diffuse{0, "Texture_Diffuse", "a", "", "const", {1, 1, 1}};
    ModelTexture other{1, "texture_normal", "b", "", "const", {1, 1, 1}};
    ModelTexture alpha{2, "texture_alpha", "c", "x.png", "map", {0, 0, 0}};
    ModelTexture alpha2{3, "texture_alpha", "d", "", "const", {1, 1, 1}};
    ModelMesh mesh({ModelVertex{}, ModelVertex{}, ModelVertex{}, ModelVertex{}}, {0, 1, 2, 1, 2, 3, 0},
                   {diffuse, other, alpha, alpha2}, "t.obj");
    EXPECT_TRUE(mesh.hasDiffuseTex);
    EXPECT_EQ(mesh.diffTexName, "a");
    EXPECT_FALSE(mesh.hasSpecularTex);
    // Describe lists every texture that sets a switch, both alphas included, but not the
    // texture_normal, which sets none.
    EXPECT_EQ(mesh.alphaTexName, "d") << "a later texture of a type wins";
    EXPECT_EQ(mesh.Describe(), "t.obj Vertex counts:[4] Indice counts:[7] Texture counts:[4] [ hasDiffuseTex const "
                               "hasAlphaTex path=x.png hasAlphaTex const ]");
    TempDir dir;
    mesh.WriteObj(dir.path().string());
    // Built without face sizes, the indices are read in triples: seven indices make two faces,
    // 0,1,2 and 1,2,3, and the seventh is dropped.
    EXPECT_EQ(CountPrefix(Lines(dir.file("t.obj")), "f "), 2u) << "the seventh index fills no triple";
}

}  // namespace
