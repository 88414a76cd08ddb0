#pragma once
// Float to integer conversions that are defined for every input. A plain cast of a
// float outside the target range (or of NaN) is undefined behaviour in C++, and on
// this CPU it gives a different value than a GPU would; these helpers give the
// hardware's saturating result instead: NaN and negative values become 0 for
// unsigned targets, values above the range become its maximum.
#include <cstdint>

#include "MorvaneAlgorithm/Device/HostDevice.h"

namespace MorvaneAlgorithm {

// Truncates toward zero; NaN and values below 0 give 0, values at or above 2^32
// give 4294967295.
MV_HOST_DEVICE uint32_t SaturateToUInt32(float value) {
    if (!(value > 0.0f)) return 0u;                  // NaN, negative, zero
    if (value >= 4294967296.0f) return 0xFFFFFFFFu;  // 2^32 and above (and +inf)
    return static_cast<uint32_t>(value);
}

// Truncates toward zero into 0..255: the byte of a display or image channel.
MV_HOST_DEVICE uint8_t SaturateToUInt8(float value) {
    if (!(value > 0.0f)) return 0u;
    if (value >= 255.0f) return 255u;
    return static_cast<uint8_t>(value);
}

// Truncates toward zero; NaN gives 0, values beyond the 32-bit signed range give
// its bound.
MV_HOST_DEVICE int32_t SaturateToInt32(float value) {
    if (value != value) return 0;
    if (value >= 2147483648.0f) return 2147483647;
    if (value <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<int32_t>(value);
}

// The same for a double (host code that scales values into integer positions).
MV_HOST_DEVICE int32_t SaturateDoubleToInt32(double value) {
    if (value != value) return 0;
    if (value >= 2147483647.0) return 2147483647;
    if (value <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(value);
}

}  // namespace MorvaneAlgorithm
