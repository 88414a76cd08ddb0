#include "MorvaneGUI/Scene/SceneWidget.h"

#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/SharedValue.h"
#include "MorvaneGUI/Utility/PanelGroups.h"
#include "MorvaneGUI/Utility/StatusObjects.h"
#include "MorvaneGUI/Utility/StyleSheetFile.h"
#include "MorvaneGUI/Utility/Utility.h"

namespace MorvaneGUI {

SceneWidget::SceneWidget(QWidget* parent, std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset)
    : QGroupBox(parent), m_ScenePreset(std::move(scenePreset)) {
    setTitle(QStringLiteral("Morvane Scene Settings"));
    m_MainLayout = new QVBoxLayout(this);
    m_ViewingSettingsLayout = addGroupBox(m_MainLayout, m_ViewingSettingsGroup, QStringLiteral("Viewing Settings"));

    m_ResetButton = new QPushButton(QStringLiteral("Reset"));
    m_ResetButton->setStyleSheet(readStyleSheet(QStringLiteral("Resources/qss/QPushButtonInSceneWidget.qss")));
    m_ViewingSettingsLayout->addWidget(m_ResetButton);
    connect(m_ResetButton, &QPushButton::clicked, this, &SceneWidget::onResetViewing);

    m_InteractionSetter = new TwoChooseOneSetter(nullptr, QStringLiteral("Volume"), QStringLiteral("Camera"));
    m_InteractionSetter->m_RadioButton1.setChecked(true);
    m_ViewingSettingsLayout->addWidget(m_InteractionSetter);
    connect(m_InteractionSetter, &TwoChooseOneSetter::signal_valueChanged, this,
            &SceneWidget::onCam_Vol_InteractionSetterChanged);
}

void SceneWidget::raiseViewFlags() {
    g_RenderingStatus.m_VolumeRotationChanged.raise();
    g_RenderingStatus.m_VolumeTranslationChanged.raise();
    g_RenderingStatus.m_CameraTransformChanged.raise();
}

// Called right after the reset's edits were posted. While a render loop owns the
// pose they still wait for it, and the pose read is the one before the reset;
// its front view is the pose the reset leaves.
void SceneWidget::announceFrontView() {
    emit viewReset(MorvaneAlgorithm::FrontViewOf(m_ScenePreset->m_PoseEdits.Read()));
}

// The view goes to the pose's owner (the render loop while it runs) as one group
// of edits before the first flag goes up, so the loop never serves a flag ahead
// of the values it announces (the orbit included, which the loop's camera
// inertia reads). "Reset" also stops the motion that momentum still has to
// apply, which would otherwise turn the reset view away again.
void SceneWidget::onResetViewing() {
    using Edit = MorvaneAlgorithm::PoseEdit;
    m_ScenePreset->m_PoseEdits.Post({{Edit::Kind::FrontView}, {Edit::Kind::NewOrbit}, {Edit::Kind::StopMotion}});
    raiseViewFlags();
    announceFrontView();
}

// Switching the mode stops the motion first, so that the turn left over from one
// mode is never applied in the other; the render loop reads the mode on every
// pass, and the release store makes the stop visible to it with the new mode.
void SceneWidget::onCam_Vol_InteractionSetterChanged(int val) {
    using Edit = MorvaneAlgorithm::PoseEdit;
    if (val != 0) {
        m_ScenePreset->m_PoseEdits.Post({{Edit::Kind::StopMotion}, {Edit::Kind::NewOrbit}, {Edit::Kind::FrontView}});
    } else {
        m_ScenePreset->m_PoseEdits.Post({{Edit::Kind::StopMotion}, {Edit::Kind::FrontView}});
    }
    MorvaneAlgorithm::StoreShared(m_ScenePreset->m_InteractionMode, val != 0 ? 1 : 0, std::memory_order_release);
    raiseViewFlags();
    announceFrontView();
}

}  // namespace MorvaneGUI
