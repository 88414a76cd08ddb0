// Slice images of LoadVolume: one axis-aligned slice of the loaded data, windowed
// and optionally coloured by mask label, as RGBA8; and the export of every slice
// along an axis as PNG files, the slices drawn and encoded on all cores.
#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "MorvaneAlgorithm/Utility/ImageFiles.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Volume/LoadVolume.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Volume/LoadVolume";

// Slices with fewer pixels are drawn on the calling thread: a 512 × 512 slice
// takes about a millisecond, less than waking the worker threads can cost.
constexpr uint64_t kParallelPixels = uint64_t{1} << 20;

// Where the pixels of one slice come from: pixel (i, j) shows the voxel at
// base + i·strideI + j·strideJ.
struct SliceGeometry {
    uint32_t count = 0;  // slices along the axis
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t base = 0;
    uint64_t strideI = 0;
    uint64_t strideJ = 0;
    float physicalWidth = 0.0f;
    float physicalHeight = 0.0f;
};

SliceGeometry geometryOf(const uint3& r, const float3& spacing, int axis, uint64_t slice) {
    const uint64_t X = r.x;
    const uint64_t Y = r.y;
    SliceGeometry g;
    if (axis == 0) {
        g = {r.x, r.y, r.z, slice, X, X * Y, 0.0f, 0.0f};
        g.physicalWidth = static_cast<float>(r.y) * spacing.y;
        g.physicalHeight = static_cast<float>(r.z) * spacing.z;
    } else if (axis == 1) {
        g = {r.y, r.x, r.z, slice * X, 1, X * Y, 0.0f, 0.0f};
        g.physicalWidth = static_cast<float>(r.x) * spacing.x;
        g.physicalHeight = static_cast<float>(r.z) * spacing.z;
    } else {
        g = {r.z, r.x, r.y, slice * X * Y, 1, X, 0.0f, 0.0f};
        g.physicalWidth = static_cast<float>(r.x) * spacing.x;
        g.physicalHeight = static_cast<float>(r.y) * spacing.y;
    }
    return g;
}

// How the voxel values become pixels.
struct SliceStyle {
    bool clipAbove;
    float windowMin;
    float scale;  // 1 / window width, or 1 for an empty window
    bool alphaFromValue;
    const float* mask;                                    // null: every voxel white
    const std::vector<std::pair<float, float3>>* colors;  // labels ascending
};

SliceStyle styleOf(const LoadVolume& v, bool clipAbove, float windowMin, float windowMax, bool useMask,
                   bool alphaFromValue, std::vector<std::pair<float, float3>>& colors) {
    const float width = windowMax - windowMin;
    const bool masked = useMask && v.m_HasMask && v.m_MaskData;
    if (masked) colors.assign(v.m_LabelColors.begin(), v.m_LabelColors.end());
    return SliceStyle{clipAbove, windowMin, width > 0.0f ? 1.0f / width : 1.0f, alphaFromValue,
                      masked ? v.m_MaskData.get() : nullptr, &colors};
}

// One colour channel of windowed value t and label colour component c.
inline uint8_t channelOf(float t, float c, bool clipAbove) {
    if (!(t >= 0.0f)) return 0;  // below the window, or NaN
    if (t <= 1.0f) return static_cast<uint8_t>((t * 255.9f) * c);
    return clipAbove ? 0 : static_cast<uint8_t>(c * 255.0f);
}

// Alpha of windowed value t: the grey value with t held to the window.
inline uint8_t alphaOf(float t) {
    if (!(t > 0.0f)) return 0;
    return static_cast<uint8_t>(std::min(t, 1.0f) * 255.9f);
}

void drawSlice(const float* data, const SliceGeometry& g, const SliceStyle& s, uint8_t* out, bool parallel) {
    const int64_t height = g.height;
    const uint32_t width = g.width;
    const std::vector<std::pair<float, float3>>& colors = *s.colors;
#pragma omp parallel for schedule(static) if (parallel)
    for (int64_t j = 0; j < height; ++j) {
        // Neighbouring voxels mostly share a label: keep the last lookup.
        float lastMask = 0.0f;
        float3 lastColor{0.0f, 0.0f, 0.0f};
        bool haveLast = false;
        const uint64_t row = g.base + static_cast<uint64_t>(j) * g.strideJ;
        uint8_t* pixel = out + static_cast<uint64_t>(j) * width * 4;
        for (uint32_t i = 0; i < width; ++i, pixel += 4) {
            const uint64_t index = row + i * g.strideI;
            float3 c{1.0f, 1.0f, 1.0f};
            if (s.mask != nullptr) {
                const float m = s.mask[index];
                if (!haveLast || !(m == lastMask)) {
                    const auto it = std::lower_bound(colors.begin(), colors.end(), m,
                                                     [](const std::pair<float, float3>& e, float v) { return e.first < v; });
                    lastColor = it != colors.end() && it->first == m ? it->second : float3{0.0f, 0.0f, 0.0f};
                    lastMask = m;
                    haveLast = true;
                }
                c = lastColor;
            }
            const float t = (data[index] - s.windowMin) * s.scale;
            pixel[0] = channelOf(t, c.x, s.clipAbove);
            pixel[1] = channelOf(t, c.y, s.clipAbove);
            pixel[2] = channelOf(t, c.z, s.clipAbove);
            pixel[3] = s.alphaFromValue ? alphaOf(t) : 255;
        }
    }
}

// Sets the image size fields for `g` and makes m_Image hold width × height
// pixels, reusing the buffer while the pixel count stays the same.
bool prepareImage(LoadVolume& v, const SliceGeometry& g, bool warn) {
    const uint64_t pixels = uint64_t{g.width} * g.height;
    if (pixels != uint64_t{v.m_ImageWidth} * v.m_ImageHeight) v.m_Image.reset();
    v.m_ImageWidth = g.width;
    v.m_ImageHeight = g.height;
    v.m_ImagePhysicalWidth = g.physicalWidth;
    v.m_ImagePhysicalHeight = g.physicalHeight;
    if (!(g.physicalWidth > 0.0f) || !(g.physicalHeight > 0.0f)) {
        v.m_ImagePhysicalWidth = 1.0f;
        v.m_ImagePhysicalHeight = 1.0f;
        if (warn) MV_LOG_WARNING("Error found in computing real width and height of the image!");
    }
    if (!v.m_Image) {
        v.m_Image.reset(new (std::nothrow) uint8_t[pixels * 4]);
        if (!v.m_Image) {
            MV_LOG_ERROR("Unable to request sufficient amount of memory!");
            return false;
        }
    }
    return true;
}

uint32_t sliceCountOf(const uint3& r, int axis) { return axis == 0 ? r.x : axis == 1 ? r.y : r.z; }

}  // namespace

bool LoadVolume::GenerateSliceImage(int axis, unsigned sliceIndex, bool clipAbove, float windowMin, float windowMax,
                                    bool useMask, bool alphaFromValue) {
    if (!m_OriginalData) {
        MV_LOG_ERROR("Not loaded the data available for processing.");
        return false;
    }
    const SliceGeometry g = geometryOf(m_Resolution, m_Spacing, axis, sliceIndex);
    if (sliceIndex >= g.count) {
        MV_LOG_ERROR("Out of index.");
        return false;
    }
    if (!prepareImage(*this, g, true)) return false;
    std::vector<std::pair<float, float3>> colors;
    const SliceStyle style = styleOf(*this, clipAbove, windowMin, windowMax, useMask, alphaFromValue, colors);
    drawSlice(m_OriginalData.get(), g, style, m_Image.get(), uint64_t{g.width} * g.height >= kParallelPixels);
    return true;
}

bool LoadVolume::SaveSlicesToPng(std::string folder, std::string baseName, int axis, bool clipAbove,
                                 float windowMin, float windowMax, bool useMask, bool alphaFromValue) {
    if (!m_OriginalData) {
        MV_LOG_ERROR("Not loaded the data available for processing.");
        return false;
    }
    const uint32_t count = sliceCountOf(m_Resolution, axis);
    if (count == 0) return true;
    const SliceGeometry first = geometryOf(m_Resolution, m_Spacing, axis, 0);
    if (!(first.physicalWidth > 0.0f) || !(first.physicalHeight > 0.0f)) {
        MV_LOG_WARNING("Error found in computing real width and height of the image!");
    }
    std::vector<std::pair<float, float3>> colors;
    const SliceStyle style = styleOf(*this, clipAbove, windowMin, windowMax, useMask, alphaFromValue, colors);
    const uint64_t pixels = uint64_t{first.width} * first.height;

    enum Outcome : uint8_t { Written, NotDrawn, NotWritten };
    std::vector<uint8_t> outcome(count, Written);
    // Each thread draws into its own buffer and encodes its own files.
#pragma omp parallel
    {
        std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[pixels * 4]);
#pragma omp for schedule(dynamic, 1)
        for (int64_t i = 0; i < static_cast<int64_t>(count); ++i) {
            if (!image) {
                outcome[static_cast<size_t>(i)] = NotDrawn;
                continue;
            }
            const SliceGeometry g = geometryOf(m_Resolution, m_Spacing, axis, static_cast<uint64_t>(i));
            drawSlice(m_OriginalData.get(), g, style, image.get(), false);
            const std::string path = folder + "/" + baseName + "-[" + std::to_string(i) + "].png";
            if (!WritePng(path, image.get(), g.width, g.height, 4)) outcome[static_cast<size_t>(i)] = NotWritten;
        }
    }
    bool allWritten = true;
    for (uint32_t i = 0; i < count; ++i) {
        if (outcome[i] == NotDrawn) {
            MV_LOG_ERROR("Unable to generate and save the " + std::to_string(i) + "-th image.");
        } else if (outcome[i] == NotWritten) {
            MV_LOG_ERROR("Unable to save the " + std::to_string(i) + "-th image.");
        }
        allWritten = allWritten && outcome[i] == Written;
    }
    // The image keeps the last slice of the series, as after drawing it alone.
    const SliceGeometry last = geometryOf(m_Resolution, m_Spacing, axis, count - 1);
    if (prepareImage(*this, last, false)) {
        drawSlice(m_OriginalData.get(), last, style, m_Image.get(), pixels >= kParallelPixels);
    }
    return allWritten;
}

}  // namespace MorvaneAlgorithm
