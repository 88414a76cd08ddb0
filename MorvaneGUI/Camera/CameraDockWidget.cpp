/*
 * Builds the camera settings dock. The shared settings frame supplies a grid layout, and the
 * camera, film and post-processing groups are stacked in its first column, each given the same
 * scene description.
 */
#include "MorvaneGUI/Camera/CameraDockWidget.h"

#include <QGridLayout>

#include <utility>

#include "MorvaneGUI/Camera/CameraWidget.h"
#include "MorvaneGUI/Camera/FilmWidget.h"
#include "MorvaneGUI/Postprocess/PostprocessWidget.h"
#include "MorvaneGUI/Utility/SettingsDock.h"

namespace MorvaneGUI {

CameraDockWidget::CameraDockWidget(QWidget* parent, std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset)
    : QDockWidget(parent), m_ScenePreset(std::move(scenePreset)) {
    m_Layout = buildSettingsDockFrame(this, QStringLiteral("Camera Settings"),
                                      QStringLiteral("Resources/qss/CameraDockWidget.qss"), kDisplayDockFeatures);
    // Created without a parent; addWidget below reparents each group into the dock's frame.
    m_CameraWidget = new CameraWidget(nullptr, m_ScenePreset);
    m_FilmWidget = new FilmWidget(nullptr, m_ScenePreset);
    m_PostprocessWidget = new PostprocessWidget(nullptr, m_ScenePreset);
    m_Layout->addWidget(m_CameraWidget, 0, 0);
    m_Layout->addWidget(m_FilmWidget, 1, 0);
    m_Layout->addWidget(m_PostprocessWidget, 2, 0);
}

}  // namespace MorvaneGUI
