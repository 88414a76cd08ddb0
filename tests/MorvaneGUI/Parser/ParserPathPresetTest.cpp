// The path preset document "Resources/Preset/PathPreset.xml" in the working folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <string>
#include <vector>

#include "ParserTestSupport.h"

using namespace MorvaneGUI;
using ParserTest::ParserFixture;
using Messages = std::vector<std::string>;

namespace {

// Relative path of the preset file, shared with ParserTest so this fixture's write and read
// helpers name the file the parser uses.
const std::string kPreset = ParserTest::kPathPreset;

}  // namespace

class PathPreset : public ParserFixture {
protected:
    void SetUp() override {
        ParserFixture::SetUp();
        // Removing the file makes each test start with no preset, the "Cannot open file" case.
        QFile::remove(path(QString::fromStdString(kPreset)));
    }
    bool readPreset() {
        bool ok = false;
        // The result travels through ok because CaptureLog returns the log; each call replaces
        // log.
        log = MorvaneTest::CaptureLog([&] { ok = parser.readPathPreset(); });
        return ok;
    }
};

TEST_F(PathPreset, MissingOrBrokenFileKeepsThePath) {
    // Neither a missing file nor an unclosed element changes defaultGeometryPath from "./".
    EXPECT_FALSE(readPreset());
    EXPECT_EQ(log.guiErrors, Messages{"Cannot open file"});
    EXPECT_EQ(parser.defaultGeometryPath, "./");

    write(kPreset, "<Path><SceneGeometryDefaultPath value=\"x\">");
    EXPECT_FALSE(readPreset());
    EXPECT_EQ(log.guiErrors, Messages{"The format of the Preset Path XML file is incorrect and please check the file"});
    EXPECT_EQ(parser.defaultGeometryPath, "./");
}

TEST_F(PathPreset, ReadingRules) {
    struct Case {
        const char* xml;
        const char* path;
        Messages errors;
    };
    // The rows show that the root tag is not checked, that attribute names are case-sensitive
    // (Value is ignored), that the last element with a value wins and a later one without a value
    // keeps it (/b), that an unknown sibling is logged without failing, and that an empty value is
    // stored as empty.
    const Case cases[] = {
        {"<Path/>", "./", {}},
        {"<Any><scenegeometrydefaultpath/></Any>", "./", {}},
        {"<Path><SceneGeometryDefaultPath Value=\"/data\"/></Path>", "./", {}},
        {"<Path><SceneGeometryDefaultPath value=\"/a\"/><SceneGeometryDefaultPath value=\"/b\"/>"
         "<SceneGeometryDefaultPath/></Path>",
         "/b",
         {}},
        {"<Path><Other/><SceneGeometryDefaultPath value=\"/c\"/></Path>",
         "/c",
         {"Unwanted tag name while parsering Preset Path: Other"}},
        {"<Path><SceneGeometryDefaultPath value=\"\"/></Path>", "", {}},
    };
    for (const Case& c : cases) {
        // The parser is reused, so the path is reset before each row.
        parser.defaultGeometryPath = "./";
        write(kPreset, c.xml);
        EXPECT_TRUE(readPreset()) << c.xml;
        EXPECT_EQ(parser.defaultGeometryPath.toStdString(), c.path) << c.xml;
        EXPECT_EQ(log.guiErrors, c.errors) << c.xml;
    }
}

TEST_F(PathPreset, WritingReplacesTheFile) {
    // The folder belongs to the installation and is not created.
    parser.defaultGeometryPath = "/assets";
    // With the folder gone the write fails.
    QDir(path("Resources")).removeRecursively();
    EXPECT_FALSE(parser.writePathPreset());

    // Neither the extra element nor the old value is kept: the whole file is replaced by exactly
    // the text below.
    write(kPreset, "<Path><Other/><SceneGeometryDefaultPath value=\"/old\"/></Path>");
    ASSERT_TRUE(parser.writePathPreset());
    EXPECT_EQ(read(kPreset),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Path>\n"
              "    <SceneGeometryDefaultPath value=\"/assets\"/>\n</Path>\n");
    // A separate parser reads the written file back.
    ParserScene other;
    EXPECT_TRUE(other.readPathPreset());
    EXPECT_EQ(other.defaultGeometryPath, "/assets");
}

TEST_F(PathPreset, LoadsCopyTheRootIntoThePreset) {
    // Loading a scene copies the preset's path into the scene preset's m_SceneGeometryDefaultPath.
    write(kPreset, "<Path><SceneGeometryDefaultPath value=\"/assets\"/></Path>");
    ASSERT_TRUE(load("<Scene/>"));
    EXPECT_EQ(preset().m_SceneGeometryDefaultPath, "/assets");
}
