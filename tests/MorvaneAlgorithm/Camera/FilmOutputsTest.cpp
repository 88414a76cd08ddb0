// The film's outputs: display PNG, radiance EXR, G-buffer EXR and PNG files, the
// G-buffer download and the point cloud; and the text record of matrices that
// G-buffer files carry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Camera/Film_morvane.h"
#include "MorvaneAlgorithm/Camera/GBufferMatrices.h"
#include "MorvaneAlgorithm/Utility/Transform.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "tests/MorvaneAlgorithm/Camera/FilmOutputTestSupport.h"
#include "tests/MorvaneAlgorithm/Camera/FilmTestSupport.h"
#include "tests/MorvaneAlgorithm/Utility/ImageTestSupport.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::CaptureLog;
using MorvaneTest::SaveFolders;
using Messages = std::vector<std::string>;

namespace {

// The exact error texts the film logs; each test compares the whole list of captured errors, so
// order and count matter as well as wording.
constexpr const char* kNoGBuffers = "This type of Film does not generate GBuffers";
constexpr const char* kCopyFailed = "Error found when copy device buffers to host";
constexpr const char* kCudaInvalid = "Cuda memory error: invalid argument";

// A film of the given size, device and type, released at the end.
struct TestFilm {
    // Declared before film, so the preset exists when the constructor body hands it to Initialize;
    // film itself is only default-built until then.
    MorvaneTest::FilmScene scene;
    Film_morvane film;
    TestFilm(uint32_t width, uint32_t height, bool gpu, int32_t type = FilmType::GBuffers)
        : scene(width, height, gpu, type) {
        // Initialize's console output is held back and printed only if Initialize fails, through
        // the message on EXPECT_TRUE.
        testing::internal::CaptureStdout();
        const bool ok = film.Initialize(scene.preset);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(ok) << log;
    }
    // Each loop iteration makes its own TestFilm, so Release here frees one film's buffers before
    // the next case allocates its own.
    ~TestFilm() { film.Release(); }
    // Widened to size_t before multiplying, so the pixel count is computed in 64 bits.
    size_t pixels() const { return size_t(film.width) * film.height; }
};

class FilmOutputs : public ::testing::Test {
protected:
    // Tests that inject copy faults clear them themselves, but an ASSERT that returns early would
    // skip that; clearing here keeps a fault plan from reaching the next test.
    void TearDown() override { devClearFaultPlan(); }
    // Each test runs inside its own temporary working directory, so the relative paths below
    // (Save/..., train, frames) are made afresh for every test.
    SaveFolders m_Folders;
};

// Channel c (in file order), pixel i: c + i / 4, exact in half floats for these films.
std::vector<float> ChannelValues(int channel, size_t count) {
    // Example: channel 3, pixel 5 gives 3 + 1.25 = 4.25; each channel's vector differs from every
    // other, so a plane saved under the wrong name fails the comparison.
    std::vector<float> v(count);
    for (size_t i = 0; i < count; ++i) v[i] = float(channel) + 0.25f * float(i);
    return v;
}

// The plane of channel c gets ChannelValues(c), in kGBufferChannels' order, so a file channel can
// be checked by its name against its index.
void FillDistinctPlanes(Film_morvane& film) {
    const size_t n = size_t(film.width) * film.height;
    for (int c = 0; c < kGBufferPlaneCount; ++c)
        MorvaneTest::SetPlane(film, kGBufferChannels[c].plane, ChannelValues(c, n));
}

// The matrix fields get short marker texts so each one can be seen arriving unchanged under its
// own attribute name; fov is the only number.
GBufferMatrices SampleMatrices() {
    GBufferMatrices m;
    m.VolumeToVisSpace = "vv";
    m.VisSpaceToVolume = "sv";
    m.VolumeToWorld = "vw";
    m.WorldToVolume = "wv";
    m.Camera2World = "cw";
    m.World2Camera = "wc";
    m.Camera2Screen = "cs";
    m.Screen2Raster = "sr";
    m.Raster2Screen = "rs";
    m.Raster2Camera = "rc";
    m.fov = 29.0f;
    m.VolumeBoundMin = "1.000000,2.000000,3.000000";
    m.VolumeBoundMax = "4.000000,5.000000,6.000000";
    return m;
}

// What ReadExr should return as string attributes for SampleMatrices(): the texts unchanged, and
// fov written as six-decimal text, 29 becoming 29.000000.
const std::map<std::string, std::string> kSampleAttributes = {
    {"VolumeToVisSpace", "vv"}, {"VisSpaceToVolume", "sv"}, {"VolumeToWorld", "vw"},
    {"WorldToVolume", "wv"},    {"Camera2World", "cw"},     {"World2Camera", "wc"},
    {"Camera2Screen", "cs"},    {"Screen2Raster", "sr"},    {"Raster2Screen", "rs"},
    {"Raster2Camera", "rc"},    {"fov", "29.000000"},       {"VolumeBoundMin", "1.000000,2.000000,3.000000"},
    {"VolumeBoundMax", "4.000000,5.000000,6.000000"},
};

// Width and height are discarded; callers check the size through the length of the RGBA byte
// vector, 4 bytes per pixel.
std::vector<unsigned char> ReadPng(const std::string& path) {
    int w = 0, h = 0;
    return ImageTest::ReadRgba(path, w, h);
}

}  // namespace

// ---- G-buffer EXR -----------------------------------------------------------------------

TEST_F(FilmOutputs, GBufferExrFilesCarryEveryPlaneUnderItsNameAndTheThirteenAttributes) {
    // SaveFolders makes only the two Save folders; the training case writes into this one.
    std::filesystem::create_directories("train");
    struct Case {
        const char* label;
        std::function<bool(Film_morvane&, const GBufferMatrices&)> save;
        std::string path;
        Imf::PixelType type;
    };
    // The float and half cases write the same path; the training writer names its file from folder
    // and name, so img_4 becomes train/img_4_GBuffers.exr.
    const Case cases[] = {
        {"float", [](Film_morvane& f, const GBufferMatrices& m) { return f.SaveGBuffersExrFloat(m, "Image"); },
         "Save/RenderedImages/Image_GBuffers.exr", Imf::FLOAT},
        {"half", [](Film_morvane& f, const GBufferMatrices& m) { return f.SaveGBuffersExrHalf(m, "Image"); },
         "Save/RenderedImages/Image_GBuffers.exr", Imf::HALF},
        {"training",
         [](Film_morvane& f, const GBufferMatrices& m) { return f.SaveTrainingGBuffersExr("train", "img_4", m); },
         "train/img_4_GBuffers.exr", Imf::HALF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Removing the file first keeps the previous case's output from satisfying this case when
        // the save writes nothing.
        std::filesystem::remove(c.path);
        // A 6 x 4 device film: unequal sides catch width and height swapped in the file's data
        // window.
        TestFilm t(6, 4, true);
        FillDistinctPlanes(t.film);
        bool ok = false;
        // A successful save must also log no errors, which the next lines check.
        const auto log = CaptureLog([&] { ok = c.save(t.film, SampleMatrices()); });
        ASSERT_TRUE(ok) << log.text;
        EXPECT_EQ(log.errors, Messages{});
        const MorvaneTest::ExrContents exr = MorvaneTest::ReadExr(c.path);
        EXPECT_EQ(exr.width, 6);
        EXPECT_EQ(exr.height, 4);
        // Exactly 22 channels: the loop below checks each plane by name, and this count rules out
        // extra channels.
        ASSERT_EQ(exr.channels.size(), 22u);
        for (int ch = 0; ch < kGBufferPlaneCount; ++ch) {
            const std::string name = kGBufferChannels[ch].name;
            SCOPED_TRACE(name);
            ASSERT_EQ(exr.channels.count(name), 1u);
            EXPECT_EQ(exr.types.at(name), c.type);
            // The value check shows each plane landed under its own name; in the half case it
            // relies on the values being exact in half precision.
            EXPECT_EQ(exr.channels.at(name), ChannelValues(ch, t.pixels()));
        }
        // Compared as a whole map, so a missing, extra or renamed attribute fails.
        EXPECT_EQ(exr.strings, kSampleAttributes);
    }
}

// ---- refusals ------------------------------------------------------------------------------

TEST_F(FilmOutputs, EveryGBufferOutputFailsWithoutDeviceGBuffers) {
    // The lists start non-empty so the test can see the point-cloud call empty them even when it
    // refuses.
    std::vector<float3> points{float3{1, 2, 3}}, colors{float3{1, 1, 1}};
    const GBufferMatrices m = SampleMatrices();
    const std::pair<const char*, std::function<bool(Film_morvane&)>> operations[] = {
        {"exr float", [&](Film_morvane& f) { return f.SaveGBuffersExrFloat(m, "Image"); }},
        {"exr half", [&](Film_morvane& f) { return f.SaveGBuffersExrHalf(m, "Image"); }},
        {"training exr", [&](Film_morvane& f) { return f.SaveTrainingGBuffersExr("Save/RenderedImages", "t", m); }},
        {"png", [&](Film_morvane& f) { return f.SaveGBuffersPng("Image"); }},
        {"point cloud", [&](Film_morvane& f) { return f.GetPointCloud(Transform(), points, colors, 0.0f, -1); }},
    };
    // The colour-only film refuses at once; the CPU film has no device planes to
    // download, so all 22 copies fail.
    const Messages cudaFailures(22, kCudaInvalid);
    // On the CPU film, the 22 per-channel copy failures are followed by one summary error from the
    // writer that asked for the download.
    Messages cpuExpected = cudaFailures;
    cpuExpected.push_back(kCopyFailed);
    struct Film {
        const char* label;
        bool gpu;
        int32_t type;
        Messages expected;
    };
    // The RGB device film refuses every G-buffer output with one message; the CPU G-buffer film
    // attempts the download and fails on each plane.
    const Film films[] = {
        {"RGB", true, FilmType::RGB, {kNoGBuffers}},
        {"CPU G-buffers", false, FilmType::GBuffers, cpuExpected},
    };
    for (const Film& film : films) {
        TestFilm t(4, 3, film.gpu, film.type);
        for (const auto& [label, op] : operations) {
            SCOPED_TRACE(std::string(film.label) + ": " + label);
            bool ok = true;
            const auto& operation = op;  // a lambda may not capture a structured binding (clang 14)
            const auto log = CaptureLog([&] { ok = operation(t.film); });
            EXPECT_FALSE(ok);
            EXPECT_EQ(log.errors, film.expected);
        }
        // Checked after the point-cloud call, the last operation, for each film; the lists are
        // refilled for the next film.
        EXPECT_TRUE(points.empty() && colors.empty()) << "the point lists are emptied first";
        points.assign(1, float3{1, 2, 3});
        colors.assign(1, float3{1, 1, 1});
        bool ok = true;
        // Called directly, the download logs no summary error: the CPU film gives only the 22 copy
        // failures, the RGB film only the refusal.
        const auto log = CaptureLog([&] { ok = t.film.CopyGBuffersToHost(); });
        EXPECT_FALSE(ok);
        EXPECT_EQ(log.errors, film.gpu ? Messages{kNoGBuffers} : cudaFailures) << film.label;
    }
    // No refused operation left a file behind.
    EXPECT_EQ(SaveFolders::Files("Save/RenderedImages"), std::set<std::string>{});
}

TEST_F(FilmOutputs, GBufferDownloadGoesOnAfterAFailedCopyAndRefusesMissingPlanes) {
    TestFilm t(4, 3, true);
    FillDistinctPlanes(t.film);
    DevFaultPlan plan;
    plan.failCopyAt = 3;  // the third channel, Sdf_B
    devSetFaultPlan(plan);
    bool ok = true;
    // The download keeps going after the failed copy and reports just that one error, with no
    // summary message.
    auto log = CaptureLog([&] { ok = t.film.CopyGBuffersToHost(); });
    // Cleared before the save below, so its copies run normally.
    devClearFaultPlan();
    EXPECT_FALSE(ok);
    EXPECT_EQ(log.errors, Messages{kCudaInvalid});
    for (int c = 0; c < kGBufferPlaneCount; ++c) {
        SCOPED_TRACE(kGBufferChannels[c].name);
        const float* host = t.film.gbuffer_host[kGBufferChannels[c].plane];
        // Channel 2, the third copy, keeps zeros because its copy failed; every other plane holds
        // its values, so the copies after the failure still ran.
        const std::vector<float> expected = c == 2 ? std::vector<float>(t.pixels(), 0.0f) : ChannelValues(c, t.pixels());
        EXPECT_EQ(std::vector<float>(host, host + t.pixels()), expected);
    }

    // A reference into the film's array, so setting it to null changes the film itself; the saved
    // pointer goes back right after the call, so Release later frees the real plane.
    float*& plane = t.film.gbuffer_device[GBufferPlane::Normal_Y];
    float* kept = plane;
    plane = nullptr;
    log = CaptureLog([&] { ok = t.film.SaveGBuffersExrFloat(SampleMatrices(), "Image"); });
    plane = kept;
    EXPECT_FALSE(ok);
    // The null check is reported before the writer's summary error, and no file is written.
    EXPECT_EQ(log.errors, (Messages{"GBuffers have null pointers", kCopyFailed}));
    EXPECT_FALSE(std::filesystem::exists("Save/RenderedImages/Image_GBuffers.exr"));
}

// ---- radiance EXR ------------------------------------------------------------------------

TEST_F(FilmOutputs, RadianceExrWritesTheAccumulatedColourWithoutAlpha) {
    struct Case {
        const char* label;
        bool gpu;
        bool half;
        bool failDownload;
        Messages errors;
        bool written;
    };
    // The failDownload case makes the first device copy fail, which here is the accumulation
    // download.
    const Case cases[] = {
        {"device, float", true, false, false, {}, true},
        {"device, half", true, true, false, {}, true},
        // The CPU has no device accumulation: the failed download is reported and
        // the host accumulation, which the CPU frame fills, is written.
        {"CPU, float", false, false, false, {kCudaInvalid}, true},
        {"CPU, half", false, true, false, {kCudaInvalid}, true},
        // On the device the host copy is stale after a failed download: no file.
        {"device, failed download", true, false, true, {kCudaInvalid}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove("Save/RenderedImages/Image.exr");
        TestFilm t(5, 3, c.gpu, FilmType::RGB);
        // Pixel i is (i, 2i, i/2) with alpha 0.25; with 15 pixels the largest value is 28, exact
        // in half floats, so half files compare with ==.
        std::vector<Spectrum4> image(t.pixels());
        for (size_t i = 0; i < image.size(); ++i) image[i] = Spectrum4{float(i), 2.0f * i, 0.5f * i, 0.25f};
        // The device film's host copy is filled with -7, so a writer that skipped the download and
        // used the host copy would write -7 instead of the image.
        const std::vector<Spectrum4> stale(t.pixels(), Spectrum4{-7.0f, -7.0f, -7.0f, -7.0f});
        if (c.gpu) {
            std::copy(stale.begin(), stale.end(), t.film.accumulation_host);
            ASSERT_EQ(devMemcpy(t.film.accumulation_device, image.data(), image.size() * sizeof(Spectrum4),
                                DevMemcpyKind::HostToDevice),
                      DevError::Success);
        } else {
            // The CPU film's host accumulation holds the image itself.
            std::copy(image.begin(), image.end(), t.film.accumulation_host);
        }
        if (c.failDownload) {
            DevFaultPlan plan;
            plan.failCopyAt = 1;
            devSetFaultPlan(plan);
        }
        bool ok = false;
        const auto log =
            CaptureLog([&] { ok = c.half ? t.film.SaveExrHalf("Image") : t.film.SaveExrFloat("Image"); });
        // Cleared straight after the save, so the other cases run without faults.
        devClearFaultPlan();
        EXPECT_EQ(ok, c.written);
        EXPECT_EQ(log.errors, c.errors);
        if (!c.written) {
            EXPECT_FALSE(std::filesystem::exists("Save/RenderedImages/Image.exr"));
            // After the failed download the host copy is still the -7 fill: it was neither
            // overwritten nor written out.
            EXPECT_EQ(std::memcmp(t.film.accumulation_host, stale.data(), stale.size() * sizeof(Spectrum4)), 0);
            continue;
        }
        const MorvaneTest::ExrContents exr = MorvaneTest::ReadExr("Save/RenderedImages/Image.exr");
        EXPECT_EQ(exr.width, 5);
        EXPECT_EQ(exr.height, 3);
        // Alpha 0.25 is in the accumulation but must not become a channel, and no string attribute
        // may appear.
        ASSERT_EQ(exr.channels.size(), 3u) << "R, G and B only";
        EXPECT_TRUE(exr.strings.empty());
        for (size_t i = 0; i < image.size(); ++i) {
            EXPECT_EQ(exr.channels.at("R")[i], image[i].x);
            EXPECT_EQ(exr.channels.at("G")[i], image[i].y);
            EXPECT_EQ(exr.channels.at("B")[i], image[i].z);
        }
        // Only G's type is checked; it tells float writing from half writing.
        EXPECT_EQ(exr.types.at("G"), c.half ? Imf::HALF : Imf::FLOAT);
    }
}

// ---- display PNG ---------------------------------------------------------------------------

TEST_F(FilmOutputs, DisplayPngHoldsTheShownBytesAlphaIncluded) {
    std::filesystem::create_directories("frames");
    TestFilm t(5, 3, true, FilmType::RGB);
    std::vector<unsigned char> bytes(t.pixels() * 4);
    // Byte i is (7i + 3) mod 256, so alpha bytes take varied values such as 24 for pixel 0 rather
    // than 255: the file must keep alpha exactly as given.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    std::memcpy(t.film.displayBuffer_host, bytes.data(), bytes.size());

    bool ok = false;
    // Because of &&, SavePngTo runs only if SavePng succeeded; both files must hold the same
    // bytes.
    auto log = CaptureLog([&] { ok = t.film.SavePng("Image") && t.film.SavePngTo("frames", "f_0"); });
    ASSERT_TRUE(ok) << log.text;
    EXPECT_EQ(ReadPng("Save/RenderedImages/Image.png"), bytes);
    EXPECT_EQ(ReadPng("frames/f_0.png"), bytes);

    // Writing into a folder that does not exist fails with one logged error.
    log = CaptureLog([&] { ok = t.film.SavePngTo("missing", "f_0"); });
    EXPECT_FALSE(ok) << "no folder is created";
    EXPECT_EQ(log.errors, Messages{"Failed to save png file"});
}

// ---- G-buffer PNGs -------------------------------------------------------------------------

TEST_F(FilmOutputs, GBufferPngsFollowTheAlphaBackgroundAndNormalisePositions) {
    const std::string prefix = "Save/RenderedImages/Image_GBuffer_";
    // The eight files one SaveGBuffersPng call must write, each named prefix + part + .png.
    const char* const parts[] = {"Sdf", "Illumination", "SingleScatteringRadiance", "MultipleScatteringRadiance",
                                 "Background", "Alpha", "Pos", "Normal"};
    struct Case {
        bool alphaBackground;
        unsigned char sdfAlpha;  // the tone curve of Alpha 1 at exposure 0.75 is 251
    };
    // With the alpha background off, Sdf alpha is 255; with it on, the Alpha plane of 1 goes
    // through the tone curve at exposure 0.75.
    for (const Case c : {Case{false, 255}, Case{true, 251}}) {
        SCOPED_TRACE(c.alphaBackground ? "alpha background on" : "alpha background off");
        TestFilm t(4, 2, true);
        t.film.alphaBackground = c.alphaBackground;
        t.film.exposure = 0.75f;
        // Only the Alpha plane is set; the rest stay as Initialize left them, which for positions
        // is zero, as the check below expects.
        MorvaneTest::FillPlane(t.film, GBufferPlane::Alpha, 1.0f);
        bool ok = false;
        const auto log = CaptureLog([&] { ok = t.film.SaveGBuffersPng("Image"); });
        ASSERT_TRUE(ok) << log.text;
        for (const char* part : parts) EXPECT_TRUE(std::filesystem::exists(prefix + part + ".png")) << part;

        const std::vector<unsigned char> sdf = ReadPng(prefix + "Sdf.png");
        const std::vector<unsigned char> background = ReadPng(prefix + "Background.png");
        const std::vector<unsigned char> pos = ReadPng(prefix + "Pos.png");
        ASSERT_EQ(sdf.size(), t.pixels() * 4);
        for (size_t i = 0; i < t.pixels(); ++i) {
            EXPECT_EQ(sdf[4 * i + 3], c.sdfAlpha);
            EXPECT_EQ(background[4 * i + 3], 255) << "the background never carries alpha";
            // Constant (zero) positions: the range is widened by 1 below, so every colour byte is 255.
            EXPECT_EQ(pos[4 * i + 0], 255);
            EXPECT_EQ(pos[4 * i + 1], 255);
            EXPECT_EQ(pos[4 * i + 2], 255);
            EXPECT_EQ(pos[4 * i + 3], 255);
        }
    }
}

TEST_F(FilmOutputs, GBufferPngsWriteEveryFileAndReportAFailedOne) {
    // A folder in the place of one file makes that writer fail.
    std::filesystem::create_directories("Save/RenderedImages/Image_GBuffer_Illumination.png");
    TestFilm t(4, 2, true);
    bool ok = true;
    const auto log = CaptureLog([&] { ok = t.film.SaveGBuffersPng("Image"); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(log.errors, Messages{"Failed to save png file"});
    // The writer goes on after the failure: the other seven files exist, the Illumination path
    // stays a folder and so is not listed, and one error is logged.
    EXPECT_EQ(SaveFolders::Files("Save/RenderedImages"),
              (std::set<std::string>{"Image_GBuffer_Sdf.png", "Image_GBuffer_SingleScatteringRadiance.png",
                                     "Image_GBuffer_MultipleScatteringRadiance.png", "Image_GBuffer_Background.png",
                                     "Image_GBuffer_Alpha.png", "Image_GBuffer_Pos.png", "Image_GBuffer_Normal.png"}));
}

// ---- point cloud ----------------------------------------------------------------------------

TEST_F(FilmOutputs, PointCloudThinsEvenlyToTheMaximumCount) {
    TestFilm t(120, 100, true);  // 12,000 pixels, all above the threshold
    std::vector<float> index(t.pixels());
    for (size_t i = 0; i < index.size(); ++i) index[i] = float(i);
    // Pos_X holds each pixel's index, so the x of every point names the pixel it came from.
    MorvaneTest::SetPlane(t.film, GBufferPlane::Pos_X, index);
    MorvaneTest::FillPlane(t.film, GBufferPlane::Alpha, 1.0f);
    // The translation moves y and z, which are zero in the planes, to 10 and -2, and leaves x at
    // the index.
    const Transform toWorld = Translate(0.0f, 10.0f, -2.0f);

    struct Case {
        int32_t maxCount;
        size_t expected;
    };
    // 5000 thins; -1 takes every pixel; a limit equal to the count keeps all; 11999, one below,
    // still thins.
    for (const Case c : {Case{5000, 5000}, Case{-1, 12000}, Case{12000, 12000}, Case{11999, 11999}}) {
        SCOPED_TRACE(c.maxCount);
        std::vector<float3> points, colors;
        bool ok = false;
        const auto log = CaptureLog([&] { ok = t.film.GetPointCloud(toWorld, points, colors, 0.75f, c.maxCount); });
        ASSERT_TRUE(ok) << log.text;
        ASSERT_EQ(points.size(), c.expected);
        ASSERT_EQ(colors.size(), c.expected);
        // Point j comes from pixel floor(j * 12000 / count). For 5000 the step is 2.4: j = 3 gives
        // 7.2, so pixel 7, and j = 4999 gives 11997.6, so 11997. For 11999, j * step = j + j /
        // 11999 floors to j up to j = 11998, so only pixel 11999 is dropped.
        const double step = 12000.0 / double(c.expected);
        for (size_t j = 0; j < points.size(); ++j) {
            ASSERT_EQ(points[j].x, float(uint64_t(double(j) * step))) << j;
            ASSERT_EQ(points[j].y, 10.0f);
            ASSERT_EQ(points[j].z, -2.0f);
        }
        if (c.maxCount == 5000) {
            const float first[] = {0, 2, 4, 7, 9, 12};
            for (size_t j = 0; j < 6; ++j) EXPECT_EQ(points[j].x, first[j]);
            EXPECT_EQ(points.back().x, 11997.0f);
        }
    }
}

TEST_F(FilmOutputs, PointCloudKeepsPixelsStrictlyAboveTheThresholdColouredByScatteredRadiance) {
    TestFilm t(4, 1, true);
    // Alphas 0.5, 0.75, 0.8 and 1.0 against threshold 0.75: only pixels 2 and 3 are strictly
    // above, and their Pos_Z values 2 and 3 identify them.
    MorvaneTest::SetPlane(t.film, GBufferPlane::Alpha, {0.5f, 0.75f, 0.8f, 1.0f});
    MorvaneTest::SetPlane(t.film, GBufferPlane::Pos_Z, {0.0f, 1.0f, 2.0f, 3.0f});
    // Pixel 2: single 0.25 + multiple 0.25; pixel 3: 2 + 3, held at 2 (red), and negative (green).
    MorvaneTest::SetPlane(t.film, GBufferPlane::SingleRadi_R, {0, 0, 0.25f, 2.0f});
    MorvaneTest::SetPlane(t.film, GBufferPlane::MultiRadi_R, {0, 0, 0.25f, 3.0f});
    MorvaneTest::SetPlane(t.film, GBufferPlane::SingleRadi_G, {0, 0, 0.0f, -1.0f});
    t.film.exposure = 0.75f;  // k = 4

    std::vector<float3> points, colors;
    bool ok = false;
    auto log = CaptureLog([&] { ok = t.film.GetPointCloud(Transform(), points, colors, 0.75f, 5000); });
    ASSERT_TRUE(ok) << log.text;
    ASSERT_EQ(points.size(), 2u) << "0.75 itself is not above the threshold";
    EXPECT_EQ(points[0].z, 2.0f);
    EXPECT_EQ(points[1].z, 3.0f);
    // Red of pixel 2: 0.25 + 0.25 = 0.5, times 4 is 2, giving 1 - e^-2; pixel 3 sums to 5, held at
    // 2, times 4 is 8.
    EXPECT_NEAR(colors[0].x, 1.0 - std::exp(-2.0), 1e-6);
    EXPECT_NEAR(colors[1].x, 1.0 - std::exp(-8.0), 1e-6);
    // Negative green radiance gives 0, and blue, never set, gives 0 as well.
    EXPECT_EQ(colors[1].y, 0.0f);
    EXPECT_EQ(colors[0].z, 0.0f);

    // Threshold 1.0: no alpha is above it, since 1.0 itself is not, so the call fails.
    log = CaptureLog([&] { ok = t.film.GetPointCloud(Transform(), points, colors, 1.0f, 5000); });
    EXPECT_FALSE(ok);
    ASSERT_EQ(log.errors.size(), 1u);
    // rfind at position 0 tests that the message starts with this text; the rest of it may vary.
    EXPECT_EQ(log.errors[0].rfind("The point cloud is not obtained.", 0), 0u) << log.errors[0];
    // The lists from the earlier successful call are emptied even though this call fails.
    EXPECT_TRUE(points.empty() && colors.empty());
}

// ---- GBufferMatrices -------------------------------------------------------------------------

TEST(GBufferMatricesText, MatricesAndAttributesAreSixDecimalTextInAnyLocale) {
    // Under a locale whose decimal mark is a comma, every expected text still uses points, so the
    // formatting must not follow the process locale.
    MorvaneTest::CommaDecimalLocale locale;
    MORVANE_REQUIRE_COMMA_LOCALE(locale);
    float half[4][4];
    for (auto& row : half)
        for (float& v : row) v = 0.5f;
    std::string expected = "[";
    // Sixteen values, joined by commas with no spaces, inside brackets.
    for (int i = 0; i < 16; ++i) expected += (i ? "," : "") + std::string("0.500000");
    EXPECT_EQ(MatrixToString(half), expected + "]");
    // Row-major: the translation lands at positions 4, 8 and 12, and 1e6 prints in fixed notation
    // as 1000000.000000, not in exponent form.
    EXPECT_EQ(MatrixToString(Translate(1.5f, -2.0f, 1e6f).m),
              "[1.000000,0.000000,0.000000,1.500000,0.000000,1.000000,0.000000,-2.000000,"
              "0.000000,0.000000,1.000000,1000000.000000,0.000000,0.000000,0.000000,1.000000]");

    // Appended after what the lists hold, in the file writers' order.
    std::vector<std::string> names{"first"}, values{"x"};
    GBufferMatrices m = SampleMatrices();
    m.fov = 45.5f;
    // ToJson appends to both lists, keeping "first" and "x", in an order that differs from the
    // field order in SampleMatrices; fov 45.5 becomes 45.500000.
    m.ToJson(names, values);
    EXPECT_EQ(names, (std::vector<std::string>{"first", "Camera2World", "World2Camera", "Camera2Screen",
                                               "Screen2Raster", "Raster2Screen", "Raster2Camera", "VolumeToVisSpace",
                                               "VisSpaceToVolume", "VolumeToWorld", "WorldToVolume", "VolumeBoundMin",
                                               "VolumeBoundMax", "fov"}));
    EXPECT_EQ(values, (std::vector<std::string>{"x", "cw", "wc", "cs", "sr", "rs", "rc", "vv", "sv", "vw", "wv",
                                                "1.000000,2.000000,3.000000", "4.000000,5.000000,6.000000",
                                                "45.500000"}));
}
