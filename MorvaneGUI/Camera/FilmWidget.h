#pragma once
// The film group of the "Camera Settings" dock: film type, resolution, sample
// limit, one-channel maximum and alpha options, and the buttons that ask the
// rendering thread to save the image, the G-buffers or a point cloud.
//
// Edits are written into the film block of the shared scene description and
// announced with one change flag. Width and Height change nothing by themselves:
// "Reset Resolution" copies both into the pending size, which the render loop
// commits. "Max Count" and "Alpha Threshold" are stored without a flag and wait
// for the next point-cloud save.
//
// A save button posts a request (save code and the typed file name, also kept in
// the film block as the last request) and raises m_SaveRenderedBuffers; after its
// next frame the rendering thread serves every request posted since, in order,
// and reports the outcome of each itself.
// Codes and what the rendering thread writes into "Save/RenderedImages/":
//   0 "To PNG"       display image, <name>.png
//   1 "To Half Exr"  accumulated image, half-float <name>.exr
//   2 "To Full Exr"  accumulated image, float <name>.exr
//   3 G-buffers "To PNG"       eight <name>_GBuffer_*.png
//   4 G-buffers "To Half Exr"  <name>_GBuffers.exr, half float
//   5 G-buffers "To Full Exr"  <name>_GBuffers.exr, float
//   6 "Save Colmap"  <name>_points3D.bin
//   7 "Save PLY"     served as code 5
// Codes 3 to 7 need a film that keeps G-buffers (type 1, read from the scene
// description at the press); otherwise the press is refused with a GUI error line
// and an error box titled "No G-Buffers", and nothing is stored or raised.
#include <QGroupBox>

#include <cstdint>
#include <memory>

class QPushButton;
class QVBoxLayout;

namespace MorvaneAlgorithm {
struct ScenePreset;
}

namespace MorvaneGUI {

class ComboBoxSetWidget;
class FloatSetter;
class IntSetter;
class SingleLineTextWidget;
class SingleSelectedSetter;

class FilmWidget : public QGroupBox {
    Q_OBJECT

public:
    FilmWidget(QWidget* parent, std::shared_ptr<MorvaneAlgorithm::ScenePreset> scenePreset);

    QVBoxLayout* m_MainLayout = nullptr;

    QGroupBox* m_FilmTypeGroup = nullptr;
    ComboBoxSetWidget* m_FilmTypeSetter = nullptr;

    QGroupBox* m_ResolutionGroup = nullptr;
    IntSetter* m_WidthSetter = nullptr;
    IntSetter* m_HeightSetter = nullptr;
    QPushButton* m_ResetResolutionButton = nullptr;

    QGroupBox* m_SppLimitationGroup = nullptr;
    SingleSelectedSetter* m_SppNeedLimitationSetter = nullptr;
    IntSetter* m_SppLimitationNumSetter = nullptr;

    QGroupBox* m_OnceEstimationGroup = nullptr;
    FloatSetter* m_OneChannelMaxValueSetter = nullptr;

    QGroupBox* m_SaveFinalResultsGroup = nullptr;
    SingleSelectedSetter* m_AlphaBackgroundSetter = nullptr;
    SingleLineTextWidget* m_SaveFileNameSetter = nullptr;
    QPushButton* m_SaveFinalResultPngButton = nullptr;
    QPushButton* m_SaveFinalResultHalfExrButton = nullptr;
    QPushButton* m_SaveFinalResultFullExrButton = nullptr;

    QGroupBox* m_SaveGBuffersGroup = nullptr;
    SingleSelectedSetter* m_AlphaWeightedSetter = nullptr;
    QPushButton* m_SaveGBuffersPngButton = nullptr;
    QPushButton* m_SaveGBuffersHalfExrButton = nullptr;
    QPushButton* m_SaveGBuffersFullExrButton = nullptr;

    QGroupBox* m_Save3DPointsGroup = nullptr;
    IntSetter* m_MaxPointsCountSetter = nullptr;
    FloatSetter* m_AlphaThresholdSetter = nullptr;
    QPushButton* m_SaveColmapButton = nullptr;
    QPushButton* m_SavePlyButton = nullptr;

private slots:
    void onFilmTypeChanged();
    void onResetResolutionButton();
    void onSppNeedLimitationChanged(bool value);
    void onSppLimitationNumChanged(int value);
    void onOneChannelMaxValueChanged(double value);
    void onFinalResultsAlphaBackgroundSetterChanged(bool value);
    void onAlphaWeightedChanged(bool value);
    void onSaveFinalResultPng();
    void onSaveFinalResultHalfExr();
    void onSaveFinalResultFullExr();
    void onSaveGBuffersPng();
    void onSaveGBuffersHalfExr();
    void onSaveGBuffersFullExr();
    void onMaxPointsCountSetterChanged(int value);
    void onAlphaThresholdSetterChanged(double value);
    void onSaveColmap3DPoints();
    void onSavePlyPoints();

private:
    void buildFilmTypeGroup();
    void buildResolutionGroup(const QString& buttonSheet);
    void buildSppLimitationGroup();
    void buildOnceEstimationGroup();
    void buildSaveFinalResultsGroup(const QString& buttonSheet);
    void buildSaveGBuffersGroup(const QString& buttonSheet);
    void buildSave3DPointsGroup(const QString& buttonSheet);
    void connectControls();

    // The two groups whose saves need G-buffers are usable only with such a film.
    void enableGBufferSaves(bool enabled);
    // Posts the code and the typed file name, then raises m_SaveRenderedBuffers.
    void requestSave(int32_t code);
    // As requestSave when the film keeps G-buffers; otherwise refuses with
    // `refusal` (GUI error line and error box) and changes nothing.
    void requestGBufferSave(int32_t code, const QString& refusal);

    std::shared_ptr<MorvaneAlgorithm::ScenePreset> m_ScenePreset;
};

}  // namespace MorvaneGUI
