/*
 * Tests how LoadVolume reads a DICOM series and how the folder-level readers read a folder, using
 * slices written into temporary folders by the DicomFixture helpers. Each test builds a Series of
 * files whose pixels all share one value per file, reads them back, and checks the loaded volume.
 * firstVoxelPerSlice turns that volume into one value per z, so the expected vector shows which
 * file landed at which slice. Log lines are captured from stdout and matched as text, so the
 * wording of the reader's messages is part of what these tests hold fixed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Volume/LoadVolume.h"
#include "MorvaneAlgorithm/Volume/VolumeReaders.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "tests/MorvaneAlgorithm/Volume/DicomFixture.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::DicomSliceSpec;

namespace {

// Value of the first voxel of every slice of the loaded volume.
std::vector<float> firstVoxelPerSlice(const LoadVolume& v) {
    // The slice stride is x × y voxels, so slice z starts at slice × z. Because each file is
    // uniform, its value identifies the file.
    std::vector<float> out;
    const size_t slice = size_t{v.m_Resolution.x} * v.m_Resolution.y;
    for (uint32_t z = 0; z < v.m_Resolution.z; ++z) out.push_back(v.m_OriginalData[slice * z]);
    return out;
}

struct Series {
    // Owns the temporary folder that holds the written files.
    MorvaneTest::TempDir dir;
    std::vector<std::string> files;  // in name order

    // Writes `spec` as the file `name` and returns its path.
    std::string add(const std::string& name, const DicomSliceSpec& spec) {
        // Writing is checked with EXPECT, so a failed write is reported while the path is still
        // listed.
        const std::string path = dir.file(name);
        EXPECT_TRUE(MorvaneTest::WriteDicomSlice(path, spec)) << path;
        files.push_back(path);
        return path;
    }
};

// A default fixture slice with every pixel set to value. UniformShorts sizes the pixel data from
// the spec's rows and columns.
DicomSliceSpec uniformSlice(int16_t value) {
    DicomSliceSpec s;
    s.pixelBytes = MorvaneTest::UniformShorts(s, value);
    return s;
}

}  // namespace

TEST(LoadVolumeDicom, SortsByPositionAlongTheNormalWhenSliceLocationIsMissing) {
    // Oblique slices 2.5 apart along n = row × column; the file names list them
    // shuffled, and the slices carry no Slice Location.
    const double c = std::cos(0.3), s = std::sin(0.3);
    // With row (1,0,0) and column (0,c,s), the cross product is (0, -s, c).
    const double n[3] = {0.0, -s, c};
    // The file at list index i holds slice k = orderInList[i] with value 100k, so a correct sort
    // yields 0, 100, 200, 300, 400.
    const int orderInList[5] = {3, 0, 4, 1, 2};
    Series series;
    for (int i = 0; i < 5; ++i) {
        const int k = orderInList[i];
        DicomSliceSpec spec = uniformSlice(static_cast<int16_t>(100 * k));
        spec.orientation = "1\\0\\0\\0\\" + std::to_string(c) + "\\" + std::to_string(s);
        // t is the offset along n. Position = (-12, 3, -40) + t·n, whose projection onto n grows
        // by 2.5 per step of k: for k = 0, t = 7.
        const double t = 7.0 + 2.5 * k;
        spec.position = "-12\\" + std::to_string(3.0 + t * n[1]) + "\\" + std::to_string(-40.0 + t * n[2]);
        series.add(std::string(1, static_cast<char>('a' + i)) + ".dcm", spec);
    }
    LoadVolume volume;
    ASSERT_TRUE(volume.ReadDicomSeries(series.files));
    EXPECT_EQ(volume.m_Resolution.z, 5u);
    EXPECT_EQ(firstVoxelPerSlice(volume), (std::vector<float>{0, 100, 200, 300, 400}));
    EXPECT_NEAR(volume.m_Spacing.z, 2.5f, 1e-4f);
}

// Locations 30, 20, 10, 0 carry values 3, 2, 1, 0. Sorting by location gives 0, 1, 2, 3, while
// sorting by the z positions 0 to 3 would give 3, 2, 1, 0.
TEST(LoadVolumeDicom, DescendingSliceLocationsComeOutAscending) {
    Series series;
    for (int i = 0; i < 4; ++i) {
        DicomSliceSpec spec = uniformSlice(static_cast<int16_t>(3 - i));
        spec.sliceLocation = std::to_string(30 - 10 * i);
        // Positions that disagree with the locations: Slice Location wins when every slice has one.
        spec.position = "0\\0\\" + std::to_string(i);
        spec.orientation = "1\\0\\0\\0\\1\\0";
        series.add("s" + std::to_string(i) + ".dcm", spec);
    }
    LoadVolume volume;
    ASSERT_TRUE(volume.ReadDicomSeries(series.files));
    EXPECT_EQ(firstVoxelPerSlice(volume), (std::vector<float>{0, 1, 2, 3}));
    // The spacing is where the slices lie: 1 mm apart along the normal.
    EXPECT_FLOAT_EQ(volume.m_Spacing.z, 1.0f);
}

TEST(LoadVolumeDicom, SlicesWithoutAnyPositionKeepTheListOrder) {
    // Enough slices that an unstable sort of equal keys would reorder them.
    Series series;
    for (int i = 0; i < 40; ++i) {
        // Two-digit names keep name order equal to numeric order past f09.
        char name[16];
        std::snprintf(name, sizeof(name), "f%02d.dcm", i);
        series.add(name, uniformSlice(static_cast<int16_t>(i)));
    }
    LoadVolume volume;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(volume.ReadDicomSeries(series.files));
    const std::string log = testing::internal::GetCapturedStdout();
    std::vector<float> expected;
    for (int i = 0; i < 40; ++i) expected.push_back(static_cast<float>(i));
    EXPECT_EQ(firstVoxelPerSlice(volume), expected);
    // With no position, the reader logs that the files keep the list order, and the check looks
    // for that text.
    EXPECT_NE(log.find("they keep the order of the file list"), std::string::npos);
    EXPECT_FLOAT_EQ(volume.m_Spacing.z, 1.0f);  // the Slice Thickness
}

// Expected values trace stored × slope + intercept: -1000 × 1 - 1024 = -2024, 5 × 2 + 10 = 20, and
// 7 × 1 + 3 = 10 with slope 0 read as 1.
TEST(LoadVolumeDicom, RescalesEachSliceWithItsOwnSlopeAndIntercept) {
    Series series;
    struct Rescale {
        int16_t stored;
        const char* slope;
        const char* intercept;
        float expected;
    };
    const Rescale slices[] = {
        {-1000, "1", "-1024", -2024.0f},  // signed pixels with the usual CT intercept
        {5, "2", "10", 20.0f},
        {7, "0", "3", 10.0f},  // slope 0 stands for 1
    };
    for (int i = 0; i < 3; ++i) {
        DicomSliceSpec spec = uniformSlice(slices[i].stored);
        spec.slope = slices[i].slope;
        spec.intercept = slices[i].intercept;
        spec.sliceLocation = std::to_string(i);
        series.add("r" + std::to_string(i) + ".dcm", spec);
    }
    LoadVolume volume;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(volume.ReadDicomSeries(series.files));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(firstVoxelPerSlice(volume), (std::vector<float>{-2024.0f, 20.0f, 10.0f}));
    // The volume-wide storage type and rescale come from the first slice, and each slice is
    // rescaled to floats on its own.
    EXPECT_EQ(volume.m_StorageType, StorageType::Short);
    EXPECT_DOUBLE_EQ(volume.m_RescaleSlope, 1.0);
    EXPECT_DOUBLE_EQ(volume.m_RescaleIntercept, -1024.0);
    // GDCM itself reads a slope of 0 as 1, so only the second slice differs.
    EXPECT_EQ(MorvaneTest::CountOf(log, "The slop of the image sequence is inconsistent"), 1u);
    // Intercepts 10 and 3 both differ from the first slice's -1024, so two lines are logged.
    EXPECT_EQ(MorvaneTest::CountOf(log, "The intercept of the image sequence is inconsistent"), 2u);
}

// Both slopes are 0 and read as 1, so 40 - 1 = 39 and 41 - 1 = 40.
TEST(LoadVolumeDicom, ZeroSlopeOfTheFirstSliceBecomesOne) {
    Series series;
    for (int i = 0; i < 2; ++i) {
        DicomSliceSpec spec = uniformSlice(static_cast<int16_t>(40 + i));
        spec.slope = "0";
        spec.intercept = "-1";
        series.add("z" + std::to_string(i) + ".dcm", spec);
    }
    LoadVolume volume;
    ASSERT_TRUE(volume.ReadDicomSeries(series.files));
    EXPECT_DOUBLE_EQ(volume.m_RescaleSlope, 1.0);
    EXPECT_EQ(firstVoxelPerSlice(volume), (std::vector<float>{39.0f, 40.0f}));
}

// In each case the third of four files (value 2) is spoiled. The read must still succeed with the
// other three, 3 columns by 2 rows, values 0, 1 and 3, and log the spoiled file's path.
TEST(LoadVolumeDicom, FilesThatFailACheckAreLeftOutAndNamed) {
    struct Case {
        const char* name;
        void (*spoil)(DicomSliceSpec&);
        const char* message;
    };
    const Case cases[] = {
        {"rows",
         [](DicomSliceSpec& s) {
             s.rows = 3;
             // Pixel data is regrown to match the new size, so only the row count differs from the
             // series.
             s.pixelBytes = MorvaneTest::UniformShorts(s, 9);
         },
         "The height of the image sequence is inconsistent in File ["},
        {"columns",
         [](DicomSliceSpec& s) {
             s.columns = 4;
             s.pixelBytes = MorvaneTest::UniformShorts(s, 9);
         },
         "The width of the image sequence is inconsistent in File ["},
        {"bits",
         [](DicomSliceSpec& s) {
             s.bitsAllocated = 8;
             s.pixelRepresentation = 0;
             // Eight-bit unsigned pixels take one byte each, rows × columns bytes.
             s.pixelBytes.assign(size_t{s.rows} * s.columns, 9);
         },
         "The bits perPixel of the image sequence is inconsistent in File ["},
        {"unsigned",
         [](DicomSliceSpec& s) { s.pixelRepresentation = 0; },
         "The value representation is inconsistent in File ["},
        // One row of pixel data missing: must not be read past.
        {"short pixel data",
         [](DicomSliceSpec& s) { s.pixelBytes.resize(s.pixelBytes.size() - 2 * s.columns); },
         "The image data is shorter than its rows and columns require in File ["},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Series series;
        for (int i = 0; i < 4; ++i) {
            DicomSliceSpec spec = uniformSlice(static_cast<int16_t>(i));
            if (i == 2) c.spoil(spec);
            series.add("c" + std::to_string(i) + ".dcm", spec);
        }
        LoadVolume volume;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(volume.ReadDicomSeries(series.files));
        const std::string log = testing::internal::GetCapturedStdout();
        // Messages end with the file path and "].".
        EXPECT_NE(log.find(std::string(c.message) + series.files[2] + "]."), std::string::npos) << log;
        EXPECT_EQ(volume.m_Resolution.x, 3u);
        EXPECT_EQ(volume.m_Resolution.y, 2u);
        EXPECT_EQ(volume.m_Resolution.z, 3u);
        EXPECT_EQ(firstVoxelPerSlice(volume), (std::vector<float>{0, 1, 3}));
    }
}

// A folder may hold more than the one series: localizers, a second series of
// the scan, an image in another plane. One series is read, and each file left
// out gets one line saying why.
TEST(LoadVolumeDicom, OneSeriesIsReadFromAFolderOfSeveral) {
    // One file of a case: its series UID, whether its Image Type marks it as a localizer, and its
    // orientation.
    struct File {
        const char* uid;
        bool localizer;
        const char* orientation;
    };
    const char* const axial = "1\\0\\0\\0\\1\\0";
    const char* const sagittal = "0\\1\\0\\0\\0\\-1";
    const char* const halfDegree = "1\\0\\0\\0\\0.999962\\0.008727";  // turned 0.5 degrees about x
    struct Case {
        const char* name;
        std::vector<File> files;
        // Since uniformSlice(i) fills file i with i, the expected voxel values are the list
        // indices.
        std::vector<float> loaded;  // list indices of the files read, in list order
        // Texts expected among the " left out" lines. Their count must equal the number of those
        // lines. In the all-localizer case, both files are read and none is left out.
        std::vector<const char*> reasons;
    };
    const Case cases[] = {
        {"the series most files belong to",
         {{"1.1", false, axial}, {"1.1", false, axial}, {"1.2", false, axial}, {"1.1", false, axial}, {"1.2", false, axial}},
         {0, 1, 3},
         {"Image of another series (1.2) left out", "Image of another series (1.2) left out"}},
        {"a tie: the series of the first file",
         {{"1.2", false, axial}, {"1.1", false, axial}, {"1.1", false, axial}, {"1.2", false, axial}},
         {0, 3},
         {"Image of another series (1.1) left out", "Image of another series (1.1) left out"}},
        {"a tie behind a localizer: the series whose first file comes first",
         {{"1.9", true, sagittal}, {"1.1", false, axial}, {"1.2", false, axial}, {"1.2", false, axial}, {"1.1", false, axial}},
         {1, 4},
         {"Localizer image left out", "Image of another series (1.2) left out", "Image of another series (1.2) left out"}},
        {"a localizer of the series itself",
         {{"1.1", false, axial}, {"1.1", true, axial}, {"1.1", false, axial}},
         {0, 2},
         {"Localizer image left out"}},
        {"nothing but localizers", {{"1.1", true, axial}, {"1.1", true, axial}}, {0, 1}, {}},
        {"an image in another plane",
         {{"1.1", false, axial}, {"1.1", false, sagittal}, {"1.1", false, axial}, {"1.1", false, axial}},
         {0, 2, 3},
         {"Image whose orientation differs from the series' by 90.00 degrees left out"}},
        {"an image within a degree of the plane stays",
         {{"1.1", false, axial}, {"1.1", false, halfDegree}, {"1.1", false, axial}},
         {0, 1, 2},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Series series;
        for (size_t i = 0; i < c.files.size(); ++i) {
            DicomSliceSpec spec = uniformSlice(static_cast<int16_t>(i));
            spec.seriesUid = c.files[i].uid;
            // The third Image Type value LOCALIZER marks a localizer.
            if (c.files[i].localizer) spec.imageType = "ORIGINAL\\PRIMARY\\LOCALIZER";
            spec.orientation = c.files[i].orientation;
            series.add("f" + std::to_string(i) + ".dcm", spec);
        }
        LoadVolume volume;
        // An ASSERT inside the lambda only returns from the lambda. Its failure is still recorded,
        // and the checks below run.
        const MorvaneTest::CapturedLog log =
            MorvaneTest::CaptureLog([&] { ASSERT_TRUE(volume.ReadDicomSeries(series.files)); });
        EXPECT_EQ(firstVoxelPerSlice(volume), c.loaded);
        // Each file left out adds exactly one line containing " left out".
        EXPECT_EQ(MorvaneTest::CountOf(log.text, " left out"), c.reasons.size()) << log.text;
        for (const char* reason : c.reasons) EXPECT_NE(log.text.find(reason), std::string::npos) << reason;
        // Leaving files out is not logged as an error.
        EXPECT_TRUE(log.errors.empty()) << log.text;
    }
}

TEST(LoadVolumeDicom, FilesThatAreNotDicomAreLeftOutAndNamed) {
    Series series;
    series.add("a.dcm", uniformSlice(1));
    // The non-DICOM file sits between two valid ones, so reading must go on past it.
    const std::string junk = series.dir.file("b.dcm");
    MorvaneTest::WriteFile(junk, "this is not a DICOM file");
    series.files.push_back(junk);
    series.add("c.dcm", uniformSlice(2));
    LoadVolume volume;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(volume.ReadDicomSeries(series.files));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Not a DICOM file, left out: File [" + junk + "]."), std::string::npos) << log;
    // Only the two valid files are read, in list order.
    EXPECT_EQ(firstVoxelPerSlice(volume), (std::vector<float>{1, 2}));
}

TEST(LoadVolumeDicom, InconsistentThicknessOrPixelSpacingIsReportedButKept) {
    Series series;
    for (int i = 0; i < 4; ++i) {
        DicomSliceSpec spec = uniformSlice(static_cast<int16_t>(i));
        // File 1 alone has another thickness, and file 3 alone has another pixel spacing. Each is
        // reported once, and all four slices are kept.
        spec.thickness = i == 1 ? "2.0" : "0.6";  // 0.6 has no exact float: equal texts must still match
        spec.pixelSpacing = i == 3 ? "0.5\\0.25" : "0.5\\0.5";
        series.add("t" + std::to_string(i) + ".dcm", spec);
    }
    LoadVolume volume;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(volume.ReadDicomSeries(series.files));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(volume.m_Resolution.z, 4u);
    EXPECT_EQ(MorvaneTest::CountOf(log, "The slice spacing of the image sequence is inconsistent in File ["), 1u);
    EXPECT_NE(log.find("inconsistent in File [" + series.files[1] + "]."), std::string::npos);
    EXPECT_EQ(MorvaneTest::CountOf(log, "The pixel spacing of the image sequence is inconsistent in File ["), 1u);
    EXPECT_NE(log.find("The pixel spacing of the image sequence is inconsistent in File [" + series.files[3]),
              std::string::npos);
}

TEST(LoadVolumeDicom, SpacingRules) {
    struct Case {
        const char* name;
        const char* pixelSpacing;
        const char* thickness;
        std::vector<double> locations;
        // Expected spacing in x, y and z.
        float3 expected;
        // Whether the "spacing cannot be 0" warning must appear.
        bool warns;
    };
    // z follows a rule: three or more locations give their step, 4 for 0, 4, 8. Two slices give
    // the thickness when there is one, otherwise their distance. Equal locations keep the
    // thickness. A zero or missing value falls back to 0.5 and warns.
    const Case cases[] = {
        // Pixel Spacing is row spacing (y) then column spacing (x).
        {"anisotropic pixels", "0.7\\0.3", "1.5", {0, 4, 8}, {0.3f, 0.7f, 4.0f}, false},
        {"two slices keep the thickness", "0.5\\0.5", "1.25", {0, 5}, {0.5f, 0.5f, 1.25f}, false},
        // Only the axes that no element gives fall back to 0.5.
        {"zero pixel spacing", "0\\0", "1.0", {0, 5}, {0.5f, 0.5f, 1.0f}, true},
        {"zero spacing, positions give z", "0\\0", "1.0", {0, 3, 6}, {0.5f, 0.5f, 3.0f}, true},
        {"equal locations keep the thickness", "0.5\\0.5", "2.0", {1, 1, 1}, {0.5f, 0.5f, 2.0f}, false},
        // An empty Slice Thickness (exports may leave it empty) takes nothing
        // from the other axes.
        {"no thickness, two locations give z", "0.7\\0.7", "", {0, 3}, {0.7f, 0.7f, 3.0f}, false},
        {"no thickness, one slice", "0.7\\0.7", "", {0}, {0.7f, 0.7f, 0.5f}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Series series;
        for (size_t i = 0; i < c.locations.size(); ++i) {
            DicomSliceSpec spec = uniformSlice(1);
            spec.pixelSpacing = c.pixelSpacing;
            spec.thickness = c.thickness;
            spec.sliceLocation = std::to_string(c.locations[i]);
            series.add("p" + std::to_string(i) + ".dcm", spec);
        }
        LoadVolume volume;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(volume.ReadDicomSeries(series.files));
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_FLOAT_EQ(volume.m_Spacing.x, c.expected.x);
        EXPECT_FLOAT_EQ(volume.m_Spacing.y, c.expected.y);
        EXPECT_FLOAT_EQ(volume.m_Spacing.z, c.expected.z);
        // The warning must appear exactly when the case expects it, not only be present when
        // expected.
        EXPECT_EQ(log.find("The spacing of the image cannot be 0.") != std::string::npos, c.warns);
    }
}

// After a successful read of values 11 and 12, each failing read must leave the volume's data and
// sizes unchanged.
TEST(LoadVolumeDicom, AFailedReadKeepsWhatTheObjectHeld) {
    Series good;
    good.add("a.dcm", uniformSlice(11));
    good.add("b.dcm", uniformSlice(12));
    LoadVolume volume;
    ASSERT_TRUE(volume.ReadDicomSeries(good.files));

    MorvaneTest::TempDir other;
    const std::string junk = other.file("x.dcm");
    MorvaneTest::WriteFile(junk, "junk");
    DicomSliceSpec empty = uniformSlice(0);
    // Zero rows and no pixel data make a slice that parses but has no image size.
    empty.rows = 0;
    empty.pixelBytes.clear();
    const std::string zeroRows = other.file("zero.dcm");
    ASSERT_TRUE(MorvaneTest::WriteDicomSlice(zeroRows, empty));
    struct Case {
        std::vector<std::string> files;
        const char* message;
    };
    // The three failures are an empty list, a list of one non-DICOM file, and a slice with zero
    // rows. Each has its own message.
    const Case cases[] = {
        {{}, "The first image was read incorrectly and the overall information cannot be determined."},
        {{junk}, "No DICOM image to load: the file is not a DICOM file."},
        {{zeroRows}, "The width or height of the image cannot be 0."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(volume.ReadDicomSeries(c.files));
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        EXPECT_EQ(volume.m_Resolution.z, 2u);
        ASSERT_NE(volume.m_OriginalData, nullptr);
        EXPECT_EQ(firstVoxelPerSlice(volume), (std::vector<float>{11, 12}));
    }
}

// Sets the fields directly, without reading files, and checks that ReleaseData frees both buffers
// and clears the mask flag while the resolution stays.
TEST(LoadVolumeDicom, ReleaseDataDropsBuffersAndTheMaskFlag) {
    LoadVolume volume;
    volume.m_Resolution = uint3{2, 1, 1};
    volume.m_OriginalData.reset(new float[2]);
    volume.m_MaskData.reset(new float[2]);
    volume.m_HasMask = true;
    volume.ReleaseData();
    EXPECT_EQ(volume.m_OriginalData, nullptr);
    EXPECT_EQ(volume.m_MaskData, nullptr);
    EXPECT_FALSE(volume.m_HasMask);
    EXPECT_EQ(volume.m_Resolution.x, 2u);  // sizes stay
    ASSERT_EQ(volume.m_ColorTable.size(), kLabelColorCount);
    // Entry 4 is yellow: red 1, blue 0.
    EXPECT_FLOAT_EQ(volume.m_ColorTable[4].x, 1.0f);  // yellow
    EXPECT_FLOAT_EQ(volume.m_ColorTable[4].z, 0.0f);
}

// With no .dcm files in the folder, the call fails and leaves each output as it was: 7, 9 and
// null.
TEST(ListDicomFiles, FolderWithoutDcmFiles) {
    MorvaneTest::TempDir dir;
    MorvaneTest::WriteFile(dir.file("notes.txt"), "x");
    LoadVolume volume;
    uint3 resolution{7, 7, 7};
    float3 spacing{9, 9, 9};
    std::unique_ptr<float[]> data;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(listDicomFilesFloat(volume, dir.path().string(), resolution, spacing, data));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("No dcm files found"), std::string::npos);
    EXPECT_EQ(resolution.x, 7u);
    EXPECT_EQ(spacing.x, 9.0f);
    EXPECT_EQ(data, nullptr);
}

// Slope 0.1 makes 1007 into 100.7 and -39 into -3.9. Conversion to short truncates toward zero,
// giving 100 and -3.
TEST(ListDicomFiles, ShortVoxelsAreTruncatedAndSaturated) {
    // Signed series: 100.7 and -3.9 after rescaling.
    Series signedSeries;
    for (int i = 0; i < 2; ++i) {
        DicomSliceSpec spec;
        spec.rows = 1;
        spec.columns = 2;
        spec.pixelBytes = MorvaneTest::PixelBytes(std::vector<int16_t>{1007, -39});
        spec.slope = "0.1";
        signedSeries.add("s" + std::to_string(i) + ".dcm", spec);
    }
    uint3 resolution{};
    float3 spacing{};
    std::unique_ptr<int16_t[]> shorts;
    std::unique_ptr<float[]> floats;
    ASSERT_TRUE(readDicomVolumeToShort(signedSeries.dir.path().string(), resolution, spacing, shorts));
    EXPECT_EQ(shorts[0], 100);
    EXPECT_EQ(shorts[1], -3);
    EXPECT_EQ(resolution.x, 2u);
    EXPECT_EQ(resolution.y, 1u);
    EXPECT_EQ(resolution.z, 2u);

    // Unsigned series above 32767 stays at the top of the 16-bit range.
    Series unsignedSeries;
    for (int i = 0; i < 2; ++i) {
        DicomSliceSpec spec;
        spec.rows = 1;
        spec.columns = 3;
        spec.pixelRepresentation = 0;
        // 40000 and 65535 lie above the short range and come out as 32767. The float reader keeps
        // them exactly.
        spec.pixelBytes = MorvaneTest::PixelBytes(std::vector<uint16_t>{40000, 65535, 5});
        unsignedSeries.add("u" + std::to_string(i) + ".dcm", spec);
    }
    ASSERT_TRUE(readDicomVolumeToShort(unsignedSeries.dir.path().string(), resolution, spacing, shorts));
    EXPECT_EQ(shorts[0], 32767);
    EXPECT_EQ(shorts[1], 32767);
    EXPECT_EQ(shorts[2], 5);
    ASSERT_TRUE(readDicomVolumeToFloat(unsignedSeries.dir.path().string(), resolution, spacing, floats));
    EXPECT_EQ(floats[0], 40000.0f);
    EXPECT_EQ(floats[1], 65535.0f);
    EXPECT_FLOAT_EQ(spacing.x, 0.5f);
    EXPECT_FLOAT_EQ(spacing.z, 1.0f);
}

TEST(LoadVolumeDicom, GeometryDecimalsIgnoreTheProcessLocale) {
    MorvaneTest::CommaDecimalLocale locale;
    // The sign, the leading space and the trailing space in the locations must still parse under a
    // comma-decimal locale.
    MORVANE_REQUIRE_COMMA_LOCALE(locale);
    Series series;
    // Locations 5, 2.5 and 0 go with values 10, 9 and 8. Ascending order gives 8, 9, 10 with a
    // step of 2.5.
    const char* locations[] = {"+5.0", " 2.5", "0 "};
    for (int i = 0; i < 3; ++i) {
        DicomSliceSpec spec = uniformSlice(static_cast<int16_t>(10 - i));
        spec.pixelSpacing = "0.75\\0.25";
        spec.thickness = "1.5";
        spec.sliceLocation = locations[i];
        series.add("l" + std::to_string(i) + ".dcm", spec);
    }
    LoadVolume volume;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(volume.ReadDicomSeries(series.files));
    const std::string log = testing::internal::GetCapturedStdout();
    // With mismatched parses, equal texts would read as different values and be reported as
    // inconsistent.
    EXPECT_EQ(log.find("inconsistent"), std::string::npos) << log;
    // "0.75\0.25" is row spacing, then column spacing, so x is 0.25 and y is 0.75.
    EXPECT_FLOAT_EQ(volume.m_Spacing.x, 0.25f);
    EXPECT_FLOAT_EQ(volume.m_Spacing.y, 0.75f);
    EXPECT_FLOAT_EQ(volume.m_Spacing.z, 2.5f);
    EXPECT_EQ(firstVoxelPerSlice(volume), (std::vector<float>{8, 9, 10}));
}
