// The wheel rule of the tool views: whole degrees rounded half away from zero,
// and only a whole notch (15 degrees) upwards enlarges.
#include <gtest/gtest.h>

#include <optional>

#include "MorvaneGUI/Utility/ToolImageView.h"

using MorvaneGUI::wheelZoomFactor;

TEST(ToolImageViewWheel, WholeUpwardNotchesEnlargeEverythingElseShrinks) {
    struct Case {
        const char* what;
        QPoint angleDelta;  // eighths of a degree
        std::optional<float> factor;
    };
    const Case cases[] = {
        {"one notch up", {0, 120}, 1.1f},
        {"two notches up", {0, 240}, 1.1f},
        {"14.5 degrees rounds up to a notch", {0, 116}, 1.1f},
        {"14 degrees", {0, 112}, 0.9f},
        {"one notch down", {0, -120}, 0.9f},
        {"purely horizontal", {120, 0}, 0.9f},
        {"half a degree down rounds away from zero", {0, -4}, 0.9f},
        {"half a degree sideways", {4, 0}, 0.9f},
        {"below half a degree", {3, -3}, std::nullopt},
        {"no turn", {0, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wheelZoomFactor(c.angleDelta), c.factor) << c.what;
    }
}
