// The renderer settings inside the scene objects: two groups refreshed apart.
#include <gtest/gtest.h>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Visualizer/VisualizerParameters.h"

using namespace MorvaneAlgorithm;

namespace {

// Gives every field of both groups a value that differs from its default, so a test can tell which
// group a later update copied.
void editEverything(VisualizerPreset& p) {
    p.StepLengthBenchMark = 2.0f;
    p.sampling = 0.5f;
    p.shadow = 3.0f;
    p.maxScattering = 7;
    p.SppOneFrame = 4;
    p.RayCastingMode = 2;
    p.NullScatteringMode = 3;
    p.IsoSurfaceMode = 1;
    p.rayMarchingJittering = false;
    p.IsoSurfaceValue = 1250.0f;
    p.usingAmbientOcclusion = true;
    p.AmbientOcclusionMode = 2;
    p.usingGradientBasedShading = true;
    p.isShowSlice = true;
    p.Axis = 1;
    p.Interval = 9;
    p.ShowMacroCellMaxDensity = true;
    p.MaxDensityScale = 0.7f;
}

// Checks the parameter group after an update. The two ratios are not set directly: they are the
// step lengths divided by the benchmark, 0.5 / 2 = 0.25 and 3 / 2 = 1.5.
bool hasParameterGroup(const VisualizerParameters& v) {
    return v.StepLengthBenchMark == 2.0f && v.SamplingStepLength == 0.5f && v.ShadowStepLength == 3.0f &&
           v.SamplingStepRatio == 0.25f && v.ShadowStepRatio == 1.5f && v.maxScattering == 7 && v.SppOneFrame == 4 &&
           v.RayCastingMode == 2 && v.NullScatteringMode == 3 && v.IsoSurfaceMode == 1 && !v.rayMarchingJittering &&
           v.IsoSurfaceValue == 1250.0f;
}

// Checks the shading group, which holds every field editEverything sets that the parameter group
// does not.
bool hasShadingGroup(const VisualizerParameters& v) {
    return v.usingAmbientOcclusion && v.AmbientOcclusionMode == 2 && v.usingGradientBasedShading && v.isShowSlice &&
           v.Axis == 1 && v.Interval == 9 && v.ShowMacroCellMaxDensity && v.MaxDensityScale == 0.7f;
}

}  // namespace

// Each copy of `defaults` starts from the untouched preset, so it shows only what its one update
// wrote. The expected 1 and 1.0 are the defaults.
TEST(VisualizerParameters, EachUpdateCopiesItsOwnGroupOnly) {
    ScenePreset preset;
    VisualizerParameters defaults;
    defaults.Initialize(preset);
    EXPECT_EQ(defaults.SppOneFrame, 1);
    EXPECT_EQ(defaults.SamplingStepRatio, 1.0f);
    editEverything(preset.m_VisualizerPreset);

    VisualizerParameters parameters = defaults;
    // UpdateParameters copies only the parameter group. Ambient occlusion and the slice interval
    // must keep their defaults.
    EXPECT_TRUE(parameters.UpdateParameters(preset));
    EXPECT_TRUE(hasParameterGroup(parameters));
    EXPECT_FALSE(parameters.usingAmbientOcclusion || parameters.Interval == 9) << "shading group untouched";

    VisualizerParameters shading = defaults;
    EXPECT_TRUE(shading.UpdateShading(preset));
    EXPECT_TRUE(hasShadingGroup(shading));
    EXPECT_EQ(shading.SppOneFrame, 1) << "parameter group untouched";
    EXPECT_EQ(shading.SamplingStepLength, 1.0f);

    // Initialize on a fresh object fills both groups at once.
    VisualizerParameters both;
    EXPECT_TRUE(both.Initialize(preset));
    EXPECT_TRUE(hasParameterGroup(both) && hasShadingGroup(both));
}
