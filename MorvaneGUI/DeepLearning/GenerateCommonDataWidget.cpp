#include "MorvaneGUI/DeepLearning/GenerateCommonDataWidget.h"

#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneGUI/Utility/PanelGroups.h"
#include "MorvaneGUI/Utility/StatusObjects.h"
#include "MorvaneGUI/Utility/StyleSheetFile.h"

namespace MorvaneGUI {
namespace {

// The common-data request code of the opacity volume.
constexpr int32_t kOpacityVolumeRequest = 1;

}  // namespace

GenerateCommonDataWidget::GenerateCommonDataWidget(QWidget* parent,
                                                   std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset)
    : QGroupBox(parent), m_ScenePreset(std::move(scenePreset)) {
    setTitle(QStringLiteral("Common Data"));
    m_MainLayout = new QVBoxLayout(this);
    m_GenerateDataLayout = addGroupBox(m_MainLayout, m_GenerateDataGroup, QStringLiteral("Generate Data"));
    m_GridLayout = new QGridLayout;
    m_GenerateDataLayout->addLayout(m_GridLayout);
    m_OpacityVolumeButton =
        addStyledButton(m_GridLayout, QStringLiteral("Opacity Volume"),
                        readStyleSheet(QStringLiteral("Resources/qss/QPushButtonInDeepLearningDockWidget.qss")), 0, 0);
    connect(m_OpacityVolumeButton, &QPushButton::clicked, this, &GenerateCommonDataWidget::onGenerateOpacityVolume);
}

// The request joins those the render loop has not served yet, so a second press
// before the loop gets to the first is not lost.
void GenerateCommonDataWidget::onGenerateOpacityVolume() {
    m_ScenePreset->PostCommonDataRequest(kOpacityVolumeRequest);
    g_RenderingStatus.m_GenerateCommonData.raise();
}

}  // namespace MorvaneGUI
