// The volume-data tool's processing dock on the shared CT series and the raw head
// volume, driven through its buttons as a user does.
#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "MorvaneGUI/Tool_MedicalImage/ProcessVolumeDockWidget.h"
#include "MorvaneGUI/Tool_MedicalImage/VolumeDataPresentDockWidget.h"
#include "MorvaneGUI/Utility/Utility.h"
#include "VolumeToolTestSupport.h"
#include "support/LogCapture.h"

using namespace MorvaneGUI;
using MorvaneTest::ShownBox;
using MorvaneTest::TreeValue;
namespace fs = std::filesystem;

namespace {

class ProcessVolumeRealDataTest : public ::testing::Test {
protected:
    // Sets the input folder, then clicks Read Dicoms inside CaptureLog, so the log lines the load
    // writes go to the capture.
    void readDicoms(const std::string& folder) {
        dock.m_InputDirSetter->m_LineEdit.setText(QString::fromStdString(folder));
        MorvaneTest::CaptureLog([&] { dock.m_ReadDicomsButton->click(); });
    }
    // Looks the row up in the present dock's tree. That tree is filled through the global status
    // object, not by a direct link to the processing dock. It gives nullopt when the group or row
    // is missing, so a comparison with a string fails instead of reading a missing item.
    std::optional<std::string> row(const std::string& group, const std::string& name) const {
        return TreeValue(*present.m_DataTree, group, name);
    }

    // The members are built in declaration order, so the temporary folder and the box recorder
    // exist before either dock.
    MorvaneTest::TempDir temp;
    MorvaneTest::BoxRecorder recorder;
    VolumeDataPresentDockWidget present;
    ProcessVolumeDockWidget dock;
};

}  // namespace

// One DICOM read, then statistics, then a PNG export, all on one loaded volume.
TEST_F(ProcessVolumeRealDataTest, CtSeriesLoadsShowsItsRangeAndExportsEverySlice) {
    MORVANE_REQUIRE_SHARED_DATA();
    readDicoms(MorvaneTest::SharedData("ct_vhp_male_head_jpegll"));
    // The load shows exactly one info box and no other box.
    EXPECT_EQ(recorder.boxes,
              (std::vector<ShownBox>{{"info", "Load Successfully", "DCM images loaded Successfully."}}));
    EXPECT_EQ(row("Volume Resolution", "Res-X"), "512");
    EXPECT_EQ(row("Volume Resolution", "Res-Y"), "512");
    EXPECT_EQ(row("Volume Resolution", "Res-Z"), "245");
    for (const char* axis : {"Spacing-X", "Spacing-Y", "Spacing-Z"}) EXPECT_EQ(row("Voxel Spacing", axis), "1");

    recorder.boxes.clear();
    // The statistics step shows no message box; its results appear only as tree rows.
    dock.m_GetStatisticsButton->click();
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_EQ(row("Volume Statistics", "Intensity-Max"), "3617");
    EXPECT_EQ(row("Volume Statistics", "Intensity-Min"), "-1024");
    // Without a mask the tree holds a "No Mask" row with an empty value, and a mask count of 0.
    EXPECT_EQ(row("Volume Mask", "No Mask"), "");
    EXPECT_EQ(row("Volume Mask", "Mask Count"), "0");
    // Each slice spin box runs from 0 to the resolution minus one: 512 gives 511 and 245 gives
    // 244.
    const int lasts[3] = {511, 511, 244};
    for (size_t axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(dock.m_SliceSetters[axis]->m_SpinBox.minimum(), 0);
        EXPECT_EQ(dock.m_SliceSetters[axis]->m_SpinBox.maximum(), lasts[axis]);
    }

    // Every Z slice as a PNG picture.
    const fs::path out = temp.path() / "pngs";
    dock.m_OutputDirSetter->m_LineEdit.setText(QString::fromStdString(out.string()));
    recorder.boxes.clear();
    // One PNG is written per Z slice, named sample-[i].png. With 245 slices that is sample-[0] to
    // sample-[244].
    dock.m_WritePngsButton->click();
    EXPECT_EQ(recorder.boxes, (std::vector<ShownBox>{{"info", "Save Successfully", "Pngs saved Successfully."}}));
    size_t files = 0;
    // Only regular files are counted, so a subfolder would not change the total.
    for (const auto& entry : fs::directory_iterator(out)) files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 245u);
    EXPECT_TRUE(fs::exists(out / "sample-[0].png"));
    EXPECT_TRUE(fs::exists(out / "sample-[244].png"));
    // The middle slice (122 of 0..244) has the X-Y size of 512 by 512.
    EXPECT_EQ(QImage(QString::fromStdString((out / "sample-[122].png").string())).size(), QSize(512, 512));
}

TEST_F(ProcessVolumeRealDataTest, TiltedSeriesReadsTheSameWithATrailingSlash) {
    MORVANE_REQUIRE_SHARED_DATA();
    const std::string folder = MorvaneTest::SharedData("ct_ge_head_tilt");
    readDicoms(folder);
    // ASSERT, because the rest of the test reads the loaded buffer.
    ASSERT_TRUE(dock.m_DataLoaded);
    EXPECT_EQ(row("Voxel Spacing", "Spacing-X"), "0.488281");
    const uint3 resolution = dock.m_LoadVolume.m_Resolution;
    // Widening to size_t before the multiply keeps the voxel count from wrapping in 32-bit
    // arithmetic on large volumes.
    const size_t count = size_t{resolution.x} * resolution.y * resolution.z;
    // The voxels are copied, because the second read refills m_LoadVolume.
    const std::vector<float> first(dock.m_LoadVolume.m_OriginalData.get(),
                                   dock.m_LoadVolume.m_OriginalData.get() + count);

    recorder.boxes.clear();
    readDicoms(folder + "/");
    EXPECT_EQ(recorder.boxes,
              (std::vector<ShownBox>{{"info", "Load Successfully", "DCM images loaded Successfully."}}));
    EXPECT_EQ(row("Voxel Spacing", "Spacing-X"), "0.488281");
    // Z must match before std::equal reads `count` values from the new buffer.
    ASSERT_EQ(dock.m_LoadVolume.m_Resolution.z, resolution.z);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), dock.m_LoadVolume.m_OriginalData.get()));
}

// Slice files whose names lack .dcm give an error box and leave no volume loaded.
TEST_F(ProcessVolumeRealDataTest, SliceFilesWithoutDcmNamesAreNoSeries) {
    MORVANE_REQUIRE_SHARED_DATA();
    readDicoms(MorvaneTest::SharedData("raw_vtk_headsq/original_slices"));
    EXPECT_EQ(recorder.boxes, (std::vector<ShownBox>{{"error", "Input Error", "No .dcm file exists"}}));
    EXPECT_FALSE(dock.m_DataLoaded);
}

TEST_F(ProcessVolumeRealDataTest, RawHeadVolumeThroughItsInfoHeader) {
    MORVANE_REQUIRE_SHARED_DATA();
    // Puts the shared raw file beside the header, under the name its "data" line gives.
    fs::create_symlink(MorvaneTest::SharedData("raw_vtk_headsq/headsq_64x64x93_int16le.raw"),
                       temp.path() / "headsq.raw");
    // The header describes a 64 by 64 by 93 volume of shorts with a spacing of 3.2, 3.2 and 1.5.
    MorvaneTest::WriteFile(temp.file("headsq.info"),
                           "resolution 64 64 93\nspacing 3.2 3.2 1.5\ndataformat short\ndata headsq.raw\n");
    dock.m_InputFileSetter->m_LineEdit.setText(QString::fromStdString(temp.file("headsq.info")));
    MorvaneTest::CaptureLog([&] {
        dock.m_ReadRawDataButton->click();
        dock.m_GetStatisticsButton->click();
    });
    // Only the load's box is shown; the statistics click adds none.
    EXPECT_EQ(recorder.boxes, (std::vector<ShownBox>{{"info", "Load Successfully", "Volume loaded Successfully."}}));
    EXPECT_EQ(row("Volume Resolution", "Res-X"), "64");
    EXPECT_EQ(row("Volume Resolution", "Res-Y"), "64");
    EXPECT_EQ(row("Volume Resolution", "Res-Z"), "93");
    EXPECT_EQ(row("Voxel Spacing", "Spacing-X"), "3.2");
    EXPECT_EQ(row("Voxel Spacing", "Spacing-Z"), "1.5");
    EXPECT_EQ(row("Volume Statistics", "Intensity-Min"), "0");
    EXPECT_EQ(row("Volume Statistics", "Intensity-Max"), "3926");
    // The Z spin box ends at 92, which is 93 slices minus one.
    EXPECT_EQ(dock.m_SliceSetters[2]->m_SpinBox.maximum(), 92);
}
