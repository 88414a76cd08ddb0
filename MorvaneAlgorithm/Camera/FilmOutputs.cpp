// The film's file outputs: the displayed image as PNG, the accumulated radiance as
// EXR, and the G-buffer planes as one multi-channel EXR with the camera and
// volume matrices or as eight PNG images.
#include <cstddef>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Camera/Film_morvane.h"
#include "MorvaneAlgorithm/Camera/FilmBuffers.h"
#include "MorvaneAlgorithm/Camera/GBufferMatrices.h"
#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Utility/ImageFiles.h"
#include "MorvaneAlgorithm/Utility/Log.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Camera/Film_morvane";

// The folder of the film panel's saves; the launcher window creates it.
constexpr const char* kRenderedImages = "Save/RenderedImages/";

using Planes = std::vector<const float*>;
using ExrWriter = bool (*)(std::string, const Planes&, const std::vector<std::string>&, int, int,
                           const std::vector<std::string>&, const std::vector<std::string>&);

// Float or half precision of an EXR output.
ExrWriter ExrWriterOf(bool half) { return half ? &WriteExrHalf : &WriteExrFloat; }

// The two checks before any G-buffer output: the film keeps G-buffers, and their
// host planes hold the last frame.
bool HostGBuffersReady(Film_morvane& film) {
    if (!film.hasGBuffers) {
        MV_LOG_ERROR("This type of Film does not generate GBuffers");
        return false;
    }
    if (!film.CopyGBuffersToHost()) {
        MV_LOG_ERROR("Error found when copy device buffers to host");
        return false;
    }
    return true;
}

// Channel order of the G-buffer EXR; the training file hands "Alpha" over last.
void GBufferChannelList(const Film_morvane& film, bool alphaLast, Planes& planes, std::vector<std::string>& names) {
    // Channels follow the order of `kGBufferChannels`. With `alphaLast`, the Alpha entry is
    // skipped in the loop and appended after it under the name "Alpha".
    for (const GBufferChannel& c : kGBufferChannels) {
        if (alphaLast && c.plane == GBufferPlane::Alpha) continue;
        // Only plane pointers are collected, so the host planes must stay allocated until the
        // writer returns.
        planes.push_back(film.gbuffer_host[c.plane]);
        names.emplace_back(c.name);
    }
    if (alphaLast) {
        planes.push_back(film.gbuffer_host[GBufferPlane::Alpha]);
        names.emplace_back("Alpha");
    }
}

bool WriteGBuffersExr(Film_morvane& film, const std::string& path, const GBufferMatrices& matrices, bool half,
                      bool alphaLast) {
    if (!HostGBuffersReady(film)) return false;
    Planes planes;
    std::vector<std::string> names;
    GBufferChannelList(film, alphaLast, planes, names);
    std::vector<std::string> attributeNames, attributeValues;
    // The matrices become parallel name and value lists, which are handed to the writer as the
    // file's attributes.
    matrices.ToJson(attributeNames, attributeValues);
    // Width and height fit in `int` because `Inspect` limits each side to 4096.
    return ExrWriterOf(half)(path, planes, names, static_cast<int>(film.width), static_cast<int>(film.height),
                             attributeNames, attributeValues);
}

// R, G and B of the accumulation as three separate planes.
bool WriteRadianceExr(Film_morvane& film, const std::string& name, bool half) {
    const size_t count = size_t(film.width) * film.height;
    const DevError download = devMemcpy(film.accumulation_host, film.accumulation_device, count * sizeof(Spectrum4),
                                        DevMemcpyKind::DeviceToHost);
    if (download != DevError::Success) {
        MV_LOG_ERROR(std::string(kDeviceMemoryPrefix) + devGetErrorString(download));
        // On the CPU there is no device accumulation: the host one is the image.
        // On the device the host copy would be stale, so nothing is written.
        if (film.isGPU) return false;
    }
    std::vector<float> r, g, b;
    Planes planes{nullptr, nullptr, nullptr};
    if (film.accumulation_host != nullptr) {
        r.resize(count);
        g.resize(count);
        b.resize(count);
        // The interleaved `Spectrum4` pixels are split into three planar arrays, and the fourth
        // component `w` is not written.
        for (size_t i = 0; i < count; ++i) {
            const Spectrum4& p = film.accumulation_host[i];
            r[i] = p.x;
            g[i] = p.y;
            b[i] = p.z;
        }
        planes = {r.data(), g.data(), b.data()};
    }
    // For example, the name "Image" becomes "Save/RenderedImages/Image.exr". The file carries no
    // attributes.
    return ExrWriterOf(half)(kRenderedImages + name + ".exr", planes, {"R", "G", "B"}, static_cast<int>(film.width),
                             static_cast<int>(film.height), {}, {});
}

}  // namespace

// The folder has no trailing slash, because `SavePngTo` inserts the "/" between folder and name.
bool Film_morvane::SavePng(const std::string& name) const { return SavePngTo("Save/RenderedImages", name); }

bool Film_morvane::SavePngTo(const std::string& folder, const std::string& name) const {
    // The `uchar4` display pixels are passed as a byte pointer, four bytes per pixel.
    return WritePngRGBA8(folder + "/" + name + ".png", reinterpret_cast<const unsigned char*>(displayBuffer_host),
                         static_cast<int>(width), static_cast<int>(height));
}

bool Film_morvane::SaveExrFloat(const std::string& name) { return WriteRadianceExr(*this, name, false); }

bool Film_morvane::SaveExrHalf(const std::string& name) { return WriteRadianceExr(*this, name, true); }

bool Film_morvane::SaveGBuffersExrFloat(const GBufferMatrices& matrices, const std::string& name) {
    // This output uses single precision, with Alpha kept in table order.
    return WriteGBuffersExr(*this, kRenderedImages + name + "_GBuffers.exr", matrices, false, false);
}

bool Film_morvane::SaveGBuffersExrHalf(const GBufferMatrices& matrices, const std::string& name) {
    return WriteGBuffersExr(*this, kRenderedImages + name + "_GBuffers.exr", matrices, true, false);
}

bool Film_morvane::SaveTrainingGBuffersExr(const std::string& folder, const std::string& name,
                                           const GBufferMatrices& matrices) {
    // The training output is half precision with Alpha last, written to a caller-chosen folder
    // instead of `kRenderedImages`.
    return WriteGBuffersExr(*this, folder + "/" + name + "_GBuffers.exr", matrices, true, true);
}

bool Film_morvane::SaveGBuffersPng(const std::string& name) {
    // The device planes are downloaded first, so the images show the last frame.
    if (!HostGBuffersReady(*this)) return false;
    const std::string prefix = kRenderedImages + name;
    const auto plane = [this](int p) -> const float* { return gbuffer_host[p]; };
    const float* alpha = plane(GBufferPlane::Alpha);
    // The radiance images carry the alpha plane as their fourth channel when the
    // display does.
    const auto withAlpha = [&](int r, int g, int b) {
        Planes planes{plane(r), plane(g), plane(b)};
        // With `alphaBackground` off, these four images get three channels; with it on, they get
        // four.
        if (alphaBackground) planes.push_back(alpha);
        return planes;
    };
    using P = GBufferPlane;
    // Accumulating with `&=` keeps writing the remaining images after a failure, and the result is
    // false if any one write failed.
    bool ok = true;
    ok &= WritePngToneMapped(prefix + "_GBuffer_Sdf.png", withAlpha(P::Sdf_R, P::Sdf_G, P::Sdf_B), width, height,
                             exposure);
    ok &= WritePngToneMapped(prefix + "_GBuffer_Illumination.png", withAlpha(P::Illumin_R, P::Illumin_G, P::Illumin_B),
                             width, height, exposure);
    ok &= WritePngToneMapped(prefix + "_GBuffer_SingleScatteringRadiance.png",
                             withAlpha(P::SingleRadi_R, P::SingleRadi_G, P::SingleRadi_B), width, height, exposure);
    ok &= WritePngToneMapped(prefix + "_GBuffer_MultipleScatteringRadiance.png",
                             withAlpha(P::MultiRadi_R, P::MultiRadi_G, P::MultiRadi_B), width, height, exposure);
    // The background image is written without the alpha plane.
    ok &= WritePngToneMapped(prefix + "_GBuffer_Background.png",
                             {plane(P::Background_R), plane(P::Background_G), plane(P::Background_B)}, width, height,
                             exposure);
    // The alpha plane fills all three colour channels, giving a grey image.
    ok &= WritePngFromFloatChannels(prefix + "_GBuffer_Alpha.png", {alpha, alpha, alpha}, width, height);
    // Position and normal go through the normalising writer, with alpha as their fourth channel.
    ok &= WritePngNormalized(prefix + "_GBuffer_Pos.png", {plane(P::Pos_X), plane(P::Pos_Y), plane(P::Pos_Z), alpha},
                             width, height);
    ok &= WritePngNormalized(prefix + "_GBuffer_Normal.png",
                             {plane(P::Normal_X), plane(P::Normal_Y), plane(P::Normal_Z), alpha}, width, height);
    return ok;
}

bool Film_morvane::CopyGBuffersToHost() {
    // The check is repeated here so that a direct call, not only one made through
    // `HostGBuffersReady`, also refuses.
    if (!hasGBuffers) {
        MV_LOG_ERROR("This type of Film does not generate GBuffers");
        return false;
    }
    // On the device, a null device plane fails this check as well as a null host plane.
    if (HasNullGBuffer()) {
        MV_LOG_ERROR("GBuffers have null pointers");
        return false;
    }
    const size_t bytes = size_t(width) * height * sizeof(float);
    bool ok = true;
    // Every channel is attempted even after one copy fails, so all errors are logged.
    for (const GBufferChannel& c : kGBufferChannels) {
        const DevError error =
            devMemcpy(gbuffer_host[c.plane], gbuffer_device[c.plane], bytes, DevMemcpyKind::DeviceToHost);
        if (error != DevError::Success) {
            MV_LOG_ERROR(std::string(kDeviceMemoryPrefix) + devGetErrorString(error));
            ok = false;
        }
    }
    return ok;
}

}  // namespace MorvaneAlgorithm
