// Series whose slices do not lie evenly along their normal, or whose origins are
// shifted in their plane by a gantry tilt, are read into their true geometry:
// a bright sphere written slice by slice from its patient coordinates comes out
// round and in its place. Even, untilted series are read as they are stored.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Volume/LoadVolume.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "tests/MorvaneAlgorithm/Volume/DicomFixture.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::DicomSliceSpec;

namespace {

constexpr uint16_t kSize = 48;  // pixels a side, 1 mm each
constexpr int16_t kBackground = 100;
constexpr int16_t kSphere = 1100;
constexpr double kRadius = 7.0;
constexpr double kPi = 3.14159265358979323846;

struct Vec {
    double x, y, z;
};
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator*(double s, Vec a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

std::string ds(double v) { return std::to_string(v); }
std::string triple(Vec v) { return ds(v.x) + "\\" + ds(v.y) + "\\" + ds(v.z); }

// A series of slices with the orientation (row, column) whose origins are
// `origins`, showing a sphere at `centre` (patient coordinates, mm).
struct SphereSeries {
    Vec row, column;
    std::vector<Vec> origins;
    Vec centre;
    std::optional<int16_t> padding;
    // Slice Location of an origin; none written when empty.
    std::function<double(Vec)> location = [](Vec origin) { return origin.z; };  // the table position
    MorvaneTest::TempDir dir;
    std::vector<std::string> files;
    std::vector<std::vector<int16_t>> pixels;  // as written, in origin order

    void write() {
        for (size_t k = 0; k < origins.size(); ++k) {
            DicomSliceSpec spec;
            spec.rows = spec.columns = kSize;
            spec.pixelSpacing = "1\\1";
            spec.orientation = triple(row) + "\\" + triple(column);
            spec.position = triple(origins[k]);
            if (location) spec.sliceLocation = ds(location(origins[k]));
            spec.padding = padding;
            std::vector<int16_t> values(size_t{kSize} * kSize);
            for (uint16_t j = 0; j < kSize; ++j) {
                for (uint16_t i = 0; i < kSize; ++i) {
                    const Vec p = origins[k] + double(i) * row + double(j) * column;
                    const Vec d = p - centre;
                    values[i + size_t{kSize} * j] = dot(d, d) <= kRadius * kRadius ? kSphere : kBackground;
                }
            }
            spec.pixelBytes = MorvaneTest::PixelBytes(values);
            pixels.push_back(values);
            // Listed in reverse: the reader orders them.
            const std::string path = dir.file("s" + std::to_string(100 - k) + ".dcm");
            EXPECT_TRUE(MorvaneTest::WriteDicomSlice(path, spec)) << path;
            files.push_back(path);
        }
    }
};

// Origins stepping along the patient's z by `gaps`, starting at `first`.
std::vector<Vec> stepsAlongZ(Vec first, const std::vector<double>& gaps) {
    std::vector<Vec> origins{first};
    for (double gap : gaps) origins.push_back(origins.back() + Vec{0, 0, gap});
    return origins;
}

// Nine gaps of 1.5 mm, then nine of 3 mm, as a scanner that changes its step
// (the real tilted series goes from 4 to 7 mm).
std::vector<double> unevenGaps() {
    std::vector<double> gaps(9, 1.5);
    gaps.insert(gaps.end(), 9, 3.0);
    return gaps;
}

const char* const kCorrected = "Slices placed where they lie";

}  // namespace

// The sphere comes out round and where it is: its centre within a voxel of the
// place its patient coordinates give in the frame of the first slice (x along
// the rows, y down the columns, z along the normal), its extents along the
// three axes within a voxel of each other. Voxels that no slice covers after
// the shift take the padding value, or the series' lowest value without one.
TEST(DicomSliceGeometry, SphereComesOutRoundAndInPlace) {
    const double tilt = 18.0 * kPi / 180.0;
    struct Case {
        const char* name;
        Vec column;
        std::optional<int16_t> padding;
        float outside;  // value of a voxel shifted out of the last slice
    };
    const Case cases[] = {
        {"uneven gaps", {0, 1, 0}, std::nullopt, 0.0f},
        {"gantry tilt 18 degrees, uneven gaps, padding", {0, std::cos(tilt), -std::sin(tilt)}, int16_t{-50}, -50.0f},
        {"gantry tilt 18 degrees, uneven gaps, no padding", {0, std::cos(tilt), -std::sin(tilt)}, std::nullopt,
         float(kBackground)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SphereSeries series;
        series.row = {1, 0, 0};
        series.column = c.column;
        series.origins = stepsAlongZ({-10, -5, 3}, unevenGaps());
        series.centre = Vec{14, 20 * c.column.y - 5, 17};
        series.padding = c.padding;
        series.write();

        LoadVolume volume;
        bool loaded = false;
        const MorvaneTest::CapturedLog log =
            MorvaneTest::CaptureLog([&] { loaded = volume.ReadDicomSeries(series.files); });
        ASSERT_TRUE(loaded) << log.text;
        EXPECT_EQ(MorvaneTest::CountOf(log.text, kCorrected), 1u) << log.text;
        const uint3 res = volume.m_Resolution;
        ASSERT_EQ(res.x, kSize);
        ASSERT_EQ(res.z, series.origins.size());
        const float3 sp = volume.m_Spacing;
        const Vec normal = cross(series.row, series.column);
        const Vec step = series.origins.back() - series.origins.front();
        EXPECT_NEAR(sp.z, dot(step, normal) / double(res.z - 1), 1e-4);

        const auto at = [&](uint32_t x, uint32_t y, uint32_t z) {
            return volume.m_OriginalData[x + size_t{res.x} * (y + size_t{res.y} * z)];
        };
        // Centre of the bright voxels, in mm of the first slice's frame.
        Vec sum{0, 0, 0};
        double count = 0;
        for (uint32_t z = 0; z < res.z; ++z) {
            for (uint32_t y = 0; y < res.y; ++y) {
                for (uint32_t x = 0; x < res.x; ++x) {
                    if (at(x, y, z) > 600.0f) {
                        sum = sum + Vec{x * double(sp.x), y * double(sp.y), z * double(sp.z)};
                        count += 1;
                    }
                }
            }
        }
        ASSERT_GT(count, 0);
        const Vec found = (1.0 / count) * sum;
        const Vec offset = series.centre - series.origins.front();
        const Vec expected{dot(offset, series.row), dot(offset, series.column), dot(offset, normal)};
        EXPECT_NEAR(found.x, expected.x, sp.x);
        EXPECT_NEAR(found.y, expected.y, sp.y);
        EXPECT_NEAR(found.z, expected.z, sp.z);

        // Extents through the centre voxel, in mm.
        const uint32_t cx = uint32_t(std::lround(found.x / sp.x));
        const uint32_t cy = uint32_t(std::lround(found.y / sp.y));
        const uint32_t cz = uint32_t(std::lround(found.z / sp.z));
        double extent[3] = {0, 0, 0};
        for (uint32_t x = 0; x < res.x; ++x) extent[0] += at(x, cy, cz) > 600.0f ? sp.x : 0.0;
        for (uint32_t y = 0; y < res.y; ++y) extent[1] += at(cx, y, cz) > 600.0f ? sp.y : 0.0;
        for (uint32_t z = 0; z < res.z; ++z) extent[2] += at(cx, cy, z) > 600.0f ? sp.z : 0.0;
        const double largest = std::max({extent[0], extent[1], extent[2]});
        const double smallest = std::min({extent[0], extent[1], extent[2]});
        EXPECT_LE(largest - smallest, std::max({sp.x, sp.y, sp.z}))
            << extent[0] << " " << extent[1] << " " << extent[2];
        EXPECT_NEAR(largest, 2 * kRadius, 2 * sp.z);

        if (c.column.z != 0.0) {
            // The last slice's origin lies about 12 mm up the columns from the
            // first's: its bottom rows are covered by no slice.
            EXPECT_EQ(at(0, res.y - 1, res.z - 1), c.outside);
            EXPECT_EQ(at(0, 0, res.z - 1), float(kBackground));
        }
    }
}

// Slices within 1 % of the spacing of even, untilted places (scanners round
// their positions) are stored slices, bit for bit, with the spacing the reader
// has always reported: the mean step of the Slice Locations.
TEST(DicomSliceGeometry, NearlyEvenUntiltedSeriesIsReadAsStored) {
    SphereSeries series;
    series.row = {1, 0, 0};
    series.column = {0, 1, 0};
    const double jitter[] = {0, 0.012, -0.009, 0.015, -0.004, 0.018, 0.0, -0.011, 0.006, 0.0};
    for (size_t k = 0; k < 10; ++k) {
        series.origins.push_back({-10 + jitter[(k + 3) % 10] * 0.3, -5 - jitter[k] * 0.3, 3 + 2.0 * k + jitter[k]});
    }
    series.centre = {14, 15, 12};
    series.write();

    LoadVolume volume;
    bool loaded = false;
    const MorvaneTest::CapturedLog log = MorvaneTest::CaptureLog([&] { loaded = volume.ReadDicomSeries(series.files); });
    ASSERT_TRUE(loaded) << log.text;
    EXPECT_EQ(MorvaneTest::CountOf(log.text, kCorrected), 0u) << log.text;
    ASSERT_EQ(volume.m_Resolution.z, 10u);
    EXPECT_FLOAT_EQ(volume.m_Spacing.z, float(std::fabs(series.origins[9].z - series.origins[0].z) / 9.0));
    const size_t slice = size_t{kSize} * kSize;
    for (size_t k = 0; k < 10; ++k) {
        for (size_t i = 0; i < slice; ++i) {
            ASSERT_EQ(volume.m_OriginalData[slice * k + i], float(series.pixels[k][i])) << k << " " << i;
        }
    }
}

// The patient axes the headers give follow the reader's slice order: x along
// the rows, y down the columns, z along the normal toward the last slice, which
// depends on what the slices are sorted by.
TEST(DicomSliceGeometry, SeriesAxesFollowTheSliceOrder) {
    const double tilt = 18.0 * kPi / 180.0;
    struct Case {
        const char* name;
        Vec column;
        Vec step;  // from one origin to the next
        std::function<double(Vec)> location;
        Vec stack;  // expected z axis
    };
    const Case cases[] = {
        {"coronal, ordered by position", {0, 0, -1}, {0, 2, 0}, nullptr, {0, 1, 0}},
        {"coronal, Slice Location decreasing toward the back", {0, 0, -1}, {0, 2, 0},
         [](Vec o) { return -o.y; }, {0, -1, 0}},
        {"gantry tilt, Slice Location the table position", {0, std::cos(tilt), -std::sin(tilt)}, {0, 0, 2},
         [](Vec o) { return o.z; }, {0, std::sin(tilt), std::cos(tilt)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SphereSeries series;
        series.row = {1, 0, 0};
        series.column = c.column;
        for (int k = 0; k < 4; ++k) series.origins.push_back(Vec{0, 0, 0} + double(k) * c.step);
        series.centre = {100, 100, 100};
        series.location = c.location;
        series.write();
        PatientAxes axes{};
        ASSERT_TRUE(readDicomSeriesAxes(series.dir.path().string(), axes));
        const double* got[3] = {axes.x, axes.y, axes.z};
        const Vec expected[3] = {series.row, c.column, c.stack};
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(got[a][0], expected[a].x, 1e-6) << "axis " << a;
            EXPECT_NEAR(got[a][1], expected[a].y, 1e-6) << "axis " << a;
            EXPECT_NEAR(got[a][2], expected[a].z, 1e-6) << "axis " << a;
        }
    }
    // Without orientation and position there are no axes.
    MorvaneTest::TempDir plain;
    DicomSliceSpec spec;
    spec.pixelBytes = MorvaneTest::UniformShorts(spec, 1);
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(MorvaneTest::WriteDicomSlice(plain.file(std::to_string(k) + ".dcm"), spec));
    PatientAxes axes{};
    EXPECT_FALSE(readDicomSeriesAxes(plain.path().string(), axes));
}
