/*
 * Implements the shared light-list editor. build lays out the list, its buttons and the setter
 * groups, and updateLightList then brings them in line with the scene's list. Value slots go
 * through editCurrentLight, which stores one field of the current light under the scene's edit
 * lock and raises the kind's edit flag with that index. Add and delete resize the list through
 * editPreset, move the current index, refresh the widgets and raise the kind's list flag.
 * Displaying a light goes through showQuietly, so it never fires the value slots.
 */
#include "MorvaneGUI/Light/Vis_LightWidget.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

#include "MorvaneAlgorithm/Light/VisLightManager.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneGUI/Utility/PanelGroups.h"
#include "MorvaneGUI/Utility/PresetEditing.h"
#include "MorvaneGUI/Utility/QuietRefresh.h"
#include "MorvaneGUI/Utility/StatusObjects.h"
#include "MorvaneGUI/Utility/StyleSheetFile.h"
#include "MorvaneGUI/Utility/Utility.h"

namespace MorvaneGUI {
namespace {

constexpr const char* kLogSource = "MorvaneGUI/Light/Vis_LightWidget";

}  // namespace

Vis_LightWidget::Vis_LightWidget(QWidget* parent, std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset,
                                 const Kind& kind)
    : QGroupBox(parent), m_ScenePreset(std::move(scenePreset)), m_Kind(kind) {}

void Vis_LightWidget::build() {
    setTitle(QString::fromUtf8(m_Kind.title));
    setStyleSheet(readStyleSheet(QStringLiteral("Resources/qss/LightWidget.qss")));
    m_MainLayout = new QVBoxLayout(this);

    QVBoxLayout* listLayout = addGroupBox(m_MainLayout, m_LightListGroup, QStringLiteral("Light List"));
    m_LightList = new QListWidget;
    m_LightList->setMinimumHeight(100);
    listLayout->addWidget(m_LightList);
    auto* buttons = new QHBoxLayout;
    listLayout->addLayout(buttons);
    const QString buttonSheet = readStyleSheet(QStringLiteral("Resources/qss/LightWidget_QPushButton.qss"));
    m_AddButton = new QPushButton(QStringLiteral("Add"));
    m_DeleteButton = new QPushButton(QStringLiteral("Delete"));
    for (QPushButton* button : {m_AddButton, m_DeleteButton}) {
        button->setStyleSheet(buttonSheet);
        buttons->addWidget(button);
    }

    QVBoxLayout* interaction = addGroupBox(m_MainLayout, m_InteractionGroup, QStringLiteral("Interaction"));
    // Latitude spans 0 to 180 and longitude 0 to 360; stored values outside these ranges are shown
    // only as far as the ranges allow.
    m_LatitudeSetter = new FloatSetter(nullptr, QStringLiteral("latitude"), 0.0f, 180.0f);
    m_LongitudeSetter = new FloatSetter(nullptr, QStringLiteral("longitude"), 0.0f, 360.0f);
    interaction->addWidget(m_LatitudeSetter);
    interaction->addWidget(m_LongitudeSetter);
    // The kind's extra setters go below longitude; the directional kind adds none.
    addPositionSetters(interaction);

    QVBoxLayout* emission = addGroupBox(m_MainLayout, m_EmissionGroup, QStringLiteral("Emission"));
    m_ScaleSetter = new FloatSetter(nullptr, QStringLiteral("Scale"), 0.0f, 100.0f, 0.1f);
    // The current index is 0 at build time, so this reads the first light's radiance when the list
    // holds one and falls back to black otherwise.
    float radiance[3] = {0.0f, 0.0f, 0.0f};
    if (m_CurrentIndex >= 0 && static_cast<size_t>(m_CurrentIndex) < lightCount()) {
        const float3& stored = *sharedFields(static_cast<size_t>(m_CurrentIndex)).radiance;
        radiance[0] = stored.x;
        radiance[1] = stored.y;
        radiance[2] = stored.z;
    }
    m_RadianceSetter = new RGBSetter(nullptr, QStringLiteral("Radiance"), radiance, 3);
    emission->addWidget(m_ScaleSetter);
    emission->addWidget(m_RadianceSetter);

    connect(m_LatitudeSetter, &FloatSetter::signal_valueChanged, this, &Vis_LightWidget::onLatitudeChanged);
    connect(m_LongitudeSetter, &FloatSetter::signal_valueChanged, this, &Vis_LightWidget::onLongitudeChanged);
    connect(m_ScaleSetter, &FloatSetter::signal_valueChanged, this, &Vis_LightWidget::onRadianceScaleChanged);
    connect(m_RadianceSetter, &RGBSetter::signal_valueChanged, this, &Vis_LightWidget::onRadianceChanged);
    connect(m_AddButton, &QPushButton::clicked, this, &Vis_LightWidget::addNewLight);
    connect(m_DeleteButton, &QPushButton::clicked, this, &Vis_LightWidget::deleteCurrentLight);
    connect(m_LightList, &QListWidget::itemClicked, this, &Vis_LightWidget::onItemClicked);

    // Runs last, after the connections, to size and label the list and show light 0, or to disable
    // both setter groups when the list is empty.
    updateLightList();
}

void Vis_LightWidget::updateLightList() {
    // Items are matched to count: surplus ones are taken off the end and deleted, because takeItem
    // gives up ownership, and missing ones are appended from newItem.
    const size_t count = lightCount();
    while (static_cast<size_t>(m_LightList->count()) > count) delete m_LightList->takeItem(m_LightList->count() - 1);
    while (static_cast<size_t>(m_LightList->count()) < count) m_LightList->addItem(newItem());
    if (count == 0) {
        // The setters keep showing the last light; the list and the buttons stay usable.
        m_InteractionGroup->setEnabled(false);
        m_EmissionGroup->setEnabled(false);
        return;
    }
    m_InteractionGroup->setEnabled(true);
    m_EmissionGroup->setEnabled(true);
    for (int row = 0; row < m_LightList->count(); ++row) {
        // For example, with itemLabel "Directional Light" and three lights, the items read
        // "Directional Light[1]" to "Directional Light[3]".
        m_LightList->item(row)->setText(QStringLiteral("%1[%2]").arg(QString::fromUtf8(m_Kind.itemLabel)).arg(row + 1));
    }
    // An index left outside the list, for instance after the list shrank, falls back to the first
    // light.
    if (m_CurrentIndex < 0 || static_cast<size_t>(m_CurrentIndex) >= count) m_CurrentIndex = 0;
    showLight(static_cast<size_t>(m_CurrentIndex));
    m_LightList->setCurrentItem(m_LightList->item(m_CurrentIndex));
}

// The setters show the stored values as far as their ranges and two decimals
// allow; nothing is written back.
void Vis_LightWidget::showLight(size_t index) {
    const SharedFields fields = sharedFields(index);
    showQuietly(m_LatitudeSetter, this, &Vis_LightWidget::onLatitudeChanged, *fields.latitude);
    showQuietly(m_LongitudeSetter, this, &Vis_LightWidget::onLongitudeChanged, *fields.longitude);
    showPositionSetters(index);
    showQuietly(m_ScaleSetter, this, &Vis_LightWidget::onRadianceScaleChanged, *fields.scale);
    const float radiance[3] = {fields.radiance->x, fields.radiance->y, fields.radiance->z};
    showQuietly(m_RadianceSetter, this, &Vis_LightWidget::onRadianceChanged, &radiance[0]);
}

void Vis_LightWidget::addNewLight() {
    // At the limit, nothing is appended and no flag is raised.
    if (lightCount() >= MorvaneAlgorithm::kMaxVisLightsPerKind) {
        MV_GUI_ERROR("Index out of range, unable to add a new light");
        return;
    }
    editPreset(*m_ScenePreset, [&] { appendDefaultLight(); });
    // The appended light becomes current: with two lights, the new one gets index 2.
    m_CurrentIndex = static_cast<int32_t>(lightCount() - 1);
    updateLightList();
    (g_RenderingStatus.*m_Kind.listChanged).raise();
}

void Vis_LightWidget::deleteCurrentLight() {
    if (m_CurrentIndex < 0 || static_cast<size_t>(m_CurrentIndex) >= lightCount()) {
        MV_GUI_ERROR("Index out of range, unable to delete current light");
        return;
    }
    // editPreset holds the edit lock around the erase, since the render loop may be copying the
    // list.
    editPreset(*m_ScenePreset, [&] { eraseLight(static_cast<size_t>(m_CurrentIndex)); });
    // Steps back one light. Deleting index 2 of three leaves index 1 current, while deleting index
    // 0 keeps 0, which is now the former second light. Deleting the only light leaves 0 with an
    // empty list, which updateLightList shows as disabled groups.
    if (m_CurrentIndex > 0) --m_CurrentIndex;
    updateLightList();
    (g_RenderingStatus.*m_Kind.listChanged).raise();
}

void Vis_LightWidget::onItemClicked(QListWidgetItem* item) {
    const int row = m_LightList->row(item);
    // row is negative for an item that is not in this list.
    if (row < 0) return;
    m_CurrentIndex = row;
    m_LightList->setCurrentItem(item);
    updateLightList();
}

void Vis_LightWidget::editCurrentLight(const std::function<void(size_t index)>& write) {
    // The bounds check runs inside the lock, so write only ever sees an index within the list it
    // modifies.
    const int32_t index = m_CurrentIndex;
    const bool written = MorvaneAlgorithm::WithEditLock(*m_ScenePreset, [&] {
        if (index < 0 || static_cast<size_t>(index) >= lightCount()) return false;
        write(static_cast<size_t>(index));
        return true;
    });
    // The flag is raised outside the lock and only when a field was stored, carrying the edited
    // light's index.
    if (written) (g_RenderingStatus.*m_Kind.raiseEdit)(index);
}

void Vis_LightWidget::onLatitudeChanged(double value) {
    // The setters deliver double and the records hold float, so each value is narrowed when
    // stored.
    editCurrentLight([&](size_t index) { *sharedFields(index).latitude = static_cast<float>(value); });
}

void Vis_LightWidget::onLongitudeChanged(double value) {
    editCurrentLight([&](size_t index) { *sharedFields(index).longitude = static_cast<float>(value); });
}

void Vis_LightWidget::onRadianceScaleChanged(double value) {
    editCurrentLight([&](size_t index) { *sharedFields(index).scale = static_cast<float>(value); });
}

void Vis_LightWidget::onRadianceChanged(const float* color) {
    // Reads three floats, red, green and blue, from color.
    editCurrentLight([&](size_t index) { *sharedFields(index).radiance = make_float3(color[0], color[1], color[2]); });
}

}  // namespace MorvaneGUI
