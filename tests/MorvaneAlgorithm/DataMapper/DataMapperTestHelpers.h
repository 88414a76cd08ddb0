/*
 * SameContent compares two records field by field and returns a gtest AssertionResult that names
 * the first differing field, so a failed EXPECT_TRUE says where the records part. CaptureLog wraps
 * gtest's stdout capture so tests can assert on printed messages.
 */
#pragma once
// Helpers for the data-mapper tests: record comparison and log capture.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/DataMapper/SLTF_Preset.h"
#include "support/TestSupport.h"

namespace DataMapperTest {

// Compares colour arrays component by component with exact float equality. Arrays of different
// length are unequal.
inline bool SameColors(const std::vector<float3>& a, const std::vector<float3>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].z != b[i].z) return false;
    }
    return true;
}

// Compares what a file form carries: presence flags, channel, global scale and nodes.
inline ::testing::AssertionResult SameContent(const MorvaneAlgorithm::SLTF_Preset& a,
                                              const MorvaneAlgorithm::SLTF_Preset& b) {
    // Presence flags are compared first, so a difference in which properties exist is reported
    // before any difference in their values.
    for (int i = 0; i < MorvaneAlgorithm::SltfHas::Count; ++i) {
        if (a.hasProperty[i] != b.hasProperty[i]) return ::testing::AssertionFailure() << "hasProperty[" << i << "]";
    }
    if (a.volumeType != b.volumeType) return ::testing::AssertionFailure() << "volumeType";
    // GlobalDensityScale is compared only when presence flag 0 is set. A record without the flag
    // may hold any value there.
    if (a.hasProperty[0] && a.GlobalDensityScale != b.GlobalDensityScale)
        return ::testing::AssertionFailure() << "GlobalDensityScale";
    // Node arrays are compared whole, length included, whatever their presence flags say.
    if (a.NormalizedIntensity != b.NormalizedIntensity) return ::testing::AssertionFailure() << "NormalizedIntensity";
    if (a.DensityScale != b.DensityScale) return ::testing::AssertionFailure() << "DensityScale";
    if (a.Opacity != b.Opacity) return ::testing::AssertionFailure() << "Opacity";
    if (a.HG_Phase != b.HG_Phase) return ::testing::AssertionFailure() << "HG_Phase";
    if (a.Roughness != b.Roughness) return ::testing::AssertionFailure() << "Roughness";
    if (a.Metallic != b.Metallic) return ::testing::AssertionFailure() << "Metallic";
    if (!SameColors(a.Emission, b.Emission)) return ::testing::AssertionFailure() << "Emission";
    if (!SameColors(a.Absorption, b.Absorption)) return ::testing::AssertionFailure() << "Absorption";
    if (!SameColors(a.Scattering, b.Scattering)) return ::testing::AssertionFailure() << "Scattering";
    if (!SameColors(a.Diffuse, b.Diffuse)) return ::testing::AssertionFailure() << "Diffuse";
    if (!SameColors(a.Specular, b.Specular)) return ::testing::AssertionFailure() << "Specular";
    return ::testing::AssertionSuccess();
}

// Runs `fn` with standard output captured; returns what it printed.
inline std::string CaptureLog(const std::function<void()>& fn) {
    ::testing::internal::CaptureStdout();
    fn();
    // Ends the capture begun before fn ran and returns everything fn printed.
    return ::testing::internal::GetCapturedStdout();
}

inline int CountOccurrences(const std::string& text, const std::string& needle) {
    // Narrows the support helper's count to int so it compares directly with int literals.
    return static_cast<int>(MorvaneTest::CountOf(text, needle));
}

}  // namespace DataMapperTest
