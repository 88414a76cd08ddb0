// The film group: what it shows of the film block, the film type and the
// G-buffer groups it switches, the resolution that waits for "Reset Resolution",
// the options and point settings, and the save requests with their refusals when
// the film keeps no G-buffers; each driven as the user drives it.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneGUI/Camera/FilmWidget.h"
#include "MorvaneGUI/Utility/MessageBoxes.h"
#include "MorvaneGUI/Utility/Utility.h"
#include "support/ControlListing.h"
#include "support/LogCapture.h"
#include "support/PanelTestSupport.h"
#include "support/ScopedDialogHooks.h"

using namespace MorvaneGUI;
using MorvaneAlgorithm::FilmPreset;
using MorvaneAlgorithm::FilmSaveRequest;
using MorvaneAlgorithm::FilmType;
using MorvaneAlgorithm::ScenePreset;
using MorvaneTest::ChooseItem;
using MorvaneTest::Click;
using MorvaneTest::TypeInto;
using Flags = std::vector<std::string>;
using Lines = std::vector<std::string>;

namespace {

// Every field of the film block as "name=value", so a comparison names the field
// that differs.
Lines filmFields(const FilmPreset& f) {
    std::ostringstream out;
    out.precision(9);
    out << "width=" << f.width << "\nheight=" << f.height << "\nPendingWidth=" << f.PendingWidth
        << "\nPendingHeight=" << f.PendingHeight << "\nAlphaBackground=" << f.AlphaBackground
        << "\nAlphaWeighted=" << f.AlphaWeighted << "\ntype=" << f.type << "\nSppNeedLimitation="
        << f.SppNeedLimitation << "\nSppLimitationNum=" << f.SppLimitationNum
        << "\nOneChannelMaxValue=" << f.OneChannelMaxValue << "\nSaveCode=" << f.SaveCode << "\nSaveName='"
        << f.SaveName << "'\nAlphaThreshold=" << f.AlphaThreshold << "\nMaxPointsCount=" << f.MaxPointsCount;
    Lines lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::shared_ptr<ScenePreset> filmScene(int32_t type) {
    auto scene = std::make_shared<ScenePreset>();
    scene->m_FilmPreset.type = type;
    return scene;
}

// Replaces the text of the file-name line key by key (as key events carrying the
// character, so letters beyond ASCII arrive as typed).
void typeFileName(FilmWidget& page, const QString& text) {
    QLineEdit& line = page.m_SaveFileNameSetter->m_LineEdit;
    line.selectAll();
    QTest::keyClick(&line, Qt::Key_Delete);
    for (const QChar ch : text) QTest::sendKeyEvent(QTest::Click, &line, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    ASSERT_EQ(line.text(), text);
}

// The message boxes shown while it lives, as "kind|title|text"; each is answered Ok.
class ShownBoxes {
public:
    ShownBoxes() : m_Hooks(DialogHooks{[this](QDialog& dialog) { return record(dialog); }, {}, {}}) {}
    const Lines& boxes() const { return m_Boxes; }

private:
    int record(QDialog& dialog) {
        auto& box = dynamic_cast<QMessageBox&>(dialog);
        const char* kind = dynamic_cast<ErrorMessageBox*>(&box) ? "error" : "other";
        m_Boxes.push_back(std::string(kind) + "|" + box.windowTitle().toStdString() + "|" + box.text().toStdString());
        return static_cast<int>(QMessageBox::Ok);
    }

    Lines m_Boxes;
    MorvaneTest::ScopedDialogHooks m_Hooks;
};

using FilmPage = MorvaneTest::PanelPageTest<FilmWidget>;

}  // namespace

// The groups and controls in order, each showing the stored value; Width and
// Height show the current size, not the pending one, clamped to 2200.
TEST_F(FilmPage, ControlsShowTheStoredValuesInOrder) {
    auto scene = filmScene(FilmType::GBuffers);
    FilmPreset& f = scene->m_FilmPreset;
    f.width = 1280;
    f.height = 4096;
    f.PendingWidth = 640;
    f.PendingHeight = 480;
    f.SppNeedLimitation = false;
    f.SppLimitationNum = 300;
    f.OneChannelMaxValue = 7.5f;
    f.AlphaBackground = true;
    f.SaveName = "shot";
    f.AlphaWeighted = false;
    f.MaxPointsCount = 1234;
    f.AlphaThreshold = 0.5f;
    const Lines stored = filmFields(f);
    build(scene);

    const Lines expected{
        "== Film Settings",
        "== Film Type",
        "Film Type [RGB|GBuffers] = GBuffers",
        "== Resolution",
        "Width 100..2200 step 1 = 1280",
        "Height 100..2200 step 1 = 2200",
        "[Reset Resolution]",
        "== Spp Limitation",
        "Limitation off",
        "Spp 1..12100 step 1 = 300",
        "== Once Estimation",
        "Channel Value 0..100 step 0.5 = 7.5",
        "== Save Final Results",
        "Alpha Background on",
        "Save File Name 'shot'",
        "[To PNG] 0,0",
        "[To Half Exr] 0,1",
        "[To Full Exr] 0,2",
        "== Save G-Buffers",
        "Alpha Weighted off",
        "[To PNG] 0,0",
        "[To Half Exr] 0,1",
        "[To Full Exr] 0,2",
        "== Save 3D Points",
        "Max Count 0..99999 step 10 = 1234",
        "Alpha Threshold 0.01..1 step 0.01 = 0.5",
        "[Save Colmap] 0,0",
        "[Save PLY] 0,1",
    };
    EXPECT_EQ(MorvaneTest::ListControls(*m_Page), expected);
    EXPECT_EQ(MorvaneTest::ItemData(m_Page->m_FilmTypeSetter), (Lines{"RGB", "GBuffers"}));
    EXPECT_EQ(filmFields(f), stored) << "building wrote a value back";
}

// Only type 1 starts on "GBuffers" with the G-buffer and point groups usable.
TEST_F(FilmPage, StoredFilmTypeDecidesTheStartAndTheGBufferGroups) {
    struct Case {
        int32_t type;
        const char* shown;
        bool enabled;
    };
    const Case cases[] = {{FilmType::RGB, "RGB", false}, {FilmType::GBuffers, "GBuffers", true},
                          {2, "RGB", false}, {-1, "RGB", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        build(filmScene(c.type));
        EXPECT_EQ(MorvaneTest::CurrentText(m_Page->m_FilmTypeSetter), c.shown);
        EXPECT_EQ(m_Page->m_SaveGBuffersGroup->isEnabled(), c.enabled);
        EXPECT_EQ(m_Page->m_Save3DPointsGroup->isEnabled(), c.enabled);
        EXPECT_EQ(m_Page->m_SavePlyButton->isEnabled(), c.enabled);
        EXPECT_TRUE(m_Page->m_SaveFinalResultsGroup->isEnabled());
        EXPECT_EQ(m_Scene->m_FilmPreset.type, c.type);
    }
}

TEST_F(FilmPage, ChoosingAFilmTypeSwitchesTheGBufferSavesAtOnce) {
    build(filmScene(FilmType::RGB));

    ChooseItem(m_Page->m_FilmTypeSetter, "GBuffers");
    EXPECT_EQ(m_Scene->m_FilmPreset.type, FilmType::GBuffers);
    EXPECT_TRUE(m_Page->m_SaveGBuffersGroup->isEnabled());
    EXPECT_TRUE(m_Page->m_Save3DPointsGroup->isEnabled());
    EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{"m_FilmTypeChanged"});

    MorvaneTest::LowerAllFlags();
    ChooseItem(m_Page->m_FilmTypeSetter, "RGB");
    EXPECT_EQ(m_Scene->m_FilmPreset.type, FilmType::RGB);
    EXPECT_FALSE(m_Page->m_SaveGBuffersGroup->isEnabled());
    EXPECT_FALSE(m_Page->m_Save3DPointsGroup->isEnabled());
    EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{"m_FilmTypeChanged"});
}

// Width and Height change nothing alone; "Reset Resolution" copies both into the
// pending size together, also a side the setter clamped.
TEST_F(FilmPage, ResolutionWaitsForResetResolution) {
    struct Case {
        const char* name;
        uint64_t width;
        const char *typedWidth, *typedHeight;  // null: left alone
        uint64_t pendingWidth, pendingHeight;
    };
    const Case cases[] = {
        {"both edited", 1024, "2200", "600", 2200, 600},
        {"height edited", 1024, nullptr, "100", 1024, 100},
        {"untouched, film wider than the setter", 3000, nullptr, nullptr, 2200, 768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = filmScene(FilmType::RGB);
        scene->m_FilmPreset.width = c.width;
        build(scene);
        const Lines before = filmFields(scene->m_FilmPreset);

        if (c.typedWidth) TypeInto(m_Page->m_WidthSetter->m_SpinBox, c.typedWidth);
        if (c.typedHeight) TypeInto(m_Page->m_HeightSetter->m_SpinBox, c.typedHeight);
        EXPECT_EQ(filmFields(scene->m_FilmPreset), before);
        EXPECT_TRUE(scene->TakeSaveRequests().empty());
        EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{});

        Click(m_Page->m_ResetResolutionButton);
        FilmPreset expected = scene->m_FilmPreset;
        expected.PendingWidth = c.pendingWidth;
        expected.PendingHeight = c.pendingHeight;
        EXPECT_EQ(filmFields(scene->m_FilmPreset), filmFields(expected));
        EXPECT_EQ(scene->m_FilmPreset.width, c.width) << "the render loop commits the size";
        EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{"m_FilmResolutionChanged"});
    }
}

// The options store and raise the options flag; the point settings store and
// wait for the next point-cloud save without a flag.
TEST_F(FilmPage, OptionsRaiseTheOptionsFlagPointSettingsWait) {
    struct Case {
        const char* name;
        std::function<void(FilmWidget&)> edit;
        std::function<void(FilmPreset&)> expect;
        Flags flags;
    };
    const Flags options{"m_FilmOptionsChanged"};
    const Case cases[] = {
        {"Limitation", [](FilmWidget& p) { Click(&p.m_SppNeedLimitationSetter->m_CheckBox); },
         [](FilmPreset& f) { f.SppNeedLimitation = false; }, options},
        {"Spp", [](FilmWidget& p) { TypeInto(p.m_SppLimitationNumSetter->m_SpinBox, "12100"); },
         [](FilmPreset& f) { f.SppLimitationNum = 12100; }, options},
        {"Channel Value", [](FilmWidget& p) { TypeInto(p.m_OneChannelMaxValueSetter->m_SpinBox, "7.25"); },
         [](FilmPreset& f) { f.OneChannelMaxValue = 7.25f; }, options},
        {"Alpha Background", [](FilmWidget& p) { Click(&p.m_AlphaBackgroundSetter->m_CheckBox); },
         [](FilmPreset& f) { f.AlphaBackground = true; }, options},
        {"Alpha Weighted", [](FilmWidget& p) { Click(&p.m_AlphaWeightedSetter->m_CheckBox); },
         [](FilmPreset& f) { f.AlphaWeighted = false; }, options},
        {"Max Count", [](FilmWidget& p) { TypeInto(p.m_MaxPointsCountSetter->m_SpinBox, "120"); },
         [](FilmPreset& f) { f.MaxPointsCount = 120; }, {}},
        {"Alpha Threshold", [](FilmWidget& p) { TypeInto(p.m_AlphaThresholdSetter->m_SpinBox, "0.3"); },
         [](FilmPreset& f) { f.AlphaThreshold = 0.3f; }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build(filmScene(FilmType::GBuffers));
        FilmPreset expected = m_Scene->m_FilmPreset;
        c.expect(expected);

        c.edit(*m_Page);

        EXPECT_EQ(filmFields(m_Scene->m_FilmPreset), filmFields(expected));
        EXPECT_EQ(MorvaneTest::RaisedFlags(), c.flags);
    }
}

// Each save button stores its code and the name exactly as typed, then raises the
// save request; the final-result buttons work with either film.
TEST_F(FilmPage, SaveButtonsStoreTheirCodeAndTheTypedName) {
    struct Case {
        QPushButton* FilmWidget::*button;
        int32_t code;
        int32_t filmType;
        const char* name;  // UTF-8
    };
    const Case cases[] = {
        {&FilmWidget::m_SaveFinalResultPngButton, 0, FilmType::RGB, "shot"},
        {&FilmWidget::m_SaveFinalResultPngButton, 0, FilmType::GBuffers, ""},
        {&FilmWidget::m_SaveFinalResultHalfExrButton, 1, FilmType::RGB, " spaced name "},
        {&FilmWidget::m_SaveFinalResultFullExrButton, 2, FilmType::RGB, "Schädel-Übersicht"},
        {&FilmWidget::m_SaveGBuffersPngButton, 3, FilmType::GBuffers, "g"},
        {&FilmWidget::m_SaveGBuffersHalfExrButton, 4, FilmType::GBuffers, "gh"},
        {&FilmWidget::m_SaveGBuffersFullExrButton, 5, FilmType::GBuffers, "gf"},
        {&FilmWidget::m_SaveColmapButton, 6, FilmType::GBuffers, "points"},
        {&FilmWidget::m_SavePlyButton, 7, FilmType::GBuffers, "ply"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " '" + c.name + "' film type " + std::to_string(c.filmType));
        const ShownBoxes shown;
        build(filmScene(c.filmType));
        typeFileName(*m_Page, QString::fromUtf8(c.name));
        FilmPreset expected = m_Scene->m_FilmPreset;
        expected.SaveCode = c.code;
        expected.SaveName = c.name;

        const MorvaneTest::CapturedLog log = MorvaneTest::CaptureLog([&] { Click(m_Page.get()->*c.button); });

        EXPECT_EQ(filmFields(m_Scene->m_FilmPreset), filmFields(expected));
        EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{"m_SaveRenderedBuffers"});
        EXPECT_EQ(shown.boxes(), Lines{});
        EXPECT_EQ(log.guiErrors, Lines{});
    }
}

// Until the rendering thread serves them, presses wait in turn, each with its own
// code and name; the film block keeps the last.
TEST_F(FilmPage, PressesWaitInTurnUntilServed) {
    build(filmScene(FilmType::GBuffers));
    typeFileName(*m_Page, QStringLiteral("first"));
    Click(m_Page->m_SaveGBuffersPngButton);
    typeFileName(*m_Page, QStringLiteral("second"));
    Click(m_Page->m_SaveFinalResultFullExrButton);

    EXPECT_EQ(m_Scene->m_FilmPreset.SaveCode, 2);
    EXPECT_EQ(m_Scene->m_FilmPreset.SaveName, "second");
    EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{"m_SaveRenderedBuffers"});
    EXPECT_EQ(m_Scene->TakeSaveRequests(), (std::vector<FilmSaveRequest>{{3, "first"}, {2, "second"}}));
}

// The G-buffer, Colmap and PLY buttons read the film type from the scene
// description at the press, not from the list: without G-buffers they log and show
// their refusal and leave the request and the flag alone.
TEST_F(FilmPage, GBufferSavesWithoutGBuffersAreRefused) {
    const std::string gBuffers =
        "Cannot save G-Buffers, because there is no G-Buffers exists. Please change the Film's type in the preset "
        "file.";
    struct Case {
        const char* name;
        QPushButton* FilmWidget::*button;
        std::string refusal;
    };
    const Case cases[] = {
        {"G-Buffers To PNG", &FilmWidget::m_SaveGBuffersPngButton, gBuffers},
        {"G-Buffers To Half Exr", &FilmWidget::m_SaveGBuffersHalfExrButton, gBuffers},
        {"G-Buffers To Full Exr", &FilmWidget::m_SaveGBuffersFullExrButton, gBuffers},
        {"Save Colmap", &FilmWidget::m_SaveColmapButton,
         "Cannot save Colmap 3D Points, because there is no G-Buffers exists. Please change the Film's type in the "
         "preset file."},
        {"Save PLY", &FilmWidget::m_SavePlyButton,
         "Cannot save PLY 3D Points, because there is no G-Buffers exists. Please change the Film's type in the "
         "preset file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ShownBoxes shown;
        auto scene = filmScene(FilmType::GBuffers);
        scene->m_FilmPreset.SaveCode = 1;
        scene->m_FilmPreset.SaveName = "earlier";
        build(scene);
        // Something else (a reload, a scene file) left the film without G-buffers.
        scene->m_FilmPreset.type = FilmType::RGB;
        typeFileName(*m_Page, QStringLiteral("refused"));
        const Lines before = filmFields(scene->m_FilmPreset);

        const MorvaneTest::CapturedLog log = MorvaneTest::CaptureLog([&] { Click(m_Page.get()->*c.button); });

        EXPECT_EQ(filmFields(scene->m_FilmPreset), before);
        EXPECT_TRUE(scene->TakeSaveRequests().empty());
        EXPECT_EQ(MorvaneTest::RaisedFlags(), Flags{});
        EXPECT_EQ(log.guiErrors, Lines{c.refusal});
        EXPECT_EQ(shown.boxes(), Lines{"error|No G-Buffers|" + c.refusal});
    }
}
