// The hand-off of finished frames to the view: the newest frame wins and comes
// with its own size, and a frame taken while the producer keeps publishing is
// always one whole frame.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "MorvaneGUI/Display/FrameHandOff.h"

using MorvaneGUI::FrameHandOff;

TEST(FrameHandOff, NewestFrameWinsWithItsOwnSize) {
    FrameHandOff handOff;
    FrameHandOff::Frame frame;
    EXPECT_FALSE(handOff.takeNewest(frame));

    // Four bytes per pixel: big is a 3 × 2 frame of 7s (24 bytes), small a 2 × 1 frame of 9s (8
    // bytes).
    const std::vector<uint8_t> big(6 * 4, 7), small(2 * 4, 9);
    handOff.publish(big.data(), 3, 2);
    handOff.publish(small.data(), 2, 1);
    handOff.publish(nullptr, 4, 4);      // nothing to hand off
    handOff.publish(big.data(), 0, 2);   // no pixels
    // The null and zero-width publishes are expected to leave the 2 × 1 frame as the newest.
    ASSERT_TRUE(handOff.takeNewest(frame));
    EXPECT_EQ(frame.width, 2);
    EXPECT_EQ(frame.height, 1);
    EXPECT_EQ(std::memcmp(frame.pixels, small.data(), small.size()), 0);
    EXPECT_FALSE(handOff.takeNewest(frame)) << "the same frame is not handed out twice";

    // The taken frame stays readable while the producer publishes again.
    handOff.publish(big.data(), 3, 2);
    EXPECT_EQ(frame.pixels[0], 9);
    ASSERT_TRUE(handOff.takeNewest(frame));
    EXPECT_EQ(frame.width, 3);
    // Byte 23 is the last byte of the 3 × 2 frame (3 · 2 · 4 − 1).
    EXPECT_EQ(frame.pixels[23], 7);
}

TEST(FrameHandOff, FramesTakenDuringPublishingAreWhole) {
    FrameHandOff handOff;
    constexpr uint32_t kFrames = 3000;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        std::vector<uint8_t> pixels;
        for (uint32_t id = 0; id < kFrames; ++id) {
            // Sizes follow the id, so a frame that mixes two publishes shows a size that does not
            // match the id in its first bytes; id 40 gives 4 × 2.
            const int width = 1 + int(id % 37), height = 1 + int(id % 13);
            pixels.assign(size_t(width) * size_t(height) * 4, uint8_t(id % 251));
            // Even a 1 × 1 frame has the four bytes the id needs.
            std::memcpy(pixels.data(), &id, sizeof(id));
            handOff.publish(pixels.data(), width, height);
        }
        done = true;
    });
    int taken = 0;
    uint32_t last = 0;
    FrameHandOff::Frame frame;
    for (;;) {
        // done is read before the take: if it was already true and nothing is left, the last
        // publish came before this take, so breaking cannot miss the final frame.
        const bool finished = done.load();
        if (!handOff.takeNewest(frame)) {
            if (finished) break;
            continue;
        }
        uint32_t id = 0;
        std::memcpy(&id, frame.pixels, sizeof(id));
        ASSERT_LT(id, kFrames);
        if (taken > 0) {
            // Strictly greater: a frame is never handed out twice, though frames in between may be
            // skipped.
            ASSERT_GT(id, last) << "frames arrive in order";
        }
        last = id;
        ++taken;
        ASSERT_EQ(frame.width, 1 + int(id % 37));
        ASSERT_EQ(frame.height, 1 + int(id % 13));
        const size_t bytes = size_t(frame.width) * size_t(frame.height) * 4;
        for (size_t i = sizeof(id); i < bytes; ++i) ASSERT_EQ(frame.pixels[i], uint8_t(id % 251)) << "frame " << id;
    }
    producer.join();
    EXPECT_GT(taken, 0);
    EXPECT_EQ(last, kFrames - 1) << "the last frame is always delivered";
}
