#pragma once
// The step a volume load is at, for a user who waits for it. The loaders say
// which step they begin ("Reading the headers of 1200 DICOM files", "Decoding
// 1200 slices", "Resampling 28 slices onto 55 planes"); a thread that runs a load
// on the user's behalf (the render loop reloading a dropped volume) listens while
// it runs and shows the steps. A step said on a thread without a listener goes
// nowhere, so loaders call reportLoadStep unconditionally.
#include <functional>
#include <string>

namespace MorvaneAlgorithm {

// Hands `step` to the listeners alive on the calling thread.
void reportLoadStep(const std::string& step);

// While it lives, receives every step reported on the thread that constructed
// it. Listeners nest: each one alive on the thread gets the step.
class LoadStepListener {
public:
    explicit LoadStepListener(std::function<void(const std::string&)> onStep);
    ~LoadStepListener();
    LoadStepListener(const LoadStepListener&) = delete;
    LoadStepListener& operator=(const LoadStepListener&) = delete;

private:
    friend void reportLoadStep(const std::string& step);
    std::function<void(const std::string&)> m_OnStep;
    LoadStepListener* m_Outer;
};

}  // namespace MorvaneAlgorithm
