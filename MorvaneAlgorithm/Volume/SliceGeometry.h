#pragma once
// Where the slices of a series lie, and how they are put on an even grid.
//
// Every slice carries its Image Orientation (Patient) (the directions of its rows
// and columns in the patient frame) and its Image Position (Patient) (the patient
// position of its first pixel, mm). A sorted stack of them is measured in the
// series' orientation (the one most of its slices share, which the series reader
// chooses), from the first slice's origin: x along the rows, y down the columns,
// z along the slice normal toward the last slice. A slice written a little off
// that orientation is placed by its position alone, wherever it sorts, and turns
// neither the grid nor the axes. A stack whose slices lie unevenly along the
// normal, or whose origins are shifted in the slice plane (a tilted gantry), is
// resampled onto an even stack: each slice shifted in its plane by its origin's
// offset (bilinearly), the slices interpolated linearly along the normal, on a
// grid grown so that every pixel of every slice lands inside it.
//
// Plain buffers only: voxels are X·Y·Z floats, x fastest, then y, then z.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace MorvaneAlgorithm {

// Slices whose orientations differ by no more than this from the series' lie in
// its plane: the series reader keeps them as slices of the series, and the stack
// is measured with the series' orientation for all of them (which a kept slice
// lies within twice this of: of a folder of one plane nothing is left out, and
// its slices lie within this of the first of them).
constexpr double kSamePlaneDegrees = 1.0;

// Where one slice lies; either vector may be empty (or short) where the file
// gives none.
struct SlicePose {
    std::vector<double> orientation;  // row direction (3), then column direction (3)
    std::vector<double> position;     // patient position of the first pixel, mm
};

double dot3(const double a[3], const double b[3]);
// `v` scaled to unit length; false when it is (nearly) zero or not finite.
bool unitVector(const double* v, double out[3]);
// Unit normal of the slice plane (row direction × column direction); false when
// the orientation is missing or degenerate.
bool sliceNormal(const std::vector<double>& orientation, double n[3]);
// Angle between two slice orientations, degrees: the larger of the angles
// between their row directions and between their column directions. Negative
// when either orientation is missing or degenerate.
double orientationAngle(const std::vector<double>& a, const std::vector<double>& b);

// The patient-frame directions of the volume axes that a sorted stack of the
// series of `orientation` fills: x along a row (first triplet of the
// orientation), y down a column (second triplet), z along the slice normal,
// turned toward where the last slice lies. False when the orientation is not
// usable or a slice has no position.
bool stackAxes(const std::vector<const SlicePose*>& sorted, const std::vector<double>& orientation, double row[3],
               double column[3], double stack[3]);

// Where the slices of a sorted stack lie in the series' frame (origin at the
// first slice's first pixel, axes as stackAxes gives them), mm.
struct StackFrame {
    double row[3], column[3], stack[3];
    std::vector<double> along;         // distance from the first slice along `stack`
    std::vector<double> rowOffset;     // offset of the slice's origin along `row`
    std::vector<double> columnOffset;  // offset of the slice's origin along `column`
    // Why the stack could not be measured, and at which slice (in stack order).
    std::string problem;
    size_t problemSlice = 0;
};

// Measures every slice in the frame of the series' `orientation`. False, with
// the reason in frame.problem, when that cannot be done: the orientation or a
// slice's is not usable, a slice has no position or an orientation more than
// 2 · kSamePlaneDegrees from the series' (farther than a kept slice can lie),
// or the slices do not follow one another along the normal (two in one place,
// or the slice order against their positions).
bool measureStack(const std::vector<const SlicePose*>& sorted, const std::vector<double>& orientation,
                  StackFrame& frame);

// How far a measured stack is from an even, untilted one, and the planes it is
// resampled onto when it needs it.
struct StackDeviation {
    double spacing = 0.0;       // mean distance between neighbouring slices along the normal, mm
    double largest = 0.0;       // largest distance of a slice's origin from its even, untilted place, mm
    double tilt = 0.0;          // angle between the normal and the line through the first and last origins, degrees
    double largestShift = 0.0;  // largest offset of a slice's origin in the slice plane, mm
    bool shiftInPlane = false;  // the in-plane offsets are applied (the pixel spacing is known)
    // A slice lies farther than a tenth of the spacing from its even place along
    // the normal, or (with the pixel spacing known) its origin is shifted by more
    // than a quarter of a pixel in the slice plane. Smaller wobbles are the
    // scanner's rounding: the stored slices stay as they are.
    bool resample = false;
    // The even planes of the result, from the first slice to the last: as many
    // as the slices when they are not resampled; when they are, as close as the
    // smallest gap between two slices, but no closer than half the mean gap (at
    // most about twice as many planes as slices), so that the finest slices keep
    // their detail and one near-duplicate slice cannot blow the grid up.
    uint32_t planes = 0;
    double planeSpacing = 0.0;
};

// `xSpacing` and `ySpacing` are the pixel spacing along the rows and down the
// columns (mm); 0 or less when the series gives none, and then in-plane offsets
// are neither measured in pixels nor applied.
StackDeviation measureDeviation(const StackFrame& frame, double xSpacing, double ySpacing);

// The grid that holds every slice of a resampled stack: its size and how many
// pixels were added before the first column (`left`) and the first row (`top`),
// so that pixel (i, j) of the first slice is grid pixel (left + i, top + j).
// The grid grows along an axis by at most the slice's own size there (twice the
// slice; a real gantry tilt needs a fraction of it), so that positions far off
// cannot ask for any amount of memory; `cut` then says that a slice shifted
// farther reaches past the grid.
struct StackGrid {
    uint32_t X = 0, Y = 0;
    uint32_t left = 0, top = 0;
    bool cut = false;
};

StackGrid gridForStack(const StackFrame& frame, const StackDeviation& deviation, uint32_t X, uint32_t Y,
                       double xSpacing, double ySpacing);

// Resamples the Z slices of `in` (X × Y each, in stack order, placed as `frame`
// says) onto the deviation.planes planes of `grid`, deviation.planeSpacing apart
// along the normal from the first slice to the last: output plane m takes the
// two input slices around its place, each shifted in its plane by its origin's
// offset (when deviation.shiftInPlane), and interpolates linearly between them.
// Grid voxels that no slice covers take `padding`. `out` holds
// grid.X · grid.Y · deviation.planes floats.
void resampleStack(const float* in, uint32_t X, uint32_t Y, uint32_t Z, const StackFrame& frame,
                   const StackDeviation& deviation, const StackGrid& grid, double xSpacing, double ySpacing,
                   float padding, float* out);

}  // namespace MorvaneAlgorithm
