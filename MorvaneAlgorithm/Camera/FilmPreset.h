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

// One save request of the film panel: the save code (what to write) and the
// file-name stem, as they were at the press.
struct FilmSaveRequest {
    int32_t code = 0;
    std::string name;

    bool operator==(const FilmSaveRequest&) const = default;
};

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
