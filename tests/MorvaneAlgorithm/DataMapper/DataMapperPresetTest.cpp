/*
 * Exercises CltfManagerPreset and DataMapperPreset in memory: their defaults, Reset and
 * ClearSLTFs, the name setters for shading model and fetch mode, the per-channel GetOrAdd
 * accessors, and Inspect. Inspect runs through a helper that captures standard output, so each
 * test can check both the boolean result and the exact log, such as how many "Algorithm-Error"
 * markers it holds. Several tests pin the side effects Inspect leaves on channelPresent and on
 * each record's usedByShading flags, including which of them survive a failed inspection. The last
 * test shows DataMapperPreset::Inspect passing in the non-CLTF modes even with an invalid record.
 */
#include <gtest/gtest.h>

#include "DataMapperTestHelpers.h"
#include "MorvaneAlgorithm/DataMapper/DataMapperPreset.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"

using namespace MorvaneAlgorithm;
using DataMapperTest::CaptureLog;
using DataMapperTest::CountOccurrences;

namespace {

// Runs Inspect with stdout captured, so a passing test prints nothing. The captured text is stored
// in *log when a pointer is given and is dropped otherwise.
bool InspectQuietly(CltfManagerPreset& m, std::string* log = nullptr) {
    bool ok = false;
    // ok is set inside the lambda because CaptureLog returns only the printed text.
    const std::string text = CaptureLog([&] { ok = m.Inspect(); });
    if (log != nullptr) *log = text;
    return ok;
}

}  // namespace

TEST(CltfManagerPreset, DefaultsResetAndClear) {
    CltfManagerPreset m;
    EXPECT_EQ(m.SDF_type, "KroesScattering");
    EXPECT_EQ(m.CLTF_FetchMode, 0);
    EXPECT_TRUE(m.m_SLTF_Preset.empty());
    std::string log;
    // A default preset with no records passes Inspect, prints nothing and leaves every channel
    // flag false.
    EXPECT_TRUE(InspectQuietly(m, &log));
    EXPECT_EQ(log, "");
    for (bool present : m.channelPresent) EXPECT_FALSE(present);

    m.SDF_type = "Emission";
    m.CLTF_FetchMode = 4;
    // With one Intensity record, Inspect sets channelPresent[0]. Channel values index the flag
    // array directly, as the Mask1 checks further down also show.
    m.m_SLTF_Preset.emplace_back(VolumeType::Intensity);
    ASSERT_TRUE(InspectQuietly(m));
    EXPECT_TRUE(m.channelPresent[0]);

    m.ClearSLTFs();  // only the list
    EXPECT_TRUE(m.m_SLTF_Preset.empty());
    // Capacity 0 shows that ClearSLTFs releases the list's storage rather than only emptying it.
    EXPECT_EQ(m.m_SLTF_Preset.capacity(), 0u);
    // The channel flags and the fetch mode are untouched by ClearSLTFs.
    EXPECT_TRUE(m.channelPresent[0]);
    EXPECT_EQ(m.CLTF_FetchMode, 4);

    m.m_SLTF_Preset.emplace_back(VolumeType::Mask1);
    // Reset clears the record list and the flags while a record is still present.
    m.Reset();
    EXPECT_EQ(m.SDF_type, "KroesScattering");
    EXPECT_EQ(m.CLTF_FetchMode, 0);
    EXPECT_TRUE(m.m_SLTF_Preset.empty());
    for (bool present : m.channelPresent) EXPECT_FALSE(present);
}

TEST(CltfManagerPreset, SetSDFTypeAndFetchMode) {
    CltfManagerPreset m;
    m.m_SLTF_Preset.emplace_back(VolumeType::Intensity);
    m.m_SLTF_Preset.emplace_back(VolumeType::Mask1);
    // SetSDFType applies the model to every record already in the list: under "Emission" each
    // record uses Emission and not Diffuse.
    EXPECT_TRUE(m.SetSDFType("Emission"));
    EXPECT_EQ(m.SDF_type, "Emission");
    for (const SLTF_Preset& r : m.m_SLTF_Preset) {
        EXPECT_TRUE(r.usedByShading[SltfShading::Emission]);
        EXPECT_FALSE(r.usedByShading[SltfShading::Diffuse]);
    }
    EXPECT_TRUE(m.SetSDFType("NoSuchModel"));  // accepted, used by nothing
    // Under an unknown model no shading property is in use, so the record shows no properties.
    EXPECT_EQ(m.m_SLTF_Preset[1].CountShownProperties(), 0);

    struct Case {
        const char* name;
        int32_t value;
    };
    // Names are matched without regard to case ("mask1prior" gives 4, "ONLYMASK1" gives 2).
    // Unknown or empty names still return true but store 0.
    for (const Case& c : {Case{"mask1prior", 4}, Case{"Mask1AsOpacity", 5}, Case{"ONLYMASK1", 2}, Case{"bogus", 0},
                          Case{"", 0}}) {
        // Starting from 3 proves the setter wrote the value, including the 0 for the unknown
        // names.
        m.CLTF_FetchMode = 3;
        EXPECT_TRUE(m.SetFetchMode(c.name));
        EXPECT_EQ(m.CLTF_FetchMode, c.value) << c.name;
    }
    EXPECT_EQ(CLTF_FetchModeToString(7), "OnlyIntensity");
}

TEST(CltfManagerPreset, GetOrAddReturnsTheChannelRecord) {
    struct Case {
        // A pointer to member function lets one loop cover all four accessors.
        SLTF_Preset& (CltfManagerPreset::*get)();
        int32_t channel;
    };
    const Case cases[] = {
        {&CltfManagerPreset::GetOrAddIntensitySLTF, VolumeType::Intensity},
        {&CltfManagerPreset::GetOrAddGradientMagnitudeSLTF, VolumeType::GradientMagnitude},
        {&CltfManagerPreset::GetOrAddMask1SLTF, VolumeType::Mask1},
        {&CltfManagerPreset::GetOrAddMask2SLTF, VolumeType::Mask2},
    };
    CltfManagerPreset m;
    // No accessor matches a None record, so the first call for each channel must append.
    m.m_SLTF_Preset.emplace_back(VolumeType::None);
    for (const Case& c : cases) {
        const size_t before = m.m_SLTF_Preset.size();
        SLTF_Preset& added = (m.*c.get)();
        EXPECT_EQ(added.volumeType, c.channel);
        // A freshly added channel record starts with two nodes.
        EXPECT_EQ(added.NodeCount(), 2);
        EXPECT_EQ(m.m_SLTF_Preset.size(), before + 1);
        // The returned reference is the element just appended.
        EXPECT_EQ(&added, &m.m_SLTF_Preset.back());
        added.Opacity[0] = 0.75f;
        // The marker written through the first reference must come back, and the size must not
        // grow, so the second call returns the existing record.
        SLTF_Preset& again = (m.*c.get)();
        EXPECT_EQ(m.m_SLTF_Preset.size(), before + 1);
        EXPECT_EQ(again.Opacity[0], 0.75f);
    }
    // The first record of a channel wins.
    m.m_SLTF_Preset.emplace_back(VolumeType::Mask1);
    // The later duplicate Mask1 record is skipped; the accessor returns the first one, which still
    // holds 0.75.
    EXPECT_EQ(m.GetOrAddMask1SLTF().Opacity[0], 0.75f);
}

TEST(CltfManagerPreset, InspectShadingModelNames) {
    CltfManagerPreset m;
    m.m_SLTF_Preset.emplace_back(VolumeType::Intensity);
    // A lower-case model name is accepted.
    m.SDF_type = "lambertian";
    EXPECT_TRUE(InspectQuietly(m));
    // The model was applied to the records.
    EXPECT_TRUE(m.m_SLTF_Preset[0].usedByShading[SltfShading::Diffuse]);
    EXPECT_FALSE(m.m_SLTF_Preset[0].usedByShading[SltfShading::Specular]);

    // Each unknown name, empty included, fails with exactly one error that quotes the name.
    for (const char* name : {"BlinnMicrofacet", "Phong", ""}) {
        CltfManagerPreset bad;
        bad.m_SLTF_Preset.emplace_back(VolumeType::Intensity);
        bad.m_SLTF_Preset[0].NormalizedIntensity = {0.5f};  // would fail, but is never examined
        bad.SDF_type = name;
        std::string log;
        EXPECT_FALSE(InspectQuietly(bad, &log)) << name;
        EXPECT_EQ(CountOccurrences(log, "Algorithm-Error"), 1) << log;
        EXPECT_NE(log.find(std::string("\"") + name + "\""), std::string::npos) << log;
        // Neither the channel flag nor usedByShading is set when the model is rejected, so the
        // model check runs before the records are touched.
        EXPECT_FALSE(bad.channelPresent[0]);
        EXPECT_FALSE(bad.m_SLTF_Preset[0].usedByShading[SltfShading::Opacity]);
    }
}

TEST(CltfManagerPreset, InspectChannelCounts) {
    {  // One record per channel: four flags.
        CltfManagerPreset m;
        // The order of insertion does not matter; each channel gets its flag.
        for (int32_t c : {VolumeType::Mask2, VolumeType::Intensity, VolumeType::Mask1, VolumeType::GradientMagnitude})
            m.m_SLTF_Preset.emplace_back(c);
        EXPECT_TRUE(InspectQuietly(m));
        for (bool present : m.channelPresent) EXPECT_TRUE(present);
    }
    {  // A fifth record of channel None: flags set, then too many.
        CltfManagerPreset m;
        for (int32_t c : {VolumeType::Intensity, VolumeType::GradientMagnitude, VolumeType::Mask1, VolumeType::Mask2,
                          VolumeType::None})
            m.m_SLTF_Preset.emplace_back(c);
        std::string log;
        // The total-count check fails after all four flags have been set, and they stay set.
        EXPECT_FALSE(InspectQuietly(m, &log));
        EXPECT_NE(log.find("Too many SLTFs"), std::string::npos);
        for (bool present : m.channelPresent) EXPECT_TRUE(present);
    }
    struct Case {
        int32_t channel;
        const char* message;
    };
    for (const Case& c : {Case{VolumeType::Intensity, "Too many intensity SLTFs"},
                          Case{VolumeType::GradientMagnitude, "Too many gradient magnitude SLTFs"},
                          Case{VolumeType::Mask1, "Too many mask1 SLTFs"},
                          Case{VolumeType::Mask2, "Too many mask2 SLTFs"}}) {
        // Two records of the same channel fail with a message naming that channel.
        CltfManagerPreset m;
        m.m_SLTF_Preset.emplace_back(c.channel);
        m.m_SLTF_Preset.emplace_back(c.channel);
        std::string log;
        EXPECT_FALSE(InspectQuietly(m, &log));
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        EXPECT_FALSE(m.channelPresent[c.channel]);  // keeps its previous value
    }
    {  // A flag set earlier survives a later failing count.
        // The first inspection sets the Mask1 flag. The second fails on the duplicate but does not
        // clear the flag.
        CltfManagerPreset m;
        m.m_SLTF_Preset.emplace_back(VolumeType::Mask1);
        ASSERT_TRUE(InspectQuietly(m));
        m.m_SLTF_Preset.emplace_back(VolumeType::Mask1);
        EXPECT_FALSE(InspectQuietly(m));
        EXPECT_TRUE(m.channelPresent[VolumeType::Mask1]);
    }
}

TEST(CltfManagerPreset, InspectStopsAtTheFirstFailingRecord) {
    CltfManagerPreset m;
    m.m_SLTF_Preset.emplace_back(VolumeType::Intensity);
    // A single node at 0.0 makes the first record fail.
    m.m_SLTF_Preset[0].NormalizedIntensity = {0.0f};
    m.m_SLTF_Preset.emplace_back(VolumeType::GradientMagnitude);
    // The second record has two positions but one opacity. It is never examined, so only one error
    // is logged.
    m.m_SLTF_Preset[1].NormalizedIntensity = {0.5f, 1.0f};
    m.m_SLTF_Preset[1].Opacity = {0.1f};
    std::string log;
    EXPECT_FALSE(InspectQuietly(m, &log));
    EXPECT_EQ(CountOccurrences(log, "Algorithm-Error"), 1) << log;
    // The second record's arrays are neither padded nor trimmed.
    EXPECT_EQ(m.m_SLTF_Preset[1].NormalizedIntensity, (std::vector<float>{0.5f, 1.0f}));
    EXPECT_EQ(m.m_SLTF_Preset[1].Opacity.size(), 1u);
    // Both channel flags are set even though inspection stopped at the first record.
    EXPECT_TRUE(m.channelPresent[VolumeType::Intensity]);
    EXPECT_TRUE(m.channelPresent[VolumeType::GradientMagnitude]);
}

TEST(DataMapperPreset, DefaultsResetAndModes) {
    DataMapperPreset d;
    // A default DataMapperPreset is in CLTF mode and holds a default manager preset.
    EXPECT_EQ(d.DataMapperMode, DataMapperMode::DM_Mode_CLTF);
    EXPECT_EQ(d.m_CltfManagerPreset.SDF_type, "KroesScattering");
    EXPECT_TRUE(d.dpmCltf.values.empty());
    EXPECT_EQ(d.dpmCltf.fetchMode, 0);
    EXPECT_EQ(d.pcmCltfFetchMode, 0);

    d.DataMapperMode = DataMapperMode::DM_Mode_PCMCLTF;
    d.pcmCltfFetchMode = 3;
    d.dpmCltf.fetchMode = 1;
    d.m_CltfManagerPreset.m_SLTF_Preset.emplace_back(VolumeType::GradientMagnitude);
    EXPECT_TRUE(d.HasGradientMagnitudeSLTF());  // whatever the mode
    d.m_CltfManagerPreset.m_SLTF_Preset[0].NormalizedIntensity = {0.3f};
    EXPECT_TRUE(d.Inspect());  // other modes pass even with an invalid record
    d.DataMapperMode = DataMapperMode::DM_Mode_DPMCLTF;
    EXPECT_TRUE(d.Inspect());
    // An unknown mode value 7 also passes.
    d.DataMapperMode = 7;
    EXPECT_TRUE(d.Inspect());
    d.DataMapperMode = DataMapperMode::DM_Mode_CLTF;
    // The same record fails when the manager preset is inspected on its own.
    EXPECT_FALSE(InspectQuietly(d.m_CltfManagerPreset));

    // Clear empties the record list, so no GradientMagnitude record remains.
    d.Clear();
    EXPECT_FALSE(d.HasGradientMagnitudeSLTF());
    d.DataMapperMode = DataMapperMode::DM_Mode_PCMCLTF;
    d.m_CltfManagerPreset.SDF_type = "None";
    // Reset restores the mode and the manager preset but keeps pcmCltfFetchMode and
    // dpmCltf.fetchMode as they were set above.
    d.Reset();
    EXPECT_EQ(d.DataMapperMode, DataMapperMode::DM_Mode_CLTF);
    EXPECT_EQ(d.m_CltfManagerPreset.SDF_type, "KroesScattering");
    EXPECT_EQ(d.pcmCltfFetchMode, 3);
    EXPECT_EQ(d.dpmCltf.fetchMode, 1);
}
