/*
 * Tests CameraPreset, the editable camera block of a scene. The tests cover Reset to defaults,
 * Inspect's range checks, the JSON document form and how leniently it is read, the
 * case-insensitive type names, and RotateByMouse's orbit. Inspect and FromJson report failures
 * only through the error log, so those tests run them inside CapturedErrors and compare the exact
 * messages. Each check starts from a freshly built preset, so no state passes between cases.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include <nlohmann/json.hpp>

#include "MorvaneAlgorithm/Camera/CameraPreset.h"
#include "support/LogCapture.h"
#include "MorvaneAlgorithm/Utility/Transform.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::CapturedErrors;
using json = nlohmann::json;

namespace {

// Ordered comparisons with NaN are always false, so these values show whether a range check also
// rejects non-finite input.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Compares the ten fields that the JSON round trip below must carry, which matches the ten keys
// ToJson writes. Orbit, inertia and NeRF step fields are left out.
void expectSameCamera(const CameraPreset& a, const CameraPreset& b) {
    EXPECT_EQ(a.CameraType, b.CameraType);
    // Exact float equality: the test values (12.5, -2.25, 0.125) are binary fractions, so the
    // six-decimal text form reparses to the same bits.
    EXPECT_EQ(a.rotateXY.x, b.rotateXY.x);
    EXPECT_EQ(a.rotateXY.y, b.rotateXY.y);
    EXPECT_EQ(a.translate.x, b.translate.x);
    EXPECT_EQ(a.translate.y, b.translate.y);
    EXPECT_EQ(a.translate.z, b.translate.z);
    EXPECT_EQ(a.Exposure, b.Exposure);
    EXPECT_EQ(a.Fov, b.Fov);
    EXPECT_EQ(a.OrthoScale, b.OrthoScale);
    EXPECT_EQ(a.LensRadius, b.LensRadius);
    EXPECT_EQ(a.FocalDistance, b.FocalDistance);
    EXPECT_EQ(a.BackgroundLensRadius, b.BackgroundLensRadius);
    EXPECT_EQ(a.PixelJittering, b.PixelJittering);
}

}  // namespace

// Every field, including the orbit and NeRF fields, is moved off its default so Reset must restore
// each one.
TEST(CameraPreset, ResetRestoresEveryDefault) {
    CameraPreset c;
    c.CameraType = 1;
    c.rotateXY = {3, 4};
    c.translate = {1, 2, 3};
    c.Exposure = 0.1f;
    c.Fov = 60;
    c.OrthoScale = 3;
    c.LensRadius = 1;
    c.FocalDistance = 2;
    c.BackgroundLensRadius = 3;
    c.PixelJittering = false;
    c.CameraInertia = false;
    c.OrbitSensitivity = 1;
    c.OrbitRadius = 5;
    c.OrbitPitch = 10;
    c.OrbitYaw = 20;
    c.NeRFLatitudeStep = 1;
    c.NeRFLongitudeStep = 2;
    c.Reset();

    EXPECT_EQ(c.CameraType, 0);
    EXPECT_EQ(c.rotateXY.x, 0.0f);
    EXPECT_EQ(c.rotateXY.y, 0.0f);
    EXPECT_EQ(c.translate.x, 0.0f);
    EXPECT_EQ(c.translate.y, 0.0f);
    // The default camera stands 120 units back along -z.
    EXPECT_EQ(c.translate.z, -120.0f);
    EXPECT_EQ(c.Exposure, 0.75f);
    EXPECT_EQ(c.Fov, 29.0f);
    EXPECT_EQ(c.OrthoScale, 1.0f);
    EXPECT_EQ(c.LensRadius, 0.0f);
    EXPECT_EQ(c.FocalDistance, 0.0f);
    EXPECT_EQ(c.BackgroundLensRadius, 0.0f);
    EXPECT_TRUE(c.PixelJittering);
    EXPECT_TRUE(c.CameraInertia);
    EXPECT_EQ(c.OrbitSensitivity, 0.25f);
    EXPECT_EQ(c.OrbitRadius, 100.0f);
    EXPECT_EQ(c.OrbitPitch, 0.0f);
    EXPECT_EQ(c.OrbitYaw, 0.0f);
    EXPECT_EQ(c.NeRFLatitudeStep, 30);
    EXPECT_EQ(c.NeRFLongitudeStep, 60);
}

TEST(CameraPreset, InspectReportsTheFirstFailure) {
    // Each case edits a fresh default preset. A null error means Inspect must pass and log
    // nothing.
    struct Case {
        const char* what;
        std::function<void(CameraPreset&)> edit;
        const char* error;  // nullptr: passes
    };
    // Fov bounds are inclusive: 5 and 170 pass, 4.9 and 170.1 fail.
    const Case cases[] = {
        {"defaults", [](CameraPreset&) {}, nullptr},
        {"fov 4.9", [](CameraPreset& c) { c.Fov = 4.9f; }, "invalid fov in CameraPreset"},
        {"fov 5", [](CameraPreset& c) { c.Fov = 5.0f; }, nullptr},
        {"fov 170", [](CameraPreset& c) { c.Fov = 170.0f; }, nullptr},
        {"fov 170.1", [](CameraPreset& c) { c.Fov = 170.1f; }, "invalid fov in CameraPreset"},
        {"fov NaN", [](CameraPreset& c) { c.Fov = kNaN; }, "invalid fov in CameraPreset"},
        {"exposure 1", [](CameraPreset& c) { c.Exposure = 1.0f; }, nullptr},
        {"exposure 0", [](CameraPreset& c) { c.Exposure = 0.0f; }, "invalid exposure in CameraPreset"},
        {"exposure NaN", [](CameraPreset& c) { c.Exposure = kNaN; }, "invalid exposure in CameraPreset"},
        {"perspective lens -1", [](CameraPreset& c) { c.LensRadius = -1.0f; }, "invalid lensRadius in CameraPreset"},
        {"orthographic lens -1",
         [](CameraPreset& c) {
             // A negative lens radius is allowed for an orthographic camera, but NaN is refused
             // whatever the type.
             c.CameraType = 1;
             c.LensRadius = -1.0f;
         },
         nullptr},
        {"orthographic lens NaN",
         [](CameraPreset& c) {
             c.CameraType = 1;
             c.LensRadius = kNaN;
         },
         "invalid lensRadius in CameraPreset"},
        {"lens without focus",
         [](CameraPreset& c) {
             // Once the lens radius is non-zero, a focal distance of 0 is refused; 10 passes.
             c.LensRadius = 0.5f;
             c.FocalDistance = 0.0f;
         },
         "invalid focalDistance in CameraPreset"},
        {"lens with focus",
         [](CameraPreset& c) {
             c.LensRadius = 0.5f;
             c.FocalDistance = 10.0f;
         },
         nullptr},
        {"background lens -0.1", [](CameraPreset& c) { c.BackgroundLensRadius = -0.1f; },
         "invalid backgroundLensRadius in CameraPreset"},
        {"background lens inf", [](CameraPreset& c) { c.BackgroundLensRadius = kInf; },
         "invalid backgroundLensRadius in CameraPreset"},
        {"ortho scale 0", [](CameraPreset& c) { c.OrthoScale = 0.0f; }, "invalid orthoScale in CameraPreset"},
        {"ortho scale NaN", [](CameraPreset& c) { c.OrthoScale = kNaN; }, "invalid orthoScale in CameraPreset"},
        {"translate NaN", [](CameraPreset& c) { c.translate.y = kNaN; }, "invalid translate in CameraPreset"},
        {"rotate inf", [](CameraPreset& c) { c.rotateXY.x = -kInf; }, "invalid rotateXY in CameraPreset"},
        // Only the first failure is reported.
        {"fov 200 and exposure 0",
         [](CameraPreset& c) {
             // Fov is checked before exposure, so only the fov message appears.
             c.Fov = 200.0f;
             c.Exposure = 0.0f;
         },
         "invalid fov in CameraPreset"},
    };
    for (const Case& tc : cases) {
        CameraPreset c;
        tc.edit(c);
        bool ok = true;
        // The lambda captures ok by reference, so it receives Inspect's result while
        // CapturedErrors collects the logged messages.
        const auto errors = CapturedErrors([&] { ok = c.Inspect(); });
        EXPECT_EQ(ok, tc.error == nullptr) << tc.what;
        if (tc.error == nullptr) {
            EXPECT_TRUE(errors.empty()) << tc.what;
        } else {
            // Exactly one message: Inspect stops at the first failing check.
            EXPECT_EQ(errors, std::vector<std::string>{tc.error}) << tc.what;
        }
    }
}

TEST(CameraPreset, JsonRoundTripsAndWritesTheDocumentForm) {
    CameraPreset c;
    c.CameraType = 1;
    c.rotateXY = {12.5f, -30.0f};
    c.translate = {1.0f, -2.25f, -300.0f};
    c.Exposure = 0.5f;
    c.Fov = 45.0f;
    c.OrthoScale = 2.0f;
    c.LensRadius = 0.25f;
    c.FocalDistance = 150.0f;
    c.BackgroundLensRadius = 0.125f;
    c.PixelJittering = false;

    const json j = c.ToJson();
    // Vectors are written as comma-separated text with six decimals, and the type as its name
    // rather than 0 or 1.
    EXPECT_EQ(j.size(), 10u);
    EXPECT_EQ(j["CameraType"], "Orthographic");
    EXPECT_EQ(j["rotateXY"], "12.500000,-30.000000");
    EXPECT_EQ(j["translate"], "1.000000,-2.250000,-300.000000");
    EXPECT_TRUE(j["Fov"].is_number());
    EXPECT_EQ(j["PixelJittering"], false);

    CameraPreset back;
    // Dumping to text and parsing again tests the serialized form, not just the in-memory json
    // object.
    EXPECT_TRUE(back.FromJson(json::parse(j.dump(4))));
    expectSameCamera(back, c);

    // Type 0 is written as "Perspective".
    EXPECT_EQ(CameraPreset().ToJson()["CameraType"], "Perspective");
}

TEST(CameraPreset, FromJsonSkipsMistypedKeysAndReportsMalformedVectors) {
    CameraPreset c;
    // Keys of the wrong JSON type are skipped without failing. The string "30" leaves Fov at 29,
    // the number 1 leaves PixelJittering true, and the number 5 leaves rotateXY at 0.
    // "ORTHOGRAPHIC" in capitals is still read as type 1.
    EXPECT_TRUE(c.FromJson(json::parse(R"({"Fov": "30", "PixelJittering": 1, "Exposure": 1,
                                           "CameraType": "ORTHOGRAPHIC", "rotateXY": 5})")));
    EXPECT_EQ(c.Fov, 29.0f);
    EXPECT_TRUE(c.PixelJittering);
    EXPECT_EQ(c.Exposure, 1.0f);  // an integer JSON number is a number
    EXPECT_EQ(c.CameraType, 1);
    EXPECT_EQ(c.rotateXY.x, 0.0f);

    // A malformed vector text fails the block; keys read before it keep their values.
    CameraPreset d;
    bool ok = true;
    const auto errors = CapturedErrors([&] {
        ok = d.FromJson(json::parse(R"({"Fov": 40, "translate": "1,2"})"));
    });
    EXPECT_FALSE(ok);
    // The block-level prefix is followed by the vector parser's own message.
    EXPECT_EQ(errors, std::vector<std::string>{
                          "Load camera json block error: Invalid vector string: less than 3 components (missing "
                          "second comma)."});
    EXPECT_EQ(d.Fov, 40.0f);
}

TEST(CameraPreset, CameraTypeFromString) {
    // Matching ignores case but must be exact. "Ortho", a trailing space and the empty string all
    // fall back to 0.
    EXPECT_EQ(CameraPreset::CameraTypeFromString("Perspective"), 0);
    EXPECT_EQ(CameraPreset::CameraTypeFromString("orthographic"), 1);
    EXPECT_EQ(CameraPreset::CameraTypeFromString("OrthoGraphic"), 1);
    EXPECT_EQ(CameraPreset::CameraTypeFromString("Ortho"), 0);
    EXPECT_EQ(CameraPreset::CameraTypeFromString("Orthographic "), 0);
    EXPECT_EQ(CameraPreset::CameraTypeFromString(""), 0);
}

TEST(CameraPreset, RotateByMouseFromDefaultsLooksBackFromPlusZ) {
    CameraPreset c;
    // Even a zero move rebuilds the pose from the orbit state. Radius 100, pitch 0 and yaw 0 give
    // translate (0, 0, 100), which replaces the default -120.
    c.RotateByMouse(0.0f, 0.0f);
    EXPECT_NEAR(c.translate.x, 0.0f, 1e-6f);
    EXPECT_NEAR(c.translate.y, 0.0f, 1e-6f);
    EXPECT_EQ(c.translate.z, 100.0f);
    EXPECT_EQ(c.rotateXY.x, 0.0f);
    // atan2(+0, -1) in degrees with the divisor 3.1415925: just above +180, never -180.
    EXPECT_GT(c.rotateXY.y, 180.0f);
    EXPECT_NEAR(c.rotateXY.y, 180.00002f, 1e-5f);
}

TEST(CameraPreset, RotateByMouseClampsPitchAndWrapsYawByWholeTurns) {
    CameraPreset c;  // sensitivity 0.25
    // -380 * 0.25 = -95 with the sign flipped gives +95, clamped to 89.
    c.RotateByMouse(-380.0f, 0.0f);  // pitch 0 + 95
    EXPECT_EQ(c.OrbitPitch, 89.0f);
    // 800 * 0.25 = 200, and 89 - 200 = -111 is clamped to -89.
    c.RotateByMouse(800.0f, 0.0f);  // 89 - 200
    EXPECT_EQ(c.OrbitPitch, -89.0f);

    // Yaw keeps its sign and drops whole turns only. 370 becomes 10, -370 becomes -10, 1300
    // becomes 220 and -1780 becomes -340, so it stays within (-360, 360).
    c.OrbitYaw = 350.0f;
    c.RotateByMouse(0.0f, 80.0f);  // +20
    EXPECT_FLOAT_EQ(c.OrbitYaw, 10.0f);
    c.OrbitYaw = -350.0f;
    c.RotateByMouse(0.0f, -80.0f);  // -20
    EXPECT_FLOAT_EQ(c.OrbitYaw, -10.0f);
    c.OrbitYaw = 300.0f;
    c.RotateByMouse(0.0f, 4000.0f);  // +1000: three turns and 220 degrees
    EXPECT_FLOAT_EQ(c.OrbitYaw, 220.0f);
    c.RotateByMouse(0.0f, -8000.0f);  // -2000 from 220
    EXPECT_FLOAT_EQ(c.OrbitYaw, -340.0f);
    // The angles written to rotateXY stay within 180 degrees even while OrbitYaw is -340.
    EXPECT_LE(std::abs(c.rotateXY.x), 180.0f);
    EXPECT_LE(std::abs(c.rotateXY.y), 180.0f);
}

TEST(CameraPreset, RotateByMouseKeepsTheCameraOnItsOrbitFacingTheOrigin) {
    // After every step the camera sits on the orbit radius and its own +z axis,
    // Camera2World = Translate * RotateY(yaw) * RotateX(pitch), points at the origin.
    CameraPreset c;
    c.OrbitRadius = 250.0f;
    // Large steps drive pitch into its clamp and yaw through its wrap between the checks.
    const float steps[][2] = {{10, 30}, {-60, 100}, {200, -400}, {-500, 7}, {3, 3}};
    for (const auto& s : steps) {
        c.RotateByMouse(s[0], s[1]);
        const float3 t = c.translate;
        const float r = std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z);
        EXPECT_NEAR(r, 250.0f, 1e-3f);
        // Rotation only: column 2 of this matrix is the camera's +z axis in world space.
        const Transform view = RotateY(c.rotateXY.y) * RotateX(c.rotateXY.x);
        const float3 axis{view.m[0][2], view.m[1][2], view.m[2][2]};
        // The axis equals -translate / radius, so it points from the camera to the origin.
        EXPECT_NEAR(axis.x, -t.x / r, 1e-4f);
        EXPECT_NEAR(axis.y, -t.y / r, 1e-4f);
        EXPECT_NEAR(axis.z, -t.z / r, 1e-4f);
    }
}
