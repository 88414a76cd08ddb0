#pragma once
// The quad-area-light editor of the "Light Settings" dock (see
// Vis_LightWidget.h): latitude, longitude, the two side lengths and distance,
// then scale and radiance.
#include <QListWidgetItem>

#include <memory>

#include "MorvaneGUI/Light/Vis_LightWidget.h"

namespace MorvaneGUI {

// An item of the quad-area-light list; the list widget owns it.
class Vis_QuadAreaLightSetItem : public QListWidgetItem {
public:
    using QListWidgetItem::QListWidgetItem;
};

using Vis_QuadAreaLightListWidget =
    Vis_LightListWidget<MorvaneAlgorithm::Vis_QuadAreaLightPreset,
                        &MorvaneAlgorithm::VisLightManagerPreset::QuadAreaLights>;

class Vis_QuadAreaLightWidget : public Vis_QuadAreaLightListWidget {
    Q_OBJECT

public:
    Vis_QuadAreaLightWidget(QWidget* parent, std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset);

    FloatSetter* m_SizeXSetter = nullptr;
    FloatSetter* m_SizeYSetter = nullptr;
    FloatSetter* m_DistanceSetter = nullptr;

public slots:
    void onSizeXChanged(double value);
    void onSizeYChanged(double value);
    void onDistanceChanged(double value);

protected:
    QListWidgetItem* newItem() const override;
    void addPositionSetters(QVBoxLayout* layout) override;
    void showPositionSetters(size_t index) override;
};

}  // namespace MorvaneGUI
