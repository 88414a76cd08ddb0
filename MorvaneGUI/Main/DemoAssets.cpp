#include "MorvaneGUI/Main/DemoAssets.h"

#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Utility/VectorString.h"

namespace MorvaneGUI {

namespace {

constexpr const char* kLogSource = "MorvaneGUI/Main/DemoAssets";
constexpr float kPi = 3.14159265f;

float square(float v) { return v * v; }

// Normalised radius of p in the ellipsoid of centre c and semi-axes a.
float ellipsoidRadius(float x, float y, float z, float cx, float cy, float cz, float ax, float ay, float az) {
    return std::sqrt(square((x - cx) / ax) + square((y - cy) / ay) + square((z - cz) / az));
}

// A fixed integer hash (no state), for the intensity noise.
uint32_t hash32(uint32_t v) {
    v ^= v >> 16;
    v *= 0x7feb352dU;
    v ^= v >> 15;
    v *= 0x846ca68bU;
    v ^= v >> 16;
    return v;
}

// The folds of the brain's surface: a smooth pattern in [−1, 1].
float brainFolds(float x, float y, float z) {
    return 0.6f * std::sin(17.0f * x + 1.3f) * std::sin(19.0f * y + 0.7f) * std::sin(13.0f * z + 2.1f) +
           0.4f * std::sin(29.0f * x - 0.4f) * std::sin(23.0f * z + 1.9f) * std::sin(31.0f * y - 1.1f);
}

bool ensureParent(const std::filesystem::path& file) {
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) {
        MV_LOG_ERROR("Cannot create the folder " + file.parent_path().string() + ": " + error.message());
        return false;
    }
    return true;
}

bool writeBytes(const std::filesystem::path& file, const void* data, size_t size) {
    if (!ensureParent(file)) return false;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out) {
        MV_LOG_ERROR("Cannot write " + file.string());
        return false;
    }
    return true;
}

bool writeText(const std::filesystem::path& file, const std::string& text) {
    return writeBytes(file, text.data(), text.size());
}

bool writeHdr(const std::filesystem::path& file, const std::vector<float>& rgb, int width, int height) {
    if (!ensureParent(file)) return false;
    if (stbi_write_hdr(file.string().c_str(), width, height, 3, rgb.data()) == 0) {
        MV_LOG_ERROR("Cannot write " + file.string());
        return false;
    }
    return true;
}

}  // namespace

uint8_t HeadLabelAt(float x, float y, float z) {
    // Up is −y: turn the phantom's own axes (up = +v) into the voxel axes.
    const float u = x;
    const float v = -y;
    const float w = z;

    // Eyes, in front of the cranium's lower part.
    for (const float side : {-1.0f, 1.0f}) {
        if (square(u - side * 0.27f) + square(v + 0.28f) + square(w + 0.68f) < square(0.10f)) return kLabelEye;
    }
    const float cranium = ellipsoidRadius(u, v, w, 0.0f, -0.1f, 0.05f, 0.70f, 0.78f, 0.84f);
    const bool aboveSkullBase = v > -0.42f;
    if (aboveSkullBase) {
        const bool inVentricle =
            ellipsoidRadius(std::fabs(u), v, w, 0.12f, 0.05f, 0.05f, 0.06f, 0.12f, 0.25f) < 1.0f;
        if (cranium < 0.83f + 0.03f * brainFolds(u, v, w)) {
            if (inVentricle) return kLabelCsf;
            // The fissure between the hemispheres.
            if (std::fabs(u) < 0.018f && v > -0.05f) return kLabelCsf;
            return kLabelBrain;
        }
        if (cranium < 0.86f) return kLabelCsf;
    }
    // The skull's vault and its base; the eye sockets are open.
    if (cranium < 0.94f && v > -0.50f) {
        bool inSocket = false;
        for (const float side : {-1.0f, 1.0f}) {
            if (square(u - side * 0.27f) + square(v + 0.28f) + square(w + 0.68f) < square(0.14f)) inSocket = true;
        }
        if (!inSocket) return kLabelSkull;
    }
    // Scalp, face, nose and neck.
    if (cranium < 1.0f) return kLabelSoftTissue;
    if (ellipsoidRadius(u, v, w, 0.0f, -0.45f, -0.12f, 0.55f, 0.45f, 0.66f) < 1.0f) return kLabelSoftTissue;
    if (ellipsoidRadius(u, v, w, 0.0f, -0.42f, -0.80f, 0.07f, 0.16f, 0.12f) < 1.0f) return kLabelSoftTissue;
    if (v < -0.55f && square(u) + square(w - 0.08f) < square(0.36f)) return kLabelSoftTissue;
    return kLabelBackground;
}

HeadPhantom GenerateHeadPhantom(uint3 resolution) {
    HeadPhantom phantom;
    phantom.resolution = resolution;
    const size_t count = size_t{resolution.x} * resolution.y * resolution.z;
    phantom.intensity.resize(count);
    phantom.labels.resize(count);
    size_t index = 0;
    for (unsigned k = 0; k < resolution.z; ++k) {
        const float z = (static_cast<float>(k) + 0.5f) / static_cast<float>(resolution.z) * 2.0f - 1.0f;
        for (unsigned j = 0; j < resolution.y; ++j) {
            const float y = (static_cast<float>(j) + 0.5f) / static_cast<float>(resolution.y) * 2.0f - 1.0f;
            for (unsigned i = 0; i < resolution.x; ++i, ++index) {
                const float x = (static_cast<float>(i) + 0.5f) / static_cast<float>(resolution.x) * 2.0f - 1.0f;
                const uint8_t label = HeadLabelAt(x, y, z);
                int value = kHeadIntensity[label];
                // White matter inside the grey cortex.
                if (label == kLabelBrain &&
                    ellipsoidRadius(x, -y, z, 0.0f, -0.1f, 0.05f, 0.70f, 0.78f, 0.84f) < 0.62f) {
                    value -= 8;
                }
                if (label != kLabelBackground) value += static_cast<int>(hash32(static_cast<uint32_t>(index)) % 9u) - 4;
                phantom.labels[index] = label;
                phantom.intensity[index] = static_cast<int16_t>(value);
            }
        }
    }
    return phantom;
}

std::vector<float> GenerateEnvironmentMap(int width, int height) {
    std::vector<float> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    // Warm lamps hanging under the roof: (azimuth, polar angle) in degrees.
    constexpr float kLamps[][2] = {{35.0f, 48.0f}, {125.0f, 52.0f}, {215.0f, 46.0f}, {305.0f, 50.0f}};
    for (int j = 0; j < height; ++j) {
        const float theta = (static_cast<float>(j) + 0.5f) / static_cast<float>(height) * 180.0f;  // from +Y
        for (int i = 0; i < width; ++i) {
            const float phi = (static_cast<float>(i) + 0.5f) / static_cast<float>(width) * 360.0f;
            float r, g, b;
            if (theta < 90.0f) {
                // Roof with rows of skylights, then the walls.
                if (theta < 55.0f) {
                    const bool skylight = std::fabs(std::sin(phi * 4.0f * kPi / 180.0f)) < 0.18f && theta > 12.0f;
                    r = skylight ? 9.0f : 0.55f;
                    g = skylight ? 9.5f : 0.50f;
                    b = skylight ? 10.5f : 0.45f;
                } else {
                    // Brick walls with a band of tall windows on one side.
                    const bool window = theta > 62.0f && theta < 84.0f && phi > 20.0f && phi < 110.0f &&
                                        std::fmod(phi - 20.0f, 15.0f) > 2.0f;
                    const bool beam = std::fabs(theta - 58.5f) < 1.5f;
                    if (window) {
                        r = 22.0f;
                        g = 21.0f;
                        b = 19.0f;
                    } else if (beam) {
                        r = 0.12f;
                        g = 0.10f;
                        b = 0.09f;
                    } else {
                        r = 0.42f;
                        g = 0.29f;
                        b = 0.21f;
                    }
                }
            } else {
                // Concrete floor, darker towards the nadir, with the windows' light on it.
                const float fade = 1.0f - 0.5f * (theta - 90.0f) / 90.0f;
                const bool sunPatch = theta > 100.0f && theta < 125.0f && phi > 40.0f && phi < 90.0f;
                const float lit = sunPatch ? 3.0f : 1.0f;
                r = 0.20f * fade * lit;
                g = 0.18f * fade * lit;
                b = 0.16f * fade * lit;
            }
            for (const auto& lamp : kLamps) {
                float dPhi = std::fabs(phi - lamp[0]);
                dPhi = std::min(dPhi, 360.0f - dPhi);
                const float d2 = square(dPhi * std::sin(theta * kPi / 180.0f)) + square(theta - lamp[1]);
                const float glow = 60.0f * std::exp(-d2 / 6.0f);
                r += glow * 1.0f;
                g += glow * 0.78f;
                b += glow * 0.52f;
            }
            float* pixel = &rgb[(static_cast<size_t>(j) * static_cast<size_t>(width) + static_cast<size_t>(i)) * 3];
            pixel[0] = r;
            pixel[1] = g;
            pixel[2] = b;
        }
    }
    return rgb;
}

bool WriteDemoAssets(const std::string& resourcesDir) {
    const std::filesystem::path root(resourcesDir);

    const std::vector<float> environment = GenerateEnvironmentMap(kEnvironmentMapWidth, kEnvironmentMapHeight);
    for (const char* relative : {kDemoEnvironmentMap, kPresetEnvironmentMap}) {
        if (!writeHdr(root / relative, environment, kEnvironmentMapWidth, kEnvironmentMapHeight)) return false;
    }

    const HeadPhantom head = GenerateHeadPhantom(kDemoHeadResolution);
    if (!writeBytes(root / kDemoHeadIntensity, head.intensity.data(), head.intensity.size() * sizeof(int16_t)) ||
        !writeBytes(root / kDemoHeadMask, head.labels.data(), head.labels.size())) {
        return false;
    }
    const uint3 r = kDemoHeadResolution;
    const std::string spacing = MorvaneAlgorithm::formatFloat(kDemoHeadSpacing);
    const std::string info = "resolution " + std::to_string(r.x) + " " + std::to_string(r.y) + " " +
                             std::to_string(r.z) + "\nspacing " + spacing + " " + spacing + " " + spacing +
                             "\ndataformat Short\ndata " + std::filesystem::path(kDemoHeadIntensity).filename().string() +
                             "\nmaskformat UChar\nmask " + std::filesystem::path(kDemoHeadMask).filename().string() +
                             "\n";
    return writeText(root / kDemoHeadInfo, info);
}

}  // namespace MorvaneGUI
