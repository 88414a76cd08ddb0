#pragma once
// Previews without the device: the per-pixel samples that the CPU frame
// (RendererFrame.h) computes when the renderer device is not the GPU. They are
// simple, deterministic pictures, not ports of the kernels:
//   - the four volume renderers share one emission–absorption march
//     (EmissionAbsorptionHostSample);
//   - the mesh path tracer shows the nearest surface's normal as a colour
//     (MeshNormalHostSample);
//   - the volume-and-mesh path tracer shows the volume's box (VolumeBoxHostSample);
//   - the full-scene placeholder fills a constant colour (FullSceneHostSample).
//
// Every preview looks along one ray per pixel: through the pixel's corner (x, y),
// never jittered, and with a thin lens always through the same lens point
// (−√½, −√½)·radius, so a lens shifts the picture but never blurs it. Nothing is
// random: a frame repeats exactly, and the image does not depend on how many
// threads compute the pixels.
//
// The samples read the host copies of the scene data: the volume's voxels
// (VolumeInfo::SampleTrilinear), the transfer functions' host tables (LerpTable4,
// LerpTable1, DataMapper::LookupColor and LookupOpacity) and the shapes' host
// hierarchies (BVHTree::Intersect).
#include "MorvaneAlgorithm/Device/VectorMath.h"
#include "MorvaneAlgorithm/Device/VectorTypes.h"
#include "MorvaneAlgorithm/Utility/PixelTypes.h"
#include "MorvaneAlgorithm/Visualizer/CameraRay.h"
#include "MorvaneAlgorithm/Visualizer/VolumeFetch.h"

namespace MorvaneAlgorithm {

struct Scene_morvane;

// ---- lookup tables ---------------------------------------------------------------------------

// Linear interpolation in a host lookup table of tableSize + 1 entries at x in
// [0, 1]: with s = x·tableSize, between entries ⌊s⌋ and ⌈s⌉ with weights
// 1 − (s − ⌊s⌋) and s − ⌊s⌋, so x = 1 reads the spare last entry. An x outside
// [0, 1] (a channel value that rounding pushed just past 1, say) is clamped to
// it, and NaN reads entry 0, so no read leaves the table.
template <typename T>
inline T LerpTable(const T* table, int tableSize, float x) {
    const float last = tableSize > 0 ? static_cast<float>(tableSize) : 0.0f;
    float s = x * last;
    s = s > 0.0f ? s : 0.0f;  // also NaN
    s = s < last ? s : last;
    const int i0 = static_cast<int>(s);  // s ≥ 0: truncation is the floor
    const int i1 = i0 + (s > static_cast<float>(i0) ? 1 : 0);
    const float f = s - static_cast<float>(i0);
    return (1.0f - f) * table[i0] + f * table[i1];
}

inline float4 LerpTable4(const float4* table, int tableSize, float x) { return LerpTable(table, tableSize, x); }
inline float LerpTable1(const float* table, int tableSize, float x) { return LerpTable(table, tableSize, x); }

// ---- rays and channel values -------------------------------------------------------------------

// The preview's ray of pixel (x, y) in volume space: the camera ray through the
// film point (x, y) with the lens point of the lens draws (0, 0), then the
// volume's world-to-volume transform (direction normalised).
CameraRay PreviewCameraRay(const Scene_morvane& scene, int x, int y);

// ---- the samples ---------------------------------------------------------------------------------

// Emission–absorption march through the volume box from tNear in steps of
// SamplingStepLength, with k = SamplingStepRatio: per step the opacity a and the
// emission colour c (from the transfer functions in data-mapper mode
// DM_Mode_CLTF, else a = 1 and c = (1, 1, 1)) give a′ = 1 − (1 − a)^k,
// C += k·c·(1 − A)·a′ and A += (1 − A)·a′, until A reaches 1 or the ray leaves
// the box. (C, A); a ray that misses the box gives (0, 0, 0, 0).
Spectrum4 EmissionAbsorptionHostSample(const Scene_morvane& scene, int x, int y);

// The nearest hit over the trees of all the shape container's aggregates, in
// closest-hit mode, coloured by its normal n (normalised): (0.5·n + 0.5, 1). A
// zero normal (a degenerate triangle, a mesh without normals) stays zero, giving
// (0.5, 0.5, 0.5, 1). No hit, or no aggregates: (0, 0, 0, 0).
Spectrum4 MeshNormalHostSample(const Scene_morvane& scene, int x, int y);

// (1, 1, 1, 1) where the ray meets the volume box, else (0, 0, 0, 0).
Spectrum4 VolumeBoxHostSample(const Scene_morvane& scene, int x, int y);

// The full-scene placeholder's constant (0, 1, 1, 0).
inline Spectrum4 FullSceneHostSample(const Scene_morvane&, int, int) { return Spectrum4{0.0f, 1.0f, 1.0f, 0.0f}; }

}  // namespace MorvaneAlgorithm
