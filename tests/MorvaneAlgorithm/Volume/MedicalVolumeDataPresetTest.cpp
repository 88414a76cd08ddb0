// Volume block of the scene description: defaults, the JSON block, mouse
// rotation, flip and permute edits, interpolation and the self-rotation motion file.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/LogCapture.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Volume/MedicalVolumeDataPreset.h"
#include "support/TestSupport.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::CapturedErrors;
using Messages = std::vector<std::string>;
using json = nlohmann::json;

namespace {

// Compares each component on its own, so a failure names the axis together with the label in what.
void expectUInt3(const uint3& v, unsigned x, unsigned y, unsigned z, const std::string& what = "") {
    EXPECT_EQ(v.x, x) << what;
    EXPECT_EQ(v.y, y) << what;
    EXPECT_EQ(v.z, z) << what;
}

void expectFloat3(const float3& v, float x, float y, float z, const std::string& what = "") {
    EXPECT_FLOAT_EQ(v.x, x) << what;
    EXPECT_FLOAT_EQ(v.y, y) << what;
    EXPECT_FLOAT_EQ(v.z, z) << what;
}

// Checks every value Reset must restore. LoadedResolution and LoadedSpacing are left out because
// Reset keeps them.
void expectDefaults(const MedicalVolumeDataPreset& b) {
    EXPECT_TRUE(b.DataFiles.empty());
    for (const VolumeChannelFile& slot : b.ChannelFiles) {
        EXPECT_FALSE(slot.present);
        EXPECT_EQ(slot.filePath + slot.fileDir, "");
        EXPECT_EQ(slot.dataFormat, DataFormat::None);
    }
    expectUInt3(b.Resolution, 0, 0, 0, "Resolution");
    expectFloat3(b.VoxelSpacing, 0.5f, 0.5f, 0.5f, "VoxelSpacing");
    EXPECT_EQ(b.ReloadPath, "");
    EXPECT_EQ(b.Histogram.BinCount, 256u);
    // No channel has histogram bins until SetChannel gives it some.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(b.Histogram.ChannelBins(c), nullptr);
    EXPECT_EQ(b.OctreeAttribute.topLevel, 6u);
    EXPECT_FALSE(b.OctreeAttribute.showAOctreeNode);
    EXPECT_FLOAT_EQ(b.SpacingScale, 0.1f);
    EXPECT_FLOAT_EQ(b.ResizeScale, 1.0f);
    EXPECT_TRUE(b.ReCalculateVoxelSpacing);
    EXPECT_FLOAT_EQ(b.GradientClamp, 2000.0f);
    EXPECT_EQ(b.Structure, VolumeStructure::Texture3D);
    EXPECT_EQ(b.VolumeSamplingWay, VolumeTraversal::Traversal_Voxel);
    EXPECT_EQ(b.DDALevel, 0);
    EXPECT_FLOAT_EQ(b.ContourScale, 4.0f);
    EXPECT_FLOAT_EQ(b.RotateScale, 0.1f);
    EXPECT_TRUE(b.UseRotateMomentum);
    EXPECT_FLOAT_EQ(b.MomentumScale, 0.8f);
    EXPECT_FLOAT_EQ(b.IntensityClamp.x, -2000.0f);
    EXPECT_FLOAT_EQ(b.IntensityClamp.y, 3000.0f);
    expectUInt3(b.Permute, 0, 1, 2, "Permute");
    expectUInt3(b.Flip, 0, 0, 0, "Flip");
    expectUInt3(b.PermuteRequest, 0, 1, 2, "PermuteRequest");
    expectUInt3(b.FlipRequest, 0, 0, 0, "FlipRequest");
    EXPECT_EQ(b.RotateXY.x, 0.0f);
    EXPECT_EQ(b.RotateXY.y, 0.0f);
    expectFloat3(b.Translate, 0, 0, 0, "Translate");
    expectFloat3(b.Bound.start, 0, 0, 0, "Bound.start");
    expectFloat3(b.Bound.end, 1, 1, 1, "Bound.end");
    expectUInt3(b.Grid, 0, 0, 0, "Grid");
    EXPECT_EQ(b.GridThickness, 1);
    EXPECT_EQ(b.BlockResolution, 1);
    for (float s : b.Perturbation) EXPECT_EQ(s, 0.0f);
}

// Changes every member that Reset touches, and the loader's results.
void fill(MedicalVolumeDataPreset& b) {
    // Three default entries, so later tests can see whether the list is emptied or kept.
    b.DataFiles.resize(3);
    b.ChannelFiles[VolumeType::Intensity].present = true;
    b.ChannelFiles[VolumeType::Intensity].filePath = "/x.raw";
    b.Resolution = uint3{4, 5, 6};
    b.VoxelSpacing = float3{1, 2, 3};
    b.ReloadPath = "/dropped";
    // These are the loader's results, which Reset and ResetToDefaults must keep.
    b.LoadedResolution = uint3{7, 8, 9};
    b.LoadedSpacing = float3{0.25f, 0.5f, 0.75f};
    std::vector<float> bins(256, 1.0f);
    // Gives the intensity channel 256 bins, so ClearData can be seen to remove them.
    b.Histogram.SetChannel(bins.data(), 1.0f, VolumeType::Intensity);
    b.OctreeAttribute.topLevel = 5;
    b.OctreeAttribute.showValidOctreeNodes = true;
    b.SpacingScale = 2;
    b.ResizeScale = 0.5f;
    b.ReCalculateVoxelSpacing = false;
    b.GradientClamp = 10;
    b.Structure = VolumeStructure::Octree;
    b.VolumeSamplingWay = VolumeTraversal::Traversal_Octree;
    b.DDALevel = 3;
    b.ContourScale = 9;
    b.RotateScale = 1;
    b.UseRotateMomentum = false;
    b.MomentumScale = 0.1f;
    b.IntensityClamp = float2{0, 1};
    b.Permute = uint3{2, 1, 0};
    b.Flip = uint3{1, 1, 0};
    b.PermuteRequest = uint3{1, 0, 2};
    b.FlipRequest = uint3{0, 0, 1};
    b.RotateXY = float2{3, 4};
    b.Translate = float3{1, 1, 1};
    b.Bound = VolumeBound{float3{0.1f, 0.1f, 0.1f}, float3{0.5f, 0.5f, 0.5f}};
    b.Grid = uint3{2, 2, 2};
    b.GridThickness = 3;
    b.BlockResolution = 4;
    b.Perturbation = {1, 2, 3, 4};
}

}  // namespace

TEST(MedicalVolumeDataPreset, FreshBlockHasTheDefaultsAndNothingLoaded) {
    MedicalVolumeDataPreset b;
    expectDefaults(b);
    expectUInt3(b.LoadedResolution, 0, 0, 0);
    expectFloat3(b.LoadedSpacing, 0, 0, 0);
}

TEST(MedicalVolumeDataPreset, ResetRestoresDefaultsButKeepsTheLoadedGeometry) {
    MedicalVolumeDataPreset b;
    fill(b);
    b.Reset();
    expectDefaults(b);
    // Reset also releases the list's storage, not only its entries.
    EXPECT_EQ(b.DataFiles.capacity(), 0u);
    expectUInt3(b.LoadedResolution, 7, 8, 9);
    expectFloat3(b.LoadedSpacing, 0.25f, 0.5f, 0.75f);
}

TEST(MedicalVolumeDataPreset, ClearDataAndClearChannelSlots) {
    MedicalVolumeDataPreset b;
    fill(b);
    // ClearData empties the file list, the channel slots and the histogram, and keeps settings
    // such as Resolution and topLevel.
    b.ClearData();
    EXPECT_TRUE(b.DataFiles.empty());
    EXPECT_FALSE(b.ChannelFiles[VolumeType::Intensity].present);
    EXPECT_EQ(b.ChannelFiles[VolumeType::Intensity].filePath, "");
    EXPECT_EQ(b.Histogram.ChannelBins(VolumeType::Intensity), nullptr);
    expectUInt3(b.Resolution, 4, 5, 6, "ClearData keeps the settings");
    EXPECT_EQ(b.OctreeAttribute.topLevel, 5u);

    fill(b);
    b.ChannelFiles[VolumeType::Mask2].present = true;
    // ClearChannelSlots sets resolution and spacing to 0,0,0, not to the 0.5 default, and leaves
    // DataFiles alone.
    b.ClearChannelSlots();
    for (const VolumeChannelFile& slot : b.ChannelFiles) EXPECT_FALSE(slot.present);
    expectUInt3(b.Resolution, 0, 0, 0);
    expectFloat3(b.VoxelSpacing, 0, 0, 0);
    EXPECT_EQ(b.DataFiles.size(), 3u) << "the file list is not touched";
}

TEST(MedicalVolumeDataPreset, SceneResetReachesTheVolumeBlock) {
    auto scene = std::make_shared<ScenePreset>();
    expectDefaults(scene->m_MedicalVolumeDataPreset);
    fill(scene->m_MedicalVolumeDataPreset);
    // The scene reset reaches the volume block and, like Reset, keeps its loaded geometry.
    // ClearContents then empties its file list.
    scene->ResetToDefaults();
    expectDefaults(scene->m_MedicalVolumeDataPreset);
    expectUInt3(scene->m_MedicalVolumeDataPreset.LoadedResolution, 7, 8, 9);
    fill(scene->m_MedicalVolumeDataPreset);
    scene->ClearContents();
    EXPECT_TRUE(scene->m_MedicalVolumeDataPreset.DataFiles.empty());
}

// ---------------------------------------------------------------- JSON block

TEST(MedicalVolumeDataJson, FreshBlockIsWrittenWithoutOctreeAttribute) {
    const MedicalVolumeDataPreset b;
    const json j = b.ToJson();
    // nlohmann::json's default object keeps keys sorted, which gives this order. OctreeAttribute
    // is absent because the structure is Texture3D.
    const std::vector<std::string> keys = {"Bound",       "ContourScale",   "DataDim", "DataFiles",
                                           "Flip",        "GradientClamp",  "IntensityClamp",
                                           "Permute",     "ReCalculateVoxelSpacing",
                                           "ResizeScale", "RotateXY",       "Structure", "Translate"};
    std::vector<std::string> written;
    for (auto it = j.begin(); it != j.end(); ++it) written.push_back(it.key());
    EXPECT_EQ(written, keys);
    EXPECT_EQ(j["Structure"], "Texture3D");
    EXPECT_TRUE(j["DataFiles"].is_array() && j["DataFiles"].empty());
    EXPECT_EQ(j["IntensityClamp"]["min"], -2000.0);
    EXPECT_EQ(j["IntensityClamp"]["max"], 3000.0);
    // Vectors are written as comma-separated text with six decimals, while the clamps and scales
    // stay JSON numbers.
    EXPECT_EQ(j["RotateXY"], "0.000000,0.000000");
    EXPECT_EQ(j["Translate"], "0.000000,0.000000,0.000000");
    EXPECT_EQ(j["Permute"], "0,1,2");
    EXPECT_EQ(j["Flip"], "0,0,0");
    EXPECT_EQ(j["DataDim"]["VoxelSpacing"], "0.500000,0.500000,0.500000");
    EXPECT_EQ(j["DataDim"]["Resolution"], "0,0,0");
    EXPECT_TRUE(j["DataDim"]["SpacingScale"].is_number_float());
    EXPECT_EQ(j["Bound"]["start"], "0.000000,0.000000,0.000000");
    EXPECT_EQ(j["Bound"]["end"], "1.000000,1.000000,1.000000");
    EXPECT_EQ(j["ResizeScale"], 1.0);
    EXPECT_EQ(j["ReCalculateVoxelSpacing"], true);
}

TEST(MedicalVolumeDataJson, WrittenBlockReadsBackIntoAFreshBlock) {
    MedicalVolumeDataPreset b;
    VolumeFile raw;
    raw.volumeType = VolumeType::Intensity;
    raw.fileType = VolumeFileType::raw;
    raw.pathType = PathType::Relative;
    raw.filePath = "CT/head.raw";
    raw.resolution = uint3{64, 64, 93};
    raw.dataFormat = DataFormat::Short;
    VolumeFile mask = raw;
    mask.volumeType = VolumeType::Mask1;
    mask.filePath = "CT/mask.raw";
    mask.dataFormat = DataFormat::UChar;
    mask.interpolation = InterpolationType::Nearest;
    b.DataFiles = {raw, mask};
    b.IntensityClamp = float2{-1024.0f, 2500.5f};
    b.GradientClamp = 1500.0f;
    b.ContourScale = 2.5f;
    b.RotateXY = float2{-30.0f, 45.5f};
    b.Translate = float3{1.5f, -2.0f, 3.25f};
    b.Permute = uint3{2, 0, 1};
    b.Flip = uint3{1, 0, 1};
    b.Structure = VolumeStructure::Octree;
    b.OctreeAttribute.topLevel = 5;
    b.SpacingScale = 0.25f;
    b.VoxelSpacing = float3{0.7f, 0.7f, 1.25f};
    b.Resolution = uint3{64, 64, 93};
    b.Bound = VolumeBound{float3{0.1f, 0.2f, 0.3f}, float3{0.9f, 0.8f, 0.7f}};
    b.ResizeScale = 0.5f;
    b.ReCalculateVoxelSpacing = false;

    const json j = b.ToJson();
    EXPECT_EQ(j["Structure"], "Octree");
    // With the Octree structure the octree block is written, holding only topLevel.
    EXPECT_EQ(j["OctreeAttribute"], json::parse(R"({"topLevel": 5})"));

    MedicalVolumeDataPreset back;
    ASSERT_TRUE(CapturedErrors([&] { EXPECT_TRUE(back.FromJson(j)); }).empty());
    ASSERT_EQ(back.DataFiles.size(), 2u);
    EXPECT_EQ(back.DataFiles[1].filePath, "CT/mask.raw");
    EXPECT_EQ(back.DataFiles[1].interpolation, InterpolationType::Nearest);
    EXPECT_EQ(back.DataFiles[0].dataFormat, DataFormat::Short);
    // Writing the read-back block gives identical JSON, so every written field survives the round
    // trip.
    EXPECT_EQ(back.ToJson(), j) << "every written field reads back";
    EXPECT_EQ(back.OctreeAttribute.topLevel, 5u);
    EXPECT_FALSE(back.ReCalculateVoxelSpacing);
    expectUInt3(back.Permute, 2, 0, 1);
    expectFloat3(back.Bound.end, 0.9f, 0.8f, 0.7f);
}

TEST(MedicalVolumeDataJson, OptionalKeysTypesAndTheOctreeSwitch) {
    struct Case {
        const char* name;
        const char* text;
        uint32_t topLevel;  // expected afterwards (6 unless read)
        int32_t structure;
    };
    // The structure name matches in any case, and OctreeAttribute is read only for Octree. A float
    // topLevel is skipped. 9 is stored unchecked and is refused later by Inspect. -1 wraps to
    // 4294967295 as an unsigned value.
    const Case cases[] = {
        {"lower-case octree reads the attribute", R"({"Structure": "octree", "OctreeAttribute": {"topLevel": 4}})", 4,
         VolumeStructure::Octree},
        {"Texture3D ignores the attribute", R"({"Structure": "Texture3D", "OctreeAttribute": {"topLevel": 4}})", 6,
         VolumeStructure::Texture3D},
        {"no Structure key keeps Texture3D", R"({"OctreeAttribute": {"topLevel": 4}})", 6,
         VolumeStructure::Texture3D},
        {"a float topLevel is ignored", R"({"Structure": "Octree", "OctreeAttribute": {"topLevel": 6.0}})", 6,
         VolumeStructure::Octree},
        {"9 is stored", R"({"Structure": "Octree", "OctreeAttribute": {"topLevel": 9}})", 9, VolumeStructure::Octree},
        {"-1 wraps to a huge level", R"({"Structure": "Octree", "OctreeAttribute": {"topLevel": -1}})", 4294967295u,
         VolumeStructure::Octree},
    };
    for (const Case& c : cases) {
        MedicalVolumeDataPreset b;
        EXPECT_TRUE(b.FromJson(json::parse(c.text))) << c.name;
        EXPECT_EQ(b.OctreeAttribute.topLevel, c.topLevel) << c.name;
        EXPECT_EQ(b.Structure, c.structure) << c.name;
    }

    // Keys of another type than expected keep their members, silently.
    MedicalVolumeDataPreset b;
    // Every key has a type its member does not accept. FromJson skips each one without an error
    // and still returns true.
    const json wrongTypes = json::parse(R"({
        "DataFiles": {"filePath": "x"}, "IntensityClamp": [1, 2], "GradientClamp": "10",
        "ContourScale": true, "RotateXY": 5, "Translate": null, "Permute": [2, 1, 0],
        "Structure": 1, "DataDim": {"SpacingScale": "2", "VoxelSpacing": [1, 1, 1], "Resolution": 64},
        "Bound": "0,0,0", "ResizeScale": "0.5", "ReCalculateVoxelSpacing": 0})");
    EXPECT_TRUE(CapturedErrors([&] { EXPECT_TRUE(b.FromJson(wrongTypes)); }).empty());
    expectDefaults(b);

    // Integer numbers are accepted for float members; nested keys are optional.
    const json partial = json::parse(R"({"IntensityClamp": {"max": 1000}, "DataDim": {"SpacingScale": 1},
                                         "GradientClamp": 500})");
    // max alone changes only the upper clamp, so min stays -2000. The integers 1000, 1 and 500 are
    // accepted for float members.
    EXPECT_TRUE(b.FromJson(partial));
    EXPECT_FLOAT_EQ(b.IntensityClamp.x, -2000.0f);
    EXPECT_FLOAT_EQ(b.IntensityClamp.y, 1000.0f);
    EXPECT_FLOAT_EQ(b.SpacingScale, 1.0f);
    EXPECT_FLOAT_EQ(b.GradientClamp, 500.0f);
}

TEST(MedicalVolumeDataJson, MalformedVectorStopsReadingAndKeepsWhatWasRead) {
    MedicalVolumeDataPreset b;
    // Keys are read in FromJson's own order, not the json object's sorted order: Translate is read
    // before Permute, Flip and ResizeScale after it. The two-component "1,0" therefore stops
    // reading between them.
    const json j = json::parse(R"({"ContourScale": 7, "Translate": "1,2,3", "Permute": "1,0",
                                   "Flip": "1,1,1", "ResizeScale": 3})");
    bool ok = true;
    const Messages errors = CapturedErrors([&] { ok = b.FromJson(j); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(errors, Messages{"Load MedicalVolumeData json block error: Invalid vector string: less than 3 "
                               "components (missing second comma)."});
    EXPECT_FLOAT_EQ(b.ContourScale, 7.0f);
    expectFloat3(b.Translate, 1, 2, 3);
    expectUInt3(b.Permute, 0, 1, 2, "the malformed key itself is not changed");
    expectUInt3(b.Flip, 0, 0, 0, "later keys are not read");
    EXPECT_FLOAT_EQ(b.ResizeScale, 1.0f);
}

TEST(MedicalVolumeDataJson, FailingFileEntryKeepsEarlierEntriesAndStops) {
    MedicalVolumeDataPreset b;
    b.DataFiles.resize(5);
    // The first entry reads; the second fails on its two-component resolution. The list of five is
    // replaced by what was read before the failure.
    const json j = json::parse(R"({"DataFiles": [
            {"filePath": "a.raw", "fileType": "raw"},
            {"filePath": "b.raw", "resolution": "1,2"},
            {"filePath": "c.raw"}],
        "GradientClamp": 99})");
    bool ok = true;
    const Messages errors = CapturedErrors([&] { ok = b.FromJson(j); });
    EXPECT_FALSE(ok);
    ASSERT_EQ(errors.size(), 2u);
    // rfind with position 0 checks only that the message starts with this prefix, whatever the
    // parser adds after it.
    EXPECT_EQ(errors[0].rfind("Load VolumeFile json block error: ", 0), 0u) << errors[0];
    EXPECT_EQ(errors[1], "Error: Failed to recover VolumeFile from JSON.");
    ASSERT_EQ(b.DataFiles.size(), 1u) << "the old list was replaced; the failing entry is dropped";
    EXPECT_EQ(b.DataFiles[0].filePath, "a.raw");
    EXPECT_FLOAT_EQ(b.GradientClamp, 2000.0f) << "keys after the file list are not read";
}

// ---------------------------------------------------------------- mouse rotation

TEST(MedicalVolumeDataPreset, RotateByMouse) {
    // p and q start as RotateXY x and y. The vertical drag turns x and the horizontal drag turns
    // y, each scaled by RotateScale, 0.1 by default.
    struct Case {
        float p, q, vertical, horizontal;
        float expectP, expectQ;
        const char* name;
    };
    // Over the top: 170 + 200 * 0.1 = 190 wraps to -170. Because 170 was past 90 before the drag,
    // y turns the other way: 0 - 1 = -1. With 80 + 20 = 100 y is not reversed, since the test
    // reads the angle before the drag. Both wrap: -175 - 10 = -185 becomes 175, and -179 - 2 =
    // -181 becomes 179.
    const Case cases[] = {
        {10, 20, 10, 30, 11, 23, "plain drag"},
        {170, 0, 200, 10, -170, -1, "over the top: Y reversed, X wrapped"},
        {-95, 0, 0, 10, -95, -1, "upside down below -90: Y reversed"},
        {90, 0, 0, 10, 90, 1, "exactly 90 is not past the pole"},
        {80, 0, 200, 10, 100, 1, "the pole test reads the angle before the drag"},
        {0, 179, 0, 20, 0, -179, "Y wraps above 180"},
        {-175, -179, -100, 20, 175, 179, "both wrap below -180"},
        // However large the step, the angles come back within [-180, 180].
        {170, 0, 20000, 0, 10, 0, "X: six turns and 10 degrees up"},
        {0, 10, 0, -7350, 0, -5, "Y: two turns less 5 degrees down"},
        {30, 0, 3600, 0, 30, 0, "one whole turn keeps the angle"},
    };
    for (const Case& c : cases) {
        MedicalVolumeDataPreset b;
        b.RotateXY = float2{c.p, c.q};
        b.RotateByMouse(c.vertical, c.horizontal);
        EXPECT_NEAR(b.RotateXY.x, c.expectP, 1e-4f) << c.name;
        EXPECT_NEAR(b.RotateXY.y, c.expectQ, 1e-4f) << c.name;
    }

    MedicalVolumeDataPreset b;
    b.RotateScale = 0.5f;
    // With RotateScale 0.5, a vertical 4 turns x by 2 and a horizontal -8 turns y by -4.
    b.RotateByMouse(4, -8);
    EXPECT_FLOAT_EQ(b.RotateXY.x, 2.0f);
    EXPECT_FLOAT_EQ(b.RotateXY.y, -4.0f);
    b.SetRotateXY(0, 0);
    EXPECT_EQ(b.RotateXY.x, 0.0f);
    EXPECT_EQ(b.RotateXY.y, 0.0f);
}

// ---------------------------------------------------------------- flip and permute

TEST(MedicalVolumeDataPreset, ApplyFlipMirrorsTheSubBoxAndToggles) {
    MedicalVolumeDataPreset b;
    b.Bound = VolumeBound{float3{0.2f, 0.1f, 0.0f}, float3{0.9f, 0.6f, 1.0f}};
    // Flipping x mirrors the x range in the unit box: 0.2..0.9 becomes 1 - 0.9 .. 1 - 0.2, that is
    // 0.1..0.8. Flip and FlipRequest both record the toggle.
    EXPECT_TRUE(b.ApplyFlip(uint3{1, 0, 0}));
    expectFloat3(b.Bound.start, 0.1f, 0.1f, 0.0f);
    expectFloat3(b.Bound.end, 0.8f, 0.6f, 1.0f);
    expectUInt3(b.Flip, 1, 0, 0);
    expectUInt3(b.FlipRequest, 1, 0, 0);

    // Flipping all three axes restores x to 0.2..0.9, turns y's 0.1..0.6 into 0.4..0.9, and leaves
    // the full z range 0..1 as it was.
    EXPECT_TRUE(b.ApplyFlip(uint3{1, 1, 1}));
    expectFloat3(b.Bound.start, 0.2f, 0.4f, 0.0f);
    expectFloat3(b.Bound.end, 0.9f, 0.9f, 1.0f);
    expectUInt3(b.Flip, 0, 1, 1, "x toggled back");
    expectUInt3(b.FlipRequest, 0, 1, 1, "both flips are pending: x twice is none");
    expectUInt3(b.PermuteRequest, 0, 1, 2);
}

TEST(MedicalVolumeDataPreset, RefusedFlipChangesNothing) {
    const VolumeBound invalid[] = {
        {float3{0.4f, 0, 0}, float3{0.4f, 1, 1}},  // empty on x
        {float3{0, 0, -0.1f}, float3{1, 1, 1}},    // below 0
        {float3{0, 0, 0}, float3{1, 1.5f, 1}},     // above 1
        {float3{0, 0, 0}, float3{1, 1, std::numeric_limits<float>::quiet_NaN()}},
    };
    for (const VolumeBound& bound : invalid) {
        MedicalVolumeDataPreset b;
        // An accepted flip first, so the test can show that a refused request leaves it pending.
        ASSERT_TRUE(b.ApplyFlip(uint3{0, 1, 0}));  // an accepted earlier request
        b.Bound = bound;
        bool ok = true;
        EXPECT_EQ(CapturedErrors([&] { ok = b.ApplyFlip(uint3{1, 0, 0}); }),
                  Messages{"invalid bound in MedicalVolumeDataPreset"});
        EXPECT_FALSE(ok);
        expectUInt3(b.Flip, 0, 1, 0);
        expectUInt3(b.FlipRequest, 0, 1, 0, "the earlier flip is still pending, the refused one is not");
        // The invalid box set by the test stays as it was, with no mirroring.
        EXPECT_EQ(b.Bound.start.x, bound.start.x);
        EXPECT_EQ(b.Bound.end.x, bound.end.x);
    }
}

TEST(MedicalVolumeDataPreset, ApplyPermuteReordersBoxAndAxisOrder) {
    MedicalVolumeDataPreset b;
    b.Bound = VolumeBound{float3{0.1f, 0.2f, 0.3f}, float3{0.9f, 0.8f, 0.7f}};
    // Swapping X and Y swaps those components of both corners of the box.
    EXPECT_TRUE(b.ApplyPermute(uint3{1, 0, 2}));
    expectFloat3(b.Bound.start, 0.2f, 0.1f, 0.3f);
    expectFloat3(b.Bound.end, 0.8f, 0.9f, 0.7f);
    expectUInt3(b.Permute, 1, 0, 2);
    expectUInt3(b.PermuteRequest, 1, 0, 2);

    EXPECT_TRUE(b.ApplyPermute(uint3{1, 0, 2}));
    expectFloat3(b.Bound.start, 0.1f, 0.2f, 0.3f);
    expectFloat3(b.Bound.end, 0.9f, 0.8f, 0.7f);
    expectUInt3(b.Permute, 0, 1, 2, "the same swap twice restores the order");
    expectUInt3(b.PermuteRequest, 0, 1, 2, "and leaves nothing pending");

    // Requests are relative to the current order: swap X/Y, then Y/Z.
    EXPECT_TRUE(b.ApplyPermute(uint3{1, 0, 2}));
    // The second request applies to the current order 1,0,2: swapping its Y and Z gives 1,2,0. The
    // box start 0.2,0.1,0.3 becomes 0.2,0.3,0.1.
    EXPECT_TRUE(b.ApplyPermute(uint3{0, 2, 1}));
    expectUInt3(b.Permute, 1, 2, 0);
    expectFloat3(b.Bound.start, 0.2f, 0.3f, 0.1f);
    expectUInt3(b.PermuteRequest, 1, 2, 0);
}

TEST(MedicalVolumeDataPreset, RefusedPermuteChangesNothing) {
    struct Case {
        uint3 request;
        VolumeBound bound;
        const char* message;
    };
    const VolumeBound good{float3{0.1f, 0.2f, 0.3f}, float3{0.9f, 0.8f, 0.7f}};
    // A repeated index, an index of 3, and a valid permutation with a box whose z start lies above
    // its end.
    const Case cases[] = {
        {uint3{0, 0, 1}, good, "invalid permute in MedicalVolumeDataPreset"},
        {uint3{3, 1, 0}, good, "invalid permute in MedicalVolumeDataPreset"},
        {uint3{1, 0, 2}, VolumeBound{float3{0, 0, 0.8f}, float3{1, 1, 0.7f}},
         "invalid bound in MedicalVolumeDataPreset"},
    };
    for (const Case& c : cases) {
        MedicalVolumeDataPreset b;
        // An accepted permutation first, so the refusal can be seen to leave it and its request
        // untouched.
        ASSERT_TRUE(b.ApplyPermute(uint3{2, 1, 0}));  // an accepted earlier request
        b.Bound = c.bound;
        bool ok = true;
        EXPECT_EQ(CapturedErrors([&] { ok = b.ApplyPermute(c.request); }), Messages{c.message});
        EXPECT_FALSE(ok);
        expectUInt3(b.Permute, 2, 1, 0);
        expectUInt3(b.PermuteRequest, 2, 1, 0, "the earlier permutation is still pending, the refused one is not");
        expectFloat3(b.Bound.start, c.bound.start.x, c.bound.start.y, c.bound.start.z);
    }
}

// ---------------------------------------------------------------- interpolation

TEST(MedicalVolumeDataPreset, SetInterpolationReachesSlotAndRawOrDicomEntriesOfTheChannel) {
    MedicalVolumeDataPreset b;
    // Builds an entry with only its channel and file type set; interpolation keeps its default,
    // TriLinear.
    auto entry = [](int32_t channel, int32_t fileType) {
        VolumeFile f;
        f.volumeType = channel;
        f.fileType = fileType;
        return f;
    };
    b.DataFiles = {entry(VolumeType::Intensity, VolumeFileType::raw), entry(VolumeType::Intensity, VolumeFileType::dcms),
                   entry(VolumeType::Intensity, VolumeFileType::info), entry(VolumeType::Mask1, VolumeFileType::raw)};

    // "nearest" and "Nearest" both give Nearest, and any other text gives TriLinear. The change
    // reaches raw and dcms entries of the channel, but not its info entry.
    b.SetInterpolation(VolumeType::Intensity, "nearest");
    EXPECT_EQ(b.DataFiles[0].interpolation, InterpolationType::Nearest);
    EXPECT_EQ(b.DataFiles[1].interpolation, InterpolationType::Nearest);
    EXPECT_EQ(b.DataFiles[2].interpolation, InterpolationType::TriLinear) << ".info entries keep theirs";
    EXPECT_EQ(b.DataFiles[3].interpolation, InterpolationType::TriLinear) << "other channels untouched";
    EXPECT_EQ(b.GetInterpolationName(VolumeType::Intensity), "Nearest");
    EXPECT_EQ(b.GetInterpolationName(VolumeType::Mask1), "TriLinear");

    b.SetInterpolation(VolumeType::Mask1, "Nearest");
    EXPECT_EQ(b.DataFiles[3].interpolation, InterpolationType::Nearest);
    EXPECT_EQ(b.GetInterpolationName(VolumeType::Mask1), "Nearest");
    b.SetInterpolation(VolumeType::Mask1, "anything else");
    EXPECT_EQ(b.GetInterpolationName(VolumeType::Mask1), "TriLinear");

    // The gradient channel: only its slot, and always reported as TriLinear.
    b.SetInterpolation(VolumeType::GradientMagnitude, "Nearest");
    // The gradient slot takes the setting, yet GetInterpolationName reports TriLinear for that
    // channel.
    EXPECT_EQ(b.ChannelFiles[VolumeType::GradientMagnitude].interpolation, InterpolationType::Nearest);
    EXPECT_EQ(b.GetInterpolationName(VolumeType::GradientMagnitude), "TriLinear");

    // Channels outside the four change nothing.
    b.SetInterpolation(VolumeType::None, "Nearest");
    // None and -3 lie outside the four channels, so these calls change nothing; Mask2 still
    // reports TriLinear.
    b.SetInterpolation(-3, "Nearest");
    EXPECT_EQ(b.GetInterpolationName(VolumeType::None), "TriLinear");
    EXPECT_EQ(b.GetInterpolationName(VolumeType::Mask2), "TriLinear");
}

// ---------------------------------------------------------------- motion file

namespace {

// Splits only at CRLF, so a bare newline stays inside a line, where checkSelfRotationFile looks
// for it.
std::vector<std::string> splitCrLfLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) {
            lines.push_back(text.substr(pos));  // an unterminated last line
            break;
        }
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

// One line per degree for a whole turn: x stays at 10 while y steps from 175 to 175 + 359 = 534,
// with a space after each number. The text ends in CRLF.
void checkSelfRotationFile(const std::string& text) {
    const std::vector<std::string> lines = splitCrLfLines(text);
    ASSERT_EQ(lines.size(), 360u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    EXPECT_EQ(lines.front(), "VolumeRotateXY 10.000000 175.000000 ");
    EXPECT_EQ(lines[1], "VolumeRotateXY 10.000000 176.000000 ");
    EXPECT_EQ(lines[5], "VolumeRotateXY 10.000000 180.000000 ") << "angles are not wrapped";
    EXPECT_EQ(lines.back(), "VolumeRotateXY 10.000000 534.000000 ");
    for (const std::string& line : lines) EXPECT_EQ(line.find('\n'), std::string::npos);
}

}  // namespace

TEST(MedicalVolumeDataPreset, SelfRotationMotionFileReplacesTheFile) {
    MorvaneTest::TempDir dir;
    // The folder given by the training-data panel ends in "/" and the name starts
    // with one; the doubled separator is accepted.
    const std::string folder = dir.path().string() + "/";
    // A 50000-byte file is already there. The check that exactly 360 lines remain shows it is
    // replaced rather than appended to or partly overwritten.
    MorvaneTest::WriteFile(dir.file("Motion.txt"), std::string(50000, 'x'));
    MedicalVolumeDataPreset b;
    b.RotateXY = float2{10.0f, 175.0f};
    EXPECT_TRUE(CapturedErrors([&] { EXPECT_TRUE(b.WriteSelfRotationMotion(folder, "/Motion.txt")); }).empty());
    checkSelfRotationFile(MorvaneTest::ReadFile(dir.file("Motion.txt")));
}

TEST(MedicalVolumeDataPreset, SelfRotationMotionFileIsLocaleIndependent) {
    // Under a comma-decimal locale the numbers must still be written with a point, as "10.000000".
    MorvaneTest::CommaDecimalLocale german;
    MORVANE_REQUIRE_COMMA_LOCALE(german);
    MorvaneTest::TempDir dir;
    MedicalVolumeDataPreset b;
    b.RotateXY = float2{10.0f, 175.0f};
    ASSERT_TRUE(b.WriteSelfRotationMotion(dir.path().string(), "Motion.txt"));
    checkSelfRotationFile(MorvaneTest::ReadFile(dir.file("Motion.txt")));
}

TEST(MedicalVolumeDataPreset, SelfRotationMotionFileFailures) {
    MorvaneTest::TempDir dir;
    MedicalVolumeDataPreset b;
    bool ok = true;
    // A folder that does not exist makes the open fail; the call reports it and creates no folder.
    EXPECT_EQ(CapturedErrors([&] { ok = b.WriteSelfRotationMotion(dir.file("missing-folder"), "Motion.txt"); }),
              Messages{"Failed to open file"});
    EXPECT_FALSE(ok);
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing-folder"))) << "no folder is created";

    // A device that accepts the open but not the data: the failure is reported.
    if (std::filesystem::exists("/dev/full")) {
        ok = true;
        // The folder "/dev" and the name "full" join into the device path.
        EXPECT_EQ(CapturedErrors([&] { ok = b.WriteSelfRotationMotion("/dev", "full"); }),
                  Messages{"Failed to write file"});
        EXPECT_FALSE(ok);
    }
}
