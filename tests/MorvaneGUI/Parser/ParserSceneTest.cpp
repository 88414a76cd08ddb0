// Loading, saving and renaming scene documents, and their Camera, Film and
// Visualizer elements.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <string>
#include <vector>

#include "ParserTestSupport.h"

using namespace MorvaneAlgorithm;
using namespace MorvaneGUI;
using ParserTest::ParserFixture;
using ParserTest::scene;
using Messages = std::vector<std::string>;

namespace {

// Tests drive a ParserScene through the shared ParserFixture: load() parses a document text,
// preset() returns the preset it built, and the captured log and the warning recorder hold what
// was reported. The load tests cover name matching, the path strings set on the parser and preset,
// failure messages, the nesting limit and how the root's children are walked. The save tests send
// every Camera, Film and Visualizer setting through saveAll and read it back with a fresh
// ParserScene. The rename tests check when renameScene moves, copies or refuses files, and that a
// refusal changes no file and no name. kUnwanted is the logged prefix for an unknown element,
// followed by its tag name or by nothing for a node that has no name.
const std::string kUnwanted = "Unwanted tag name while parsering Scene Xml: ";

// Every attribute of the three elements away from its default.
void setNonDefaults(ScenePreset& p) {
    // Booleans are negated, so each differs from its incoming value. The numbers (12.5, -33.25,
    // 300.75, 0.0625, 2.75 and so on) are exact in binary floating point, so the exact EXPECT_EQ
    // in expectSameSettings still holds after a trip through text.
    CameraPreset& c = p.m_CameraPreset;
    c.CameraType = ProjectionType::Orthographic;
    c.Exposure = 0.25f;
    c.PixelJittering = !c.PixelJittering;
    c.rotateXY = float2{12.5f, -33.25f};
    c.translate = float3{1.5f, -2.0f, 300.75f};
    c.Fov = 42.0f;
    c.OrthoScale = 3.5f;
    c.LensRadius = 0.125f;
    c.FocalDistance = 17.0f;
    c.BackgroundLensRadius = 0.0625f;
    FilmPreset& f = p.m_FilmPreset;
    f.width = 640;
    f.height = 360;
    f.type = FilmType::GBuffers;
    VisualizerPreset& v = p.m_VisualizerPreset;
    v.VisualizerType = VisualizerType::NullScattering;
    v.device = "CPU";
    v.maxScattering = 77;
    v.SppOneFrame = 3;
    // The mode is stored per visualizer type. Because the type was set to NullScattering just
    // above, expectSameSettings compares it only through GetVisualizerModeName, not field by
    // field.
    v.NullScatteringMode = 2;
    v.usingAmbientOcclusion = !v.usingAmbientOcclusion;
    v.AmbientOcclusionMode = AmbientOcclusionMode::LightShading;
    v.usingGradientBasedShading = !v.usingGradientBasedShading;
    v.isShowSlice = !v.isShowSlice;
    v.Axis = 2;
    v.Interval = 9;
    v.ShowMacroCellMaxDensity = !v.ShowMacroCellMaxDensity;
    v.MaxDensityScale = 2.75f;
    v.StepLengthBenchMark = 0.375f;
    v.sampling = 0.5f;
    v.shadow = 1.25f;
    v.rayMarchingJittering = !v.rayMarchingJittering;
}

// Compares every setting that setNonDefaults changes, using exact float equality. It leaves out
// the scene path strings and the shape groups, so presets loaded from different files or folders
// can still match.
void expectSameSettings(const ScenePreset& a, const ScenePreset& b) {
    const CameraPreset& c = a.m_CameraPreset;
    const CameraPreset& d = b.m_CameraPreset;
    EXPECT_EQ(c.CameraType, d.CameraType);
    EXPECT_EQ(c.Exposure, d.Exposure);
    EXPECT_EQ(c.PixelJittering, d.PixelJittering);
    EXPECT_EQ(c.rotateXY.x, d.rotateXY.x);
    EXPECT_EQ(c.rotateXY.y, d.rotateXY.y);
    EXPECT_EQ(c.translate.x, d.translate.x);
    EXPECT_EQ(c.translate.y, d.translate.y);
    EXPECT_EQ(c.translate.z, d.translate.z);
    EXPECT_EQ(c.Fov, d.Fov);
    EXPECT_EQ(c.OrthoScale, d.OrthoScale);
    EXPECT_EQ(c.LensRadius, d.LensRadius);
    EXPECT_EQ(c.FocalDistance, d.FocalDistance);
    EXPECT_EQ(c.BackgroundLensRadius, d.BackgroundLensRadius);
    EXPECT_EQ(a.m_FilmPreset.width, b.m_FilmPreset.width);
    EXPECT_EQ(a.m_FilmPreset.height, b.m_FilmPreset.height);
    EXPECT_EQ(a.m_FilmPreset.type, b.m_FilmPreset.type);
    const VisualizerPreset& v = a.m_VisualizerPreset;
    const VisualizerPreset& w = b.m_VisualizerPreset;
    EXPECT_EQ(v.VisualizerType, w.VisualizerType);
    EXPECT_EQ(v.device, w.device);
    EXPECT_EQ(v.maxScattering, w.maxScattering);
    EXPECT_EQ(v.SppOneFrame, w.SppOneFrame);
    EXPECT_EQ(v.GetVisualizerModeName(), w.GetVisualizerModeName());
    EXPECT_EQ(v.usingAmbientOcclusion, w.usingAmbientOcclusion);
    EXPECT_EQ(v.AmbientOcclusionMode, w.AmbientOcclusionMode);
    EXPECT_EQ(v.usingGradientBasedShading, w.usingGradientBasedShading);
    EXPECT_EQ(v.isShowSlice, w.isShowSlice);
    EXPECT_EQ(v.Axis, w.Axis);
    EXPECT_EQ(v.Interval, w.Interval);
    EXPECT_EQ(v.ShowMacroCellMaxDensity, w.ShowMacroCellMaxDensity);
    EXPECT_EQ(v.MaxDensityScale, w.MaxDensityScale);
    EXPECT_EQ(v.StepLengthBenchMark, w.StepLengthBenchMark);
    EXPECT_EQ(v.sampling, w.sampling);
    EXPECT_EQ(v.shadow, w.shadow);
    EXPECT_EQ(v.rayMarchingJittering, w.rayMarchingJittering);
}

}  // namespace

class SceneLoad : public ParserFixture {};

// Element and attribute names match in any case: lowercase scene and fov, uppercase VALUE, FILM
// and WIDTH all take effect. A root named Whatever is read like Scene.
TEST_F(SceneLoad, NamesAndAttributesMatchInAnyCaseUnderAnyRoot) {
    ASSERT_TRUE(load("<scene><camera><fov VALUE=\"30\"/></camera></scene>"));
    EXPECT_EQ(preset().m_CameraPreset.Fov, 30.0f);
    EXPECT_TRUE(load("<Whatever><FILM><Resolution WIDTH=\"12\"/></FILM></Whatever>"));
    EXPECT_EQ(preset().m_FilmPreset.width, 12u);
}

// sceneFilePath is given with a ".." segment. The directory is compared by canonical path, so the
// check holds however it is spelled. sceneFilePath is rebuilt as sceneDirectory, "/" and the file
// name, and the preset's three path strings mirror the parser's.
TEST_F(SceneLoad, SetsTheSceneStringsAndTheAssetRoot) {
    QDir().mkpath(path("sub"));
    parser.sceneFilePath = "sub/../sub/s.xml";
    write("sub/s.xml", scene(""));
    ASSERT_TRUE(parser.loadSceneXml());
    const QString absolute = QFileInfo(path("sub")).absoluteFilePath();
    EXPECT_EQ(parser.sceneFileName, "s.xml");
    EXPECT_EQ(QFileInfo(parser.sceneDirectory).canonicalFilePath(), QFileInfo(absolute).canonicalFilePath());
    EXPECT_EQ(parser.sceneFilePath, parser.sceneDirectory + "/s.xml");
    EXPECT_EQ(preset().m_SceneFilePath, parser.sceneFilePath.toStdString());
    EXPECT_EQ(preset().m_SceneFileName, "s.xml");
    EXPECT_EQ(preset().m_SceneDir, parser.sceneDirectory.toStdString());
    // No path preset in the working folder: the root stays "./".
    EXPECT_EQ(preset().m_SceneGeometryDefaultPath, "./");
}

// The parser holds its preset by pointer. A second load installs a new preset at defaults instead
// of updating the old one, and the earlier preset, still reached through `first`, keeps its Fov of
// 20.
TEST_F(SceneLoad, EachLoadMakesANewPreset) {
    ASSERT_TRUE(load(scene("<Camera><Fov value=\"20\"/></Camera>")));
    const auto first = parser.scenePreset;
    ASSERT_TRUE(load(scene("")));
    EXPECT_NE(parser.scenePreset, first);
    EXPECT_EQ(first->m_CameraPreset.Fov, 20.0f);
    EXPECT_EQ(preset().m_CameraPreset.Fov, CameraPreset().Fov);
}

// loadSceneXmlFile fills a preset the caller owns. An unknown Film child makes it return false,
// but the Camera values and file name are already stored. A missing file also returns false and
// leaves the earlier Fov of 12 unchanged.
TEST_F(SceneLoad, FileLoaderFillsTheCallersPreset) {
    write("s.xml", scene("<Camera><Fov value=\"12\"/></Camera><Film><Odd/></Film>"));
    ScenePreset target;
    bool ok = true;
    log = MorvaneTest::CaptureLog([&] { ok = loadSceneXmlFile(path("s.xml"), target); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(log.guiErrors, Messages{kUnwanted + "Odd"});
    EXPECT_EQ(target.m_CameraPreset.Fov, 12.0f);
    EXPECT_EQ(target.m_SceneFileName, "s.xml");
    log = MorvaneTest::CaptureLog([&] { ok = loadSceneXmlFile(path("missing.xml"), target); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(target.m_CameraPreset.Fov, 12.0f);
}

// Each failure path logs exactly one GUI error: an empty path, a file that cannot be opened (the
// message carries the path as file() spells it), and malformed XML, where the unclosed Camera gets
// the generic format message.
TEST_F(SceneLoad, FailuresLogTheirMessages) {
    parser.sceneFilePath = "";
    auto captured = MorvaneTest::CaptureLog([&] { EXPECT_FALSE(parser.loadSceneXml()); });
    EXPECT_EQ(captured.guiErrors, Messages{"(filePath == \"\")"});

    parser.sceneFilePath = path("missing.xml");
    captured = MorvaneTest::CaptureLog([&] { EXPECT_FALSE(parser.loadSceneXml()); });
    EXPECT_EQ(captured.guiErrors, Messages{"Cannot open file " + file("missing.xml")});

    EXPECT_FALSE(load("<Scene><Camera></Scene>"));
    EXPECT_EQ(log.guiErrors, Messages{"The format of the Scene XML file is incorrect and please check the file"});
}

// Documents nested deeper than 256 levels are refused before any tree is built. This holds for the
// scene itself, for the geometry and data-mapper documents it names, and for the path preset. Each
// refusal logs the depth message, then that document's own format message, and leaves earlier
// state as it was.
TEST_F(SceneLoad, DeeplyNestedDocumentsAreRefusedBeforeTheyAreBuilt) {
    // `levels` elements, each inside the one before.
    const auto nested = [](int levels) {
        std::string text;
        for (int i = 0; i < levels; ++i) text += "<a>";
        for (int i = 0; i < levels; ++i) text += "</a>";
        return text;
    };
    const std::string tooDeep = "The XML document nests its elements deeper than 256 levels";
    // Built as a tree, a document this deep takes minutes and overflows the stack.
    const std::string deep = nested(200000);

    ASSERT_TRUE(load(scene("<Camera><Fov value=\"20\"/></Camera>")));
    // A refused load keeps the preset pointer from the last good load instead of installing a
    // partial one.
    const auto previous = parser.scenePreset;
    EXPECT_FALSE(load(scene(deep)));
    EXPECT_EQ(log.guiErrors, (Messages{tooDeep, "The format of the Scene XML file is incorrect and please check the file"}));
    EXPECT_EQ(parser.scenePreset, previous);
    EXPECT_EQ(previous->m_CameraPreset.Fov, 20.0f);

    // The separate documents a scene names, and the path preset.
    write("geo.xml", "<SceneGeometry>" + deep + "</SceneGeometry>");
    // The scene text itself is shallow. The refusal comes from the geometry document it names, so
    // the format message names the Geometry file.
    EXPECT_FALSE(load(scene("<SceneGeometry><GeometryFileName value=\"geo.xml\"/></SceneGeometry>")));
    EXPECT_EQ(log.guiErrors,
              (Messages{tooDeep, "The format of the Geometry XML file is incorrect and please check the file"}));
    write("dm.xml", "<DataMapper>" + deep + "</DataMapper>");
    EXPECT_FALSE(load(scene("<DataMapper><DataMapperFileName value=\"dm.xml\"/></DataMapper>")));
    EXPECT_EQ(log.guiErrors,
              (Messages{tooDeep, "The format of the DataMapper XML file is incorrect and please check the file"}));
    write(ParserTest::kPathPreset, "<Path>" + deep + "</Path>");
    // Set before the read, so the check below shows that a refused path preset assigns nothing.
    parser.defaultGeometryPath = "/kept";
    bool read = true;
    log = MorvaneTest::CaptureLog([&] { read = parser.readPathPreset(); });
    EXPECT_FALSE(read);
    EXPECT_EQ(log.guiErrors,
              (Messages{tooDeep, "The format of the Preset Path XML file is incorrect and please check the file"}));
    EXPECT_EQ(parser.defaultGeometryPath, "/kept");

    // The limit itself: Scene, Camera and Fov hold 253 more levels.
    ASSERT_TRUE(load(scene("<Camera><Fov value=\"30\">" + nested(253) + "</Fov></Camera>")));
    EXPECT_EQ(preset().m_CameraPreset.Fov, 30.0f);
    // Scene, Camera and Fov plus 254 gives 257 levels, one past the 256 that the 253 case just
    // reached. Only the first logged message is checked here.
    EXPECT_FALSE(load(scene("<Camera><Fov value=\"30\">" + nested(254) + "</Fov></Camera>")));
    EXPECT_EQ(log.guiErrors.front(), tooDeep);
}

TEST_F(SceneLoad, WalkRulesForTheRootsChildren) {
    // A comment first is an unwanted tag without a name.
    EXPECT_FALSE(load(scene("<!-- c --><Camera><Fov value=\"30\"/></Camera>")));
    EXPECT_EQ(log.guiErrors, Messages{kUnwanted});
    // The Camera after the leading comment is not read either, so Fov stays at its default.
    EXPECT_EQ(preset().m_CameraPreset.Fov, CameraPreset().Fov);

    // Later comments are skipped.
    EXPECT_TRUE(load(scene("<Film/><!-- c --><Camera><Fov value=\"30\"/></Camera>")));
    EXPECT_EQ(preset().m_CameraPreset.Fov, 30.0f);

    // After a failure known elements are skipped, unknown ones still reported.
    EXPECT_FALSE(load(scene("<Bogus/><Camera><Fov value=\"30\"/></Camera><Other/>")));
    EXPECT_EQ(log.guiErrors, (Messages{kUnwanted + "Bogus", kUnwanted + "Other"}));
    // Camera comes after the first failure, so its Fov of 30 is skipped, while Other after it is
    // still reported.
    EXPECT_EQ(preset().m_CameraPreset.Fov, CameraPreset().Fov);

    // An unknown child fails its element, whose other children are still read.
    EXPECT_FALSE(load(scene("<Camera><!-- c --><Fov value=\"31\"/><Odd/></Camera><Film><type value=\"GBuffers\"/></Film>")));
    // The same rules hold inside Camera. The leading comment and Odd are both reported, yet Fov 31
    // after the comment is still read.
    EXPECT_EQ(log.guiErrors, (Messages{kUnwanted, kUnwanted + "Odd"}));
    EXPECT_EQ(preset().m_CameraPreset.Fov, 31.0f);
    // Film follows the failed Camera at root level, so it is skipped and its type stays RGB
    // instead of GBuffers.
    EXPECT_EQ(preset().m_FilmPreset.type, FilmType::RGB);
}

// A bare root leaves every compared setting at its constructed default. The geometry root is still
// filled, with "./" when no path preset is found.
TEST_F(SceneLoad, OnlyARootKeepsEveryDefault) {
    ASSERT_TRUE(load("<Scene/>"));
    ScenePreset defaults;
    defaults.m_SceneGeometryDefaultPath = "./";
    expectSameSettings(preset(), defaults);
}

TEST_F(SceneLoad, CameraElement) {
    // rotateXY takes two numbers, so three fail the element with the count message. Neither
    // translate from the same tag nor the Fov after it is applied.
    EXPECT_FALSE(load(scene("<Camera><ToWorld rotateXY=\"1,2,3\" translate=\"4,5,6\"/><Fov value=\"50\"/></Camera>")));
    EXPECT_EQ(log.guiErrors, Messages{"Incorrect number of data loads"});
    const CameraPreset defaults;
    EXPECT_EQ(preset().m_CameraPreset.rotateXY.x, defaults.rotateXY.x);
    EXPECT_EQ(preset().m_CameraPreset.translate.z, defaults.translate.z);
    EXPECT_EQ(preset().m_CameraPreset.Fov, defaults.Fov);

    // translate alone is accepted, and the rotateXY left out keeps its default.
    ASSERT_TRUE(load(scene("<Camera><ToWorld translate=\"4,5,6\"/></Camera>")));
    EXPECT_EQ(preset().m_CameraPreset.translate.y, 5.0f);
    EXPECT_EQ(preset().m_CameraPreset.rotateXY.y, defaults.rotateXY.y);

    struct Case {
        const char* xml;
        int32_t type;
        bool jitter;
    };
    // Only the full word "orthographic" selects type 1, and only "on" in any case turns jittering
    // on. "ortho", "true" and "yes" fall back to 0 and false without logging an error.
    for (const Case& c : {Case{"<CameraType value=\"orthographic\"/><PixelJittering value=\"oN\"/>", 1, true},
                          Case{"<CameraType value=\"ortho\"/><PixelJittering value=\"true\"/>", 0, false},
                          Case{"<CameraType value=\"Perspective\"/><PixelJittering value=\"yes\"/>", 0, false}}) {
        ASSERT_TRUE(load(scene(std::string("<Camera>") + c.xml + "</Camera>")));
        EXPECT_EQ(preset().m_CameraPreset.CameraType, c.type) << c.xml;
        EXPECT_EQ(preset().m_CameraPreset.PixelJittering, c.jitter) << c.xml;
    }

    // Letters read as 0 silently; a second Camera overwrites what it names.
    ASSERT_TRUE(load(scene("<Camera><Exposure value=\"abc\"/><Fov value=\"10\"/><LensRadius value=\"2\"/></Camera>"
                           "<Camera><Fov value=\"nan\"/></Camera>")));
    // Letters and "nan" read as 0 with no error: Exposure "abc" gives 0, and the second Camera's
    // Fov "nan" replaces 10 with 0. LensRadius 2 from the first Camera stays, since the second
    // Camera does not name it.
    EXPECT_TRUE(log.guiErrors.empty());
    EXPECT_EQ(preset().m_CameraPreset.Exposure, 0.0f);
    EXPECT_EQ(preset().m_CameraPreset.Fov, 0.0f);
    EXPECT_EQ(preset().m_CameraPreset.LensRadius, 2.0f);
}

TEST_F(SceneLoad, FilmElement) {
    struct Case {
        const char* xml;
        uint64_t width;
        int32_t type;
    };
    // Width 12.5 is not an integer and reads as 0, while " 800 " with spaces reads as 800. The
    // type matches "gbuffers" in any case (1), but "GBuffer" falls back to 0.
    for (const Case& c : {Case{"<Resolution width=\"12.5\" height=\"7\"/><type value=\"gbuffers\"/>", 0, 1},
                          Case{"<Resolution width=\" 800 \"/><type value=\"GBuffer\"/>", 800, 0},
                          Case{"<type value=\"RGB\"/>", FilmPreset().width, 0}}) {
        ASSERT_TRUE(load(scene(std::string("<Film>") + c.xml + "</Film>")));
        EXPECT_EQ(preset().m_FilmPreset.width, c.width) << c.xml;
        EXPECT_EQ(preset().m_FilmPreset.type, c.type) << c.xml;
        // Loading a width leaves PendingWidth at its default every time.
        EXPECT_EQ(preset().m_FilmPreset.PendingWidth, FilmPreset().PendingWidth);
    }
}

TEST_F(SceneLoad, VisualizerElement) {
    // The mode is resolved against the type in force when it is met.
    ASSERT_TRUE(load(scene("<Visualizer><VisualizerMode value=\"SingleScattering\"/>"
                           "<VisualizerType type=\"NullScattering\"/></Visualizer>")));
    const VisualizerPreset& v = preset().m_VisualizerPreset;
    EXPECT_EQ(v.VisualizerType, VisualizerType::NullScattering);
    // The mode met before VisualizerType went to the type in force at that point, stored in
    // RayCastingMode as 2. The later type change does not move it, so NullScatteringMode keeps its
    // default.
    EXPECT_EQ(v.RayCastingMode, 2);
    EXPECT_EQ(v.NullScatteringMode, VisualizerPreset().NullScatteringMode);

    ASSERT_TRUE(load(scene("<Visualizer><VisualizerType type=\"kroessinglescattering\" device=\"gpu\" "
                           "maxScattering=\"-3\" SppOneFrame=\"x\"/><VisualizerMode value=\"nullscattering\"/>"
                           "<AmbientOcclusion used=\"On\" mode=\"unknown\"/><ShowSlice Axis=\"-1\" Interval=\"4\"/>"
                           "</Visualizer>")));
    const VisualizerPreset& w = preset().m_VisualizerPreset;
    // "kroessinglescattering" is read as NullScattering, and device keeps the text as written.
    // maxScattering -3 is kept even though it is negative, SppOneFrame "x" reads as 0, and the
    // mode then lands in NullScatteringMode as 3. used="On" turns occlusion on, an unknown mode
    // reads as 0, and Axis -1 is stored unchecked.
    EXPECT_EQ(w.VisualizerType, VisualizerType::NullScattering);
    EXPECT_EQ(w.device, "gpu");
    EXPECT_EQ(w.maxScattering, -3);
    EXPECT_EQ(w.SppOneFrame, 0);
    EXPECT_EQ(w.NullScatteringMode, 3);
    EXPECT_TRUE(w.usingAmbientOcclusion);
    EXPECT_EQ(w.AmbientOcclusionMode, 0);
    EXPECT_EQ(w.Axis, -1);
    EXPECT_EQ(w.Interval, 4);
}

// saveAll writes to sceneDirectory followed by sceneFileName, which the tests below set directly.
class SceneSave : public ParserFixture {};

// Settings are read back by a separate ParserScene, so the match cannot come from state left in
// `parser`.
TEST_F(SceneSave, EverySettingSurvivesSaveAndLoad) {
    ASSERT_TRUE(load(scene("")));
    setNonDefaults(preset());
    ASSERT_TRUE(parser.saveAll());

    ParserScene again;
    ASSERT_TRUE(reload(again));
    expectSameSettings(*again.scenePreset, preset());

    // An ambient-occlusion mode outside the table is written as Spherical.
    preset().m_VisualizerPreset.AmbientOcclusionMode = 7;
    // Checked on the saved text, because the value 7 that was set could not be told apart after
    // reading it back.
    ASSERT_TRUE(parser.saveAll());
    EXPECT_NE(read("scene.xml").find("mode=\"Spherical\""), std::string::npos);
}

// Numbers must be read and written with a point even under a decimal-comma locale. Each saved
// number has six decimals and they are separated by commas, as in 1.500000,-2.000000,300.750000.
TEST_F(SceneSave, NumbersAreWrittenAndReadUnderADecimalCommaLocale) {
    MorvaneTest::CommaDecimalLocale locale;
    MORVANE_REQUIRE_COMMA_LOCALE(locale);
    ASSERT_TRUE(load(scene("<Camera><Exposure value=\"0.5\"/><ToWorld translate=\"1.5,2.25,-3.5\"/></Camera>")));
    EXPECT_EQ(preset().m_CameraPreset.Exposure, 0.5f);
    EXPECT_EQ(preset().m_CameraPreset.translate.y, 2.25f);
    setNonDefaults(preset());
    ASSERT_TRUE(parser.saveAll());
    EXPECT_NE(read("scene.xml").find("translate=\"1.500000,-2.000000,300.750000\""), std::string::npos);
    ParserScene again;
    ASSERT_TRUE(reload(again));
    expectSameSettings(*again.scenePreset, preset());
}

TEST_F(SceneSave, DocumentLayout) {
    ASSERT_TRUE(load(scene("")));
    ASSERT_TRUE(parser.saveAll());
    const std::string text = read("scene.xml");
    // rfind with position 0 can only match at index 0, so this checks that the text starts with
    // the declaration, the four-space-indented Camera and CameraType as its first child.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Scene>\n    <Camera>\n        <CameraType ", 0), 0u)
        << text;
    const size_t camera = text.find("<Camera>");
    const size_t film = text.find("<Film>");
    const size_t visualizer = text.find("<Visualizer>");
    EXPECT_LT(camera, film);
    EXPECT_LT(film, visualizer);
}

// saveAll creates a, b and c before writing scene.xml into the deepest folder.
TEST_F(SceneSave, CreatesAMissingDirectoryWithItsParents) {
    ASSERT_TRUE(load(scene("")));
    parser.sceneDirectory = path("a/b/c");
    ASSERT_TRUE(parser.saveAll());
    EXPECT_TRUE(QFileInfo(path("a/b/c/scene.xml")).isFile());
}

TEST_F(SceneSave, AFailedWriteReportsFalse) {
    ASSERT_TRUE(load(scene("")));
    // The directory cannot be made: a file stands in its way.
    write("blocker", "keep");
    parser.sceneDirectory = path("blocker/sub");
    // Fails because the folder cannot be made under a plain file.
    EXPECT_FALSE(parser.saveAll());
    // The target is a folder: nothing can replace it.
    QDir().mkpath(path("folder.xml"));
    parser.sceneDirectory = dir();
    parser.sceneFileName = "folder.xml";
    // Fails because the target name is a directory. The directory and the blocking file are left
    // as they were.
    EXPECT_FALSE(parser.saveAll());
    EXPECT_TRUE(QFileInfo(path("folder.xml")).isDir());
    EXPECT_EQ(read("blocker"), "keep");
    // Nothing loaded: nothing to save.
    ParserScene empty;
    // A ParserScene that never loaded has no preset, so there is nothing to write.
    EXPECT_FALSE(empty.saveAll());
}

TEST_F(SceneSave, JsonSceneBecomesAnXmlScene) {
    ScenePreset source;
    setNonDefaults(source);
    source.m_VisualizerPreset.MaxDensityScale = VisualizerPreset().MaxDensityScale;  // no JSON form
    ASSERT_TRUE(source.SaveToJsonFile(file("scene.json"), ""));

    parser.sceneFilePath = path("out/New.xml");
    // The file name is taken from sceneFilePath, not from the JSON file, so the next saveAll
    // writes New.xml into out, creating that folder.
    ASSERT_TRUE(parser.loadSceneJson(path("scene.json")));
    EXPECT_EQ(parser.sceneFileName, "New.xml");
    ASSERT_TRUE(parser.saveAll());

    ParserScene again;
    ASSERT_TRUE(reload(again, "out/New.xml"));
    expectSameSettings(*again.scenePreset, source);
}

TEST_F(SceneSave, JsonLoadFailures) {
    parser.sceneFilePath = "";
    // An empty sceneFilePath fails with the same message as the XML load. A missing JSON file
    // instead logs the preset's own load error.
    auto captured = MorvaneTest::CaptureLog([&] { EXPECT_FALSE(parser.loadSceneJson(path("x.json"))); });
    EXPECT_EQ(captured.guiErrors, Messages{"(filePath == \"\")"});

    parser.sceneFilePath = path("New.xml");
    captured = MorvaneTest::CaptureLog([&] { EXPECT_FALSE(parser.loadSceneJson(path("missing.json"))); });
    EXPECT_EQ(captured.guiErrors, Messages{"Error found when load scene preset from json!"});
}

class SceneRename : public ParserFixture {
protected:
    // A scene with its geometry and data mapper in files of their own.
    void makeScene() {
        ASSERT_TRUE(load(scene("<Camera><Fov value=\"33\"/></Camera>")));
        write("geo.xml", "<SceneGeometry/>");
        write("dm.xml", "<DataMapper/>");
        // The names are set on the parser directly, because the loaded scene text only holds the
        // camera.
        parser.geometryFileName = "geo.xml";
        parser.dataMapperFileName = "dm.xml";
    }
    // Lists files only, sorted by name, so comparisons ignore folders and the order in which files
    // were created.
    QStringList files() const { return QDir(dir()).entryList(QDir::Files, QDir::Name); }
};

TEST_F(SceneRename, RenamesTheFilesAndSavesUnderTheNewName) {
    makeScene();
    // All three files are renamed, the parser's names follow, and the scene is saved under s2.xml.
    // g2.xml keeps geo.xml's content, which shows it was moved, not rewritten.
    ASSERT_TRUE(parser.renameScene("s2.xml", "g2.xml", "d2.xml"));
    EXPECT_EQ(files(), (QStringList{"d2.xml", "g2.xml", "s2.xml"}));
    EXPECT_EQ(read("g2.xml"), "<SceneGeometry/>");
    EXPECT_EQ(parser.sceneFileName, "s2.xml");
    EXPECT_EQ(parser.geometryFileName, "g2.xml");
    EXPECT_EQ(parser.dataMapperFileName, "d2.xml");
    EXPECT_TRUE(recorder.warnings.empty());
    ParserScene again;
    ASSERT_TRUE(reload(again, "s2.xml"));
    EXPECT_EQ(again.scenePreset->m_CameraPreset.Fov, 33.0f);
}

// A document whose name stays is not renamed onto itself: no warning.
TEST_F(SceneRename, ANameThatStaysIsLeftAlone) {
    makeScene();
    ASSERT_TRUE(parser.renameScene("s2.xml", "geo.xml", "d2.xml"));
    EXPECT_TRUE(recorder.warnings.empty());
    // geo.xml keeps its name and content while the other two are renamed.
    EXPECT_EQ(files(), (QStringList{"d2.xml", "geo.xml", "s2.xml"}));
    EXPECT_EQ(read("geo.xml"), "<SceneGeometry/>");
}

// A scene with its geometry and data mapper inline (as a quick start writes it)
// has one file: the rename moves and saves it alone, whatever is given for the
// other two, and leaves the folder's other files as they are.
TEST_F(SceneRename, InlineSceneRenamesItsSceneFileAlone) {
    // The second argument names the scene file. The Default-RC files written next belong to no
    // document of this scene, since geometryFileName is empty.
    ASSERT_TRUE(load(scene("<Camera><Fov value=\"33\"/></Camera>"), "Default-RC-Scene.xml"));
    write("Default-RC-SceneGeometry.xml", "<SceneGeometry/>");
    write("Default-RC-DataMapper.xml", "<DataMapper/>");
    ASSERT_TRUE(parser.geometryFileName.isEmpty());
    // Changed after loading, so the reload below shows that the rename saved the current preset
    // instead of moving the old file.
    preset().m_CameraPreset.Fov = 41.0f;

    ASSERT_TRUE(parser.renameScene("Head.xml", "", ""));
    EXPECT_TRUE(recorder.warnings.empty());
    EXPECT_EQ(files(), (QStringList{"Default-RC-DataMapper.xml", "Default-RC-SceneGeometry.xml", "Head.xml"}));
    EXPECT_EQ(parser.sceneFileName, "Head.xml");
    EXPECT_EQ(parser.sceneFilePath, path("Head.xml"));
    EXPECT_EQ(preset().m_SceneFileName, "Head.xml");
    ParserScene again;
    ASSERT_TRUE(reload(again, "Head.xml"));
    EXPECT_EQ(again.scenePreset->m_CameraPreset.Fov, 41.0f) << "saved as the scene is now";

    // Non-empty geometry and data-mapper names are ignored as well: no files appear for them and
    // both names stay empty.
    ASSERT_TRUE(parser.renameScene("Head2.xml", "g.xml", "d.xml"));
    EXPECT_EQ(files(), (QStringList{"Default-RC-DataMapper.xml", "Default-RC-SceneGeometry.xml", "Head2.xml"}));
    EXPECT_TRUE(parser.geometryFileName.isEmpty());
    EXPECT_TRUE(parser.dataMapperFileName.isEmpty());
}

// A rename that cannot be done says why and touches no file and no name; a name
// another file has is put to the question, and without one it is refused.
TEST_F(SceneRename, RefusalsSayWhyAndTouchNoFile) {
    struct Case {
        const char* scene;
        const char* geometry;
        const char* dataMapper;
        const char* warning;  // null: none
        bool asked = false;            // the question comes (and is answered No)
        bool dataMapperMissing = false;
    };
    // The cases are: unchanged names; a data-mapper file deleted beforehand; names with a folder
    // part, or empty; two documents given one name; a new name already used by another document of
    // this scene; and other.xml taken, first with no callback (refused with a warning), then with
    // one that answers No (refused silently after asking).
    const Case cases[] = {
        {"scene.xml", "geo.xml", "dm.xml", "Nothing to rename: the new names are the current ones."},
        {"s2.xml", "g2.xml", "d2.xml", "Cannot rename DataMapper file: dm.xml does not exist in the scene folder.",
         false, true},
        {"../s2.xml", "g2.xml", "d2.xml", "Cannot rename Scene file: \"../s2.xml\" is not a file name."},
        {"s2.xml", "sub/g2.xml", "d2.xml", "Cannot rename Geometry file: \"sub/g2.xml\" is not a file name."},
        {"s2.xml", "g2.xml", "", "Cannot rename DataMapper file: \"\" is not a file name."},
        {"s2.xml", "same.xml", "same.xml", "Cannot rename Geometry file: same.xml is also the new DataMapper file name."},
        {"geo.xml", "g2.xml", "d2.xml", "Cannot rename Scene file: geo.xml is the scene's Geometry file."},
        {"s2.xml", "g2.xml", "scene.xml", "Cannot rename DataMapper file: scene.xml is the scene's Scene file."},
        {"other.xml", "g2.xml", "d2.xml", "Cannot rename the scene: other.xml already exists."},
        {"other.xml", "g2.xml", "d2.xml", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scene) + "|" + c.geometry + "|" + c.dataMapper);
        // makeScene rewrites dm.xml, so the case that deletes it does not affect the next pass.
        makeScene();
        write("other.xml", "precious");
        if (c.dataMapperMissing) QFile::remove(path("dm.xml"));
        const QStringList before = files();
        // Contents are recorded as well as names, so a refusal is shown to rewrite nothing, not
        // only to rename nothing.
        std::vector<std::string> contents;
        for (const QString& name : before) contents.push_back(read(name.toStdString()));
        recorder.warnings.clear();
        QStringList asked;
        const ParserScene::ReplaceQuestion no = [&](const QStringList& names) {
            asked = names;
            return false;
        };
        // The callback is passed only where a question is expected. With nullptr, a taken name is
        // refused with a warning.
        EXPECT_FALSE(parser.renameScene(c.scene, c.geometry, c.dataMapper, c.asked ? no : nullptr));
        if (c.warning != nullptr) {
            ASSERT_EQ(recorder.warnings.size(), 1u);
            EXPECT_EQ(recorder.warnings[0].first, "Warning");
            EXPECT_EQ(recorder.warnings[0].second.toStdString(), c.warning);
        } else {
            EXPECT_TRUE(recorder.warnings.empty());
        }
        // Only other.xml is ever asked about. In every other case the question must not come at
        // all.
        EXPECT_EQ(asked, c.asked ? QStringList{"other.xml"} : QStringList{});
        EXPECT_EQ(files(), before);
        for (size_t i = 0; i < contents.size(); ++i) EXPECT_EQ(read(before[int(i)].toStdString()), contents[i]);
        EXPECT_EQ(parser.sceneFileName, "scene.xml");
        EXPECT_EQ(parser.geometryFileName, "geo.xml");
        EXPECT_EQ(parser.dataMapperFileName, "dm.xml");
    }
}

// Once the question says yes, the other file with the new name is replaced.
TEST_F(SceneRename, ATakenNameIsReplacedWhenTheQuestionAllowsIt) {
    makeScene();
    write("other.xml", "precious");
    write("g2.xml", "old geometry");
    QStringList asked;
    // Asked once with every taken name, scene first and then geometry. dm.xml keeps its name, so
    // it is not asked about.
    ASSERT_TRUE(parser.renameScene("other.xml", "g2.xml", "dm.xml", [&](const QStringList& names) {
        asked = names;
        return true;
    }));
    EXPECT_EQ(asked, (QStringList{"other.xml", "g2.xml"}));
    EXPECT_TRUE(recorder.warnings.empty());
    // scene.xml and geo.xml are gone: other.xml now holds the scene and g2.xml the geometry.
    EXPECT_EQ(files(), (QStringList{"dm.xml", "g2.xml", "other.xml"}));
    EXPECT_EQ(read("g2.xml"), "<SceneGeometry/>");
    ParserScene again;
    ASSERT_TRUE(reload(again, "other.xml"));
    EXPECT_EQ(again.scenePreset->m_CameraPreset.Fov, 33.0f);
}

// A new name that a folder has is refused before anything is asked or replaced:
// the file that has the other taken name keeps its contents.
TEST_F(SceneRename, ATakenFolderNameRefusesBeforeReplacingAnything) {
    makeScene();
    write("other.xml", "precious");
    QDir().mkpath(path("g2.xml"));
    bool asked = false;
    EXPECT_FALSE(parser.renameScene("other.xml", "g2.xml", "d2.xml", [&](const QStringList&) { return asked = true; }));
    // A folder at g2.xml is refused before the question, so the callback never runs and other.xml,
    // also taken, keeps its contents.
    EXPECT_FALSE(asked);
    ASSERT_EQ(recorder.warnings.size(), 1u);
    EXPECT_EQ(recorder.warnings[0].second.toStdString(), "Cannot rename Geometry file: g2.xml exists and is not a file.");
    EXPECT_EQ(files(), (QStringList{"dm.xml", "geo.xml", "other.xml", "scene.xml"}));
    EXPECT_EQ(read("other.xml"), "precious");
    EXPECT_EQ(parser.sceneFileName, "scene.xml");
    EXPECT_EQ(parser.geometryFileName, "geo.xml");
}

TEST_F(SceneRename, ASavedFileIsNotAFolderOrMissing) {
    makeScene();
    QFile::remove(path("geo.xml"));
    QDir().mkpath(path("geo.xml"));
    // geo.xml is now a folder, so the rename fails and scene.xml is still in place as a file.
    EXPECT_FALSE(parser.renameScene("s2.xml", "g2.xml", "d2.xml"));
    EXPECT_TRUE(QFileInfo(path("scene.xml")).isFile());
}

// A scene in the folder "scenes" whose geometry lies where `geometry` says (as
// the scene document names it) and whose data mapper is "dm.xml" beside it;
// "linked" is a link to the folder "common" beside "scenes".
class SceneRenameAcrossFolders : public SceneRename {
protected:
    // Builds the layout afresh on each call. Callers remove scenes and common after each case, so
    // the link and files can be made again.
    void makeScene(const std::string& geometry) {
        write("common/keep.txt", "");
        write("scenes/sub/keep.txt", "");
        // Made before the geometry is written, so a geometry written through "linked" ends up in
        // common.
        QFile::link(path("common"), path("scenes/linked"));
        write("scenes/" + geometry, "<SceneGeometry/>");
        write("scenes/dm.xml", "<DataMapper/>");
        // The scene names its geometry by the given relative path and dm.xml by its bare name. The
        // log text is printed if loading fails.
        ASSERT_TRUE(load(scene("<SceneGeometry><GeometryFileName value=\"" + geometry +
                               "\"/></SceneGeometry><DataMapper><DataMapperFileName value=\"dm.xml\"/></DataMapper>"),
                         "scenes/scene.xml"))
            << log.text;
        ASSERT_EQ(parser.geometryFileName.toStdString(), geometry);
    }
    // True only for a regular file, so a folder or a missing path gives false.
    bool exists(const std::string& relative) const { return QFileInfo(path(QString::fromStdString(relative))).isFile(); }
};

// A document whose name stays is not looked at: a geometry named by a relative
// path, below the scene folder or outside it, does not stop the rename of the
// others and stays where it is.
TEST_F(SceneRenameAcrossFolders, AnUnchangedNameIsNeitherCheckedNorMoved) {
    for (const std::string geometry : {"sub/geo.xml", "../common/geo.xml", "linked/geo.xml"}) {
        SCOPED_TRACE(geometry);
        makeScene(geometry);
        // The geometry name is passed back unchanged, so only the scene and data mapper are
        // renamed.
        ASSERT_TRUE(parser.renameScene("s2.xml", QString::fromStdString(geometry), "d2.xml"));
        EXPECT_TRUE(recorder.warnings.empty());
        EXPECT_TRUE(exists("scenes/" + geometry));
        EXPECT_EQ(read("scenes/" + geometry), "<SceneGeometry/>");
        EXPECT_TRUE(exists("scenes/s2.xml"));
        EXPECT_TRUE(exists("scenes/d2.xml"));
        EXPECT_FALSE(exists("scenes/dm.xml"));
        EXPECT_EQ(parser.geometryFileName.toStdString(), geometry);
        // Clears the layout so the next makeScene can create the link and files again.
        QDir(path("scenes")).removeRecursively();
        QDir(path("common")).removeRecursively();
    }
}

// A renamed document lands in the scene folder under its new name: moved from
// below that folder, copied from outside it (also through a linked folder), so
// that other scenes naming the original keep it. A copy replaces a taken name
// only once the question allows it.
TEST_F(SceneRenameAcrossFolders, AFileOutsideTheSceneFolderIsCopiedNotMoved) {
    struct Case {
        std::string geometry;
        // copied says whether this original file should still exist after the rename.
        std::string original;  // the geometry file, from the working folder
        bool copied;
        bool taken = false;    // "g2.xml" already exists in the scene folder
    };
    // sub/geo.xml lies inside the scene folder and is moved. "../common" and "linked/" both reach
    // common/geo.xml outside it, so it is copied. The last case also has g2.xml already taken.
    const Case cases[] = {
        {"sub/geo.xml", "scenes/sub/geo.xml", false},
        {"../common/geo.xml", "common/geo.xml", true},
        {"linked/geo.xml", "common/geo.xml", true},
        {"../common/geo.xml", "common/geo.xml", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.geometry + (c.taken ? " over a taken name" : ""));
        makeScene(c.geometry);
        if (c.taken) write("scenes/g2.xml", "old geometry");
        QStringList asked;
        // Only the geometry name changes; scene.xml and dm.xml are passed as they are, and the
        // callback answers yes.
        ASSERT_TRUE(parser.renameScene("scene.xml", "g2.xml", "dm.xml", [&](const QStringList& names) {
            asked = names;
            return true;
        }));
        EXPECT_TRUE(recorder.warnings.empty());
        // Only the taken copy target is asked about, and only when it exists.
        EXPECT_EQ(asked, c.taken ? QStringList{"g2.xml"} : QStringList{});
        EXPECT_EQ(read("scenes/g2.xml"), "<SceneGeometry/>");
        EXPECT_EQ(exists(c.original), c.copied);
        if (c.copied) {
            EXPECT_EQ(read(c.original), "<SceneGeometry/>");
        }
        // The scene now names its geometry by the bare new name in its own folder.
        EXPECT_EQ(parser.geometryFileName, "g2.xml");
        EXPECT_TRUE(exists("scenes/dm.xml"));
        QDir(path("scenes")).removeRecursively();
        QDir(path("common")).removeRecursively();
    }
}
