/*
 * Holds the film block's defaults, checks the committed image size, reads and writes the block as
 * JSON, and maps a save request to the path it writes. `FromJson` reads only the resolution and
 * the type, so every other field keeps its value from `Reset` or earlier assignment. It assigns
 * width and height without range checks, and `Inspect` is what rejects sizes outside [1, 4096].
 * `CommitResolution` copies the pending size unchecked as well.
 */
#include "MorvaneAlgorithm/Camera/FilmPreset.h"

#include <exception>

#include <nlohmann/json.hpp>

#include "MorvaneAlgorithm/Utility/PresetJson.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Utility/Log.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Camera/FilmPreset";
constexpr uint64_t kMaxFilmSide = 4096;

}  // namespace

void FilmPreset::Reset() {
    width = 1024;
    height = 768;
    PendingWidth = 1024;
    PendingHeight = 768;
    AlphaBackground = false;
    AlphaWeighted = true;
    type = FilmType::RGB;
    SppNeedLimitation = true;
    SppLimitationNum = 2052;
    OneChannelMaxValue = 5.0f;
    SaveCode = 0;
    SaveName = "Image";
    AlphaThreshold = 0.75f;
    MaxPointsCount = 5000;
}

bool FilmPreset::Inspect() const {
    // Both fields are unsigned, so `< 1` only catches zero.
    if (width < 1 || height < 1 || width > kMaxFilmSide || height > kMaxFilmSide) {
        MV_LOG_ERROR("invalid width or height in FilmPreset");
        return false;
    }
    return true;
}

bool FilmPreset::CommitResolution() {
    // The pending size is not validated here, so `Inspect` must follow before the size is used.
    width = PendingWidth;
    height = PendingHeight;
    return true;
}

std::string SaveRequestFiles(const FilmSaveRequest& request) {
    // For example, the name "Image" with code 0 gives "Save/RenderedImages/Image.png".
    const std::string stem = "Save/RenderedImages/" + request.name;
    switch (request.code) {
        case SaveCode::DisplayPng: return stem + ".png";
        case SaveCode::RadianceExrHalf:
        case SaveCode::RadianceExrFloat: return stem + ".exr";
        case SaveCode::GBuffersPng: return stem + "_GBuffer_*.png";
        case SaveCode::GBuffersExrHalf:
        case SaveCode::GBuffersExrFloat: return stem + "_GBuffers.exr";
        case SaveCode::ColmapPoints: return stem + "_points3D.bin";
        case SaveCode::PlyPoints: return stem + ".ply";
        // Any unknown code yields an empty string.
        default: return std::string();
    }
}

bool FilmPreset::FromJson(const nlohmann::json& j) {
    using namespace PresetJson;
    try {
        if (const nlohmann::json* res = Find(j, "Resolution"); res != nullptr && res->is_object()) {
            // A missing or non-numeric entry leaves the current value unchanged.
            if (const nlohmann::json* w = Find(*res, "width"); w != nullptr && w->is_number()) width = ToUInt64(*w);
            if (const nlohmann::json* h = Find(*res, "height"); h != nullptr && h->is_number()) height = ToUInt64(*h);
        }
        std::string typeName;
        if (ReadString(j, "type", typeName)) {
            type = stringEquals(typeName, "GBuffers", false) ? FilmType::GBuffers : FilmType::RGB;
        }
    } catch (const std::exception& e) {
        MV_LOG_ERROR(std::string("Load film json block error: ") + e.what());
        return false;
    }
    return true;
}

nlohmann::json FilmPreset::ToJson() const {
    nlohmann::json j = nlohmann::json::object();
    // Only the committed size and the type are written; the pending size and all the switches are
    // not.
    j["Resolution"] = {{"width", width}, {"height", height}};
    j["type"] = type == FilmType::GBuffers ? "GBuffers" : "RGB";
    return j;
}

}  // namespace MorvaneAlgorithm
