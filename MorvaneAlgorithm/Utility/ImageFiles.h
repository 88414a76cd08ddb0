#pragma once
// Image files: EXR, Radiance HDR, PNG and JPEG reading, PNG and multi-channel EXR
// writing, and float resampling of images and volumes.
//
// Pixel layouts are row-major with row 0 the top row of the file and x running
// fastest:
//   - float RGBA image: width * height float4 (R, G, B, A);
//   - float plane: width * height floats, pixel (x, y) at x + width * y; a plane
//     list holds one plane per channel;
//   - byte image: width * height * channels interleaved bytes;
//   - float volume: X * Y * Z floats, voxel (x, y, z) at x + X * (y + Y * z).
//
// Loaders and resamplers return new arrays owned by the caller (allocated with
// new[], so release() hands over a pointer that delete[] frees); a null result
// means failure. Every failure is logged as an algorithm error line; nothing here
// throws. Resampling is linear-space filtering with clamped edges, each of the
// four channels on its own (alpha is not a weight), so colour under zero alpha
// survives; an axis whose size does not change keeps its values exactly.
#include <memory>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Device/VectorTypes.h"

namespace MorvaneAlgorithm {

// ---- Writers: true when the file was written ----

// One scan-line EXR with one FLOAT (or HALF) channel per name, ZIP compression,
// top row first. `data[i]` is the plane of channel `tags[i]`. When the attribute
// lists have the same, non-zero length, each pair becomes a string attribute of the
// header; lists of different lengths add no attribute and the file is still written.
// WriteExrHalf converts by truncation (no rounding): values from 65504 up to just
// below 65536 become 65504, larger ones infinity, magnitudes below 2^-24 zero, NaN 0x7E00.
bool WriteExrFloat(std::string path, const std::vector<const float*>& data, const std::vector<std::string>& tags,
                   int width, int height, const std::vector<std::string>& attributeNames = {},
                   const std::vector<std::string>& attributeValues = {});
bool WriteExrHalf(std::string path, const std::vector<const float*>& data, const std::vector<std::string>& tags,
                  int width, int height, const std::vector<std::string>& attributeNames = {},
                  const std::vector<std::string>& attributeValues = {});

// Always writes an RGBA8 PNG: 4 channels as they are; 3 give (c0, c1, c2, 255);
// 2 give (c0, c1, 0, 255); 1 gives (v, v, v, v). More than 4 channels are refused.
bool WritePng(std::string path, const unsigned char* bytes, unsigned width, unsigned height, unsigned channels);
// Writes width * height RGBA bytes as they are.
bool WritePngRGBA8(std::string path, const unsigned char* rgba, int width, int height);

// Float-plane PNG writers: one byte channel per plane, handed to WritePng (so one
// plane is grey with alpha equal to the grey, and more than four are refused).
// Every byte is clamped to 0..255; NaN gives 0.
//   FromFloatChannels: 255 above 1, 0 below 0, else trunc(v * 255.9).
//   ToneMapped:        trunc((1 - exp(-v / (1 - exposure))) * 255.9).
//   Normalized:        planes 0..2 mapped from their common [min, max] to 0..255
//                      (a constant picture gives 255); a fourth plane is an alpha
//                      written as trunc(v * 255.99) without normalisation.
bool WritePngFromFloatChannels(std::string path, const std::vector<const float*>& planes, unsigned width,
                               unsigned height);
bool WritePngToneMapped(std::string path, const std::vector<const float*>& planes, unsigned width,
                        unsigned height, float exposure);
bool WritePngNormalized(std::string path, const std::vector<const float*>& planes, unsigned width,
                        unsigned height);

// Decodes `source` as RGBA8, blends every pixel that is not opaque over the
// background colour, makes every alpha 255 and writes `destination` as PNG.
bool BlendImageOverBackground(std::string source, std::string destination, uchar3 background);

// ---- Float loaders ----
// The out size is the decoded size, or the new size after a resize. An image wider
// than maxWidth or higher than maxHeight is resized to min(width, maxWidth) x
// min(height, maxHeight): each dimension on its own, the aspect ratio is not kept.
// A limit of 0 is refused.

// EXR (scan-line or tiled; level 0 of a mip-map). The channels "R", "G", "B" become
// x, y, z; without them a "Y" channel gives grey, and otherwise the first three
// HALF or FLOAT channels in the file's (name-sorted) order are used. w is the "A"
// channel when there is one, else 0. Fewer than three usable channels (and no
// "Y") give null without a message, with the out size set to the file's.
std::unique_ptr<float4[]> LoadExrImageRGBA32F(std::string path, unsigned& width, unsigned& height,
                                              unsigned maxWidth, unsigned maxHeight);
// Radiance HDR (linear values, alpha 1) or any format stb_image decodes as float.
std::unique_ptr<float4[]> LoadHdrImageRGBA32F(std::string path, unsigned& width, unsigned& height,
                                              unsigned maxWidth, unsigned maxHeight);
// 8-bit images as bytes / 255 (grey replicated, alpha 1 when the file has none).
std::unique_ptr<float4[]> LoadLdrImageRGBA32F(std::string path, unsigned& width, unsigned& height,
                                              unsigned maxWidth, unsigned maxHeight);

// ---- 8-bit loaders (the out size is set as soon as the file decodes) ----

// (R, G, B, 255); a grey (or grey and alpha) file's value goes to R, G and B.
std::unique_ptr<unsigned char[]> LoadImageRGBA8(std::string path, unsigned& width, unsigned& height);
// The first channel (grey or red) of each pixel.
std::unique_ptr<unsigned char[]> LoadImageFirstChannel(std::string path, unsigned& width, unsigned& height);
// The alpha of each pixel; null without a message when the file has no alpha.
std::unique_ptr<unsigned char[]> LoadImageAlpha(std::string path, unsigned& width, unsigned& height);

// ---- Resamplers ----

// A new newWidth x newHeight image; the source stays untouched.
std::unique_ptr<float4[]> ResizeImageRGBA32F(const float4* source, unsigned width, unsigned height,
                                             unsigned newWidth, unsigned newHeight);

// Resamples `volume` (oldResolution voxels, allocated with new[]) to newResolution:
// each z slice in its plane, then along z. On success the old array is freed and
// `volume` points at the new one; on failure the result is false and `volume`
// and its contents are untouched.
bool ResizeVolume(uint3 oldResolution, uint3 newResolution, float*& volume);

// Test hooks: make the n-th buffer allocation or the n-th resampling step from now
// on fail (1 = the next one); 0 switches the hook off. Not for production use.
namespace ImageFilesFaultInjection {
void FailAllocation(int n);
void FailResize(int n);
}  // namespace ImageFilesFaultInjection

}  // namespace MorvaneAlgorithm
