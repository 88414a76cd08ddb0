#pragma once
// The render loops' steps (LoopScene) for the two scene kinds: which scene update
// each change flag calls, the dropped-volume reload, the frame through the
// Visualizer and the film's sample count and display buffer.
//
// Every call runs on the rendering thread. A scene update works on the binding's
// copy of the preset blocks it reads, taken under ScenePreset::m_EditMutex just
// before it runs (MorvaneAlgorithm/Scene/PresetCopy.h), or, for the lists the GUI
// resizes (lights, transfer functions, shape groups), on the shared preset with
// that lock held while it reads them. No lock is held across a frame, a file
// read or folder listing (a dropped file is prepared on the copy), a volume load,
// a save or an allocation.
#include <memory>
#include <string>

#include "MorvaneAlgorithm/Scene/PresetCopy.h"
#include "MorvaneGUI/Display/LoopScene.h"

namespace MorvaneAlgorithm {
struct ScenePreset;
struct Scene_morvane;
struct Scene_realtime;
struct Visualizer;
}  // namespace MorvaneAlgorithm

namespace MorvaneGUI {

class ProgressiveSceneBinding : public LoopScene {
public:
    ProgressiveSceneBinding(MorvaneAlgorithm::Scene_morvane& scene, MorvaneAlgorithm::Visualizer& visualizer,
                            MorvaneAlgorithm::ScenePreset& preset);

    bool update(ChangeFlag RenderingStatus::*flag) override;
    // Every waiting save, trajectory, opacity-volume or outlier request, each
    // answered with its own result.
    void serve(ChangeFlag RenderingStatus::*flag, const Answer& answer) override;
    void updateLight(ChangeFlag RenderingStatus::*editFlag, int32_t index) override;
    bool prepareReload(bool& fullReload) override;
    bool reload(bool fullReload) override;
    void disableRendering() override;
    bool refreshOctree() override;
    void restartAccumulation() override;
    bool keepRendering() override;
    bool render() override;
    bool renderCancelled() const override;
    uint64_t sampleCount() const override;
    bool sampleLimitReached() const override;
    void publishFrame(FrameHandOff& handOff) override;
    bool filmHoldsFrame() const override;
    std::string filmEmptyWhy() const override;
    std::string framesStopped() const override;
    bool trainingFrameStep() override;
    MorvaneAlgorithm::TrainingRun trainingRun() const override;
    MorvaneAlgorithm::TrainingCutShort cutTrainingShort() override;

private:
    MorvaneAlgorithm::Scene_morvane& m_Scene;
    MorvaneAlgorithm::Visualizer& m_Visualizer;
    MorvaneAlgorithm::ScenePreset& m_Preset;
    MorvaneAlgorithm::PresetCopy m_Copy;
    // Why the binding cleared the scene's render-enable flag (a failed rebuild
    // or load); empty while it has not.
    std::string m_DisabledWhy;
};

class RealtimeSceneBinding : public LoopScene {
public:
    RealtimeSceneBinding(MorvaneAlgorithm::Scene_realtime& scene, MorvaneAlgorithm::Visualizer& visualizer,
                         MorvaneAlgorithm::ScenePreset& preset);

    bool update(ChangeFlag RenderingStatus::*flag) override;
    void updateLight(ChangeFlag RenderingStatus::*editFlag, int32_t index) override;
    // The real-time scene takes no drops, has no octree, no sample limit and no
    // training data.
    bool prepareReload(bool& fullReload) override;
    bool reload(bool fullReload) override;
    void disableRendering() override;
    bool refreshOctree() override { return true; }
    void restartAccumulation() override;
    bool keepRendering() override { return true; }
    bool render() override;
    bool renderCancelled() const override;
    uint64_t sampleCount() const override;
    bool sampleLimitReached() const override { return false; }
    void publishFrame(FrameHandOff& handOff) override;
    // Its loop serves no request that reads the film.
    bool filmHoldsFrame() const override { return false; }
    bool trainingFrameStep() override { return false; }

private:
    MorvaneAlgorithm::Scene_realtime& m_Scene;
    MorvaneAlgorithm::Visualizer& m_Visualizer;
    MorvaneAlgorithm::ScenePreset& m_Preset;
    MorvaneAlgorithm::PresetCopy m_Copy;
};

}  // namespace MorvaneGUI
