// The model tool's control dock: its controls, when the outputs can be reached,
// the refusals of reading and writing, and the written description's file.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QGroupBox>
#include <QPushButton>

#include <filesystem>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Utility/ScopedWorkingDirectory.h"
#include "MorvaneGUI/Tool_ModelProcess/ProcessModelDockWidget.h"
#include "ModelToolTestSupport.h"
#include "support/ControlListing.h"
#include "support/LogCapture.h"
#include "support/MessageBoxRecorder.h"
#include "support/TestSupport.h"

using namespace MorvaneGUI;
using MorvaneTest::ShownBox;
namespace fs = std::filesystem;

namespace {

// Boxes are compared as kind, title and text; a missing file, a folder and an empty path all give
// this same input box.
const ShownBox kInputError{"error", "Input Error", "Input Folder does not exist."};
const ShownBox kLoadError{"error", "Load Error", "Model not loaded correctly."};
// Shown after each written description.
const ShownBox kSaved{"info", "Save Successfully", "Xml saved Successfully."};

// A one-triangle OBJ without material file.
std::string WriteTriangle(const MorvaneTest::TempDir& dir, const std::string& name) {
    // No mtllib line, so the model has no material file.
    const std::string path = dir.file(name);
    MorvaneTest::WriteFile(path, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    return path;
}

// The recorder is declared before the dock, so it is in place for the dock's whole life.
class ProcessModelDockTest : public ::testing::Test {
protected:
    // Reads `path` and answers what was shown and logged.
    MorvaneTest::CapturedLog read(const std::string& path) {
        // Cleared first, so each read is compared only with the boxes it shows itself.
        recorder.boxes.clear();
        return MorvaneTest::CaptureLog([&] { MorvaneTest::ReadModel(dock, path); });
    }
    // The save buttons are listed under the output group, so its enabled state decides whether
    // they can be pressed.
    bool outputsEnabled() const { return dock.m_Parts.outputGroup->isEnabled(); }

    MorvaneTest::TempDir dir;
    MorvaneTest::BoxRecorder recorder;
    ProcessModelDockWidget dock;
};

}  // namespace

TEST_F(ProcessModelDockTest, OffersTheInputAndTheDisabledOutputs) {
    EXPECT_EQ(dock.windowTitle(), QStringLiteral("Process Model"));
    EXPECT_EQ(dock.features(), QDockWidget::DockWidgetMovable);
    EXPECT_EQ(dock.minimumWidth(), 220);
    std::vector<std::string> lines;
    MorvaneTest::ListControls(dock.m_Parts.layout, lines);
    const std::vector<std::string> expected = {
        "== Input Paths",  "Input File Path ''",          "[Read Model]",
        "== Output Paths", "Output Dir 'Save/MeshData'", "Output File Path 'sample'",
        "[To Xml (Absolute)]", "[To Xml (Relative)]",
    };
    EXPECT_EQ(lines, expected);
    // Before any read the outputs are disabled.
    EXPECT_FALSE(outputsEnabled());
}

TEST_F(ProcessModelDockTest, OnlyAReadOfAnExistingFileEnablesTheOutputs) {
    const std::string triangle = WriteTriangle(dir, "triangle.obj");
    MorvaneTest::WriteFile(dir.file("broken.ply"), "ply\nformat nonsense\n");
    // A folder with an .obj name, so the input check must tell the kind of entry apart, not just
    // the name.
    fs::create_directory(dir.path() / "folder.obj");
    struct Step {
        const char* what;
        std::string path;
        std::vector<ShownBox> boxes;
        bool enabled;
        size_t meshes;
    };
    // Each step follows the one before it.
    const Step steps[] = {
        {"a file that does not exist", dir.file("missing.obj"), {kInputError}, false, 0},
        {"a readable model", triangle, {}, true, 1},
        {"a folder", dir.file("folder.obj"), {kInputError}, false, 1},
        {"the model again", triangle, {}, true, 1},
        {"a file the importer cannot read", dir.file("broken.ply"), {kLoadError}, true, 0},
        {"an empty path", "", {kInputError}, false, 0},
    };
    // Read in order: a failed input check disables the outputs but keeps the last model (the
    // folder step still has 1 mesh), while a failed load keeps them enabled and leaves 0 meshes,
    // which the empty path then keeps.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const MorvaneTest::CapturedLog log = read(step.path);
        EXPECT_EQ(recorder.boxes, step.boxes);
        std::vector<std::string> guiErrors;
        // Every box's text is also expected to be logged as a GUI error, in the same order.
        for (const ShownBox& box : step.boxes) guiErrors.push_back(box.text);
        EXPECT_EQ(log.guiErrors, guiErrors);
        EXPECT_EQ(outputsEnabled(), step.enabled);
        EXPECT_EQ(dock.m_ModelData.meshes.size(), step.meshes);
    }
}

TEST_F(ProcessModelDockTest, AModelWithoutMeshesIsReportedButCanStillBeDescribed) {
    // Only a comment: the file reads as a model with no meshes.
    MorvaneTest::WriteFile(dir.file("empty.obj"), "# nothing but a comment\n");
    const MorvaneTest::CapturedLog log = read(dir.file("empty.obj"));
    EXPECT_EQ(recorder.boxes, std::vector<ShownBox>{kLoadError});
    // A load error here still leaves the outputs enabled.
    ASSERT_TRUE(outputsEnabled());
    recorder.boxes.clear();
    MorvaneTest::CaptureLog([&] { MorvaneTest::SaveDescription(dock, dir.file("out"), "empty", true); });
    EXPECT_EQ(recorder.boxes, std::vector<ShownBox>{kSaved});
    const MorvaneTest::ModelDescription description = MorvaneTest::ReadModelDescription(dir.file("out/empty.xml"));
    // All three sections are written, each empty.
    EXPECT_TRUE(description.textures.empty() && description.materials.empty() && description.meshes.empty());
}

TEST_F(ProcessModelDockTest, TheDefaultTargetIsMadeOnceAndNeverReplaced) {
    const std::string triangle = WriteTriangle(dir, "triangle.obj");
    MorvaneTest::TempDir cwd;
    // The default folder Save/MeshData is relative, so it lands in this fresh working directory.
    MorvaneTest::ScopedWorkingDirectory inside(cwd.path());
    // Before a read the output buttons cannot be pressed.
    dock.m_SaveAbsoluteButton->click();
    // The disabled button did nothing, not even create the default folder.
    EXPECT_FALSE(fs::exists(cwd.path() / "Save"));
    read(triangle);

    recorder.boxes.clear();
    MorvaneTest::CaptureLog([&] { dock.m_SaveAbsoluteButton->click(); });
    EXPECT_EQ(recorder.boxes, std::vector<ShownBox>{kSaved});
    const fs::path written = cwd.path() / "Save/MeshData/sample.xml";
    ASSERT_TRUE(fs::is_regular_file(written));
    const std::string first = MorvaneTest::ReadFile(written.string());
    // The absolute form gives the mesh written beside the model, not one in the working directory.
    EXPECT_EQ(MorvaneTest::ReadModelDescription(written.string()).meshes.at(0).at("filePath"),
              dir.file("triangle_mesh_0.obj"));

    // With sample.xml already there, both forms refuse; the box text ends '[sample.xml].' while
    // the log has ': [sample.xml].'.
    for (QPushButton* button : {dock.m_SaveAbsoluteButton, dock.m_SaveRelativeButton}) {
        recorder.boxes.clear();
        const MorvaneTest::CapturedLog log = MorvaneTest::CaptureLog([&] { button->click(); });
        EXPECT_EQ(recorder.boxes,
                  (std::vector<ShownBox>{{"error", "Input Folder",
                                          "It is mandatory not to overwrite file with the same name.[sample.xml]."}}));
        EXPECT_EQ(log.guiErrors,
                  std::vector<std::string>{"It is mandatory not to overwrite file with the same name: [sample.xml]."});
        // The first description is left byte for byte.
        EXPECT_EQ(MorvaneTest::ReadFile(written.string()), first);
    }
}

TEST_F(ProcessModelDockTest, TargetsThatCannotBeWrittenAreRefused) {
    read(WriteTriangle(dir, "triangle.obj"));
    MorvaneTest::WriteFile(dir.file("plain-file"), "x");
    struct Case {
        const char* what;
        std::string folder;
        std::string name;
        ShownBox box;
        std::string logged;
    };
    // A folder below a plain file cannot be created and gives an Output Error; a name holding a
    // missing subfolder passes the folder check but fails the write.
    const Case cases[] = {
        {"folder below a file", dir.file("plain-file/sub"), "sample",
         {"error", "Output Error", "Input Folder does not exist."}, "Folder creation failed."},
        {"name in a missing folder", dir.file("out"), "missing/sample",
         {"error", "Save Error", "Cannot write to xml file."}, "Cannot write to xml file."},
    };
    // out exists, so the second case reaches the write.
    fs::create_directory(dir.path() / "out");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder.boxes.clear();
        const MorvaneTest::CapturedLog log =
            MorvaneTest::CaptureLog([&] { MorvaneTest::SaveDescription(dock, c.folder, c.name, false); });
        EXPECT_EQ(recorder.boxes, std::vector<ShownBox>{c.box});
        EXPECT_EQ(log.guiErrors, std::vector<std::string>{c.logged});
    }
    // Neither refusal left a file in out.
    EXPECT_TRUE(fs::is_empty(dir.path() / "out"));
}

TEST_F(ProcessModelDockTest, ABareFileNameIsReadFromTheWorkingDirectory) {
    WriteTriangle(dir, "triangle.obj");
    MorvaneTest::ScopedWorkingDirectory inside(dir.path());
    const MorvaneTest::CapturedLog log = read("triangle.obj");
    EXPECT_TRUE(log.errors.empty()) << log.text;
    EXPECT_TRUE(recorder.boxes.empty());
    // The mesh is written beside the model, here in the working directory.
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "triangle_mesh_0.obj"));
    MorvaneTest::CaptureLog([&] { MorvaneTest::SaveDescription(dock, "out", "bare", true); });
    // The absolute form spells out the bare name against the current directory.
    EXPECT_EQ(MorvaneTest::ReadModelDescription(dir.file("out/bare.xml")).meshes.at(0).at("filePath"),
              fs::current_path().string() + "/triangle_mesh_0.obj");
}
