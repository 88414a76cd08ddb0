// Folders as scanners and archives leave them: the tilted GE head series beside
// localizers or a second series of the scan, or written with an empty Slice
// Thickness. The copies are the real files with changed tags.
#include <gtest/gtest.h>

#include <gdcmAttribute.h>
#include <gdcmReader.h>
#include <gdcmUIDGenerator.h>
#include <gdcmWriter.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Utility/FileSystem.h"
#include "MorvaneAlgorithm/Volume/LoadVolume.h"
#include "MorvaneAlgorithm/Volume/PatientOrientation.h"
#include "MorvaneAlgorithm/Volume/VolumeArrayOps.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "tests/MorvaneAlgorithm/Volume/DicomFixture.h"

using namespace MorvaneAlgorithm;
namespace fs = std::filesystem;

namespace {

// The GE series' files in name order (01.dcm ... 28.dcm, the slice order).
std::vector<fs::path> geFiles() {
    std::vector<std::string> names;
    ListFilesWithSuffix(MorvaneTest::SharedData("ct_ge_head_tilt"), names, ".dcm", 0);
    return std::vector<fs::path>(names.begin(), names.end());
}

// Writes `source` to `target` with the changes `edit` makes to its data set;
// every copy is an image of its own (a new SOP Instance UID).
void copyEdited(const fs::path& source, const fs::path& target, const std::function<void(gdcm::DataSet&)>& edit) {
    gdcm::Reader reader;
    reader.SetFileName(source.c_str());
    ASSERT_TRUE(reader.Read()) << source;
    gdcm::DataSet& ds = reader.GetFile().GetDataSet();
    gdcm::UIDGenerator uid;
    MorvaneTest::PutString(ds, 0x0008, 0x0018, gdcm::VR::UI, uid.Generate());
    edit(ds);
    gdcm::Writer writer;
    writer.SetFile(reader.GetFile());
    writer.SetFileName(target.c_str());
    ASSERT_TRUE(writer.Write()) << target;
}

// A folder holding the GE series (linked) and whatever a test adds.
struct Folder {
    MorvaneTest::TempDir dir;
    Folder() {
        for (const fs::path& file : geFiles()) fs::create_symlink(file, dir.path() / file.filename());
    }
    fs::path path(const std::string& name) const { return dir.path() / name; }
};

struct Load {
    LoadVolume volume;
    bool ok = false;
    MorvaneTest::CapturedLog log;
    PatientAxes axes{};
    bool hasAxes = false;
};

// Loads the folder as the scene does (listing, then the series reader) and reads
// its axes as the quick start does.
std::unique_ptr<Load> load(const std::string& folder) {
    auto out = std::make_unique<Load>();
    uint3 resolution{};
    float3 spacing{};
    std::unique_ptr<float[]> data;
    out->log = MorvaneTest::CaptureLog([&] {
        out->ok = listDicomFilesFloat(out->volume, folder, resolution, spacing, data);
        out->hasAxes = readDicomSeriesAxes(folder, out->axes);
    });
    out->volume.m_OriginalData = std::move(data);
    return out;
}

// The same volume, voxel for voxel, spacing, geometry and upright placement.
void expectSameSeries(const Load& got, const Load& expected) {
    ASSERT_TRUE(got.ok) << got.log.text;
    ASSERT_TRUE(expected.ok) << expected.log.text;
    const LoadVolume& a = got.volume;
    const LoadVolume& b = expected.volume;
    ASSERT_EQ(a.m_Resolution.x, b.m_Resolution.x);
    ASSERT_EQ(a.m_Resolution.y, b.m_Resolution.y);
    ASSERT_EQ(a.m_Resolution.z, b.m_Resolution.z);
    EXPECT_EQ(a.m_Spacing.x, b.m_Spacing.x);
    EXPECT_EQ(a.m_Spacing.y, b.m_Spacing.y);
    EXPECT_EQ(a.m_Spacing.z, b.m_Spacing.z);
    EXPECT_TRUE(std::equal(a.m_OriginalData.get(), a.m_OriginalData.get() + voxelCount(a.m_Resolution),
                           b.m_OriginalData.get()));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a.m_PatientOrigin[i], b.m_PatientOrigin[i]);
        EXPECT_EQ(a.m_PatientAxes.z[i], b.m_PatientAxes.z[i]);
    }
    // The quick start's axes are those of the slices the reader kept.
    ASSERT_TRUE(got.hasAxes);
    ASSERT_TRUE(expected.hasAxes);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got.axes.x[i], a.m_PatientAxes.x[i]);
        EXPECT_EQ(got.axes.y[i], a.m_PatientAxes.y[i]);
        EXPECT_EQ(got.axes.z[i], a.m_PatientAxes.z[i]);
    }
    const VolumePose placed = uprightPlacement(got.axes);
    const VolumePose alone = uprightPlacement(expected.axes);
    EXPECT_EQ(placed.permute.x, alone.permute.x);
    EXPECT_EQ(placed.permute.y, alone.permute.y);
    EXPECT_EQ(placed.flip.x, alone.flip.x);
    EXPECT_EQ(placed.flip.y, alone.flip.y);
    EXPECT_EQ(placed.flip.z, alone.flip.z);
    EXPECT_EQ(placed.rotateXY.x, alone.rotateXY.x);
    EXPECT_EQ(placed.rotateXY.y, alone.rotateXY.y);
}

}  // namespace

// A sagittal and a coronal localizer (another series, another pixel spacing, the
// same number of rows and columns), named to sort first and last: the folder
// loads as the series alone, and each localizer gets a line.
TEST(DicomFolder, LocalizersBesideTheSeriesAreLeftOut) {
    MORVANE_REQUIRE_SHARED_DATA();
    const std::vector<fs::path> files = geFiles();
    ASSERT_EQ(files.size(), 28u);
    Folder folder;
    const auto localizer = [&](const char* name, const char* orientation) {
        copyEdited(files[13], folder.path(name), [&](gdcm::DataSet& ds) {
            MorvaneTest::PutString(ds, 0x0008, 0x0008, gdcm::VR::CS, "ORIGINAL\\PRIMARY\\LOCALIZER");
            MorvaneTest::PutString(ds, 0x0020, 0x000e, gdcm::VR::UI, "1.2.826.0.1.3680043.9.4245.1");
            MorvaneTest::PutString(ds, 0x0020, 0x0037, gdcm::VR::DS, orientation);
            MorvaneTest::PutString(ds, 0x0020, 0x0032, gdcm::VR::DS, "-250\\-250\\150");
            MorvaneTest::PutString(ds, 0x0028, 0x0030, gdcm::VR::DS, "0.9765625\\0.9765625");
        });
        return folder.path(name).string();
    };
    const std::string first = localizer("00_scout.dcm", "0\\1\\0\\0\\0\\-1");
    const std::string last = localizer("zz_scout.dcm", "1\\0\\0\\0\\0\\-1");

    const auto alone = load(MorvaneTest::SharedData("ct_ge_head_tilt"));
    const auto mixed = load(folder.dir.path().string());
    expectSameSeries(*mixed, *alone);
    EXPECT_EQ(mixed->volume.m_Resolution.z, 55u);  // the 28 slices resampled
    for (const std::string& scout : {first, last}) {
        EXPECT_EQ(MorvaneTest::CountOf(mixed->log.text, "Localizer image left out of the series: File [" + scout + "]."),
                  1u)
            << mixed->log.text;
    }
    // Nothing else is said of them (no spacing or orientation complaints).
    EXPECT_EQ(MorvaneTest::CountOf(mixed->log.text, "scout.dcm"), 2u) << mixed->log.text;
}

// A second, smaller series of the same scan (ten images of another Series
// Instance UID) beside it: the series most images belong to is read.
TEST(DicomFolder, ASecondSmallerSeriesIsLeftOut) {
    MORVANE_REQUIRE_SHARED_DATA();
    const std::vector<fs::path> files = geFiles();
    ASSERT_EQ(files.size(), 28u);
    Folder folder;
    for (size_t k = 4; k < 14; ++k) {
        copyEdited(files[k], folder.path("r" + files[k].filename().string()), [](gdcm::DataSet& ds) {
            MorvaneTest::PutString(ds, 0x0020, 0x000e, gdcm::VR::UI, "1.2.826.0.1.3680043.9.4245.2");
        });
    }
    const auto alone = load(MorvaneTest::SharedData("ct_ge_head_tilt"));
    const auto mixed = load(folder.dir.path().string());
    expectSameSeries(*mixed, *alone);
    EXPECT_EQ(MorvaneTest::CountOf(mixed->log.text, "Image of another series (1.2.826.0.1.3680043.9.4245.2) left out"),
              10u)
        << mixed->log.text;
}

// Slice Thickness is an element an export may leave empty. The series with 0.7 mm
// pixels and no thickness loads with 0.7 mm pixels and the same voxels as with
// its thickness: the slice spacing comes from the positions, and the tilt's shift
// is put in pixels of 0.7 mm (48.21 mm, 69 rows: the grid grows to 581 rows).
TEST(DicomFolder, AnEmptySliceThicknessLeavesThePixelSpacing) {
    MORVANE_REQUIRE_SHARED_DATA();
    MorvaneTest::TempDir withThickness, withoutThickness;
    for (const fs::path& file : geFiles()) {
        copyEdited(file, withThickness.path() / file.filename(), [](gdcm::DataSet& ds) {
            MorvaneTest::PutString(ds, 0x0028, 0x0030, gdcm::VR::DS, "0.7\\0.7");
        });
        copyEdited(file, withoutThickness.path() / file.filename(), [](gdcm::DataSet& ds) {
            MorvaneTest::PutString(ds, 0x0028, 0x0030, gdcm::VR::DS, "0.7\\0.7");
            MorvaneTest::PutString(ds, 0x0018, 0x0050, gdcm::VR::DS, "");
        });
    }
    const auto expected = load(withThickness.path().string());
    const auto got = load(withoutThickness.path().string());
    expectSameSeries(*got, *expected);
    EXPECT_FLOAT_EQ(got->volume.m_Spacing.x, 0.7f);
    EXPECT_FLOAT_EQ(got->volume.m_Spacing.y, 0.7f);
    EXPECT_NEAR(got->volume.m_Spacing.z, (13 * 4.002 + 1.081 + 13 * 6.999) / 54.0, 2e-3);
    EXPECT_EQ(got->volume.m_Resolution.y, 512u + 69u);
    EXPECT_EQ(got->log.text.find("The spacing of the image cannot be 0."), std::string::npos) << got->log.text;
}
