#pragma once
// The textures and materials of the progressive scene as the mesh renderers read
// them on the device: four texture tables (constant scalars, constant colours,
// grey maps, colour maps; 256 entries each) and up to 128 material records, each
// naming its textures by TextureRef.
//
// The table is a member of the scene object, which is copied byte for byte to the
// device before every frame, so it is a trivially copyable aggregate of fixed-size
// arrays whose image textures carry device handles. It has no destructor: the
// scene calls Release (idempotent) when it releases its resources and before it
// goes away.
//
// Reading a reference (renderers): as a scalar, kind 0 gives the scalar, kind 1 the
// colour's luma 0.299 r + 0.587 g + 0.114 b, kind 2 the grey texel times the map's
// mapAlbedoScale, kind 3 the luma of the colour texel times mapAlbedoScale; as a
// colour, kind 0 gives the scalar in all three components, kind 1 the colour,
// kind 2 the scaled grey texel in all three, kind 3 the scaled colour texel. A map
// whose image could not be loaded has no texture object and reads zeros. The alpha
// slot of a material defined without an alpha texture is Absent and reads 1.
//
// Log lines name the source "MorvaneAlgorithm/Material/Material".
#include <cstdint>
#include <type_traits>

#include "MorvaneAlgorithm/Device/HostDevice.h"
#include "MorvaneAlgorithm/Device/VectorTypes.h"
#include "MorvaneAlgorithm/Material/ImageTexture.h"
#include "MorvaneAlgorithm/Material/TextureRef.h"

namespace MorvaneAlgorithm {

struct ScenePreset;

struct MaterialRecord {
    int32_t type;  // MaterialType
    TextureRef diffuse;
    TextureRef specular;
    TextureRef roughness;
    TextureRef metallic;
    TextureRef alpha;
    TextureRef etaOut;  // refractive index outside
    TextureRef etaIn;   // refractive index inside
};

struct MaterialTable {
    static constexpr unsigned int kMaxTexturesPerKind = 256;
    static constexpr unsigned int kMaxMaterials = 128;

    unsigned int scalarCount = 0;
    float scalars[kMaxTexturesPerKind] = {};
    unsigned int colorCount = 0;
    float4 colors[kMaxTexturesPerKind] = {};  // (r, g, b, 1)
    unsigned int greyMapCount = 0;
    ImageTexture greyMaps[kMaxTexturesPerKind] = {};
    unsigned int colorMapCount = 0;
    ImageTexture colorMaps[kMaxTexturesPerKind] = {};
    unsigned int materialCount = 0;
    MaterialRecord materials[kMaxMaterials] = {};  // by material index

    // Fills a freshly constructed table from every texture group and every material
    // group of the preset, in order. Image maps are read from their resolved paths
    // and placed on the device when the scene renders there; a map whose image
    // fails to load keeps its slot (the failure is logged). Fails, logging why, on a
    // 257th texture of one kind, a (channel, type) pair other than (1 or 3,
    // Constant or Map), more than 128 materials (checked before any is stored), a
    // material without the texture flags its type needs, an unknown material type,
    // and a texture name that no texture defines. What was loaded before a failure
    // stays until Release.
    bool Initialize(const ScenePreset& preset);

    // Releases every image texture of both map tables. The counts stay.
    void Release();

    // The alpha of a material as the host paths read it: a constant scalar as
    // stored, a constant colour by its luma; image maps are not sampled on the
    // host (uv is unused), a grey map gives its mapAlbedoScale s and a colour map
    // the luma of (s, s, s), so a map of scale 1 counts as opaque. An absent alpha
    // texture reads 1; other kinds and indices past a table read 0; an index
    // without a material record reads 1 (nothing cuts the surface away).
    MV_HOST_DEVICE float GetAlpha(int32_t materialIndex, float2 uv) const;
};

MV_HOST_DEVICE float MaterialTable::GetAlpha(int32_t materialIndex, float2 /*uv*/) const {
    if (materialIndex < 0 || static_cast<unsigned int>(materialIndex) >= materialCount ||
        static_cast<unsigned int>(materialIndex) >= kMaxMaterials)
        return 1.0f;
    const TextureRef ref = materials[materialIndex].alpha;
    if (ref.kind == TextureKind::Absent) return 1.0f;
    if (ref.index >= kMaxTexturesPerKind) return 0.0f;
    switch (ref.kind) {
        case TextureKind::ConstantScalar:
            return scalars[ref.index];
        case TextureKind::ConstantColor: {
            const float4 c = colors[ref.index];
            return 0.299f * c.x + 0.587f * c.y + 0.114f * c.z;
        }
        case TextureKind::GreyMap:
            return greyMaps[ref.index].mapAlbedoScale;
        case TextureKind::ColorMap: {
            const float s = colorMaps[ref.index].mapAlbedoScale;
            return 0.299f * s + 0.587f * s + 0.114f * s;
        }
        default:
            return 0.0f;
    }
}

static_assert(std::is_trivially_copyable_v<MaterialRecord>);
static_assert(std::is_trivially_copyable_v<MaterialTable>);

}  // namespace MorvaneAlgorithm
