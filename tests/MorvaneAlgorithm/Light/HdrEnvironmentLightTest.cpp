/*
 * Tests HdrEnvironmentLight from loading to release. Each test writes small Radiance or PNG images
 * into a temporary working folder and points a ScenePreset at them. It then checks what Initialize
 * loads, how large images are capped and what sampling distribution is built. It also checks the
 * rotation matrices and how UpdateRotation and UpdateParameters change the flags. With the GPU
 * device it checks texture addressing, the upload of the distribution, that every device object is
 * freed, and the error logged when the device layer's fault plan fails a chosen allocation or
 * copy. Initialize writes check images under Save/TestInfo, so each test runs inside a Workspace
 * that creates that folder.
 */
#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Device/Device.h"
#include "support/LogCapture.h"
#include "MorvaneAlgorithm/Light/HdrEnvironmentLight.h"
#include "MorvaneAlgorithm/Light/HdrEnvironmentLightPreset.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/ImageFiles.h"
#include "MorvaneAlgorithm/Utility/ScopedWorkingDirectory.h"
#include "support/TestSupport.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::CaptureLog;
using Messages = std::vector<std::string>;

namespace {

// Owns an environment light for one test and releases it at the end, as the
// scene object that embeds one does.
struct EnvironmentLight : HdrEnvironmentLight {
    ~EnvironmentLight() { Release(); }
};

// A test's working folder with "Save/TestInfo/", where the check images go.
struct Workspace {
    MorvaneTest::TempDir dir;
    // cwd is declared after dir, so the folder exists before the working directory moves into it.
    // Members are destroyed in reverse order, so the old directory is restored before the folder
    // is removed.
    MorvaneTest::ScopedWorkingDirectory cwd{dir.path()};
    Workspace() { std::filesystem::create_directories("Save/TestInfo"); }
    std::string file(const std::string& name) const { return dir.file(name); }
};

using PixelFn = std::function<float3(int x, int y)>;

void writeHdr(const std::string& path, int w, int h, const PixelFn& pixel) {
    // The buffer holds three floats per pixel, row after row from the top, the layout
    // stbi_write_hdr reads.
    std::vector<float> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float3 c = pixel(x, y);
            float* p = &rgb[(size_t(y) * w + x) * 3];
            p[0] = c.x;
            p[1] = c.y;
            p[2] = c.z;
        }
    }
    // An ASSERT inside a void helper returns only from the helper, so the calling test goes on and
    // fails later.
    ASSERT_TRUE(stbi_write_hdr(path.c_str(), w, h, 3, rgb.data()));
}

void writePng(const std::string& path, int w, int h, unsigned char grey) {
    // Every byte, alpha included, is the same grey, so 51 reads back as 51 / 255 = 0.2 in each
    // channel.
    std::vector<unsigned char> rgba(size_t(w) * h * 4, grey);
    ASSERT_TRUE(WritePngRGBA8(path, rgba.data(), w, h));
}

// A map-based environment light reading `path` (absolute) on the given device.
void useMap(ScenePreset& scene, const std::string& path, const char* device = "CPU") {
    HdrEnvironmentLightPreset& p = scene.m_HdrEnvironmentLightPreset;
    p.samplingType = EnvironmentSamplingType::SphericalSampling;
    p.illuminMode = EnvironmentMapMode::Map;
    p.backgroundMode = EnvironmentMapMode::Map;
    p.usingIllumin = Switch::On;
    p.filePath = path;
    // backgroundFilePath is cleared so that Inspect copies the light file into it. A rejected
    // preset fails the test here, before any Initialize.
    p.lightPathType = PathType::Absolute;
    p.backgroundFilePath.clear();
    scene.m_VisualizerPreset.device = device;
    ASSERT_TRUE(p.Inspect());
}

void expectIdentity(const Transform& t) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(t.m[i][j], i == j ? 1.0f : 0.0f);
            EXPECT_EQ(t.mInv[i][j], i == j ? 1.0f : 0.0f);
        }
    }
}

// The array references fix both sizes at 4 × 4, so the loops cannot run past either matrix.
void expectSameMatrix(const float (&a)[4][4], const float (&b)[4][4]) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(a[i][j], b[i][j]) << i << "," << j;
}

// Handles of the device objects an environment light holds.
struct DeviceObjects {
    // The handles are copied at construction, so they survive the light clearing its own fields in
    // Release.
    DevArray_t arrays[2];
    DevTextureObject textures[2];
    float* tables[4];

    explicit DeviceObjects(const HdrEnvironmentLight& l)
        : arrays{l.lightMapArray, l.backgroundMapArray},
          textures{l.lightMapTexture, l.backgroundMapTexture},
          tables{l.distribution.deviceFunc, l.distribution.deviceMarginalFunc, l.distribution.deviceConditionalCdf,
                 l.distribution.deviceMarginalCdf} {}

    // After a release every handle must be unknown to the device layer. Handles
    // that a later initialisation holds again (`now`, reused addresses) are skipped.
    void expectAllFreed(const DeviceObjects* now = nullptr) const {
        // A handle counts as reused when it equals any handle held in now, whether an array, a
        // texture or a table.
        auto reused = [&](const void* h) {
            if (now == nullptr) return false;
            for (int i = 0; i < 2; ++i) {
                if (h == now->arrays[i] || h == now->textures[i]) return true;
            }
            for (float* p : now->tables) {
                if (h == p) return true;
            }
            return false;
        };
        for (DevTextureObject t : textures) {
            if (t != 0 && !reused(t)) {
                // Destroying a texture that was already destroyed must report
                // InvalidResourceHandle. A handle still live would be destroyed here, and the
                // expectation would fail.
                EXPECT_EQ(devDestroyTextureObject(t), DevError::InvalidResourceHandle);
            }
        }
        for (DevArray_t a : arrays) {
            if (a != nullptr && !reused(a)) {
                EXPECT_EQ(devFreeArray(a), DevError::InvalidResourceHandle);
            }
        }
        for (float* p : tables) {
            if (p != nullptr && !reused(p)) {
                // Plain device memory that was already freed reports InvalidValue, not
                // InvalidResourceHandle.
                EXPECT_EQ(devFree(p), DevError::InvalidValue);
            }
        }
        devGetLastError();
    }
};

}  // namespace

TEST(HdrEnvironmentLight, NewLightHoldsNothing) {
    const HdrEnvironmentLight l;
    EXPECT_EQ(l.samplingType, 0);
    EXPECT_FALSE(l.onGPU || l.usingIllumin || l.useLightMap || l.useBackgroundMap || l.backgroundRotate);
    EXPECT_EQ(l.backgroundRadianceScale, 1.0f);
    EXPECT_EQ(l.illuminRadianceScale, 1.0f);
    EXPECT_EQ(l.constIlluminRadiance.y, 1.0f);
    EXPECT_EQ(l.lightMap, nullptr);
    EXPECT_EQ(l.backgroundMapArray, nullptr);
    EXPECT_EQ(l.lightMapTexture, nullptr);
    EXPECT_EQ(l.distribution.func, nullptr);
    // Both m and mInv of each of the eight transforms must be the identity.
    for (const Transform* t : {&l.lightRotateX, &l.lightRotateY, &l.lightRotationInverse, &l.lightRotation,
                               &l.backgroundRotateX, &l.backgroundRotateY, &l.backgroundRotationInverse,
                               &l.backgroundRotation}) {
        expectIdentity(*t);
    }
}

TEST(HdrEnvironmentLight, ConstantSamplingReadsNoFile) {
    Workspace ws;
    ScenePreset scene;
    HdrEnvironmentLightPreset& p = scene.m_HdrEnvironmentLightPreset;
    p.samplingType = EnvironmentSamplingType::Constant;
    p.illuminMode = p.backgroundMode = EnvironmentMapMode::Map;  // as if Inspect had not run
    p.filePath = ws.file("missing.exr");
    p.IlluminRadianceScale = 0.5f;
    p.ConstBackgroundRadiance = {0.1f, 0.2f, 0.3f};
    p.usingIllumin = Switch::On;
    p.RotateXY = {30, 40};
    p.backgroundRotate = Switch::On;

    EnvironmentLight l;
    bool ok = false;
    const auto log = CaptureLog([&] { ok = l.Initialize(scene); });
    EXPECT_TRUE(ok);
    // Constant sampling loads nothing, so the missing file causes no message. The map flags stay
    // off despite the Map modes, and no distribution or check image is made. Rotation is ignored
    // as well: backgroundRotate stays off and lightRotation stays the identity, though the preset
    // asks for both.
    EXPECT_EQ(log.text, "");
    EXPECT_FALSE(l.useLightMap);
    EXPECT_FALSE(l.useBackgroundMap);
    EXPECT_TRUE(l.usingIllumin);
    EXPECT_EQ(l.illuminRadianceScale, 0.5f);
    EXPECT_EQ(l.constBackgroundRadiance.z, 0.3f);
    EXPECT_EQ(l.lightMap, nullptr);
    EXPECT_EQ(l.distribution.func, nullptr);
    EXPECT_FALSE(l.onGPU);
    EXPECT_FALSE(l.backgroundRotate);
    expectIdentity(l.lightRotation);
    EXPECT_FALSE(std::filesystem::exists("Save/TestInfo/EnvironmentLight_Cdf_2D.png"));
}

TEST(HdrEnvironmentLight, FileEndingChoosesTheLoader) {
    Workspace ws;
    // A Radiance file whose values an 8-bit loader could not return.
    const PixelFn bright = [](int x, int y) { return float3{5.0f + x, 2.0f, 0.5f + y}; };
    writeHdr(ws.file("upper.HDR"), 8, 4, bright);
    writeHdr(ws.file("lower.hdr"), 8, 4, bright);
    writeHdr(ws.file("map.tiff"), 8, 4, bright);
    writePng(ws.file("grey.PNG"), 6, 3, 51);
    writeHdr("x.h", 8, 4, bright);  // in the working folder

    struct Case {
        std::string path;
        bool ok;
        Messages lastErrors;  // the light's own messages (the loaders may log before them)
        float red;            // red of pixel 0 on success
    };
    // The loader is chosen by the file ending, compared without case. .hdr in either case and .PNG
    // load, while .tiff is refused before any read. A known ending on a missing file fails in the
    // read, and a path shorter than an ending, or empty, is refused.
    const Case cases[] = {
        {ws.file("upper.HDR"), true, {}, 5.0f},
        {ws.file("lower.hdr"), true, {}, 5.0f},
        {ws.file("grey.PNG"), true, {}, 0.2f},
        {ws.file("map.tiff"), false, {"Reading this type of data format is not supported"}, 0},
        {ws.file("nothing.exr"), false, {"Unable to successfully read data"}, 0},
        {"x.h", false, {"Reading this type of data format is not supported"}, 0},  // too short for an ending
        {"", false, {"Reading this type of data format is not supported"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ScenePreset scene;
        // useMap runs Inspect on a placeholder name, which must pass. The path under test is set
        // afterwards for both light and background, so Initialize is the first to judge it.
        useMap(scene, "placeholder.hdr");
        scene.m_HdrEnvironmentLightPreset.filePath = c.path;
        scene.m_HdrEnvironmentLightPreset.backgroundFilePath = c.path;
        EnvironmentLight l;
        // ok starts as the opposite of the expected result, so the check proves Initialize
        // assigned it.
        bool ok = !c.ok;
        const auto log = CaptureLog([&] { ok = l.Initialize(scene); });
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(log.errors, Messages{});
            ASSERT_NE(l.lightMap, nullptr);
            EXPECT_NEAR(l.lightMap[0].x, c.red, 1e-2f);
        } else {
            ASSERT_FALSE(log.errors.empty());
            EXPECT_EQ(log.errors.back(), c.lastErrors.back());
            EXPECT_EQ(l.lightMap, nullptr);
        }
    }
}

TEST(HdrEnvironmentLight, LargeMapsAreCappedAndTheDistributionIsFixed) {
    Workspace ws;
    writePng(ws.file("big.png"), 4000, 2000, 128);
    writeHdr(ws.file("small.hdr"), 64, 16, [](int, int) { return float3{1, 1, 1}; });
    ScenePreset scene;
    useMap(scene, ws.file("big.png"));
    scene.m_HdrEnvironmentLightPreset.backgroundFilePath = ws.file("small.hdr");
    EnvironmentLight l;
    ASSERT_TRUE(l.Initialize(scene));
    // The 4000 × 2000 light map comes back as 2000 × 1000, while the 64 × 16 background keeps its
    // size.
    EXPECT_EQ(l.lightMapWidth, 2000u);
    EXPECT_EQ(l.lightMapHeight, 1000u);
    EXPECT_EQ(l.invLightMapWidth, 1.0f / 2000.0f);
    EXPECT_EQ(l.invLightMapHeight, 1.0f / 1000.0f);
    EXPECT_EQ(l.backgroundMapWidth, 64u);
    EXPECT_EQ(l.backgroundMapHeight, 16u);
    EXPECT_EQ(l.invBackgroundMapHeight, 1.0f / 16.0f);
    // The distribution grid is 400 × 200 here and also for the 64 × 16 map below, so its size does
    // not follow the image.
    EXPECT_EQ(l.distribution.nu, 400u);
    EXPECT_EQ(l.distribution.nv, 200u);
    EXPECT_TRUE(l.useLightMap && l.useBackgroundMap && l.usingIllumin);
    // The check images were written.
    unsigned w = 0, h = 0;
    EXPECT_TRUE(LoadImageRGBA8("Save/TestInfo/EnvironmentLight_Cdf_2D.png", w, h));
    // The CDF check image is 401 wide, one column more than the 400 cells of the distribution. The
    // sampled image matches the grid exactly.
    EXPECT_EQ(w, 401u);
    EXPECT_TRUE(LoadImageRGBA8("Save/TestInfo/EnvironmentLight_sampled_2D_vec.png", w, h));
    EXPECT_EQ(w, 400u);
    EXPECT_EQ(h, 200u);

    // A small map is enlarged for the distribution.
    ScenePreset smallScene;
    useMap(smallScene, ws.file("small.hdr"));
    EnvironmentLight s;
    ASSERT_TRUE(s.Initialize(smallScene));
    EXPECT_EQ(s.lightMapWidth, 64u);
    EXPECT_EQ(s.distribution.nu, 400u);
    EXPECT_EQ(s.distribution.nv, 200u);
}

TEST(HdrEnvironmentLight, BackgroundDefaultsToTheLightFile) {
    Workspace ws;
    writeHdr(ws.file("sky.hdr"), 16, 8, [](int x, int y) { return float3{float(x), float(y), 1}; });
    ScenePreset scene;
    scene.m_SceneGeometryDefaultPath = ws.dir.path().string();
    HdrEnvironmentLightPreset& p = scene.m_HdrEnvironmentLightPreset;
    p.samplingType = EnvironmentSamplingType::SphericalSampling;
    p.backgroundMode = EnvironmentMapMode::Map;
    p.filePath = "sky.hdr";
    p.lightPathType = PathType::Relative;
    // backgroundFilePath is empty by default, so Inspect fills it from filePath and Relative.
    p.backgroundPathType = PathType::None;
    scene.m_VisualizerPreset.device = "CPU";
    ASSERT_TRUE(p.Inspect());

    EnvironmentLight l;
    ASSERT_TRUE(l.Initialize(scene));
    ASSERT_EQ(l.backgroundMapWidth, 16u);
    ASSERT_EQ(l.backgroundMapHeight, 8u);
    // Both images are 16 × 8 float4 texels and must match byte for byte, yet they are separate
    // buffers.
    EXPECT_EQ(std::memcmp(l.lightMap, l.backgroundMap, 16 * 8 * sizeof(float4)), 0);
    EXPECT_NE(l.lightMap, l.backgroundMap) << "two images, each freed once";
    EXPECT_TRUE(l.useBackgroundMap);
    // illuminMode and usingIllumin keep their defaults, Constant and Off, so only the background
    // uses the map.
    EXPECT_FALSE(l.useLightMap);
    EXPECT_FALSE(l.usingIllumin);
}

TEST(HdrEnvironmentLight, RotationsAndParameterUpdates) {
    Workspace ws;
    writeHdr(ws.file("sky.hdr"), 16, 8, [](int, int) { return float3{1, 1, 1}; });
    ScenePreset scene;
    useMap(scene, ws.file("sky.hdr"));
    HdrEnvironmentLightPreset& p = scene.m_HdrEnvironmentLightPreset;
    p.RotateXY = {30, 60};
    p.BackgroundRotateXY = {-20, 10};
    p.backgroundRotate = Switch::On;
    EnvironmentLight l;
    ASSERT_TRUE(l.Initialize(scene));
    EXPECT_TRUE(l.backgroundRotate);
    // The combined light rotation is RotateX(RotateXY.x) * RotateY(RotateXY.y) in that order. The
    // inverse transform holds the same two matrices with m and mInv swapped.
    expectSameMatrix(l.lightRotateX.m, RotateX(30).m);
    expectSameMatrix(l.lightRotateY.m, RotateY(60).m);
    expectSameMatrix(l.lightRotation.m, (RotateX(30) * RotateY(60)).m);
    expectSameMatrix(l.lightRotationInverse.m, l.lightRotation.mInv);
    expectSameMatrix(l.lightRotationInverse.mInv, l.lightRotation.m);
    expectSameMatrix(l.backgroundRotation.m, (RotateX(-20) * RotateY(10)).m);
    expectSameMatrix(l.backgroundRotationInverse.m, l.backgroundRotation.mInv);
    // Rotating X first: the inverse brings +Y back.
    const float3 y = l.lightRotationInverse.ApplyToPoint(l.lightRotation.ApplyToPoint(float3{0, 1, 0}));
    EXPECT_NEAR(y.y, 1.0f, 1e-6f);

    // UpdateRotation rebuilds the matrices only, so the backgroundRotate set to Off here is not
    // read until UpdateParameters.
    p.RotateXY = {0, 90};
    p.backgroundRotate = Switch::Off;
    EXPECT_TRUE(l.UpdateRotation(scene));
    expectSameMatrix(l.lightRotation.m, (RotateX(0) * RotateY(90)).m);
    EXPECT_TRUE(l.backgroundRotate) << "the rotation update leaves the switch";
    p.IlluminRadianceScale = 3;
    p.illuminMode = EnvironmentMapMode::Constant;
    // UpdateParameters copies the switches, scales and modes into the light and leaves the loaded
    // images in place.
    EXPECT_TRUE(l.UpdateParameters(scene));
    EXPECT_FALSE(l.backgroundRotate);
    EXPECT_FALSE(l.useLightMap);
    EXPECT_EQ(l.illuminRadianceScale, 3.0f);
    EXPECT_NE(l.lightMap, nullptr) << "images stay";

    // A light initialised as constant keeps its type; the flags follow the preset.
    ScenePreset constantScene;
    EnvironmentLight c;
    ASSERT_TRUE(c.Initialize(constantScene));
    constantScene.m_HdrEnvironmentLightPreset.samplingType = EnvironmentSamplingType::SphericalSampling;
    constantScene.m_HdrEnvironmentLightPreset.illuminMode = EnvironmentMapMode::Map;
    EXPECT_TRUE(c.UpdateParameters(constantScene));
    // samplingType stays 0 from Initialize. useLightMap follows the preset's Map mode, though no
    // image was ever loaded.
    EXPECT_EQ(c.samplingType, 0);
    EXPECT_TRUE(c.useLightMap);
    EXPECT_EQ(c.lightMap, nullptr);
}

TEST(HdrEnvironmentLight, DeviceTexturesUseTheirAddressing) {
    Workspace ws;
    // 4 × 4 texels; red tells the column, green the row.
    writeHdr(ws.file("grid.hdr"), 4, 4, [](int x, int y) { return float3{float(x), float(y), 1}; });
    ScenePreset scene;
    useMap(scene, ws.file("grid.hdr"), "GPU");
    EnvironmentLight l;
    ASSERT_TRUE(l.Initialize(scene));
    EXPECT_TRUE(l.onGPU);
    ASSERT_NE(l.lightMapTexture, nullptr);
    ASSERT_NE(l.backgroundMapTexture, nullptr);
    // The enum is cast to a byte so it can be compared with the mode stored in each axis.
    const auto mode = [](DevAddressMode m) { return static_cast<uint8_t>(m); };
    // The sampler state of the two axes a 2-D array has (the device layer reads
    // index 0 along the third whatever mode it is given).
    const DevTexture& light = *l.lightMapTexture;
    EXPECT_EQ(light.axis[0].mode, mode(DevAddressMode::Wrap));
    EXPECT_EQ(light.axis[1].mode, mode(DevAddressMode::Mirror));
    const DevTexture& background = *l.backgroundMapTexture;
    EXPECT_EQ(background.axis[0].mode, mode(DevAddressMode::Wrap));
    EXPECT_EQ(background.axis[1].mode, mode(DevAddressMode::Wrap));
    EXPECT_TRUE(light.linear && background.linear);
    EXPECT_EQ(light.axis[0].scale, 4.0f) << "normalised coordinates";
    EXPECT_EQ(light.type, DevTexelType::F32);
    EXPECT_EQ(light.channels, 4);

    // Texel centres are at (k + 0.5) / 4 in normalised coordinates.
    const float4 inside = devTex2D<float4>(l.lightMapTexture, 0.375f, 0.125f);
    EXPECT_EQ(inside.x, 1.0f);
    EXPECT_EQ(inside.y, 0.0f);
    EXPECT_EQ(inside.w, 1.0f);
    // Past the bottom edge the light image is mirrored, the background repeated;
    // past the right edge both repeat.
    EXPECT_EQ(devTex2D<float4>(l.lightMapTexture, 0.125f, 1.125f).y, 3.0f);
    EXPECT_EQ(devTex2D<float4>(l.backgroundMapTexture, 0.125f, 1.125f).y, 0.0f);
    EXPECT_EQ(devTex2D<float4>(l.lightMapTexture, 1.125f, 0.125f).x, 0.0f);
    EXPECT_EQ(devTex2D<float4>(l.backgroundMapTexture, -0.125f, 0.125f).x, 3.0f);
    // Linear filtering halfway between two columns.
    EXPECT_FLOAT_EQ(devTex2D<float4>(l.lightMapTexture, 0.5f, 0.125f).x, 1.5f);

    // The distribution went to the device as well.
    ASSERT_NE(l.distribution.deviceFunc, nullptr);
    // The 400 × 200 grid is copied back from the device and must match the host table byte for
    // byte.
    std::vector<float> func(400 * 200);
    ASSERT_EQ(devMemcpy(func.data(), l.distribution.deviceFunc, func.size() * sizeof(float),
                        DevMemcpyKind::DeviceToHost),
              DevError::Success);
    EXPECT_EQ(std::memcmp(func.data(), l.distribution.func, func.size() * sizeof(float)), 0);

    // Initialising again replaces the images and device objects.
    const DeviceObjects first(l);
    ASSERT_TRUE(l.Initialize(scene));
    const DeviceObjects second(l);
    first.expectAllFreed(&second);

    const DeviceObjects objects(l);
    l.Release();
    EXPECT_EQ(l.lightMap, nullptr);
    EXPECT_EQ(l.backgroundMap, nullptr);
    EXPECT_EQ(l.lightMapArray, nullptr);
    EXPECT_EQ(l.backgroundMapTexture, nullptr);
    EXPECT_EQ(l.distribution.deviceFunc, nullptr);
    objects.expectAllFreed();
    l.Release();  // again: nothing left to do

    // On the CPU nothing reaches the device.
    ScenePreset cpu;
    // With the CPU device the distribution is still built, but only on the host.
    useMap(cpu, ws.file("grid.hdr"), "CPU");
    EnvironmentLight h;
    ASSERT_TRUE(h.Initialize(cpu));
    EXPECT_FALSE(h.onGPU);
    EXPECT_EQ(h.lightMapArray, nullptr);
    EXPECT_EQ(h.distribution.deviceFunc, nullptr);
    EXPECT_NE(h.distribution.func, nullptr);
}

TEST(HdrEnvironmentLight, DeviceFailuresAreReportedAndReleased) {
    Workspace ws;
    writeHdr(ws.file("grid.hdr"), 8, 4, [](int x, int y) { return float3{float(x), float(y), 1}; });
    // Each field names the n-th allocation or copy, counted from 1, that fails or returns nothing;
    // 0 turns that fault off.
    auto plan = [](unsigned failAllocation, unsigned nullAllocation, unsigned failCopy) {
        DevFaultPlan p;
        p.failAllocationAt = failAllocation;
        p.nullAllocationAt = nullAllocation;
        p.failCopyAt = failCopy;
        return p;
    };
    // Allocations: light array, light texture, background array, background
    // texture, then the four distribution tables. Copies: light image, background
    // image, then the four tables.
    struct Case {
        const char* what;
        DevFaultPlan plan;
        const char* error;
    };
    // Allocation 6 is the second table and copy 5 the third table, since tables start at
    // allocation 5 and copy 3. Image failures are logged as memcpy errors and table failures as
    // run errors. An allocation that returns nothing is reported as out of memory.
    const Case cases[] = {
        {"light array", plan(1, 0, 0), "Cuda memcpy error: out of memory"},
        {"light texture", plan(2, 0, 0), "Cuda memcpy error: out of memory"},
        {"background array without memory", plan(0, 3, 0), "Cuda memcpy error: out of memory"},
        {"background texture without object", plan(0, 4, 0), "Cuda memcpy error: out of memory"},
        {"distribution table", plan(6, 0, 0), "Cuda run error: out of memory"},
        {"light upload", plan(0, 0, 1), "Cuda memcpy error: invalid argument"},
        {"background upload", plan(0, 0, 2), "Cuda memcpy error: invalid argument"},
        {"table upload", plan(0, 0, 5), "Cuda run error: invalid argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScenePreset scene;
        useMap(scene, ws.file("grid.hdr"), "GPU");
        EnvironmentLight l;
        // The plan is set just before Initialize and cleared right after, so the Release below
        // runs without faults.
        devSetFaultPlan(c.plan);
        bool ok = true;
        const auto log = CaptureLog([&] { ok = l.Initialize(scene); });
        devClearFaultPlan();
        devGetLastError();
        EXPECT_FALSE(ok);
        EXPECT_EQ(log.errors, Messages{c.error});
        // onGPU is set even though Initialize failed. Release must still free whatever was made
        // before the failure.
        EXPECT_TRUE(l.onGPU);
        const DeviceObjects objects(l);
        l.Release();
        objects.expectAllFreed();
    }

    // A release that the device refuses is reported and the rest still freed.
    ScenePreset scene;
    useMap(scene, ws.file("grid.hdr"), "GPU");
    EnvironmentLight l;
    ASSERT_TRUE(l.Initialize(scene));
    // Destroying the texture outside the light makes the light's own destroy of it fail in
    // Release.
    ASSERT_EQ(devDestroyTextureObject(l.lightMapTexture), DevError::Success);  // behind the light's back
    const DeviceObjects objects(l);
    const auto log = CaptureLog([&] { l.Release(); });
    devGetLastError();
    // Only the refused texture is reported, yet both arrays and the tables are still freed.
    EXPECT_EQ(log.errors, Messages{"Cuda memcpy error: invalid resource handle"});
    EXPECT_EQ(l.lightMapArray, nullptr);
    EXPECT_EQ(devFreeArray(objects.arrays[0]), DevError::InvalidResourceHandle) << "the array is freed all the same";
    EXPECT_EQ(devFreeArray(objects.arrays[1]), DevError::InvalidResourceHandle);
    EXPECT_EQ(l.distribution.deviceFunc, nullptr);
    devGetLastError();
}

TEST(HdrEnvironmentLight, EveryRealMapInitialisesAndSunsetsFavourTheSun) {
    MORVANE_REQUIRE_SHARED_DATA();
    Workspace ws;
    struct Map {
        const char* file;
        float maxRed;  // README maximum of the red channel
        bool sunset;
    };
    const Map maps[] = {
        {"envmaps/venice_sunset_1k.hdr", 6496, true},
        {"envmaps/blender_sunset.exr", 6520, true},
        {"envmaps/blender_city.exr", 33952, false},
        {"envmaps/KernerEnvLatLong.exr", 1678, false},
        {"envmaps/OrientationLatLong.exr", 0.9956f, false},
    };
    for (const Map& m : maps) {
        SCOPED_TRACE(m.file);
        ScenePreset scene;
        // Each shared map comes back from Initialize as a 1024 × 512 light map.
        useMap(scene, MorvaneTest::SharedData(m.file), "GPU");
        EnvironmentLight l;
        bool ok = false;
        const auto log = CaptureLog([&] { ok = l.Initialize(scene); });
        ASSERT_TRUE(ok) << log.text;
        EXPECT_EQ(log.errors, Messages{});
        EXPECT_EQ(l.lightMapWidth, 1024u);
        EXPECT_EQ(l.lightMapHeight, 512u);
        ASSERT_NE(l.lightMapTexture, nullptr);
        ASSERT_NE(l.distribution.deviceConditionalCdf, nullptr);

        // The brightest pixel of the map (by luminance) and the reds maximum.
        size_t brightest = 0;
        float maxRed = 0, maxLum = -1;
        for (size_t i = 0; i < size_t(1024) * 512; ++i) {
            const float4& px = l.lightMap[i];
            maxRed = std::max(maxRed, px.x);
            // Luminance uses the Rec. 709 weights and serves only to find the brightest pixel.
            const float lum = 0.212671f * px.x + 0.71516f * px.y + 0.072169f * px.z;
            if (lum > maxLum) {
                maxLum = lum;
                brightest = i;
            }
        }
        // The tolerance is 0.1 % of the expected maximum.
        EXPECT_NEAR(maxRed, m.maxRed, m.maxRed * 1e-3f);
        const SamplingDistribution2D& d = l.distribution;
        EXPECT_GT(d.marginalIntegral, 0.0f);
        if (!m.sunset) continue;

        // The sun: the cell of the distribution with the largest weight lies on
        // the brightest pixel, and the 5 × 5 cells around it (0.03 % of the sky)
        // hold over 1 % of the probability and draw that share of the samples.
        const size_t cell = std::max_element(d.func, d.func + 400 * 200) - d.func;
        // A cell index is v * 400 + u, so dividing by 400 gives the row and the remainder the
        // column.
        const int cu = int(cell % 400), cv = int(cell / 400);
        // A pixel maps to a cell by scaling its column by 400 / 1024 and its row by 200 / 512. For
        // example, pixel column 512 falls in cell column 200.
        const int su = int((brightest % 1024) * 400 / 1024), sv = int((brightest / 1024) * 200 / 512);
        EXPECT_LE(std::abs(cu - su), 1) << "sun column " << su << ", heaviest cell column " << cu;
        EXPECT_LE(std::abs(cv - sv), 1) << "sun row " << sv << ", heaviest cell row " << cv;
        // Rows count from the top, and 100 is half of 200, so the sun's row must lie in the upper
        // half of the map.
        EXPECT_LT(sv, 100) << "the sun is above the horizon";
        auto nearSun = [&](int u, int v) { return std::abs(v - cv) <= 2 && std::abs(u - cu) <= 2; };
        double window = 0;
        for (int v = 0; v < 200; ++v)
            for (int u = 0; u < 400; ++u) window += nearSun(u, v) ? d.func[v * 400 + u] : 0.0f;
        // This is the 25 cells' share of the total weight. At 25 of 80,000 cells the window is
        // about 0.03 % of the grid, yet it must hold over 1 %.
        EXPECT_GT(window / d.marginalIntegral, 0.01);
        // The fixed seeds make the 20,000 draws the same on every run.
        MultiplyWithCarryUniform random{2463534242u, 88675123u};
        int hits = 0;
        for (int i = 0; i < 20000; ++i) {
            const float u1 = random.Next();
            const DistributionSample2D s = d.Sample(u1, random.Next());
            // nearSun returns a bool, which adds 1 for each sample that lands in the window.
            hits += nearSun(int(s.column.index), int(s.row.index));
        }
        // 200 of 20,000 is the same 1 % share that the weight check above demands.
        EXPECT_GT(hits, 200) << "of 20,000 samples";
    }
}
