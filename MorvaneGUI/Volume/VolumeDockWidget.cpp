/*
 * Puts the volume settings page into the shared scrolling dock frame, so this dock gets the common
 * frame, its own style sheet and the display-dock features.
 */
#include "MorvaneGUI/Volume/VolumeDockWidget.h"

#include <QGridLayout>

#include <utility>

#include "MorvaneGUI/Utility/SettingsDock.h"
#include "MorvaneGUI/Volume/VolumeWidget.h"

namespace MorvaneGUI {

VolumeDockWidget::VolumeDockWidget(QWidget* parent, std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset)
    : QDockWidget(parent), m_ScenePreset(std::move(scenePreset)) {
    m_Layout = buildSettingsDockFrame(this, QStringLiteral("Volume Settings"),
                                      QStringLiteral("Resources/qss/VolumeDockWidget.qss"), kDisplayDockFeatures);
    // The page is created without a parent; adding it to the frame's layout gives it one, and it
    // shares this dock's scene description.
    m_VolumeWidget = new VolumeWidget(nullptr, m_ScenePreset);
    m_Layout->addWidget(m_VolumeWidget);
}

}  // namespace MorvaneGUI
