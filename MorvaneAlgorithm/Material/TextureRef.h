#pragma once
// The address of one texture in the material table: its kind (which table) and
// its position in that table. Material records hold one per texture slot, and the
// renderers read textures through them on the device.
#include <cstdint>
#include <type_traits>

namespace MorvaneAlgorithm {

struct TextureKind {
    enum : int32_t {
        // No texture: the alpha slot of a material defined without an alpha texture.
        // It reads 1, so such a material is opaque.
        Absent = -1,
        ConstantScalar = 0,
        ConstantColor = 1,
        GreyMap = 2,
        ColorMap = 3,
    };
};

struct TextureRef {
    int32_t kind;    // TextureKind
    uint32_t index;  // position in the table of that kind
};

static_assert(std::is_trivially_copyable_v<TextureRef>);

}  // namespace MorvaneAlgorithm
