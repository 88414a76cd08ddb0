#pragma once
// What the three light editors of the "Light Settings" dock share. Each edits one
// light list of the scene description (point, directional or quad-area lights): a
// list widget with one item per light, "Add" and "Delete", the position setters of
// its kind in "Interaction" and "Scale" and "Radiance" in "Emission".
//
// The editor keeps no copy of a light: the scene's list is the only store, and the
// list widget and the setters follow it through updateLightList, which shows the
// current light's values by quiet refresh, so showing a light never writes it
// back. Only the user's edits write: a value slot stores the field of the current
// light, then its index and edited bit (raise...LightEdit), and the render loop
// re-converts that light. Adding and deleting resize the list under the scene's
// edit lock, because the render loop may be copying it, and raise the kind's
// list flag, which makes the loop reload the whole list.
#include <QGroupBox>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneGUI/Utility/ChangeFlag.h"

class QListWidget;
class QListWidgetItem;
class QPushButton;
class QVBoxLayout;

namespace MorvaneGUI {

class FloatSetter;
class RGBSetter;
class RenderingStatus;

class Vis_LightWidget : public QGroupBox {
    Q_OBJECT

public:
    // The light the setters edit: a position in the kind's list, 0 after
    // construction.
    int32_t currentIndex() const { return m_CurrentIndex; }

    // Brings the list widget and the setters in line with the scene's list: one
    // item per light, labelled from 1; with no light both setter groups are
    // disabled; otherwise the current index is kept when it is within the list (0
    // when not), its light is shown and its item made current.
    void updateLightList();

    QVBoxLayout* m_MainLayout = nullptr;
    QGroupBox* m_LightListGroup = nullptr;
    QListWidget* m_LightList = nullptr;
    QPushButton* m_AddButton = nullptr;
    QPushButton* m_DeleteButton = nullptr;
    QGroupBox* m_InteractionGroup = nullptr;
    FloatSetter* m_LatitudeSetter = nullptr;
    FloatSetter* m_LongitudeSetter = nullptr;
    QGroupBox* m_EmissionGroup = nullptr;
    FloatSetter* m_ScaleSetter = nullptr;
    RGBSetter* m_RadianceSetter = nullptr;

public slots:
    // A light with the kind's defaults at the end of the list, made current;
    // refused with a logged error when the list already holds five (the renderer's
    // capacity).
    void addNewLight();
    // Removes the current light; the one before it becomes current (the first stays
    // current). Logs an error and changes nothing when there is no light there.
    void deleteCurrentLight();
    // Makes the clicked light current and shows it; writes and raises nothing.
    void onItemClicked(QListWidgetItem* item);

    void onLatitudeChanged(double value);
    void onLongitudeChanged(double value);
    void onRadianceScaleChanged(double value);
    void onRadianceChanged(const float* color);

protected:
    // What tells the kinds apart besides their records and setters.
    struct Kind {
        const char* title;      // of the group box
        const char* itemLabel;  // item i reads itemLabel + "[" + (i + 1) + "]"
        ChangeFlag RenderingStatus::*listChanged;
        void (RenderingStatus::*raiseEdit)(int32_t) noexcept;
    };
    // The fields every light record has.
    struct SharedFields {
        float* latitude;
        float* longitude;
        float* scale;
        float3* radiance;
    };

    Vis_LightWidget(QWidget* parent, std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset, const Kind& kind);

    // Builds the groups (the kind's own setters through addPositionSetters),
    // connects everything and shows the list. The kind's constructor calls it once.
    void build();

    // Stores into light `index` of the list through `write` under the edit lock,
    // then stores the index and raises the kind's edit flag. Does nothing when the
    // current index is outside the list (an edit arriving after the last delete).
    void editCurrentLight(const std::function<void(size_t index)>& write);

    // The kind's list.
    virtual size_t lightCount() const = 0;
    virtual void appendDefaultLight() = 0;       // the caller holds the edit lock
    virtual void eraseLight(size_t index) = 0;  // the caller holds the edit lock
    virtual SharedFields sharedFields(size_t index) = 0;
    // A new item of the kind's item class.
    virtual QListWidgetItem* newItem() const = 0;
    // Adds the kind's position setters below latitude and longitude, in order, and
    // connects them.
    virtual void addPositionSetters(QVBoxLayout* layout) = 0;
    // Shows the kind's own fields of light `index` without calling its slots.
    virtual void showPositionSetters(size_t index) = 0;

    std::shared_ptr<MorvaneAlgorithm::ScenePreset> m_ScenePreset;

private:
    void showLight(size_t index);

    Kind m_Kind;
    int32_t m_CurrentIndex = 0;
};

// The list operations of one kind: the records of type Record in the list
// VisLightManagerPreset::*List.
template <class Record, std::vector<Record> MorvaneAlgorithm::VisLightManagerPreset::*List>
class Vis_LightListWidget : public Vis_LightWidget {
protected:
    using Vis_LightWidget::Vis_LightWidget;

    std::vector<Record>& lights() const { return m_ScenePreset->m_VisLightManagerPreset.*List; }

    // Writes into the current light (see editCurrentLight).
    template <class Write>
    void editLight(Write&& write) {
        editCurrentLight([&](size_t index) { write(lights()[index]); });
    }

    size_t lightCount() const override { return lights().size(); }
    void appendDefaultLight() override { lights().emplace_back(); }
    void eraseLight(size_t index) override { lights().erase(lights().begin() + static_cast<std::ptrdiff_t>(index)); }
    SharedFields sharedFields(size_t index) override {
        Record& light = lights()[index];
        return {&light.latitude, &light.longitude, &light.scale, &light.radiance};
    }
};

}  // namespace MorvaneGUI
