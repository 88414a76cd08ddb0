#pragma once
// Environment-light block of the scene description ("HdrEnvironmentLight" in the
// scene JSON): how the environment lights the scene and what escaping camera rays
// see. Each of the two faces is a constant radiance times a scale, or a
// latitude-longitude HDR image (the light image, importance-sampled, and the
// background image), each with its own rotation about X, then Y.
//
// Inspect validates and normalises the block before a scene is built: a Constant
// sampling type forces both faces to constant, and an empty background file falls
// back to the light file. The JSON reader applies a key only when it is present
// with the expected type; a malformed vector text fails the block with the
// parser's message, keeping the keys read before it.
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "MorvaneAlgorithm/Device/VectorTypes.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"

namespace MorvaneAlgorithm {

// Constant uses no images; both other types load the images and build the
// sampling distribution.
struct EnvironmentSamplingType {
    enum : int32_t { Constant = 0, SphericalSampling = 1, DirectionalSampling = 2 };
};

// "Constant", "SphericalSampling", "DirectionalSampling" without regard to letter
// case; any other text gives Constant.
int32_t environmentSamplingTypeFromName(const std::string& name);
// 1 "SphericalSampling", 2 "DirectionalSampling", any other value "Constant".
std::string environmentSamplingTypeToName(int32_t value);

struct HdrEnvironmentLightPreset {
    int32_t samplingType;             // EnvironmentSamplingType
    int32_t backgroundMode;           // EnvironmentMapMode: background image or constant
    int32_t illuminMode;              // EnvironmentMapMode: illumination from the image or constant
    int32_t usingIllumin;             // Switch: the environment lights the scene at all
    float BackgroundRadianceScale;
    float IlluminRadianceScale;
    float3 ConstBackgroundRadiance;
    float3 ConstIlluminRadiance;
    std::string filePath;             // light image
    int32_t lightPathType;            // PathType of filePath
    std::string weight;               // "equation" or "square"; stored, not used for rendering
    std::string backgroundFilePath;   // background image
    int32_t backgroundPathType;
    std::string backgroundWeight;
    float2 RotateXY;                  // light image rotation, degrees about X, then Y
    int32_t backgroundRotate;         // Switch: the background has its own rotation
    float2 BackgroundRotateXY;

    HdrEnvironmentLightPreset() { Reset(); }

    void Reset();

    // Validation in a fixed order, first failure reported. May change the preset:
    // the modes of a Constant light are set to constant (with a warning), and an
    // empty background file takes the light file and its path type. Radiances and
    // scales must be numbers of at least 0.
    bool Inspect();

    bool FromJson(const nlohmann::json& j);
    nlohmann::json ToJson() const;
};

}  // namespace MorvaneAlgorithm
