/*
 * Panel for post-processing the rendered image. It holds shared Radius and Mode spin boxes, a
 * K-value setter and five outlier-removal buttons. Each button's slot calls requestOutlierRemoval
 * with a fixed mode. That call checks the film type, queues a FilterPreset on the shared scene
 * preset and raises a rendering-status flag. The mode that is sent always comes from the pressed
 * button, never from the Mode spin box.
 */
#include "MorvaneGUI/Postprocess/PostprocessWidget.h"

#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneGUI/Utility/PanelGroups.h"
#include "MorvaneGUI/Utility/StatusObjects.h"
#include "MorvaneGUI/Utility/StyleSheetFile.h"
#include "MorvaneGUI/Utility/Utility.h"

namespace MorvaneGUI {
namespace {

constexpr const char* kLogSource = "MorvaneGUI/Postprocess/PostprocessWidget";

// The integer sent as FilterPreset::OutlierMode for each button. Radiance is the only mode the
// request check lets through without G-buffers film.
struct OutlierMode {
    enum : int32_t { Radiance = 0, Sdf = 1, RadiDividedBySdf = 2, MultiRadi = 3, All = 4 };
};

}  // namespace

// The setters are created without a parent; adding them to the group-box layouts makes the panel
// own them through Qt's parenting.
PostprocessWidget::PostprocessWidget(QWidget* parent, std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset)
    : QGroupBox(parent), m_ScenePreset(std::move(scenePreset)) {
    setTitle(QStringLiteral("Postprocess"));
    m_MainLayout = new QVBoxLayout(this);

    QVBoxLayout* common = addGroupBox(m_MainLayout, m_CommonSettingsGroup, QStringLiteral("Common settings"));
    m_RadiusSetter = new IntSetter(nullptr, QStringLiteral("Radius"), 1, 9, 1);
    m_RadiusSetter->m_SpinBox.setValue(3);
    m_ModeSetter = new IntSetter(nullptr, QStringLiteral("Mode"), 0, 5, 1);
    m_ModeSetter->m_SpinBox.setValue(0);
    common->addWidget(m_RadiusSetter);
    common->addWidget(m_ModeSetter);

    QVBoxLayout* outlier = addGroupBox(m_MainLayout, m_OutlierRemovalGroup, QStringLiteral("Outlier Removal"));
    m_KValueSetter = new FloatSetter(nullptr, QStringLiteral("K-value"), 0.1f, 8.0f, 0.05f);
    m_KValueSetter->setValue(3.0f);
    outlier->addWidget(m_KValueSetter);
    m_ButtonLayout = new QGridLayout;
    outlier->addLayout(m_ButtonLayout);
    // One style sheet is read once and shared by all five buttons.
    const QString sheet = readStyleSheet(QStringLiteral("Resources/qss/QPushButtonInCameraDockWidget.qss"));
    m_RadianceButton = addStyledButton(m_ButtonLayout, QStringLiteral("Radiance"), sheet, 0, 0);
    m_SdfButton = addStyledButton(m_ButtonLayout, QStringLiteral("Sdf"), sheet, 1, 0);
    m_RadiDividedBySdfButton = addStyledButton(m_ButtonLayout, QStringLiteral("RadiDividedBySdf"), sheet, 1, 1);
    m_MultiRadiButton = addStyledButton(m_ButtonLayout, QStringLiteral("MultiRadi"), sheet, 2, 0);
    m_AllButton = addStyledButton(m_ButtonLayout, QStringLiteral("All"), sheet, 2, 1);

    connect(m_RadianceButton, &QPushButton::clicked, this, &PostprocessWidget::onOutlierRadianceRemoval);
    connect(m_SdfButton, &QPushButton::clicked, this, &PostprocessWidget::onOutlierSdfRemoval);
    connect(m_RadiDividedBySdfButton, &QPushButton::clicked, this,
            &PostprocessWidget::onOutlierRadiDividedBySdfRemoval);
    connect(m_MultiRadiButton, &QPushButton::clicked, this, &PostprocessWidget::onOutlierMultiRadiRemoval);
    connect(m_AllButton, &QPushButton::clicked, this, &PostprocessWidget::onOutlierAllRemoval);
}

void PostprocessWidget::requestOutlierRemoval(int32_t mode) {
    // Every mode except Radiance needs the film type GBuffers. Otherwise an error is logged and
    // nothing is queued or raised.
    if (mode != OutlierMode::Radiance && m_ScenePreset->m_FilmPreset.type != MorvaneAlgorithm::FilmType::GBuffers) {
        MV_GUI_ERROR("There is no G-Buffers exists.");
        return;
    }
    // The settings of this press go into the post-filter block and join the
    // requests the render loop has not served yet, each served with its own mode.
    MorvaneAlgorithm::FilterPreset settings;
    // Radius and K come from the setters as they are when the button is pressed; the K-value spin
    // box value is cast to float.
    settings.FilterRadius = m_RadiusSetter->m_SpinBox.value();
    settings.OutlierMode = mode;
    settings.Outlier_K = static_cast<float>(m_KValueSetter->m_SpinBox.value());
    // The request is posted before the flag is raised, so the flag is never set while this request
    // is still missing from the queue.
    m_ScenePreset->PostOutlierRequest(settings);
    g_RenderingStatus.m_UpdateRadianceFromGBuffers.raise();
}

// Each slot only fixes the mode, so a new button needs a new slot of this form.
void PostprocessWidget::onOutlierRadianceRemoval() { requestOutlierRemoval(OutlierMode::Radiance); }
void PostprocessWidget::onOutlierSdfRemoval() { requestOutlierRemoval(OutlierMode::Sdf); }
void PostprocessWidget::onOutlierRadiDividedBySdfRemoval() { requestOutlierRemoval(OutlierMode::RadiDividedBySdf); }
void PostprocessWidget::onOutlierMultiRadiRemoval() { requestOutlierRemoval(OutlierMode::MultiRadi); }
void PostprocessWidget::onOutlierAllRemoval() { requestOutlierRemoval(OutlierMode::All); }

}  // namespace MorvaneGUI
