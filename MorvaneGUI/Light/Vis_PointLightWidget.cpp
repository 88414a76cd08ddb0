/*
 * Edits the radius and distance of point lights in the base list widget. The constructor hands the
 * base a Kind, then calls build(). addPositionSetters makes the two setters, showPositionSetters
 * fills them from the light at an index, and each setter's change reaches editLight through its
 * slot.
 */
#include "MorvaneGUI/Light/Vis_PointLightWidget.h"

#include <QVBoxLayout>

#include <utility>

#include "MorvaneGUI/Utility/QuietRefresh.h"
#include "MorvaneGUI/Utility/StatusObjects.h"
#include "MorvaneGUI/Utility/Utility.h"

namespace MorvaneGUI {

Vis_PointLightWidget::Vis_PointLightWidget(QWidget* parent,
                                           std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset)
    : Vis_PointLightListWidget(parent, std::move(scenePreset),
                               Kind{"Vis Point Light", "Point Light", &RenderingStatus::m_PointLightListChanged,
                                    &RenderingStatus::raisePointLightEdit}) {
    // This call sits in the derived constructor, not the base one, because a virtual call made
    // from the base constructor would not reach this class's overrides.
    build();
}

QListWidgetItem* Vis_PointLightWidget::newItem() const { return new Vis_PointLightSetItem; }

void Vis_PointLightWidget::addPositionSetters(QVBoxLayout* layout) {
    m_RadiusSetter = new FloatSetter(nullptr, QStringLiteral("radius"), 0.0f, 10.0f);
    m_DistanceSetter = new FloatSetter(nullptr, QStringLiteral("distance"), 0.0f, 200.0f);
    layout->addWidget(m_RadiusSetter);
    layout->addWidget(m_DistanceSetter);
    connect(m_RadiusSetter, &FloatSetter::signal_valueChanged, this, &Vis_PointLightWidget::onRadiusChanged);
    connect(m_DistanceSetter, &FloatSetter::signal_valueChanged, this, &Vis_PointLightWidget::onDistanceChanged);
}

void Vis_PointLightWidget::showPositionSetters(size_t index) {
    // index is not checked here, so it must name an existing point light.
    const MorvaneAlgorithm::Vis_PointLightPreset& light = lights()[index];
    showQuietly(m_RadiusSetter, this, &Vis_PointLightWidget::onRadiusChanged, light.radius);
    showQuietly(m_DistanceSetter, this, &Vis_PointLightWidget::onDistanceChanged, light.distance);
}

void Vis_PointLightWidget::onRadiusChanged(double value) {
    // The setter's double is narrowed to the preset's float field, and only the radius changes.
    editLight([&](MorvaneAlgorithm::Vis_PointLightPreset& light) { light.radius = static_cast<float>(value); });
}

void Vis_PointLightWidget::onDistanceChanged(double value) {
    editLight([&](MorvaneAlgorithm::Vis_PointLightPreset& light) { light.distance = static_cast<float>(value); });
}

}  // namespace MorvaneGUI
