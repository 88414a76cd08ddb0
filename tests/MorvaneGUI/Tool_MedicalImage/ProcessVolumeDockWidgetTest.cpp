// The volume-data tool's processing dock on small generated volumes: which
// controls the user can reach, the refusals, reading and statistics, the slice
// redraws, clamp and fusion, and the raw, PNG and description outputs.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QImage>
#include <QObject>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Utility/ScopedWorkingDirectory.h"
#include "MorvaneGUI/Tool_MedicalImage/ProcessVolumeDockWidget.h"
#include "MorvaneGUI/Tool_MedicalImage/VolumeDataPresentDockWidget.h"
#include "MorvaneGUI/Utility/Utility.h"
#include "VolumeToolTestSupport.h"
#include "support/ControlListing.h"
#include "support/LogCapture.h"

using namespace MorvaneGUI;
using MorvaneTest::BoxRecorder;
using MorvaneTest::ShownBox;
using MorvaneTest::TreeValue;
namespace fs = std::filesystem;

// Records the folders the dock hands to the desktop.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Each URL handed over, in order of arrival.
    std::vector<QUrl> urls;
public slots:
    // setUrlHandler calls the handler by member name, so this has to be a slot; hence Q_OBJECT and
    // the moc include at the end of the file.
    void open(const QUrl& url) { urls.push_back(url); }
};

namespace {

// 6 × 48 × 5 voxels of value x + 6·y + 300·z (0 … 1487), spacing 0.5 × 0.5 × 1,
// with a mask of three labels (0, 1, 2) by x.
MorvaneTest::RawVolumeFixture SmallVolume(bool withMask) {
    // x / 2 maps columns 0-1, 2-3 and 4-5 to labels 0, 1 and 2. The largest value is 5 + 6·47 +
    // 300·4 = 1487.
    MorvaneTest::RawVolumeFixture volume;
    volume.resolution = uint3{6, 48, 5};
    volume.spacing = float3{0.5f, 0.5f, 1.0f};
    volume.value = [](uint32_t x, uint32_t y, uint32_t z) { return static_cast<int16_t>(x + 6 * y + 300 * z); };
    if (withMask) volume.mask = [](uint32_t x, uint32_t, uint32_t) { return static_cast<uint8_t>(x / 2); };
    return volume;
}

// The whole file as a string, for byte-for-byte comparisons before and after a refused write.
std::string ReadBytes(const fs::path& path) { return MorvaneTest::ReadFile(path.string()); }

}  // namespace

// Each test gets a fresh temp folder, recorders, present dock and processing dock. Members are
// built in declaration order, so the box and URL recorders exist before the dock and are destroyed
// after it.
class ProcessVolumeDockTest : public ::testing::Test {
protected:
    // Every image the dock hands to its view is recorded in sent. File URLs go to opened instead
    // of the desktop, so a refused write that shows its folder opens nothing.
    void SetUp() override {
        MorvaneTest::RecordSentImages(dock, sent);
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    }
    // The handler points at this fixture's recorder, which is destroyed with the test, so it is
    // removed here.
    void TearDown() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    // Every control that waits for statistics, as the user can reach it.
    std::vector<QWidget*> gatedControls() const {
        // The controls listed by name, plus every axis radio, slice setter and format radio.
        std::vector<QWidget*> controls{dock.m_DataRangeSetter, dock.m_Mode0Radio, dock.m_Mode1Radio,
                                       dock.m_ActiveMaskRadio, dock.m_InactiveMaskRadio, dock.m_OutputDirSetter,
                                       dock.m_OutputFileSetter, dock.m_WriteOriginalRawButton,
                                       dock.m_WriteProcessedRawButton, dock.m_WritePngsButton,
                                       dock.m_WriteTransparentButton, dock.m_WriteXmlButton, dock.m_WriteXmlMaskButton};
        for (QRadioButton* radio : dock.m_AxisRadios) controls.push_back(radio);
        for (IntSetter* setter : dock.m_SliceSetters) controls.push_back(setter);
        for (QRadioButton* radio : dock.m_FormatRadios) controls.push_back(radio);
        return controls;
    }
    // How many of them are enabled.
    size_t reachableGated() const {
        // Tests compare this with 0 (all closed) or with gatedControls().size() (all open).
        size_t n = 0;
        for (const QWidget* control : gatedControls()) n += control->isEnabled() ? 1 : 0;
        return n;
    }
    // The controls that stay enabled throughout.
    bool alwaysReachableEnabled() const {
        for (const QWidget* control :
             std::vector<const QWidget*>{dock.m_InputDirSetter, dock.m_ReadDicomsButton, dock.m_InputFileSetter,
                                         dock.m_ReadRawDataButton, dock.m_GetStatisticsButton, dock.m_ClampButton,
                                         dock.m_MaskFusionButton}) {
            // Returns at the first disabled control.
            if (!control->isEnabled()) return false;
        }
        return true;
    }

    std::string writeVolume(bool withMask, const std::string& header = "vol.info") {
        // Writes the raw data and its header into the temp folder and returns the header's path,
        // which is what readRaw takes.
        return SmallVolume(withMask).write(temp.path(), "vol", header);
    }
    void setOutput(const std::string& folder, const std::string& name = "sample") {
        dock.m_OutputDirSetter->m_LineEdit.setText(QString::fromStdString(folder));
        dock.m_OutputFileSetter->m_LineEdit.setText(QString::fromStdString(name));
    }
    void readRaw(const std::string& header) {
        // Reading goes through the button, as a user would.
        dock.m_InputFileSetter->m_LineEdit.setText(QString::fromStdString(header));
        dock.m_ReadRawDataButton->click();
    }
    // Reads the header and computes statistics; the boxes and images so far are forgotten.
    void loadWithStatistics(const std::string& header) {
        readRaw(header);
        dock.m_GetStatisticsButton->click();
        // On failure this ASSERT ends only this helper; the calling test goes on.
        ASSERT_TRUE(dock.m_StatisticsComputed);
        // Clearing the records here means later checks see only what their own step produced.
        recorder.boxes.clear();
        sent.clear();
    }

    MorvaneTest::TempDir temp;
    BoxRecorder recorder;
    UrlRecorder opened;
    VolumeDataPresentDockWidget present;
    ProcessVolumeDockWidget dock;
    std::vector<MorvaneTest::SentImage> sent;
};

TEST_F(ProcessVolumeDockTest, StartsWaitingForDataWithTheDefaultChoices) {
    std::vector<std::string> lines;
    MorvaneTest::ListControls(dock.m_Layout, lines);
    // Labels and their radio buttons ("(o)" checked) follow each other.
    const std::vector<std::string> expected = {
        "== Input Paths", "Input Dir ''", "[Read Dicoms]", "Input File Path ''", "[Read RawData]",
        "== Process", "[Get Statistics]", "DataRange -1000..1000 step 1 = -1000..1000",
        "== Select Axis", "Axis-X", "( )", "Axis-Y", "( )", "Axis-Z", "(o)",
        "== Display Mode", "Mode 0", "(o)", "Mode 1", "( )", "Active Mask", "( )", "Inactive Mask", "(o)",
        "== Slice Select", "X-axis 0..256 step 1 = 0", "Y-axis 0..256 step 1 = 0", "Z-axis 0..256 step 1 = 0",
        "== Process Data", "[Clamp] 0,0", "[MaskFusion] 0,1",
        "== Output Paths",
        "== Output Format", "Char", "( )", "UChar", "( )", "Short", "( )", "UShort", "( )",
                            "Int", "( )", "UInt", "( )", "Float", "(o)", "Origin", "( )",
        "Output Dir 'Save/VolumeData'", "Output File Path 'sample'",
        "[Write Original Data to Raw] 0,0", "[Write Processed Data to Raw] 0,1",
        "[Write to PNGs] 1,0", "[Write to Transparent] 1,1",
        "[Write to Xml Format] 2,0", "[Write to Xml Format with Mask] 2,1",
    };
    // The start-up ranges, -1000..1000 for the data and 0..256 for each slice, stand until
    // statistics replace them. Z, Mode 0, Inactive Mask and Float start checked.
    EXPECT_EQ(lines, expected);
    // Before any data every gated control is closed, while reading, statistics, clamp and fusion
    // stay open.
    EXPECT_EQ(reachableGated(), 0u);
    EXPECT_TRUE(alwaysReachableEnabled());
    // Float matches the checked format radio.
    EXPECT_EQ(dock.outputStorageType(), MorvaneAlgorithm::StorageType::Float);
    EXPECT_FALSE(dock.m_DataLoaded || dock.m_StatisticsComputed || dock.m_UseMask);
}

TEST_F(ProcessVolumeDockTest, RefusalsShowTheirBoxAndChangeNothing) {
    const fs::path noDcm = temp.path() / "no-dcm";
    // The folder holds a directory named folder.dcm, a .txt file and a link to a real .dcm outside
    // it. None of them counts as a regular .dcm file, so the read is refused.
    fs::create_directories(noDcm / "folder.dcm");
    MorvaneTest::WriteFile((noDcm / "notes.txt").string(), "x");
    MorvaneTest::WriteFile((temp.path() / "real.dcm").string(), "x");
    fs::create_symlink(temp.path() / "real.dcm", noDcm / "link.dcm");  // links are not listed
    // A refused step must not create this folder; the loop checks this after every case.
    const std::string out = (temp.path() / "out").string();

    struct Case {
        const char* what;
        std::function<void()> act;
        ShownBox box;
        std::vector<std::string> logged;
    };
    // Never created. It serves as a missing folder and, with .info added, as a missing header.
    const std::string missing = (temp.path() / "missing").string();
    // Read RawData accepts only a header path, so the .raw file itself is refused by suffix. A
    // missing header reports the same text as a missing folder.
    const Case cases[] = {
        {"Read Dicoms, folder missing",
         [&] {
             dock.m_InputDirSetter->m_LineEdit.setText(QString::fromStdString(missing));
             dock.m_ReadDicomsButton->click();
         },
         {"error", "Input Error", "Input Folder does not exist."},
         {"Fatal: Dir does not exist!"}},
        {"Read Dicoms, folder empty text",
         [&] {
             // Empty text is refused like a missing folder.
             dock.m_InputDirSetter->m_LineEdit.clear();
             dock.m_ReadDicomsButton->click();
         },
         {"error", "Input Error", "Input Folder does not exist."},
         {"Fatal: Dir does not exist!"}},
        {"Read Dicoms, no regular .dcm file",
         [&] {
             dock.m_InputDirSetter->m_LineEdit.setText(QString::fromStdString(noDcm.string()));
             dock.m_ReadDicomsButton->click();
         },
         {"error", "Input Error", "No .dcm file exists"},
         {"No .dcm file exists"}},
        {"Read RawData, a .raw path",
         [&] { readRaw((temp.path() / "vol.raw").string()); },
         {"error", "Input Error", "Suffix does not meet the requirements for input files."},
         {"Suffix does not meet the requirements for input files."}},
        {"Read RawData, header missing",
         [&] { readRaw(missing + ".info"); },
         {"error", "Input Error", "Input Folder does not exist."},
         {"Input Folder does not exist."}},
        {"Get Statistics before a read",
         [&] { dock.m_GetStatisticsButton->click(); },
         {"error", "Process Error", "Not loaded the data available for processing."},
         {"Not loaded the data available for processing."}},
        {"raw output before a read",
         [&] {
             // The output buttons are still disabled, and clicking a disabled button does nothing,
             // so these cases call the slots directly to reach the slots' own checks.
             setOutput(out);
             dock.onSaveOriginalRawData();
         },
         {"error", "Save Error", "Not loaded the data."},
         {"Not loaded the data."}},
        {"processed raw output before a read",
         [&] {
             setOutput(out);
             dock.onSaveProcessedRawData();
         },
         {"error", "Save Error", "Not loaded the data."},
         {"Not loaded the data."}},
        {"PNG output before a read",
         [&] {
             setOutput(out);
             dock.onSaveToPngs();
         },
         {"error", "Save Error", "Not loaded the data."},
         {"Not loaded the data."}},
        {"description before a read",
         [&] {
             setOutput(out);
             dock.onSaveXmlFormat();
         },
         {"error", "Save Error", "Not loaded the data."},
         {"Not loaded the data."}},
    };
    // All cases share one dock, so each one also proves the previous refusal left it closed and
    // empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder.boxes.clear();
        const MorvaneTest::CapturedLog log = MorvaneTest::CaptureLog([&] { c.act(); });
        // Exactly one box per refusal.
        EXPECT_EQ(recorder.boxes, std::vector<ShownBox>{c.box});
        // The logged text can differ from the box, as it does for the missing Dicom folder.
        EXPECT_EQ(log.guiErrors, c.logged);
        EXPECT_TRUE(sent.empty());
        EXPECT_EQ(reachableGated(), 0u);
        EXPECT_TRUE(alwaysReachableEnabled());
        EXPECT_FALSE(dock.m_DataLoaded || dock.m_StatisticsComputed);
        EXPECT_FALSE(fs::exists(out)) << "a refused step created the output folder";
        EXPECT_EQ(present.m_DataTree->topLevelItemCount(), 0);
    }
}

TEST_F(ProcessVolumeDockTest, OutputsThatNeedStatisticsRefuseWithoutThem) {
    // The data is loaded but has no statistics. These three outputs need statistics; the raw
    // outputs are not in this list.
    readRaw(writeVolume(false));
    ASSERT_TRUE(dock.m_DataLoaded);
    setOutput((temp.path() / "out").string());
    // The buttons are still disabled here, so the slots are called through member pointers
    // instead.
    for (auto slot : {&ProcessVolumeDockWidget::onSaveToPngs, &ProcessVolumeDockWidget::onSaveToTransparentPngs,
                      &ProcessVolumeDockWidget::onSaveXmlFormat}) {
        recorder.boxes.clear();
        const MorvaneTest::CapturedLog log = MorvaneTest::CaptureLog([&] { (dock.*slot)(); });
        EXPECT_EQ(recorder.boxes, (std::vector<ShownBox>{{"error", "Save Error", "Not processed the data."}}));
        EXPECT_EQ(log.guiErrors, std::vector<std::string>{"Not processed the data."});
    }
    // Even after three refusals no output folder exists.
    EXPECT_FALSE(fs::exists(temp.path() / "out"));
}

TEST_F(ProcessVolumeDockTest, ReadingThenStatisticsPublishesTheVolumeAndOpensTheControls) {
    // A header named in capitals is accepted.
    const std::string header = writeVolume(false, "vol.INFO");
    // The suffix check ignores case, so .INFO is accepted.
    readRaw(header);
    EXPECT_EQ(recorder.boxes, (std::vector<ShownBox>{{"info", "Load Successfully", "Volume loaded Successfully."}}));
    ASSERT_EQ(sent.size(), 1u);
    // The first image sent is a null pointer, released before the read.
    EXPECT_EQ(sent[0].pointer, nullptr) << "the view lets go of the old buffer before the read";
    EXPECT_EQ(sent[0].channels, 4);
    EXPECT_TRUE(dock.m_DataLoaded);
    EXPECT_FALSE(dock.m_StatisticsComputed);
    EXPECT_EQ(reachableGated(), 0u);
    const DataTreeWidget& tree = *present.m_DataTree;
    EXPECT_EQ(TreeValue(tree, "Volume Resolution", "Res-X"), "6");
    EXPECT_EQ(TreeValue(tree, "Volume Resolution", "Res-Y"), "48");
    EXPECT_EQ(TreeValue(tree, "Volume Resolution", "Res-Z"), "5");
    EXPECT_EQ(TreeValue(tree, "Voxel Spacing", "Spacing-X"), "0.5");
    EXPECT_EQ(TreeValue(tree, "Voxel Spacing", "Spacing-Z"), "1");

    recorder.boxes.clear();
    dock.m_GetStatisticsButton->click();
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_TRUE(dock.m_StatisticsComputed);
    // Statistics open every gated control at once.
    EXPECT_EQ(reachableGated(), gatedControls().size());
    EXPECT_EQ(TreeValue(tree, "Volume Statistics", "Intensity-Max"), "1487");
    EXPECT_EQ(TreeValue(tree, "Volume Statistics", "Intensity-Min"), "0");
    // With no mask the dock publishes a No Mask row with an empty value and a count of 0.
    EXPECT_EQ(TreeValue(tree, "Volume Mask", "No Mask"), "");
    EXPECT_EQ(TreeValue(tree, "Volume Mask", "Mask Count"), "0");
    // Each slice setter ends at its resolution minus one: 6, 48 and 5 voxels give 5, 47 and 4.
    const int lasts[3] = {5, 47, 4};
    for (int axis = 0; axis < 3; ++axis) {
        const IntSetter& setter = *dock.m_SliceSetters[static_cast<size_t>(axis)];
        EXPECT_EQ(setter.m_SpinBox.minimum(), 0);
        EXPECT_EQ(setter.m_SpinBox.maximum(), lasts[axis]);
        EXPECT_EQ(setter.m_Value, 0);
    }
    // The range setter spans the data's own min and max, with both handles at the ends.
    EXPECT_EQ(dock.m_DataRangeSetter->m_Minimum, 0.0f);
    EXPECT_EQ(dock.m_DataRangeSetter->m_Maximum, 1487.0f);
    EXPECT_EQ(dock.m_DataRangeSetter->m_LowerValue, 0.0f);
    EXPECT_EQ(dock.m_DataRangeSetter->m_UpperValue, 1487.0f);

    // The view ends on Z slice 0 over the whole value range.
    ASSERT_FALSE(sent.empty());
    const MorvaneTest::SentImage& shown = sent.back();
    EXPECT_EQ(shown.pointer, dock.m_LoadVolume.m_Image.get());
    // Z slices run X across and Y down: 6 x 48 pixels covering 6 · 0.5 = 3 by 48 · 0.5 = 24 units.
    EXPECT_EQ(shown.width, 6);
    EXPECT_EQ(shown.height, 48);
    EXPECT_EQ(shown.channels, 4);
    EXPECT_FLOAT_EQ(shown.realWidth, 3.0f);
    EXPECT_FLOAT_EQ(shown.realHeight, 24.0f);
    // Axis index 2 is Z: slice 0, no clipping above, the full range and no mask.
    EXPECT_EQ(shown.pixels, MorvaneTest::ExpectedSlice(header, 2, 0, false, 0.0f, 1487.0f, false));

    // The next read closes the controls again and empties the tree before its rows.
    sent.clear();
    // Reading again first sends a null buffer, then closes the gated controls and drops the
    // statistics rows, while the resolution rows return.
    readRaw(header);
    EXPECT_EQ(reachableGated(), 0u);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front().pointer, nullptr);
    EXPECT_EQ(TreeValue(tree, "Volume Statistics", "Intensity-Max"), std::nullopt);
    EXPECT_EQ(TreeValue(tree, "Volume Resolution", "Res-Y"), "48");
}

TEST_F(ProcessVolumeDockTest, MaskLabelsArePublished) {
    // Labels 0, 1 and 2 give a count of 3 and a Has Mask row in place of No Mask.
    loadWithStatistics(writeVolume(true));
    EXPECT_EQ(TreeValue(*present.m_DataTree, "Volume Mask", "Has Mask"), "");
    EXPECT_EQ(TreeValue(*present.m_DataTree, "Volume Mask", "Mask Count"), "3");
    EXPECT_EQ(TreeValue(*present.m_DataTree, "Volume Mask", "No Mask"), std::nullopt);
}

TEST_F(ProcessVolumeDockTest, EachControlRedrawsTheSelectedSlice) {
    const std::string header = writeVolume(true);
    loadWithStatistics(header);

    // Applied in order; each step either redraws with these arguments or sends nothing.
    struct Expect {
        int axis;
        unsigned slice;
        bool clipAbove;
        float lower;
        float upper;
        bool mask;
    };
    struct Step {
        const char* what;
        std::function<void(ProcessVolumeDockWidget&)> act;
        // Empty when the step must send nothing.
        std::optional<Expect> redraw;
    };
    // Statistics leave Z slice 0 shown. A slice setter for an axis that is not shown stores its
    // value without redrawing, and choosing that axis later shows the stored slice (X 3, Z 2).
    // Mode 1 turns on clipping above, Active Mask turns on the mask, and range changes redraw with
    // the new bounds.
    const Step steps[] = {
        {"Axis-Y", [](auto& d) { d.m_AxisRadios[1]->click(); }, Expect{1, 0, false, 0, 1487, false}},
        {"Y-axis to 40", [](auto& d) { d.m_SliceSetters[1]->m_SpinBox.setValue(40); },
         Expect{1, 40, false, 0, 1487, false}},
        {"X-axis while Y is shown", [](auto& d) { d.m_SliceSetters[0]->m_SpinBox.setValue(3); }, std::nullopt},
        {"Z-axis while Y is shown", [](auto& d) { d.m_SliceSetters[2]->m_SpinBox.setValue(2); }, std::nullopt},
        {"DataRange lower", [](auto& d) { d.m_DataRangeSetter->m_LowerSpinBox.setValue(100); },
         Expect{1, 40, false, 100, 1487, false}},
        {"DataRange upper", [](auto& d) { d.m_DataRangeSetter->m_UpperSpinBox.setValue(900); },
         Expect{1, 40, false, 100, 900, false}},
        {"Mode 1", [](auto& d) { d.m_Mode1Radio->click(); }, Expect{1, 40, true, 100, 900, false}},
        {"Active Mask", [](auto& d) { d.m_ActiveMaskRadio->click(); }, Expect{1, 40, true, 100, 900, true}},
        {"Mode 0", [](auto& d) { d.m_Mode0Radio->click(); }, Expect{1, 40, false, 100, 900, true}},
        {"Inactive Mask", [](auto& d) { d.m_InactiveMaskRadio->click(); }, Expect{1, 40, false, 100, 900, false}},
        {"Axis-X shows the stored X slice", [](auto& d) { d.m_AxisRadios[0]->click(); },
         Expect{0, 3, false, 100, 900, false}},
        {"Axis-Z", [](auto& d) { d.m_AxisRadios[2]->click(); }, Expect{2, 2, false, 100, 900, false}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        sent.clear();
        // No step may show a box.
        step.act(dock);
        EXPECT_TRUE(recorder.boxes.empty());
        if (!step.redraw) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        const Expect& e = *step.redraw;
        ASSERT_EQ(sent.size(), 1u);
        // Every redraw hands over the dock's live slice buffer.
        EXPECT_EQ(sent[0].pointer, dock.m_LoadVolume.m_Image.get());
        EXPECT_EQ(sent[0].pixels,
                  MorvaneTest::ExpectedSlice(header, e.axis, e.slice, e.clipAbove, e.lower, e.upper, e.mask));
    }
    // The Y slices span X across and Z down: 6 × 5 pixels of 3 × 5 physical units.
    dock.m_AxisRadios[1]->click();
    ASSERT_FALSE(sent.empty());
    // Width 6 is X and height 5 is Z; the real sizes are 6 · 0.5 = 3 and 5 · 1 = 5.
    EXPECT_EQ(sent.back().width, 6);
    EXPECT_EQ(sent.back().height, 5);
    EXPECT_FLOAT_EQ(sent.back().realWidth, 3.0f);
    EXPECT_FLOAT_EQ(sent.back().realHeight, 5.0f);
}

// Clamp needs a range wider than one value, and fusion needs a mask. Either way the outcome is
// only a box, and nothing is sent to the view.
TEST_F(ProcessVolumeDockTest, ClampAndFusionReportTheirOutcomeWithoutRedrawing) {
    struct Case {
        const char* what;
        bool withMask;
        float lower;
        float upper;
        void (ProcessVolumeDockWidget::*slot)();
        ShownBox box;
    };
    const Case cases[] = {
        {"clamp", false, 100, 900, &ProcessVolumeDockWidget::onClampData,
         {"info", "Clamp Successfully", "Clamp data correctly."}},
        {"clamp to one value", false, 500, 500, &ProcessVolumeDockWidget::onClampData,
         {"error", "Clamp Error", "Does not Clamp correctly."}},
        {"fusion with a mask", true, 100, 900, &ProcessVolumeDockWidget::onMaskFusionData,
         {"info", "Fusion Successfully", "Fused data with mask correctly."}},
        {"fusion without a mask", false, 100, 900, &ProcessVolumeDockWidget::onMaskFusionData,
         {"error", "Fusion Error", "Does not fused correctly."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case reads a freshly written volume, so an earlier clamp does not carry over.
        loadWithStatistics(writeVolume(c.withMask));
        dock.m_DataRangeSetter->setUpperValue(c.upper);
        dock.m_DataRangeSetter->setLowerValue(c.lower);
        sent.clear();
        // The log is captured only to keep it out of the output.
        MorvaneTest::CaptureLog([&] { (dock.*c.slot)(); });
        EXPECT_EQ(recorder.boxes, std::vector<ShownBox>{c.box});
        EXPECT_TRUE(sent.empty());
    }
}

TEST_F(ProcessVolumeDockTest, ProcessedRawDataRoundTripsAndIsNeverOverwritten) {
    const fs::path out = temp.path() / "out" / "nested";
    loadWithStatistics(writeVolume(false));
    dock.m_DataRangeSetter->setUpperValue(900);
    dock.m_DataRangeSetter->setLowerValue(100);
    // Clamps the loaded data to 100..900 before writing.
    dock.m_ClampButton->click();
    // Index 2 is Short in the format radios' order: Char, UChar, Short, UShort, Int, UInt, Float,
    // Origin.
    dock.m_FormatRadios[2]->click();  // Short
    setOutput(out.string());
    recorder.boxes.clear();
    dock.m_WriteProcessedRawButton->click();
    EXPECT_EQ(recorder.boxes, (std::vector<ShownBox>{{"info", "Save Successfully", "Raw data saved Successfully."}}));
    ASSERT_TRUE(fs::exists(out / "sample.raw"));
    ASSERT_TRUE(fs::exists(out / "sample.info"));
    // Short is two bytes, so 6 · 48 · 5 = 1440 voxels make 2880 bytes.
    EXPECT_EQ(fs::file_size(out / "sample.raw"), 6u * 48u * 5u * 2u);

    // Read back, the clamped range is the data's range.
    loadWithStatistics((out / "sample.info").string());
    // The clamped bounds survive the round trip as the data's own min and max.
    EXPECT_EQ(TreeValue(*present.m_DataTree, "Volume Statistics", "Intensity-Min"), "100");
    EXPECT_EQ(TreeValue(*present.m_DataTree, "Volume Statistics", "Intensity-Max"), "900");

    // A second write of the same name refuses and shows the folder; the files stay.
    const std::string raw = ReadBytes(out / "sample.raw");
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::string fileName;
    };
    // With both files present the header is named. With the header removed, the raw file alone is
    // enough to refuse.
    const Case cases[] = {
        {"header exists", [] {}, "sample.info"},
        {"only the raw file exists", [&] { fs::remove(out / "sample.info"); }, "sample.raw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        recorder.boxes.clear();
        opened.urls.clear();
        const MorvaneTest::CapturedLog log =
            MorvaneTest::CaptureLog([&] { dock.m_WriteOriginalRawButton->click(); });
        EXPECT_EQ(recorder.boxes,
                  (std::vector<ShownBox>{{"error", "Input Folder",
                                          "It is mandatory not to overwrite file with the same name.[" + c.fileName +
                                              "]."}}));
        EXPECT_EQ(log.guiErrors, std::vector<std::string>{
                                     "It is mandatory not to overwrite file with the same name: [" + c.fileName + "]."});
        ASSERT_EQ(opened.urls.size(), 1u);
        // The folder shown is the output folder as an absolute path.
        EXPECT_EQ(fs::path(opened.urls[0].toLocalFile().toStdString()), fs::absolute(out));
        EXPECT_EQ(ReadBytes(out / "sample.raw"), raw);
    }
    // The refused write does not recreate the removed header.
    EXPECT_FALSE(fs::exists(out / "sample.info")) << "the refused write brought the header back";
}

TEST_F(ProcessVolumeDockTest, PngSlicesAlongTheSelectedAxis) {
    // Axis X stays checked from an earlier volume; statistics show Z slice 0
    // (6 × 48 pixels) and the export draws X slices (48 × 5), replacing the slice
    // buffer the view was given.
    const std::string header = writeVolume(false);
    dock.m_AxisRadios[0]->setChecked(true);
    loadWithStatistics(header);
    const fs::path out = temp.path() / "pngs";
    setOutput(out.string());
    dock.m_WritePngsButton->click();
    EXPECT_EQ(recorder.boxes, (std::vector<ShownBox>{{"info", "Save Successfully", "Pngs saved Successfully."}}));
    // One file per X index, sample-[0] to sample-[5], each 48 x 5 with Y across and Z down.
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        QImage png(QString::fromStdString((out / ("sample-[" + std::to_string(i) + "].png")).string()));
        ASSERT_FALSE(png.isNull());
        ASSERT_EQ(png.size(), QSize(48, 5));
        // Converted so the bytes come in R, G, B, A order. A row is 48 · 4 = 192 bytes, a multiple
        // of 4, so rows carry no padding and the first expected.size() bytes are exactly the
        // pixels.
        png.convertTo(QImage::Format_RGBA8888);
        const std::vector<uint8_t> expected = MorvaneTest::ExpectedSlice(header, 0, i, false, 0, 1487, false);
        EXPECT_EQ(std::vector<uint8_t>(png.constBits(), png.constBits() + expected.size()), expected);
    }
    // Exactly six files, with none past the last X index.
    EXPECT_FALSE(fs::exists(out / "sample-[6].png"));
    // The view is handed the live buffer again, whatever the export did to it.
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().pointer, dock.m_LoadVolume.m_Image.get());
    EXPECT_EQ(sent.back().width, static_cast<int>(dock.m_LoadVolume.m_ImageWidth));
    EXPECT_EQ(sent.back().height, static_cast<int>(dock.m_LoadVolume.m_ImageHeight));

    // Transparent slices carry the grey value as alpha, and replace the files.
    recorder.boxes.clear();
    dock.m_WriteTransparentButton->click();
    EXPECT_EQ(recorder.boxes, (std::vector<ShownBox>{{"info", "Save Successfully", "Pngs saved Successfully."}}));
    const QImage transparent(QString::fromStdString((out / "sample-[0].png").string()));
    // Voxel (0, 0, 0) has value 0, so its alpha is 0.
    EXPECT_EQ(qAlpha(transparent.pixel(0, 0)), 0);
    // Pixel (47, 4) of X slice 0 is voxel y 47, z 4, whose value is 6 · 47 + 300 · 4 = 1482 of
    // 1487, so its alpha is near full.
    EXPECT_GT(qAlpha(transparent.pixel(47, 4)), 200);
}

TEST_F(ProcessVolumeDockTest, AFailedPngExportSaysSo) {
    loadWithStatistics(writeVolume(false));
    const fs::path out = temp.path() / "pngs";
    // A folder at that file name makes the second slice's write fail.
    fs::create_directories(out / "sample-[1].png");  // a folder where a slice should go
    setOutput(out.string());
    MorvaneTest::CaptureLog([&] { dock.m_WritePngsButton->click(); });
    // A single error box and no success box.
    EXPECT_EQ(recorder.boxes, (std::vector<ShownBox>{{"error", "Save Error", "Pngs not saved correctly."}}));
}

TEST_F(ProcessVolumeDockTest, VolumeDescriptionFollowsTheChoicesAndIsNeverOverwritten) {
    // The output folder stays at its relative Save/VolumeData default, so the files land in the
    // temp folder.
    MorvaneTest::ScopedWorkingDirectory cwd(temp.path());
    loadWithStatistics(writeVolume(false));
    // The clamp range written into each document: 10 to 1200.5.
    dock.m_DataRangeSetter->setUpperValue(1200.5f);
    dock.m_DataRangeSetter->setLowerValue(10);

    struct Case {
        const char* name;
        int formatRadio;
        const char* datatype;
    };
    // Radio 6 is Float, 7 is Origin and 0 is Char. Origin writes the source's own type, here
    // short.
    const Case cases[] = {{"sample", 6, "float"}, {"origin", 7, "short"}, {"bytes", 0, "char"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dock.m_FormatRadios[static_cast<size_t>(c.formatRadio)]->click();
        dock.m_OutputFileSetter->m_LineEdit.setText(QString::fromLatin1(c.name));
        recorder.boxes.clear();
        dock.m_WriteXmlButton->click();
        EXPECT_EQ(recorder.boxes, (std::vector<ShownBox>{{"info", "Save Successfully", "Xml saved Successfully."}}));

        const fs::path file = temp.path() / "Save" / "VolumeData" / (std::string(c.name) + ".xml");
        QFile xml(QString::fromStdString(file.string()));
        ASSERT_TRUE(xml.open(QIODevice::ReadOnly));
        QDomDocument document;
        ASSERT_TRUE(document.setContent(&xml));
        const QDomElement block = document.documentElement().firstChildElement(QStringLiteral("MedicalVolumeData"));
        const QDomElement dataFile = block.firstChildElement(QStringLiteral("DataFile"));
        // The raw path in the document is fixed and does not follow the output folder.
        EXPECT_EQ(dataFile.attribute(QStringLiteral("filePath")).toStdString(),
                  "SceneGeometry/VolumeData-Medical/" + std::string(c.name) + ".raw");
        EXPECT_EQ(dataFile.attribute(QStringLiteral("datatype")).toStdString(), c.datatype);
        const QDomElement clamp = block.firstChildElement(QStringLiteral("IntensityClamp"));
        EXPECT_EQ(clamp.attribute(QStringLiteral("min")).toStdString(), "10");
        EXPECT_EQ(clamp.attribute(QStringLiteral("max")).toStdString(), "1200.5");
        const QDomElement dim = block.firstChildElement(QStringLiteral("DataDim"));
        EXPECT_EQ(dim.attribute(QStringLiteral("Resolution")).toStdString(), "6,48,5");
        // Spacing is printed with six decimals, unlike the resolution.
        EXPECT_EQ(dim.attribute(QStringLiteral("VoxelSpacing")).toStdString(), "0.500000,0.500000,1.000000");
    }

    // A second write refuses and leaves the first document as it was.
    const fs::path first = temp.path() / "Save" / "VolumeData" / "sample.xml";
    const std::string before = ReadBytes(first);
    dock.m_OutputFileSetter->m_LineEdit.setText(QStringLiteral("sample"));
    // With the range changed to 0, a rewritten document would differ from the first one.
    dock.m_DataRangeSetter->setLowerValue(0);
    recorder.boxes.clear();
    const MorvaneTest::CapturedLog log = MorvaneTest::CaptureLog([&] { dock.m_WriteXmlButton->click(); });
    EXPECT_EQ(recorder.boxes,
              (std::vector<ShownBox>{
                  {"error", "Input Folder", "It is mandatory not to overwrite file with the same name.[sample.xml]."}}));
    EXPECT_EQ(log.guiErrors,
              std::vector<std::string>{"It is mandatory not to overwrite file with the same name: [sample.xml]."});
    // The first document is unchanged byte for byte.
    EXPECT_EQ(ReadBytes(first), before);

    // The mask variant of the button does nothing.
    recorder.boxes.clear();
    dock.m_OutputFileSetter->m_LineEdit.setText(QStringLiteral("masked"));
    // No box and no file: the mask button does nothing here.
    dock.m_WriteXmlMaskButton->click();
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_FALSE(fs::exists(temp.path() / "Save" / "VolumeData" / "masked.xml"));
}

#include "ProcessVolumeDockWidgetTest.moc"
