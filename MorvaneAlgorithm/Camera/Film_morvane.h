#pragma once
// Film_morvane: the image store of the progressive scene. Per pixel it holds the
// running mean of every sample since the accumulation last restarted, the RGBA8
// bytes the window shows, one random number per frame that seeds the kernels'
// generators, and (film type GBuffers) 22 auxiliary G-buffer planes; beside them
// the counters and switches the kernels read.
//
// Buffers: width x height elements, pixel (x, y) at index x + y * width, row 0 at
// the top. Each per-pixel buffer is a host array (_host) and, only when the scene
// renders on the device (isGPU), a device twin of the same size (_device); kernels
// read the device addresses from the scene's device copy, the serial CPU frame
// uses the host arrays. displayBuffer_host is the exception: one block with room
// for a 4096 x 4096 film, allocated by Initialize and kept (same address) until
// Release, because the display widget holds its address and reads the first
// width x height pixels after every frame.
//
// Running mean (the contract with the renderers): accumulation holds the mean of
// all samples since spp was last 0. The n-th sample since that reset replaces the
// stored v by ((n - 1) * v + sample) / n, so the first one overwrites whatever the
// buffer held; n = spp + s for the s-th sample of a frame. The frame advances
// frame by 1 before its kernel and spp by its samples after it (invSpp = 1 / spp).
//
// The film is a plain member of a scene object that is copied byte for byte to
// the device, so it holds plain values and raw addresses only and has no
// destructor: its owner calls Release once at the end (twice is harmless).
//
// Whole frames: the film holds a whole frame once a frame drawn into its current
// buffers has finished (HoldFrame, at the end of every finished frame), together
// with the pose that frame was drawn with, the renderer that drew it and whether
// that renderer drew the G-buffer planes too. A cancelled frame gives back what
// it drew, so the film still holds the frame before it. Rebuilding the buffers (a
// new size or film type) ends the state: the new buffers are zeros, and the
// display buffer still holds the old frame at the old width. Whatever reads the
// film for a save waits while it holds no whole frame; what reads the G-buffers
// reads them only when the frame it holds drew them (planes left by an earlier
// renderer belong to another image and another pose). While the film holds no
// frame, noFrameWhy says why (FilmNoFrame).
//
// Log lines name "MorvaneAlgorithm/Camera/Film_morvane" (buffer steps
// "MorvaneAlgorithm/Camera/FilmBuffers").
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "MorvaneAlgorithm/Camera/DisplayConversion.h"
#include "MorvaneAlgorithm/Camera/FramePose.h"
#include "MorvaneAlgorithm/Camera/OverlayMask.h"
#include "MorvaneAlgorithm/Device/DeviceLaunch.h"
#include "MorvaneAlgorithm/Device/HostDevice.h"
#include "MorvaneAlgorithm/Device/VectorTypes.h"
#include "MorvaneAlgorithm/Utility/PixelTypes.h"

namespace MorvaneAlgorithm {

struct ScenePreset;

// The G-buffer planes, in the film's declaration order (the null-scattering
// renderer defines what each holds).
struct GBufferPlane {
    enum : int {
        Illumin_R, Illumin_G, Illumin_B,
        Sdf_R, Sdf_G, Sdf_B,
        SingleRadi_R, SingleRadi_G, SingleRadi_B,
        MultiRadi_R, MultiRadi_G, MultiRadi_B,
        Background_R, Background_G, Background_B,
        Pos_X, Pos_Y, Pos_Z,
        Normal_X, Normal_Y, Normal_Z,
        Alpha,
        Count
    };
};
constexpr int kGBufferPlaneCount = GBufferPlane::Count;  // 22

// The planes in channel order, with the channel names the G-buffer files carry:
// the order in which the planes are allocated, downloaded and written.
struct GBufferChannel {
    int plane;  // GBufferPlane
    const char* name;
};
inline constexpr GBufferChannel kGBufferChannels[kGBufferPlaneCount] = {
    {GBufferPlane::Sdf_R, "Sdf_R"},
    {GBufferPlane::Sdf_G, "Sdf_G"},
    {GBufferPlane::Sdf_B, "Sdf_B"},
    {GBufferPlane::Illumin_R, "Illumin_R"},
    {GBufferPlane::Illumin_G, "Illumin_G"},
    {GBufferPlane::Illumin_B, "Illumin_B"},
    {GBufferPlane::SingleRadi_R, "SingleRadi_R"},
    {GBufferPlane::SingleRadi_G, "SingleRadi_G"},
    {GBufferPlane::SingleRadi_B, "SingleRadi_B"},
    {GBufferPlane::MultiRadi_R, "MultiRadi_R"},
    {GBufferPlane::MultiRadi_G, "MultiRadi_G"},
    {GBufferPlane::MultiRadi_B, "MultiRadi_B"},
    {GBufferPlane::Background_R, "Background_R"},
    {GBufferPlane::Background_G, "Background_G"},
    {GBufferPlane::Background_B, "Background_B"},
    {GBufferPlane::Alpha, "Alpha"},
    {GBufferPlane::Pos_X, "Pos_X"},
    {GBufferPlane::Pos_Y, "Pos_Y"},
    {GBufferPlane::Pos_Z, "Pos_Z"},
    {GBufferPlane::Normal_X, "Normal_X"},
    {GBufferPlane::Normal_Y, "Normal_Y"},
    {GBufferPlane::Normal_Z, "Normal_Z"},
};

struct GBufferMatrices;
struct Transform;

// Why a film holds no whole frame.
struct FilmNoFrame {
    enum : int32_t {
        NotYet = 0,         // no frame has finished since the film was made
        Rebuilt = 1,        // the buffers were rebuilt (a new size or film type) and no frame of them has finished
        CancelUnkept = 2,   // a cancelled frame drew pixels that the journal had no memory to keep
    };
};

struct Film_morvane {
    bool isGPU = false;       // device arrays exist only when true
    int32_t type = 0;         // FilmType: 0 RGB, 1 GBuffers
    uint64_t frame = 0;       // frames since the buffers were built; seeds the kernels' generators
    uint64_t spp = 0;         // samples per pixel in the accumulation; 0 restarts the mean
    float invSpp = 0.0f;      // 1 / spp
    float* hitCount_host = nullptr;  // per-pixel counter kept by some renderers (host copy unused)
    float* hitCount_device = nullptr;
    uchar4* displayBuffer_host = nullptr;    // room for 4096 x 4096; first width x height in use
    uchar4* displayBuffer_device = nullptr;  // written by Rendering_GetRenderedBuffer_DEVICE
    Spectrum4* accumulation_host = nullptr;  // running mean: RGB radiance, A coverage
    Spectrum4* accumulation_device = nullptr;
    Spectrum4* spectrumWork_host = nullptr;  // reserved
    Spectrum4* spectrumWork_device = nullptr;
    float* floatWork_host = nullptr;  // reserved
    float* floatWork_device = nullptr;
    float* randomBuffer_host = nullptr;  // one number in [0, 1) per pixel, renewed every frame
    float* randomBuffer_device = nullptr;
    bool hasGBuffers = false;  // type == 1: the planes below exist
    float* gbuffer_host[kGBufferPlaneCount] = {};    // indexed by GBufferPlane
    float* gbuffer_device[kGBufferPlaneCount] = {};
    Spectrum4* gbufferWork_host = nullptr;  // reserved, lives with the planes
    Spectrum4* gbufferWork_device = nullptr;
    bool alphaWeighted = true;     // the film panel's switch; nothing reads it
    bool alphaBackground = false;  // display alpha from the accumulated A instead of 255
    float exposure = 0.0f;         // the camera block's Exposure, for the tone-mapped outputs
    OverlayMask overlayMask;
    uint32_t width = 0;
    uint32_t height = 0;
    float reservedFloat = 9999.0f;
    float oneChannelMax = 5.0f;  // renderers clamp sample channels to [0, oneChannelMax]
    bool sppLimitOn = false;     // the sample limit is active
    int32_t maxSpp = 30;         // the sample limit
    bool reservedFlag = false;
    // A whole frame of the current buffers is in them, drawn at framePose (see
    // "Whole frames" above). Host bookkeeping; no kernel reads it.
    bool holdsFrame = false;
    FramePose framePose{};
    int32_t frameRenderer = -1;     // renderer type that drew the frame held
    bool frameGBuffers = false;     // that frame drew the G-buffer planes as well
    int32_t noFrameWhy = FilmNoFrame::NotYet;  // while holdsFrame is false

    // Copies the film block's settings and the camera's exposure, seeds the host
    // generator from the time, zeroes the counters, allocates a new display
    // buffer, then InitializeBuffers and the overlay mask. False at the first
    // failing step.
    bool Initialize(const ScenePreset& preset);
    // Releases and rebuilds every per-pixel buffer for the film block's committed
    // size, zero-filled; frame and spp := 0. The G-buffer planes follow the
    // current hasGBuffers. A failing step is logged and the remaining steps still
    // run; the result is then false. A size outside 1 .. 4096 is refused first
    // ("invalid width or height in FilmPreset", false) and nothing changes.
    bool InitializeBuffers(const ScenePreset& preset);
    // Frees every per-pixel buffer except displayBuffer_host (whatever hasGBuffers
    // says) and clears the addresses; the film holds no frame any longer. False
    // when a device free failed.
    bool ReleaseBuffers();
    // Every buffer address except displayBuffer_host := null.
    void ClearPointers();
    // ReleaseBuffers, the display buffer and the overlay mask. Repeatable.
    void Release();
    // New random numbers for every pixel (FillRandomBuffer), uploaded on the
    // device. False after a logged failure.
    bool GenerateRandomBuffer();
    // exposure := the camera block's Exposure. Always true.
    bool UpdateExposure(const ScenePreset& preset);
    // A G-buffer plane is missing: a host plane, or on the device a device plane.
    bool HasNullGBuffer() const;
    // A frame drawn at `pose` by renderer type `renderer` has finished: the film
    // holds it. `gbuffers`: that frame wrote the G-buffer planes.
    void HoldFrame(const FramePose& pose, int32_t renderer, bool gbuffers) {
        holdsFrame = true;
        framePose = pose;
        frameRenderer = renderer;
        frameGBuffers = gbuffers;
    }
    // The film no longer holds a whole frame, for `why` (FilmNoFrame).
    void DropFrame(int32_t why) {
        holdsFrame = false;
        frameGBuffers = false;
        noFrameWhy = why;
    }
    // The G-buffer planes hold what the frame in the film drew.
    bool HoldsGBufferFrame() const { return holdsFrame && frameGBuffers && hasGBuffers; }

    // ---- outputs (FilmOutputs.cpp, FilmPointCloud.cpp) ----
    // Paths are relative to the working directory and no folder is created: a
    // missing folder makes the writer fail. An existing file is replaced. Each
    // returns true when its file was written (or its lists filled) and false after
    // a logged reason; none changes the film except the host copies it downloads.

    // The displayed bytes as an RGBA8 PNG: "Save/RenderedImages/" + name + ".png",
    // or folder + "/" + name + ".png".
    bool SavePng(const std::string& name) const;
    bool SavePngTo(const std::string& folder, const std::string& name) const;
    // The accumulated R, G and B as "Save/RenderedImages/" + name + ".exr", in 32-bit
    // or half floats. The accumulation is downloaded first; on the device a failed
    // download fails the save (no file), on the CPU the host accumulation is written.
    bool SaveExrFloat(const std::string& name);
    bool SaveExrHalf(const std::string& name);
    // The 22 G-buffer planes as one EXR with the 13 matrix attributes:
    // "Save/RenderedImages/" + name + "_GBuffers.exr" in 32-bit or half floats, or,
    // for the training data, folder + "/" + name + "_GBuffers.exr" in half floats
    // with "Alpha" handed over last.
    bool SaveGBuffersExrFloat(const GBufferMatrices& matrices, const std::string& name);
    bool SaveGBuffersExrHalf(const GBufferMatrices& matrices, const std::string& name);
    bool SaveTrainingGBuffersExr(const std::string& folder, const std::string& name, const GBufferMatrices& matrices);
    // Eight PNG images of the planes below "Save/RenderedImages/" + name; all eight
    // are attempted, and the result is true only when every one was written.
    bool SaveGBuffersPng(const std::string& name);
    // Downloads the 22 device planes into the host planes. Every copy is tried; a
    // failed one is logged and makes the result false. Without device planes (the
    // CPU path) every copy fails.
    bool CopyGBuffersToHost();
    // The point cloud of the pixels whose G-buffer alpha exceeds `alphaThreshold`:
    // positions through `toWorld`, colours from the single- and multiple-scattering
    // radiance under the tone curve. More than `maxCount` points are thinned evenly
    // to exactly `maxCount`; a negative `maxCount` keeps all. False (lists empty or
    // partly filled) when nothing was obtained.
    bool GetPointCloud(const Transform& toWorld, std::vector<float3>& points, std::vector<float3>& colors,
                       float alphaThreshold, int32_t maxCount);
};

static_assert(std::is_trivially_copyable_v<Film_morvane>, "the film travels to the device inside the scene object");

// Display conversion of the progressive scene: accumulation_device becomes
// displayBuffer_device with the tone curve of the scene camera's exposure (see
// DisplayConversion.h). `scene` is the device copy of the scene object, any type
// with the members m_Camera (Camera) and m_Film (Film_morvane). Launch it over
// 16 x 16 blocks covering the film, like the renderer kernels:
//     devLaunchKernel(grid, dim3(16, 16), MV_KERNEL(Rendering_GetRenderedBuffer_DEVICE), sceneDevice);
template <typename SceneT>
MV_HOST_DEVICE void Rendering_GetRenderedBuffer_DEVICE(const DevThread& t, const SceneT* scene) {
    const Film_morvane& film = scene->m_Film;
    ConvertDisplayPixels_DEVICE(t, static_cast<int>(film.width), static_cast<int>(film.height),
                                film.accumulation_device, film.displayBuffer_device,
                                ToneScale(scene->m_Camera.m_Exposure), film.alphaBackground);
}

}  // namespace MorvaneAlgorithm
