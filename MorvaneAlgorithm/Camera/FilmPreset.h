#pragma once
// Film block of the scene description: committed and pending image size, film
// type (colour only or colour with G-buffers), display and accumulation switches,
// the sample limit and the last save request of the film panel. Read from and
// written to the scene JSON as the block "Film".
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace MorvaneAlgorithm {

struct FilmType {
    enum : int32_t { RGB = 0, GBuffers = 1 };
};

// The film panel's save codes: what a save request writes below
// "Save/RenderedImages/".
struct SaveCode {
    enum : int32_t {
        DisplayPng = 0,        // the displayed image, name + ".png"
        RadianceExrHalf = 1,   // the accumulated image, name + ".exr"
        RadianceExrFloat = 2,
        GBuffersPng = 3,       // eight images name + "_GBuffer_" + channel + ".png"
        GBuffersExrHalf = 4,   // the G-buffers with their matrices, name + "_GBuffers.exr"
        GBuffersExrFloat = 5,
        ColmapPoints = 6,      // the point cloud, name + "_points3D.bin"
        PlyPoints = 7,         // the point cloud, name + ".ply"
    };
};

// One save request of the film panel: the save code (what to write) and the
// file-name stem, as they were at the press.
struct FilmSaveRequest {
    int32_t code = 0;
    std::string name;

    bool operator==(const FilmSaveRequest&) const = default;
};

// What `request` writes, for the user: the path of its file relative to the
// working directory ("Save/RenderedImages/Image.png"), with "*" for the channel
// of the eight G-buffer images; empty for a code that writes nothing.
std::string SaveRequestFiles(const FilmSaveRequest& request);

struct FilmPreset {
    uint64_t width;          // committed image size in pixels
    uint64_t height;
    uint64_t PendingWidth;   // size entered in the film panel, applied by CommitResolution
    uint64_t PendingHeight;
    bool AlphaBackground;    // display alpha from the accumulated alpha instead of 255
    bool AlphaWeighted;
    int32_t type;            // FilmType
    bool SppNeedLimitation;  // stop rendering at the sample limit
    int32_t SppLimitationNum;
    float OneChannelMaxValue;  // largest value one colour channel of a sample may add
    int32_t SaveCode;          // what the last save request asked to write
    std::string SaveName;      // file-name stem of the last save request
    float AlphaThreshold;      // G-buffer alpha above which a pixel becomes a cloud point
    int32_t MaxPointsCount;

    FilmPreset() { Reset(); }

    void Reset();

    // The committed size must lie in [1, 4096] on both axes: an empty film has no
    // pixels to render into and divides by zero in the camera's aspect ratio.
    bool Inspect() const;

    // Makes the pending size the committed size; always true.
    bool CommitResolution();

    // "Resolution" {"width", "height"} sets the committed size (the pending size is
    // left alone); "type" "GBuffers" (any letter case) gives 1, any other text 0.
    bool FromJson(const nlohmann::json& j);
    nlohmann::json ToJson() const;
};

}  // namespace MorvaneAlgorithm
