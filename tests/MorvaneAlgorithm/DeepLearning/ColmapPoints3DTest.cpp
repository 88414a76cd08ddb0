/*
 * Tests the writer and reader of the binary points3D file and the voxel thinning of a point cloud.
 * Files written by WriteColmapPoints3D are either checked byte by byte at fixed offsets or read
 * back with ReadColmapPoints3D. Files built by hand with Bytes and PutPoint give the reader track
 * data, cut-off files and corrupt counts. Failures are checked by the exact messages
 * CapturedErrors collects. PackPointCloud is checked by which input indices survive, and in what
 * order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/DeepLearning/ColmapPoints3D.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::CapturedErrors;
using MorvaneTest::TempDir;
using Messages = std::vector<std::string>;

namespace {

// Little-endian fields, packed by hand as the file layout gives them.
struct Bytes {
    // The bytes in append order; put copies each value's object representation, so the byte order
    // is the host's, and it returns the builder so calls chain.
    std::string data;
    template <typename T>
    Bytes& put(T v) {
        char raw[sizeof(T)];
        std::memcpy(raw, &v, sizeof(T));
        data.append(raw, sizeof(T));
        return *this;
    }
};

template <typename T>
T At(const std::string& data, size_t offset) {
    T v{};
    // memcpy rather than a pointer cast, since fields sit at unaligned offsets such as o + 35 for
    // a double.
    std::memcpy(&v, data.data() + offset, sizeof(T));
    return v;
}

// One point with `track` elements.
void PutPoint(Bytes& b, uint64_t id, double x, double y, double z, uint8_t r, uint8_t g, uint8_t bl, uint64_t track) {
    // Record layout of 51 bytes: id 8, x y z as doubles 24, r g b 3, error 8 (0.0 here), track
    // length 8; each track element then adds two uint32 values, 8 bytes.
    b.put(id).put(x).put(y).put(z).put(r).put(g).put(bl).put(0.0).put(track);
    // The first value of each element is a fixed 7 and the second its position; the reader only
    // has to step over them.
    for (uint64_t i = 0; i < track; ++i) b.put<uint32_t>(7).put<uint32_t>(static_cast<uint32_t>(i));
}

}  // namespace

TEST(ColmapPoints3D, FileLayoutAndRoundTrip) {
    TempDir dir;
    // Widening a float to double is exact, so the stored doubles can be compared to these with
    // EXPECT_EQ.
    const std::vector<float3> points = {{1.5f, -2.25f, 3}, {0, 0, 0}, {-1e3f, 1e-3f, 7}};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 1.0 gives 255 and 0.5 gives 127 (truncation); out-of-range channels are clamped.
    const std::vector<float3> colors = {{1.0f, 0.5f, 0.0f}, {1.2f, -0.3f, nan}, {0.25f, 0.999f, 2.0f}};
    ASSERT_TRUE(WriteColmapPoints3D(dir.file("p.bin"), points, colors));
    const std::string data = MorvaneTest::ReadFile(dir.file("p.bin"));
    // An 8-byte count plus 51 bytes for each point with track length 0: 8 + 153 = 161.
    ASSERT_EQ(data.size(), 8u + 51u * 3u);
    EXPECT_EQ(At<uint64_t>(data, 0), 3u);
    // Traced: 0.5 * 255 = 127.5 gives 127, 1.2 gives 255, -0.3 and NaN give 0, 0.25 * 255 = 63.75
    // gives 63, 0.999 * 255 = 254.7 gives 254, 2.0 gives 255.
    const uint8_t expectedBytes[3][3] = {{255, 127, 0}, {255, 0, 0}, {63, 254, 255}};
    for (size_t i = 0; i < 3; ++i) {
        // Offsets within a record: id +0, coordinates +8, +16, +24, colour +32, error +35, track
        // length +43.
        const size_t o = 8 + 51 * i;
        EXPECT_EQ(At<uint64_t>(data, o), i) << "ids start at 0";
        EXPECT_EQ(At<double>(data, o + 8), points[i].x);
        EXPECT_EQ(At<double>(data, o + 16), points[i].y);
        EXPECT_EQ(At<double>(data, o + 24), points[i].z);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(At<uint8_t>(data, o + 32 + c), expectedBytes[i][c]) << i << "," << c;
        EXPECT_EQ(At<double>(data, o + 35), 0.0);
        EXPECT_EQ(At<uint64_t>(data, o + 43), 0u);
    }

    std::vector<float3> p, c;
    ASSERT_TRUE(ReadColmapPoints3D(dir.file("p.bin"), p, c));
    ASSERT_EQ(p.size(), 3u);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(p[2].x, -1e3f);
    EXPECT_EQ(p[2].y, 1e-3f);
    // Reading divides the stored byte by 255, so the written 0.5 comes back as 127/255, not 0.5.
    EXPECT_EQ(c[0].y, static_cast<float>(127 / 255.0));
    EXPECT_EQ(c[2].x, static_cast<float>(63 / 255.0));
}

TEST(ColmapPoints3D, EmptyCloudIsTheCountAlone) {
    TempDir dir;
    ASSERT_TRUE(WriteColmapPoints3D(dir.file("e.bin"), {}, {}));
    EXPECT_EQ(MorvaneTest::ReadFile(dir.file("e.bin")), std::string(8, '\0'));
    // Preset to one element each, so the test sees the reader empty them.
    std::vector<float3> p = {{1, 1, 1}}, c = {{1, 1, 1}};
    EXPECT_TRUE(ReadColmapPoints3D(dir.file("e.bin"), p, c));
    EXPECT_TRUE(p.empty());
    EXPECT_TRUE(c.empty());
}

TEST(ColmapPoints3D, ReaderSkipsTrackElements) {
    TempDir dir;
    Bytes b;
    b.put<uint64_t>(2);
    PutPoint(b, 11, 1, 2, 3, 10, 20, 30, 2);  // 16 bytes of track after the length
    PutPoint(b, 12, 4, 5, 6, 255, 0, 51, 0);
    MorvaneTest::WriteFile(dir.file("t.bin"), b.data);
    std::vector<float3> p, c;
    ASSERT_TRUE(ReadColmapPoints3D(dir.file("t.bin"), p, c));
    ASSERT_EQ(p.size(), 2u);
    // Point 12 is found only after point 11's 16 track bytes are skipped; its colour 255, 0, 51
    // reads back as 1, 0 and 51/255 = 0.2.
    EXPECT_EQ(p[1].x, 4.0f);
    EXPECT_EQ(p[1].z, 6.0f);
    EXPECT_EQ(c[1].x, 1.0f);
    EXPECT_EQ(c[1].z, 0.2f);
}

TEST(ColmapPoints3D, TruncatedFileNamesTheFieldAndThePoint) {
    TempDir dir;
    // Point 0 carries a long track, so that the file stays large enough for its
    // count wherever point 1 is cut off.
    Bytes b;
    b.put<uint64_t>(2);
    // Point 0 takes 51 + 12 * 8 = 147 bytes, so point 1 starts at 155 and the whole file is 155 +
    // 51 + 8 = 214 bytes.
    PutPoint(b, 0, 1, 2, 3, 10, 20, 30, 12);
    const size_t second = b.data.size();
    PutPoint(b, 1, 4, 5, 6, 1, 2, 3, 1);
    const std::string path = dir.file("cut.bin");
    struct Case {
        size_t length;
        std::string message;
    };
    // Each length ends inside one field of point 1: +4 inside the id (ends at +8), +20 inside the
    // coordinates (+32), +33 inside the colour (+35), +40 inside the error (+43), +50 inside the
    // track length (+51), +55 inside its one 8-byte track element; 5 cuts the count itself.
    const Case cases[] = {
        {5, "Failed to read number of points from " + path},
        {second + 4, "Failed to read point ID for point 1"},
        {second + 20, "Failed to read coordinates for point 1"},
        {second + 33, "Failed to read color for point 1"},
        {second + 40, "Failed to read error for point 1"},
        {second + 50, "Failed to read track length for point 1"},
        {second + 55, "Failed to skip track information for point1"},
    };
    for (const Case& c : cases) {
        MorvaneTest::WriteFile(path, b.data.substr(0, c.length));
        std::vector<float3> p, col;
        bool ok = true;
        EXPECT_EQ(CapturedErrors([&] { ok = ReadColmapPoints3D(path, p, col); }), Messages{c.message});
        EXPECT_FALSE(ok);
        // Once the count is read, the lists already hold 2 entries when the later field fails, and
        // point 0's values remain.
        if (c.length > 8) {
            // What was read stays: point 0 whole.
            ASSERT_EQ(p.size(), 2u);
            EXPECT_EQ(p[0].y, 2.0f);
        }
    }
    std::vector<float3> p, col;
    EXPECT_EQ(CapturedErrors([&] { EXPECT_FALSE(ReadColmapPoints3D(dir.file("none.bin"), p, col)); }),
              Messages{"Cannot open file " + dir.file("none.bin")});
}

TEST(ColmapPoints3D, CorruptCountIsRefusedBeforeAllocating) {
    TempDir dir;
    const std::string path = dir.file("huge.bin");
    // 3 is one point more than the two 51-byte records present; 2^62 and the all-ones value are
    // far beyond any file size.
    for (uint64_t count : {uint64_t{3}, uint64_t{1} << 62, ~uint64_t{0}}) {
        Bytes b;
        b.put<uint64_t>(count);
        PutPoint(b, 0, 1, 2, 3, 4, 5, 6, 0);
        PutPoint(b, 1, 1, 2, 3, 4, 5, 6, 0);
        MorvaneTest::WriteFile(path, b.data);
        std::vector<float3> p = {{9, 9, 9}}, c = {{9, 9, 9}};
        bool ok = true;
        const Messages errors = CapturedErrors([&] { ok = ReadColmapPoints3D(path, p, c); });
        EXPECT_FALSE(ok);
        ASSERT_EQ(errors.size(), 1u);
        // rfind at position 0 checks only the start of the message, the part naming the count and
        // the path.
        EXPECT_EQ(errors[0].rfind("The number of points " + std::to_string(count) + " in " + path, 0), 0u) << errors[0];
        EXPECT_EQ(p.size(), 1u) << "the lists are left alone";
    }
}

TEST(ColmapPoints3D, WriterFailures) {
    TempDir dir;
    EXPECT_EQ(CapturedErrors([&] { EXPECT_FALSE(WriteColmapPoints3D(dir.file("a.bin"), {{0, 0, 0}}, {})); }),
              Messages{"Inconsistent number of points and colors"});
    // The mismatch is refused before any file is opened, so none appears.
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.bin")));
    // The folder "missing" is never created, so opening the file in it fails.
    const std::string blocked = dir.file("missing/a.bin");
    EXPECT_EQ(CapturedErrors([&] { EXPECT_FALSE(WriteColmapPoints3D(blocked, {}, {})); }),
              Messages{"Cannot open the file " + blocked});
}

TEST(ColmapPoints3D, PackingKeepsTheFirstPointsOfEachVoxel) {
    struct Case {
        const char* what;
        std::vector<float3> points;
        float voxel;
        int32_t maxPerVoxel;
        std::vector<size_t> kept;  // indices of the input
        Messages errors;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // With voxel 0.5 the first three points fall in voxel (0,0,0), as floor of 0.2, 0.4 and 0.6 is
    // 0, and the fourth in (-1,0,0), as floor of -0.2 is -1.
    const std::vector<float3> four = {{0.1f, 0.1f, 0.1f}, {0.2f, 0.2f, 0.2f}, {0.3f, 0.3f, 0.3f}, {-0.1f, 0, 0}};
    // A maximum of 2 keeps indices 0 and 1, drops 2 and keeps 3; at 0.15 each point has a voxel of
    // its own, so a maximum of 1 drops none.
    const Case cases[] = {
        {"voxel (0,0,0) full, (-1,0,0) separate", four, 0.5f, 2, {0, 1, 3},
         {"A total of 1 point clouds were deleted during packaging"}},
        {"room for all", four, 0.5f, 3, {0, 1, 2, 3}, {}},
        {"a maximum of 0", four, 0.5f, 0, {}, {"A total of 4 point clouds were deleted during packaging"}},
        {"small voxels", four, 0.15f, 1, {0, 1, 2, 3}, {}},
        // Indices beyond a 32-bit int, and NaN, have no voxel: dropped and counted.
        {"no voxel index", {{1e30f, 0, 0}, {0, nan, 0}, {0, 0, -1e30f}, {1, 1, 1}}, 0.5f, 2, {3},
         {"A total of 3 point clouds were deleted during packaging"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float3> points = c.points;
        std::vector<float3> colors;
        // Each colour holds its input index in x, so the surviving colours show which points were
        // kept and in what order.
        for (size_t i = 0; i < points.size(); ++i) colors.push_back(float3{static_cast<float>(i), 0, 0});
        EXPECT_EQ(CapturedErrors([&] { PackPointCloud(points, colors, c.voxel, c.maxPerVoxel); }), c.errors);
        ASSERT_EQ(points.size(), c.kept.size());
        ASSERT_EQ(colors.size(), c.kept.size());
        for (size_t k = 0; k < c.kept.size(); ++k) {
            EXPECT_EQ(colors[k].x, static_cast<float>(c.kept[k])) << "input order, colours kept with their points";
            EXPECT_EQ(points[k].x, c.points[c.kept[k]].x);
        }
    }
}

TEST(ColmapPoints3D, PackingRefusesWhatItCannotThin) {
    // Zero, negative, NaN and infinite voxel sizes each give one error and leave both lists
    // unchanged.
    const float values[] = {0.0f, -0.5f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity()};
    for (float voxel : values) {
        std::vector<float3> points = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, colors = points;
        EXPECT_EQ(CapturedErrors([&] { PackPointCloud(points, colors, voxel, 1); }).size(), 1u) << voxel;
        EXPECT_EQ(points.size(), 3u) << "left unthinned";
        EXPECT_EQ(colors.size(), 3u);
    }
    // Two points against one colour.
    std::vector<float3> points = {{0, 0, 0}, {0, 0, 0}}, colors = {{0, 0, 0}};
    EXPECT_EQ(CapturedErrors([&] { PackPointCloud(points, colors, 1.0f, 1); }),
              Messages{"The number of points does not match the corresponding number of colors"});
    EXPECT_EQ(points.size(), 2u);
}
