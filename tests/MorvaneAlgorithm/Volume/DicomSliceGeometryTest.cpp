// Series whose slices do not lie evenly along their normal, or whose origins are
// shifted in their plane by a gantry tilt, are read into their true geometry:
// a bright sphere written slice by slice from its patient coordinates comes out
// round and in its place, on a grid that holds every slice. Even, untilted
// series, and series that stray from it only by the scanner's rounding, are read
// as they are stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Volume/LoadVolume.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "tests/MorvaneAlgorithm/Volume/DicomFixture.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::DicomSliceSpec;

namespace {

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
Vec vec(const double* v) { return {v[0], v[1], v[2]}; }

std::string ds(double v) { return std::to_string(v); }
std::string triple(Vec v) { return ds(v.x) + "\\" + ds(v.y) + "\\" + ds(v.z); }

// A series of slices with the orientation (row, column) whose origins are
// `origins`, showing a sphere at `centre` (patient coordinates, mm).
struct SphereSeries {
    Vec row, column;
    uint16_t columns = 48, rows = 48;
    double xSpacing = 1.0, ySpacing = 1.0;  // along the rows, down the columns
    std::vector<Vec> origins;
    Vec centre;
    std::optional<int16_t> padding;
    // Slice Location of an origin; none written when empty.
    std::function<double(Vec)> location = [](Vec origin) { return origin.z; };  // the table position
    // The Image Orientation (Patient) written into slice k, when it is not the
    // series' own (the pixels are drawn with the series' orientation all the same).
    std::function<std::string(size_t)> writtenOrientation;
    MorvaneTest::TempDir dir;
    std::vector<std::string> files;
    std::vector<std::vector<int16_t>> pixels;  // as written, in origin order

    // Patient position of pixel (i, j) of slice k.
    Vec pixel(size_t k, double i, double j) const {
        return origins[k] + (i * xSpacing) * row + (j * ySpacing) * column;
    }

    void write() {
        for (size_t k = 0; k < origins.size(); ++k) {
            DicomSliceSpec spec;
            spec.rows = rows;
            spec.columns = columns;
            spec.pixelSpacing = ds(ySpacing) + "\\" + ds(xSpacing);
            spec.orientation = writtenOrientation ? writtenOrientation(k) : triple(row) + "\\" + triple(column);
            spec.position = triple(origins[k]);
            if (location) spec.sliceLocation = ds(location(origins[k]));
            spec.padding = padding;
            std::vector<int16_t> values(size_t{columns} * rows);
            for (uint16_t j = 0; j < rows; ++j) {
                for (uint16_t i = 0; i < columns; ++i) {
                    const Vec d = pixel(k, i, j) - centre;
                    values[i + size_t{columns} * j] = dot(d, d) <= kRadius * kRadius ? kSphere : kBackground;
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

    // Reads the written series into `volume`; the log of the read, whose text
    // `loaded` says whether it succeeded.
    MorvaneTest::CapturedLog read(LoadVolume& volume, bool& loaded) const {
        return MorvaneTest::CaptureLog([&] { loaded = volume.ReadDicomSeries(files); });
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

// A gantry tilt: the sphere's stack at the uneven gaps, its columns turned by
// `tilt` (radians) about the rows.
void tiltedSeries(SphereSeries& series, double tilt) {
    series.row = {1, 0, 0};
    series.column = {0, std::cos(tilt), -std::sin(tilt)};
    series.origins = stepsAlongZ({-10, -5, 3}, unevenGaps());
    series.centre = {14, 10, 17};
}

const char* const kCorrected = "Slices placed where they lie";

// The loaded volume's voxel grid in the patient frame.
struct Grid {
    const LoadVolume& v;
    float at(uint32_t x, uint32_t y, uint32_t z) const {
        return v.m_OriginalData[x + size_t{v.m_Resolution.x} * (y + size_t{v.m_Resolution.y} * z)];
    }
    // Grid coordinates (voxels) of a patient position.
    Vec voxelOf(Vec p) const {
        const Vec d = p - vec(v.m_PatientOrigin);
        return {dot(d, vec(v.m_PatientAxes.x)) / v.m_Spacing.x, dot(d, vec(v.m_PatientAxes.y)) / v.m_Spacing.y,
                dot(d, vec(v.m_PatientAxes.z)) / v.m_Spacing.z};
    }
};

}  // namespace

// The sphere comes out round and where it is: the centre of its voxels within a
// voxel of the place its patient coordinates give in the loaded grid, its
// extents along the three axes within a voxel of each other. The tilt shifts
// the slices along the columns (a tilted column direction) or along the rows (a
// tilted row direction, on slices of unequal sides and unequal pixel spacing, so
// that mixing up the axes or their spacings shows). The grid grows just enough
// that every pixel of every slice lands inside it; the first slice stays as it
// is stored, at its place in the grid, and the grid's voxels that it does not
// cover take the padding value, or the series' lowest value without one.
TEST(DicomSliceGeometry, SphereComesOutRoundAndInPlace) {
    const double tilt = 18.0 * kPi / 180.0;
    struct Case {
        const char* name;
        Vec row, column;
        uint16_t columns, rows;
        double xSpacing, ySpacing;
        std::optional<int16_t> padding;
        float outside;  // value of a voxel that no slice covers
    };
    const Case cases[] = {
        {"uneven gaps", {1, 0, 0}, {0, 1, 0}, 48, 48, 1.0, 1.0, std::nullopt, 0.0f},
        {"columns tilted 18 degrees, uneven gaps, padding", {1, 0, 0}, {0, std::cos(tilt), -std::sin(tilt)}, 48, 48,
         1.0, 1.0, int16_t{-50}, -50.0f},
        {"columns tilted 18 degrees, uneven gaps, no padding", {1, 0, 0}, {0, std::cos(tilt), -std::sin(tilt)}, 48,
         48, 1.0, 1.0, std::nullopt, float(kBackground)},
        {"rows tilted 18 degrees, 40 x 56 pixels of 1.25 x 0.8 mm, padding", {std::cos(tilt), 0, -std::sin(tilt)},
         {0, 1, 0}, 40, 56, 1.25, 0.8, int16_t{-50}, -50.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SphereSeries series;
        series.row = c.row;
        series.column = c.column;
        series.columns = c.columns;
        series.rows = c.rows;
        series.xSpacing = c.xSpacing;
        series.ySpacing = c.ySpacing;
        series.origins = stepsAlongZ({-10, -5, 3}, unevenGaps());
        const Vec normal = cross(series.row, series.column);
        // Halfway across the slices and along the stack.
        series.centre = series.origins.front() + (0.55 * c.columns * c.xSpacing) * series.row +
                        (0.45 * c.rows * c.ySpacing) * series.column + 19.0 * normal;
        series.padding = c.padding;
        series.write();

        LoadVolume volume;
        bool loaded = false;
        const MorvaneTest::CapturedLog log = series.read(volume, loaded);
        ASSERT_TRUE(loaded) << log.text;
        EXPECT_EQ(MorvaneTest::CountOf(log.text, kCorrected), 1u) << log.text;
        ASSERT_TRUE(volume.m_HasPatientGeometry);
        const Grid grid{volume};
        const uint3 res = volume.m_Resolution;
        // Even planes as close as the smallest gap (1.5 mm along z, more than
        // half the mean gap) over the stack of 27 such gaps: 28 planes for 19 slices.
        ASSERT_EQ(res.z, 28u);
        const float3 sp = volume.m_Spacing;
        EXPECT_FLOAT_EQ(sp.x, float(c.xSpacing));
        EXPECT_FLOAT_EQ(sp.y, float(c.ySpacing));
        const Vec step = series.origins.back() - series.origins.front();
        EXPECT_NEAR(sp.z, dot(step, normal) / double(res.z - 1), 1e-4);

        // Every pixel of every slice lands inside the grid, and the grid is no
        // larger than that needs: some slice reaches each of its edges.
        Vec low{1e9, 1e9, 1e9}, high{-1e9, -1e9, -1e9};
        for (size_t k = 0; k < series.origins.size(); ++k) {
            for (double i : {0.0, c.columns - 1.0}) {
                for (double j : {0.0, c.rows - 1.0}) {
                    const Vec g = grid.voxelOf(series.pixel(k, i, j));
                    low = {std::min(low.x, g.x), std::min(low.y, g.y), std::min(low.z, g.z)};
                    high = {std::max(high.x, g.x), std::max(high.y, g.y), std::max(high.z, g.z)};
                }
            }
        }
        EXPECT_GE(low.x, -1e-3);
        EXPECT_GE(low.y, -1e-3);
        EXPECT_LE(high.x, res.x - 1 + 1e-3);
        EXPECT_LE(high.y, res.y - 1 + 1e-3);
        EXPECT_LT(low.x, 1.0);
        EXPECT_LT(low.y, 1.0);
        EXPECT_GT(high.x, res.x - 2.0);
        EXPECT_GT(high.y, res.y - 2.0);
        EXPECT_NEAR(low.z, 0.0, 1e-3);
        EXPECT_NEAR(high.z, res.z - 1.0, 1e-3);

        // The first slice is where it was stored, bit for bit; the rest of the
        // first grid slice is covered by no slice.
        const Vec corner = grid.voxelOf(series.origins.front());
        const uint32_t left = uint32_t(std::lround(corner.x));
        const uint32_t top = uint32_t(std::lround(corner.y));
        size_t moved = 0, notOutside = 0;
        for (uint32_t y = 0; y < res.y; ++y) {
            for (uint32_t x = 0; x < res.x; ++x) {
                const bool inside = x >= left && x < left + c.columns && y >= top && y < top + c.rows;
                if (inside) {
                    moved += grid.at(x, y, 0) != float(series.pixels[0][(x - left) + size_t{c.columns} * (y - top)]);
                } else {
                    notOutside += grid.at(x, y, 0) != c.outside;
                }
            }
        }
        EXPECT_EQ(moved, 0u);
        EXPECT_EQ(notOutside, 0u);
        if (c.row.z != 0.0 || c.column.z != 0.0) {
            EXPECT_GT(size_t{res.x} * res.y, size_t{c.columns} * c.rows);  // the tilt grew the grid
        }

        // Centre of the bright voxels against the sphere's place.
        Vec sum{0, 0, 0};
        double count = 0;
        for (uint32_t z = 0; z < res.z; ++z) {
            for (uint32_t y = 0; y < res.y; ++y) {
                for (uint32_t x = 0; x < res.x; ++x) {
                    if (grid.at(x, y, z) > 600.0f) {
                        sum = sum + Vec{double(x), double(y), double(z)};
                        count += 1;
                    }
                }
            }
        }
        ASSERT_GT(count, 0);
        const Vec found = (1.0 / count) * sum;
        const Vec expected = grid.voxelOf(series.centre);
        EXPECT_NEAR(found.x, expected.x, 1.0);
        EXPECT_NEAR(found.y, expected.y, 1.0);
        EXPECT_NEAR(found.z, expected.z, 1.0);

        // Extents through the centre voxel, in mm.
        const uint32_t cx = uint32_t(std::lround(found.x));
        const uint32_t cy = uint32_t(std::lround(found.y));
        const uint32_t cz = uint32_t(std::lround(found.z));
        double extent[3] = {0, 0, 0};
        for (uint32_t x = 0; x < res.x; ++x) extent[0] += grid.at(x, cy, cz) > 600.0f ? sp.x : 0.0;
        for (uint32_t y = 0; y < res.y; ++y) extent[1] += grid.at(cx, y, cz) > 600.0f ? sp.y : 0.0;
        for (uint32_t z = 0; z < res.z; ++z) extent[2] += grid.at(cx, cy, z) > 600.0f ? sp.z : 0.0;
        const double largest = std::max({extent[0], extent[1], extent[2]});
        const double smallest = std::min({extent[0], extent[1], extent[2]});
        EXPECT_LE(largest - smallest, std::max({sp.x, sp.y, sp.z}))
            << extent[0] << " " << extent[1] << " " << extent[2];
        EXPECT_NEAR(largest, 2 * kRadius, 2 * sp.z);
    }
}

// Slices that stray from even, untilted places by less than a tenth of the
// spacing along the normal and a quarter of a pixel in their plane (scanners
// round their positions; a real MR strays by 1 % of its spacing) are the stored
// slices, bit for bit, with the mean distance along the normal as the spacing.
// A little more is resampled.
TEST(DicomSliceGeometry, SeriesWithinTheScannersRoundingIsReadAsStored) {
    struct Case {
        const char* name;
        double along;   // largest stray along the normal, in spacings
        double across;  // largest stray in the slice plane, in pixels (1 mm)
        bool resampled;
        uint32_t planes;  // the smallest gap, 1.71 mm when uneven, fits 10 times in the 18 mm
    };
    const Case cases[] = {
        {"rounding", 0.09, 0.2, false, 10},
        {"uneven along the normal", 0.12, 0.0, true, 11},
        {"shifted in the plane", 0.0, 0.3, true, 10},
    };
    // Strays from the even place of each slice, as fractions of the largest; the
    // first and last slices are where they should be.
    const double along[10] = {0, 0.5, -0.7, 1.0, -0.2, 0.8, 0.0, -0.9, 0.3, 0};
    const double across[10] = {0, -0.6, 0.4, 1.0, 0.2, -0.3, 0.9, 0.1, -0.5, 0.7};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SphereSeries series;
        series.row = {1, 0, 0};
        series.column = {0, 1, 0};
        for (size_t k = 0; k < 10; ++k) {
            series.origins.push_back(
                {-10 + c.across * across[k], -5, 3 + 2.0 * double(k) + 2.0 * c.along * along[k]});
        }
        series.centre = {14, 15, 12};
        series.write();

        LoadVolume volume;
        bool loaded = false;
        const MorvaneTest::CapturedLog log = series.read(volume, loaded);
        ASSERT_TRUE(loaded) << log.text;
        EXPECT_EQ(MorvaneTest::CountOf(log.text, kCorrected), c.resampled ? 1u : 0u) << log.text;
        ASSERT_EQ(volume.m_Resolution.z, c.planes);
        EXPECT_FLOAT_EQ(volume.m_Spacing.z, float((series.origins[9].z - series.origins[0].z) / (c.planes - 1)));
        if (c.resampled) continue;
        ASSERT_EQ(volume.m_Resolution.x, series.columns);
        ASSERT_EQ(volume.m_Resolution.y, series.rows);
        const size_t slice = size_t{series.columns} * series.rows;
        for (size_t k = 0; k < 10; ++k) {
            for (size_t i = 0; i < slice; ++i) {
                ASSERT_EQ(volume.m_OriginalData[slice * k + i], float(series.pixels[k][i])) << k << " " << i;
            }
        }
    }
}

// The series keeps slices within a degree of its plane, and the stack is
// measured with the series' orientation: a tilted stack whose one slice is
// written 0.5 degrees off (a scanner's rounding of its direction cosines) is
// placed by its positions and corrected for the tilt, voxel for voxel as with
// that slice written in the plane.
TEST(DicomSliceGeometry, ASliceHalfADegreeOffKeepsTheTiltCorrection) {
    const double tilt = 18.0 * kPi / 180.0;
    const double off = 0.5 * kPi / 180.0;
    const auto writeSeries = [&](SphereSeries& series, bool turned) {
        tiltedSeries(series, tilt);
        if (turned) {
            // Slice 7's columns turned a further 0.5 degrees about the rows.
            series.writtenOrientation = [&](size_t k) {
                const Vec column = k == 7 ? Vec{0, std::cos(tilt + off), -std::sin(tilt + off)} : series.column;
                return triple(series.row) + "\\" + triple(column);
            };
        }
        series.write();
    };
    SphereSeries even, turned;
    writeSeries(even, false);
    writeSeries(turned, true);
    LoadVolume expected, volume;
    bool loaded = false;
    MorvaneTest::CapturedLog log = even.read(expected, loaded);
    ASSERT_TRUE(loaded) << log.text;
    log = turned.read(volume, loaded);
    ASSERT_TRUE(loaded) << log.text;
    EXPECT_EQ(MorvaneTest::CountOf(log.text, kCorrected), 1u) << log.text;
    EXPECT_EQ(log.text.find("cannot be measured"), std::string::npos) << log.text;
    ASSERT_EQ(volume.m_Resolution.x, expected.m_Resolution.x);
    ASSERT_EQ(volume.m_Resolution.y, expected.m_Resolution.y);
    ASSERT_EQ(volume.m_Resolution.z, expected.m_Resolution.z);
    EXPECT_GT(volume.m_Resolution.y, 48u);  // the tilt grew the grid
    EXPECT_EQ(volume.m_Spacing.z, expected.m_Spacing.z);
    EXPECT_TRUE(std::equal(volume.m_OriginalData.get(),
                           volume.m_OriginalData.get() + size_t{volume.m_Resolution.x} * volume.m_Resolution.y *
                                                             volume.m_Resolution.z,
                           expected.m_OriginalData.get()));
}

// One slice of a straight stack of 40 slices 1 mm apart written half a degree
// off (a scanner's rounding of its direction cosines), wherever it sorts: the
// stack is measured in the orientation most of its slices share, so the slice is
// placed by its position, nothing is resampled, and the load is voxel for voxel
// the straight stack's, with the same origin and axes, as are the quick start's
// axes. Measured in the first slice's frame, the turned first slice resampled
// the stack onto a grid one row taller and turned its axes by half a degree.
TEST(DicomSliceGeometry, OneSliceHalfADegreeOffTurnsNothingWhereverItSorts) {
    const double off = 0.5 * kPi / 180.0;
    struct Case {
        const char* name;
        size_t turned;    // the slice written off the plane, in stack order
        bool located;     // Slice Location written; else the slices sort by their positions
        bool listedLast;  // the files listed in reverse
    };
    const Case cases[] = {
        {"first slice", 0, true, false},
        {"last slice", 39, true, false},
        {"first slice, sorted by position", 0, false, false},
        {"first slice, listed last", 0, true, true},
    };
    const auto write = [&](SphereSeries& series, const Case& c, bool turned) {
        series.row = {1, 0, 0};
        series.column = {0, 1, 0};
        series.origins = stepsAlongZ({-10, -5, 3}, std::vector<double>(39, 1.0));
        series.centre = {14, 15, 20};
        if (!c.located) series.location = nullptr;
        if (turned) {
            series.writtenOrientation = [&series, &c, off](size_t k) {
                const Vec column = k == c.turned ? Vec{0, std::cos(off), -std::sin(off)} : series.column;
                return triple(series.row) + "\\" + triple(column);
            };
        }
        series.write();
    };
    const auto read = [](const SphereSeries& series, const Case& c, LoadVolume& volume, PatientAxes& axes) {
        std::vector<std::string> files = series.files;
        if (c.listedLast) std::reverse(files.begin(), files.end());
        bool loaded = false;
        const MorvaneTest::CapturedLog log = MorvaneTest::CaptureLog([&] { loaded = volume.ReadDicomSeries(files); });
        EXPECT_TRUE(loaded) << log.text;
        EXPECT_TRUE(readDicomSeriesAxes(series.dir.path().string(), axes));
        return log;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SphereSeries straight, oneOff;
        write(straight, c, false);
        write(oneOff, c, true);
        LoadVolume expected, volume;
        PatientAxes expectedAxes{}, axes{};
        read(straight, c, expected, expectedAxes);
        const MorvaneTest::CapturedLog log = read(oneOff, c, volume, axes);
        EXPECT_EQ(MorvaneTest::CountOf(log.text, kCorrected), 0u) << log.text;
        EXPECT_EQ(log.text.find("cannot be measured"), std::string::npos) << log.text;
        ASSERT_EQ(volume.m_Resolution.x, 48u);
        ASSERT_EQ(volume.m_Resolution.y, 48u);
        ASSERT_EQ(volume.m_Resolution.z, 40u);
        ASSERT_EQ(expected.m_Resolution.z, 40u);
        EXPECT_EQ(volume.m_Spacing.z, expected.m_Spacing.z);
        ASSERT_TRUE(volume.m_HasPatientGeometry);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(volume.m_PatientOrigin[i], expected.m_PatientOrigin[i]);
            EXPECT_EQ(volume.m_PatientAxes.x[i], expected.m_PatientAxes.x[i]);
            EXPECT_EQ(volume.m_PatientAxes.y[i], expected.m_PatientAxes.y[i]);
            EXPECT_EQ(volume.m_PatientAxes.z[i], expected.m_PatientAxes.z[i]);
            EXPECT_EQ(axes.x[i], expectedAxes.x[i]);
            EXPECT_EQ(axes.y[i], expectedAxes.y[i]);
            EXPECT_EQ(axes.z[i], expectedAxes.z[i]);
        }
        EXPECT_EQ(volume.m_PatientAxes.y[1], 1.0);
        EXPECT_TRUE(std::equal(volume.m_OriginalData.get(), volume.m_OriginalData.get() + size_t{48} * 48 * 40,
                               expected.m_OriginalData.get()));
    }
}

// Two kept slices may each lie up to a degree off the series' plane on opposite
// sides: the first slice of the stack 0.8 degrees one way, another 0.8 degrees
// the other way, with the series' plane given by the first file of the list (the
// stack's last slice). The series keeps every slice, and the stack is still
// measured by its positions and corrected for its tilt.
TEST(DicomSliceGeometry, SlicesOffThePlaneOnEitherSideKeepTheTiltCorrection) {
    const double tilt = 18.0 * kPi / 180.0;
    const double off = 0.8 * kPi / 180.0;
    SphereSeries series;
    tiltedSeries(series, tilt);
    series.writtenOrientation = [&](size_t k) {
        const double turn = k == 0 ? tilt + off : k == 7 ? tilt - off : tilt;
        return triple(series.row) + "\\" + triple(Vec{0, std::cos(turn), -std::sin(turn)});
    };
    series.write();
    const std::vector<std::string> lastFirst(series.files.rbegin(), series.files.rend());
    LoadVolume volume;
    bool loaded = false;
    const MorvaneTest::CapturedLog log = MorvaneTest::CaptureLog([&] { loaded = volume.ReadDicomSeries(lastFirst); });
    ASSERT_TRUE(loaded) << log.text;
    EXPECT_EQ(log.text.find("left out"), std::string::npos) << log.text;
    EXPECT_EQ(log.text.find("cannot be measured"), std::string::npos) << log.text;
    EXPECT_EQ(MorvaneTest::CountOf(log.text, kCorrected), 1u) << log.text;
    EXPECT_GT(volume.m_Resolution.y, 48u);  // the tilt grew the grid
}

// Positions that cannot place the slices (two in one place, one missing) are
// not used, and the line says why, at which file, and what the spacing comes
// from instead; slices without any position need no such line.
TEST(DicomSliceGeometry, AStackThatCannotBeMeasuredSaysWhy) {
    struct Case {
        const char* name;
        std::vector<std::optional<double>> positions;  // along z; none where the slice has no position
        std::string line;  // after "The slice positions cannot be measured: at slice "; empty for none
    };
    const std::string fallback =
        ". The slices are not corrected for tilt or uneven gaps, and their spacing is the step of their Slice "
        "Locations.";
    const Case cases[] = {
        {"two in one place", {0.0, 2.0, 2.0, 6.0},
         "3 of 4 (File [@2]) the slice lies in the same place along the slice normal as the slice before it" + fallback},
        {"one without a position", {0.0, 2.0, std::nullopt, 6.0},
         "3 of 4 (File [@2]) the slice has no Image Position (Patient)" + fallback},
        {"none with a position", {std::nullopt, std::nullopt, std::nullopt, std::nullopt}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MorvaneTest::TempDir dir;
        std::vector<std::string> files;
        for (size_t k = 0; k < c.positions.size(); ++k) {
            DicomSliceSpec spec;
            spec.pixelBytes = MorvaneTest::UniformShorts(spec, int16_t(k));
            spec.orientation = "1\\0\\0\\0\\1\\0";
            if (c.positions[k]) spec.position = "0\\0\\" + ds(*c.positions[k]);
            spec.sliceLocation = ds(2.0 * double(k));
            files.push_back(dir.file("s" + std::to_string(k) + ".dcm"));
            ASSERT_TRUE(MorvaneTest::WriteDicomSlice(files.back(), spec));
        }
        LoadVolume volume;
        bool loaded = false;
        const MorvaneTest::CapturedLog log = MorvaneTest::CaptureLog([&] { loaded = volume.ReadDicomSeries(files); });
        ASSERT_TRUE(loaded) << log.text;
        EXPECT_EQ(volume.m_Resolution.z, 4u);
        EXPECT_FLOAT_EQ(volume.m_Spacing.z, 2.0f);
        const std::string head = "The slice positions cannot be measured: at slice ";
        if (c.line.empty()) {
            EXPECT_EQ(log.text.find(head), std::string::npos) << log.text;
            continue;
        }
        std::string line = head + c.line;
        line.replace(line.find("@2"), 2, files[2]);
        EXPECT_EQ(log.warnings, std::vector<std::string>{line}) << log.text;
    }
}

// Without Pixel Spacing the in-plane shift cannot be put in pixels: the slices
// are still put in their places along the normal, the shift is left out, and
// the line says so.
TEST(DicomSliceGeometry, TiltWithoutPixelSpacingLeavesTheShiftOutAndSaysSo) {
    const double tilt = 18.0 * kPi / 180.0;
    SphereSeries series;
    tiltedSeries(series, tilt);
    series.write();
    // The same files with an empty Pixel Spacing.
    for (const std::string& file : series.files) {
        std::string bytes = MorvaneTest::ReadFile(file);
        const std::string spacing = "1.000000\\1.000000";
        const size_t at = bytes.find(spacing);
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at, spacing.size(), std::string(spacing.size(), ' '));
        MorvaneTest::WriteFile(file, bytes);
    }
    LoadVolume volume;
    bool loaded = false;
    const MorvaneTest::CapturedLog log = series.read(volume, loaded);
    ASSERT_TRUE(loaded) << log.text;
    EXPECT_EQ(MorvaneTest::CountOf(log.text, kCorrected), 1u) << log.text;
    EXPECT_NE(log.text.find("the series has no Pixel Spacing, so the slices' shift of up to"), std::string::npos)
        << log.text;
    EXPECT_EQ(volume.m_Resolution.x, 48u);
    EXPECT_EQ(volume.m_Resolution.y, 48u);
    EXPECT_FLOAT_EQ(volume.m_Spacing.x, 0.5f);
    EXPECT_FLOAT_EQ(volume.m_Spacing.y, 0.5f);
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
