/*
 * Tests the two raw-volume readers, which fill a float array or a 16-bit short array from a file
 * of a given element format and resolution. Every format is converted both ways, with out-of-range
 * values saturating in the short reader. Bad input makes both readers return false and log a
 * message, and the caller's pointer keeps its old value. An oversized resolution is refused by
 * comparing it with the file size. Real shared volumes are also read through ".info" descriptions
 * parsed by readVolumeInfoFile, indexing voxels as x + rx·(y + ry·z).
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Volume/VolumeArrayOps.h"
#include "MorvaneAlgorithm/Volume/VolumeInfoFile.h"
#include "MorvaneAlgorithm/Volume/VolumeReaders.h"
#include "support/PeakMemory.h"
#include "support/TestSupport.h"

using namespace MorvaneAlgorithm;

namespace {

// Copies the host memory of the values into a string, so written files follow host byte order; an
// empty vector gives an empty string.
template <typename T>
std::string bytesOf(const std::vector<T>& values) {
    // The byte count is elements times element size, e.g. four uint32_t give 16 bytes.
    std::string bytes(values.size() * sizeof(T), '\0');
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

}  // namespace

TEST(RawVolumeReader, ConvertsEveryElementType) {
    struct Case {
        const char* name;
        int32_t format;
        std::string bytes;
        std::vector<float> floats;
        std::vector<int16_t> shorts;
    };
    const Case cases[] = {
        {"uchar", DataFormat::UChar, bytesOf(std::vector<uint8_t>{0, 200, 255, 7}), {0, 200, 255, 7}, {0, 200, 255, 7}},
        {"char", DataFormat::Char, bytesOf(std::vector<int8_t>{-128, -1, 0, 127}), {-128, -1, 0, 127},
         {-128, -1, 0, 127}},
        // Little-endian 01 00, FF FF, 00 80, 10 00; above 32767 saturates in 16 bits.
        {"ushort", DataFormat::UShort, std::string("\x01\x00\xff\xff\x00\x80\x10\x00", 8), {1, 65535, 32768, 16},
         {1, 32767, 32767, 16}},
        {"short", DataFormat::Short, bytesOf(std::vector<int16_t>{-32768, -5, 0, 32767}), {-32768, -5, 0, 32767},
         {-32768, -5, 0, 32767}},
        {"uint", DataFormat::UInt, bytesOf(std::vector<uint32_t>{0, 70000, 16777217, 4294967295u}),
         {0, 70000, 16777216, 4294967296.0f}, {0, 32767, 32767, 32767}},
        {"int", DataFormat::Int, bytesOf(std::vector<int32_t>{-40000, -3, 3, 40000}), {-40000, -3, 3, 40000},
         {-32768, -3, 3, 32767}},
        {"float", DataFormat::Float, bytesOf(std::vector<float>{-1.7f, 40000.5f, 2.9f, -40000.0f}),
         {-1.7f, 40000.5f, 2.9f, -40000.0f}, {-1, 32767, 2, -32768}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MorvaneTest::TempDir dir;
        const std::string path = dir.file("v.raw");
        // Extra bytes after the voxels must not make the read fail; only the first
        // resolution-worth of bytes is used.
        MorvaneTest::WriteFile(path, c.bytes + "trailing bytes are ignored");
        const uint3 resolution{2, 2, 1};
        std::unique_ptr<float[]> floats;
        std::unique_ptr<int16_t[]> shorts;
        ASSERT_TRUE(readRawVolumeToFloat(path, c.format, floats, resolution));
        ASSERT_TRUE(readRawVolumeToShort(path, c.format, shorts, resolution));
        EXPECT_EQ(std::vector<float>(floats.get(), floats.get() + 4), c.floats);
        EXPECT_EQ(std::vector<int16_t>(shorts.get(), shorts.get() + 4), c.shorts);
    }
}

// Each case must fail in both readers, log its message, leave the pre-filled float buffer at the
// same address, and leave the short pointer null.
TEST(RawVolumeReader, RefusesBadInputAndLeavesTheOutputAlone) {
    MorvaneTest::TempDir dir;
    const std::string path = dir.file("short.raw");
    // Needs 2·3·2 voxels at 2 bytes each, which is 24 bytes, so the file is one byte short.
    MorvaneTest::WriteFile(path, std::string(23, '\x01'));  // 2 × 3 × 2 UShort needs 24 bytes
    struct Case {
        const char* name;
        std::string path;
        int32_t format;
        const char* message;
    };
    const Case cases[] = {
        {"file shorter than the volume", path, DataFormat::UShort,
         "holds 23 bytes, fewer than the 24 bytes its resolution and data format need."},
        {"no data format", path, DataFormat::None, "Uknown type found!"},
        {"value outside the enumeration", path, 42, "Uknown type found!"},
        {"missing file", dir.file("missing.raw"), DataFormat::UChar, "Unable to read the file!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer address is recorded so a failed read that freed or replaced it would show up.
        std::unique_ptr<float[]> floats(new float[1]{42.0f});
        float* before = floats.get();
        std::unique_ptr<int16_t[]> shorts;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(readRawVolumeToFloat(c.path, c.format, floats, uint3{2, 3, 2}));
        EXPECT_FALSE(readRawVolumeToShort(c.path, c.format, shorts, uint3{2, 3, 2}));
        const std::string log = testing::internal::GetCapturedStdout();
        // The captured log from both calls must contain the case's message; the log is printed
        // when it does not.
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        EXPECT_EQ(floats.get(), before);
        EXPECT_EQ(shorts, nullptr);
    }
}

// 65536³ shorts need 2^48 · 2 = 2^49 = 562949953421312 bytes, while the file holds 64·64·93·2 =
// 761856 bytes.
TEST(RawVolumeReader, AHeaderThatLiesAboutTheSizeGetsTheShortFileMessage) {
    MORVANE_REQUIRE_SHARED_DATA();
    // The real 64 x 64 x 93 head read as 65536^3 shorts: refused by the file size
    // before 2^49 bytes are asked for, with the message that names the real fault.
    const std::string path = MorvaneTest::SharedData("raw_vtk_headsq/headsq_64x64x93_int16le.raw");
    std::unique_ptr<float[]> floats;
    std::string log;
    // Peak memory growth during the call must stay below 16 MiB, so the size check has to come
    // before any buffer of the requested size is requested.
    const uint64_t growth = MorvaneTest::PeakGrowth([&] {
        testing::internal::CaptureStdout();
        EXPECT_FALSE(readRawVolumeToFloat(path, DataFormat::Short, floats, uint3{65536, 65536, 65536}));
        log = testing::internal::GetCapturedStdout();
    });
    EXPECT_NE(log.find("The raw file " + path + " holds 761856 bytes, fewer than the 562949953421312 bytes"),
              std::string::npos)
        << log;
    // The allocation-failure message must be absent, because the refusal comes from the size
    // comparison.
    EXPECT_EQ(log.find("Unable to request sufficient amount of memory!"), std::string::npos);
    EXPECT_EQ(floats, nullptr);
    EXPECT_LT(growth, uint64_t{16} << 20);
}

// The two raw volumes of the shared data, read through ".info" descriptions
// written here. Names in a description are relative to its folder, so the
// descriptions reach the shared files by a relative path.
TEST(RawVolumeReader, RealVolumesThroughInfoDescriptions) {
    MORVANE_REQUIRE_SHARED_DATA();
    MorvaneTest::TempDir dir;
    // The relative path is taken from the canonical temp folder, so a symlinked temp folder does
    // not skew it.
    const auto relativeTo = [&](const std::string& shared) {
        return std::filesystem::relative(MorvaneTest::SharedData(shared), std::filesystem::canonical(dir.path()))
            .string();
    };

    // This description uses CRLF line endings and the next one uses LF, so the parser is checked
    // with both.
    MorvaneTest::WriteFile(dir.file("headsq.info"),
                           "resolution 64 64 93\r\nspacing 3.2 3.2 1.5\r\ndataformat short\r\ndata " +
                               relativeTo("raw_vtk_headsq/headsq_64x64x93_int16le.raw") + "\r\n");
    std::vector<VolumeFile> files;
    float3 spacing{};
    ASSERT_TRUE(readVolumeInfoFile(dir.file("headsq.info"), files, spacing));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_FLOAT_EQ(spacing.x, 3.2f);
    EXPECT_FLOAT_EQ(spacing.z, 1.5f);
    std::unique_ptr<float[]> sq;
    ASSERT_TRUE(readRawVolumeToFloat(files[0].filePath, files[0].dataFormat, sq, files[0].resolution));
    const auto at = [](const float* v, uint3 r, uint32_t x, uint32_t y, uint32_t z) {
        // The products are taken in size_t so large volumes do not overflow 32-bit arithmetic.
        return v[x + size_t{r.x} * (y + size_t{r.y} * z)];
    };
    const uint3 rsq = files[0].resolution;
    EXPECT_EQ(at(sq.get(), rsq, 0, 0, 0), 0.0f);
    EXPECT_EQ(at(sq.get(), rsq, 32, 32, 46), 122.0f);
    EXPECT_EQ(at(sq.get(), rsq, 32, 32, 50), 872.0f);
    EXPECT_EQ(at(sq.get(), rsq, 10, 40, 60), 220.0f);
    float minV = 0, maxV = 0, range = 0, invRange = 0;
    // Only min and max are checked; range and invRange are outputs of the same call.
    ASSERT_TRUE(computeVolumeMinMax(sq.get(), minV, maxV, range, invRange, rsq));
    EXPECT_EQ(minV, 0.0f);
    EXPECT_EQ(maxV, 3926.0f);
    double sum = 0;
    // Every voxel is an integer and the total is far below 2^53, so the double sum is exact and
    // can be compared with EXPECT_EQ.
    for (size_t i = 0; i < voxelCount(rsq); ++i) sum += sq[i];
    EXPECT_EQ(sum, 193392317.0);

    MorvaneTest::WriteFile(dir.file("headmr.info"), "resolution 48 62 42\nspacing 4 4 4\ndataformat uchar\ndata " +
                                                        relativeTo("raw_vtk_headmr/HeadMRVolume.raw") + "\n");
    files.clear();
    ASSERT_TRUE(readVolumeInfoFile(dir.file("headmr.info"), files, spacing));
    ASSERT_EQ(files.size(), 1u);
    std::unique_ptr<int16_t[]> mr;
    ASSERT_TRUE(readRawVolumeToShort(files[0].filePath, files[0].dataFormat, mr, files[0].resolution));
    const uint3 rmr = files[0].resolution;
    EXPECT_EQ(mr[0], 1);
    // The linear index of voxel (24, 31, 21) in the 48×62×42 volume.
    EXPECT_EQ(mr[24 + 48 * (31 + 62 * 21)], 79);
    EXPECT_EQ(mr[10 + 48 * (20 + 62 * 30)], 32);
    int64_t total = 0;
    for (size_t i = 0; i < voxelCount(rmr); ++i) total += mr[i];
    EXPECT_EQ(total, 3058332);
}
