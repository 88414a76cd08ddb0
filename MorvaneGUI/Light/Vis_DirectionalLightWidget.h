#pragma once
// The directional-light editor of the "Light Settings" dock (see
// Vis_LightWidget.h): latitude and longitude, then scale and radiance.
#include <QListWidgetItem>

#include <memory>

#include "MorvaneGUI/Light/Vis_LightWidget.h"

namespace MorvaneGUI {

// An item of the directional-light list; the list widget owns it.
class Vis_DirectionalLightSetItem : public QListWidgetItem {
public:
    using QListWidgetItem::QListWidgetItem;
};

using Vis_DirectionalLightListWidget =
    Vis_LightListWidget<MorvaneAlgorithm::Vis_DirectionalLightPreset,
                        &MorvaneAlgorithm::VisLightManagerPreset::DirectionalLights>;

class Vis_DirectionalLightWidget : public Vis_DirectionalLightListWidget {
    Q_OBJECT

public:
    Vis_DirectionalLightWidget(QWidget* parent, std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset);

protected:
    QListWidgetItem* newItem() const override;
    // A direction has no position setters of its own.
    void addPositionSetters(QVBoxLayout*) override {}
    void showPositionSetters(size_t) override {}
};

}  // namespace MorvaneGUI
