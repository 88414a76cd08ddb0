#pragma once
// What a render loop (RenderingThread) does to the scene it renders: the scene
// updates that the change flags name, the dropped-volume reload, the frame, the
// film's sample count and the hand-off of the finished frame. The loop decides
// when: which flags it takes, in which order, when accumulation restarts, what it
// reports and signals. The bindings to the two scene kinds (SceneBindings.h) say
// what each step calls; tests drive the loops with a scene of their own.
//
// Every call comes from the rendering thread. A binding reads what the panels
// edit only under ScenePreset::m_EditMutex, as a copy that it then works on, or
// while it holds that lock for a list the GUI resizes; never across a frame, a
// file read or folder listing, a volume load or a save.
#include <cstdint>
#include <functional>
#include <string>

#include "MorvaneAlgorithm/DeepLearning/DL_GenerateImageData.h"
#include "MorvaneGUI/Utility/StatusObjects.h"

namespace MorvaneAlgorithm {
struct VolumeInfo;
}

namespace MorvaneGUI {

class FrameHandOff;

class LoopScene {
public:
    virtual ~LoopScene() = default;

    // The scene update(s) that the flag table (kChangeFlags) names for `flag`,
    // with the shared preset; a light-list flag reloads that list. Answers the
    // result the loop reports for requests (save, trajectory, opacity volume).
    virtual bool update(ChangeFlag RenderingStatus::*flag) = 0;
    // How a served request is answered: its result, and what it wrote for the
    // user to find (a save's file, "Save/RenderedImages/Image.png"), or empty.
    using Answer = std::function<void(bool ok, const std::string& what)>;
    // The requests that `flag` announces (saves, trajectories, opacity volumes):
    // each one made since the last serve, in the order they were made, with
    // `answer` called with each one's result as it is served. A scene that keeps
    // one request per topic serves it with update() and answers once.
    virtual void serve(ChangeFlag RenderingStatus::*flag, const Answer& answer) { answer(update(flag), std::string()); }
    // The single-light update of the kind whose edit flag is `editFlag`.
    virtual void updateLight(ChangeFlag RenderingStatus::*editFlag, int32_t index) = 0;

    // A dropped file or folder: takes the reload path over into the volume
    // block; false when it cannot be used (the old volume stays). `fullReload`
    // false means the file holds only a mask for the current volume.
    virtual bool prepareReload(bool& fullReload) = 0;
    // Loads what prepareReload took over; false when that failed.
    virtual bool reload(bool fullReload) = 0;
    // Clears the scene's render-enable flag.
    virtual void disableRendering() = 0;

    // The octree refresh before the first pass.
    virtual bool refreshOctree() = 0;

    // Film sample count := 0.
    virtual void restartAccumulation() = 0;
    virtual bool keepRendering() = 0;
    // One frame into the film and its display buffer; false when it failed or
    // was cancelled (renderCancelled).
    virtual bool render() = 0;
    // After render() answered false: the frame stopped because the loop's cancel
    // check (RenderingThread::frameCancel) asked it to, not because it failed. It
    // then added no samples and published nothing.
    virtual bool renderCancelled() const { return false; }
    virtual uint64_t sampleCount() const = 0;
    // The film's sample limit is on and reached.
    virtual bool sampleLimitReached() const = 0;
    // Copies the film's display buffer, with the film's size, to the view.
    virtual void publishFrame(FrameHandOff& handOff) = 0;
    // The film holds a whole frame of its current buffers, so the requests that
    // read it (saves, point clouds, outlier removal) can be served: a frame
    // drawn into these buffers has finished. A rebuild of the buffers (a new
    // size or film type) ends that until the next frame finishes.
    virtual bool filmHoldsFrame() const = 0;
    // While the film holds no whole frame: why, in the words of the answers
    // ("no frame had been rendered yet", a rebuild, a cancelled frame that could
    // not be given back).
    virtual std::string filmEmptyWhy() const { return "no frame had been rendered yet"; }
    // Why no coming frame will give the film a whole frame: rendering has
    // stopped (a failed rebuild or load), the renderer draws nothing, the sample
    // limit is reached. Empty while frames come.
    virtual std::string framesStopped() const { return std::string(); }

    // The training-data step after each pass: saves the current frame when the
    // generator asks for it, then moves to the next pose; true when it moved.
    virtual bool trainingFrameStep() = 0;
    // The replay or recording in progress (none by default).
    virtual MorvaneAlgorithm::TrainingRun trainingRun() const { return {}; }
    // A stopping loop ends the replay in progress: the frames it leaves unsaved.
    virtual MorvaneAlgorithm::TrainingCutShort cutTrainingShort() { return {}; }
};

}  // namespace MorvaneGUI
