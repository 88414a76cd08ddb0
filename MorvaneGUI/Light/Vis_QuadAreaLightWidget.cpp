/*
 * Edits the two side lengths and the distance of quad area lights in the base list widget. The
 * constructor passes the base a Kind for this light type, then calls build(). addPositionSetters
 * makes three setters, showPositionSetters fills them from the light at an index, and each slot
 * writes one field through editLight.
 */
#include "MorvaneGUI/Light/Vis_QuadAreaLightWidget.h"

#include <QVBoxLayout>

#include <utility>

#include "MorvaneGUI/Utility/QuietRefresh.h"
#include "MorvaneGUI/Utility/StatusObjects.h"
#include "MorvaneGUI/Utility/Utility.h"

namespace MorvaneGUI {

using MorvaneAlgorithm::Vis_QuadAreaLightPreset;

Vis_QuadAreaLightWidget::Vis_QuadAreaLightWidget(QWidget* parent,
                                                 std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset)
    : Vis_QuadAreaLightListWidget(parent, std::move(scenePreset),
                                  Kind{"Vis Quad Area Light", "Quad Area Light",
                                       &RenderingStatus::m_QuadAreaLightListChanged,
                                       &RenderingStatus::raiseQuadAreaLightEdit}) {
    // This call sits here rather than in the base constructor, so that virtual calls made while
    // building reach these overrides and not the base's.
    build();
}

QListWidgetItem* Vis_QuadAreaLightWidget::newItem() const { return new Vis_QuadAreaLightSetItem; }

void Vis_QuadAreaLightWidget::addPositionSetters(QVBoxLayout* layout) {
    // Each side length ranges from 0 to 50, and the distance from 0 to 200.
    m_SizeXSetter = new FloatSetter(nullptr, QStringLiteral("Size-X"), 0.0f, 50.0f);
    m_SizeYSetter = new FloatSetter(nullptr, QStringLiteral("Size-Y"), 0.0f, 50.0f);
    m_DistanceSetter = new FloatSetter(nullptr, QStringLiteral("distance"), 0.0f, 200.0f);
    layout->addWidget(m_SizeXSetter);
    layout->addWidget(m_SizeYSetter);
    layout->addWidget(m_DistanceSetter);
    connect(m_SizeXSetter, &FloatSetter::signal_valueChanged, this, &Vis_QuadAreaLightWidget::onSizeXChanged);
    connect(m_SizeYSetter, &FloatSetter::signal_valueChanged, this, &Vis_QuadAreaLightWidget::onSizeYChanged);
    connect(m_DistanceSetter, &FloatSetter::signal_valueChanged, this, &Vis_QuadAreaLightWidget::onDistanceChanged);
}

void Vis_QuadAreaLightWidget::showPositionSetters(size_t index) {
    // index is not checked here, so it must name an existing quad light.
    const Vis_QuadAreaLightPreset& light = lights()[index];
    // Size.x and Size.y each get their own setter, so each side is shown and edited on its own.
    showQuietly(m_SizeXSetter, this, &Vis_QuadAreaLightWidget::onSizeXChanged, light.Size.x);
    showQuietly(m_SizeYSetter, this, &Vis_QuadAreaLightWidget::onSizeYChanged, light.Size.y);
    showQuietly(m_DistanceSetter, this, &Vis_QuadAreaLightWidget::onDistanceChanged, light.distance);
}

void Vis_QuadAreaLightWidget::onSizeXChanged(double value) {
    // The value is narrowed to float and only Size.x changes; Size.y and distance stay as they
    // were.
    editLight([&](Vis_QuadAreaLightPreset& light) { light.Size.x = static_cast<float>(value); });
}

void Vis_QuadAreaLightWidget::onSizeYChanged(double value) {
    editLight([&](Vis_QuadAreaLightPreset& light) { light.Size.y = static_cast<float>(value); });
}

void Vis_QuadAreaLightWidget::onDistanceChanged(double value) {
    editLight([&](Vis_QuadAreaLightPreset& light) { light.distance = static_cast<float>(value); });
}

}  // namespace MorvaneGUI
