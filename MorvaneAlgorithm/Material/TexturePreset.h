#pragma once
// Texture entries of the scene description and their groups. (Skeleton: the
// scene description only keeps a list of groups; the entries' fields, check and
// JSON form are completed with the textures.)

namespace MorvaneAlgorithm {

struct TexturePreset {};

struct TexturePresetGroup {};

}  // namespace MorvaneAlgorithm
