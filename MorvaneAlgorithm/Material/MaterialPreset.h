#pragma once
// Material entries of the scene description and their groups. (Skeleton: the
// scene description only keeps a list of groups; the entries' fields, check and
// JSON form are completed with the materials.)

namespace MorvaneAlgorithm {

struct MaterialPreset {};

struct MaterialPresetGroup {};

}  // namespace MorvaneAlgorithm
