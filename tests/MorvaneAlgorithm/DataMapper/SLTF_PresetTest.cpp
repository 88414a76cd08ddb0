/*
 * Tests SLTF_Preset, a record whose NormalizedIntensity holds node positions and whose property
 * arrays hold one entry per node. hasProperty decides which arrays node edits touch, and
 * usedByShading records which properties the chosen shading model shows. Records come from the two
 * constructors or ThreeNodes and are edited with InsertNode, RemoveNode and SetNode. Inspect sorts
 * nodes, snaps the end positions, fits every array to the node count and logs why a record is
 * rejected. Randomly filled values are checked by reseeding HostSrand and replaying the same draws
 * through Draw.
 */
#include <gtest/gtest.h>

#include "DataMapperTestHelpers.h"
#include "MorvaneAlgorithm/DataMapper/SLTF_Preset.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Utility/HostRandom.h"

using namespace MorvaneAlgorithm;
using DataMapperTest::CaptureLog;
using DataMapperTest::SameContent;

namespace {

// Dividing by 32768 gives the same fraction the record uses for its random fills, so replaying
// draws after the same seed reproduces filled values exactly, as the Inspect test relies on.
float Draw() { return static_cast<float>(HostRand()) / 32768.0f; }

// A three-node record whose every array has three entries.
SLTF_Preset ThreeNodes() {
    // A Mask1 record starts with nodes at 0 and 1, so one insert at 0.5 with opacity 0.35 gives
    // nodes {0, 0.5, 1} and three entries in every present array.
    SLTF_Preset r(VolumeType::Mask1);
    r.InsertNode(0.5f, 0.35f);
    return r;
}

// EXPECT_FLOAT_EQ allows a difference of up to four ULPs per component, so colours computed in
// float still match the literals.
void ExpectColor(const float3& c, float x, float y, float z) {
    EXPECT_FLOAT_EQ(c.x, x);
    EXPECT_FLOAT_EQ(c.y, y);
    EXPECT_FLOAT_EQ(c.z, z);
}

}  // namespace

// Slot 0 of hasProperty is GlobalDensityScale, which the loops skip; a default record is an
// Intensity record with no nodes, unlike the channel constructor.
TEST(SLTF_Preset, DefaultAndChannelConstructors) {
    const SLTF_Preset d;
    EXPECT_FALSE(d.hasProperty[SltfHas::GlobalDensityScale]);
    for (int i = 1; i < SltfHas::Count; ++i) EXPECT_TRUE(d.hasProperty[i]) << i;
    EXPECT_EQ(d.volumeType, VolumeType::Intensity);
    EXPECT_EQ(d.GlobalDensityScale, 1.0f);
    EXPECT_EQ(d.NodeCount(), 0);
    EXPECT_EQ(d.managerMode, 0);
    EXPECT_EQ(d.auxValue, 1);

    struct Case {
        int32_t channel;
        bool globalFlag;
        float globalScale;
    };
    // Only the Intensity channel gets the GlobalDensityScale flag and a scale of 3; every channel
    // gets the same two nodes at 0 and 1 and all usedByShading flags clear until a shading model
    // is set.
    for (const Case& c : {Case{VolumeType::Intensity, true, 3.0f}, Case{VolumeType::GradientMagnitude, false, 1.0f},
                          Case{VolumeType::Mask1, false, 1.0f}, Case{VolumeType::Mask2, false, 1.0f}}) {
        const SLTF_Preset r(c.channel);
        EXPECT_EQ(r.volumeType, c.channel);
        EXPECT_EQ(r.hasProperty[SltfHas::GlobalDensityScale], c.globalFlag) << c.channel;
        EXPECT_EQ(r.GlobalDensityScale, c.globalScale) << c.channel;
        for (int i = 1; i < SltfHas::Count; ++i) EXPECT_TRUE(r.hasProperty[i]);
        for (bool used : r.usedByShading) EXPECT_FALSE(used);
        EXPECT_EQ(r.NormalizedIntensity, (std::vector<float>{0.0f, 1.0f}));
        EXPECT_EQ(r.Opacity, (std::vector<float>{0.2f, 0.5f}));
        EXPECT_EQ(r.Roughness, (std::vector<float>{0.2f, 0.5f}));
        EXPECT_EQ(r.Metallic, (std::vector<float>{0.5f, 0.5f}));
        EXPECT_EQ(r.HG_Phase, (std::vector<float>{0.5f, 0.5f}));
        EXPECT_EQ(r.DensityScale, (std::vector<float>{0.5f, 0.5f}));
        // Diffuse has its own defaults; the other four colour arrays share theirs, checked in the
        // loop below.
        ExpectColor(r.Diffuse[0], 0.6f, 0.2f, 0.2f);
        ExpectColor(r.Diffuse[1], 0.6f, 0.7f, 0.5f);
        for (const auto* colors : {&r.Specular, &r.Scattering, &r.Emission, &r.Absorption}) {
            ASSERT_EQ(colors->size(), 2u);
            ExpectColor((*colors)[0], 0.6f, 0.5f, 0.6f);
            ExpectColor((*colors)[1], 0.3f, 0.4f, 0.3f);
        }
    }
}

// Assignment copies the node data that SameContent compares but keeps the target's allDirty,
// managerMode, auxValue and usedByShading; the copy constructor takes all of them from the source.
TEST(SLTF_Preset, AssignmentKeepsTargetStateWhileCopyTakesIt) {
    SLTF_Preset source(VolumeType::GradientMagnitude);
    source.SetShadingModel("KroesScattering");
    source.allDirty = true;
    source.managerMode = 2;
    source.auxValue = 9;

    SLTF_Preset target;
    target.SetShadingModel("Emission");
    target = source;
    EXPECT_TRUE(SameContent(target, source));
    EXPECT_FALSE(target.allDirty);
    EXPECT_EQ(target.managerMode, 0);
    EXPECT_EQ(target.auxValue, 1);
    // These flags still come from the target's own Emission model, while the source's
    // KroesScattering would have set Diffuse.
    EXPECT_TRUE(target.usedByShading[SltfShading::Emission]);
    EXPECT_FALSE(target.usedByShading[SltfShading::Diffuse]);

    // A list that grows copies its records; they keep their shading flags.
    const SLTF_Preset copy(source);
    EXPECT_TRUE(SameContent(copy, source));
    EXPECT_TRUE(copy.allDirty);
    EXPECT_EQ(copy.auxValue, 9);
    EXPECT_TRUE(copy.usedByShading[SltfShading::Diffuse]);
}

TEST(SLTF_Preset, ShadingModelsSetUsedFlagsAndShownCount) {
    struct Case {
        const char* name;
        int value;
        std::vector<int> used;  // SltfShading indices
    };
    // Names match regardless of case; an unknown name or a bare prefix such as Kroes maps to value
    // 0 and, unlike None, clears every flag, yet SetShadingModel still returns true.
    const Case cases[] = {
        {"None", 0, {SltfShading::Opacity, SltfShading::Emission}},
        {"Emission", 1, {SltfShading::Opacity, SltfShading::Emission}},
        {"phongshading", 2, {SltfShading::Opacity, SltfShading::Diffuse, SltfShading::Specular, SltfShading::Roughness}},
        {"SphereScattering", 3, {SltfShading::Opacity, SltfShading::Diffuse}},
        {"LAMBERTIAN", 4, {SltfShading::Opacity, SltfShading::Diffuse}},
        {"BlinnMicrofacet", 5,
         {SltfShading::Opacity, SltfShading::Diffuse, SltfShading::Specular, SltfShading::Roughness}},
        {"KroesScattering", 6,
         {SltfShading::Opacity, SltfShading::Diffuse, SltfShading::Specular, SltfShading::Roughness}},
        {"Unknown", 0, {}},
        {"Kroes", 0, {}},
    };
    for (const Case& c : cases) {
        SLTF_Preset r(VolumeType::Intensity);
        // Start from everything set, so that clearing is checked too.
        std::fill(std::begin(r.usedByShading), std::end(r.usedByShading), true);
        EXPECT_TRUE(r.SetShadingModel(c.name));
        EXPECT_EQ(SDF_typeFromString(c.name), c.value) << c.name;
        for (int i = 0; i < SltfShading::Count; ++i) {
            const bool expected = std::find(c.used.begin(), c.used.end(), i) != c.used.end();
            EXPECT_EQ(r.usedByShading[i], expected) << c.name << " flag " << i;
        }
        // With every hasProperty flag set, the shown count equals the number of flags the model
        // sets.
        EXPECT_EQ(r.CountShownProperties(), static_cast<int>(c.used.size())) << c.name;
    }

    // Presence matters too; DensityScale never counts.
    SLTF_Preset r(VolumeType::Intensity);
    std::fill(std::begin(r.usedByShading), std::end(r.usedByShading), true);
    // Trace: nine shown; Specular absent drops it to 8, and DensityScale absent leaves it at 8, so
    // a property shows only when both present and used.
    EXPECT_EQ(r.CountShownProperties(), 9);
    r.hasProperty[SltfHas::Specular] = false;
    r.hasProperty[SltfHas::DensityScale] = false;
    EXPECT_EQ(r.CountShownProperties(), 8);
}

TEST(SLTF_Preset, InsertNodeInsideAnInterval) {
    // The seed makes the random values given to the new node's other properties repeatable.
    HostSrand(5);
    SLTF_Preset r(VolumeType::Intensity);
    r.hasProperty[SltfHas::Opacity] = false;  // Opacity still receives the value
    r.hasProperty[SltfHas::Metallic] = false;  // an absent property does not grow
    // 0.5 falls between nodes 0 and 1, so the new node takes index 1; neighbours keep their
    // values, and the new middle entries are random below 1 except Opacity, which takes 0.3.
    EXPECT_EQ(r.InsertNode(0.5f, 0.3f), 1);
    EXPECT_EQ(r.NormalizedIntensity, (std::vector<float>{0.0f, 0.5f, 1.0f}));
    EXPECT_EQ(r.Opacity, (std::vector<float>{0.2f, 0.3f, 0.5f}));
    EXPECT_EQ(r.Metallic.size(), 2u);
    EXPECT_EQ(r.Roughness[0], 0.2f);
    EXPECT_EQ(r.Roughness[2], 0.5f);
    ExpectColor(r.Diffuse[2], 0.6f, 0.7f, 0.5f);
    // The middle entries are random, so only their range is checked.
    for (const auto* a : {&r.DensityScale, &r.HG_Phase, &r.Roughness}) {
        ASSERT_EQ(a->size(), 3u);
        EXPECT_GE((*a)[1], 0.0f);
        EXPECT_LT((*a)[1], 1.0f);
    }
    for (const auto* a : {&r.Emission, &r.Absorption, &r.Scattering, &r.Diffuse, &r.Specular}) {
        ASSERT_EQ(a->size(), 3u);
        EXPECT_LT((*a)[1].x, 1.0f);
    }

    // A second insert lands in the first interval that holds it.
    EXPECT_EQ(r.InsertNode(0.25f, 0.1f), 1);
    EXPECT_EQ(r.NormalizedIntensity, (std::vector<float>{0.0f, 0.25f, 0.5f, 1.0f}));

    // On a node or outside every interval: -1, nothing changes.
    for (float position : {0.0f, 0.5f, 1.0f, -0.1f, 1.5f}) {
        // The copy lets SameContent show that a rejected insert leaves every array untouched.
        const SLTF_Preset before = r;
        EXPECT_EQ(r.InsertNode(position, 0.9f), -1) << position;
        EXPECT_TRUE(SameContent(r, before));
    }
    SLTF_Preset single;
    single.NormalizedIntensity = {0.5f};
    // A single node forms no interval, so no position can be inserted.
    EXPECT_EQ(single.InsertNode(0.25f, 0.1f), -1);
}

TEST(SLTF_Preset, RemoveNodeAdjustsSelection) {
    struct Case {
        int selection, expected;
    };
    // RemoveNode(selection, index) removes node index and returns the adjusted selection: removing
    // node 1 turns 3 into 2 and 2 into 1, moves a selection on the removed node back to 0, and
    // leaves 0 alone.
    for (const Case& c : {Case{3, 2}, Case{0, 0}, Case{1, 0}, Case{2, 1}}) {
        SLTF_Preset r = ThreeNodes();
        // ThreeNodes grew Metallic to three entries while it was present, so the remove must leave
        // it at three.
        r.hasProperty[SltfHas::Metallic] = false;
        EXPECT_EQ(r.RemoveNode(c.selection, 1), c.expected) << c.selection;
        EXPECT_EQ(r.NormalizedIntensity, (std::vector<float>{0.0f, 1.0f}));
        EXPECT_EQ(r.Opacity, (std::vector<float>{0.2f, 0.5f}));
        ExpectColor(r.Diffuse[1], 0.6f, 0.7f, 0.5f);
        EXPECT_EQ(r.Metallic.size(), 3u);  // absent: left alone
    }

    // An index outside the nodes removes nothing.
    SLTF_Preset r = ThreeNodes();
    // Index 3 equals the node count and -1 is below zero; both return the selection unchanged.
    EXPECT_EQ(r.RemoveNode(2, 3), 2);
    EXPECT_EQ(r.RemoveNode(2, -1), 2);
    EXPECT_EQ(r.NodeCount(), 3);
}

TEST(SLTF_Preset, SetNodeMovesAndSetsOpacityWhenPresent) {
    SLTF_Preset r = ThreeNodes();
    // SetNode writes the position and, while Opacity is present, the opacity, returns the index
    // given and leaves allDirty false; 0.75 still lies between its neighbours.
    EXPECT_EQ(r.SetNode(1, 0.75f, 0.9f), 1);
    EXPECT_EQ(r.NormalizedIntensity[1], 0.75f);
    EXPECT_EQ(r.Opacity[1], 0.9f);
    EXPECT_FALSE(r.allDirty);

    // With Opacity absent only the position changes, so the earlier 0.9 stays.
    r.hasProperty[SltfHas::Opacity] = false;
    EXPECT_EQ(r.SetNode(1, 0.25f, 0.1f), 1);
    EXPECT_EQ(r.NormalizedIntensity[1], 0.25f);
    EXPECT_EQ(r.Opacity[1], 0.9f);

    EXPECT_EQ(r.SetNode(7, 0.5f, 0.5f), 7);  // out of range: no write
    EXPECT_EQ(r.NodeCount(), 3);
}

TEST(SLTF_Preset, InspectSortsWholeNodesStably) {
    SLTF_Preset r(VolumeType::Intensity);
    // Positions {1, 0.5, 0.5, 0} sort to old indices 3, 1, 2, 0, and every array follows:
    // Diffuse[0] becomes old Diffuse[3] (1,1,1) and Specular[3] old Specular[0] (1,0,0).
    r.NormalizedIntensity = {1.0f, 0.5f, 0.5f, 0.0f};
    r.Opacity = {0.9f, 0.4f, 0.6f, 0.1f};
    r.Roughness = {0.8f, 0.3f, 0.7f, 0.2f};
    r.Diffuse = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    r.Scattering = {{0.9f, 0.9f, 0.9f}, {0.4f, 0.4f, 0.4f}, {0.6f, 0.6f, 0.6f}, {0.1f, 0.1f, 0.1f}};
    r.Emission = r.Absorption = r.Specular = r.Diffuse;
    r.DensityScale = r.Metallic = r.HG_Phase = r.Opacity;
    ASSERT_TRUE(r.Inspect());
    EXPECT_EQ(r.NormalizedIntensity, (std::vector<float>{0.0f, 0.5f, 0.5f, 1.0f}));
    // Each value stays with its node; the two nodes at 0.5 keep their order.
    EXPECT_EQ(r.Opacity, (std::vector<float>{0.1f, 0.4f, 0.6f, 0.9f}));
    EXPECT_EQ(r.Roughness, (std::vector<float>{0.2f, 0.3f, 0.7f, 0.8f}));
    EXPECT_EQ(r.HG_Phase, r.Opacity);
    ExpectColor(r.Diffuse[0], 1, 1, 1);
    ExpectColor(r.Diffuse[1], 0, 1, 0);
    ExpectColor(r.Diffuse[2], 0, 0, 1);
    ExpectColor(r.Specular[3], 1, 0, 0);
    ExpectColor(r.Scattering[0], 0.1f, 0.1f, 0.1f);
}

TEST(SLTF_Preset, InspectNormalisesEndsAndFitsArrays) {
    HostSrand(11);
    SLTF_Preset r(VolumeType::Intensity);
    // 0.0005 and 0.9995 are close enough to the ends to be snapped to 0 and 1, while 0.002 and
    // 0.998 in the failure test are not.
    r.NormalizedIntensity = {0.0005f, 0.5f, 0.9995f};
    r.Opacity = {0.1f, 0.2f};                // one short
    r.Diffuse = {{0, 0, 0}, {0, 0, 0}};      // one short
    r.Scattering = {{0, 0, 0}, {0, 0, 0}};   // one short
    r.Metallic = {0.1f, 0.2f, 0.3f, 0.4f};   // one too many
    r.Roughness.clear();
    r.hasProperty[SltfHas::Roughness] = false;  // brought to size even when absent
    r.DensityScale = r.HG_Phase = {0.5f, 0.5f, 0.5f};
    r.Emission = r.Absorption = r.Specular = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};

    // Inspect trims long arrays, as Metallic shows, and fills short ones with random values;
    // arrays already three long draw nothing.
    ASSERT_TRUE(r.Inspect());
    EXPECT_EQ(r.NormalizedIntensity, (std::vector<float>{0.0f, 0.5f, 1.0f}));
    EXPECT_EQ(r.Metallic, (std::vector<float>{0.1f, 0.2f, 0.3f}));

    // Filled in order Opacity, Diffuse (three draws), Roughness, Scattering (one grey draw).
    HostSrand(11);
    const float opacity = Draw();
    const float dx = Draw(), dy = Draw(), dz = Draw();
    // Roughness was emptied, so all three of its entries are drawn.
    const float r0 = Draw(), r1 = Draw(), r2 = Draw();
    // Scattering takes one draw and uses it for all three channels.
    const float grey = Draw();
    EXPECT_EQ(r.Opacity[2], opacity);
    ExpectColor(r.Diffuse[2], dx, dy, dz);
    EXPECT_EQ(r.Roughness, (std::vector<float>{r0, r1, r2}));
    ExpectColor(r.Scattering[2], grey, grey, grey);
    EXPECT_LT(opacity, 1.0f);
}

TEST(SLTF_Preset, InspectFailures) {
    // Each failure is reported through the log and matched here by substring.
    const std::string kNodes = "The number of nodes in the transfer function must be at least 2.";
    const std::string kEnds = "The first intensity node value must be 0, and the last intensity node value must be 1.";
    const std::string kGlobal = "Only Intensity SLTF can have GlobalDensityScale.";

    {  // One node: nothing is touched.
        SLTF_Preset r;
        r.NormalizedIntensity = {0.0f};
        r.Opacity = {0.1f, 0.2f, 0.3f};
        bool ok = true;
        // With fewer than two nodes Inspect stops before fitting arrays, so Opacity keeps three
        // entries and the default record's empty Diffuse stays empty.
        const std::string log = CaptureLog([&] { ok = r.Inspect(); });
        EXPECT_FALSE(ok);
        EXPECT_NE(log.find(kNodes), std::string::npos);
        // The logged text also names this path.
        EXPECT_NE(log.find("MorvaneAlgorithm/DataMapper/CLTF"), std::string::npos);
        EXPECT_EQ(r.Opacity.size(), 3u);
        EXPECT_EQ(r.Diffuse.size(), 0u);
    }
    {  // Ends too far from 0 and 1.
        // Each list puts an end 0.002 from its target, beyond the tolerance that 0.0005 passed, so
        // Inspect fails with the ends message.
        for (const std::vector<float>& positions :
             {std::vector<float>{0.002f, 1.0f}, std::vector<float>{0.0f, 0.998f}, std::vector<float>{0.0f, 1.002f}}) {
            SLTF_Preset r(VolumeType::Mask1);
            r.NormalizedIntensity = positions;
            bool ok = true;
            const std::string log = CaptureLog([&] { ok = r.Inspect(); });
            EXPECT_FALSE(ok);
            EXPECT_NE(log.find(kEnds), std::string::npos);
        }
    }
    {  // GlobalDensityScale on another channel: arrays were already fitted.
        SLTF_Preset r(VolumeType::GradientMagnitude);
        // GlobalDensityScale is checked after the arrays are fitted, so Opacity, shortened to one
        // entry, is back at two though Inspect fails.
        r.hasProperty[SltfHas::GlobalDensityScale] = true;
        r.Opacity.pop_back();
        bool ok = true;
        const std::string log = CaptureLog([&] { ok = r.Inspect(); });
        EXPECT_FALSE(ok);
        EXPECT_NE(log.find(kGlobal), std::string::npos);
        EXPECT_EQ(r.Opacity.size(), 2u);
    }
    {  // A NaN position cannot pass.
        SLTF_Preset r(VolumeType::Mask2);
        // A NaN position between valid ends is rejected with the same ends message.
        r.NormalizedIntensity = {0.0f, std::nanf(""), 1.0f};
        bool ok = true;
        const std::string log = CaptureLog([&] { ok = r.Inspect(); });
        EXPECT_FALSE(ok);
        EXPECT_NE(log.find(kEnds), std::string::npos);
    }
}

TEST(SLTF_Preset, ToStringSummarises) {
    SLTF_Preset r(VolumeType::Intensity);
    // Size is the node count, managerMode 0 names DM_Mode_CLTF, then the channel name and each
    // present property followed by two spaces; the absent GlobalDensityScale is left out.
    EXPECT_EQ(r.ToString(),
              "Scalar TransferFunction Preset Properties: Size=[2] manager DataMapperMode:DM_Mode_CLTF Type: Intensity "
              "Opacity  DensityScale  Diffuse  Specular  Roughness  Metallic  Emission  Absorption  Scattering  "
              "HG_Phase ");

    // One node earns the Invalid prefix and managerMode 2 names DM_Mode_PCMCLTF; only the two
    // present properties are listed, and CaptureLog absorbs whatever ToString logs.
    SLTF_Preset bad(VolumeType::Mask2);
    bad.NormalizedIntensity = {0.0f};
    bad.managerMode = 2;
    for (int i = 1; i < SltfHas::Count; ++i) bad.hasProperty[i] = false;
    bad.hasProperty[SltfHas::Opacity] = true;
    bad.hasProperty[SltfHas::HG_Phase] = true;
    std::string text;
    CaptureLog([&] { text = bad.ToString(); });
    EXPECT_EQ(text,
              "Invalid Scalar TransferFunction Preset Properties: Size=[1] manager DataMapperMode:DM_Mode_PCMCLTF "
              "Type: Mask2 Opacity  HG_Phase ");
}
