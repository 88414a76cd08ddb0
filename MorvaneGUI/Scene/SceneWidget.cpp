#include "MorvaneGUI/Scene/SceneWidget.h"

#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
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

void SceneWidget::writeFrontView() {
    MorvaneAlgorithm::CameraPreset& camera = m_ScenePreset->m_CameraPreset;
    camera.rotateXY = make_float2(0.0f, 0.0f);
    camera.translate.x = 0.0f;
    camera.translate.y = 0.0f;
    MorvaneAlgorithm::MedicalVolumeDataPreset& volume = m_ScenePreset->m_MedicalVolumeDataPreset;
    volume.SetRotateXY(0.0f, 0.0f);
    volume.Translate = make_float3(0.0f, 0.0f, 0.0f);
}

void SceneWidget::restartOrbit() {
    MorvaneAlgorithm::CameraPreset& camera = m_ScenePreset->m_CameraPreset;
    camera.OrbitPitch = 0.0f;
    camera.OrbitYaw = 0.0f;
    camera.OrbitRadius = camera.translate.z;
}

void SceneWidget::raiseViewFlags() {
    g_RenderingStatus.m_VolumeRotationChanged.raise();
    g_RenderingStatus.m_VolumeTranslationChanged.raise();
    g_RenderingStatus.m_CameraTransformChanged.raise();
}

// Every field is written before the first flag goes up, so the render loop never
// serves a flag ahead of the values it announces (the orbit included, which the
// loop's camera inertia reads).
void SceneWidget::onResetViewing() {
    writeFrontView();
    restartOrbit();
    raiseViewFlags();
}

void SceneWidget::onCam_Vol_InteractionSetterChanged(int val) {
    if (val != 0) {
        m_ScenePreset->m_InteractionMode = 1;
        restartOrbit();
    } else {
        m_ScenePreset->m_InteractionMode = 0;
    }
    writeFrontView();
    raiseViewFlags();
}

}  // namespace MorvaneGUI
