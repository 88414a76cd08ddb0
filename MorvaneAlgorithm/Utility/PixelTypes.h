#pragma once
// Pixel and size types of the films and image kernels. They are the device vector
// types under the names the rendering code uses, so the vector arithmetic of
// Device/VectorMath.h applies to them:
//   Spectrum3  R, G, B as x, y, z (12 bytes)
//   Spectrum4  R, G, B, A as x, y, z, w (16 bytes, 16-byte aligned)
//   Vector2    an image size in pixels, width x and height y (unsigned)
#include "MorvaneAlgorithm/Device/VectorTypes.h"

namespace MorvaneAlgorithm {

using Spectrum3 = float3;
using Spectrum4 = float4;
using Vector2 = uint2;

static_assert(sizeof(Spectrum3) == 12 && sizeof(Spectrum4) == 16 && sizeof(Vector2) == 8);

}  // namespace MorvaneAlgorithm
