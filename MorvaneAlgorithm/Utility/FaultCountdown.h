#pragma once
// A test hook that makes the n-th event of one kind fail (1 = the next one); 0
// switches it off. Armed by tests only; in production the counter stays 0 and a
// check is one atomic load.
#include <atomic>

namespace MorvaneAlgorithm {

class FaultCountdown {
  public:
    void Arm(int n) { m_Left.store(n > 0 ? n : 0); }

    // Counts one event down; true exactly for the event the hook was armed for.
    bool Consume() {
        int value = m_Left.load();
        while (value > 0) {
            if (m_Left.compare_exchange_weak(value, value - 1)) return value == 1;
        }
        return false;
    }

  private:
    std::atomic<int> m_Left{0};
};

}  // namespace MorvaneAlgorithm
