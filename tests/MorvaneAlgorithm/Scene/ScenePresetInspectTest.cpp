/*
 * Checks ScenePreset's inspection through the error lines it logs to standard output, compared as
 * exact, ordered message lists. The basic check walks the preset's blocks in a fixed order, stops
 * at the first block that fails and then logs one closing failure line. The semantic stage derives
 * the iso value and may switch the data mapper's mode. After that, a name check that fails ends
 * the inspection before any path is looked up on disk. Path collection, the existence check and
 * the default camera distance are also exercised on their own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "support/TestSupport.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::CapturedErrors;
using MorvaneTest::CaptureLog;
using Messages = std::vector<std::string>;

namespace {

// The closing line that Inspect logs after a failing block's own messages; every basic-failure
// expectation ends with it.
const std::string kBasicFailure = "Error found in scene preset during basic inspection";
// The closing line that follows a failure of the semantic stage, such as a bad texture reference.
const std::string kSemanticFailure =
    "Basic check for scene preset passed, but error found during semantic inspection";

// Only the name is set, so the texture keeps its default type and references no file;
// CollectReferencedPaths adds nothing for it.
TexturePreset constantTexture(const std::string& name) {
    TexturePreset t;
    t.name = name;
    return t;
}

// A map texture whose path is resolved by pathType: relative against the scene's geometry path,
// demo under "Resources/", absolute as given.
TexturePreset mapTexture(const std::string& name, int32_t pathType, const std::string& path) {
    TexturePreset t;
    t.name = name;
    t.type = TextureType::Map;
    t.pathType = pathType;
    t.filePath = path;
    return t;
}

VolumeFile volumeEntry(int32_t fileType, int32_t volumeType, int32_t pathType, const std::string& path) {
    VolumeFile f;
    f.fileType = fileType;
    f.volumeType = volumeType;
    f.pathType = pathType;
    // A DICOM series is a folder, so its path goes into fileDir; path collection reads it from
    // there and ignores filePath.
    if (fileType == VolumeFileType::dcms) {
        f.fileDir = path;
    } else {
        f.filePath = path;
    }
    // Raw entries get a resolution and a data format, so only the field a test changes can fail
    // the volume check.
    if (fileType == VolumeFileType::raw) {
        f.resolution = uint3{4, 4, 4};
        f.dataFormat = DataFormat::UShort;
    }
    return f;
}

// A material that passes its own check and references the given textures.
MaterialPreset lambertian(const std::string& name, const std::string& diffuse, const std::string& alpha) {
    MaterialPreset m;
    m.name = name;
    // Both references are looked up by the name check. In NameFaultStopsBeforeThePathCheck the
    // diffuse name "Skin" misses while the alpha name "skin" resolves.
    m.hasDiffTex = true;
    m.diffTexName = diffuse;
    m.hasAlphaTex = true;
    m.alphaTexName = alpha;
    return m;
}

// The blocks of the basic check in their order: how to break each one so that its
// own check fails, and how to run that check alone.
struct Block {
    const char* name;
    // Applied identically to the inspected preset and to a reference copy, so the reference
    // reproduces the same faults for the expected messages.
    std::function<void(ScenePreset&)> breakIt;
    // Runs only the failing block's own Inspect, which yields exactly the messages that block adds
    // inside ScenePreset::Inspect.
    std::function<void(ScenePreset&)> check;
};

// The order here must match the order in which ScenePreset::Inspect visits the blocks. Each
// breaker only touches its own block, so several can be applied to one preset.
std::vector<Block> blocksInOrder() {
    return {
        {"camera", [](ScenePreset& s) { s.m_CameraPreset.Fov = 200.0f; },
         [](ScenePreset& s) { s.m_CameraPreset.Inspect(); }},
        {"visualizer", [](ScenePreset& s) { s.m_VisualizerPreset.device = "TPU"; },
         [](ScenePreset& s) { s.m_VisualizerPreset.Inspect(); }},
        {"film", [](ScenePreset& s) { s.m_FilmPreset.width = 0; }, [](ScenePreset& s) { s.m_FilmPreset.Inspect(); }},
        {"filter", [](ScenePreset& s) { s.m_FilterPreset.Outlier_K = std::numeric_limits<float>::quiet_NaN(); },
         [](ScenePreset& s) { s.m_FilterPreset.Inspect(); }},
        {"texture",
         [](ScenePreset& s) {
             // A valid first group, then a group whose texture has a bad channel.
             s.m_TexturePresetGroups.resize(2);
             // Group 0 is valid, so the error has to come from group 1, and the check lambda
             // inspects that texture alone.
             s.m_TexturePresetGroups[0].m_TexturePresets.push_back(constantTexture("ok"));
             TexturePreset bad = constantTexture("bad");
             bad.channel = 2;
             s.m_TexturePresetGroups[1].m_TexturePresets.push_back(bad);
         },
         [](ScenePreset& s) { s.m_TexturePresetGroups[1].m_TexturePresets[0].Inspect(); }},
        {"material",
         [](ScenePreset& s) {
             // A default-constructed material is taken as failing its own check; the ASSERT in the
             // ordering test confirms that it does.
             s.m_MaterialPresetGroups.resize(1);
             s.m_MaterialPresetGroups[0].m_MaterialPresets.push_back(MaterialPreset());
         },
         [](ScenePreset& s) { s.m_MaterialPresetGroups[0].m_MaterialPresets[0].Inspect(); }},
        {"volume",
         [](ScenePreset& s) {
             // A raw intensity entry whose data format is then cleared to None.
             VolumeFile f = volumeEntry(VolumeFileType::raw, VolumeType::Intensity, PathType::Absolute, "/v.raw");
             f.dataFormat = DataFormat::None;
             s.m_MedicalVolumeDataPreset.DataFiles.push_back(f);
         },
         [](ScenePreset& s) { s.m_MedicalVolumeDataPreset.Inspect(s.m_SceneGeometryDefaultPath, "Resources/"); }},
        {"environment light", [](ScenePreset& s) { s.m_HdrEnvironmentLightPreset.IlluminRadianceScale = -1.0f; },
         [](ScenePreset& s) { s.m_HdrEnvironmentLightPreset.Inspect(); }},
        {"data mapper", [](ScenePreset& s) { s.m_DataMapperPreset.m_CltfManagerPreset.SDF_type = "BlinnMicrofacet"; },
         [](ScenePreset& s) { s.m_DataMapperPreset.Inspect(); }},
        {"mesh group",
         [](ScenePreset& s) {
             // An edge mode string that the mesh group's check rejects.
             s.m_MedicalMeshDataPresetGroups.resize(1);
             s.m_MedicalMeshDataPresetGroups[0].renderingMeshEdgeMode = "Wireframe";
         },
         [](ScenePreset& s) { s.m_MedicalMeshDataPresetGroups[0].Inspect(); }},
        {"sphere group",
         [](ScenePreset& s) {
             // The minimum radius is larger than the maximum.
             s.m_MedicalSphereDataPresetGroups.resize(1);
             MedicalSphereArrayDataPreset spheres;
             spheres.radiusMin = 2.0f;
             spheres.radiusMax = 1.0f;
             s.m_MedicalSphereDataPresetGroups[0].MedicalSphereArrayData.push_back(spheres);
         },
         [](ScenePreset& s) { s.m_MedicalSphereDataPresetGroups[0].Inspect(); }},
    };
}

}  // namespace

TEST(ScenePresetInspect, BasicChecksStopAtTheFirstFailingBlock) {
    const std::vector<Block> blocks = blocksInOrder();
    // The bound uses <= so that the last pass breaks nothing and checks the clean case.
    for (size_t first = 0; first <= blocks.size(); ++first) {
        // Every block from `first` on is broken; only the first of them may speak.
        ScenePreset s;
        // Inspect may change the preset it checks, so the expected messages come from a separate,
        // equally broken copy that Inspect never touched.
        ScenePreset reference;
        for (size_t k = first; k < blocks.size(); ++k) {
            blocks[k].breakIt(s);
            blocks[k].breakIt(reference);
        }
        bool ok = false;
        // Exactly one block's messages may appear. Blocks after the first failing one stay silent
        // even though they are broken too.
        const Messages errors = CapturedErrors([&] { ok = s.Inspect(); });
        if (first == blocks.size()) {
            EXPECT_TRUE(ok);
            EXPECT_TRUE(errors.empty()) << errors.front();
            continue;
        }
        Messages expected = CapturedErrors([&] { blocks[first].check(reference); });
        ASSERT_FALSE(expected.empty()) << blocks[first].name << " was not broken";
        expected.push_back(kBasicFailure);
        EXPECT_FALSE(ok) << blocks[first].name;
        EXPECT_EQ(errors, expected) << blocks[first].name;
    }

    // The camera alone: fov 200 names the camera and nothing after it.
    ScenePreset s;
    // Every block is broken and the camera comes first, so its fov message alone is followed by
    // the closing line.
    for (const Block& block : blocks) block.breakIt(s);
    EXPECT_EQ(CapturedErrors([&] { s.Inspect(); }), (Messages{"invalid fov in CameraPreset", kBasicFailure}));
}

TEST(ScenePresetInspect, SetsTheIsoValueAndForcesCltfModeForTheRealTimeRenderer) {
    ScenePreset s;
    // The iso value is derived as the midpoint of the intensity clamp and overwrites whatever was
    // set: (100 + 301) / 2 = 200.5 replaces -7.
    s.m_MedicalVolumeDataPreset.IntensityClamp = make_float2(100.0f, 301.0f);
    s.m_VisualizerPreset.IsoSurfaceValue = -7.0f;
    EXPECT_TRUE(s.Inspect());
    EXPECT_FLOAT_EQ(s.m_VisualizerPreset.IsoSurfaceValue, 200.5f);

    // The real-time renderer with a DM_Mode_PCMCLTF data mapper whose transfer
    // function settings would not pass: the data mapper is checked in its own mode
    // (which passes) and only then switched to DM_Mode_CLTF.
    s.m_VisualizerPreset.VisualizerType = VisualizerType::RealTimeRealisticDVR;
    s.m_DataMapperPreset.DataMapperMode = DataMapperMode::DM_Mode_PCMCLTF;
    s.m_DataMapperPreset.m_CltfManagerPreset.SDF_type = "BlinnMicrofacet";
    bool ok = false;
    // The data mapper is checked in PCMCLTF mode, where this SDF_type passes, and only then forced
    // to CLTF. So there is no error, just one warning.
    auto log = CaptureLog([&] { ok = s.Inspect(); });
    EXPECT_TRUE(ok);
    EXPECT_TRUE(log.errors.empty());
    EXPECT_EQ(log.warnings, Messages{"The real-time renderer currently only supports transfer functions in CLTF mode"});
    EXPECT_EQ(s.m_DataMapperPreset.DataMapperMode, DataMapperMode::DM_Mode_CLTF);

    // Without volume files a second run repeats the same result, warning included.
    s.m_DataMapperPreset.m_CltfManagerPreset.SDF_type = "KroesScattering";
    // The mode is already CLTF here, yet each run still logs the warning. The warning follows the
    // renderer type, not whether a switch happened.
    for (int run = 0; run < 2; ++run) {
        log = CaptureLog([&] { ok = s.Inspect(); });
        EXPECT_TRUE(ok) << run;
        EXPECT_EQ(log.warnings.size(), 1u) << run;
        EXPECT_FLOAT_EQ(s.m_VisualizerPreset.IsoSurfaceValue, 200.5f);
    }
}

TEST(ScenePresetInspect, CheckNames) {
    struct MaterialSpec {
        std::string name;
        // An empty name means no reference: the matching has-flag is set false.
        std::string diffuse;  // "" = no reference
        std::string specular;
    };
    struct Case {
        const char* what;
        std::vector<std::vector<std::string>> textures;
        std::vector<std::vector<MaterialSpec>> materials;
        Messages errors;
    };
    // Texture names share one set across all groups, and the comparison is case-sensitive.
    // Duplicate textures, duplicate materials and unknown references are each checked, and all
    // three run even when an earlier one fails.
    const Case cases[] = {
        {"distinct names", {{"skin", "bone"}, {"vessel"}}, {{{"a", "skin", ""}}, {{"b", "", "vessel"}}}, {}},
        {"duplicate textures across groups",
         {{"skin"}, {"bone", "skin"}},
         {},
         {"There are duplicate texture names:skin"}},
        {"names differing in case are distinct", {{"skin", "Skin"}}, {}, {}},
        {"duplicate materials",
         {},
         {{{"bone", "", ""}}, {{"bone", "", ""}}},
         {"There are duplicate material names: bone"}},
        {"reference with another case", {{"skin"}}, {{{"m", "Skin", ""}}}, {"There is no such texture name: Skin"}},
        {"first unknown reference ends its group",
         {{"t"}},
         {{{"m1", "A", ""}, {"m2", "B", ""}}, {{"m3", "t", "C"}}},
         {"There is no such texture name: A", "There is no such texture name: C"}},
        {"all three checks run",
         {{"t", "t"}},
         {{{"m", "x", ""}, {"m", "", ""}}},
         {"There are duplicate texture names:t", "There are duplicate material names: m",
          "There is no such texture name: x"}},
    };
    // In "first unknown reference ends its group", m1's A is reported and m2's B is skipped. The
    // next group still runs: m3's diffuse t resolves and its specular C is reported.
    for (const Case& c : cases) {
        ScenePreset s;
        for (const auto& names : c.textures) {
            TexturePresetGroup group;
            for (const std::string& name : names) group.m_TexturePresets.push_back(constantTexture(name));
            s.m_TexturePresetGroups.push_back(group);
        }
        for (const auto& specs : c.materials) {
            MaterialPresetGroup group;
            for (const MaterialSpec& spec : specs) {
                MaterialPreset m;
                m.name = spec.name;
                m.hasDiffTex = !spec.diffuse.empty();
                m.diffTexName = spec.diffuse;
                m.hasSpecTex = !spec.specular.empty();
                m.specTexName = spec.specular;
                // Eta references are not the name check's business.
                m.hasEtaTex = true;
                // None of the expected lists contain this name, which shows eta references are not
                // looked up.
                m.etaInTexName = "no such eta";
                group.m_MaterialPresets.push_back(m);
            }
            s.m_MaterialPresetGroups.push_back(group);
        }
        bool ok = true;
        EXPECT_EQ(CapturedErrors([&] { ok = s.CheckNames(); }), c.errors) << c.what;
        EXPECT_EQ(ok, c.errors.empty()) << c.what;
    }
}

TEST(ScenePresetInspect, NameFaultStopsBeforeThePathCheck) {
    ScenePreset s;
    s.m_TexturePresetGroups.resize(1);
    s.m_TexturePresetGroups[0].m_TexturePresets = {constantTexture("skin"),
                                                   mapTexture("map", PathType::Absolute, "/no/such/map.png")};
    s.m_MaterialPresetGroups.resize(1);
    s.m_MaterialPresetGroups[0].m_MaterialPresets.push_back(lambertian("m", "Skin", "skin"));
    bool ok = true;
    // The map path does not exist, yet no file message appears. The name fault closes the semantic
    // stage before existence is checked.
    EXPECT_EQ(CapturedErrors([&] { ok = s.Inspect(); }),
              (Messages{"There is no such texture name: Skin", kSemanticFailure}));
    EXPECT_FALSE(ok);
}

TEST(ScenePresetInspect, CollectReferencedPathsResolvesEveryReferenceInOrder) {
    ScenePreset s;
    // Relative paths are joined to this root with a slash, e.g. "tex/skin.png" becomes
    // "/root/geo/tex/skin.png".
    s.m_SceneGeometryDefaultPath = "/root/geo";
    s.m_TexturePresetGroups.resize(2);
    s.m_TexturePresetGroups[0].m_TexturePresets = {mapTexture("skin", PathType::Relative, "tex/skin.png"),
                                                   constantTexture("grey")};
    // A demo path is prefixed with "Resources/", giving "Resources/d.png".
    s.m_TexturePresetGroups[1].m_TexturePresets = {mapTexture("demo", PathType::Demo, "d.png")};
    VolumeFile dicom = volumeEntry(VolumeFileType::dcms, VolumeType::Mask1, PathType::Demo, "ct");
    // Ignored, since path collection reads a DICOM entry's fileDir.
    dicom.filePath = "not the folder";
    s.m_MedicalVolumeDataPreset.DataFiles = {
        volumeEntry(VolumeFileType::raw, VolumeType::Intensity, PathType::Relative, "v/a.raw"),
        volumeEntry(VolumeFileType::info, VolumeType::Intensity, PathType::Absolute, "/abs/b.info"),
        dicom,
        volumeEntry(VolumeFileType::nii, VolumeType::Intensity, PathType::Absolute, "/abs/c.nii"),
    };
    s.m_MedicalMeshDataPresetGroups.resize(2);
    s.m_MedicalMeshDataPresetGroups[0].MedicalMeshData.resize(1);
    s.m_MedicalMeshDataPresetGroups[0].MedicalMeshData[0].pathType = PathType::Absolute;
    s.m_MedicalMeshDataPresetGroups[0].MedicalMeshData[0].filePath = "/m/a.obj";
    s.m_MedicalMeshDataPresetGroups[1].MedicalMeshData.resize(1);
    s.m_MedicalMeshDataPresetGroups[1].MedicalMeshData[0].pathType = PathType::Relative;
    s.m_MedicalMeshDataPresetGroups[1].MedicalMeshData[0].filePath = "b.obj";
    HdrEnvironmentLightPreset& env = s.m_HdrEnvironmentLightPreset;
    env.samplingType = EnvironmentSamplingType::SphericalSampling;
    env.lightPathType = PathType::Relative;
    env.filePath = "env.hdr";
    env.backgroundPathType = PathType::Absolute;
    env.backgroundFilePath = "/bg.exr";

    // The outputs start non-empty to show that the call replaces their contents rather than
    // appending.
    std::vector<std::string> files{"stale"};
    std::vector<std::string> directories{"stale"};
    s.CollectReferencedPaths(files, directories);
    // Files come in order: textures, then volume files (raw and info, but not the DICOM folder),
    // meshes, the environment light, and finally its background. The nii entry does not appear.
    EXPECT_EQ(files, (Messages{"/root/geo/tex/skin.png", "Resources/d.png", "/root/geo/v/a.raw", "/abs/b.info",
                               "/m/a.obj", "/root/geo/b.obj", "/root/geo/env.hdr", "/bg.exr"}));
    EXPECT_EQ(directories, Messages{"Resources/ct"});

    // A constant environment references no image, whatever its file fields hold.
    env.samplingType = EnvironmentSamplingType::Constant;
    files = {"kept"};
    // With constant sampling nothing is appended, and the existing entry is left in place.
    s.CollectEnvironmentLightFiles(files);
    EXPECT_EQ(files, Messages{"kept"});
}

TEST(ScenePresetInspect, MissingFilesAndFoldersAreEachReported) {
    MorvaneTest::TempDir dir;
    const std::string present = dir.file("present.png");
    MorvaneTest::WriteFile(present, "x");
    const std::string missingMap = dir.file("missing.png");
    const std::string missingRaw = dir.file("missing.raw");
    const std::string missingSeries = dir.file("series");

    ScenePreset s;
    s.m_TexturePresetGroups.resize(1);
    s.m_TexturePresetGroups[0].m_TexturePresets = {mapTexture("a", PathType::Absolute, present),
                                                   mapTexture("b", PathType::Absolute, missingMap)};
    s.m_MedicalVolumeDataPreset.DataFiles = {
        volumeEntry(VolumeFileType::raw, VolumeType::Intensity, PathType::Absolute, missingRaw),
        volumeEntry(VolumeFileType::dcms, VolumeType::Mask1, PathType::Absolute, missingSeries),
    };
    bool ok = true;
    // Every missing path gets its own line. Files are reported before folders, matching the split
    // that path collection makes.
    EXPECT_EQ(CapturedErrors([&] { ok = s.Inspect(); }),
              (Messages{"File [" + missingMap + "] does not exists", "File [" + missingRaw + "] does not exists",
                        "Directory [" + missingSeries + "] does not exists"}));
    EXPECT_FALSE(ok);

    // A folder is no file and a file no folder; a path referenced twice is
    // reported twice.
    ScenePreset t;
    t.m_TexturePresetGroups.resize(1);
    // An existing folder given as a texture file counts as a missing file.
    t.m_TexturePresetGroups[0].m_TexturePresets = {mapTexture("dir", PathType::Absolute, dir.path().string())};
    t.m_MedicalVolumeDataPreset.DataFiles = {
        volumeEntry(VolumeFileType::dcms, VolumeType::Intensity, PathType::Absolute, present)};
    // Directional sampling references both the light image and the background. Both are the same
    // missing path, so it is reported twice.
    t.m_HdrEnvironmentLightPreset.samplingType = EnvironmentSamplingType::DirectionalSampling;
    t.m_HdrEnvironmentLightPreset.filePath = missingMap;
    t.m_HdrEnvironmentLightPreset.backgroundFilePath = missingMap;
    // The DICOM entry points at a regular file, so it is reported as a missing directory, after
    // all the file messages.
    EXPECT_EQ(CapturedErrors([&] { ok = t.CheckPathsExist(); }),
              (Messages{"File [" + dir.path().string() + "] does not exists",
                        "File [" + missingMap + "] does not exists", "File [" + missingMap + "] does not exists",
                        "Directory [" + present + "] does not exists"}));
    EXPECT_FALSE(ok);

    // Once every referenced path exists, the first preset passes the existence check without
    // messages.
    std::filesystem::create_directory(missingSeries);
    MorvaneTest::WriteFile(missingMap, "x");
    MorvaneTest::WriteFile(missingRaw, "x");
    EXPECT_TRUE(CapturedErrors([&] { ok = s.CheckPathsExist(); }).empty());
    EXPECT_TRUE(ok);
}

TEST(ScenePresetInspect, SetDefaultCameraDistance) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float3 extent;
        float fov;
        bool ok;
        // Only z may change; x and y are checked unchanged in every case.
        float z;  // expected translation z; NaN: unchanged
        Messages errors;
    };
    // A zero fov gives negative infinity, which the method accepts. A NaN fov, or any extent
    // element of zero or below, is rejected and leaves z at -120.
    const Case cases[] = {
        {{100.0f, 200.0f, 50.0f}, 29.0f, true, -681.340f, {}},
        {{100.0f, 200.0f, 50.0f}, 0.0f, true, -inf, {}},  // infinite, not NaN
        {{0.0f, 200.0f, 50.0f}, 29.0f, false, nan, {"vol has element less than or equal to zero."}},
        {{100.0f, 200.0f, -1.0f}, 29.0f, false, nan, {"vol has element less than or equal to zero."}},
        {{100.0f, 200.0f, 50.0f}, nan, false, nan, {"camera default translate error."}},
    };
    for (const Case& c : cases) {
        ScenePreset s;
        s.m_CameraPreset.Fov = c.fov;
        s.m_CameraPreset.translate = make_float3(3.0f, -4.0f, -120.0f);
        // Starting from the opposite of the expected result proves that the return value was
        // actually written.
        bool ok = !c.ok;
        EXPECT_EQ(CapturedErrors([&] { ok = s.SetDefaultCameraDistance(c.extent); }), c.errors) << c.fov;
        EXPECT_EQ(ok, c.ok) << c.fov;
        EXPECT_EQ(s.m_CameraPreset.translate.x, 3.0f);
        EXPECT_EQ(s.m_CameraPreset.translate.y, -4.0f);
        if (std::isnan(c.z)) {
            EXPECT_EQ(s.m_CameraPreset.translate.z, -120.0f);
        } else if (std::isinf(c.z)) {
            EXPECT_EQ(s.m_CameraPreset.translate.z, c.z);
        } else {
            EXPECT_NEAR(s.m_CameraPreset.translate.z, c.z, 1e-3f);
        }
    }
}
