#pragma once
// Helpers of the settings-panel tests: the change flags a panel raised (lower the
// whole block of the process-wide status object, drive the panel, compare the
// names of the raised flags), and a working directory whose "Resources/qss" folder
// holds given style sheets, each naming itself.
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Utility/ScopedWorkingDirectory.h"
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

}  // namespace MorvaneTest
