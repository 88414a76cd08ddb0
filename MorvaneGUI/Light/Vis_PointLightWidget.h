#pragma once
// The point-light editor of the "Light Settings" dock (see Vis_LightWidget.h):
// latitude, longitude, radius and distance, then scale and radiance.
#include <QListWidgetItem>

#include <memory>

#include "MorvaneGUI/Light/Vis_LightWidget.h"

namespace MorvaneGUI {

// An item of the point-light list; the list widget owns it.
class Vis_PointLightSetItem : public QListWidgetItem {
public:
    using QListWidgetItem::QListWidgetItem;
};

using Vis_PointLightListWidget =
    Vis_LightListWidget<MorvaneAlgorithm::Vis_PointLightPreset, &MorvaneAlgorithm::VisLightManagerPreset::PointLights>;

class Vis_PointLightWidget : public Vis_PointLightListWidget {
    Q_OBJECT

public:
    Vis_PointLightWidget(QWidget* parent, std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset);

    FloatSetter* m_RadiusSetter = nullptr;
    FloatSetter* m_DistanceSetter = nullptr;

public slots:
    void onRadiusChanged(double value);
    void onDistanceChanged(double value);

protected:
    QListWidgetItem* newItem() const override;
    void addPositionSetters(QVBoxLayout* layout) override;
    void showPositionSetters(size_t index) override;
};

}  // namespace MorvaneGUI
