// The progressive scene's shared owner, which releases the members' resources.
#include <gtest/gtest.h>

#include <memory>

#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"

using namespace MorvaneAlgorithm;

TEST(SceneMorvane, LastOwnerReleasesTheMembers) {
    ScenePreset preset;
    preset.m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset.emplace_back(VolumeType::Intensity);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(preset.m_DataMapperPreset.m_CltfManagerPreset.Inspect());
    testing::internal::GetCapturedStdout();
    DevArray_t array = nullptr;
    {
        std::shared_ptr<Scene_morvane> scene = Scene_morvane::Create();
        ASSERT_TRUE(scene->m_DataMapper.Initialize(preset));
        array = scene->m_DataMapper.cltf.sltf[0].array[SltfTable::Opacity];
        ASSERT_NE(array, nullptr);
        std::shared_ptr<Scene_morvane> other = scene;
    }
    EXPECT_EQ(devFreeArray(array), DevError::InvalidResourceHandle);  // already freed
}
