#pragma once
// Texture entries of the scene description and their groups.
//
// A texture gives a surface material one property: a constant scalar, a constant
// colour, or an 8-bit image sampled at the surface's texture coordinate. The pair
// (channel, type) decides which: (1, Constant) a scalar, (3, Constant) a colour,
// (1, Map) a grey map, (3, Map) a colour map. Materials name textures by `name`;
// the material table turns every entry into one entry of its texture tables, in
// the order of the groups and of the entries inside them.
//
// Log lines name the source "MorvaneAlgorithm/Material/Texture".
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "MorvaneAlgorithm/Device/VectorTypes.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"

namespace MorvaneAlgorithm {

struct TexturePreset {
    std::string name;                   // the key by which materials name the texture
    int32_t type;                       // TextureType: Constant or Map
    float mapAlbedoScale;               // factor applied to every texel of an image map
    int32_t pathType;                   // PathType of filePath
    std::string filePath;               // image file of a map (PNG or JPEG)
    int32_t channel;                    // 1: scalar or grey map; 3: colour or colour map
    float3 colorValue;                  // constant of a 3-channel Constant entry
    float scalarValue;                  // constant of a 1-channel Constant entry

    TexturePreset() { Reset(); }

    // Every field to its default: no name, a constant grey colour (0.5, 0.5, 0.5),
    // scalar 0.5, channel 3, map scale 1, path type None, no file.
    void Reset();

    // Logs every fault it finds: an empty name, a channel other than 1 or 3, and for
    // a map a path type None and an empty file path. Whether the file exists is the
    // scene check's business.
    bool Inspect() const;

    // "name", "type" and "channel" always; a constant's "value" (a number for one
    // channel, an "x,y,z" text for three); a map's "pathType", "filePath" and
    // "mapAlbedoScale".
    nlohmann::json ToJson() const;
    // Reads the object written by ToJson and changes only the fields it reads.
    // "channel", "name" and "type" are required, and so are a map's "filePath" and
    // "pathType". A missing required key is logged and makes the result false.
    bool FromJson(const nlohmann::json& j);
};

// An ordered list of texture entries; the order fixes each texture's index in its
// table.
struct TexturePresetGroup {
    std::vector<TexturePreset> m_TexturePresets;

    // An array with one object per entry; an empty group is written as null.
    nlohmann::json ToJson() const;
    // A value that is not an array leaves the group as it is and gives true. An
    // array replaces the entries: each element is read into a fresh entry and
    // appended; the first element that fails stops the reading (the entries read
    // before it stay) and gives false.
    bool FromJson(const nlohmann::json& j);
};

}  // namespace MorvaneAlgorithm
