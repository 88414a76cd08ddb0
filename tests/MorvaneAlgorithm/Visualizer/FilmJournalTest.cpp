// The journal of a cancellable frame: what it gives back when a frame is
// stopped, with and without the memory to keep the planes.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "MorvaneAlgorithm/Visualizer/FilmJournal.h"
#include "support/LogCapture.h"

using MorvaneAlgorithm::FilmJournal;

namespace {

struct DisarmStorageFault {
    ~DisarmStorageFault() { FilmJournal::FailStorageAt(0); }
};

}  // namespace

// With its memory, a stopped frame's drawn tiles are written back. Without it,
// a frame stopped before it drew anything leaves the plane as it was (the
// rollback says so), and one that drew says the plane could not be given back.
TEST(FilmJournal, AStoppedFrameIsGivenBackOrSaysWhyNot) {
    const DisarmStorageFault disarm;
    constexpr uint32_t kWidth = 40, kHeight = 20;
    std::vector<float> plane(size_t{kWidth} * kHeight, 1.0f);
    const std::vector<FilmJournal::Plane> planes = {{plane.data(), sizeof(float)}};
    FilmJournal journal;
    const auto drawTile = [&](uint32_t tileX, uint32_t tileY) {
        journal.KeepTile(tileX, tileY);
        for (uint32_t y = tileY * 16; y < std::min(kHeight, tileY * 16 + 16); ++y)
            for (uint32_t x = tileX * 16; x < std::min(kWidth, tileX * 16 + 16); ++x) plane[y * kWidth + x] = 5.0f;
    };

    journal.Begin(planes, kWidth, kHeight);
    EXPECT_EQ(journal.KeptBytesPerPixel(), sizeof(float));
    drawTile(2, 1);
    EXPECT_TRUE(journal.Rollback());
    EXPECT_EQ(plane, std::vector<float>(plane.size(), 1.0f)) << "the drawn tile written back";

    MorvaneTest::CaptureLog([&] {
        FilmJournal::FailStorageAt(1);
        journal.Begin(planes, kWidth, kHeight);
    });
    EXPECT_EQ(journal.KeptBytesPerPixel(), 0u) << "no memory to keep anything";
    EXPECT_TRUE(journal.Rollback()) << "stopped before it drew: the plane is untouched";

    FilmJournal::FailStorageAt(1);
    journal.Begin(planes, kWidth, kHeight);
    drawTile(0, 0);
    EXPECT_FALSE(journal.Rollback()) << "what it drew stays";
    EXPECT_EQ(plane[0], 5.0f);

    // A finished frame without memory leaves nothing to give back at the next stop.
    FilmJournal::FailStorageAt(1);
    journal.Begin(planes, kWidth, kHeight);
    drawTile(1, 0);
    journal.Commit();
    EXPECT_TRUE(journal.Rollback());
}
