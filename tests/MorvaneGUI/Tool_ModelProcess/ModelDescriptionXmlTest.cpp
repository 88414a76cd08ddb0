// The model description: its exact frame, how each texture kind, material
// combination and mesh is written in both path forms, and the description of a
// small textured model read through the tool.
#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Shape/ModelLoading.h"
#include "MorvaneGUI/Tool_ModelProcess/ModelDescriptionXml.h"
#include "MorvaneGUI/Tool_ModelProcess/ProcessModelDockWidget.h"
#include "ModelToolTestSupport.h"
#include "support/LogCapture.h"
#include "support/MessageBoxRecorder.h"
#include "support/TestSupport.h"

using namespace MorvaneGUI;
using MorvaneAlgorithm::ModelData;
using MorvaneAlgorithm::ModelMesh;
using MorvaneAlgorithm::ModelTexture;
using MorvaneTest::Attributes;
namespace fs = std::filesystem;

namespace {

// Writes the description with four-space indentation to a temporary file and parses it back;
// parsing ends before `dir` leaves scope, and the result holds only copied strings.
MorvaneTest::ModelDescription WriteAndRead(const ModelData& model, bool absolute) {
    MorvaneTest::TempDir dir;
    const std::string path = dir.file("description.xml");
    MorvaneTest::WriteFile(path, buildModelDescription(model, absolute).toByteArray(4).toStdString());
    return MorvaneTest::ReadModelDescription(path);
}

// A mesh with only its textures and file name; the first two arguments stay empty because only the
// description is tested.
ModelMesh MeshWith(const std::vector<ModelTexture>& textures, const std::string& file) {
    return ModelMesh({}, {}, textures, file);
}

}  // namespace

// With nothing in the model, both path forms are expected to give the same text: the three
// sections stay, each one empty.
TEST(ModelDescription, AnEmptyModelKeepsItsThreeSections) {
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<ModelData>\n"
        "    <Texture/>\n"
        "    <Material/>\n"
        "    <MedicalShapeData/>\n"
        "</ModelData>\n";
    for (bool absolute : {true, false}) {
        EXPECT_EQ(buildModelDescription(ModelData{}, absolute).toByteArray(4).toStdString(), expected) << absolute;
    }
}

TEST(ModelDescription, WritesEveryTextureKindMaterialTypeAndMesh) {
    ModelData model;
    model.name = "m";
    // In the absolute form this folder, with a slash added, prefixes every texture and mesh path.
    model.directory = "/data/models";
    // Kinds and types are compared without regard to case.
    const ModelTexture diffuseColor{0, "texture_diffuse", "m_texture_diffuse0", "", "CONST", {0.5f, 0.25f, 1.0f}};
    // An alpha kind keeps one channel: of this colour only '0.75' is written, without the fixed
    // six decimals of the three-channel values.
    const ModelTexture constantAlpha{1, "Texture_Alpha", "m_texture_alpha0", "", "const", {0.75f, 0.75f, 0.75f}};
    // A map type keeps its file path, which the chosen form prefixes.
    const ModelTexture specularMap{2, "texture_specular", "m_texture_specular0", "maps/s.png", "Map", {0, 0, 0}};
    const ModelTexture alphaMap{3, "texture_alpha", "m_texture_alpha1", "maps/s_alpha.png", "map", {0, 0, 0}};
    // A type that is neither constant nor map is written as a map, yet without pathType or
    // filePath.
    const ModelTexture otherKind{4, "texture_diffuse", "m_texture_diffuse1", "x.png", "procedural", {1, 1, 1}};
    model.loadedTextures = {diffuseColor, constantAlpha, specularMap, alphaMap, otherKind};
    // Each mesh picks one material combination: diffuse with specular gives DifSpecMixed, diffuse
    // alone Lambertian, specular alone Mirror, and neither gives no type at all.
    model.meshes = {
        MeshWith({diffuseColor, specularMap, alphaMap}, "m_mesh_0.obj"),
        MeshWith({diffuseColor, constantAlpha}, "m_mesh_1.obj"),
        MeshWith({specularMap}, "m_mesh_2.obj"),
        MeshWith({}, "m_mesh_3.obj"),
    };

    // Materials name textures, not files, so they are the same in both forms; alphaTexName is
    // always present and empty when a mesh has no alpha texture.
    const std::vector<Attributes> materials = {
        {{"name", "m_mat_0"}, {"type", "DifSpecMixed"}, {"diffTexName", "m_texture_diffuse0"},
         {"specTexName", "m_texture_specular0"}, {"alphaTexName", "m_texture_alpha1"}},
        {{"name", "m_mat_1"}, {"type", "Lambertian"}, {"diffTexName", "m_texture_diffuse0"},
         {"alphaTexName", "m_texture_alpha0"}},
        {{"name", "m_mat_2"}, {"type", "Mirror"}, {"specTexName", "m_texture_specular0"}, {"alphaTexName", ""}},
        {{"name", "m_mat_3"}, {"alphaTexName", ""}},
    };
    struct Form {
        bool absolute;
        const char* pathType;
        std::string prefix;
    };
    // The relative form replaces the model folder with the fixed prefix
    // SceneGeometry/MedicalShapeData/.
    for (const Form& form : {Form{true, "Absolute", "/data/models/"},
                             Form{false, "Relative", "SceneGeometry/MedicalShapeData/"}}) {
        SCOPED_TRACE(form.pathType);
        const MorvaneTest::ModelDescription description = WriteAndRead(model, form.absolute);
        const std::vector<Attributes> textures = {
            {{"name", "m_texture_diffuse0"}, {"type", "value"}, {"channel", "3"},
             {"value", "0.500000,0.250000,1.000000"}},
            {{"name", "m_texture_alpha0"}, {"type", "value"}, {"channel", "1"}, {"value", "0.75"}},
            {{"name", "m_texture_specular0"}, {"type", "map"}, {"channel", "3"}, {"pathType", form.pathType},
             {"filePath", form.prefix + "maps/s.png"}},
            {{"name", "m_texture_alpha1"}, {"type", "map"}, {"channel", "1"}, {"pathType", form.pathType},
             {"filePath", form.prefix + "maps/s_alpha.png"}},
            {{"name", "m_texture_diffuse1"}, {"type", "map"}, {"channel", "3"}},
        };
        EXPECT_EQ(description.textures, textures);
        EXPECT_EQ(description.materials, materials);
        std::vector<Attributes> meshes;
        // Mesh i is expected to refer to material m_mat_i, in the order of model.meshes.
        for (int i = 0; i < 4; ++i) {
            meshes.push_back({{"pathType", form.pathType},
                              {"filePath", form.prefix + "m_mesh_" + std::to_string(i) + ".obj"},
                              {"material", "m_mat_" + std::to_string(i)}});
        }
        EXPECT_EQ(description.meshes, meshes);
    }
}

// A one-triangle model "heart.study.obj" whose material has the diffuse image
// tex/skin.png and the specular colour 0.2, read through the tool.
class HeartModelTest : public ::testing::Test {
protected:
    // Writes the model with a skin image of `channels` (4: with alpha) and reads it.
    void readHeart(int channels) {
        fs::create_directories(dir.path() / "tex");
        // Only four channels give the image an alpha channel, and only then is the fill half
        // transparent (128).
        QImage skin(2, 2, channels == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
        skin.fill(QColor(200, 100, 50, channels == 4 ? 128 : 255));
        ASSERT_TRUE(skin.save(QString::fromStdString(dir.file("tex/skin.png"))));
        // The material has a diffuse image, so its Kd colour does not appear in the description,
        // and a constant specular colour of 0.2.
        MorvaneTest::WriteFile(dir.file("heart.mtl"), "newmtl skin\nKd 1 1 1\nKs 0.2 0.2 0.2\nmap_Kd tex/skin.png\n");
        MorvaneTest::WriteFile(dir.file("heart.study.obj"),
                               "mtllib heart.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
                               "usemtl skin\nf 1/1 2/2 3/3\n");
        // Only errors are required to be absent; warnings may be logged.
        const MorvaneTest::CapturedLog log =
            MorvaneTest::CaptureLog([&] { MorvaneTest::ReadModel(dock, dir.file("heart.study.obj")); });
        EXPECT_TRUE(log.errors.empty()) << log.text;
        EXPECT_TRUE(recorder.boxes.empty());
    }

    MorvaneTest::ModelDescription save(bool absolute) {
        // Each form writes its own file name, so saving both forms in one test does not meet the
        // tool's refusal to overwrite an existing description.
        const std::string name = absolute ? "absolute" : "relative";
        MorvaneTest::CaptureLog([&] { MorvaneTest::SaveDescription(dock, dir.file("out"), name, absolute); });
        return MorvaneTest::ReadModelDescription(dir.file("out/" + name + ".xml"));
    }

    MorvaneTest::TempDir dir;
    MorvaneTest::BoxRecorder recorder;
    // Declared last, the dock is destroyed before the recorder and the folder it writes into.
    ProcessModelDockWidget dock;
};

TEST_F(HeartModelTest, DescribesTheImageTheColourAndTheAlphaImageInBothForms) {
    readHeart(4);
    // The model name drops everything from the first dot: 'heart.study.obj' gives 'heart', not
    // 'heart.study'.
    EXPECT_EQ(dock.m_ModelData.name, "heart");
    // A four-channel image has its alpha split out beside it as tex/skin_alpha.png.
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "tex/skin_alpha.png"));
    const std::string obj = MorvaneTest::ReadFile(dir.file("heart_mesh_0.obj"));
    // The mesh is rewritten as heart_mesh_0.obj in the model's folder, and its faces gain a normal
    // index: '1/1' becomes '1/1/1'.
    EXPECT_NE(obj.find("\nf 1/1/1 2/2/2 3/3/3\n"), std::string::npos) << obj;

    struct Form {
        bool absolute;
        const char* pathType;
        std::string prefix;
    };
    // In the absolute form the prefix is the model's own folder.
    for (const Form& form : {Form{true, "Absolute", dir.path().string() + "/"},
                             Form{false, "Relative", "SceneGeometry/MedicalShapeData/"}}) {
        SCOPED_TRACE(form.pathType);
        const MorvaneTest::ModelDescription description = save(form.absolute);
        // Diffuse comes from the map_Kd image, specular from the Ks value and alpha from the
        // split-out image; each image keeps its path relative to the model.
        const std::vector<Attributes> textures = {
            {{"name", "heart_texture_diffuse0"}, {"type", "map"}, {"channel", "3"}, {"pathType", form.pathType},
             {"filePath", form.prefix + "tex/skin.png"}},
            {{"name", "heart_texture_specular0"}, {"type", "value"}, {"channel", "3"},
             {"value", "0.200000,0.200000,0.200000"}},
            {{"name", "heart_texture_alpha0"}, {"type", "map"}, {"channel", "1"}, {"pathType", form.pathType},
             {"filePath", form.prefix + "tex/skin_alpha.png"}},
        };
        EXPECT_EQ(description.textures, textures);
        EXPECT_EQ(description.materials,
                  (std::vector<Attributes>{{{"name", "heart_mat_0"}, {"type", "DifSpecMixed"},
                                            {"diffTexName", "heart_texture_diffuse0"},
                                            {"specTexName", "heart_texture_specular0"},
                                            {"alphaTexName", "heart_texture_alpha0"}}}));
        EXPECT_EQ(description.meshes, (std::vector<Attributes>{{{"pathType", form.pathType},
                                                                 {"filePath", form.prefix + "heart_mesh_0.obj"},
                                                                 {"material", "heart_mat_0"}}}));
    }
}

// Without an alpha channel no alpha image is written, and the alpha texture becomes the constant
// '1'.
TEST_F(HeartModelTest, AnImageWithoutAlphaGivesTheConstantAlpha) {
    readHeart(3);
    EXPECT_FALSE(fs::exists(dir.path() / "tex/skin_alpha.png"));
    const MorvaneTest::ModelDescription description = save(false);
    ASSERT_EQ(description.textures.size(), 3u);
    EXPECT_EQ(description.textures[2], (Attributes{{"name", "heart_texture_alpha0"},
                                                   {"type", "value"},
                                                   {"channel", "1"},
                                                   {"value", "1"}}));
    ASSERT_EQ(description.materials.size(), 1u);
    EXPECT_EQ(description.materials[0].at("alphaTexName"), "heart_texture_alpha0");
}
