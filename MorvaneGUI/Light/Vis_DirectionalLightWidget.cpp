/*
 * The directional-light editor: the shared light editor bound to the directional-light list, with
 * its own title, item label, list flag and per-light edit flag.
 */
#include "MorvaneGUI/Light/Vis_DirectionalLightWidget.h"

#include <utility>

#include "MorvaneGUI/Utility/StatusObjects.h"

namespace MorvaneGUI {

Vis_DirectionalLightWidget::Vis_DirectionalLightWidget(QWidget* parent,
                                                       std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset)
    : Vis_DirectionalLightListWidget(parent, std::move(scenePreset),
                                     Kind{"Vis Directional Light", "Directional Light",
                                          &RenderingStatus::m_DirectionalLightListChanged,
                                          &RenderingStatus::raiseDirectionalLightEdit}) {
    // Called here rather than in the base constructor, because build reaches overridden virtuals,
    // which dispatch to this class only once its constructor runs.
    build();
}

QListWidgetItem* Vis_DirectionalLightWidget::newItem() const { return new Vis_DirectionalLightSetItem; }

}  // namespace MorvaneGUI
