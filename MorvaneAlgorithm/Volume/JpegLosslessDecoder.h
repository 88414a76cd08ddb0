#pragma once
// Decoder of the lossless JPEG streams most CT and MR series are stored in
// (lossless process 14, one component, any of the seven predictors, a point
// transform, restart intervals of whole rows), writing 16-bit samples straight
// into the caller's buffer. It stands in for GDCM's decoder on the series
// reader's hot path: GDCM's goes through three intermediate copies of every
// image. Anything else it declines (false), and the caller decodes with GDCM.
// Every read is bounded by the stream: a damaged stream is declined, never read
// past.
#include <cstddef>
#include <cstdint>

namespace MorvaneAlgorithm {

// Decodes `size` bytes of a lossless JPEG stream (from its start-of-image marker)
// into width × height samples at `out`, row by row. False, with `out` in an
// unspecified state, when the stream is not of the supported kind, does not
// describe a width × height single-component image of `precision` bits, or is
// damaged.
bool decodeJpegLossless(const uint8_t* data, size_t size, uint32_t width, uint32_t height, int precision,
                        uint16_t* out);

}  // namespace MorvaneAlgorithm
