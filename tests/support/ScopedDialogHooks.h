#pragma once
// Installs dialog hooks for one test and restores the previous ones, so that no
// widget test ever waits on a modal dialog.
#include <utility>

#include "MorvaneGUI/Utility/DialogHooks.h"

namespace MorvaneTest {

class ScopedDialogHooks {
public:
    explicit ScopedDialogHooks(MorvaneGUI::DialogHooks hooks) : m_Previous(MorvaneGUI::setDialogHooks(std::move(hooks))) {}
    ~ScopedDialogHooks() { MorvaneGUI::setDialogHooks(std::move(m_Previous)); }
    ScopedDialogHooks(const ScopedDialogHooks&) = delete;
    ScopedDialogHooks& operator=(const ScopedDialogHooks&) = delete;

private:
    MorvaneGUI::DialogHooks m_Previous;
};

}  // namespace MorvaneTest
