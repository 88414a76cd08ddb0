// The slice-geometry unit on plain buffers: when a stack counts as uneven or
// tilted, how far its grid grows, and what the resampling writes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Volume/SliceGeometry.h"

using namespace MorvaneAlgorithm;

namespace {

// An axial stack (rows along x, columns along y, normal z) whose slice k has its
// origin at `origins[k]`, mm.
struct Stack {
    std::vector<SlicePose> poses;
    std::vector<const SlicePose*> sorted;
    StackFrame frame;

    explicit Stack(const std::vector<std::vector<double>>& origins) {
        for (const auto& o : origins) poses.push_back({{1, 0, 0, 0, 1, 0}, o});
        for (const SlicePose& p : poses) sorted.push_back(&p);
        EXPECT_TRUE(measureStack(sorted, {1, 0, 0, 0, 1, 0}, frame));
    }
};

}  // namespace

// A slice counts as out of place beyond a tenth of the spacing along the normal
// or a quarter of a pixel in its plane, each direction in its own pixel size;
// the in-plane part needs the pixel spacing.
TEST(SliceGeometry, ResamplingTrigger) {
    struct Case {
        const char* name;
        double along;     // stray of the middle slice along the normal, mm (spacing 2)
        double across;    // shift of the middle slice along the rows, mm
        double down;      // shift of the middle slice down the columns, mm
        double xSpacing;  // pixel spacing along the rows (0: none)
        double ySpacing;  // pixel spacing down the columns
        bool resample;
    };
    const Case cases[] = {
        {"even", 0.0, 0.0, 0.0, 0.5, 0.5, false},
        {"0.09 of the spacing along", 0.18, 0.0, 0.0, 0.5, 0.5, false},
        {"0.11 of the spacing along", 0.22, 0.0, 0.0, 0.5, 0.5, true},
        {"0.24 pixel across", 0.0, 0.12, 0.0, 0.5, 0.5, false},
        {"0.26 pixel across", 0.0, 0.13, 0.0, 0.5, 0.5, true},
        // Pixels of 0.5 mm along the rows and 2 mm down the columns: 0.2 mm is
        // 0.4 of a pixel along the rows, 0.1 of one down the columns.
        {"0.2 mm along rows of 0.5 mm pixels", 0.0, 0.2, 0.0, 0.5, 2.0, true},
        {"0.2 mm down columns of 2 mm pixels", 0.0, 0.0, 0.2, 0.5, 2.0, false},
        {"shift without pixel spacing", 0.0, 5.0, 0.0, 0.0, 0.0, false},
        {"uneven without pixel spacing", 0.3, 5.0, 0.0, 0.0, 0.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stack stack({{0, 0, 0}, {c.across, c.down, 2.0 + c.along}, {0, 0, 4}});
        const StackDeviation d = measureDeviation(stack.frame, c.xSpacing, c.ySpacing);
        EXPECT_DOUBLE_EQ(d.spacing, 2.0);
        EXPECT_EQ(d.resample, c.resample);
        EXPECT_EQ(d.shiftInPlane, c.xSpacing > 0.0);
        EXPECT_NEAR(d.largestShift, std::hypot(c.across, c.down), 1e-12);
    }
}

// The planes of a resampled stack: as close as its smallest gap, no closer than
// half the mean gap, from the first slice to the last; an even stack keeps its
// slices.
TEST(SliceGeometry, ResampledPlanes) {
    struct Case {
        const char* name;
        std::vector<double> along;  // slice positions along the normal, mm
        uint32_t planes;
        double spacing;
    };
    const Case cases[] = {
        {"even", {0, 2, 4, 6}, 4, 2.0},
        {"one gap smaller: its size", {0, 2, 3.5, 6}, 5, 1.5},
        {"a near duplicate: half the mean gap", {0, 2, 2.1, 6}, 7, 1.0},
        {"4, 1.08 and 7 mm gaps: half the mean gap", {0, 4, 8, 9.08, 16.08, 23.08}, 11, 23.08 / 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<double>> origins;
        for (double z : c.along) origins.push_back({0, 0, z});
        Stack stack(origins);
        const StackDeviation d = measureDeviation(stack.frame, 1.0, 1.0);
        EXPECT_EQ(d.resample, std::string(c.name) != "even");
        EXPECT_EQ(d.planes, c.planes);
        EXPECT_NEAR(d.planeSpacing, c.spacing, 1e-12);
    }
}

// The grid grows on the side each shift goes, by whole pixels, just enough; a
// shift that lands on a whole pixel within rounding adds no extra pixel; the
// growth along an axis stops at the slice's own size.
TEST(SliceGeometry, GridGrowsJustEnough) {
    struct Case {
        const char* name;
        std::vector<double> shiftX, shiftY;  // per slice, pixels of 0.5 mm
        uint32_t X, Y, left, top;
        bool cut;
    };
    const Case cases[] = {
        {"up the columns", {0, 0, 0}, {0, -3.3, -6.6}, 10, 17, 0, 7, false},
        {"along the rows both ways", {0, 2.5, -1.2}, {0, 0, 0}, 15, 10, 2, 0, false},
        {"whole pixels within rounding", {0, 2.0000000004, 4.0}, {0, 0, 0}, 14, 10, 0, 0, false},
        {"farther than the slice", {0, -25.0, -50.0}, {0, 0, 0}, 20, 10, 10, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<double>> origins;
        for (size_t k = 0; k < c.shiftX.size(); ++k) {
            origins.push_back({c.shiftX[k] * 0.5, c.shiftY[k] * 0.5, 3.0 * double(k)});
        }
        Stack stack(origins);
        const StackDeviation d = measureDeviation(stack.frame, 0.5, 0.5);
        ASSERT_TRUE(d.resample);
        const StackGrid grid = gridForStack(stack.frame, d, 10, 10, 0.5, 0.5);
        EXPECT_EQ(grid.X, c.X);
        EXPECT_EQ(grid.Y, c.Y);
        EXPECT_EQ(grid.left, c.left);
        EXPECT_EQ(grid.top, c.top);
        EXPECT_EQ(grid.cut, c.cut);
    }
}

// Whole-pixel shifts move the values unchanged to their place in the grown grid;
// a plane between two slices mixes them by its distance from each; grid voxels
// no slice covers are padding.
TEST(SliceGeometry, ResamplingPlacesEverySliceInTheGrownGrid) {
    const uint32_t X = 4, Y = 3, Z = 3;
    // Slice k shifted k pixels along the rows (1 mm pixels); the middle slice lies
    // 1 mm off its even place along the normal (gaps 1 and 3 mm): planes 1 mm
    // apart, as close as the smaller gap, at 0, 1, 2, 3 and 4 mm.
    Stack stack({{0, 0, 0}, {1, 0, 1}, {2, 0, 4}});
    std::vector<float> in(size_t{X} * Y * Z);
    for (size_t i = 0; i < in.size(); ++i) in[i] = float(i);
    const StackDeviation d = measureDeviation(stack.frame, 1.0, 1.0);
    ASSERT_TRUE(d.resample);
    ASSERT_EQ(d.planes, 5u);
    EXPECT_DOUBLE_EQ(d.planeSpacing, 1.0);
    const StackGrid grid = gridForStack(stack.frame, d, X, Y, 1.0, 1.0);
    ASSERT_EQ(grid.X, 6u);
    ASSERT_EQ(grid.Y, 3u);
    ASSERT_EQ(grid.left, 0u);
    std::vector<float> out(size_t{grid.X} * grid.Y * d.planes, -1.0f);
    resampleStack(in.data(), X, Y, Z, stack.frame, d, grid, 1.0, 1.0, -99.0f, out.data());
    const auto at = [&](uint32_t x, uint32_t y, uint32_t z) { return out[x + size_t{grid.X} * (y + size_t{grid.Y} * z)]; };
    const auto input = [&](uint32_t x, uint32_t y, uint32_t z) { return in[x + size_t{X} * (y + size_t{Y} * z)]; };
    for (uint32_t y = 0; y < Y; ++y) {
        // Planes 0, 1 and 4 are the input slices where they lie: slice k k pixels along.
        for (uint32_t x = 0; x < X; ++x) {
            EXPECT_EQ(at(x, y, 0), input(x, y, 0));
            EXPECT_EQ(at(x + 1, y, 1), input(x, y, 1));
            EXPECT_EQ(at(x + 2, y, 4), input(x, y, 2));
        }
        EXPECT_EQ(at(4, y, 0), -99.0f);
        EXPECT_EQ(at(5, y, 0), -99.0f);
        EXPECT_EQ(at(0, y, 1), -99.0f);
        EXPECT_EQ(at(0, y, 4), -99.0f);
        // Plane 2 lies 2 mm along the normal, between input slice 1 (1 mm, one
        // pixel along) and input slice 2 (4 mm, two pixels along): a third of
        // the way from 1 to 2.
        for (uint32_t x = 2; x < 4; ++x) {
            const float expected = input(x - 1, y, 1) + (input(x - 2, y, 2) - input(x - 1, y, 1)) / 3.0f;
            EXPECT_NEAR(at(x, y, 2), expected, 1e-4f);
        }
        EXPECT_EQ(at(0, y, 2), -99.0f);
    }
}

// The sub-pixel weights of the in-plane shift: a slice holding the ramp
// 10·row + column, shifted by fractions of a pixel either way (or by a whole
// pixel along one axis and a fraction along the other), comes out as the ramp
// at the shifted place, exactly, and as padding where the slice does not reach.
// Swapping a weight with its complement, the x and y weights, or the sign of
// the shift shows at once.
TEST(SliceGeometry, FractionalShiftsInterpolateTheRampExactly) {
    const uint32_t X = 6, Y = 5;
    const float kPadding = -7.0f;
    struct Case {
        double dx, dy;  // shift of the second slice, pixels (1 mm) along the rows and down the columns
    };
    const Case cases[] = {{0.25, 0.4}, {-0.3, -0.6}, {0.7, -0.2}, {-0.45, 0.85}, {1.0, 0.5}, {-2.0, 0.3}, {0.35, 2.0},
                          {0.6, -1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "shift " << c.dx << ", " << c.dy);
        // Two slices 1 mm apart; the second is the ramp, shifted.
        Stack stack({{0, 0, 0}, {c.dx, c.dy, 1}});
        const StackDeviation d = measureDeviation(stack.frame, 1.0, 1.0);
        ASSERT_TRUE(d.resample);
        ASSERT_EQ(d.planes, 2u);
        const StackGrid grid = gridForStack(stack.frame, d, X, Y, 1.0, 1.0);
        std::vector<float> in(size_t{X} * Y * 2, 0.0f);
        for (uint32_t j = 0; j < Y; ++j) {
            for (uint32_t i = 0; i < X; ++i) in[size_t{X} * Y + i + size_t{X} * j] = float(10 * j + i);
        }
        std::vector<float> out(size_t{grid.X} * grid.Y * 2, 0.0f);
        resampleStack(in.data(), X, Y, 2, stack.frame, d, grid, 1.0, 1.0, kPadding, out.data());
        size_t wrong = 0;
        for (uint32_t J = 0; J < grid.Y; ++J) {
            for (uint32_t I = 0; I < grid.X; ++I) {
                // Where grid pixel (I, J) falls on the second slice.
                const double x = double(I) - grid.left - c.dx, y = double(J) - grid.top - c.dy;
                const bool inside = x >= -1e-9 && x <= X - 1 + 1e-9 && y >= -1e-9 && y <= Y - 1 + 1e-9;
                const float expected = inside ? float(10.0 * y + x) : kPadding;
                const float got = out[size_t{grid.X} * grid.Y + I + size_t{grid.X} * J];
                if (std::fabs(got - expected) > 1e-4f) {
                    if (++wrong <= 3) ADD_FAILURE() << "pixel " << I << ", " << J << ": " << got << " for " << expected;
                }
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}
