/*
 * Defines the four status objects and the RenderingStatus functions that either walk kChangeFlags
 * or pair a light's index with its edit flag.
 */
#include "MorvaneGUI/Utility/StatusObjects.h"

namespace MorvaneGUI {

// Defined together so that they are constructed in this order and destroyed in
// the reverse one.
GuiStatus g_GuiStatus;
VolumeProcessStatus g_VolumeProcessStatus;
HdrProcessStatus g_HdrProcessStatus;
RenderingStatus g_RenderingStatus;

// A linear scan that compares member pointers; apply calls it for each flag it takes, to read the
// restarts column.
const ChangeFlagInfo* findChangeFlag(ChangeFlag RenderingStatus::*flag) noexcept {
    for (const ChangeFlagInfo& info : kChangeFlags) {
        if (info.flag == flag) return &info;
    }
    return nullptr;
}

// The index is stored before the raise, so it is already written when the flag goes up.
void RenderingStatus::raisePointLightEdit(int32_t index) noexcept {
    m_PointLightIndex.store(index);
    m_PointLightChanged.raise();
}

void RenderingStatus::raiseDirectionalLightEdit(int32_t index) noexcept {
    m_DirectionalLightIndex.store(index);
    m_DirectionalLightChanged.raise();
}

void RenderingStatus::raiseQuadAreaLightEdit(int32_t index) noexcept {
    m_QuadAreaLightIndex.store(index);
    m_QuadAreaLightChanged.raise();
}

void RenderingStatus::clearOneShotRequests() noexcept {
    for (const ChangeFlagInfo& info : kChangeFlags) {
        if (info.oneShot) (this->*info.flag).lower();
    }
}

}  // namespace MorvaneGUI
