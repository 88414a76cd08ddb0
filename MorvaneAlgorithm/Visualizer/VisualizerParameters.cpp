/*
 * Copies the renderer block of the scene description into the renderer parameter record. The step
 * lengths, counts, modes and iso value form one group, and the shading switches form the other.
 * Initialize runs the parameter update and then the shading update.
 */
#include "MorvaneAlgorithm/Visualizer/VisualizerParameters.h"

#include "MorvaneAlgorithm/Scene/ScenePreset.h"

namespace MorvaneAlgorithm {

bool VisualizerParameters::Initialize(const ScenePreset& preset) {
    UpdateParameters(preset);
    UpdateShading(preset);
    return true;
}

bool VisualizerParameters::UpdateParameters(const ScenePreset& preset) {
    const VisualizerPreset& p = preset.m_VisualizerPreset;
    StepLengthBenchMark = p.StepLengthBenchMark;
    SamplingStepLength = p.sampling;
    ShadowStepLength = p.shadow;
    // Each ratio is that step length divided by the benchmark step. Example: sampling 0.5 with a
    // benchmark of 2.0 gives 0.25.
    SamplingStepRatio = p.sampling / p.StepLengthBenchMark;
    ShadowStepRatio = p.shadow / p.StepLengthBenchMark;
    maxScattering = p.maxScattering;
    SppOneFrame = p.SppOneFrame;
    RayCastingMode = p.RayCastingMode;
    ExtraMode1 = p.ExtraMode1;
    NullScatteringMode = p.NullScatteringMode;
    IsoSurfaceMode = p.IsoSurfaceMode;
    ExtraMode2 = p.ExtraMode2;
    ExtraMode3 = p.ExtraMode3;
    rayMarchingJittering = p.rayMarchingJittering;
    // The iso value belongs to the parameter group, so a shading update leaves it as it was.
    IsoSurfaceValue = p.IsoSurfaceValue;
    return true;
}

// Reads only the shading fields, so step lengths and modes keep their values from the last
// UpdateParameters.
bool VisualizerParameters::UpdateShading(const ScenePreset& preset) {
    const VisualizerPreset& p = preset.m_VisualizerPreset;
    usingAmbientOcclusion = p.usingAmbientOcclusion;
    AmbientOcclusionMode = p.AmbientOcclusionMode;
    usingGradientBasedShading = p.usingGradientBasedShading;
    isShowSlice = p.isShowSlice;
    Axis = p.Axis;
    Interval = p.Interval;
    ShowMacroCellMaxDensity = p.ShowMacroCellMaxDensity;
    MaxDensityScale = p.MaxDensityScale;
    return true;
}

}  // namespace MorvaneAlgorithm
