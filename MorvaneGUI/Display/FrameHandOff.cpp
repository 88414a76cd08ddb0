/*
 * Carries out the hand-off's two swaps: the producer copies into its back buffer and trades it for
 * the newest frame, and the view trades that frame into its front buffer and is pointed at it.
 */
#include "MorvaneGUI/Display/FrameHandOff.h"

#include <cstring>
#include <utility>

namespace MorvaneGUI {

void FrameHandOff::publish(const uint8_t* rgba, int width, int height) {
    if (rgba == nullptr || width <= 0 || height <= 0) return;
    // For example, 640 × 480 gives 1,228,800 bytes.
    const size_t bytes = size_t(width) * size_t(height) * 4;
    m_Back.pixels.resize(bytes);
    std::memcpy(m_Back.pixels.data(), rgba, bytes);
    m_Back.width = width;
    m_Back.height = height;
    // The lock is taken only after the copy, so the view never waits for a memcpy.
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::swap(m_Back, m_Newest);
    m_HasNewest = true;
}

bool FrameHandOff::takeNewest(Frame& frame) {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_HasNewest) return false;
        std::swap(m_Front, m_Newest);
        m_HasNewest = false;
    }
    frame.pixels = m_Front.pixels.data();
    frame.width = m_Front.width;
    frame.height = m_Front.height;
    return true;
}

}  // namespace MorvaneGUI
