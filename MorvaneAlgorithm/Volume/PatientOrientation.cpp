#include "MorvaneAlgorithm/Volume/PatientOrientation.h"

#include <algorithm>
#include <cmath>

#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Utility/VectorString.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Volume/PatientOrientation";
constexpr double kRadiansToDegrees = 180.0 / 3.14159265358979323846;
// A turn left over smaller than this is rounding.
constexpr double kLeftTurnDegrees = 0.05;

// One candidate: permutation p and mirror signs s (the voxel operations), the
// turn that remains after them, and how far that turn is from RotateX · RotateY.
struct Candidate {
    int p[3] = {0, 1, 2};
    int s[3] = {1, 1, 1};
    double turnCosine = 1.0;  // cosine of the angle of the whole remaining turn
    double a = 0.0;           // RotateX, degrees
    double b = 0.0;           // RotateY, degrees
    double residual = 0.0;
    double left = 0.0;   // angle of the turn that RotateX · RotateY does not make, degrees
    int operations = 0;  // a permute counts one, a flip of any axes one
};

// Orders candidates: the smaller remaining turn, then exact before inexact,
// fewer voxel operations, the smaller turn about X, then about Y.
bool better(const Candidate& c, const Candidate& best) {
    constexpr double kSame = 1e-9;
    constexpr double kSameAngle = 1e-6;
    if (std::fabs(c.turnCosine - best.turnCosine) > kSame) return c.turnCosine > best.turnCosine;
    if (std::fabs(c.residual - best.residual) > kSame) return c.residual < best.residual;
    if (c.operations != best.operations) return c.operations < best.operations;
    if (std::fabs(std::fabs(c.a) - std::fabs(best.a)) > kSameAngle) return std::fabs(c.a) < std::fabs(best.a);
    return std::fabs(c.b) < std::fabs(best.b) - kSameAngle;
}

// RotateX(a) · RotateY(b), angles in radians.
void turnMatrix(double a, double b, double m[3][3]) {
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    const double turn[3][3] = {{cb, 0.0, sb}, {sa * sb, ca, -sa * cb}, {-ca * sb, sa, ca * cb}};
    std::copy(&turn[0][0], &turn[0][0] + 9, &m[0][0]);
}

// The placement that takes loaded axis j to display direction target[.][j]
// (a rotation, or a rotation and a mirror image); `left` is the angle of the
// turn it cannot make, degrees (0 when it is exact).
VolumePose placementFor(const double target[3][3], double& left) {
    const int permutations[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    Candidate best;
    bool found = false;
    for (const auto& p : permutations) {
        for (int mirror = 0; mirror < 8; ++mirror) {
            Candidate c;
            for (int i = 0; i < 3; ++i) {
                c.p[i] = p[i];
                c.s[i] = (mirror >> i) & 1 ? -1 : 1;
            }
            // The turn left after the permute and flip: display = R · (flipped,
            // permuted volume), new axis j being old axis p[j] times s[j].
            double r[3][3];
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) r[i][j] = target[i][c.p[j]] * c.s[j];
            }
            const double det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                               r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                               r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
            if (!(det > 0.0)) continue;  // a mirror image: no turn gives it
            c.turnCosine = (r[0][0] + r[1][1] + r[2][2] - 1.0) / 2.0;
            // RotateX(a) · RotateY(b) = [[cb, 0, sb], [sa sb, ca, -sa cb], [-ca sb, sa, ca cb]].
            const double a = std::atan2(r[2][1], r[1][1]);
            const double b = std::atan2(r[0][2], r[0][0]);
            double turn[3][3];
            turnMatrix(a, b, turn);
            // The turn from RotateX · RotateY to the whole one: turn^T · r,
            // whose trace gives its angle.
            double trace = 0.0;
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) {
                    c.residual += (r[i][j] - turn[i][j]) * (r[i][j] - turn[i][j]);
                    trace += turn[i][j] * r[i][j];
                }
            }
            c.left = std::acos(std::clamp((trace - 1.0) / 2.0, -1.0, 1.0)) * kRadiansToDegrees;
            c.a = a * kRadiansToDegrees;
            c.b = b * kRadiansToDegrees;
            c.operations = (c.p[0] != 0 || c.p[1] != 1 ? 1 : 0) + (mirror != 0 ? 1 : 0);
            if (!found || better(c, best)) {
                best = c;
                found = true;
            }
        }
    }
    VolumePose pose;
    pose.permute = uint3{static_cast<unsigned>(best.p[0]), static_cast<unsigned>(best.p[1]),
                         static_cast<unsigned>(best.p[2])};
    pose.flip = uint3{best.s[0] < 0 ? 1u : 0u, best.s[1] < 0 ? 1u : 0u, best.s[2] < 0 ? 1u : 0u};
    // Whole and half degrees come out of atan2 a hair off; keep what the file shows tidy.
    const auto tidy = [](double degrees) {
        double rounded = std::round(degrees * 1e4) / 1e4;
        if (rounded == 0.0) rounded = 0.0;  // no "-0"
        if (rounded == -180.0) rounded = 180.0;
        return static_cast<float>(rounded);
    };
    pose.rotateXY = float2{tidy(best.a), tidy(best.b)};
    left = best.left;
    return pose;
}

}  // namespace

VolumePose uprightPlacement(const PatientAxes& axes) {
    // target[i][j]: display component i of volume axis j. Display x is the
    // patient's right (-x), display y the head (+z), display z the back (+y).
    const double* axis[3] = {axes.x, axes.y, axes.z};
    double target[3][3];
    for (int j = 0; j < 3; ++j) {
        target[0][j] = -axis[j][0];
        target[1][j] = axis[j][2];
        target[2][j] = axis[j][1];
    }
    double left = 0.0;
    const VolumePose pose = placementFor(target, left);
    // A plane turned about the viewing axis (a coronal-oblique slice) stays turned.
    if (left > kLeftTurnDegrees) {
        MV_LOG_WARNING("The upright placement leaves the volume turned by " + formatFixed(left, 2) +
                       " degrees about the viewing axis, which Permute, Flip and RotateXY cannot undo.");
    }
    return pose;
}

VolumePose smallestTurnPlacement(const VolumePose& pose) {
    double turn[3][3];
    turnMatrix(pose.rotateXY.x / kRadiansToDegrees, pose.rotateXY.y / kRadiansToDegrees, turn);
    // New axis k is loaded axis permute[k], mirrored when flip[k]; RotateXY turns
    // it to display direction turn[.][k].
    const unsigned p[3] = {pose.permute.x, pose.permute.y, pose.permute.z};
    const unsigned f[3] = {pose.flip.x, pose.flip.y, pose.flip.z};
    double target[3][3];
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < 3; ++i) target[i][p[k] % 3] = (f[k] != 0 ? -1.0 : 1.0) * turn[i][k];
    }
    double left = 0.0;
    return placementFor(target, left);
}

}  // namespace MorvaneAlgorithm
