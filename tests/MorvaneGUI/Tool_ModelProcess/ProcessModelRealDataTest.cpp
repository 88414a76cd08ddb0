// The model tool on the shared meshes: the files it writes beside a copied model
// and the description it gives of it.
#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "MorvaneGUI/Tool_ModelProcess/ProcessModelDockWidget.h"
#include "ModelToolTestSupport.h"
#include "support/LogCapture.h"
#include "support/MessageBoxRecorder.h"
#include "support/TestSupport.h"

using namespace MorvaneGUI;
using MorvaneTest::Attributes;
namespace fs = std::filesystem;

namespace {

// Copies a shared mesh into `dir`: the tool writes beside the model.
std::string CopyShared(const MorvaneTest::TempDir& dir, const std::string& file) {
    // Copies under its own file name, so the files the tool writes beside the model land in the
    // temporary folder.
    const std::string target = dir.file(fs::path(file).filename().string());
    fs::copy_file(MorvaneTest::SharedData(file), target);
    return target;
}

// Counts the face lines of an OBJ: rfind from position 0 only tests whether a line starts with 'f
// '.
size_t FaceLines(const std::string& path) {
    std::istringstream in(MorvaneTest::ReadFile(path));
    size_t faces = 0;
    for (std::string line; std::getline(in, line);) faces += line.rfind("f ", 0) == 0 ? 1 : 0;
    return faces;
}

}  // namespace

TEST(ProcessModelRealData, FootBonesInTheRelativeForm) {
    MORVANE_REQUIRE_SHARED_DATA();
    MorvaneTest::TempDir dir;
    MorvaneTest::BoxRecorder recorder;
    ProcessModelDockWidget dock;
    const std::string model = CopyShared(dir, "meshes/footbones.ply");
    MorvaneTest::CaptureLog([&] {
        MorvaneTest::ReadModel(dock, model);
        MorvaneTest::SaveDescription(dock, dir.file("out"), "footbones", false);
    });
    EXPECT_EQ(FaceLines(dir.file("footbones_mesh_0.obj")), 4204u);

    const MorvaneTest::ModelDescription description = MorvaneTest::ReadModelDescription(dir.file("out/footbones.xml"));
    // A PLY with no material is expected to give white constant diffuse and specular colours and a
    // constant alpha of 1, tied together in one DifSpecMixed material.
    const std::vector<Attributes> textures = {
        {{"name", "footbones_texture_diffuse0"}, {"type", "value"}, {"channel", "3"},
         {"value", "1.000000,1.000000,1.000000"}},
        {{"name", "footbones_texture_specular0"}, {"type", "value"}, {"channel", "3"},
         {"value", "1.000000,1.000000,1.000000"}},
        {{"name", "footbones_texture_alpha0"}, {"type", "value"}, {"channel", "1"}, {"value", "1"}},
    };
    EXPECT_EQ(description.textures, textures);
    EXPECT_EQ(description.materials, (std::vector<Attributes>{{{"name", "footbones_mat_0"},
                                                               {"type", "DifSpecMixed"},
                                                               {"diffTexName", "footbones_texture_diffuse0"},
                                                               {"specTexName", "footbones_texture_specular0"},
                                                               {"alphaTexName", "footbones_texture_alpha0"}}}));
    // Relative form: the mesh path uses the fixed prefix, not the temporary folder.
    EXPECT_EQ(description.meshes,
              (std::vector<Attributes>{{{"pathType", "Relative"},
                                        {"filePath", "SceneGeometry/MedicalShapeData/footbones_mesh_0.obj"},
                                        {"material", "footbones_mat_0"}}}));
}

// Reads the bunny twice: once to check the written OBJ with Assimp, then again to see that the
// existing OBJ is kept.
TEST(ProcessModelRealData, BunnyFacesSurviveTheRoundTripAndASecondReadKeepsTheObj) {
    MORVANE_REQUIRE_SHARED_DATA();
    MorvaneTest::TempDir dir;
    MorvaneTest::BoxRecorder recorder;
    ProcessModelDockWidget dock;
    const std::string model = CopyShared(dir, "meshes/bunny.ply");
    MorvaneTest::CaptureLog([&] { MorvaneTest::ReadModel(dock, model); });
    EXPECT_TRUE(recorder.boxes.empty());
    const std::string obj = dir.file("bunny_mesh_0.obj");
    // Every face of the bunny is written as one 'f ' line: 69451.
    EXPECT_EQ(FaceLines(obj), 69451u);

    // The OBJ as another reader sees it.
    Assimp::Importer importer;
    // With no post-processing flags the importer reports faces as the file holds them, so a
    // polygon would be counted as other.
    const aiScene* scene = importer.ReadFile(obj, 0);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    size_t triangles = 0, others = 0, vertices = 0;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        // Each face counts as a triangle when it has three indices and as other otherwise.
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) (mesh->mFaces[f].mNumIndices == 3 ? triangles : others)++;
        vertices += mesh->mNumVertices;
    }
    EXPECT_EQ(triangles, 69451u);
    EXPECT_EQ(others, 0u);
    EXPECT_GT(vertices, 0u);

    const std::string before = MorvaneTest::ReadFile(obj);
    // Both content and write time are kept, to show that the second read does not write the OBJ
    // again.
    const fs::file_time_type written = fs::last_write_time(obj);
    const MorvaneTest::CapturedLog again = MorvaneTest::CaptureLog([&] { MorvaneTest::ReadModel(dock, model); });
    // The second read finds bunny_mesh_0.obj already there and only warns 'File Exists'.
    EXPECT_EQ(again.warnings, std::vector<std::string>{"File Exists"});
    EXPECT_EQ(fs::last_write_time(obj), written);
    EXPECT_EQ(MorvaneTest::ReadFile(obj), before);
    // The model is replaced, not added to: still one mesh.
    EXPECT_EQ(dock.m_ModelData.meshes.size(), 1u);
}
