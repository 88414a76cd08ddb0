#pragma once
// The render-side environment light: the scalar settings of the preset, the light
// and background images on the host and as device textures, the sampling
// distribution of the light image, and the two rotations with their inverses.
//
// It lives by value inside the scene object that is copied byte for byte to the
// device every frame, so it is a trivially copyable aggregate of handles and
// pointers (no image data travels with it) and has no destructor: the owning
// scene object calls Release at its resource release and before it goes away.
// Release is safe to repeat. Device code reads the members in the order declared.
//
// Textures: float RGBA, linear filtering, normalised coordinates. The light image
// wraps along u (azimuth), mirrors along v (polar angle) and wraps along the third
// axis; the background image wraps along all three.
#include <cstdint>
#include <type_traits>

#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Utility/SamplingDistribution2D.h"
#include "MorvaneAlgorithm/Utility/Transform.h"

namespace MorvaneAlgorithm {

struct ScenePreset;

// Largest light or background image kept; larger files are reduced on loading.
constexpr unsigned kEnvironmentMapMaxWidth = 2000;
constexpr unsigned kEnvironmentMapMaxHeight = 1000;
// Size of the copy of the light image the sampling distribution is built from.
constexpr unsigned kEnvironmentDistributionWidth = 400;
constexpr unsigned kEnvironmentDistributionHeight = 200;

struct HdrEnvironmentLight {
    int32_t samplingType = 0;       // EnvironmentSamplingType of the initialisation
    bool onGPU = false;             // device objects may exist (set when the upload begins)
    bool usingIllumin = false;
    bool useLightMap = false;       // illumination from the light image
    bool useBackgroundMap = false;  // background from the background image
    bool backgroundRotate = false;  // the background has its own rotation
    float backgroundRadianceScale = 1.0f;
    float illuminRadianceScale = 1.0f;
    float3 constBackgroundRadiance{1.0f, 1.0f, 1.0f};
    float3 constIlluminRadiance{1.0f, 1.0f, 1.0f};

    uint32_t lightMapWidth = 0;
    uint32_t lightMapHeight = 0;
    float invLightMapWidth = 0.0f;
    float invLightMapHeight = 0.0f;
    float4* lightMap = nullptr;  // host pixels, row after row (row 0 the file's top row)
    DevArray_t lightMapArray = nullptr;
    DevTextureObject lightMapTexture = 0;

    uint32_t backgroundMapWidth = 0;
    uint32_t backgroundMapHeight = 0;
    float invBackgroundMapWidth = 0.0f;
    float invBackgroundMapHeight = 0.0f;
    float4* backgroundMap = nullptr;
    DevArray_t backgroundMapArray = nullptr;
    DevTextureObject backgroundMapTexture = 0;

    SamplingDistribution2D distribution;  // of the light image, 400 × 200

    Transform lightRotateX;
    Transform lightRotateY;
    Transform lightRotationInverse;
    Transform lightRotation;  // lightRotateX · lightRotateY
    Transform backgroundRotateX;
    Transform backgroundRotateY;
    Transform backgroundRotationInverse;
    Transform backgroundRotation;

    // Copies the settings; for a non-constant sampling type also loads both images,
    // builds the distribution, writes its check images, sets the rotations and, on
    // the GPU, creates the textures and uploads the distribution. Objects created
    // before a failure stay for Release.
    bool Initialize(const ScenePreset& preset);
    // Modes, scales, constant radiances and switches from the preset; the sampling
    // type, images, distribution and rotations stay.
    bool UpdateParameters(const ScenePreset& preset);
    // Both rotations from the preset.
    bool UpdateRotation(const ScenePreset& preset);
    // Frees images, device arrays, textures and the distribution.
    void Release();

    // The check images of the distribution below "Save/TestInfo/".
    bool SaveSamplingTestImages() const;
};

static_assert(std::is_trivially_copyable_v<HdrEnvironmentLight>,
              "HdrEnvironmentLight is copied byte for byte to the device inside the scene object");

}  // namespace MorvaneAlgorithm
