#pragma once
// Renderer block of the scene description: which renderer runs on which device,
// with which step lengths, sample counts, per-renderer mode and shading switches.
// Read from and written to the scene JSON as the block "Visualizer", checked by
// Inspect and edited in place by the renderer panel. Also the tables of renderer
// and mode names that the panel offers.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace MorvaneAlgorithm {

struct VisualizerPreset {
    int32_t VisualizerType;  // renderer type 0 to 8 (see EnumNames.h)
    std::string device;      // "GPU" or "CPU", any letter case
    float StepLengthBenchMark;
    float sampling;  // sampling step length
    float shadow;    // shadow-ray step length
    int32_t maxScattering;
    int32_t SppOneFrame;
    bool rayMarchingJittering;
    int32_t RayCastingMode;      // 0 Normal, 1 EmissionAbsorption, 2 SingleScattering
    int32_t NullScatteringMode;  // 0 Normal, 1 RayMarching, 2 KroesRayMarching, 3 NullScattering
    int32_t ExtraMode1;          // reserved; always 0
    int32_t ExtraMode2;
    int32_t ExtraMode3;
    int32_t IsoSurfaceMode;  // 0 Normal, 1 IsoValue, 2 Mask
    int32_t RealTimeMode;    // 0 Normal
    bool usingAmbientOcclusion;
    int32_t AmbientOcclusionMode;  // 0 Spherical, 1 GradientHalfSpherical, 2 LightShading
    bool usingGradientBasedShading;
    bool isShowSlice;
    int32_t Axis;  // slice axis 0 to 2
    int32_t Interval;
    bool ShowMacroCellMaxDensity;
    float MaxDensityScale;
    // Set by the scene check to the middle of the intensity clamp and then edited by
    // the renderer panel; Reset leaves it alone.
    float IsoSurfaceValue = 0.0f;

    VisualizerPreset() { Reset(); }

    void Reset();

    // Runs every check and logs each failure; false when any failed. A step length
    // that is not a finite number fails (a NaN step would never end a march).
    bool Inspect() const;

    // Keys are read in a fixed order, so "VisualizerMode" applies to the type read
    // in the same block wherever the keys stand in the file.
    bool FromJson(const nlohmann::json& j);
    nlohmann::json ToJson() const;

    // Mode name of the current renderer type; "Normal" for types without modes and
    // for stored values outside the type's table.
    std::string GetVisualizerModeName() const;
    // Stores the mode of the current renderer type by name (equal length, letter
    // case ignored); unknown names give 0; types without modes keep everything.
    void SetVisualizerMode(const std::string& name);
    // Appends "Normal" and the further mode names of the current renderer type.
    void GetVisualizerModeNames(std::vector<std::string>& names) const;
    // Appends the renderer names the panel may switch to from the current type: the
    // real-time name for the real-time renderer, the eight offline names for the
    // offline types but IsoSurface, nothing otherwise.
    void GetVisualizerTypeNames(std::vector<std::string>& names) const;
    static void GetOfflineVisualizerTypeNames(std::vector<std::string>& names);
};

}  // namespace MorvaneAlgorithm
