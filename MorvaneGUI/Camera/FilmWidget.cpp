/*
 * Builds the film settings group from the scene's film block. It holds the film type, the
 * resolution, the sample limit, the once-estimation channel value, and three save sections with
 * their buttons, and every control is filled in before any is connected. Changes go back into the
 * preset and are announced with a flag: the film type and the resolution go through
 * raiseFilmRebuild, and the point-cloud settings raise nothing. Save buttons post a numbered
 * request with the typed file name and raise m_SaveRenderedBuffers. The G-buffer and 3D point
 * sections are enabled only while the film type is GBuffers, and their requests are refused with
 * an error box otherwise.
 */
#include "MorvaneGUI/Camera/FilmWidget.h"

#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneGUI/Utility/DialogHooks.h"
#include "MorvaneGUI/Utility/MessageBoxes.h"
#include "MorvaneGUI/Utility/PanelGroups.h"
#include "MorvaneGUI/Utility/PresetEditing.h"
#include "MorvaneGUI/Utility/StatusObjects.h"
#include "MorvaneGUI/Utility/StyleSheetFile.h"
#include "MorvaneGUI/Utility/Utility.h"

namespace MorvaneGUI {
namespace {

constexpr const char* kLogSource = "MorvaneGUI/Camera/FilmWidget";

using MorvaneAlgorithm::FilmType;

const char* const kButtonStyleSheet = "Resources/qss/QPushButtonInCameraDockWidget.qss";

const char* const kNoGBuffersTitle = "No G-Buffers";
// Shared by the three G-buffer save buttons; the Colmap and PLY buttons each have their own text
// below.
const char* const kNoGBuffersForGBuffers =
    "Cannot save G-Buffers, because there is no G-Buffers exists. Please change the Film's type in the preset file.";
const char* const kNoGBuffersForColmap =
    "Cannot save Colmap 3D Points, because there is no G-Buffers exists. Please change the Film's type in the preset "
    "file.";
const char* const kNoGBuffersForPly =
    "Cannot save PLY 3D Points, because there is no G-Buffers exists. Please change the Film's type in the preset "
    "file.";

// A film side as the resolution setters show it (they clamp it to their range).
int shownSide(uint64_t side) {
    // Caps the 64-bit side at the int maximum before the cast so it cannot wrap negative. A side
    // of 5000000000 becomes 2147483647, which the 100 to 2200 setter then shows as 2200.
    return static_cast<int>(std::min<uint64_t>(side, static_cast<uint64_t>(std::numeric_limits<int>::max())));
}

IntSetter* addIntSetter(QVBoxLayout* layout, const QString& name, int minimum, int maximum, int step, int value) {
    auto* setter = new IntSetter(nullptr, name, minimum, maximum, step);
    // The spin box is set directly, before IntSetter's signal is connected, so the starting value
    // reaches no slot.
    setter->m_SpinBox.setValue(value);
    layout->addWidget(setter);
    return setter;
}

SingleSelectedSetter* addSwitch(QVBoxLayout* layout, const QString& name, bool checked) {
    // The switch's starting state goes in through its constructor.
    auto* setter = new SingleSelectedSetter(nullptr, name, checked);
    layout->addWidget(setter);
    return setter;
}

QGridLayout* addButtonRow(QVBoxLayout* layout) {
    // Created without a parent; addLayout adopts it into the group's layout, where the buttons are
    // placed by row and column.
    auto* grid = new QGridLayout;
    layout->addLayout(grid);
    return grid;
}

}  // namespace

FilmWidget::FilmWidget(QWidget* parent, std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset)
    : QGroupBox(parent), m_ScenePreset(std::move(scenePreset)) {
    setTitle(QStringLiteral("Film Settings"));
    m_MainLayout = new QVBoxLayout(this);
    // Read once, shared by all nine buttons.
    const QString buttonSheet = readStyleSheet(QString::fromLatin1(kButtonStyleSheet));
    buildFilmTypeGroup();
    buildResolutionGroup(buttonSheet);
    buildSppLimitationGroup();
    buildOnceEstimationGroup();
    buildSaveFinalResultsGroup(buttonSheet);
    buildSaveGBuffersGroup(buttonSheet);
    buildSave3DPointsGroup(buttonSheet);
    // Connected only after every group exists, since connectControls uses every control pointer.
    connectControls();
    // Runs after building because it reaches into the two save groups; an RGB film starts with
    // both of them disabled.
    enableGBufferSaves(m_ScenePreset->m_FilmPreset.type == FilmType::GBuffers);
}

// ---- building the group: every control shows its value before anything is
// connected, so building raises no flag ----

void FilmWidget::buildFilmTypeGroup() {
    QVBoxLayout* layout = addGroupBox(m_MainLayout, m_FilmTypeGroup, QStringLiteral("Film Type"));
    // Each entry serves as both label and item data; onFilmTypeChanged reads the data.
    const QList<QString> types{QStringLiteral("RGB"), QStringLiteral("GBuffers")};
    // Any film type other than GBuffers is shown as RGB.
    const bool gBuffers = m_ScenePreset->m_FilmPreset.type == FilmType::GBuffers;
    m_FilmTypeSetter = new ComboBoxSetWidget(nullptr, QStringLiteral("Film Type"), types, types,
                                             gBuffers ? types[1] : types[0]);
    layout->addWidget(m_FilmTypeSetter);
}

// The current size, not the pending one: what the film renders now.
void FilmWidget::buildResolutionGroup(const QString& buttonSheet) {
    const MorvaneAlgorithm::FilmPreset& film = m_ScenePreset->m_FilmPreset;
    QVBoxLayout* layout = addGroupBox(m_MainLayout, m_ResolutionGroup, QStringLiteral("Resolution"));
    // Both sides run from 100 to 2200 pixels in steps of 1.
    m_WidthSetter = addIntSetter(layout, QStringLiteral("Width"), 100, 2200, 1, shownSide(film.width));
    m_HeightSetter = addIntSetter(layout, QStringLiteral("Height"), 100, 2200, 1, shownSide(film.height));
    m_ResetResolutionButton = new QPushButton(QStringLiteral("Reset Resolution"));
    m_ResetResolutionButton->setStyleSheet(buttonSheet);
    layout->addWidget(m_ResetResolutionButton);
}

void FilmWidget::buildSppLimitationGroup() {
    const MorvaneAlgorithm::FilmPreset& film = m_ScenePreset->m_FilmPreset;
    QVBoxLayout* layout = addGroupBox(m_MainLayout, m_SppLimitationGroup, QStringLiteral("Spp Limitation"));
    m_SppNeedLimitationSetter = addSwitch(layout, QStringLiteral("Limitation"), film.SppNeedLimitation);
    // The sample count runs from 1 to 12100 and stays editable whether or not Limitation is on.
    m_SppLimitationNumSetter = addIntSetter(layout, QStringLiteral("Spp"), 1, 12100, 1, film.SppLimitationNum);
}

void FilmWidget::buildOnceEstimationGroup() {
    QVBoxLayout* layout = addGroupBox(m_MainLayout, m_OnceEstimationGroup, QStringLiteral("Once Estimation"));
    // No step is given, so the setter's default applies: (100 - 0) x 0.005 = 0.5.
    m_OneChannelMaxValueSetter = new FloatSetter(nullptr, QStringLiteral("Channel Value"), 0.0f, 100.0f);
    m_OneChannelMaxValueSetter->setValue(m_ScenePreset->m_FilmPreset.OneChannelMaxValue);
    layout->addWidget(m_OneChannelMaxValueSetter);
}

void FilmWidget::buildSaveFinalResultsGroup(const QString& buttonSheet) {
    const MorvaneAlgorithm::FilmPreset& film = m_ScenePreset->m_FilmPreset;
    QVBoxLayout* layout = addGroupBox(m_MainLayout, m_SaveFinalResultsGroup, QStringLiteral("Save Final Results"));
    m_AlphaBackgroundSetter = addSwitch(layout, QStringLiteral("Alpha Background"), film.AlphaBackground);
    m_SaveFileNameSetter = new SingleLineTextWidget(nullptr, QStringLiteral("Save File Name"));
    // The stored SaveName is shown here; requestSave later reads this field, not the preset.
    m_SaveFileNameSetter->m_LineEdit.setText(QString::fromStdString(film.SaveName));
    layout->addWidget(m_SaveFileNameSetter);
    QGridLayout* grid = addButtonRow(layout);
    // To PNG, To Half Exr and To Full Exr take columns 0 to 2 of one row.
    m_SaveFinalResultPngButton = addStyledButton(grid, QStringLiteral("To PNG"), buttonSheet, 0, 0);
    m_SaveFinalResultHalfExrButton = addStyledButton(grid, QStringLiteral("To Half Exr"), buttonSheet, 0, 1);
    m_SaveFinalResultFullExrButton = addStyledButton(grid, QStringLiteral("To Full Exr"), buttonSheet, 0, 2);
}

void FilmWidget::buildSaveGBuffersGroup(const QString& buttonSheet) {
    QVBoxLayout* layout = addGroupBox(m_MainLayout, m_SaveGBuffersGroup, QStringLiteral("Save G-Buffers"));
    m_AlphaWeightedSetter =
        addSwitch(layout, QStringLiteral("Alpha Weighted"), m_ScenePreset->m_FilmPreset.AlphaWeighted);
    QGridLayout* grid = addButtonRow(layout);
    m_SaveGBuffersPngButton = addStyledButton(grid, QStringLiteral("To PNG"), buttonSheet, 0, 0);
    m_SaveGBuffersHalfExrButton = addStyledButton(grid, QStringLiteral("To Half Exr"), buttonSheet, 0, 1);
    m_SaveGBuffersFullExrButton = addStyledButton(grid, QStringLiteral("To Full Exr"), buttonSheet, 0, 2);
}

void FilmWidget::buildSave3DPointsGroup(const QString& buttonSheet) {
    const MorvaneAlgorithm::FilmPreset& film = m_ScenePreset->m_FilmPreset;
    QVBoxLayout* layout = addGroupBox(m_MainLayout, m_Save3DPointsGroup, QStringLiteral("Save 3D Points"));
    // Max Count runs from 0 to 99999 in steps of 10, and the alpha threshold from 0.01 to 1 in
    // hundredths.
    m_MaxPointsCountSetter = addIntSetter(layout, QStringLiteral("Max Count"), 0, 99999, 10, film.MaxPointsCount);
    m_AlphaThresholdSetter = new FloatSetter(nullptr, QStringLiteral("Alpha Threshold"), 0.01f, 1.0f, 0.01f);
    m_AlphaThresholdSetter->setValue(film.AlphaThreshold);
    layout->addWidget(m_AlphaThresholdSetter);
    QGridLayout* grid = addButtonRow(layout);
    // Two buttons share one row, in columns 0 and 1.
    m_SaveColmapButton = addStyledButton(grid, QStringLiteral("Save Colmap"), buttonSheet, 0, 0);
    m_SavePlyButton = addStyledButton(grid, QStringLiteral("Save PLY"), buttonSheet, 0, 1);
}

// Width and Height are connected to nothing: "Reset Resolution" reads them.
void FilmWidget::connectControls() {
    // The slot takes no argument and reads the current item's data from the combo box itself.
    connect(m_FilmTypeSetter, &ComboBoxSetWidget::onComboBoxChanged, this, &FilmWidget::onFilmTypeChanged);
    connect(m_ResetResolutionButton, &QPushButton::clicked, this, &FilmWidget::onResetResolutionButton);
    connect(m_SppNeedLimitationSetter, &SingleSelectedSetter::signal_valueChanged, this,
            &FilmWidget::onSppNeedLimitationChanged);
    connect(m_SppLimitationNumSetter, &IntSetter::signal_valueChanged, this, &FilmWidget::onSppLimitationNumChanged);
    connect(m_OneChannelMaxValueSetter, &FloatSetter::signal_valueChanged, this,
            &FilmWidget::onOneChannelMaxValueChanged);
    connect(m_AlphaBackgroundSetter, &SingleSelectedSetter::signal_valueChanged, this,
            &FilmWidget::onFinalResultsAlphaBackgroundSetterChanged);
    connect(m_AlphaWeightedSetter, &SingleSelectedSetter::signal_valueChanged, this,
            &FilmWidget::onAlphaWeightedChanged);
    connect(m_SaveFinalResultPngButton, &QPushButton::clicked, this, &FilmWidget::onSaveFinalResultPng);
    connect(m_SaveFinalResultHalfExrButton, &QPushButton::clicked, this, &FilmWidget::onSaveFinalResultHalfExr);
    connect(m_SaveFinalResultFullExrButton, &QPushButton::clicked, this, &FilmWidget::onSaveFinalResultFullExr);
    connect(m_SaveGBuffersPngButton, &QPushButton::clicked, this, &FilmWidget::onSaveGBuffersPng);
    connect(m_SaveGBuffersHalfExrButton, &QPushButton::clicked, this, &FilmWidget::onSaveGBuffersHalfExr);
    connect(m_SaveGBuffersFullExrButton, &QPushButton::clicked, this, &FilmWidget::onSaveGBuffersFullExr);
    connect(m_MaxPointsCountSetter, &IntSetter::signal_valueChanged, this, &FilmWidget::onMaxPointsCountSetterChanged);
    connect(m_AlphaThresholdSetter, &FloatSetter::signal_valueChanged, this,
            &FilmWidget::onAlphaThresholdSetterChanged);
    connect(m_SaveColmapButton, &QPushButton::clicked, this, &FilmWidget::onSaveColmap3DPoints);
    connect(m_SavePlyButton, &QPushButton::clicked, this, &FilmWidget::onSavePlyPoints);
}

void FilmWidget::enableGBufferSaves(bool enabled) {
    // The G-buffer and 3D point sections follow the film type together; the final-result section
    // stays enabled for either type.
    m_SaveGBuffersGroup->setEnabled(enabled);
    m_Save3DPointsGroup->setEnabled(enabled);
}

// ---- requests ----

// The name is taken as typed: an empty one saves "<suffix>" alone, e.g. ".png".
// The request joins those the loop has not served yet (under the edit lock).
void FilmWidget::requestSave(int32_t code) {
    // Codes 0 to 2 are the final-result saves, 3 to 5 the G-buffer saves, 6 Colmap and 7 PLY, as
    // the slots below pass them.
    m_ScenePreset->PostSaveRequest({code, m_SaveFileNameSetter->m_LineEdit.text().toStdString()});
    // The flag is raised only after the request is posted, so the request is already there when
    // the flag is seen.
    g_RenderingStatus.m_SaveRenderedBuffers.raise();
}

void FilmWidget::requestGBufferSave(int32_t code, const QString& refusal) {
    // Checked against the stored film type even though the buttons are disabled for RGB.
    if (m_ScenePreset->m_FilmPreset.type == FilmType::GBuffers) {
        requestSave(code);
        return;
    }
    // A refusal is logged and then shown in an error box through execDialog; no request is posted
    // and no flag is raised.
    MV_GUI_ERROR(refusal.toStdString());
    ErrorMessageBox box(nullptr, QString::fromLatin1(kNoGBuffersTitle), refusal);
    execDialog(box);
}

// ---- slots: store the value under the edit lock, then raise the flag
// (PresetEditing.h) ----

void FilmWidget::onFilmTypeChanged() {
    const std::string data = m_FilmTypeSetter->m_ComboBox.currentData().toString().toStdString();
    // Any data other than GBuffers selects RGB.
    const bool gBuffers = MorvaneAlgorithm::stringEquals(data, "GBuffers", false);
    editPreset(*m_ScenePreset,
               [&] { m_ScenePreset->m_FilmPreset.type = gBuffers ? FilmType::GBuffers : FilmType::RGB; });
    enableGBufferSaves(gBuffers);
    // raiseFilmRebuild is given the type flag here; the resolution button makes the same call with
    // its own flag.
    g_RenderingStatus.raiseFilmRebuild(g_RenderingStatus.m_FilmTypeChanged);
}

// Width and height in one edit: the loop never commits one without the other.
void FilmWidget::onResetResolutionButton() {
    MorvaneAlgorithm::FilmPreset& film = m_ScenePreset->m_FilmPreset;
    // Both values come from spin boxes whose minimum is 100, so the casts to uint64_t never see a
    // negative number.
    const auto width = static_cast<uint64_t>(m_WidthSetter->m_SpinBox.value());
    const auto height = static_cast<uint64_t>(m_HeightSetter->m_SpinBox.value());
    editPreset(*m_ScenePreset, [&] {
        // Only the pending sides change; width and height keep the size the film renders until the
        // loop commits the pair.
        film.PendingWidth = width;
        film.PendingHeight = height;
    });
    g_RenderingStatus.raiseFilmRebuild(g_RenderingStatus.m_FilmResolutionChanged);
}

void FilmWidget::onSppNeedLimitationChanged(bool value) {
    // The five option slots from here on share m_FilmOptionsChanged.
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_FilmPreset.SppNeedLimitation, value,
                  g_RenderingStatus.m_FilmOptionsChanged);
}

void FilmWidget::onSppLimitationNumChanged(int value) {
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_FilmPreset.SppLimitationNum, value,
                  g_RenderingStatus.m_FilmOptionsChanged);
}

void FilmWidget::onOneChannelMaxValueChanged(double value) {
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_FilmPreset.OneChannelMaxValue, value,
                  g_RenderingStatus.m_FilmOptionsChanged);
}

void FilmWidget::onFinalResultsAlphaBackgroundSetterChanged(bool value) {
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_FilmPreset.AlphaBackground, value,
                  g_RenderingStatus.m_FilmOptionsChanged);
}

void FilmWidget::onAlphaWeightedChanged(bool value) {
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_FilmPreset.AlphaWeighted, value,
                  g_RenderingStatus.m_FilmOptionsChanged);
}

// Final results can be saved with either film type, so these slots post their requests directly.
void FilmWidget::onSaveFinalResultPng() { requestSave(0); }
void FilmWidget::onSaveFinalResultHalfExr() { requestSave(1); }
void FilmWidget::onSaveFinalResultFullExr() { requestSave(2); }

void FilmWidget::onSaveGBuffersPng() { requestGBufferSave(3, QString::fromLatin1(kNoGBuffersForGBuffers)); }
void FilmWidget::onSaveGBuffersHalfExr() { requestGBufferSave(4, QString::fromLatin1(kNoGBuffersForGBuffers)); }
void FilmWidget::onSaveGBuffersFullExr() { requestGBufferSave(5, QString::fromLatin1(kNoGBuffersForGBuffers)); }

// Waits for the next point-cloud save: no flag.
void FilmWidget::onMaxPointsCountSetterChanged(int value) {
    editPreset(*m_ScenePreset, [&] { m_ScenePreset->m_FilmPreset.MaxPointsCount = value; });
}

void FilmWidget::onAlphaThresholdSetterChanged(double value) {
    // Narrowed from the spin box's double to the preset's float.
    editPreset(*m_ScenePreset, [&] { m_ScenePreset->m_FilmPreset.AlphaThreshold = static_cast<float>(value); });
}

// Point-cloud saves also need G-buffers, and each has its own refusal text.
void FilmWidget::onSaveColmap3DPoints() { requestGBufferSave(6, QString::fromLatin1(kNoGBuffersForColmap)); }
void FilmWidget::onSavePlyPoints() { requestGBufferSave(7, QString::fromLatin1(kNoGBuffersForPly)); }

}  // namespace MorvaneGUI
