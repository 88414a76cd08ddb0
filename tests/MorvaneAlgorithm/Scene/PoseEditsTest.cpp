// Who writes the scene's pose: without a render loop an edit lands at once; while
// a loop owns the pose the edits wait, in order, until the loop applies them (a
// stop of the motion among them counts when it is posted), and a loop that ends
// applies what is left. Edits posted from one thread while another owns
// and turns the pose all arrive, in order.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"

using namespace MorvaneAlgorithm;
using Kind = PoseEdit::Kind;

TEST(PoseEdits, WithoutALoopAnEditLandsAtOnce) {
    ScenePreset preset;
    preset.m_MedicalVolumeDataPreset.RotateScale = 0.5f;
    preset.m_PoseEdits.Post({{Kind::VolumeRotateX, 30.0f}, {Kind::VolumeDrag, 4.0f, -8.0f}});
    EXPECT_FLOAT_EQ(preset.m_MedicalVolumeDataPreset.RotateXY.x, 32.0f) << "the drag after the value";
    EXPECT_FLOAT_EQ(preset.m_MedicalVolumeDataPreset.RotateXY.y, -4.0f);

    preset.m_PoseEdits.Post({{Kind::CameraTranslateX, 5.0f}, {Kind::CameraTranslateZ, -80.0f}});
    EXPECT_EQ(preset.m_CameraPreset.translate.x, 5.0f);
    EXPECT_EQ(preset.m_CameraPreset.translate.z, -80.0f);

    // Without a recorded opening the reset gives the front view at the camera's
    // distance, and a new orbit starts there.
    preset.m_CameraPreset.rotateXY = float2{10.0f, 20.0f};
    preset.m_MedicalVolumeDataPreset.Translate = float3{1.0f, 2.0f, 3.0f};
    preset.m_PoseEdits.Post({{Kind::OpeningView}});
    const ScenePose pose = preset.m_PoseEdits.Read();
    EXPECT_EQ(pose.cameraRotateXY.x, 0.0f);
    EXPECT_EQ(pose.cameraRotateXY.y, 0.0f);
    EXPECT_EQ(pose.cameraTranslate.x, 0.0f);
    EXPECT_EQ(pose.cameraTranslate.z, -80.0f);
    EXPECT_EQ(pose.volumeRotateXY.x, 0.0f);
    EXPECT_EQ(pose.volumeTranslate.z, 0.0f);
    EXPECT_EQ(preset.m_CameraPreset.OrbitYaw, 0.0f);
    EXPECT_EQ(preset.m_CameraPreset.OrbitRadius, -80.0f);
}

namespace {

// The direction a camera with rotateXY (pitch, yaw) looks in: the inverse of the
// angles CameraPreset::RotateByMouse derives from the direction to the origin.
float3 viewDirection(float2 rotateXY) {
    const float pitch = rotateXY.x * 0.017453292f, yaw = rotateXY.y * 0.017453292f;
    return float3{std::sin(yaw) * std::cos(pitch), -std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
}

// The camera at `position` with `rotateXY` looks at the origin.
void expectLooksAtTheOrigin(float3 position, float2 rotateXY) {
    const float length = std::sqrt(position.x * position.x + position.y * position.y + position.z * position.z);
    const float3 look = viewDirection(rotateXY);
    EXPECT_NEAR(look.x, -position.x / length, 1e-4f);
    EXPECT_NEAR(look.y, -position.y / length, 1e-4f);
    EXPECT_NEAR(look.z, -position.z / length, 1e-4f);
}

}  // namespace

// The reset brings back the view the scene opened in: the volume as placed (an
// oblique remainder, a translation), the camera's rotation and x, y as opened.
// The camera's z is the distance it views from: after an orbit (which rewrites
// the position on the orbit sphere, at 90° beside the volume, at 180° behind
// it) the orbit's radius, so it stands in front of the volume looking at it; a
// camera that was only moved keeps its z. Either way the orbit starts over there.
TEST(PoseEdits, OpeningViewAfterOrbitsAndMoves) {
    struct Case {
        const char* name;
        float2 orbit;        // mouse motion (dy, dx) of camera drags; 0.25° per unit
        float3 moveTo;       // then the camera's position typed in the panel (unless NaN)
        float3 expected;     // the camera's position after the reset
    };
    const float none = std::nanf("");
    const Case cases[] = {
        {"orbit of 90°", {0.0f, 360.0f}, {none, none, none}, {0.0f, 0.0f, -100.0f}},
        {"orbit of 180°", {0.0f, 720.0f}, {none, none, none}, {0.0f, 0.0f, -100.0f}},
        {"orbit of 170° and 30° up", {-120.0f, 680.0f}, {none, none, none}, {0.0f, 0.0f, -100.0f}},
        {"camera only moved", {0.0f, 0.0f}, {7.0f, -3.0f, -140.0f}, {0.0f, 0.0f, -140.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScenePreset preset;
        preset.m_CameraPreset.translate = float3{0.0f, 0.0f, -100.0f};
        preset.m_MedicalVolumeDataPreset.RotateXY = float2{18.5f, 0.0f};
        preset.m_MedicalVolumeDataPreset.Translate = float3{0.0f, 4.0f, 0.0f};
        preset.m_PoseEdits.MarkOpening();

        // Camera mode: the orbit starts from the opening view, then the drags.
        preset.m_PoseEdits.Post({{Kind::OpeningView}});
        if (c.orbit.x != 0.0f || c.orbit.y != 0.0f) {
            preset.m_PoseEdits.Post({{Kind::CameraDrag, c.orbit.x, c.orbit.y}});
            const ScenePose orbited = preset.m_PoseEdits.Read();
            expectLooksAtTheOrigin(orbited.cameraTranslate, orbited.cameraRotateXY);
            EXPECT_GT(orbited.cameraTranslate.z, -99.0f) << "the orbit moved the camera off the front";
        }
        if (!std::isnan(c.moveTo.x)) {
            preset.m_PoseEdits.Post({{Kind::CameraTranslateX, c.moveTo.x},
                                     {Kind::CameraTranslateY, c.moveTo.y},
                                     {Kind::CameraTranslateZ, c.moveTo.z}});
        }
        preset.m_PoseEdits.Post({{Kind::VolumeDrag, 30.0f, 40.0f}, {Kind::VolumeTranslateX, 9.0f}});
        const ScenePose announced = preset.m_PoseEdits.ReadOpeningView();

        preset.m_PoseEdits.Post({{Kind::OpeningView}});
        const ScenePose reset = preset.m_PoseEdits.Read();
        EXPECT_EQ(reset.cameraTranslate.x, c.expected.x);
        EXPECT_EQ(reset.cameraTranslate.y, c.expected.y);
        EXPECT_EQ(reset.cameraTranslate.z, c.expected.z);
        EXPECT_EQ(reset.cameraRotateXY.x, 0.0f);
        EXPECT_EQ(reset.cameraRotateXY.y, 0.0f);
        expectLooksAtTheOrigin(reset.cameraTranslate, reset.cameraRotateXY);
        EXPECT_EQ(reset.volumeRotateXY.x, 18.5f);
        EXPECT_EQ(reset.volumeRotateXY.y, 0.0f);
        EXPECT_EQ(reset.volumeTranslate.x, 0.0f);
        EXPECT_EQ(reset.volumeTranslate.y, 4.0f);
        EXPECT_EQ(announced.cameraTranslate.z, reset.cameraTranslate.z) << "announced as it lands";
        EXPECT_EQ(announced.volumeRotateXY.x, reset.volumeRotateXY.x);
        const CameraPreset& camera = preset.m_CameraPreset;
        EXPECT_EQ(camera.OrbitPitch, 0.0f);
        EXPECT_EQ(camera.OrbitYaw, 0.0f);
        EXPECT_EQ(camera.OrbitRadius, c.expected.z);
        // A second reset changes nothing; the next drag orbits from the front.
        preset.m_PoseEdits.Post({{Kind::OpeningView}, {Kind::CameraDrag, 0.0f, 4.0f}});
        const ScenePose next = preset.m_PoseEdits.Read();
        EXPECT_NEAR(next.cameraTranslate.z, c.expected.z, 0.001f * std::abs(c.expected.z)) << "still in front";
        EXPECT_NEAR(std::abs(next.cameraRotateXY.y), 1.0f, 1e-3f) << "turned by the drag's 1°";
    }
}

// A camera that opened turned and moved gets its rotation and x, y back, at the
// distance it views from.
TEST(PoseEdits, OpeningViewKeepsTheCamerasOwnPlacement) {
    ScenePreset preset;
    preset.m_CameraPreset.rotateXY = float2{-12.0f, 25.0f};
    preset.m_CameraPreset.translate = float3{30.0f, -8.0f, -250.0f};
    preset.m_PoseEdits.MarkOpening();
    preset.m_PoseEdits.Post(
        {{Kind::CameraRotateY, 60.0f}, {Kind::CameraTranslateX, 0.0f}, {Kind::CameraTranslateZ, -90.0f}});
    preset.m_PoseEdits.Post({{Kind::OpeningView}});
    const ScenePose reset = preset.m_PoseEdits.Read();
    EXPECT_EQ(reset.cameraRotateXY.x, -12.0f);
    EXPECT_EQ(reset.cameraRotateXY.y, 25.0f);
    EXPECT_EQ(reset.cameraTranslate.x, 30.0f);
    EXPECT_EQ(reset.cameraTranslate.y, -8.0f);
    EXPECT_EQ(reset.cameraTranslate.z, -90.0f) << "moved, not orbited: the z it has";
}

TEST(PoseEdits, WhileALoopOwnsThePoseEditsWaitForIt) {
    ScenePreset preset;
    MedicalVolumeDataPreset& volume = preset.m_MedicalVolumeDataPreset;
    preset.m_PoseEdits.Own();
    preset.m_PoseEdits.Post({{Kind::VolumeTranslateX, 7.0f}});
    preset.m_PoseEdits.Post({{Kind::VolumeTranslateX, 9.0f}, {Kind::VolumeRotateY, 12.0f}});
    EXPECT_EQ(volume.Translate.x, 0.0f) << "nothing lands before the loop applies it";
    preset.m_PoseEdits.ApplyWaiting();
    EXPECT_EQ(volume.Translate.x, 9.0f) << "applied in the order posted";
    EXPECT_EQ(volume.RotateXY.y, 12.0f);

    // A reset stops the loop's pending motion when it is posted; its view waits.
    volume.RotateXY = float2{40.0f, 50.0f};
    preset.m_PoseEdits.Post({{Kind::OpeningView}, {Kind::StopMotion}});
    EXPECT_EQ(preset.m_PoseEdits.MotionStops(), 1u);
    EXPECT_EQ(volume.RotateXY.x, 40.0f);
    preset.m_PoseEdits.ApplyWaiting();
    EXPECT_EQ(volume.RotateXY.x, 0.0f);
    EXPECT_EQ(preset.m_PoseEdits.MotionStops(), 1u) << "applying it counts no second stop";

    // A loop that ends applies what is left; then edits land at once again.
    preset.m_PoseEdits.Post({{Kind::VolumeTranslateY, 3.0f}});
    preset.m_PoseEdits.Release();
    EXPECT_EQ(volume.Translate.y, 3.0f);
    preset.m_PoseEdits.Post({{Kind::VolumeTranslateZ, 4.0f}});
    EXPECT_EQ(volume.Translate.z, 4.0f);
    preset.m_PoseEdits.Post({{Kind::StopMotion}});
    EXPECT_EQ(preset.m_PoseEdits.MotionStops(), 2u) << "a stop counts without a loop too";
}

// The GUI side posts numbered positions and reads the pose while a loop thread
// owns it, turns the volume under the lock and applies the waiting edits, as the
// render loop does on every pass.
TEST(PoseEdits, EditsFromAnotherThreadArriveInOrderWhileTheOwnerTurns) {
    ScenePreset preset;
    preset.m_PoseEdits.Own();
    std::atomic<bool> done{false};
    std::atomic<bool> outOfOrder{false};
    std::thread loop([&] {
        float last = -1.0f;
        while (!done.load()) {
            {
                const std::unique_lock<std::mutex> lock = preset.m_PoseEdits.Lock();
                preset.m_MedicalVolumeDataPreset.RotateByMouse(5.0f, 5.0f);
            }
            preset.m_PoseEdits.ApplyWaiting();
            const float x = preset.m_MedicalVolumeDataPreset.Translate.x;
            if (x < last) outOfOrder = true;
            last = x;
        }
        preset.m_PoseEdits.Release();
    });
    constexpr int kEdits = 2000;
    for (int i = 1; i <= kEdits; ++i) {
        preset.m_PoseEdits.Post({{Kind::VolumeTranslateX, float(i)}});
        const ScenePose pose = preset.m_PoseEdits.Read();
        EXPECT_LE(std::abs(pose.volumeRotateXY.x), 180.0f);
    }
    done = true;
    loop.join();
    EXPECT_FALSE(outOfOrder.load());
    EXPECT_EQ(preset.m_MedicalVolumeDataPreset.Translate.x, float(kEdits)) << "the last edit is the one that stays";
}
