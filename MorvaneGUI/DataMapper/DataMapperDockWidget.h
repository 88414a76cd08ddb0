#pragma once
// The "Data Mapper" dock of the display window: how voxel values become optical
// properties. Top to bottom: the data-mapper mode, the CLTF attributes (how the
// channels' transfer functions are combined, and the shading model applied to
// all of them), one transfer-function page per data channel that has one, the
// four channel buttons that switch pages, and the text export.
//
// The dock keeps no copy of the parameters: every slot writes into the data-mapper
// block of the shared scene description and raises one change flag. It is built
// once from the scene at construction: only in mode DM_Mode_CLTF with at least one
// transfer function, otherwise it stays empty. Later changes of the list or the
// mode add or remove no page. The transfer-function list must keep its records at
// their addresses while the dock exists, since every page edits its record in
// place; the dock creates the records of every present channel before the first
// page takes one, so the list does not grow while pages point into it.
#include <QDockWidget>

#include <array>
#include <memory>

class QGridLayout;
class QGroupBox;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace MorvaneAlgorithm {
struct ScenePreset;
struct CltfManagerPreset;
struct SLTF_Preset;
}  // namespace MorvaneAlgorithm

namespace MorvaneGUI {

class ComboBoxSetWidget;
class ParserScene;
class SLTF_Widget;

class DataMapperDockWidget : public QDockWidget {
    Q_OBJECT

public:
    // At most one page and one button per channel: Intensity, GradientMagnitude,
    // Mask1, Mask2.
    static constexpr int kChannelCount = 4;

    // Takes a shared owner of the parser's scene description at once; the parser
    // itself is kept for the text export and must outlive the dock.
    DataMapperDockWidget(QWidget* parent, ParserScene* parser);
    ~DataMapperDockWidget() override;

    int pageCount() const { return m_PageCount; }
    // Page p in page order, or null.
    SLTF_Widget* page(int p) const;
    QStackedWidget* pageStack() const { return m_PageStack; }
    // The button of channel c (0 Intensity ... 3 Mask2), or null when the dock has
    // no channel buttons.
    QPushButton* channelButton(int channel) const;
    QGridLayout* channelButtonLayout() const { return m_ChannelButtonLayout; }
    ComboBoxSetWidget* modeComboBox() const { return m_ModeComboBox; }
    ComboBoxSetWidget* fetchModeComboBox() const { return m_FetchModeComboBox; }
    ComboBoxSetWidget* shadingModelComboBox() const { return m_ShadingModelComboBox; }
    QPushButton* saveButton() const { return m_SaveButton; }
    QPushButton* recoverButton() const { return m_RecoverButton; }

private slots:
    void onDataMapperModeComboBoxIndexChanged();
    void saveDataMapper();
    void recoverDataMapper();
    void onCltfFetchModeChanged();
    void onSltfMatterialChanged();
    void onGenerateSLTF_GM();
    void onGenerateSLTF_Mask1();
    void onGenerateSLTF_Mask2();
    void onDPMCltfIndexChanged();
    void onDPMCltfFetchModeChanged();
    void onDPMCltfMatterialChanged();
    void volumeDataReload();

private:
    void buildContent();
    void buildModeGroup();
    void buildCltfAttributes();
    void buildChannelPages();
    void buildSaveButtons();
    // Appends the default record of every present channel that has none yet.
    void addMissingChannelRecords();
    // Asks whether to create a channel's transfer function; on Yes only logs.
    void askToCreateSLTF(const char* channelName, const char* logLine);

    ParserScene* m_Parser;
    std::shared_ptr<MorvaneAlgorithm::ScenePreset> m_ScenePreset;
    QVBoxLayout* m_Layout = nullptr;
    QGroupBox* m_ModeGroup = nullptr;
    QGridLayout* m_ModeLayout = nullptr;
    ComboBoxSetWidget* m_ModeComboBox = nullptr;
    int m_ModeIndex = 0;  // the last accepted mode item
    QGroupBox* m_CltfGroup = nullptr;
    QVBoxLayout* m_CltfLayout = nullptr;
    ComboBoxSetWidget* m_FetchModeComboBox = nullptr;
    ComboBoxSetWidget* m_ShadingModelComboBox = nullptr;
    QStackedWidget* m_PageStack = nullptr;
    int m_PageCount = 0;
    std::array<SLTF_Widget*, kChannelCount> m_Pages{};
    std::array<QPushButton*, kChannelCount> m_ChannelButtons{};
    QGridLayout* m_ChannelButtonLayout = nullptr;
    QGridLayout* m_SaveLayout = nullptr;
    QPushButton* m_SaveButton = nullptr;
    QPushButton* m_RecoverButton = nullptr;
};

}  // namespace MorvaneGUI
