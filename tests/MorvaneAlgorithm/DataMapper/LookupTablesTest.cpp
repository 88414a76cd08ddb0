// Lookup tables of the transfer functions: baking, device textures, selective
// updates, release, and device failures.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DataMapperTestHelpers.h"
#include "MorvaneAlgorithm/DataMapper/CLTF.h"
#include "MorvaneAlgorithm/DataMapper/DataMapper.h"
#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"

using namespace MorvaneAlgorithm;
using DataMapperTest::CaptureLog;

namespace {

// Table resolution. Entry i samples the function at i/N, entry N-1 is set to the last node's
// value, and entry N repeats it, as the tests below check.
constexpr int N = 128;

// A scene description whose data mapper holds the given channels' default
// transfer functions, inspected (channel flags and shading model set).
std::unique_ptr<ScenePreset> MakePreset(std::initializer_list<int32_t> channels, bool gpu,
                                        const std::string& sdfType = "KroesScattering") {
    // The visualizer's device string decides whether CLTF also builds device textures.
    auto preset = std::make_unique<ScenePreset>();
    preset->m_VisualizerPreset.device = gpu ? "GPU" : "CPU";
    CltfManagerPreset& m = preset->m_DataMapperPreset.m_CltfManagerPreset;
    m.SDF_type = sdfType;
    for (int32_t c : channels) m.m_SLTF_Preset.emplace_back(c);
    bool ok = false;
    // Inspect sets the channel flags and usedByShading that the lookup tables depend on. Its log
    // is dropped, and its result is checked in place.
    CaptureLog([&] { ok = m.Inspect(); });
    EXPECT_TRUE(ok);
    return preset;
}

SLTF_Preset& Record(ScenePreset& p, size_t i) { return p.m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset[i]; }

// Initialises a lone slot from a record on the host.
SLTF BakeOnHost(const SLTF_Preset& record) {
    SLTF slot;
    // false keeps the slot on the host. The caller must call Release on the returned slot.
    EXPECT_TRUE(slot.Initialize(record, false));
    return slot;
}

// Normalized coordinate of texel k's centre: k = 0 gives 0.5/128 and k = 127 gives 127.5/128.
float TexelCentre(int k) { return (static_cast<float>(k) + 0.5f) / static_cast<float>(N); }

class LookupTableDeviceFaults : public ::testing::Test {
protected:
    // The fault plan is global, so it is cleared after each test to keep it from reaching the next
    // one.
    void TearDown() override { devClearFaultPlan(); }
};

}  // namespace

TEST(LookupTables, DefaultIntensityOpacityIsTheLineBetweenItsTwoNodes) {
    SLTF slot = BakeOnHost(SLTF_Preset(VolumeType::Intensity));
    const float* opacity = slot.table[SltfTable::Opacity].scalar;
    ASSERT_NE(opacity, nullptr);
    // Entry i lies on the line from 0.2 at 0 to 0.5 at 1. Entry 64 sits at x = 0.5, which gives
    // 0.2 + 0.3 × 0.5 = 0.35.
    for (int i = 0; i <= 126; ++i) EXPECT_NEAR(opacity[i], 0.2 + 0.3 * i / 128.0, 1e-6) << "entry " << i;
    EXPECT_NEAR(opacity[64], 0.35f, 1e-6);
    // Entry 127 is exactly 0.5, the last node, not the 0.4977 the line would give at 127/128.
    // Entry 128 repeats it.
    EXPECT_EQ(opacity[127], 0.5f);
    EXPECT_EQ(opacity[128], 0.5f);
    // The Intensity record carries its GlobalDensityScale of 3 into the slot.
    EXPECT_EQ(slot.GlobalDensityScale, 3.0f);
    slot.Release();
}

TEST(LookupTables, IntervalChoiceAtSharedAndZeroLengthNodes) {
    struct Case {
        const char* name;
        std::vector<float> positions;
        std::vector<float> opacity;
        int entry;
        float expected;
    };
    const Case cases[] = {
        // 0.5 lies in [0, 0.5] and [0.5, 0.5]: the first interval wins.
        {"first interval at a shared node", {0.0f, 0.5f, 0.5f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}, 64, 1.0f},
        // Just past it, the last interval from 0 to 1.
        {"after the step", {0.0f, 0.5f, 0.5f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}, 96, 0.5f},
        // x = 0 lies in the zero-length interval [0, 0]: its first node's value.
        {"zero-length first interval", {0.0f, 0.0f, 1.0f}, {0.3f, 0.9f, 0.5f}, 0, 0.3f},
        {"after the zero-length interval", {0.0f, 0.0f, 1.0f}, {0.3f, 0.9f, 0.5f}, 64, 0.7f},
        {"last entry is the last node", {0.0f, 0.0f, 1.0f}, {0.3f, 0.9f, 0.5f}, 127, 0.5f},
        {"spare entry repeats it", {0.0f, 0.0f, 1.0f}, {0.3f, 0.9f, 0.5f}, 128, 0.5f},
    };
    for (const Case& c : cases) {
        SLTF_Preset record(VolumeType::Intensity);
        record.NormalizedIntensity = c.positions;
        record.Opacity = c.opacity;
        bool ok = false;
        // Each record must first pass Inspect, so only valid node lists are baked.
        CaptureLog([&] { ok = record.Inspect(); });
        ASSERT_TRUE(ok) << c.name;
        SLTF slot = BakeOnHost(record);
        // Zero-length case: entry 64 (x = 0.5) lies in [0, 1], running from 0.9 to 0.5, which
        // gives 0.9 − 0.4 × 0.5 = 0.7.
        EXPECT_NEAR(slot.table[SltfTable::Opacity].scalar[c.entry], c.expected, 1e-6) << c.name;
        slot.Release();
    }
}

TEST(LookupTables, ColourTablesEndWithTheLastNodeAndCarryZeroW) {
    SLTF slot = BakeOnHost(SLTF_Preset(VolumeType::GradientMagnitude));
    const float4* diffuse = slot.table[SltfTable::Diffuse].color;
    ASSERT_NE(diffuse, nullptr);
    // The last two entries equal the last node exactly.
    for (int i : {127, 128}) {
        EXPECT_EQ(diffuse[i].x, 0.6f);
        EXPECT_EQ(diffuse[i].y, 0.7f);
        EXPECT_EQ(diffuse[i].z, 0.5f);
    }
    // Diffuse of the default record runs from (0.6, 0.2, 0.2) to (0.6, 0.7, 0.5).
    EXPECT_NEAR(diffuse[64].y, 0.45, 1e-6);
    // y is 0.2 + 0.5 × 0.5 = 0.45 and z is 0.2 + 0.3 × 0.5 = 0.35 at x = 0.5.
    EXPECT_NEAR(diffuse[64].z, 0.35, 1e-6);
    // Tables from Emission up to FirstScalar are float4 colour tables. All N + 1 entries of each
    // have w set to 0.
    for (int t = SltfTable::Emission; t < SltfTable::FirstScalar; ++t) {
        for (int i = 0; i <= N; ++i) ASSERT_EQ(slot.table[t].color[i].w, 0.0f) << "table " << t << " entry " << i;
    }
    // Not an intensity record: no global scale of its own.
    EXPECT_EQ(slot.GlobalDensityScale, 1.0f);
    slot.Release();
}

// A property whose flag is cleared gets no table, and its hasTable entry is false. hasTable is
// indexed by SltfShading, while table is indexed by SltfTable.
TEST(LookupTables, OnlyTheCarriedPropertiesGetTables) {
    SLTF_Preset record(VolumeType::Mask1);
    record.hasProperty[SltfHas::Specular] = false;
    record.hasProperty[SltfHas::HG_Phase] = false;
    SLTF slot = BakeOnHost(record);
    EXPECT_EQ(slot.table[SltfTable::Specular].color, nullptr);
    EXPECT_EQ(slot.table[SltfTable::HG_Phase].scalar, nullptr);
    EXPECT_FALSE(slot.hasTable[SltfShading::Specular]);
    EXPECT_FALSE(slot.hasTable[SltfShading::HG_Phase]);
    EXPECT_TRUE(slot.hasTable[SltfShading::Opacity]);
    EXPECT_NE(slot.table[SltfTable::Opacity].scalar, nullptr);
    slot.Release();
}

TEST(LookupTables, DeviceTexturesReadTheTableAtTexelCentres) {
    auto preset = MakePreset({VolumeType::Intensity, VolumeType::Mask1}, true);
    CLTF cltf;
    ASSERT_TRUE(cltf.Initialize(*preset));
    // Initialize copies the channel flags from the inspected preset, and OpacityAvailable is false
    // for an absent channel.
    EXPECT_TRUE(cltf.channelPresent[VolumeType::Intensity]);
    EXPECT_FALSE(cltf.channelPresent[VolumeType::GradientMagnitude]);
    EXPECT_TRUE(cltf.channelPresent[VolumeType::Mask1]);
    EXPECT_TRUE(cltf.OpacityAvailable(VolumeType::Intensity));
    EXPECT_FALSE(cltf.OpacityAvailable(VolumeType::GradientMagnitude));

    const SLTF& slot = cltf.sltf[VolumeType::Intensity];
    ASSERT_TRUE(slot.onGPU);
    // At each texel centre the device fetch returns the stored table entry unchanged.
    for (int k : {0, 1, 64, 126, 127}) {
        EXPECT_EQ(slot.FetchOpacity(TexelCentre(k)), slot.table[SltfTable::Opacity].scalar[k]) << k;
        const float4 c = devTex1D<float4>(slot.texture[SltfTable::Diffuse], TexelCentre(k));
        EXPECT_EQ(c.y, slot.table[SltfTable::Diffuse].color[k].y) << k;
    }
    // Clamped at both ends; halfway between two centres the mean of both.
    EXPECT_EQ(slot.FetchOpacity(1.0f), 0.5f);
    EXPECT_EQ(slot.FetchOpacity(0.0f), 0.2f);
    const float* t = slot.table[SltfTable::Opacity].scalar;
    // 64/128 lies halfway between the centres of texels 63 and 64, so linear filtering gives their
    // mean.
    EXPECT_NEAR(slot.FetchOpacity(64.0f / 128.0f), 0.5f * (t[63] + t[64]), 1e-6);
    cltf.Release();
}

TEST_F(LookupTableDeviceFaults, HostScenesMakeNoDeviceCall) {
    auto preset = MakePreset({VolumeType::Intensity, VolumeType::GradientMagnitude}, false);
    DevFaultPlan plan;
    // A host scene that makes any device call would fail or log, so success with an empty log
    // proves it made none.
    plan.noDevice = true;  // any device call would fail
    devSetFaultPlan(plan);
    CLTF cltf;
    std::string log;
    bool ok = false;
    log = CaptureLog([&] { ok = cltf.Initialize(*preset); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(log, "");
    // No slot holds a device array or texture.
    for (const SLTF& slot : cltf.sltf) {
        for (int t = 0; t < SltfTable::Count; ++t) {
            EXPECT_EQ(slot.texture[t], nullptr);
            EXPECT_EQ(slot.array[t], nullptr);
        }
    }
    // The host tables are still baked: entry 64 is 0.35, as in the first test.
    EXPECT_NEAR(cltf.sltf[VolumeType::Intensity].table[SltfTable::Opacity].scalar[64], 0.35f, 1e-6);
    // Release on a host scene makes no device call either.
    log = CaptureLog([&] { cltf.Release(); });
    EXPECT_EQ(log, "");
}

TEST(LookupTables, UpdateRebakesOnlyDirtyTablesTheShadingModelUses) {
    struct Case {
        const char* sdfType;
        int dirty;          // SltfDirty flag raised
        int table;          // table that was edited
        bool rebaked;
    };
    const Case cases[] = {
        {"KroesScattering", SltfDirty::Opacity, SltfTable::Opacity, true},
        {"KroesScattering", SltfDirty::Diffuse, SltfTable::Diffuse, true},
        // Edited but not marked dirty.
        {"KroesScattering", SltfDirty::Diffuse, SltfTable::Opacity, false},
        // Dirty, but the emission model does not use Diffuse.
        {"Emission", SltfDirty::Diffuse, SltfTable::Diffuse, false},
        {"Emission", SltfDirty::Emission, SltfTable::Emission, true},
        // No model uses Metallic.
        {"KroesScattering", SltfDirty::Metallic, SltfTable::Metallic, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sdfType) + " table " + std::to_string(c.table));
        // Each case builds a fresh GPU scene under its own shading model.
        auto preset = MakePreset({VolumeType::Intensity}, true, c.sdfType);
        CLTF cltf;
        ASSERT_TRUE(cltf.Initialize(*preset));
        SLTF_Preset& r = Record(*preset, 0);
        // Edit every property to 1 at the last node.
        r.Opacity.back() = 1.0f;
        r.Metallic.back() = 1.0f;
        r.Diffuse.back() = float3{1.0f, 1.0f, 1.0f};
        r.Emission.back() = float3{1.0f, 1.0f, 1.0f};
        r.propertyDirty[c.dirty] = true;
        ASSERT_TRUE(cltf.Update(*preset));

        const SLTF& slot = cltf.sltf[VolumeType::Intensity];
        // Colour tables come before FirstScalar, so the table index alone selects the colour or
        // scalar read.
        const bool color = c.table < SltfTable::FirstScalar;
        // Entry 127 holds the last node, so it reads exactly 1 only if that table was baked again.
        const float host = color ? slot.table[c.table].color[127].x : slot.table[c.table].scalar[127];
        const float device = color ? devTex1D<float4>(slot.texture[c.table], TexelCentre(127)).x
                                   : devTex1D<float>(slot.texture[c.table], TexelCentre(127));
        EXPECT_EQ(host == 1.0f, c.rebaked);
        // The device texel matches the host entry whether or not it was baked again.
        EXPECT_EQ(device, host);  // the upload follows the host table
        cltf.Release();
    }
}

TEST(LookupTables, UpdateHonoursAllDirtyChannelFlagsAndTheGlobalScale) {
    auto preset = MakePreset({VolumeType::Intensity, VolumeType::Mask1}, false);
    CLTF cltf;
    ASSERT_TRUE(cltf.Initialize(*preset));
    SLTF_Preset& intensity = Record(*preset, 0);
    SLTF_Preset& mask = Record(*preset, 1);

    // allDirty re-bakes every used table; the global scale follows only when dirty.
    intensity.Opacity.front() = 0.0f;
    intensity.Roughness.front() = 0.0f;
    intensity.GlobalDensityScale = 7.0f;
    intensity.auxValue = 42;
    // allDirty re-bakes every table in use and copies the global scale and auxValue.
    intensity.allDirty = true;
    ASSERT_TRUE(cltf.Update(*preset));
    const SLTF& slot = cltf.sltf[VolumeType::Intensity];
    EXPECT_EQ(slot.table[SltfTable::Opacity].scalar[0], 0.0f);
    EXPECT_EQ(slot.table[SltfTable::Roughness].scalar[0], 0.0f);
    EXPECT_EQ(slot.GlobalDensityScale, 7.0f);
    EXPECT_EQ(slot.auxValue, 42);

    intensity.ClearDirtyFlags();
    intensity.GlobalDensityScale = 9.0f;
    ASSERT_TRUE(cltf.Update(*preset));
    // With the flags cleared, the new scale of 9 is ignored and the slot keeps 7.
    EXPECT_EQ(slot.GlobalDensityScale, 7.0f);
    intensity.propertyDirty[SltfDirty::GlobalDensityScale] = true;
    ASSERT_TRUE(cltf.Update(*preset));
    // Raising the GlobalDensityScale dirty flag alone brings the 9 across.
    EXPECT_EQ(slot.GlobalDensityScale, 9.0f);

    // A channel the preset does not mark present is left alone, dirty or not.
    preset->m_DataMapperPreset.m_CltfManagerPreset.channelPresent[VolumeType::Mask1] = false;
    mask.Opacity.front() = 0.9f;
    mask.allDirty = true;
    ASSERT_TRUE(cltf.Update(*preset));
    // The Mask1 table keeps the first-node value baked at set-up.
    EXPECT_EQ(cltf.sltf[VolumeType::Mask1].table[SltfTable::Opacity].scalar[0], 0.2f);
    cltf.Release();
}

TEST(LookupTables, UpdateTakesShadingModelAndFetchModeAgain) {
    auto preset = MakePreset({VolumeType::Intensity}, false, "Lambertian");
    CLTF cltf;
    ASSERT_TRUE(cltf.Initialize(*preset));
    EXPECT_EQ(cltf.SDF_type, 4);
    EXPECT_EQ(cltf.CLTF_FetchMode, CLTF_FetchMode::OnlyIntensity);
    preset->m_DataMapperPreset.m_CltfManagerPreset.SDF_type = "KroesScattering";
    preset->m_DataMapperPreset.m_CltfManagerPreset.CLTF_FetchMode = CLTF_FetchMode::ValueMultiplied;
    // Update takes the model name and the fetch mode from the preset again instead of keeping
    // those from Initialize.
    ASSERT_TRUE(cltf.Update(*preset));
    EXPECT_EQ(cltf.SDF_type, 6);
    EXPECT_EQ(cltf.CLTF_FetchMode, CLTF_FetchMode::ValueMultiplied);
    cltf.Release();
}

TEST(LookupTables, ReleaseFreesEverythingOnceAndMayBeRepeated) {
    auto preset = MakePreset({VolumeType::Intensity}, true);
    CLTF cltf;
    ASSERT_TRUE(cltf.Initialize(*preset));
    // The handles are saved so that they can be checked after Release.
    const DevArray_t array = cltf.sltf[0].array[SltfTable::Opacity];
    const DevTextureObject texture = cltf.sltf[0].texture[SltfTable::Opacity];
    ASSERT_NE(array, nullptr);
    std::string log = CaptureLog([&] {
        cltf.Release();
        cltf.Release();  // the owner's release, then its tear-down
    });
    EXPECT_EQ(log, "");
    // Release sets every pointer to null, so the second Release finds nothing to free and prints
    // nothing.
    for (const SLTF& slot : cltf.sltf) {
        for (int t = 0; t < SltfTable::Count; ++t) {
            EXPECT_EQ(slot.table[t].scalar, nullptr);
            EXPECT_EQ(slot.array[t], nullptr);
            EXPECT_EQ(slot.texture[t], nullptr);
        }
    }
    // Both device objects are gone.
    EXPECT_EQ(devDestroyTextureObject(texture), DevError::InvalidResourceHandle);
    EXPECT_EQ(devFreeArray(array), DevError::InvalidResourceHandle);
}

TEST(LookupTables, InitialisingAgainReplacesTheTables) {
    auto preset = MakePreset({VolumeType::Intensity, VolumeType::Mask2}, true);
    CLTF cltf;
    ASSERT_TRUE(cltf.Initialize(*preset));
    // The handle is saved to check that the second Initialize releases it.
    const DevTextureObject old = cltf.sltf[VolumeType::Mask2].texture[SltfTable::Opacity];

    // The second set-up has only the intensity channel.
    auto second = MakePreset({VolumeType::Intensity}, true);
    // Initializing again releases the previous tables first. A channel absent from the new preset
    // is left without tables.
    ASSERT_TRUE(cltf.Initialize(*second));
    EXPECT_FALSE(cltf.channelPresent[VolumeType::Mask2]);
    EXPECT_EQ(cltf.sltf[VolumeType::Mask2].table[SltfTable::Opacity].scalar, nullptr);
    EXPECT_EQ(cltf.sltf[VolumeType::Mask2].texture[SltfTable::Opacity], nullptr);
    // The old handle is gone, unless the allocator gave one of the new tables its
    // address back.
    bool reused = false;
    for (const SLTF& channel : cltf.sltf) {
        for (DevTextureObject texture : channel.texture) reused = reused || texture == old;
    }
    if (!reused) {
        EXPECT_EQ(devDestroyTextureObject(old), DevError::InvalidResourceHandle);
    }
    cltf.Release();
}

TEST(DataMapperTables, ModesOtherThanCltfBuildNothing) {
    for (int32_t mode : {DataMapperMode::DM_Mode_DPMCLTF, DataMapperMode::DM_Mode_PCMCLTF}) {
        auto preset = MakePreset({VolumeType::Intensity}, true);
        // A non-CLTF mode, with every property dirty so that an update would have work to do if it
        // ran.
        preset->m_DataMapperPreset.DataMapperMode = mode;
        Record(*preset, 0).allDirty = true;
        DataMapper mapper;
        // Initialize succeeds and copies the mode but builds no tables and sets no flags.
        EXPECT_TRUE(mapper.Initialize(*preset));
        EXPECT_EQ(mapper.DataMapperMode, mode);
        EXPECT_TRUE(mapper.Update(*preset));
        EXPECT_FALSE(mapper.cltf.channelPresent[VolumeType::Intensity]);
        EXPECT_EQ(mapper.cltf.sltf[VolumeType::Intensity].table[SltfTable::Opacity].scalar, nullptr);
        // A switch to DM_Mode_CLTF without a new set-up: the update finds no tables to write.
        mapper.DataMapperMode = DataMapperMode::DM_Mode_CLTF;
        // Update still succeeds because no tables exist to write.
        EXPECT_TRUE(mapper.Update(*preset));
        EXPECT_EQ(mapper.cltf.sltf[VolumeType::Intensity].table[SltfTable::Opacity].scalar, nullptr);
        mapper.Release();
    }
}

TEST(DataMapperTables, ReleaseAfterAModeChangeStillFreesTheTables) {
    auto preset = MakePreset({VolumeType::Intensity}, true);
    DataMapper mapper;
    ASSERT_TRUE(mapper.Initialize(*preset));
    const DevArray_t array = mapper.cltf.sltf[0].array[SltfTable::Opacity];
    ASSERT_NE(array, nullptr);
    // The mode-change update copies the new mode into the data mapper.
    mapper.DataMapperMode = DataMapperMode::DM_Mode_PCMCLTF;
    // Release frees the tables whatever the current mode is.
    mapper.Release();
    EXPECT_EQ(mapper.cltf.sltf[0].table[SltfTable::Opacity].scalar, nullptr);
    // The array was freed, so freeing it again reports an invalid handle.
    EXPECT_EQ(devFreeArray(array), DevError::InvalidResourceHandle);
}

TEST_F(LookupTableDeviceFaults, FailedDeviceCallsAreReportedAndLeaveNothingBehind) {
    struct Case {
        const char* name;
        DevFaultPlan plan;
        const char* message;
    };
    DevFaultPlan arrayFails;
    arrayFails.failAllocationAt = 3;  // an array in the middle of the first slot
    DevFaultPlan textureNull;
    textureNull.nullAllocationAt = 2;  // the first texture object comes back null
    DevFaultPlan uploadFails;
    uploadFails.failCopyAt = 4;
    DevFaultPlan secondSlot;
    secondSlot.failAllocationAt = 21;  // first allocation of the second slot
    const Case cases[] = {
        {"array", arrayFails, "Cuda memory error: out of memory"},
        {"null texture", textureNull, "Cuda memory error: out of memory"},
        {"upload", uploadFails, "Cuda memcpy error: invalid argument"},
        {"second slot", secondSlot, "Cuda memory error: out of memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto preset = MakePreset({VolumeType::Intensity, VolumeType::Mask1}, true);
        DataMapper mapper;
        // The plan is set after MakePreset, so only the device calls made by Initialize are
        // counted.
        devSetFaultPlan(c.plan);
        bool ok = true;
        const std::string log = CaptureLog([&] { ok = mapper.Initialize(*preset); });
        // The plan is cleared at once, so the checks below run without injected failures.
        devClearFaultPlan();
        EXPECT_FALSE(ok);
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        // After any failure every channel flag is false and every pointer null, in the slots set
        // up before the failure too.
        for (int ch = 0; ch < 4; ++ch) {
            EXPECT_FALSE(mapper.cltf.channelPresent[ch]);
            for (int t = 0; t < SltfTable::Count; ++t) {
                EXPECT_EQ(mapper.cltf.sltf[ch].table[t].scalar, nullptr);
                EXPECT_EQ(mapper.cltf.sltf[ch].array[t], nullptr);
                EXPECT_EQ(mapper.cltf.sltf[ch].texture[t], nullptr);
            }
        }
    }
}

TEST_F(LookupTableDeviceFaults, AFailedUploadDuringAnUpdateIsReported) {
    auto preset = MakePreset({VolumeType::Intensity}, true);
    DataMapper mapper;
    ASSERT_TRUE(mapper.Initialize(*preset));
    // One dirty table makes the update upload once, and failCopyAt = 1 fails that first copy.
    Record(*preset, 0).propertyDirty[SltfDirty::Opacity] = true;
    DevFaultPlan plan;
    plan.failCopyAt = 1;
    devSetFaultPlan(plan);
    bool ok = true;
    const std::string log = CaptureLog([&] { ok = mapper.Update(*preset); });
    EXPECT_FALSE(ok);
    EXPECT_NE(log.find("Cuda memcpy error: invalid argument"), std::string::npos) << log;
    // The plan is cleared before Release so the tear-down can free the tables.
    devClearFaultPlan();
    mapper.Release();
}
