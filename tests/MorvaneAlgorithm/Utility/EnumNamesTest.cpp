/*
 * Checks the tables that turn enum values into names and back: the rules of stringEquals, the
 * aliases accepted when reading, the fallback for unknown names, and the single name written for
 * each value. The round-trip test walks every value from 0 to count - 1 of each table. It expects
 * reading the written name to give that value back, so aliases may read as a value, but the name
 * written for it must map back to it.
 */
#include <gtest/gtest.h>

#include "MorvaneAlgorithm/Utility/EnumNames.h"

using namespace MorvaneAlgorithm;

TEST(EnumNames, StringEqualsComparesLengthThenBytes) {
    EXPECT_TRUE(stringEquals("GPU", "gpu", false));
    // The trailing blank makes the lengths differ, so the strings are unequal even with case
    // ignored.
    EXPECT_FALSE(stringEquals("GPU", "GPU ", false));
    EXPECT_FALSE(stringEquals("GPU", "gpu", true));
    EXPECT_TRUE(stringEquals("GPU", "GPU", true));
    EXPECT_TRUE(stringEquals("", "", false));
    // Only ASCII letters fold: '[' (0x5B) and '{' (0x7B) stay different.
    EXPECT_FALSE(stringEquals("[", "{", false));
}

TEST(EnumNames, VisualizerTypeAliasesAndFallbacks) {
    EXPECT_EQ(visualizerTypeFromName("rAyCaStInG"), 0);
    EXPECT_EQ(visualizerTypeFromName("NullScattering "), 0);  // trailing space: unknown -> fallback
    EXPECT_EQ(visualizerTypeFromName("nullscattering"), 1);
    // KroesSingleScattering is an alias of 1 and is written back as NullScattering; likewise
    // IsoSurfaceRenderer reads as 2, which is written as IsoSurface.
    EXPECT_EQ(visualizerTypeFromName("KroesSingleScattering"), 1);
    EXPECT_EQ(visualizerTypeToName(visualizerTypeFromName("KroesSingleScattering")), "NullScattering");
    EXPECT_EQ(visualizerTypeFromName("IsoSurfaceRenderer"), 2);
    EXPECT_EQ(visualizerTypeToName(2), "IsoSurface");
    // GradientShading is not a known name, so it falls back to 0.
    EXPECT_EQ(visualizerTypeFromName("GradientShading"), 0);
    EXPECT_EQ(visualizerTypeFromName("RealTimeRealisticDVR"), 8);
    // The out-of-range values 9 and -1 are both written as RayCasting, the name of 0.
    EXPECT_EQ(visualizerTypeToName(9), "RayCasting");
    EXPECT_EQ(visualizerTypeToName(-1), "RayCasting");
}

TEST(EnumNames, EveryWrittenNameReadsBackToItsValue) {
    struct Table {
        int32_t (*from)(const std::string&);
        std::string (*to)(int32_t);
        int count;
    };
    // Each count is the number of values the table names. A value that reads back wrongly is
    // reported together with its written name.
    const Table tables[] = {
        {visualizerTypeFromName, visualizerTypeToName, 9},  {dataMapperModeFromName, dataMapperModeToName, 3},
        {volumeTypeFromName, volumeTypeToName, 5},          {pathTypeFromName, pathTypeToName, 4},
        {materialTypeFromName, materialTypeToName, 9},      {dataFormatFromName, dataFormatToName, 8},
        {environmentMapModeFromName, environmentMapModeToName, 2}, {switchFromName, switchToName, 2},
        {cltfFetchModeFromName, CLTF_FetchModeToString, 6}, {volumeStructureFromName, volumeStructureToName, 2},
        {textureTypeFromName, textureTypeToName, 2},        {ambientOcclusionModeFromName, ambientOcclusionModeToName, 3},
        {pcmCltfFetchModeFromName, pcmCltfFetchModeToName, 4},
    };
    for (const Table& t : tables) {
        for (int v = 0; v < t.count; ++v) {
            EXPECT_EQ(t.from(t.to(v)), v) << t.to(v);
        }
    }
}

TEST(EnumNames, FallbacksOfEachTable) {
    // Unknown names (the empty string among them) read as the table's fallback.
    EXPECT_EQ(pathTypeFromName("nOnE"), 3);
    EXPECT_EQ(pathTypeFromName("Somewhere"), 3);
    EXPECT_EQ(pathTypeFromName(""), 3);
    // For path types, None is 3 and the unnamed value 7 is also written as None.
    EXPECT_EQ(pathTypeToName(7), "None");
    EXPECT_EQ(volumeTypeFromName("mask1"), 2);
    EXPECT_EQ(volumeTypeFromName(""), 4);
    EXPECT_EQ(volumeTypeToName(4), "None");
    // For volume types, the two directions fall back differently: an unknown name reads as 4,
    // None, while the unknown value 9 is written as Intensity.
    EXPECT_EQ(volumeTypeToName(9), "Intensity");
    EXPECT_EQ(dataFormatFromName("Double"), 7);
    EXPECT_EQ(dataFormatToName(7), "None");
    // Both 7 and the out-of-range 12 are written as None.
    EXPECT_EQ(dataFormatToName(12), "None");
    EXPECT_EQ(volumeFileTypeFromName("DCMS"), 2);
    EXPECT_EQ(volumeFileTypeFromName(""), 4);
    EXPECT_EQ(dataMapperModeFromName(""), 0);
    EXPECT_EQ(materialTypeFromName(""), 0);
    EXPECT_EQ(cltfFetchModeFromName("mask1asopacity"), 5);
    EXPECT_EQ(CLTF_FetchModeToString(6), "OnlyIntensity");
    EXPECT_EQ(pcmCltfFetchModeFromName(""), 0);
}

TEST(EnumNames, SwitchAndConstantAliases) {
    EXPECT_EQ(switchFromName("open"), 1);
    EXPECT_EQ(switchToName(switchFromName("open")), "On");
    EXPECT_EQ(switchFromName("Close"), 0);
    // Yes and true are not aliases of On, so they read as the fallback 0.
    EXPECT_EQ(switchFromName("Yes"), 0);
    EXPECT_EQ(switchFromName("true"), 0);
    // Value is an alias of Constant, which is written back in its place.
    EXPECT_EQ(textureTypeFromName("Value"), 0);
    EXPECT_EQ(textureTypeToName(textureTypeFromName("Value")), "Constant");
    EXPECT_EQ(textureTypeFromName("map"), 1);
    EXPECT_EQ(environmentMapModeFromName("CONST"), 0);
    EXPECT_EQ(environmentMapModeToName(0), "Constant");
    EXPECT_EQ(environmentMapModeFromName("Map"), 1);
}
