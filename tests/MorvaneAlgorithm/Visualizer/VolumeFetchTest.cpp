// The volume box, channel values, the gradient and the transfer-function fetch.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "DeviceSceneFixture.h"
#include "MorvaneAlgorithm/Visualizer/VolumeFetch.h"

using namespace MorvaneAlgorithm;

// Each case gives a ray and the span it should keep inside the box [0, 2]³, cut at tMax; for
// example, origin (−1, 1, 1) along +x enters at x = 0 at t = 1 and leaves at x = 2 at t = 3, and
// tMax = 2 cuts the exit to 2. A ray that starts inside gets tNear 0.001, not 0.
TEST(VolumeFetch, RaySegmentInsideTheBox) {
    const Bounds3 box(float3{0, 0, 0}, float3{2, 2, 2});
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        float3 o, d;
        float tMax;
        bool hit;
        float tNear, tFar;
    };
    // The diagonal from (−1, −1, −1) enters at √3 ≈ 1.732 and leaves at (2, 2, 2), 3√3 ≈ 5.196.
    // The ray past a corner from (−2, 1, 1) leaves the y slab at t ≈ 1.414 before it reaches x = 0
    // at t ≈ 2.83, so its near end passes its far end and it misses.
    const Case cases[] = {
        {"through along +x", {-1, 1, 1}, {1, 0, 0}, 999999, true, 1, 3},
        {"starts inside", {1, 1, 1}, {0, 0, 1}, 999999, true, 0.001f, 1},
        {"axis-parallel beside the box", {-1, 3, 1}, {1, 0, 0}, 999999, false, 0, 0},
        {"axis-parallel just inside a face", {-1, 1e-3f, 1}, {1, 0, 0}, 999999, true, 1, 3},
        {"box behind the origin", {5, 1, 1}, {1, 0, 0}, 999999, false, 0, 0},
        {"tMax before the box", {-1, 1, 1}, {1, 0, 0}, 0.5f, false, 0, 0},
        {"tMax inside the box", {-1, 1, 1}, {1, 0, 0}, 2, true, 1, 2},
        {"diagonal", {-1, -1, -1}, {0.57735027f, 0.57735027f, 0.57735027f}, inf, true, 1.7320508f, 5.1961524f},
        {"diagonal past a corner", {-2, 1, 1}, {0.70710678f, 0.70710678f, 0}, inf, false, 0, 0},
    };
    for (const Case& c : cases) {
        // The ray's own reach and the separate limit are both set to tMax, so the case's cut holds
        // whichever one the intersection reads.
        const CameraRay ray{c.o, c.d, kFirstSegmentStart, c.tMax, 0};
        // Both outputs start at −7, so a hit case passes only if the call writes tNear and tFar
        // itself.
        float tNear = -7, tFar = -7;
        const bool hit = IntersectVolumeBox(ray, box, c.tMax, tNear, tFar);
        ASSERT_EQ(hit, c.hit) << c.name;
        // A miss carries no span to compare, so its outputs are not checked.
        if (!hit) continue;
        EXPECT_NEAR(tNear, c.tNear, 1e-5f) << c.name;
        EXPECT_NEAR(tFar, c.tFar, 1e-5f) << c.name;
    }
}

// Channel values come out normalised as (raw − min) · invRange. Voxel (3, 2, 2) holds intensity
// 100 + 30 + 6 = 136, so it reads 0.36. Mask 1 holds 4 + 2 = 6, so it reads 0.4.
TEST(VolumeFetch, ChannelValuesAndTheGradient) {
    MorvaneTest::DeviceScene s;
    // Spacing differs per axis (0.5, 1, 2), so a mistake in the point-to-texel mapping on any axis
    // would read the wrong voxel.
    s.SetGrid(uint3{8, 6, 5}, float3{0.5f, 1.0f, 2.0f});
    // Intensity rises by 10 per voxel along x and 3 along z; mask 1 is 4 + j.
    s.SetChannel(s.volume.m_Intensity, [](int i, int, int k) { return 100.0f + 10.0f * i + 3.0f * k; }, 100.0f, 0.01f);
    s.SetChannel(s.volume.m_Mask1, [](int, int j, int) { return 4.0f + j; }, 4.0f, 0.2f);
    // The gradient channel gets only its range here. Its value comes from the intensity gradient's
    // length, normalised by min 10 and invRange 0.05.
    s.volume.m_GradientMagnitude.present = true;
    s.volume.m_GradientMagnitude.min = 10.0f;
    s.volume.m_GradientMagnitude.invRange = 0.05f;

    // Voxel (3, 2, 2) is read at the volume-space point (3·0.5, 2·1, 2·2): the
    // texture coordinate (p/spacing + 0.5)/resolution is its texel centre.
    const float3 p{1.5f, 2.0f, 4.0f};
    const ChannelValues v = SampleVolumeChannels(s.volume, p, true);
    EXPECT_FLOAT_EQ(v.intensity, (136.0f - 100.0f) * 0.01f);
    EXPECT_FLOAT_EQ(v.mask1, (6.0f - 4.0f) * 0.2f);
    EXPECT_EQ(v.mask2, 0.0f) << "an absent channel reads 0";
    // Raw differences 1.1 voxels either side: −22 along x, −6.6 along z, pointing to
    // lower intensity (up to the filter's 1/256 weights); vG = clamp((|g| − 10)·0.05, 0, 1).
    const VolumeGradientSample g = VolumeGradient(s.volume, p);
    EXPECT_NEAR(g.g.x, -22.0f, 0.05f);
    EXPECT_NEAR(g.g.y, 0.0f, 1e-4f);
    EXPECT_NEAR(g.g.z, -6.6f, 0.02f);
    // The length leaves out y because the gradient along y is checked to be near 0.
    EXPECT_FLOAT_EQ(g.length, std::sqrt(g.g.x * g.g.x + g.g.z * g.g.z));
    EXPECT_NEAR(v.gradient, (g.length - 10.0f) * 0.05f, 1e-5f);
    EXPECT_EQ(SampleVolumeChannels(s.volume, p, false).gradient, 0.0f) << "not asked for";
    s.volume.m_GradientMagnitude.present = false;
    EXPECT_EQ(SampleVolumeChannels(s.volume, p, true).gradient, 0.0f) << "no gradient channel";
    // GradientFactor is 1 − exp(−5 · length / scale). The ratio is capped at 1: 5000 / 2000 gives
    // 1 − e⁻⁵, not 1 − e⁻¹²·⁵. A negative length gives 0.
    EXPECT_NEAR(GradientFactor(g.length, 2000.0f), 1.0f - std::exp(-5.0f * g.length / 2000.0f), 1e-6f);
    EXPECT_NEAR(GradientFactor(5000.0f, 2000.0f), 1.0f - std::exp(-5.0f), 1e-6f);
    EXPECT_EQ(GradientFactor(-1.0f, 2000.0f), 0.0f);
}

// Every table is constant, so only mask 1's step at 0.5 depends on the channel value. Mode 3
// multiplies all four tables: its opacity is 0.5 · 0.25 · 0.8 · 0.9 = 0.09.
TEST(VolumeFetch, FetchModesCombineTheChannelTables) {
    MorvaneTest::DeviceScene s;
    const float I = 0.5f, G = 0.25f, M1 = 0.8f, M2 = 0.9f;
    const float3 cI{0.5f, 0.4f, 0.3f}, cG{0.5f, 0.5f, 0.5f}, cM1{0.1f, 0.2f, 0.3f}, cM2{2.0f, 2.0f, 2.0f};
    auto constant = [](float v) { return [v](float) { return v; }; };
    auto colour = [](float3 c) { return [c](float) { return c; }; };
    s.SetScalarTable(VolumeType::Intensity, SltfTable::Opacity, SltfShading::Opacity, constant(I));
    s.SetScalarTable(VolumeType::GradientMagnitude, SltfTable::Opacity, SltfShading::Opacity, constant(G));
    // Mask 1's opacity is exactly 0 below 0.5 and M1 above.
    s.SetScalarTable(VolumeType::Mask1, SltfTable::Opacity, SltfShading::Opacity,
                     [&](float v) { return v < 0.5f ? 0.0f : M1; });
    s.SetScalarTable(VolumeType::Mask2, SltfTable::Opacity, SltfShading::Opacity, constant(M2));
    s.SetColourTable(VolumeType::Intensity, SltfTable::Diffuse, SltfShading::Diffuse, colour(cI));
    s.SetColourTable(VolumeType::GradientMagnitude, SltfTable::Diffuse, SltfShading::Diffuse, colour(cG));
    s.SetColourTable(VolumeType::Mask1, SltfTable::Diffuse, SltfShading::Diffuse, colour(cM1));
    s.SetColourTable(VolumeType::Mask2, SltfTable::Diffuse, SltfShading::Diffuse, colour(cM2));
    CLTF& c = s.mapper.cltf;

    // The two inputs differ only in their third value, mask 1: 0.9 lands above the 0.5 step and 0
    // lands below it.
    const ChannelValues inMask{0.3f, 0.6f, 0.9f, 0.2f}, outsideMask{0.3f, 0.6f, 0.0f, 0.2f};
    struct Case {
        int mode;
        ChannelValues at;
        float opacity;
        float3 diffuse;
    };
    const Case cases[] = {
        {0, inMask, I, cI},
        {1, inMask, G, cG},
        {2, inMask, M1, cM1},
        {3, inMask, I * G * M1 * M2, cI * cG * cM1 * cM2},
        {4, inMask, M1, cM1},
        {4, outsideMask, I * G, cI * cG},  // mask-1 opacity exactly 0: intensity × gradient
        {5, inMask, M1, cI * cG},
        {5, outsideMask, 0.0f, cI * cG},   // the opacity is mask 1's, even where it is 0
        {6, inMask, 0.0f, float3{0, 0, 0}},
        {-1, inMask, 0.0f, float3{0, 0, 0}},
    };
    // One CLTF is reused, and each pass switches only its fetch mode before reading an opacity and
    // a diffuse colour.
    for (const Case& k : cases) {
        c.CLTF_FetchMode = k.mode;
        EXPECT_FLOAT_EQ(FetchTransferScalar<TransferProperty::Opacity>(c, k.at), k.opacity) << "mode " << k.mode;
        const float3 d = FetchTransferProperty<TransferProperty::Diffuse>(c, k.at);
        EXPECT_FLOAT_EQ(d.x, k.diffuse.x) << "mode " << k.mode;
        EXPECT_FLOAT_EQ(d.y, k.diffuse.y) << "mode " << k.mode;
        EXPECT_FLOAT_EQ(d.z, k.diffuse.z) << "mode " << k.mode;
    }

    // A table that does not exist reads 1 in the single-channel modes; a mode-4
    // property without a mask-1 table reads intensity × gradient.
    c.CLTF_FetchMode = 0;
    // No roughness table was ever set, so mode 0 reads 1.
    EXPECT_FLOAT_EQ(FetchTransferScalar<TransferProperty::Roughness>(c, inMask), 1.0f);
    c.sltf[VolumeType::Mask1].hasTable[SltfShading::Diffuse] = false;
    c.CLTF_FetchMode = 4;
    EXPECT_FLOAT_EQ(FetchTransferProperty<TransferProperty::Diffuse>(c, inMask).x, cI.x * cG.x);
    c.channelPresent[VolumeType::Intensity] = false;
    c.CLTF_FetchMode = 0;
    EXPECT_FLOAT_EQ(FetchTransferScalar<TransferProperty::Opacity>(c, inMask), 1.0f) << "slot without a function";

    // The density-scale product runs over the slots that hold a function; another
    // data-mapper mode has opacity 1 and G = 1 without reading any table.
    c.sltf[VolumeType::GradientMagnitude].GlobalDensityScale = 2.0f;
    c.sltf[VolumeType::Mask1].GlobalDensityScale = 3.0f;
    c.sltf[VolumeType::Intensity].GlobalDensityScale = 100.0f;  // its slot is empty now
    // Only present channels count, so the Intensity slot's 100 is skipped. Gradient 2 times mask 1
    // at 3 gives 6, with mask 2 left at its default scale.
    EXPECT_FLOAT_EQ(DensityScaleProduct(s.mapper), 6.0f);
    s.mapper.DataMapperMode = DataMapperMode::DM_Mode_DPMCLTF;
    // A non-null handle that is no real texture makes the checks below show that the DPMCLTF mode
    // reads no table at all.
    c.sltf[VolumeType::GradientMagnitude].texture[SltfTable::Opacity] = reinterpret_cast<DevTextureObject>(16);
    EXPECT_EQ(VolumeOpacity(s.mapper, inMask), 1.0f) << "reads no table (the one above is no texture)";
    EXPECT_EQ(DensityScaleProduct(s.mapper), 1.0f);
    EXPECT_FALSE(ReadsGradient(s.mapper));
    // The fake handle is put back to nullptr so it does not outlive these checks.
    c.sltf[VolumeType::GradientMagnitude].texture[SltfTable::Opacity] = nullptr;
}
