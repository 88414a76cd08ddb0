#pragma once
// Helpers of the settings-panel tests: the change flags a panel raised (lower the
// whole block of the process-wide status object, drive the panel, compare the
// names of the raised flags), a working directory whose "Resources/qss" folder
// holds given style sheets, each naming itself, the user's gestures on setters,
// and a fixture that builds a page over a scene description.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QTest>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/ScopedWorkingDirectory.h"
#include "MorvaneGUI/Utility/Utility.h"
#include "MorvaneGUI/Utility/StatusObjects.h"
#include "support/TestSupport.h"

namespace MorvaneTest {

inline void LowerAllFlags(MorvaneGUI::RenderingStatus& status = MorvaneGUI::g_RenderingStatus) {
    for (const MorvaneGUI::ChangeFlagInfo& info : MorvaneGUI::kChangeFlags) (status.*info.flag).lower();
}

// Names of the raised flags, in table order.
inline std::vector<std::string> RaisedFlags(
    const MorvaneGUI::RenderingStatus& status = MorvaneGUI::g_RenderingStatus) {
    std::vector<std::string> names;
    for (const MorvaneGUI::ChangeFlagInfo& info : MorvaneGUI::kChangeFlags) {
        if ((status.*info.flag).isRaised()) names.emplace_back(info.name);
    }
    return names;
}

// The text of the style sheet "Resources/qss/<name>.qss" written by StyleSheetFolder.
inline std::string StyleSheetText(const std::string& name) { return "/* " + name + " */"; }

// For its lifetime the working directory is a temporary folder whose
// "Resources/qss" holds one sheet per name, with the text StyleSheetText(name).
class StyleSheetFolder {
public:
    explicit StyleSheetFolder(std::initializer_list<std::string> names) {
        const std::filesystem::path qss = m_Temp.path() / "Resources" / "qss";
        std::filesystem::create_directories(qss);
        for (const std::string& name : names) WriteFile((qss / (name + ".qss")).string(), StyleSheetText(name));
        m_Cwd = std::make_unique<ScopedWorkingDirectory>(m_Temp.path());
    }

private:
    TempDir m_Temp;
    std::unique_ptr<ScopedWorkingDirectory> m_Cwd;
};

// ---- the user's gestures ----

// Picks the item of a list setter whose text is `text`.
inline void ChooseItem(MorvaneGUI::ComboBoxSetWidget* setter, const QString& text) {
    const int index = setter->m_ComboBox.findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    setter->m_ComboBox.setCurrentIndex(index);
}

// Replaces the text of a spin box key by key and confirms it with Enter.
inline void TypeInto(QAbstractSpinBox& box, const char* text) {
    box.selectAll();
    QTest::keyClicks(&box, text);
    QTest::keyClick(&box, Qt::Key_Return);
}

// A left click near the top-left corner (inside the check box's indicator).
inline void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5)); }

// The item texts, or the item data, of a list setter.
inline std::vector<std::string> ItemTexts(const MorvaneGUI::ComboBoxSetWidget* setter) {
    std::vector<std::string> texts;
    for (int i = 0; i < setter->m_ComboBox.count(); ++i) texts.push_back(setter->m_ComboBox.itemText(i).toStdString());
    return texts;
}
inline std::vector<std::string> ItemData(const MorvaneGUI::ComboBoxSetWidget* setter) {
    std::vector<std::string> data;
    for (int i = 0; i < setter->m_ComboBox.count(); ++i) {
        data.push_back(setter->m_ComboBox.itemData(i).toString().toStdString());
    }
    return data;
}
inline std::string CurrentText(const MorvaneGUI::ComboBoxSetWidget* setter) {
    return setter->m_ComboBox.currentText().toStdString();
}

// ---- fixture ----

// Builds a page (constructor (parent, shared scene)) over a scene description
// with every flag lowered, shows it, and checks that building raised no flag.
template <class Page>
class PanelPageTest : public ::testing::Test {
protected:
    void build(std::shared_ptr<MorvaneAlgorithm::ScenePreset> scene) {
        m_Scene = std::move(scene);
        LowerAllFlags();
        m_Page = std::make_unique<Page>(nullptr, m_Scene);
        m_Page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_Page.get()));
        ASSERT_EQ(RaisedFlags(), std::vector<std::string>{}) << "building the page raised a flag";
    }

    std::shared_ptr<MorvaneAlgorithm::ScenePreset> m_Scene;
    std::unique_ptr<Page> m_Page;
};

}  // namespace MorvaneTest
