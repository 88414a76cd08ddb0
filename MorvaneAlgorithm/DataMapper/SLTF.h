#pragma once
// SLTF: the lookup tables of one data channel's transfer function (an SLTF_Preset).
// For every property the record carries there is one table of tableSize + 1
// entries sampled at the positions i / tableSize: four floats (r, g, b, 0) for the
// colour properties, one float for the others. Entry tableSize − 1 holds the value
// of the last node, and so does the spare entry tableSize, which only the host
// keeps (the CPU render path interpolates between entries ⌊v·N⌋ and ⌈v·N⌉, so
// v = 1 reads it).
//
// When the scene renders on the device each table is also a 128 × 1 array read
// through a texture object (clamp, linear filtering, normalised coordinates, float
// elements): kernels fetch it with the normalised channel value itself as the
// coordinate, texel k centred at (k + 0.5) / 128.
//
// The slot lives by value inside the scene object that is copied byte for byte to
// the device, so it is a trivially copyable aggregate of pointers and handles with
// no destructor; its owner calls Release, which is safe to repeat.
#include <cstdint>
#include <type_traits>
#include <vector>

#include "MorvaneAlgorithm/DataMapper/SLTF_Preset.h"
#include "MorvaneAlgorithm/Device/Device.h"

namespace MorvaneAlgorithm {

// Index of a table in SLTF::texture, SLTF::array and SLTF::table.
struct SltfTable {
    enum : int {
        Emission = 0,
        Absorption = 1,
        Scattering = 2,
        Diffuse = 3,
        Specular = 4,
        DensityScale = 5,
        Opacity = 6,
        HG_Phase = 7,
        Roughness = 8,
        Metallic = 9,
        Count = 10,
        FirstScalar = DensityScale,  // tables before it hold colours
    };
};

// One host table: colour tables hold float4 entries, the others floats.
union SltfHostTable {
    float* scalar;
    float4* color;
};

struct SLTF {
    int32_t tableSize = 128;
    float step = 1.0f / 128.0f;
    bool onGPU = false;  // arrays and textures exist for the tables
    float GlobalDensityScale = 1.0f;
    DevTextureObject texture[SltfTable::Count] = {};   // table order
    DevArray_t array[SltfTable::Count] = {};           // table order
    bool hasTable[SltfShading::Count] = {};            // SltfShading order (the presence flags)
    SltfHostTable table[SltfTable::Count] = {};        // table order, tableSize + 1 entries each
    int32_t managerMode = 0;
    int32_t auxValue = 0;

    // Releases what an earlier initialisation left, then allocates a host table for
    // every property the record carries, creates the device arrays and textures
    // when `onGPU`, takes the record's global density scale (when it has one) and
    // bakes every table. False, logged, when memory or a device object cannot be
    // had or an upload fails; the slot then holds nothing.
    bool Initialize(const SLTF_Preset& sltf, bool onGPU);
    // Array and texture of every table the slot has. On a failure (logged) the
    // objects created so far stay for Release and the result is false.
    bool CreateTextures();
    // Bakes every table from the record and uploads it when on the device; copies
    // managerMode and auxValue. False when an upload failed (logged).
    bool Bake(const SLTF_Preset& sltf);
    // Re-bakes (and uploads) the tables that the record carries, the shading model
    // uses and an edit marked dirty; takes the global density scale when it is
    // dirty, and always auxValue. False when an upload failed (logged).
    bool Update(const SLTF_Preset& sltf);
    // Frees every host table, texture and array and forgets them. Repeatable.
    void Release();

    // The piecewise-linear function of the record's nodes (positions
    // NormalizedIntensity, one value per node) at i · step for i < tableSize − 1;
    // entries tableSize − 1 and tableSize hold the last node's value. A position
    // inside two intervals takes the first; a zero-length interval gives the value
    // of its first node. Nothing is written for a record without nodes.
    void BakeScalarTable(const SLTF_Preset& sltf, float* out, const std::vector<float>& values) const;
    // The same per colour component; every entry's w is 0.
    void BakeColorTable(const SLTF_Preset& sltf, float4* out, const std::vector<float3>& values) const;

    // Device side: the opacity table's value at the normalised channel value v.
    MV_HOST_DEVICE float FetchOpacity(float v) const { return devTex1D<float>(texture[SltfTable::Opacity], v); }
};

static_assert(std::is_trivially_copyable_v<SLTF>, "SLTF is copied byte for byte to the device");

}  // namespace MorvaneAlgorithm
