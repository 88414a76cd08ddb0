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

// The view goes to the pose's owner (the render loop while it runs) as one group
// of edits before the first flag goes up, so the loop never serves a flag ahead
// of the values it announces (the orbit included, which the loop's camera
// inertia reads). The motion that momentum still has to apply stops first: it
// would otherwise turn the reset view away again.
void SceneWidget::postViewReset() {
    using Edit = MorvaneAlgorithm::PoseEdit;
    m_ScenePreset->m_PoseEdits.Post({{Edit::Kind::StopMotion}, {Edit::Kind::OpeningView}});
}

// While a loop owns the pose the edits still wait for it; the view announced is
// the one they give from the pose as it stands now.
void SceneWidget::announceViewReset() {
    g_RenderingStatus.m_VolumeRotationChanged.raise();
    g_RenderingStatus.m_VolumeTranslationChanged.raise();
    g_RenderingStatus.m_CameraTransformChanged.raise();
    emit viewReset(m_ScenePreset->m_PoseEdits.ReadOpeningView());
}

void SceneWidget::onResetViewing() {
    postViewReset();
    announceViewReset();
}

// The new mode is stored after the stop of the motion: the render loop reads the
// mode on every pass, and the release store makes the stop visible to it with
// the new mode, so the turn left over from one mode is never applied in the other.
void SceneWidget::onCam_Vol_InteractionSetterChanged(int val) {
    postViewReset();
    MorvaneAlgorithm::StoreShared(m_ScenePreset->m_InteractionMode, val != 0 ? 1 : 0, std::memory_order_release);
    announceViewReset();
}

}  // namespace MorvaneGUI
