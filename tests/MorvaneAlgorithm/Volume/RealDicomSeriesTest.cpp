// Real scanner series from the shared data folder: size, spacing, values and
// slice order, also when the file names list the slices out of order, and the CT
// voxel for voxel against a plain GDCM decode of each of its files.
#include <gtest/gtest.h>

#include <gdcmImage.h>
#include <gdcmAttribute.h>
#include <gdcmImageReader.h>
#include <gdcmReader.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "MorvaneAlgorithm/Utility/FileSystem.h"
#include "MorvaneAlgorithm/Volume/LoadVolume.h"
#include "MorvaneAlgorithm/Volume/VolumeArrayOps.h"
#include "MorvaneAlgorithm/Volume/VolumeReaders.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace MorvaneAlgorithm;
namespace fs = std::filesystem;

namespace {

struct Loaded {
    uint3 resolution{0, 0, 0};
    float3 spacing{0, 0, 0};
    std::unique_ptr<float[]> data;

    float at(uint32_t x, uint32_t y, uint32_t z) const {
        return data[x + size_t{resolution.x} * (y + size_t{resolution.y} * z)];
    }
    const float* slice(uint32_t z) const { return data.get() + size_t{resolution.x} * resolution.y * z; }
    size_t sliceSize() const { return size_t{resolution.x} * resolution.y; }
    float sliceMax(uint32_t z) const { return *std::max_element(slice(z), slice(z) + sliceSize()); }
    float sliceMin(uint32_t z) const { return *std::min_element(slice(z), slice(z) + sliceSize()); }
    size_t countAbove(uint32_t z, float threshold) const {
        return static_cast<size_t>(
            std::count_if(slice(z), slice(z) + sliceSize(), [&](float v) { return v > threshold; }));
    }
};

// One file decoded by GDCM on its own and rescaled, as stored.
std::vector<float> plainSlice(const std::string& file) {
    gdcm::ImageReader reader;
    reader.SetFileName(file.c_str());
    std::vector<float> values;
    EXPECT_TRUE(reader.Read()) << file;
    const gdcm::Image& image = reader.GetImage();
    std::vector<char> decoded(image.GetBufferLength());
    EXPECT_TRUE(image.GetBuffer(decoded.data())) << file;
    for (size_t i = 0; i + 1 < decoded.size(); i += 2) {
        int16_t v;
        std::memcpy(&v, decoded.data() + i, 2);
        values.push_back(static_cast<float>(double(v) * image.GetSlope() + image.GetIntercept()));
    }
    return values;
}

// Image Position (Patient) of a file.
std::vector<double> imagePosition(const std::string& file) {
    gdcm::Reader reader;
    reader.SetFileName(file.c_str());
    EXPECT_TRUE(reader.Read()) << file;
    gdcm::Attribute<0x0020, 0x0032> position;
    position.Set(reader.GetFile().GetDataSet());
    return {position[0], position[1], position[2]};
}

Loaded loadFloat(const std::string& folder) {
    Loaded out;
    EXPECT_TRUE(readDicomVolumeToFloat(folder, out.resolution, out.spacing, out.data)) << folder;
    return out;
}

// The ".dcm" files of a folder in name order, as the reader lists them.
std::vector<std::string> dcmFiles(const std::string& folder) {
    std::vector<std::string> files;
    ListFilesWithSuffix(folder, files, ".dcm", 0);
    return files;
}

// Links every ".dcm" file of `source` into `target` under the name that
// `nameOf(index in name order)` gives, so that the listing order changes.
template <typename NameOf>
void linkRenamed(const std::string& source, const fs::path& target, NameOf nameOf) {
    const std::vector<std::string> files = dcmFiles(source);
    for (size_t i = 0; i < files.size(); ++i) fs::create_symlink(files[i], target / nameOf(i));
}

std::string numbered(const char* format, size_t n) {
    char name[32];
    std::snprintf(name, sizeof(name), format, n);
    return name;
}

// The facts of the Visible Human head series (stored value − 1024 = HU; slice z
// is file vhm.(1001 + z)).
void expectVisibleHumanHead(const Loaded& v) {
    ASSERT_NE(v.data, nullptr);
    EXPECT_EQ(v.resolution.x, 512u);
    EXPECT_EQ(v.resolution.y, 512u);
    ASSERT_EQ(v.resolution.z, 245u);
    EXPECT_FLOAT_EQ(v.spacing.x, 1.0f);
    EXPECT_FLOAT_EQ(v.spacing.y, 1.0f);
    EXPECT_FLOAT_EQ(v.spacing.z, 1.0f);
    EXPECT_EQ(v.at(256, 256, 122), 59.0f);
    EXPECT_EQ(v.at(256, 300, 122), 88.0f);
    EXPECT_EQ(v.sliceMin(122), -1024.0f);
    EXPECT_EQ(v.sliceMax(122), 1631.0f);
    EXPECT_EQ(v.sliceMax(0), 1017.0f);
    EXPECT_EQ(v.sliceMax(244), 1618.0f);
    // Tissue (stored > 524) shrinks towards the top of the head.
    EXPECT_EQ(v.countAbove(0, -500.0f), 47301u);
    EXPECT_EQ(v.countAbove(244, -500.0f), 11039u);
}

}  // namespace

TEST(RealDicomSeries, VisibleHumanHeadJpegLossless) {
    MORVANE_REQUIRE_SHARED_DATA();
    const Loaded v = loadFloat(MorvaneTest::SharedData("ct_vhp_male_head_jpegll"));
    expectVisibleHumanHead(v);
    if (!v.data) return;
    float minV = 0, maxV = 0, range = 0, invRange = 0;
    ASSERT_TRUE(computeVolumeMinMax(v.data.get(), minV, maxV, range, invRange, v.resolution));
    EXPECT_EQ(minV, -1024.0f);
    EXPECT_EQ(maxV, 3617.0f);
    const size_t n = voxelCount(v.resolution);
    EXPECT_EQ(static_cast<size_t>(std::count(v.data.get(), v.data.get() + n, -1024.0f)), 30244328u);
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) sum += v.data[i];
    EXPECT_NEAR(sum / static_cast<double>(n), 134.6268 - 1024.0, 1e-4);
}

TEST(RealDicomSeries, VisibleHumanHeadInShuffledFileOrder) {
    MORVANE_REQUIRE_SHARED_DATA();
    // The series has no Slice Location: the order must come from the positions.
    MorvaneTest::TempDir dir;
    linkRenamed(MorvaneTest::SharedData("ct_vhp_male_head_jpegll"), dir.path(),
                [](size_t i) { return numbered("%03zu.dcm", (i * 101) % 245); });
    expectVisibleHumanHead(loadFloat(dir.path().string()));
}

TEST(RealDicomSeries, EverySliceIsThePlainDecodeOfItsFileRescaled) {
    MORVANE_REQUIRE_SHARED_DATA();
    // File vhm.(1001 + z) is slice z. Each file decoded on its own by GDCM and
    // rescaled in double precision gives the expected slice; a checksum of each
    // expected slice is kept, so that the volume can be read twice (the files
    // listed forwards and backwards) without holding three volumes.
    const std::string folder = MorvaneTest::SharedData("ct_vhp_male_head_jpegll");
    const std::vector<std::string> files = dcmFiles(folder);
    ASSERT_EQ(files.size(), 245u);
    const size_t sliceVoxels = size_t{512} * 512;
    const auto checksum = [](const float* v, size_t n) {
        uint64_t h = 1469598103934665603ull;
        for (size_t i = 0; i < n; ++i) {
            uint32_t bits;
            std::memcpy(&bits, v + i, 4);
            h = (h ^ bits) * 1099511628211ull;
        }
        return h;
    };
    std::vector<uint64_t> expected;
    for (const std::string& file : files) {
        const std::vector<float> slice = plainSlice(file);
        ASSERT_EQ(slice.size(), sliceVoxels) << file;
        expected.push_back(checksum(slice.data(), sliceVoxels));
    }
    MorvaneTest::TempDir reversed;
    linkRenamed(folder, reversed.path(), [](size_t i) { return numbered("%03zu.dcm", 244 - i); });
    for (const std::string& listing : {folder, reversed.path().string()}) {
        SCOPED_TRACE(listing);
        const Loaded v = loadFloat(listing);
        ASSERT_EQ(v.resolution.z, 245u);
        size_t wrong = 0;
        for (uint32_t z = 0; z < 245; ++z) wrong += checksum(v.slice(z), sliceVoxels) != expected[z];
        EXPECT_EQ(wrong, 0u);
    }
}

TEST(RealDicomSeries, FilesThatFailOnlyWhenDecodedAreLeftOutOrFailTheLoad) {
    MORVANE_REQUIRE_SHARED_DATA();
    // Twelve CT files; copies of some whose Huffman table holds more codes of one
    // bit than there are pass every header check and fail only when their pixels
    // are decoded, after the slices have their places in the volume.
    std::vector<std::string> real = dcmFiles(MorvaneTest::SharedData("ct_vhp_male_head_jpegll"));
    real.resize(12);
    MorvaneTest::TempDir dir;
    const auto broken = [&](size_t i) {
        std::string bytes = MorvaneTest::ReadFile(real[i]);
        // The counts of codes of 1 to 16 bits follow the marker, its length and
        // the table's class and number; two codes move from the longest length
        // that has two to 1 bit, where only two fit in all.
        const size_t table = bytes.find("\xFF\xC4", bytes.find("\xFF\xD8\xFF"));
        EXPECT_NE(table, std::string::npos);
        char* counts = bytes.data() + table + 5;
        int longest = 15;
        while (longest > 0 && counts[longest] < 2) --longest;
        EXPECT_GT(longest, 0);
        counts[longest] = char(counts[longest] - 2);
        counts[0] = char(counts[0] + 2);
        const std::string path = dir.file("broken" + std::to_string(i) + ".dcm");
        MorvaneTest::WriteFile(path, bytes);
        return path;
    };
    std::vector<std::string> withoutFive = real;
    withoutFive.erase(withoutFive.begin() + 5);
    LoadVolume expected;
    MorvaneTest::CaptureLog([&] { ASSERT_TRUE(expected.ReadDicomSeries(withoutFive)); });
    // The gap where file 5 is missing is resampled onto the 1 mm planes of the rest.
    ASSERT_EQ(expected.m_Resolution.z, 12u);
    const size_t voxels = size_t{512} * 512 * 12;

    std::vector<std::string> withBrokenFive = real;
    withBrokenFive[5] = broken(5);
    LoadVolume volume;
    bool loaded = false;
    auto log = MorvaneTest::CaptureLog([&] { loaded = volume.ReadDicomSeries(withBrokenFive); });
    ASSERT_TRUE(loaded) << log.text;
    EXPECT_EQ(log.errors, std::vector<std::string>{"Unable to decode image data from File [" + withBrokenFive[5] + "]."});
    ASSERT_EQ(volume.m_Resolution.z, 12u);
    EXPECT_EQ(volume.m_Spacing.z, expected.m_Spacing.z);
    EXPECT_TRUE(std::equal(volume.m_OriginalData.get(), volume.m_OriginalData.get() + voxels,
                           expected.m_OriginalData.get()));

    // When no file decodes, the load fails and the object keeps the series it held.
    log = MorvaneTest::CaptureLog([&] { loaded = volume.ReadDicomSeries({broken(0), broken(1), broken(2)}); });
    EXPECT_FALSE(loaded);
    ASSERT_FALSE(log.errors.empty());
    EXPECT_EQ(log.errors.back(), "No suitable DCM images to load");
    ASSERT_EQ(volume.m_Resolution.z, 12u);
    EXPECT_TRUE(std::equal(volume.m_OriginalData.get(), volume.m_OriginalData.get() + voxels,
                           expected.m_OriginalData.get()));
}

TEST(RealDicomSeries, GeHeadWithGantryTiltAndUnevenGapsIsResampledWhereItsSlicesLie) {
    MORVANE_REQUIRE_SHARED_DATA();
    const std::string folder = MorvaneTest::SharedData("ct_ge_head_tilt");
    LoadVolume volume;
    Loaded v;
    const MorvaneTest::CapturedLog log =
        MorvaneTest::CaptureLog([&] { ASSERT_TRUE(listDicomFilesFloat(volume, folder, v.resolution, v.spacing, v.data)); });
    const std::string& text = log.text;
    ASSERT_NE(v.data, nullptr);
    // Image Position (Patient) steps along the patient's z by 151.94 mm from
    // 01.dcm to 28.dcm, and z has the component -0.3173047 along the column
    // direction (Image Orientation 1\0\0\0\0.9483237\-0.3173047): the last
    // slice's origin lies 151.94 × 0.3173047 / 0.4882812 = 98.7 rows up the
    // columns from the first's. The grid grows by 99 rows above the first slice,
    // so that the last one is not cut.
    EXPECT_EQ(v.resolution.x, 512u);
    EXPECT_EQ(v.resolution.y, 611u);
    // The 144.09 mm of the stack (13 × 4.002 + 1.081 + 13 × 6.999 mm along the
    // normal) on planes as close as the smallest gap, 1.081 mm, but no closer
    // than half the mean gap of 5.34 mm: 54 steps of 2.67 mm.
    ASSERT_EQ(v.resolution.z, 55u);
    const uint32_t last = v.resolution.z - 1;
    EXPECT_FLOAT_EQ(v.spacing.x, 0.4882812f);
    EXPECT_FLOAT_EQ(v.spacing.y, 0.4882812f);
    EXPECT_NEAR(v.spacing.z, (13 * 4.002 + 1.081 + 13 * 6.999) / 54.0, 2e-3);
    constexpr uint32_t kTop = 99;
    // The first slice is the frame of the others: as stored, 99 rows down.
    EXPECT_EQ(v.at(256, 256 + kTop, 0), 997.0f);
    EXPECT_EQ(v.at(256, kTop - 1, 0), -1500.0f);
    // The grid's origin moved up the columns by as much: the head stays in place.
    ASSERT_TRUE(volume.m_HasPatientGeometry);
    const double first[3] = {-125.0, -123.5404569, 5.8360586};
    const double column[3] = {0.0, 0.9483237, -0.3173047};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(volume.m_PatientOrigin[i], first[i] - kTop * 0.4882812 * column[i], 1e-3) << i;
    }
    float minV = 0, maxV = 0, range = 0, invRange = 0;
    ASSERT_TRUE(computeVolumeMinMax(v.data.get(), minV, maxV, range, invRange, v.resolution));
    EXPECT_EQ(minV, -1500.0f);  // the padding, also where no slice covers the grid
    EXPECT_LE(maxV, 2121.0f);
    EXPECT_EQ(v.at(256, 610, last), -1500.0f);  // below the last slice, moved up by 98.7 rows
    // One line says what was corrected: the last slice lies 48 mm off the stack
    // axis (151.94 mm × sin 18.5°), the tilt is 18.5°, and the grid grew.
    const std::string corrected = "Slices placed where they lie: the series deviated from even, untilted slices by up to "
                                  "48.21 mm (tilt 18.50 degrees); resampled from 28 slices onto 55 slices 2.67 mm "
                                  "apart along the slice normal; the slices grew from 512 x 512 to 512 x 611 pixels";
    EXPECT_NE(text.find(corrected), std::string::npos) << text;
    // Slices 15-28 are 7 mm thick against 4 mm of the first, and their positions
    // place them: one warning for the series, and no error.
    EXPECT_EQ(log.warnings, std::vector<std::string>{"The slice thickness of the image sequence is inconsistent in 14 "
                                                     "of its 28 files; the slices are placed where their positions "
                                                     "put them."});
    EXPECT_EQ(log.errors, std::vector<std::string>{});

    // Every pixel of every file lies inside the grid: the corners of each slice,
    // from its own Image Position (Patient), in grid rows and columns.
    const std::vector<std::string> files = dcmFiles(folder);
    ASSERT_EQ(files.size(), 28u);
    double lowRow = 1e9, highRow = -1e9, lowColumn = 1e9, highColumn = -1e9;
    for (const std::string& file : files) {
        const std::vector<double> position = imagePosition(file);
        for (double j : {0.0, 511.0}) {
            for (double i : {0.0, 511.0}) {
                double along[2] = {0.0, 0.0};  // along the rows, down the columns
                for (unsigned a = 0; a < 3; ++a) {
                    const double p = position[a] + i * 0.4882812 * (a == 0) + j * 0.4882812 * column[a];
                    along[0] += (p - volume.m_PatientOrigin[a]) * volume.m_PatientAxes.x[a];
                    along[1] += (p - volume.m_PatientOrigin[a]) * volume.m_PatientAxes.y[a];
                }
                lowColumn = std::min(lowColumn, along[0] / 0.4882812);
                highColumn = std::max(highColumn, along[0] / 0.4882812);
                lowRow = std::min(lowRow, along[1] / 0.4882812);
                highRow = std::max(highRow, along[1] / 0.4882812);
            }
        }
    }
    EXPECT_GE(lowColumn, -1e-3);
    EXPECT_LE(highColumn, 511.0 + 1e-3);
    EXPECT_GE(lowRow, -1e-3);
    EXPECT_LE(highRow, 610.0 + 1e-3);
    EXPECT_LT(lowRow, 1.0);  // and the grid is no larger than that needs

    // The shear is gone: the outline of the head drifts up the columns by much
    // less than the stored slices' outline drifts down them.
    const auto rowCentre = [](const float* slice, size_t voxels) {
        double rows = 0.0, count = 0.0;
        for (size_t i = 0; i < voxels; ++i) {
            if (slice[i] > -500.0f) {
                rows += static_cast<double>(i / 512);
                count += 1.0;
            }
        }
        return rows / count;
    };
    const std::vector<float> storedFirstSlice = plainSlice(folder + "/01.dcm");
    const std::vector<float> storedLastSlice = plainSlice(folder + "/28.dcm");
    const double storedFirst = rowCentre(storedFirstSlice.data(), storedFirstSlice.size());
    const double storedLast = rowCentre(storedLastSlice.data(), storedLastSlice.size());
    const double shift = 151.94 * 0.3173047 / 0.4882812;
    EXPECT_NEAR(rowCentre(v.slice(0), v.sliceSize()), storedFirst + kTop, 1e-9);
    EXPECT_NEAR(rowCentre(v.slice(last), v.sliceSize()), storedLast - shift + kTop, 1.0);
    EXPECT_GT(storedLast - storedFirst, 50.0);
    EXPECT_LT(std::fabs(rowCentre(v.slice(last), v.sliceSize()) - rowCentre(v.slice(0), v.sliceSize())),
              (storedLast - storedFirst) / 2.0);
    // Nothing of the last file is cut: its pixels other than padding are all in
    // the last grid slice (within the blur of the 0.3-row shift).
    const auto notPadding = [](const float* values, size_t n) {
        return static_cast<double>(std::count_if(values, values + n, [](float x) { return x > -1500.0f; }));
    };
    EXPECT_NEAR(notPadding(v.slice(last), v.sliceSize()),
                notPadding(storedLastSlice.data(), storedLastSlice.size()),
                0.01 * notPadding(storedLastSlice.data(), storedLastSlice.size()));

    // The outline changes smoothly, also where two slices lie 1.08 mm apart (14,
    // 15) and where the gaps grow from 4 to 7 mm: no two neighbouring planes,
    // all 2.67 mm apart, are nearly alike (the least change is more than a fifth
    // of the median). Stacked as stored, 14.dcm and 15.dcm differ in 863 pixels
    // of the outline, an eighth of the median difference of neighbours.
    std::vector<size_t> changes;
    for (uint32_t z = 0; z < last; ++z) {
        size_t changed = 0;
        for (size_t i = 0; i < v.sliceSize(); ++i) changed += (v.slice(z)[i] > -500.0f) != (v.slice(z + 1)[i] > -500.0f);
        changes.push_back(changed);
    }
    std::vector<size_t> sorted = changes;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_GT(static_cast<double>(sorted.front()), 0.2 * static_cast<double>(sorted[sorted.size() / 2]));

    // Listed in reverse, the series loads the same.
    MorvaneTest::TempDir dir;
    linkRenamed(folder, dir.path(), [](size_t i) { return numbered("%02zu.dcm", 27 - i); });
    testing::internal::CaptureStdout();
    const Loaded reversed = loadFloat(dir.path().string());
    testing::internal::GetCapturedStdout();
    ASSERT_NE(reversed.data, nullptr);
    ASSERT_EQ(reversed.resolution.z, 55u);
    ASSERT_EQ(reversed.resolution.y, 611u);
    EXPECT_TRUE(std::equal(v.data.get(), v.data.get() + voxelCount(v.resolution), reversed.data.get()));
}

TEST(RealDicomSeries, GeBrainMrObliqueSlices) {
    MORVANE_REQUIRE_SHARED_DATA();
    uint3 resolution{};
    float3 spacing{};
    std::unique_ptr<int16_t[]> data;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(readDicomVolumeToShort(MorvaneTest::SharedData("mr_ge_brain_pd"), resolution, spacing, data));
    const std::string text = testing::internal::GetCapturedStdout();
    EXPECT_EQ(resolution.x, 256u);
    EXPECT_EQ(resolution.y, 256u);
    ASSERT_EQ(resolution.z, 20u);
    EXPECT_FLOAT_EQ(spacing.x, 0.859375f);
    EXPECT_FLOAT_EQ(spacing.y, 0.859375f);
    // Centre-to-centre distance along the normal is 7.0 mm (the 5 mm thickness
    // and the 2 mm gap of the header are not the slice step). The positions stray
    // from even slices by at most 0.09 mm (1 % of that) along the normal and 0.1
    // pixel in the plane: the scanner's rounding, so the stored values stay.
    EXPECT_NEAR(spacing.z, 7.0005f, 1e-3f);
    EXPECT_EQ(text.find("Slices placed where they lie"), std::string::npos) << text;
    const size_t slice = 256 * 256;
    EXPECT_EQ(data[128 + 256 * 128], 115);
    EXPECT_EQ(data[slice * 10 + 128 + 256 * 128], 407);
    float minV = 0, maxV = 0, range = 0, invRange = 0;
    ASSERT_TRUE(computeVolumeMinMax(data.get(), minV, maxV, range, invRange, resolution));
    EXPECT_EQ(minV, 0.0f);
    EXPECT_EQ(maxV, 1059.0f);
    int64_t sum = 0;
    for (size_t i = 0; i < voxelCount(resolution); ++i) sum += data[i];
    EXPECT_EQ(sum, 219593921);
}

// The resampled GE series keeps the detail of its stored slices: sampled
// trilinearly at the centre of every stored pixel of the head (above -500 HU),
// placed by its file's own Image Position (Patient), the volume lies within
// 25 HU of the files on average. Resampled onto planes at the mean gap of
// 5.34 mm it was 42 HU off (110 HU on the worst file); on planes at half that
// gap, about 11 HU.
TEST(RealDicomSeries, GeHeadResampledKeepsTheStoredSlicesValues) {
    MORVANE_REQUIRE_SHARED_DATA();
    const std::string folder = MorvaneTest::SharedData("ct_ge_head_tilt");
    LoadVolume volume;
    Loaded v;
    MorvaneTest::CaptureLog([&] { ASSERT_TRUE(listDicomFilesFloat(volume, folder, v.resolution, v.spacing, v.data)); });
    ASSERT_TRUE(volume.m_HasPatientGeometry);
    const double spacing[3] = {v.spacing.x, v.spacing.y, v.spacing.z};
    const double* axes[3] = {volume.m_PatientAxes.x, volume.m_PatientAxes.y, volume.m_PatientAxes.z};
    const uint32_t size[3] = {v.resolution.x, v.resolution.y, v.resolution.z};
    // The volume at a patient position, trilinearly between voxel centres; NaN
    // outside the grid.
    const auto sample = [&](const double p[3]) {
        double at[3];
        for (int a = 0; a < 3; ++a) {
            double along = 0.0;
            for (int i = 0; i < 3; ++i) along += (p[i] - volume.m_PatientOrigin[i]) * axes[a][i];
            at[a] = along / spacing[a];
            if (!(at[a] >= -1e-3 && at[a] <= size[a] - 1 + 1e-3)) return std::nan("");
            at[a] = std::clamp(at[a], 0.0, double(size[a] - 1));
        }
        const uint32_t x0 = std::min(uint32_t(at[0]), size[0] - 2), y0 = std::min(uint32_t(at[1]), size[1] - 2),
                       z0 = std::min(uint32_t(at[2]), size[2] - 2);
        const double fx = at[0] - x0, fy = at[1] - y0, fz = at[2] - z0;
        double value = 0.0;
        for (int corner = 0; corner < 8; ++corner) {
            const int dx = corner & 1, dy = (corner >> 1) & 1, dz = corner >> 2;
            value += (dx ? fx : 1 - fx) * (dy ? fy : 1 - fy) * (dz ? fz : 1 - fz) * v.at(x0 + dx, y0 + dy, z0 + dz);
        }
        return value;
    };
    const std::vector<std::string> files = dcmFiles(folder);
    ASSERT_EQ(files.size(), 28u);
    const double row[3] = {1.0, 0.0, 0.0};
    const double column[3] = {0.0, 0.9483237, -0.3173047};
    double sumOfMeans = 0.0, worst = 0.0;
    for (const std::string& file : files) {
        const std::vector<double> position = imagePosition(file);
        const std::vector<float> stored = plainSlice(file);
        ASSERT_EQ(stored.size(), size_t{512} * 512);
        double sum = 0.0;
        size_t count = 0;
        for (uint32_t j = 0; j < 512; ++j) {
            for (uint32_t i = 0; i < 512; ++i) {
                const float value = stored[i + size_t{512} * j];
                double p[3];
                for (int a = 0; a < 3; ++a) p[a] = position[a] + i * 0.4882812 * row[a] + j * 0.4882812 * column[a];
                const double got = sample(p);

                ASSERT_FALSE(std::isnan(got)) << file << " pixel " << i << ", " << j << " lies outside the grid";
                sum += std::fabs(got - value);
                ++count;
            }
        }
        const double mean = sum / double(count);
        sumOfMeans += mean;
        worst = std::max(worst, mean);
    }
    const double mean = sumOfMeans / double(files.size());
    EXPECT_LT(mean, 25.0) << "worst file " << worst;
}
