#pragma once
// The process-wide change-flag block outlives every test of a program: tests that
// raise flags or run a render loop start and end with every flag down.
#include "MorvaneGUI/Utility/StatusObjects.h"

namespace MorvaneTest {

inline void LowerAllFlags() {
    MorvaneGUI::RenderingStatus& status = MorvaneGUI::g_RenderingStatus;
    for (const MorvaneGUI::ChangeFlagInfo& info : MorvaneGUI::kChangeFlags) (status.*info.flag).lower();
    status.m_PointLightIndex.clearEdited();
    status.m_DirectionalLightIndex.clearEdited();
    status.m_QuadAreaLightIndex.clearEdited();
}

}  // namespace MorvaneTest
