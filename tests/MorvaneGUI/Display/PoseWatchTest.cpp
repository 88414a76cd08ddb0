// The watch that keeps the volume and camera docks on the pose the view has:
// it announces a pose only when it differs from the one it saw last, and holds
// back while edits posted to a render loop still wait (the pose is about to
// become what they give). Its readings are driven here by hand, not by its timer.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QObject>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneGUI/Display/PoseWatch.h"

using MorvaneAlgorithm::PoseEdit;
using MorvaneAlgorithm::ScenePose;
using MorvaneAlgorithm::ScenePreset;
using MorvaneGUI::PoseWatch;

TEST(PoseWatch, AnnouncesAChangedPoseOnceAndWaitsForPostedEdits) {
    auto preset = std::make_shared<ScenePreset>();
    preset->m_MedicalVolumeDataPreset.RotateXY = float2{18.5f, 0.0f};
    PoseWatch watch(nullptr, preset);
    std::vector<ScenePose> announced;
    QObject::connect(&watch, &PoseWatch::poseChanged, [&](const ScenePose& pose) { announced.push_back(pose); });

    // The pose it started with counts as seen.
    watch.look();
    EXPECT_TRUE(announced.empty());

    // Without a loop an edit lands at once: announced at the next reading, once.
    preset->m_PoseEdits.Post({{PoseEdit::Kind::VolumeRotateY, 40.0f}});
    watch.look();
    watch.look();
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].volumeRotateXY.x, 18.5f);
    EXPECT_EQ(announced[0].volumeRotateXY.y, 40.0f);

    // A loop owns the pose: while a posted edit waits, the pose the loop still
    // holds is not announced, even where the loop itself moved it meanwhile.
    preset->m_PoseEdits.Own();
    preset->m_PoseEdits.Post({{PoseEdit::Kind::CameraTranslateZ, -250.0f}});
    {
        const auto lock = preset->m_PoseEdits.Lock();
        preset->m_CameraPreset.rotateXY = float2{0.0f, 12.0f};
    }
    watch.look();
    EXPECT_EQ(announced.size(), 1u);

    // Once the loop has applied it, the pose is announced whole.
    preset->m_PoseEdits.ApplyWaiting();
    watch.look();
    ASSERT_EQ(announced.size(), 2u);
    EXPECT_EQ(announced[1].cameraTranslate.z, -250.0f);
    EXPECT_EQ(announced[1].cameraRotateXY.y, 12.0f);
    EXPECT_EQ(announced[1].volumeRotateXY.y, 40.0f);
    preset->m_PoseEdits.Release();
    watch.look();
    EXPECT_EQ(announced.size(), 2u);
}
