#include "MorvaneAlgorithm/Volume/SliceGeometry.h"

#include <algorithm>
#include <cmath>

#include "MorvaneAlgorithm/Utility/VectorString.h"

namespace MorvaneAlgorithm {
namespace {

constexpr double kRadiansToDegrees = 180.0 / 3.14159265358979323846;

// Offsets within a millionth of a pixel of a whole number are that number, so
// that a slice that lands on the grid's edge is not taken for one that misses it.
double snapped(double pixels) {
    const double whole = std::round(pixels);
    return std::fabs(pixels - whole) < 1e-6 ? whole : pixels;
}

// The offset of slice k's origin in pixels of the grid, before the growth.
double shiftX(const StackFrame& f, const StackDeviation& d, size_t k, double xSpacing) {
    return d.shiftInPlane ? snapped(f.rowOffset[k] / xSpacing) : 0.0;
}
double shiftY(const StackFrame& f, const StackDeviation& d, size_t k, double ySpacing) {
    return d.shiftInPlane ? snapped(f.columnOffset[k] / ySpacing) : 0.0;
}

// Pixels to add on one side so that a shift of `reach` pixels stays inside,
// at most `limit` (then `cut` is raised).
uint32_t growth(double reach, uint32_t limit, bool& cut) {
    if (!(reach > 0.0)) return 0;
    const double pixels = std::ceil(reach);
    if (pixels > static_cast<double>(limit)) {
        cut = true;
        return limit;
    }
    return static_cast<uint32_t>(pixels);
}

// Row j of a slice (X × Y) placed with its first pixel at (dx, dy) of a row of
// `width` pixels: output pixel i takes the slice at (i - dx, j - dy), bilinearly;
// positions outside the slice take `padding`. A whole-pixel shift copies the
// values unchanged.
void shiftedRow(const float* slice, uint32_t X, uint32_t Y, uint32_t width, uint32_t j, double dx, double dy,
                float padding, float* out) {
    const double y = static_cast<double>(j) - dy;
    if (!(y >= 0.0 && y <= static_cast<double>(Y - 1)) || !(dx > -static_cast<double>(X)) ||
        !(dx < static_cast<double>(width))) {
        std::fill(out, out + width, padding);
        return;
    }
    const uint32_t y0 = static_cast<uint32_t>(y);
    const uint32_t y1 = std::min(y0 + 1, Y - 1);
    const float fy = static_cast<float>(y - y0);
    // Output pixels [begin, end) fall inside the row: 0 <= i - dx <= X - 1.
    const double first = std::ceil(dx);
    const double last = std::floor(dx + static_cast<double>(X - 1));
    const uint32_t begin = first <= 0.0 ? 0u : std::min(static_cast<uint32_t>(first), width);
    const uint32_t end = last < 0.0 ? 0u : static_cast<uint32_t>(std::min(last + 1.0, static_cast<double>(width)));
    std::fill(out, out + begin, padding);
    if (end > begin) {
        const double whole = std::floor(-dx);
        const float fx = static_cast<float>(-dx - whole);
        const int64_t offset = static_cast<int64_t>(whole);  // x0 = i + offset, within [0, X - 1]
        const float* r0 = slice + size_t{X} * y0;
        const float* r1 = slice + size_t{X} * y1;
        const size_t from = static_cast<size_t>(int64_t{begin} + offset);
        if (fx == 0.0f && fy == 0.0f) {
            std::copy(r0 + from, r0 + from + (end - begin), out + begin);
        } else {
            // Every pixel but one at the last column has its right neighbour.
            const size_t count = end - begin;
            const size_t paired = std::min(count, size_t{X} - 1 - from);
            const float* a0 = r0 + from;
            const float* a1 = r1 + from;
            float* o = out + begin;
#pragma omp simd
            for (size_t i = 0; i < paired; ++i) {
                const float top = a0[i] + fx * (a0[i + 1] - a0[i]);
                const float bottom = a1[i] + fx * (a1[i + 1] - a1[i]);
                o[i] = top + fy * (bottom - top);
            }
            if (paired < count) o[paired] = a0[paired] + fy * (a1[paired] - a0[paired]);
        }
    }
    std::fill(out + std::max(begin, end), out + width, padding);
}

}  // namespace

double dot3(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool unitVector(const double* v, double out[3]) {
    const double length = std::sqrt(dot3(v, v));
    if (!(length > 1e-6) || !std::isfinite(length)) return false;
    for (int i = 0; i < 3; ++i) out[i] = v[i] / length;
    return true;
}

bool sliceNormal(const std::vector<double>& o, double n[3]) {
    if (o.size() < 6) return false;
    const double cross[3] = {o[1] * o[5] - o[2] * o[4], o[2] * o[3] - o[0] * o[5], o[0] * o[4] - o[1] * o[3]};
    return unitVector(cross, n);
}

double orientationAngle(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() < 6 || b.size() < 6) return -1.0;
    double largest = 0.0;
    for (size_t triplet = 0; triplet < 6; triplet += 3) {
        double u[3], v[3];
        if (!unitVector(&a[triplet], u) || !unitVector(&b[triplet], v)) return -1.0;
        const double cosine = std::clamp(dot3(u, v), -1.0, 1.0);
        largest = std::max(largest, std::acos(cosine) * kRadiansToDegrees);
    }
    return largest;
}

bool stackAxes(const std::vector<const SlicePose*>& sorted, const std::vector<double>& o, double row[3],
               double column[3], double stack[3]) {
    if (sorted.empty()) return false;
    if (!sliceNormal(o, stack) || !unitVector(&o[0], row) || !unitVector(&o[3], column)) return false;
    for (const SlicePose* s : sorted) {
        if (s->position.size() < 3) return false;
    }
    const std::vector<double>& first = sorted.front()->position;
    const std::vector<double>& last = sorted.back()->position;
    const double step[3] = {last[0] - first[0], last[1] - first[1], last[2] - first[2]};
    if (dot3(step, stack) < 0.0) {
        for (int i = 0; i < 3; ++i) stack[i] = -stack[i];
    }
    return true;
}

bool measureStack(const std::vector<const SlicePose*>& sorted, const std::vector<double>& o, StackFrame& f) {
    f.along.clear();
    f.rowOffset.clear();
    f.columnOffset.clear();
    f.problem.clear();
    f.problemSlice = 0;
    const auto fail = [&](size_t k, std::string problem) {
        f.problemSlice = k;
        f.problem = std::move(problem);
        return false;
    };
    if (sorted.empty()) return fail(0, "the stack holds no slice");
    for (size_t k = 0; k < sorted.size(); ++k) {
        if (sorted[k]->position.size() < 3) return fail(k, "the slice has no Image Position (Patient)");
    }
    // Every slice is measured with the series' orientation, whichever slice
    // sorts first; one written a little off it is placed by its position.
    if (!stackAxes(sorted, o, f.row, f.column, f.stack)) {
        // No image of the series gives one, the first slice included.
        return fail(0, "the slice has no usable Image Orientation (Patient)");
    }
    const std::vector<double>& origin = sorted.front()->position;
    for (size_t k = 0; k < sorted.size(); ++k) {
        const SlicePose* s = sorted[k];
        const double angle = orientationAngle(s->orientation, o);
        if (angle < 0.0) return fail(k, "the slice has no usable Image Orientation (Patient)");
        if (angle > 2.0 * kSamePlaneDegrees) {
            return fail(k, "the slice's orientation differs from the series' by " + formatFixed(angle, 2) +
                               " degrees");
        }
        const double d[3] = {s->position[0] - origin[0], s->position[1] - origin[1], s->position[2] - origin[2]};
        f.along.push_back(dot3(d, f.stack));
        f.rowOffset.push_back(dot3(d, f.row));
        f.columnOffset.push_back(dot3(d, f.column));
        if (!std::isfinite(f.along.back()) || !std::isfinite(f.rowOffset.back()) ||
            !std::isfinite(f.columnOffset.back())) {
            return fail(k, "the slice's position is not a finite number");
        }
        if (f.along.size() > 1 && !(f.along.back() > f.along[f.along.size() - 2])) {
            return fail(k, f.along.back() == f.along[f.along.size() - 2]
                               ? "the slice lies in the same place along the slice normal as the slice before it"
                               : "the slice lies before the slice before it along the slice normal");
        }
    }
    return true;
}

StackDeviation measureDeviation(const StackFrame& f, double xSpacing, double ySpacing) {
    StackDeviation d;
    const size_t n = f.along.size();
    if (n < 2) return d;
    d.spacing = f.along.back() / static_cast<double>(n - 1);
    d.shiftInPlane = xSpacing > 0.0 && ySpacing > 0.0 && std::isfinite(xSpacing) && std::isfinite(ySpacing);
    double largestAlong = 0.0;
    double largestPixels = 0.0;
    double smallestGap = f.along.back();
    for (size_t k = 0; k < n; ++k) {
        const double off = f.along[k] - d.spacing * static_cast<double>(k);
        const double shift = std::hypot(f.rowOffset[k], f.columnOffset[k]);
        d.largest = std::max(d.largest, std::hypot(off, shift));
        d.largestShift = std::max(d.largestShift, shift);
        largestAlong = std::max(largestAlong, std::fabs(off));
        if (d.shiftInPlane) {
            largestPixels = std::max(largestPixels, std::hypot(f.rowOffset[k] / xSpacing, f.columnOffset[k] / ySpacing));
        }
        if (k > 0) smallestGap = std::min(smallestGap, f.along[k] - f.along[k - 1]);
    }
    d.resample = largestAlong > 0.1 * d.spacing || largestPixels > 0.25;
    const double offAxis = std::hypot(f.rowOffset.back(), f.columnOffset.back());
    d.tilt = std::atan2(offAxis, f.along.back()) * kRadiansToDegrees;
    d.planes = static_cast<uint32_t>(n);
    d.planeSpacing = d.spacing;
    if (d.resample) {
        // As many whole steps of the closest spacing allowed as fit, spread
        // evenly from the first slice to the last (a hair of rounding spares the
        // step that lands on the last slice).
        const double closest = std::max(smallestGap, d.spacing / 2.0);
        const double steps = std::max(1.0, std::floor(f.along.back() / closest + 1e-9));
        d.planes = static_cast<uint32_t>(steps) + 1;
        d.planeSpacing = f.along.back() / steps;
    }
    return d;
}

StackGrid gridForStack(const StackFrame& f, const StackDeviation& d, uint32_t X, uint32_t Y, double xSpacing,
                       double ySpacing) {
    StackGrid grid;
    double lowX = 0.0, highX = 0.0, lowY = 0.0, highY = 0.0;
    for (size_t k = 0; k < f.along.size(); ++k) {
        const double dx = shiftX(f, d, k, xSpacing);
        const double dy = shiftY(f, d, k, ySpacing);
        lowX = std::min(lowX, dx);
        highX = std::max(highX, dx);
        lowY = std::min(lowY, dy);
        highY = std::max(highY, dy);
    }
    grid.left = growth(-lowX, X, grid.cut);
    grid.top = growth(-lowY, Y, grid.cut);
    grid.X = X + grid.left + growth(highX, X - grid.left, grid.cut);
    grid.Y = Y + grid.top + growth(highY, Y - grid.top, grid.cut);
    return grid;
}

void resampleStack(const float* in, uint32_t X, uint32_t Y, uint32_t Z, const StackFrame& f,
                   const StackDeviation& d, const StackGrid& grid, double xSpacing, double ySpacing, float padding,
                   float* out) {
    const size_t inSlice = size_t{X} * Y;
    const size_t outSlice = size_t{grid.X} * grid.Y;
    const uint32_t planes = d.planes;
    // Work items are blocks of rows of one output plane, so that a stack of few
    // planes still keeps every thread busy.
    constexpr uint32_t kRowsPerItem = 32;
    const uint32_t blocks = (grid.Y + kRowsPerItem - 1) / kRowsPerItem;
    const int64_t items = int64_t{planes} * blocks;
#pragma omp parallel
    {
        std::vector<float> upper(grid.X);
#pragma omp for schedule(dynamic, 1)
        for (int64_t item = 0; item < items; ++item) {
            const uint32_t m = static_cast<uint32_t>(item / blocks);
            const uint32_t firstRow = static_cast<uint32_t>(item % blocks) * kRowsPerItem;
            const uint32_t endRow = std::min(firstRow + kRowsPerItem, grid.Y);
            // The place of output plane m along the normal, and the input slices
            // k and k + 1 around it.
            const double w = m + 1 == planes ? f.along.back() : d.planeSpacing * static_cast<double>(m);
            size_t k = static_cast<size_t>(std::upper_bound(f.along.begin(), f.along.end(), w) - f.along.begin());
            k = std::min(k == 0 ? 0 : k - 1, size_t{Z} - 2);
            double t = (w - f.along[k]) / (f.along[k + 1] - f.along[k]);
            if (t < 1e-9) t = 0.0;
            if (t > 1.0 - 1e-9) t = 1.0;
            const size_t lower = t == 1.0 ? k + 1 : k;
            const double lowerX = grid.left + shiftX(f, d, lower, xSpacing);
            const double lowerY = grid.top + shiftY(f, d, lower, ySpacing);
            const double upperX = grid.left + shiftX(f, d, k + 1, xSpacing);
            const double upperY = grid.top + shiftY(f, d, k + 1, ySpacing);
            const float weight = static_cast<float>(t);
            for (uint32_t j = firstRow; j < endRow; ++j) {
                float* target = out + outSlice * m + size_t{grid.X} * j;
                shiftedRow(in + inSlice * lower, X, Y, grid.X, j, lowerX, lowerY, padding, target);
                if (t == 0.0 || t == 1.0) continue;
                shiftedRow(in + inSlice * (k + 1), X, Y, grid.X, j, upperX, upperY, padding, upper.data());
                const float* above = upper.data();
#pragma omp simd
                for (uint32_t i = 0; i < grid.X; ++i) target[i] += weight * (above[i] - target[i]);
            }
        }
    }
}

}  // namespace MorvaneAlgorithm
