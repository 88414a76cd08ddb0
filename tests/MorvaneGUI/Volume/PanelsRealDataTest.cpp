// The renderer and volume docks over the CT head series, after the scene check
// has resolved its files, as the display window builds them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "MorvaneAlgorithm/DataMapper/SLTF_Preset.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneGUI/Utility/Utility.h"
#include "MorvaneGUI/Visualizer/VisualizerDockWidget.h"
#include "MorvaneGUI/Visualizer/VisualizerWidget.h"
#include "MorvaneGUI/Volume/VolumeDockWidget.h"
#include "MorvaneGUI/Volume/VolumeWidget.h"
#include "support/LogCapture.h"
#include "support/PanelTestSupport.h"

using namespace MorvaneGUI;
using MorvaneAlgorithm::ScenePreset;
using MorvaneAlgorithm::VolumeType;
using json = nlohmann::json;

// Writes a scene document that points the Intensity channel at the shared CT head DICOM series
// with a -1000 to 2000 intensity clamp, loads and inspects it with the log captured, then builds
// the volume and visualizer docks on that scene as the display window would. It checks that
// building raises no flags, that the inspection added a TriLinear gradient-magnitude channel and
// no mask groups, and that the iso setter spans the clamp and starts at its middle. Choosing
// Nearest must reach the channel slot and the series' file entry, leave the gradient at TriLinear,
// and raise only the interpolation flag.
TEST(PanelsRealData, CtHeadSeriesShowsItsChannelAndClamp) {
    MORVANE_REQUIRE_SHARED_DATA();
    const std::string series = MorvaneTest::SharedData("ct_vhp_male_head_jpegll");
    MorvaneTest::TempDir dir;
    // The document names one Intensity entry read as a DICOM series from an absolute directory,
    // with TriLinear sampling, and a clamp that the iso setter is checked against further down.
    const json document = {
        {"Visualizer", {{"VisualizerType", "IsoSurface"}, {"device", "GPU"}}},
        {"MedicalVolumeData",
         {{"DataFiles",
           {{{"volumeType", "Intensity"}, {"fileType", "dcms"}, {"pathType", "Absolute"}, {"fileDir", series},
             {"interpolation", "TriLinear"}}}},
          {"IntensityClamp", {{"min", -1000.0}, {"max", 2000.0}}}}},
        {"DataMapper",
         {{"DataMapperMode", "DM_Mode_CLTF"},
          {"SDF_type", "KroesScattering"},
          {"SLTFs", json::array({MorvaneAlgorithm::SLTF_Preset(VolumeType::Intensity).ToJson()})}}},
    };
    const std::string path = dir.file("ct.json");
    MorvaneTest::WriteFile(path, document.dump(4));
    auto scene = std::make_shared<ScenePreset>();
    bool checked = false;
    // Both calls run inside the capture so a failure can print the logged text; an ASSERT inside
    // the lambda only leaves the lambda, so a failed load leaves checked false and the assertion
    // below fails with the log attached.
    const MorvaneTest::CapturedLog log = MorvaneTest::CaptureLog([&] {
        ASSERT_TRUE(scene->LoadFromJsonFile(path, ""));
        checked = scene->Inspect();
    });
    ASSERT_TRUE(checked) << log.text;

    // Flags are lowered before either dock exists, so the check after construction proves that
    // building the two docks raises none.
    MorvaneTest::LowerAllFlags();
    VolumeDockWidget volumeDock(nullptr, scene);
    VisualizerDockWidget visualizerDock(nullptr, scene);
    EXPECT_EQ(MorvaneTest::RaisedFlags(), std::vector<std::string>{});

    // The series feeds the intensity; the check adds the gradient magnitude, which
    // the loader computes. No masks.
    const VolumeWidget& volumePage = *volumeDock.m_VolumeWidget;
    ASSERT_NE(volumePage.m_InterpolationSetters[VolumeType::Intensity], nullptr);
    ASSERT_NE(volumePage.m_InterpolationSetters[VolumeType::GradientMagnitude], nullptr);
    EXPECT_EQ(MorvaneTest::CurrentText(volumePage.m_InterpolationSetters[VolumeType::GradientMagnitude]), "TriLinear");
    for (int32_t channel : {VolumeType::Mask1, VolumeType::Mask2}) {
        EXPECT_EQ(volumePage.m_InterpolationGroups[static_cast<size_t>(channel)], nullptr) << channel;
    }

    // The iso value starts mid-clamp and ranges over the clamp.
    const FloatSetter& iso = *visualizerDock.m_VisualizerWidget->m_IsoValueSetter;
    EXPECT_DOUBLE_EQ(iso.m_SpinBox.minimum(), -1000.0);
    EXPECT_DOUBLE_EQ(iso.m_SpinBox.maximum(), 2000.0);
    // Mid-clamp worked out: (-1000 + 2000) / 2 = 500.
    EXPECT_DOUBLE_EQ(iso.m_SpinBox.value(), 500.0);
    EXPECT_TRUE(visualizerDock.m_VisualizerWidget->m_IsoSurfaceGroup->isEnabled());

    // "Nearest" reaches the channel slot and the series' own file entry.
    MorvaneTest::ChooseItem(volumePage.m_InterpolationSetters[VolumeType::Intensity], "Nearest");
    const auto& volume = scene->m_MedicalVolumeDataPreset;
    // Interpolation is stored as 0 for Nearest and 1 for TriLinear, as the untouched gradient slot
    // shows below.
    EXPECT_EQ(volume.ChannelFiles[VolumeType::Intensity].interpolation, 0);
    EXPECT_EQ(volume.ChannelFiles[VolumeType::Intensity].fileDir, series);
    // The series' own entry is the only file entry, so the choice has to reach it as well as the
    // channel slot.
    ASSERT_EQ(volume.DataFiles.size(), 1u);
    EXPECT_EQ(volume.DataFiles[0].interpolation, 0);
    EXPECT_EQ(volume.ChannelFiles[VolumeType::GradientMagnitude].interpolation, 1);
    EXPECT_EQ(MorvaneTest::RaisedFlags(), std::vector<std::string>{"m_VolumeInterpolationChanged"});
}
