/*
 * Builds the "Light Settings" dock and stores its two global light switches in the scene
 * description. The constructor stacks the point, directional and quad-area editors and then both
 * switches in one column of the frame's grid, each editor sharing the same scene description. Each
 * switch slot turns a check state into 1 or 0 and hands it to storeInPreset together with the
 * light-switch flag.
 */
#include "MorvaneGUI/Light/LightDockWidget.h"

#include <QGridLayout>

#include <initializer_list>
#include <utility>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneGUI/Light/Vis_DirectionalLightWidget.h"
#include "MorvaneGUI/Light/Vis_PointLightWidget.h"
#include "MorvaneGUI/Light/Vis_QuadAreaLightWidget.h"
#include "MorvaneGUI/Utility/PresetEditing.h"
#include "MorvaneGUI/Utility/SettingsDock.h"
#include "MorvaneGUI/Utility/StatusObjects.h"
#include "MorvaneGUI/Utility/Utility.h"

namespace MorvaneGUI {

LightDockWidget::LightDockWidget(QWidget* parent, std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset)
    : QDockWidget(parent), m_ScenePreset(std::move(scenePreset)) {
    m_Layout = buildSettingsDockFrame(this, QStringLiteral("Light Settings"),
                                      QStringLiteral("Resources/qss/LightDockWidget.qss"), kDisplayDockFeatures);
    m_PointLightWidget = new Vis_PointLightWidget(nullptr, m_ScenePreset);
    m_DirectionalLightWidget = new Vis_DirectionalLightWidget(nullptr, m_ScenePreset);
    m_QuadAreaLightWidget = new Vis_QuadAreaLightWidget(nullptr, m_ScenePreset);

    // A switch is on exactly when its field holds 1.
    const MorvaneAlgorithm::VisLightManagerPreset& lights = m_ScenePreset->m_VisLightManagerPreset;
    m_ShowLightSetter = new SingleSelectedSetter(nullptr, QStringLiteral("Show Light"), lights.showVisLight == 1);
    m_UseLightSetter = new SingleSelectedSetter(nullptr, QStringLiteral("Use Light"), lights.useVisLight == 1);

    // Rows 0 to 4 in list order: the three editors, then "Show Light" and "Use Light", all in
    // column 0.
    int row = 0;
    for (QWidget* widget : std::initializer_list<QWidget*>{m_PointLightWidget, m_DirectionalLightWidget,
                                                            m_QuadAreaLightWidget, m_ShowLightSetter,
                                                            m_UseLightSetter}) {
        m_Layout->addWidget(widget, row++, 0);
    }
    // The slots are connected only after both switches are built with their stored states, so
    // building them does not reach the slots.
    connect(m_ShowLightSetter, &SingleSelectedSetter::signal_valueChanged, this, &LightDockWidget::onShowLightChanged);
    connect(m_UseLightSetter, &SingleSelectedSetter::signal_valueChanged, this, &LightDockWidget::onUseLightChanged);
}

void LightDockWidget::onShowLightChanged(bool checked) {
    // True stores 1 and false stores 0, which matches the == 1 test used when the switch is built,
    // so the stored value and the check box agree after a rebuild.
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_VisLightManagerPreset.showVisLight, checked ? 1 : 0,
                  g_RenderingStatus.m_LightSwitchesChanged);
}

void LightDockWidget::onUseLightChanged(bool checked) {
    // Same mapping as "Show Light", into useVisLight and under the same light-switch flag.
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_VisLightManagerPreset.useVisLight, checked ? 1 : 0,
                  g_RenderingStatus.m_LightSwitchesChanged);
}

}  // namespace MorvaneGUI
