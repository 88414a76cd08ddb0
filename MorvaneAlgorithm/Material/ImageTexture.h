#pragma once
// An 8-bit image map of the material table: a colour map (RGBA bytes) or a grey
// map (one byte per pixel), kept on the host and, for a scene rendered on the
// device, in a device array with a texture object over it.
//
// The texture object samples with wrap addressing in u and v, bilinear filtering,
// normalised coordinates (the image spans 0 to 1) and normalised-float reads
// (byte b reads as b / 255), so a sample is one texture fetch. The renderers
// multiply every texel by `mapAlbedoScale`.
//
// ImageTexture lives inside the material table, which is copied byte for byte to
// the device with the scene object, so it is a trivially copyable aggregate and has
// no destructor: whoever holds the table calls Release (any number of times)
// before it goes away. A byte copy shares the resources of its original and must
// not be released itself.
//
// Log lines name the source "MorvaneAlgorithm/Material/Texture".
#include <string>
#include <type_traits>

#include "MorvaneAlgorithm/Device/Device.h"

namespace MorvaneAlgorithm {

struct ImageTexture {
    unsigned int width = 0;
    unsigned int height = 0;
    // Host copy, owned (new[]): width × height RGBA quadruples for a colour map,
    // width × height bytes for a grey map, row 0 the top row of the file.
    unsigned char* pixels = nullptr;
    DevArray_t array = nullptr;       // device copy of the pixels; null when absent
    DevTextureObject texture = 0;     // sampler over `array`; 0 when absent (reads zeros)
    bool onGPU = false;               // the map was placed on the device
    float mapAlbedoScale = 1.0f;

    // Reads an image file (path already resolved) as RGBA bytes, a grey image
    // replicated into R, G and B and alpha 255, and, when `onGPU` is set, places it
    // on the device. An unreadable file logs "Image loading error" and leaves the
    // texture as it was. A device failure logs "Cuda memcpy error: " with the
    // runtime's text, frees what was created on the device and keeps the host copy.
    // Whatever the texture held before a successful read is released first.
    bool LoadColorMap(const std::string& filePath, bool onGPU);
    // The same with the first channel of every pixel and a one-byte device array.
    bool LoadGreyMap(const std::string& filePath, bool onGPU);

    // Frees the host copy and, for a map on the device, the texture object and the
    // array. Device errors are logged and the release goes on. Safe to repeat.
    void Release();
};

static_assert(std::is_trivially_copyable_v<ImageTexture>);

}  // namespace MorvaneAlgorithm
