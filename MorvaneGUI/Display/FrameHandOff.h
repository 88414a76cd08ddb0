#pragma once
// How finished frames travel from a rendering thread to the view that shows them.
//
// Three RGBA8 buffers, each with its own size: the producer's back buffer, the
// newest finished frame, and the front buffer the view uploads. The producer
// copies a whole frame into its back buffer without any lock, then swaps it with
// the newest frame under a short lock; the view swaps the newest frame into its
// front buffer under the same lock and uploads it afterwards. Neither side ever
// reads a buffer the other is writing, neither holds the lock for more than two
// pointer swaps, and a frame always comes with the size it was rendered at.
//
// One producer at a time (the rendering thread, or the GUI thread before the
// thread starts) and one consumer (the view, on the GUI thread).
#include <cstdint>
#include <mutex>
#include <vector>

namespace MorvaneGUI {

class FrameHandOff {
public:
    struct Frame {
        const uint8_t* pixels = nullptr;  // width × height × 4 bytes, row 0 first
        int width = 0;
        int height = 0;
    };

    // Producer: copies width × height RGBA8 pixels and makes them the newest
    // frame. A frame without pixels (a size of 0) is not handed off.
    void publish(const uint8_t* rgba, int width, int height);

    // Consumer: when a frame newer than the last one taken is waiting, makes it
    // the front frame and answers true. `frame` then shows it; it stays valid
    // until the next takeNewest that answers true.
    bool takeNewest(Frame& frame);

private:
    struct Buffer {
        std::vector<uint8_t> pixels;
        int width = 0;
        int height = 0;
    };

    std::mutex m_Mutex;
    Buffer m_Back;    // producer only
    Buffer m_Newest;  // under m_Mutex
    bool m_HasNewest = false;
    Buffer m_Front;   // consumer only
};

}  // namespace MorvaneGUI
