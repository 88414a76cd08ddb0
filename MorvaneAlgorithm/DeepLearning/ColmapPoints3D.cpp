/*
 * Reads, writes and thins point clouds in the binary points3D layout. Writing packs every point
 * into one ColmapBytes buffer and hands the whole buffer to ReplaceFileText in a single call.
 * Reading loads the whole file into memory and walks it with ByteReader, checking each field
 * against the bytes still left. PackPointCloud files each point under the floor of its coordinates
 * over the voxel size, counts points per voxel in a hash map and compacts both lists in place.
 */
#include "MorvaneAlgorithm/DeepLearning/ColmapPoints3D.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <unordered_map>

#include "MorvaneAlgorithm/DeepLearning/ColmapBinary.h"
#include "MorvaneAlgorithm/DeepLearning/MotionFile.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Utility/SaturatingCast.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/DeepLearning/ColmapPoints3D";

// Bytes of a point without track elements: id, x, y, z, three colour bytes,
// error and track length.
constexpr uint64_t kPointBytes = 8 + 3 * 8 + 3 + 8 + 8;

// Sequential little-endian reads from a file held in memory.
class ByteReader {
public:
    ByteReader(const char* data, size_t size) : m_Data(data), m_Left(size) {}

    template <typename T>
    bool get(T& value) {
        // A short remainder fails without moving the position, so the caller's error names the
        // field that did not fit.
        if (m_Left < sizeof(T)) return false;
        std::memcpy(&value, m_Data, sizeof(T));
        advance(sizeof(T));
        return true;
    }
    bool skip(uint64_t n) {
        if (m_Left < n) return false;
        // The narrowing cast keeps every bit, since n has just been checked against m_Left, which
        // is a size_t.
        advance(static_cast<size_t>(n));
        return true;
    }
    size_t left() const { return m_Left; }

private:
    void advance(size_t n) {
        m_Data += n;
        m_Left -= n;
    }
    const char* m_Data;
    size_t m_Left;
};

bool ReadWholeFile(const std::string& path, std::string& data) {
    // Opened at its end so that tellg yields the size; the read then starts again from offset 0.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    // A failed tellg returns -1, which would otherwise become a huge resize.
    if (size < 0) return false;
    data.resize(static_cast<size_t>(size));
    in.seekg(0);
    return static_cast<bool>(in.read(data.data(), size));
}

struct VoxelKey {
    int32_t x, y, z;
    bool operator==(const VoxelKey&) const = default;
};

struct VoxelKeyHash {
    size_t operator()(const VoxelKey& k) const {
        // Each index is widened through its unsigned 32-bit value and multiplied by its own
        // constant, the three are xored, and the high bits are folded down into the low ones.
        uint64_t h = static_cast<uint32_t>(k.x) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<uint32_t>(k.y) * 0xC2B2AE3D27D4EB4Full;
        h ^= static_cast<uint32_t>(k.z) * 0x165667B19E3779F9ull;
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

// floor(v / s) as a 32-bit int; false when it does not fit (or is not a number).
bool VoxelIndex(float v, float s, int32_t& index) {
    const float f = std::floor(v / s);
    // Written as a range test that must hold, so a NaN, for which every comparison is false, fails
    // too; for example v = -0.3 and s = 0.5 give floor(-0.6) = -1.
    if (!(f >= -2147483648.0f && f < 2147483648.0f)) return false;
    index = static_cast<int32_t>(f);
    return true;
}

}  // namespace

bool WriteColmapPoints3D(const std::string& path, const std::vector<float3>& points,
                         const std::vector<float3>& colors) {
    if (points.size() != colors.size()) {
        MV_LOG_ERROR("Inconsistent number of points and colors");
        return false;
    }
    ColmapBytes out;
    // This is 8 bytes for the count plus 51 per point, which is the exact final size because no
    // point gets track elements.
    out.reserve(8 + points.size() * kPointBytes);
    out.put<uint64_t>(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        // Ids are the positions 0, 1, 2 and so on, so they match the list order.
        out.put<uint64_t>(i);
        out.put<double>(points[i].x);
        out.put<double>(points[i].y);
        out.put<double>(points[i].z);
        // Clamped: a channel above 1 must not wrap to a dark byte.
        out.put<uint8_t>(SaturateToUInt8(colors[i].x * 255.0f));
        out.put<uint8_t>(SaturateToUInt8(colors[i].y * 255.0f));
        out.put<uint8_t>(SaturateToUInt8(colors[i].z * 255.0f));
        // Both the error and the track length are 0, so no track bytes follow.
        out.put<double>(0.0);
        out.put<uint64_t>(0);
    }
    bool opened = false;
    if (!ReplaceFileText(path, out.bytes(), opened)) {
        MV_LOG_ERROR("Cannot open the file " + path);
        return false;
    }
    return true;
}

bool ReadColmapPoints3D(const std::string& path, std::vector<float3>& points, std::vector<float3>& colors) {
    std::string data;
    if (!ReadWholeFile(path, data)) {
        MV_LOG_ERROR("Cannot open file " + path);
        return false;
    }
    ByteReader in(data.data(), data.size());
    uint64_t count = 0;
    if (!in.get(count)) {
        MV_LOG_ERROR("Failed to read number of points from " + path);
        return false;
    }
    // Every point takes at least kPointBytes, so a larger count is corrupt; refusing
    // it keeps a damaged file from allocating without bound.
    if (count > in.left() / kPointBytes) {
        MV_LOG_ERROR("The number of points " + std::to_string(count) + " in " + path + " is more than its " +
                     std::to_string(data.size()) + " bytes can hold");
        return false;
    }
    // The count has passed the size check before anything is allocated; a 1000-byte file, for
    // example, leaves 992 bytes after the count and so accepts at most 992 / 51 = 19 points.
    points.assign(count, make_float3(0.0f, 0.0f, 0.0f));
    colors.assign(count, make_float3(0.0f, 0.0f, 0.0f));
    for (uint64_t i = 0; i < count; ++i) {
        const std::string index = std::to_string(i);
        uint64_t id = 0, trackLength = 0;
        double x = 0.0, y = 0.0, z = 0.0, error = 0.0;
        uint8_t r = 0, g = 0, b = 0;
        if (!in.get(id)) {
            MV_LOG_ERROR("Failed to read point ID for point " + index);
            return false;
        }
        if (!in.get(x) || !in.get(y) || !in.get(z)) {
            MV_LOG_ERROR("Failed to read coordinates for point " + index);
            return false;
        }
        // The doubles are narrowed to float here.
        points[i] = make_float3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
        if (!in.get(r) || !in.get(g) || !in.get(b)) {
            MV_LOG_ERROR("Failed to read color for point " + index);
            return false;
        }
        colors[i] = make_float3(static_cast<float>(r / 255.0), static_cast<float>(g / 255.0),
                                static_cast<float>(b / 255.0));
        if (!in.get(error)) {
            MV_LOG_ERROR("Failed to read error for point " + index);
            return false;
        }
        if (!in.get(trackLength)) {
            MV_LOG_ERROR("Failed to read track length for point " + index);
            return false;
        }
        // Each track element is an image id and a 2-D point index, 32 bits each.
        if (trackLength != 0 && (trackLength > in.left() / 8 || !in.skip(8 * trackLength))) {
            // A track length above left / 8 also lands here; testing that before the
            // multiplication keeps 8 * trackLength from wrapping round to a small skip.
            MV_LOG_ERROR("Failed to skip track information for point" + index);
            return false;
        }
    }
    return true;
}

void PackPointCloud(std::vector<float3>& points, std::vector<float3>& colors, float voxelSize, int32_t maxPerVoxel) {
    if (points.size() != colors.size()) {
        MV_LOG_ERROR("The number of points does not match the corresponding number of colors");
        return;
    }
    if (!(voxelSize > 0.0f) || !std::isfinite(voxelSize)) {
        MV_LOG_ERROR("Cannot pack the point cloud into voxels of size " + std::to_string(voxelSize) +
                     "; the cloud is kept as it is");
        return;
    }
    // Maps each voxel to the number of points kept in it so far; a new key starts at 0.
    std::unordered_map<VoxelKey, int32_t, VoxelKeyHash> perVoxel;
    perVoxel.reserve(points.size());
    size_t kept = 0;
    size_t dropped = 0;
    // Kept never exceeds i, so writing at index kept only overwrites a point already visited, and
    // the survivors stay in input order.
    for (size_t i = 0; i < points.size(); ++i) {
        VoxelKey key{};
        if (!VoxelIndex(points[i].x, voxelSize, key.x) || !VoxelIndex(points[i].y, voxelSize, key.y) ||
            !VoxelIndex(points[i].z, voxelSize, key.z)) {
            ++dropped;
            continue;
        }
        int32_t& count = perVoxel[key];
        // With maxPerVoxel 2, the third point to fall in the same voxel is dropped; a maxPerVoxel
        // of 0 or less drops every point.
        if (count >= maxPerVoxel) {
            ++dropped;
            continue;
        }
        ++count;
        points[kept] = points[i];
        colors[kept] = colors[i];
        ++kept;
    }
    // Truncates both lists to the survivors, keeping them the same length.
    points.resize(kept);
    colors.resize(kept);
    if (dropped > 0) {
        MV_LOG_ERROR("A total of " + std::to_string(dropped) + " point clouds were deleted during packaging");
    }
}

}  // namespace MorvaneAlgorithm
