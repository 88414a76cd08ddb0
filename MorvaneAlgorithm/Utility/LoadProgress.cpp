/*
 * Keeps a per-thread chain of listeners, innermost first. Each constructor pushes itself and each
 * destructor restores its outer link, so listeners on a thread must end in reverse order of
 * construction.
 */
#include "MorvaneAlgorithm/Utility/LoadProgress.h"

#include <utility>

namespace MorvaneAlgorithm {
namespace {

thread_local LoadStepListener* t_Listener = nullptr;

}  // namespace

LoadStepListener::LoadStepListener(std::function<void(const std::string&)> onStep)
    : m_OnStep(std::move(onStep)), m_Outer(t_Listener) {
    t_Listener = this;
}

LoadStepListener::~LoadStepListener() { t_Listener = m_Outer; }

void reportLoadStep(const std::string& step) {
    for (LoadStepListener* l = t_Listener; l != nullptr; l = l->m_Outer) {
        if (l->m_OnStep) l->m_OnStep(step);
    }
}

}  // namespace MorvaneAlgorithm
