#pragma once
// Requests that one thread posts and another carries out later, each in turn, in
// the order they were posted (the panels' requests that the render loop serves
// between frames). A request posted while others wait joins the queue instead
// of replacing what waits; one equal to the last request still waiting is folded
// into it, since it asks for the same work on the same scene, which one run
// answers. The owner guards the queue with a lock of its own.
#include <utility>
#include <vector>

namespace MorvaneAlgorithm {

template <typename Request>
class PendingRequests {
public:
    void Post(const Request& request) {
        if (!m_Waiting.empty() && m_Waiting.back() == request) return;
        m_Waiting.push_back(request);
    }
    // Everything waiting, oldest first; nothing waits afterwards.
    std::vector<Request> Take() { return std::exchange(m_Waiting, std::vector<Request>{}); }
    bool Empty() const { return m_Waiting.empty(); }
    // What waits, oldest first, left waiting.
    const std::vector<Request>& Waiting() const { return m_Waiting; }

private:
    std::vector<Request> m_Waiting;
};

}  // namespace MorvaneAlgorithm
