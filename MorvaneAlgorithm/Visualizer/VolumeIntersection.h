#pragma once
// The record of a scattering event inside the volume: what a free flight found at
// the event and what shading needs there. Renderers zero it before each free flight.
#include "MorvaneAlgorithm/Device/VectorTypes.h"

namespace MorvaneAlgorithm {

struct VolumeIntersection {
    float3 position;       // the event point, volume space
    float3 normal;         // g/|g| of the intensity gradient; zero when |g| = 0
    float3 tangent1;       // shading frame (BuildShadingFrame), filled by the renderer
    float3 tangent2;
    float gradientFactor;  // P = 1 − exp(−5·min(|g|/GradientClamp, 1))
    float3 incident;       // the ray direction at the event
    float3 diffuse;        // Diffuse property (every model but None and Emission)
    float3 specular;       // Specular property (PhongShading, BlinnMicrofacet, KroesScattering)
    float exponent;        // Roughness as fetched; KroesScattering: max(1 − Roughness, 0.01)·100
    float3 value;          // shading value of the sampled direction (SampleShadingDirection)
    float pdf;             // its density
    float3 next;           // the sampled direction, or the light direction of the last light sample
};

}  // namespace MorvaneAlgorithm
