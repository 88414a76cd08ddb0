#pragma once
// A render-loop scene that hands every step to another one (a scene binding), for
// tests that step in at a few points of a pass (before a frame, at the end of a
// pass) and leave the rest to the real scene: they derive and override those.
#include <cstdint>
#include <string>

#include "MorvaneGUI/Display/LoopScene.h"

namespace MorvaneTest {

class ForwardingScene : public MorvaneGUI::LoopScene {
public:
    using Flag = MorvaneGUI::ChangeFlag MorvaneGUI::RenderingStatus::*;

    explicit ForwardingScene(MorvaneGUI::LoopScene& scene) : m_Scene(scene) {}

    bool update(Flag flag) override { return m_Scene.update(flag); }
    void serve(Flag flag, const Answer& answer) override { m_Scene.serve(flag, answer); }
    void updateLight(Flag flag, int32_t index) override { m_Scene.updateLight(flag, index); }
    bool prepareReload(bool& fullReload) override { return m_Scene.prepareReload(fullReload); }
    bool reload(bool fullReload) override { return m_Scene.reload(fullReload); }
    void disableRendering() override { m_Scene.disableRendering(); }
    bool refreshOctree() override { return m_Scene.refreshOctree(); }
    void restartAccumulation() override { m_Scene.restartAccumulation(); }
    bool keepRendering() override { return m_Scene.keepRendering(); }
    bool render() override { return m_Scene.render(); }
    bool renderCancelled() const override { return m_Scene.renderCancelled(); }
    uint64_t sampleCount() const override { return m_Scene.sampleCount(); }
    bool sampleLimitReached() const override { return m_Scene.sampleLimitReached(); }
    void publishFrame(MorvaneGUI::FrameHandOff& handOff) override { m_Scene.publishFrame(handOff); }
    bool filmHoldsFrame() const override { return m_Scene.filmHoldsFrame(); }
    std::string filmEmptyWhy() const override { return m_Scene.filmEmptyWhy(); }
    std::string framesStopped() const override { return m_Scene.framesStopped(); }
    bool trainingFrameStep() override { return m_Scene.trainingFrameStep(); }
    MorvaneAlgorithm::TrainingRun trainingRun() const override { return m_Scene.trainingRun(); }
    MorvaneAlgorithm::TrainingCutShort cutTrainingShort() override { return m_Scene.cutTrainingShort(); }

private:
    MorvaneGUI::LoopScene& m_Scene;
};

}  // namespace MorvaneTest
