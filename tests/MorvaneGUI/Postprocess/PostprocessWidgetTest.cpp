// The post-processing group: its fixed start values, and the outlier-removal
// requests its five buttons store, with the refusal of the G-buffer modes when
// the film keeps no G-buffers.
#include <gtest/gtest.h>

#include <QPushButton>

#include <memory>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneGUI/Postprocess/PostprocessWidget.h"
#include "MorvaneGUI/Utility/Utility.h"
#include "support/ControlListing.h"
#include "support/LogCapture.h"
#include "support/PanelTestSupport.h"
#include "support/ScopedDialogHooks.h"

using namespace MorvaneGUI;
using MorvaneAlgorithm::FilmType;
using MorvaneAlgorithm::FilterPreset;
using MorvaneAlgorithm::ScenePreset;
using MorvaneTest::Click;
using MorvaneTest::TypeInto;
using Flags = std::vector<std::string>;
using Lines = std::vector<std::string>;

namespace {

struct Filter {
    int32_t radius;
    float k;
    int32_t mode;
    bool operator==(const Filter&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Filter& f) {
    return out << "radius " << f.radius << ", K " << f.k << ", mode " << f.mode;
}

Filter filterOf(const ScenePreset& scene) {
    const FilterPreset& f = scene.m_FilterPreset;
    return {f.FilterRadius, f.Outlier_K, f.OutlierMode};
}

std::shared_ptr<ScenePreset> scene(int32_t filmType) {
    auto s = std::make_shared<ScenePreset>();
    s->m_FilmPreset.type = filmType;
    s->m_FilterPreset.FilterRadius = 7;
    s->m_FilterPreset.Outlier_K = 5.5f;
    s->m_FilterPreset.OutlierMode = 2;
    return s;
}

struct Button {
    const char* text;
    QPushButton* PostprocessWidget::*button;
    int32_t mode;
};
const Button kButtons[] = {
    {"Radiance", &PostprocessWidget::m_RadianceButton, 0},
    {"Sdf", &PostprocessWidget::m_SdfButton, 1},
    {"RadiDividedBySdf", &PostprocessWidget::m_RadiDividedBySdfButton, 2},
    {"MultiRadi", &PostprocessWidget::m_MultiRadiButton, 3},
    {"All", &PostprocessWidget::m_AllButton, 4},
};

using PostprocessPage = MorvaneTest::PanelPageTest<PostprocessWidget>;

}  // namespace

// The setters start at radius 3, mode 0 and K 3.0 whatever the filter block holds,
// and building writes nothing into it.
TEST_F(PostprocessPage, StartsAtItsOwnValuesNotTheStoredOnes) {
    build(scene(FilmType::GBuffers));

    const Lines expected{
        "== Postprocess",
        "== Common settings",
        "Radius 1..9 step 1 = 3",
        "Mode 0..5 step 1 = 0",
        "== Outlier Removal",
        "K-value 0.1..8 step 0.05 = 3",
        "[Radiance] 0,0",
        "[Sdf] 1,0",
        "[RadiDividedBySdf] 1,1",
        "[MultiRadi] 2,0",
        "[All] 2,1",
    };
    EXPECT_EQ(MorvaneTest::ListControls(*m_Page), expected);
    EXPECT_EQ(filterOf(*m_Scene), (Filter{7, 5.5f, 2}));
}

// A press stores radius, K and its mode together and raises the request; pressed
// untouched it stores the setters' starts (3, 3.0), not the block's defaults.
TEST_F(PostprocessPage, APressStoresRadiusKAndModeTogether) {
    for (const Button& b : kButtons) {
        SCOPED_TRACE(b.text);
        build(scene(FilmType::GBuffers));
        EXPECT_EQ((m_Page.get()->*b.button)->text().toStdString(), b.text);

        Click(m_Page.get()->*b.button);
        EXPECT_EQ(filterOf(*m_Scene), (Filter{3, 3.0f, b.mode}));
        EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{"m_UpdateRadianceFromGBuffers"});

        MorvaneTest::LowerAllFlags();
        TypeInto(m_Page->m_RadiusSetter->m_SpinBox, "9");
        TypeInto(m_Page->m_KValueSetter->m_SpinBox, "0.15");
        EXPECT_EQ(filterOf(*m_Scene), (Filter{3, 3.0f, b.mode})) << "the setters alone store nothing";
        EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{});
        Click(m_Page.get()->*b.button);
        EXPECT_EQ(filterOf(*m_Scene), (Filter{9, 0.15f, b.mode}));
        EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{"m_UpdateRadianceFromGBuffers"});
    }
}

// Without G-buffers only "Radiance" works; the other modes log one GUI error line,
// show no box and change nothing. The film type is read at the press.
TEST_F(PostprocessPage, GBufferModesWithoutGBuffersOnlyLog) {
    std::vector<std::string> boxes;
    const MorvaneTest::ScopedDialogHooks hooks{DialogHooks{[&boxes](QDialog& dialog) {
                                                              boxes.push_back(dialog.windowTitle().toStdString());
                                                              return 0;
                                                          },
                                                          {},
                                                          {}}};
    for (const Button& b : kButtons) {
        SCOPED_TRACE(b.text);
        build(scene(FilmType::GBuffers));
        m_Scene->m_FilmPreset.type = FilmType::RGB;
        TypeInto(m_Page->m_RadiusSetter->m_SpinBox, "5");
        MorvaneTest::LowerAllFlags();

        const MorvaneTest::CapturedLog log = MorvaneTest::CaptureLog([&] { Click(m_Page.get()->*b.button); });

        if (b.mode == 0) {
            EXPECT_EQ(filterOf(*m_Scene), (Filter{5, 3.0f, 0}));
            EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{"m_UpdateRadianceFromGBuffers"});
            EXPECT_EQ(log.guiErrors, Lines{});
        } else {
            EXPECT_EQ(filterOf(*m_Scene), (Filter{7, 5.5f, 2}));
            EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{});
            EXPECT_EQ(log.guiErrors, Lines{"There is no G-Buffers exists."});
        }
    }
    EXPECT_EQ(boxes, Lines{});
}

// "Mode" is shown and read by nothing.
TEST_F(PostprocessPage, ModeSetterChangesNothing) {
    build(scene(FilmType::GBuffers));
    TypeInto(m_Page->m_ModeSetter->m_SpinBox, "4");
    EXPECT_EQ(filterOf(*m_Scene), (Filter{7, 5.5f, 2}));
    EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{});

    Click(m_Page->m_SdfButton);
    EXPECT_EQ(m_Scene->m_FilterPreset.OutlierMode, 1);
}
