#pragma once
// The renderer settings every kernel reads, as a plain record inside both scene
// objects (and so inside their device copies): step lengths, sample counts,
// per-renderer modes and shading switches, copied from the renderer block of the
// scene description. The copy is refreshed in two groups: the parameter group
// (step lengths, counts, modes, iso value) and the shading group (ambient
// occlusion, gradient shading, slices, macro-cell display), each by its own
// update when the renderer panel changes it.
#include <cstdint>
#include <type_traits>

namespace MorvaneAlgorithm {

struct ScenePreset;

struct VisualizerParameters {
    float StepLengthBenchMark = 0.0f;   // P: reference step length
    float SamplingStepLength = 0.0f;    // P: sampling step
    float ShadowStepLength = 0.0f;      // P: shadow-ray step
    float SamplingStepRatio = 0.0f;     // P: sampling / StepLengthBenchMark
    float ShadowStepRatio = 0.0f;       // P: shadow / StepLengthBenchMark
    int32_t maxScattering = 0;          // P
    int32_t SppOneFrame = 1;            // P: samples per pixel added by one frame
    int32_t RayCastingMode = 0;         // P
    int32_t ExtraMode1 = 0;             // P: reserved, always 0
    int32_t NullScatteringMode = 0;     // P
    int32_t IsoSurfaceMode = 0;         // P
    int32_t ExtraMode2 = 0;             // P: reserved
    int32_t ExtraMode3 = 0;             // P: reserved
    bool rayMarchingJittering = false;  // P
    bool usingAmbientOcclusion = false;      // S
    int32_t AmbientOcclusionMode = 0;        // S: 0 Spherical, 1 GradientHalfSpherical, 2 LightShading
    bool usingGradientBasedShading = false;  // S
    bool isShowSlice = false;                // S
    int32_t Axis = 0;                        // S: slice axis
    int32_t Interval = 0;                    // S: slice interval
    bool ShowMacroCellMaxDensity = false;    // S
    float MaxDensityScale = 0.0f;            // S
    float IsoSurfaceValue = 0.0f;            // P

    // Both groups. Always true.
    bool Initialize(const ScenePreset& preset);
    // The parameter group. Always true.
    bool UpdateParameters(const ScenePreset& preset);
    // The shading group. Always true.
    bool UpdateShading(const ScenePreset& preset);
};

static_assert(std::is_trivially_copyable_v<VisualizerParameters>,
              "the renderer parameters travel to the device inside the scene object");

}  // namespace MorvaneAlgorithm
