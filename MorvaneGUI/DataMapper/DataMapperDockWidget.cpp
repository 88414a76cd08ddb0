/*
 * Builds the Data Mapper dock's content once from the shared scene description and connects each
 * control to a slot that writes the matching field back through the edit helpers and raises a
 * change flag. buildContent fixes the top-to-bottom order: mode group, CLTF attributes, page
 * stack, channel buttons and pages, then the save buttons. Channel records are created before any
 * page takes a pointer to one. Pages are numbered in channel order, skipping absent channels, so a
 * page index need not equal its channel index. A mode the scene rejects is undone in the combo
 * box, and the scene is left untouched.
 */
#include "MorvaneGUI/DataMapper/DataMapperDockWidget.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneGUI/DataMapper/SLTF_Widget.h"
#include "MorvaneGUI/Parser/ParserScene.h"
#include "MorvaneGUI/Utility/DialogHooks.h"
#include "MorvaneGUI/Utility/MessageBoxes.h"
#include "MorvaneGUI/Utility/PresetEditing.h"
#include "MorvaneGUI/Utility/QuietRefresh.h"
#include "MorvaneGUI/Utility/SettingsDock.h"
#include "MorvaneGUI/Utility/StatusObjects.h"
#include "MorvaneGUI/Utility/StyleSheetFile.h"
#include "MorvaneGUI/Utility/Utility.h"

namespace MorvaneGUI {
namespace {

constexpr const char* kLogSource = "MorvaneGUI/DataMapper/DataMapperDockWidget";

using MorvaneAlgorithm::CltfManagerPreset;
using MorvaneAlgorithm::DataMapperMode;
using MorvaneAlgorithm::SLTF_Preset;
using MorvaneAlgorithm::VolumeType;

// Each list is passed twice to ComboBoxSetWidget, as shown text and as item data, so
// currentItemData returns these exact names; m_ModeIndex is a position in kModeNames.
const QList<QString> kModeNames = {"DM_Mode_CLTF", "DM_Mode_DPMCLTF", "DM_Mode_PCMCLTF"};
const QList<QString> kFetchModeNames = {"OnlyIntensity", "OnlyGradientMagnitude", "OnlyMask1",
                                        "ValueMultiplied", "Mask1Prior", "Mask1AsOpacity"};
// The shading-model combo takes the scene's SDF_type string as its current item.
const QList<QString> kShadingModelNames = {"None",       "Emission",        "PhongShading",   "SphereScattering",
                                           "Lambertian", "BlinnMicrofacet", "KroesScattering"};

// More transfer functions than this build no pages.
constexpr size_t kMaxSLTFs = 4;

// The record of a channel (0 Intensity ... 3 Mask2); appends the channel's default
// record when there is none.
SLTF_Preset& getOrAddChannelSLTF(CltfManagerPreset& cltf, int channel) {
    // The int channel is compared with the VolumeType enumerators; channel 0 and any value outside
    // 1..3 fall to the Intensity record, so channel 7 returns Intensity.
    switch (channel) {
        case VolumeType::GradientMagnitude:
            return cltf.GetOrAddGradientMagnitudeSLTF();
        case VolumeType::Mask1:
            return cltf.GetOrAddMask1SLTF();
        case VolumeType::Mask2:
            return cltf.GetOrAddMask2SLTF();
        default:
            return cltf.GetOrAddIntensitySLTF();
    }
}

QString currentItemData(const ComboBoxSetWidget* combo) { return combo->m_ComboBox.currentData().toString(); }

}  // namespace

// A null parser leaves m_ScenePreset null, so the constructor returns before building anything,
// and saveDataMapper reports failure.
DataMapperDockWidget::DataMapperDockWidget(QWidget* parent, ParserScene* parser)
    : QDockWidget(parent), m_Parser(parser), m_ScenePreset(parser != nullptr ? parser->scenePreset : nullptr) {
    setWindowTitle(QStringLiteral("Data Mapper"));
    setMinimumWidth(220);
    setStyleSheet(readStyleSheet(QStringLiteral("Resources/qss/DataMapperDock.qss")));
    setFeatures(kDisplayDockFeatures);
    setAutoFillBackground(true);

    // Outside DM_Mode_CLTF, or without a transfer function, the dock stays empty.
    if (m_ScenePreset == nullptr || !m_ScenePreset->HasCltfTransferFunctions()) return;
    buildContent();
}

DataMapperDockWidget::~DataMapperDockWidget() {
    // The pages go while the scene description they point into is still held.
    delete widget();
}

// The page stack must exist before buildChannelPages, which adds every page to it.
void DataMapperDockWidget::buildContent() {
    QWidget* inner = installSettingsScrollArea(this);
    m_Layout = new QVBoxLayout(inner);
    m_Layout->setAlignment(Qt::AlignTop);
    m_Layout->setSpacing(10);

    buildModeGroup();
    buildCltfAttributes();
    m_PageStack = new QStackedWidget;
    m_Layout->addWidget(m_PageStack);
    buildChannelPages();
    buildSaveButtons();

    // Connected only when content is built, so an empty dock never reacts to a volume reload.
    connect(&g_RenderingStatus, &RenderingStatus::volumeDataReload, this, &DataMapperDockWidget::volumeDataReload);
}

void DataMapperDockWidget::buildModeGroup() {
    m_ModeGroup = new QGroupBox(QStringLiteral("DataMapper Mode"));
    m_ModeLayout = new QGridLayout(m_ModeGroup);
    const QString current =
        QString::fromStdString(MorvaneAlgorithm::dataMapperModeToName(m_ScenePreset->m_DataMapperPreset.DataMapperMode));
    m_ModeComboBox = new ComboBoxSetWidget(nullptr, QStringLiteral("Mode"), kModeNames, kModeNames, current);
    // indexOf gives -1 for a name missing from kModeNames; the fallback to 0 makes a later
    // rejected change restore the first item.
    m_ModeIndex = static_cast<int>(kModeNames.indexOf(current));
    if (m_ModeIndex < 0) {
        MV_GUI_ERROR("Error DataMapper Mode " + current.toStdString());
        m_ModeIndex = 0;
    }
    m_ModeLayout->addWidget(m_ModeComboBox);
    m_Layout->addWidget(m_ModeGroup);
    connect(m_ModeComboBox, &ComboBoxSetWidget::onComboBoxChanged, this,
            &DataMapperDockWidget::onDataMapperModeComboBoxIndexChanged);
}

void DataMapperDockWidget::buildCltfAttributes() {
    const CltfManagerPreset& cltf = m_ScenePreset->m_DataMapperPreset.m_CltfManagerPreset;
    m_CltfGroup = new QGroupBox(QStringLiteral("CLTF Attributes"));
    m_CltfLayout = new QVBoxLayout(m_CltfGroup);
    // Any value outside the list shows as "OnlyIntensity".
    const QString fetchMode = QString::fromStdString(MorvaneAlgorithm::CLTF_FetchModeToString(cltf.CLTF_FetchMode));
    m_FetchModeComboBox =
        new ComboBoxSetWidget(nullptr, QStringLiteral("CLTF Fetch"), kFetchModeNames, kFetchModeNames, fetchMode);
    m_ShadingModelComboBox = new ComboBoxSetWidget(nullptr, QStringLiteral("SDF"), kShadingModelNames,
                                                   kShadingModelNames, QString::fromStdString(cltf.SDF_type));
    m_CltfLayout->addWidget(m_FetchModeComboBox);
    m_CltfLayout->addWidget(m_ShadingModelComboBox);
    m_Layout->addWidget(m_CltfGroup);
    connect(m_FetchModeComboBox, &ComboBoxSetWidget::onComboBoxChanged, this,
            &DataMapperDockWidget::onCltfFetchModeChanged);
    connect(m_ShadingModelComboBox, &ComboBoxSetWidget::onComboBoxChanged, this,
            &DataMapperDockWidget::onSltfMatterialChanged);
}

void DataMapperDockWidget::addMissingChannelRecords() {
    CltfManagerPreset& cltf = m_ScenePreset->m_DataMapperPreset.m_CltfManagerPreset;
    // The render loop reads the list; it grows only under the edit lock.
    editPreset(*m_ScenePreset, [&] {
        for (int channel = 0; channel < kChannelCount; ++channel) {
            if (cltf.channelPresent[channel]) getOrAddChannelSLTF(cltf, channel);
        }
    });
}

// Channel buttons and pages are made here; the page index p is compact, e.g. with only Intensity
// and Mask1 present they get pages 0 and 1.
void DataMapperDockWidget::buildChannelPages() {
    MorvaneAlgorithm::ScenePreset& scene = *m_ScenePreset;
    CltfManagerPreset& cltf = scene.m_DataMapperPreset.m_CltfManagerPreset;
    m_PageCount = 0;
    // Too many records leaves m_PageCount at 0 and builds no buttons, so channelButton returns
    // null for every channel and m_ChannelButtonLayout stays null.
    if (cltf.m_SLTF_Preset.size() > kMaxSLTFs) {
        MV_GUI_ERROR("The number of DataMappers exceeds the maximum limit");
        return;
    }

    const QString activeStyle = readStyleSheet(QStringLiteral("Resources/qss/QPushButtonInDataMapperDock.qss"));
    const QString inactiveStyle =
        readStyleSheet(QStringLiteral("Resources/qss/QPushButtonInDataMapperDock-NoActivate.qss"));
    m_ChannelButtonLayout = new QGridLayout;
    m_Layout->addLayout(m_ChannelButtonLayout);
    for (int channel = 0; channel < kChannelCount; ++channel) {
        auto* button = new QPushButton(QString::fromStdString(MorvaneAlgorithm::volumeTypeToName(channel)) +
                                       QStringLiteral(" SLTF"));
        button->setStyleSheet(cltf.channelPresent[channel] ? activeStyle : inactiveStyle);
        // Two buttons per row: channel 3 (Mask2) goes to row 1, column 1.
        m_ChannelButtonLayout->addWidget(button, channel / 2, channel % 2);
        m_ChannelButtons[static_cast<size_t>(channel)] = button;
    }

    // Every record a page will point at exists before the first page takes one,
    // so the list does not reallocate under the pages.
    addMissingChannelRecords();

    // Slots indexed by channel for absent channels; Intensity has none, so an absent Intensity
    // button stays unconnected.
    void (DataMapperDockWidget::*const generate[kChannelCount])() = {
        nullptr, &DataMapperDockWidget::onGenerateSLTF_GM, &DataMapperDockWidget::onGenerateSLTF_Mask1,
        &DataMapperDockWidget::onGenerateSLTF_Mask2};
    for (int channel = 0; channel < kChannelCount; ++channel) {
        QPushButton* button = m_ChannelButtons[static_cast<size_t>(channel)];
        if (!cltf.channelPresent[channel]) {
            if (generate[channel] != nullptr) connect(button, &QPushButton::clicked, this, generate[channel]);
            continue;
        }
        // Found, not appended: addMissingChannelRecords already created this record, so the list
        // does not grow while earlier pages hold pointers into it.
        SLTF_Preset& record = getOrAddChannelSLTF(cltf, channel);
        // The page keeps raw pointers into the scene description, which stay valid because the
        // dock holds a shared owner of it until after the pages are deleted.
        auto* page = new SLTF_Widget(nullptr, &record, &scene.m_MedicalVolumeDataPreset, &scene.m_EditMutex);
        page->reloadHistogram();
        const int p = m_PageCount;
        m_PageStack->addWidget(page);
        m_Pages[static_cast<size_t>(p)] = page;
        // p is captured by value so each button keeps its own page index; the connection ends with
        // m_PageStack.
        connect(button, &QPushButton::clicked, m_PageStack, [this, p] { m_PageStack->setCurrentIndex(p); });
        ++m_PageCount;
    }
}

void DataMapperDockWidget::buildSaveButtons() {
    const QString style = readStyleSheet(QStringLiteral("Resources/qss/QPushButtonInDataMapperDock-Save.qss"));
    m_SaveLayout = new QGridLayout;
    m_SaveButton = new QPushButton(QStringLiteral("Save To TXT"));
    m_RecoverButton = new QPushButton(QStringLiteral("Recover Data Mapper"));
    m_SaveButton->setStyleSheet(style);
    m_RecoverButton->setStyleSheet(style);
    m_SaveLayout->addWidget(m_SaveButton, 0, 0);
    m_SaveLayout->addWidget(m_RecoverButton, 0, 1);
    m_Layout->addLayout(m_SaveLayout);
    connect(m_SaveButton, &QPushButton::clicked, this, &DataMapperDockWidget::saveDataMapper);
    connect(m_RecoverButton, &QPushButton::clicked, this, &DataMapperDockWidget::recoverDataMapper);
}

// Out-of-range p, including any index at or above m_PageCount, gives null.
SLTF_Widget* DataMapperDockWidget::page(int p) const {
    return p >= 0 && p < m_PageCount ? m_Pages[static_cast<size_t>(p)] : nullptr;
}

QPushButton* DataMapperDockWidget::channelButton(int channel) const {
    return channel >= 0 && channel < kChannelCount ? m_ChannelButtons[static_cast<size_t>(channel)] : nullptr;
}

// ---- slots ----

void DataMapperDockWidget::onDataMapperModeComboBoxIndexChanged() {
    const QString name = currentItemData(m_ModeComboBox);
    // On rejection the combo box shows the last accepted item again (m_ModeIndex), and the scene
    // and m_ModeIndex are left unchanged.
    if (!m_ScenePreset->CanSetDataMapperMode(name.toStdString())) {
        quietRefresh(m_ModeComboBox, &ComboBoxSetWidget::onComboBoxChanged, this,
                     &DataMapperDockWidget::onDataMapperModeComboBoxIndexChanged,
                     [&] { m_ModeComboBox->m_ComboBox.setCurrentIndex(m_ModeIndex); });
        return;
    }
    // Recorded only after the scene accepts the name, so it always names an accepted mode.
    m_ModeIndex = m_ModeComboBox->m_ComboBox.currentIndex();
    // The pages stay: the dock is not rebuilt for another mode.
    storeInPreset(*m_ScenePreset, m_ScenePreset->m_DataMapperPreset.DataMapperMode,
                  MorvaneAlgorithm::dataMapperModeFromName(name.toStdString()),
                  g_RenderingStatus.m_DataMapperModeChanged);
}

// The name goes to SetFetchMode inside the edit, which raises m_TransferFunctionChanged.
void DataMapperDockWidget::onCltfFetchModeChanged() {
    const std::string name = currentItemData(m_FetchModeComboBox).toStdString();
    editPreset(*m_ScenePreset, g_RenderingStatus.m_TransferFunctionChanged,
               [&] { m_ScenePreset->m_DataMapperPreset.m_CltfManagerPreset.SetFetchMode(name); });
}

void DataMapperDockWidget::onSltfMatterialChanged() {
    const std::string name = currentItemData(m_ShadingModelComboBox).toStdString();
    editPreset(*m_ScenePreset, [&] { m_ScenePreset->m_DataMapperPreset.m_CltfManagerPreset.SetSDFType(name); });
    // Every page follows the new used-by-shading flags before the one flag goes up.
    for (int p = 0; p < m_PageCount; ++p) m_Pages[static_cast<size_t>(p)]->applyShadingModel();
    g_RenderingStatus.m_TransferFunctionChanged.raise();
}

void DataMapperDockWidget::saveDataMapper() {
    // Success needs both a parser and a true result from saveDataMapperText; anything else is
    // logged and shown as a save error.
    if (m_Parser != nullptr && m_Parser->saveDataMapperText()) {
        InfoMessageBox box(this, QStringLiteral("Save Info"),
                           QStringLiteral("Successfully saved the DataMapper to a TXT File."));
        execDialog(box);
        return;
    }
    MV_GUI_ERROR("Failed to save the DataMapper.");
    ErrorMessageBox box(this, QStringLiteral("Save Error"), QStringLiteral("Failed to save the DataMapper."));
    execDialog(box);
}

void DataMapperDockWidget::recoverDataMapper() {}

void DataMapperDockWidget::askToCreateSLTF(const char* channelName, const char* logLine) {
    SelectMessageBox box(this, QStringLiteral("Create SLTF"),
                         QStringLiteral("Want to Create ") + QString::fromLatin1(channelName) + QStringLiteral(" SLTF?"));
    // Any answer other than Yes, including closing the box, returns without logging.
    if (execDialog(box) != QMessageBox::Yes) return;
    // Creating a transfer function from here is not offered: the answer is only logged.
    MV_GUI_INFO(logLine);
}

// Each channel's handler passes its own box text and log line to askToCreateSLTF.
void DataMapperDockWidget::onGenerateSLTF_GM() { askToCreateSLTF("GradientMagnitude", "Create GradientMagnitude SLTF"); }

void DataMapperDockWidget::onGenerateSLTF_Mask1() { askToCreateSLTF("Mask1", "Create mask1 SLTF"); }

void DataMapperDockWidget::onGenerateSLTF_Mask2() { askToCreateSLTF("Mask2", "Create mask2 SLTF"); }

void DataMapperDockWidget::onDPMCltfIndexChanged() {}

void DataMapperDockWidget::onDPMCltfFetchModeChanged() {}

void DataMapperDockWidget::onDPMCltfMatterialChanged() {}

// The pages are kept after a mode change, so this mode test is what stops histogram reloads
// outside DM_Mode_CLTF.
void DataMapperDockWidget::volumeDataReload() {
    if (m_ScenePreset->m_DataMapperPreset.DataMapperMode != DataMapperMode::DM_Mode_CLTF) return;
    for (int p = 0; p < m_PageCount; ++p) m_Pages[static_cast<size_t>(p)]->reloadHistogram();
}

}  // namespace MorvaneGUI
