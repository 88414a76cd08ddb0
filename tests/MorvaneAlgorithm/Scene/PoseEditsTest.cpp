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

    // The front view keeps the camera's distance, and a new orbit starts there.
    preset.m_CameraPreset.rotateXY = float2{10.0f, 20.0f};
    preset.m_CameraPreset.OrbitYaw = 45.0f;
    preset.m_MedicalVolumeDataPreset.Translate = float3{1.0f, 2.0f, 3.0f};
    preset.m_PoseEdits.Post({{Kind::FrontView}, {Kind::NewOrbit}});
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
    preset.m_PoseEdits.Post({{Kind::FrontView}, {Kind::NewOrbit}, {Kind::StopMotion}});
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
