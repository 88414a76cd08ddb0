#pragma once
// Records every dialog a test's code runs through execDialog, as the kind, title
// and text of its message box, and answers each with a chosen button, so that no
// test waits on a modal box.
#include <gtest/gtest.h>

#include <QMessageBox>

#include <ostream>
#include <string>
#include <vector>

#include "MorvaneGUI/Utility/DialogHooks.h"
#include "MorvaneGUI/Utility/MessageBoxes.h"
#include "support/ScopedDialogHooks.h"

namespace MorvaneTest {

// One message box a step ran.
struct ShownBox {
    std::string kind;  // "error", "info", "question", "other"
    std::string title;
    std::string text;
    bool operator==(const ShownBox&) const = default;
};

inline void PrintTo(const ShownBox& box, std::ostream* os) {
    *os << "{" << box.kind << ", \"" << box.title << "\", \"" << box.text << "\"}";
}

// Records every dialog run through execDialog and answers it with `answer`.
class BoxRecorder {
public:
    std::vector<ShownBox> boxes;
    QMessageBox::StandardButton answer = QMessageBox::Ok;

private:
    ScopedDialogHooks m_Hooks{MorvaneGUI::DialogHooks{[this](QDialog& dialog) {
                                                          auto* box = dynamic_cast<QMessageBox*>(&dialog);
                                                          if (box == nullptr) return 0;
                                                          const char* kind =
                                                              dynamic_cast<MorvaneGUI::ErrorMessageBox*>(box) ? "error"
                                                              : dynamic_cast<MorvaneGUI::InfoMessageBox*>(box) ? "info"
                                                              : box->icon() == QMessageBox::Question ? "question"
                                                                                                     : "other";
                                                          boxes.push_back({kind, box->windowTitle().toStdString(),
                                                                           box->text().toStdString()});
                                                          return static_cast<int>(answer);
                                                      },
                                                      {},
                                                      {}}};
};

}  // namespace MorvaneTest
