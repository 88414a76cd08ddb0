// The update operations both scene kinds share: camera and film, lights and the
// placement flag, transfer functions, volume placement, flip and permutation.
// Every test runs on a progressive and on a real-time scene built from the same
// small description.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/RealTimeMoudle/Scene_realtime.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/Scene_morvane.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "tests/MorvaneAlgorithm/Scene/SceneUpdateFixture.h"

using namespace MorvaneAlgorithm;
using MorvaneTest::CaptureLog;
using Messages = std::vector<std::string>;

namespace {

// What differs between the kinds in these tests.
template <typename SceneT>
struct KindOf;

// The progressive scene's side: it renders with ray casting, updates its transfer functions
// through UpdateDataMapper, and keeps its tables in m_DataMapper and its volume fields inside
// m_VolumeInfo.
template <>
struct KindOf<Scene_morvane> {
    static constexpr int32_t kRenderer = VisualizerType::RayCasting;
    static bool UpdateTransferFunctions(Scene_morvane& s, ScenePreset& p) { return s.UpdateDataMapper(p); }
    static const CLTF& Tables(const Scene_morvane& s) { return s.m_DataMapper.cltf; }
    static uint3 Resolution(const Scene_morvane& s) { return s.m_Volume.m_VolumeInfo.m_Resolution; }
    // Element 0 of the intensity voxels is the corner voxel (0,0,0), which the flip test compares
    // against a position value.
    static float FirstIntensity(const Scene_morvane& s) { return s.m_Volume.m_VolumeInfo.m_Intensity.data[0]; }
    static const Transform& Placement(const Scene_morvane& s) { return s.m_Volume.m_VolumeInfo.m_VolumeToWorld; }
};

// The real-time scene's side: it updates its tables through UpdateTransferFunction and holds the
// tables and the volume fields directly on the scene, so each typed test reaches both layouts
// through Kind alone.
template <>
struct KindOf<Scene_realtime> {
    static constexpr int32_t kRenderer = VisualizerType::RealTimeRealisticDVR;
    static bool UpdateTransferFunctions(Scene_realtime& s, ScenePreset& p) { return s.UpdateTransferFunction(p); }
    static const CLTF& Tables(const Scene_realtime& s) { return s.m_CLTF; }
    static uint3 Resolution(const Scene_realtime& s) { return s.m_Volume.m_Resolution; }
    static float FirstIntensity(const Scene_realtime& s) { return s.m_Volume.m_Intensity.data[0]; }
    static const Transform& Placement(const Scene_realtime& s) { return s.m_Volume.m_VolumeToWorld; }
};

// The x coordinate of screen space at raster column 0: the aspect ratio the
// camera projects for.
float ProjectedAspect(const Camera& camera) { return camera.Raster2Screen.ApplyToPoint(float3{0, 0, 0}).x; }

// A typed fixture that gives every test a fresh folder, preset and scene, built from the small
// description with the kind's renderer and initialised. The members are constructed before SetUp
// runs, so the scene already exists when initialize receives it.
template <typename SceneT>
class SceneUpdates : public ::testing::Test {
protected:
    using Kind = KindOf<SceneT>;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SceneUpdateTest::smallScene(preset, dir, Kind::kRenderer));
        ASSERT_NO_FATAL_FAILURE(SceneUpdateTest::initialize(*scene, preset));
    }
    // Clears any device fault plan, so a plan left active by a test that stops early cannot make
    // allocations fail in the next test.
    void TearDown() override { devClearFaultPlan(); }

    MorvaneTest::TempDir dir;
    ScenePreset preset;
    std::shared_ptr<SceneT> scene = SceneT::Create();
};

using Kinds = ::testing::Types<Scene_morvane, Scene_realtime>;
// Each TYPED_TEST below is instantiated once for Scene_morvane and once for Scene_realtime.
TYPED_TEST_SUITE(SceneUpdates, Kinds);

}  // namespace

// Exposure reaches both the camera and the film, while film exposure changes only the film. spp is
// set to 7 beforehand so the test can see that the film-only path leaves accumulated samples
// alone.
TYPED_TEST(SceneUpdates, ExposureReachesCameraAndFilmAndFilmExposureOnlyTheFilm) {
    TypeParam& s = *this->scene;
    s.m_Film.spp = 7;
    this->preset.m_CameraPreset.Exposure = 0.6f;
    EXPECT_TRUE(s.UpdateExposure(this->preset));
    EXPECT_FLOAT_EQ(s.m_Camera.m_Exposure, 0.6f);
    EXPECT_FLOAT_EQ(s.m_Film.exposure, 0.6f);

    this->preset.m_CameraPreset.Exposure = 0.3f;
    EXPECT_TRUE(s.UpdateFilmExposure(this->preset));
    EXPECT_FLOAT_EQ(s.m_Film.exposure, 0.3f);
    EXPECT_FLOAT_EQ(s.m_Camera.m_Exposure, 0.6f) << "the display curve keeps the camera's exposure";
    EXPECT_EQ(s.m_Film.spp, 7u) << "accumulated samples are kept";
}

// Runs every update operation against the fixture's preset and records which ones set the light
// manager's placement flag. Each case must succeed without logging any error.
TYPED_TEST(SceneUpdates, OnlyLightAndVolumePlacementOperationsAskForTheLightsToBePlaced) {
    TypeParam& s = *this->scene;
    ScenePreset& p = this->preset;
    struct Case {
        const char* name;
        std::function<bool()> run;
        bool places;
    };
    const Case cases[] = {
        {"exposure", [&] { return s.UpdateExposure(p); }, false},
        {"film exposure", [&] { return s.UpdateFilmExposure(p); }, false},
        {"camera projection", [&] { return s.UpdateCameraProjection(p); }, false},
        {"camera transform", [&] { return s.UpdateCameraTransform(p); }, false},
        {"film resolution", [&] { return s.UpdateFilmResolution(p); }, false},
        {"film options", [&] { return s.UpdateFilmOptions(p); }, false},
        {"environment", [&] { return s.UpdateEnvironmentLight(p); }, false},
        {"environment rotation", [&] { return s.UpdateEnvironmentLightRotation(p); }, false},
        {"light switches", [&] { return s.UpdateLightSwitches(p); }, false},
        {"renderer parameters", [&] { return s.UpdateVisualizerParameters(p); }, false},
        {"renderer shading", [&] { return s.UpdateVisualizerShading(p); }, false},
        {"transfer functions", [&] { return TestFixture::Kind::UpdateTransferFunctions(s, p); }, false},
        {"volume flip", [&] { return s.UpdateVolumeFlip(p); }, false},
        {"volume permute", [&] { return s.UpdateVolumePermute(p); }, false},
        {"point lights", [&] { return s.LoadPointLights(p); }, true},
        {"directional lights", [&] { return s.LoadDirectionalLights(p); }, true},
        {"quad lights", [&] { return s.LoadQuadAreaLights(p); }, true},
        {"point light 0", [&] { return s.UpdatePointLight(p, 0); }, true},
        {"directional light 0", [&] { return s.UpdateDirectionalLight(p, 0); }, true},
        {"quad light 0", [&] { return s.UpdateQuadAreaLight(p, 0); }, true},
        {"volume rotation", [&] { return s.UpdateVolumeRotation(p); }, true},
        {"volume translation", [&] { return s.UpdateVolumeTranslation(p); }, true},
        {"volume bound", [&] { return s.UpdateVolumeBound(p); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag is cleared before every call, so its value afterwards comes from that one call
        // and not from an earlier case or from Initialize.
        s.m_VisLightManager.needsTransform = false;
        bool ok = false;
        const auto log = CaptureLog([&] { ok = c.run(); });
        EXPECT_TRUE(ok) << log.text;
        EXPECT_EQ(log.errors, Messages{});
        EXPECT_EQ(s.m_VisLightManager.needsTransform, c.places);
    }
}

// The fixture adds exactly one light of each kind, so point index 3 and directional index 1 lie
// past their lists and quad index -1 lies below its list. Each call must log exactly one error and
// still set the placement flag, while no light data changes.
TYPED_TEST(SceneUpdates, ASingleLightBeyondItsListOnlyLogsButTheLightsAreStillPlaced) {
    TypeParam& s = *this->scene;
    ScenePreset& p = this->preset;
    // A raw byte snapshot of the whole light manager, taken before any case runs, for the memcmp
    // comparison below.
    unsigned char before[sizeof(VisLightManager)];
    std::memcpy(before, &s.m_VisLightManager, sizeof before);
    const bool placedBefore = s.m_VisLightManager.needsTransform;
    struct Case {
        const char* name;
        std::function<bool()> run;
    };
    const Case cases[] = {
        {"point", [&] { return s.UpdatePointLight(p, 3); }},
        {"directional", [&] { return s.UpdateDirectionalLight(p, 1); }},
        {"quad", [&] { return s.UpdateQuadAreaLight(p, -1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.m_VisLightManager.needsTransform = false;
        const auto log = CaptureLog([&] { c.run(); });
        EXPECT_EQ(log.errors.size(), 1u) << log.text;
        EXPECT_TRUE(s.m_VisLightManager.needsTransform);
        // The flag is put back to its snapshot value before the comparison, so the memcmp covers
        // every byte except the flag this test sets on purpose.
        s.m_VisLightManager.needsTransform = placedBefore;
        EXPECT_EQ(std::memcmp(&s.m_VisLightManager, before, sizeof before), 0) << "no light changed";
    }
}

// The initial 24 x 16 film gives a projected aspect of 1.5. Resizing to 32 x 8 should give 4.0,
// but only once the film's buffers have been allocated.
TYPED_TEST(SceneUpdates, FilmResolutionStopsAtAFailedFilmAndOtherwiseReachesTheCamera) {
    TypeParam& s = *this->scene;
    ScenePreset& p = this->preset;
    ASSERT_FLOAT_EQ(ProjectedAspect(s.m_Camera), 24.0f / 16.0f);

    // The film's first device buffer is refused: the later steps do not run.
    p.m_FilmPreset.width = 32;
    p.m_FilmPreset.height = 8;
    DevFaultPlan plan;
    // failAllocationAt = 1 refuses the first device allocation after the plan is set, which is the
    // film's first buffer, so UpdateFilmResolution returns false before it reaches the camera.
    plan.failAllocationAt = 1;
    devSetFaultPlan(plan);
    bool ok = true;
    auto log = CaptureLog([&] { ok = s.UpdateFilmResolution(p); });
    // The plan is cleared right after the failing call, so the retry below allocates normally.
    devClearFaultPlan();
    EXPECT_FALSE(ok);
    ASSERT_FALSE(log.errors.empty());
    EXPECT_EQ(log.errors.front(), "Cuda memory error: out of memory");
    EXPECT_FLOAT_EQ(ProjectedAspect(s.m_Camera), 24.0f / 16.0f) << "the camera was not reached";
    // Only kinds that have an m_Filter member compile this check. The filter must keep its old
    // width and its device buffer after the failure.
    if constexpr (requires { s.m_Filter; }) {
        EXPECT_EQ(s.m_Filter.m_Width, 24u) << "the filter keeps its buffers";
        EXPECT_NE(s.m_Filter.m_Colour1.device, nullptr);
    }

    // The retry uses the same 32 x 8 preset with no fault plan. It succeeds, reaches the camera
    // (32 / 8 = 4) and resizes the filter.
    log = CaptureLog([&] { ok = s.UpdateFilmResolution(p); });
    EXPECT_TRUE(ok) << log.text;
    EXPECT_EQ(s.m_Film.width, 32u);
    EXPECT_NE(s.m_Film.accumulation_device, nullptr);
    EXPECT_FLOAT_EQ(ProjectedAspect(s.m_Camera), 4.0f);
    if constexpr (requires { s.m_Filter; }) {
        EXPECT_EQ(s.m_Filter.m_Width, 32u);
    }
}

// Each film option in the preset is copied into the matching film field. alphaWeighted is checked
// only on kinds whose film has that member.
TYPED_TEST(SceneUpdates, FilmOptionsAreCopied) {
    TypeParam& s = *this->scene;
    FilmPreset& film = this->preset.m_FilmPreset;
    film.AlphaBackground = true;
    film.SppNeedLimitation = true;
    film.SppLimitationNum = 2052;
    film.OneChannelMaxValue = 12.5f;
    film.AlphaWeighted = false;
    EXPECT_TRUE(s.UpdateFilmOptions(this->preset));
    EXPECT_TRUE(s.m_Film.alphaBackground);
    EXPECT_TRUE(s.m_Film.sppLimitOn);
    EXPECT_EQ(s.m_Film.maxSpp, 2052);
    EXPECT_FLOAT_EQ(s.m_Film.oneChannelMax, 12.5f);
    if constexpr (requires { s.m_Film.alphaWeighted; }) {
        EXPECT_FALSE(s.m_Film.alphaWeighted);
    }
}

// Editing control point 1 of the opacity curve and marking it dirty must rebake the table and
// upload it. The test expects the new value at table entry tableSize and at texture coordinate
// 1.0.
TYPED_TEST(SceneUpdates, TransferFunctionEditsAreBakedAndTheirMarksTaken) {
    TypeParam& s = *this->scene;
    SLTF_Preset& record = this->preset.m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset[0];
    // slot refers into the scene's own tables, so the reads after each update see the rebaked
    // values.
    const SLTF& slot = TestFixture::Kind::Tables(s).sltf[VolumeType::Intensity];
    const int last = slot.tableSize;
    ASSERT_FLOAT_EQ(slot.table[SltfTable::Opacity].scalar[last], 0.5f);

    record.Opacity[1] = 0.125f;
    record.propertyDirty[SltfDirty::Opacity] = true;
    bool ok = false;
    const auto log = CaptureLog([&] { ok = TestFixture::Kind::UpdateTransferFunctions(s, this->preset); });
    EXPECT_TRUE(ok) << log.text;
    EXPECT_FLOAT_EQ(slot.table[SltfTable::Opacity].scalar[last], 0.125f);
    EXPECT_FLOAT_EQ(devTex1D<float>(slot.texture[SltfTable::Opacity], 1.0f), 0.125f) << "uploaded";
    // The update clears the dirty mark. Without that, the next update would bake the table again.
    EXPECT_FALSE(record.propertyDirty[SltfDirty::Opacity]) << "the edit mark was taken with the copy";

    // An edit without a mark is not baked (only marked tables are).
    record.Opacity[1] = 0.75f;
    // The unmarked edit to 0.75 leaves the table at 0.125, which shows that only marked properties
    // are read from the preset.
    CaptureLog([&] { TestFixture::Kind::UpdateTransferFunctions(s, this->preset); });
    EXPECT_FLOAT_EQ(slot.table[SltfTable::Opacity].scalar[last], 0.125f);
}

TYPED_TEST(SceneUpdates, VolumePlacementFlipAndPermuteReachTheVolume) {
    TypeParam& s = *this->scene;
    ScenePreset& p = this->preset;
    MedicalVolumeDataPreset& block = p.m_MedicalVolumeDataPreset;
    using Kind = typename TestFixture::Kind;

    // The translation is set in the preset before the reference point is taken, so before still
    // reflects the old placement until UpdateVolumeTranslation runs.
    block.Translate = float3{5.0f, 0.0f, 0.0f};
    const float3 before = Kind::Placement(s).ApplyToPoint(float3{0, 0, 0});
    CaptureLog([&] { EXPECT_TRUE(s.UpdateVolumeTranslation(p)); });
    EXPECT_FLOAT_EQ(Kind::Placement(s).ApplyToPoint(float3{0, 0, 0}).x, before.x + 5.0f);

    // Flipping x on the 4 x 3 x 2 volume moves voxel (3,0,0), the last in x, into element 0.
    ASSERT_TRUE(block.ApplyFlip(uint3{1, 0, 0}));
    CaptureLog([&] { EXPECT_TRUE(s.UpdateVolumeFlip(p)); });
    EXPECT_FLOAT_EQ(Kind::FirstIntensity(s), Volume_rtTest::positionValue(3, 0, 0)) << "mirrored in x";

    // Permutation {2,1,0} swaps x and z, so a resolution of 4 x 3 x 2 becomes 2 x 3 x 4. The
    // preset's LoadedResolution must follow.
    ASSERT_TRUE(block.ApplyPermute(uint3{2, 1, 0}));
    CaptureLog([&] { EXPECT_TRUE(s.UpdateVolumePermute(p)); });
    EXPECT_EQ(Kind::Resolution(s).x, 2u);
    EXPECT_EQ(Kind::Resolution(s).z, 4u);
    EXPECT_EQ(block.LoadedResolution.x, 2u) << "written back into the preset";
}

// Volume failures surface as the last logged error with the volume's own message, and the update
// returns false.
TYPED_TEST(SceneUpdates, FlipAndPermuteFailuresPassTheVolumeMessagesThrough) {
    TypeParam& s = *this->scene;
    ScenePreset& p = this->preset;
    p.m_MedicalVolumeDataPreset.PermuteRequest = uint3{0, 0, 1};  // no permutation
    bool ok = true;
    auto log = CaptureLog([&] { ok = s.UpdateVolumePermute(p); });
    EXPECT_FALSE(ok);
    ASSERT_FALSE(log.errors.empty());
    EXPECT_EQ(log.errors.back(), "Permute error");

    // Only the real-time scene exposes m_Mask1 on its volume. Nulling the mask's voxel pointer
    // makes the flip fail.
    if constexpr (std::is_same_v<TypeParam, Scene_realtime>) {
        // A mask that lost its voxels cannot be mirrored with the intensity.
        int16_t* mask = s.m_Volume.m_Mask1.data;
        s.m_Volume.m_Mask1.data = nullptr;
        p.m_MedicalVolumeDataPreset.FlipRequest = uint3{1, 0, 0};
        log = CaptureLog([&] { ok = s.UpdateVolumeFlip(p); });
        // The pointer is restored before any assertion can return early, so the scene gets its
        // mask back before it is destroyed.
        s.m_Volume.m_Mask1.data = mask;
        EXPECT_FALSE(ok);
        ASSERT_FALSE(log.errors.empty());
        EXPECT_EQ(log.errors.back(), "Flip and Permute error");
    }
}

// The real-time scene has the shared operations and its transfer-function update,
// and none of the progressive scene's own.
template <typename S>
concept HasFilmType = requires(S s, ScenePreset& p) { s.UpdateFilmType(p); };
template <typename S>
concept HasDataMapperMode = requires(S s, ScenePreset& p) { s.UpdateDataMapperMode(p); };
// Satisfied if any one of the volume-effect updates exists. The negated assertion below therefore
// requires that none of them exists on the real-time scene.
template <typename S>
concept HasVolumeEffects = requires(S s, ScenePreset& p) {
    s.UpdateVolumeGrid(p);
} || requires(S s, ScenePreset& p) { s.UpdateVolumeResolution(p); } ||
                           requires(S s, ScenePreset& p) { s.UpdateVolumePerturbation(p); } ||
                           requires(S s, ScenePreset& p) { s.UpdateVolumeSampling(p); } ||
                           requires(S s, ScenePreset& p) { s.UpdateVolumeInterpolation(p); } ||
                           requires(S s, ScenePreset& p) { s.UpdateGradientParameters(p); };
// Checked only in its negated form, for the real-time scene.
template <typename S>
concept HasOctreeOrShapes = requires(S s, ScenePreset& p) {
    s.UpdateOctreeDisplay(p);
} || requires(S s, ScenePreset& p) { s.UpdateMedicalMeshDisplay(p); } ||
                            requires(S s, ScenePreset& p) { s.UpdateMedicalSphereDisplay(p); };
// Covers reloading, saving the mask and generating a volume, any one of which satisfies the
// concept.
template <typename S>
concept HasVolumeFiles = requires(S s, ScenePreset& p) {
    s.ReloadVolumeData(p);
} || requires(S s) { s.SaveMask1Data(); } || requires(S s) { s.CreateGeneratedVolume(); };

// These checks run at compile time, so adding or removing one of these operations on either scene
// kind breaks the build rather than a test.
static_assert(HasFilmType<Scene_morvane> && HasDataMapperMode<Scene_morvane> && HasVolumeEffects<Scene_morvane> &&
              HasVolumeFiles<Scene_morvane>);
static_assert(!HasFilmType<Scene_realtime> && !HasDataMapperMode<Scene_realtime> &&
              !HasVolumeEffects<Scene_realtime> && !HasOctreeOrShapes<Scene_realtime> &&
              !HasVolumeFiles<Scene_realtime>);
