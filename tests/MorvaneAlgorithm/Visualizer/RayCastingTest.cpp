// The ray-casting renderer: the emission-absorption march against its closed form
// in a homogeneous cube, its switches (modes, slices, macro cells), the stepping
// over empty blocks on the CT head, and the single-scattering mode with its
// ambient occlusion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "MorvaneAlgorithm/Device/Device.h"
#include "MorvaneAlgorithm/Visualizer/RayCasting.h"
#include "MorvaneAlgorithm/Visualizer/RayCastingPacket.h"
#include "tests/MorvaneAlgorithm/Visualizer/DeviceSceneFixture.h"
#include "tests/MorvaneAlgorithm/Visualizer/DeviceTableFixture.h"
#include "tests/MorvaneAlgorithm/Visualizer/VolumeRenderScene.h"

using namespace MorvaneAlgorithm;
using namespace VolumeRenderTest;

namespace {

VolumeScene RayCastingScene(const SceneSetup& s, float opacity, const std::function<void(ScenePreset&)>& edit = nullptr) {
    return VolumeScene(VisualizerType::RayCasting, s, opacity, edit);
}

#if defined(MV_RAY_CASTING_PACKETS)
// The packet's read of a one-channel table at eight coordinates.
__attribute__((target("avx2"))) void PacketTableRead(const DevTexture* t, const float* u, float* out) {
    _mm256_storeu_ps(out, TablePairs8(t, _mm256_loadu_ps(u)));
}
#endif

// Whether two floats have the same bits.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }

// Steps t0 + k·h below tFar.
int StepsBelow(float t0, float tFar, float h) {
    int n = 0;
    while (t0 + static_cast<float>(n) * h < tFar) ++n;
    return n;
}

}  // namespace

TEST(RayCasting, HomogeneousCubeFollowsTheClosedForm) {
    // The centre ray crosses the 16-voxel cube from t = 32 to 48. With opacity a
    // per reference step, step h and ratio k = h / StepLengthBenchMark, N steps give
    // A = 1 − (1 − a)^(k·N) and C = k·c·A, then C·A + (1 − A)·background without
    // the alpha background. Opacity 1 stops at the first step.
    struct Case {
        float a, h, bench;
        bool alphaBackground;
    };
    const Case cases[] = {
        {0.05f, 0.7f, 0.5f, false}, {0.2f, 1.5f, 1.0f, false}, {0.02f, 0.3f, 1.0f, true}, {1.0f, 0.7f, 1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "a " << c.a << " h " << c.h << " bench " << c.bench);
        VolumeScene s = RayCastingScene(SceneSetup{}, c.a, [&](ScenePreset& p) {
            p.m_VisualizerPreset.sampling = c.h;
            p.m_VisualizerPreset.StepLengthBenchMark = c.bench;
            p.m_FilmPreset.AlphaBackground = c.alphaBackground;
        });
        ASSERT_TRUE(s.Render());
        const float k = c.h / c.bench;
        const int N = StepsBelow(32.0f, 48.0f, c.h);
        const double A = 1.0 - std::pow(1.0 - c.a, double(k) * N);
        const float4 centre = s.Centre(s.Accumulation());
        EXPECT_NEAR(centre.w, A, 2e-5);
        const float3 kc = k * kEmission;
        const float3 expected = c.alphaBackground ? float3(float(A) * kc) : float3(float(A * A) * kc + float(1.0 - A) * kBackground);
        EXPECT_NEAR(centre.x, expected.x, 2e-5);
        EXPECT_NEAR(centre.y, expected.y, 2e-5);
        EXPECT_NEAR(centre.z, expected.z, 2e-5);
        const float4 corner = s.At(s.Accumulation(), 0, 0);
        EXPECT_EQ(corner.w, 0.0f);
        EXPECT_FLOAT_EQ(corner.z, c.alphaBackground ? 0.0f : kBackground.z);
    }
}

TEST(RayCasting, AMarchFromInsideTheVolumeStartsAtAThousandth) {
    // The camera 8.0002 units before the back face, inside the cube: steps of 0.5
    // from 0.001 give 16 samples, from 0 they would give 17.
    SceneSetup setup;
    setup.cameraZ = -0.0002f;
    VolumeScene s = RayCastingScene(setup, 0.1f, [](ScenePreset& p) { p.m_VisualizerPreset.sampling = 0.5f; });
    ASSERT_TRUE(s.Render());
    const double k = 0.5, A = 1.0 - std::pow(0.9, k * StepsBelow(0.001f, 8.0002f, 0.5f));
    ASSERT_EQ(StepsBelow(0.001f, 8.0002f, 0.5f), 16);
    EXPECT_NEAR(s.Centre(s.Accumulation()).w, A, 1e-5);
}

TEST(RayCasting, ModesNormalAndEmissionAbsorptionGiveTheSameImage) {
    // A lit ball with gradient shading, ray jitter and pixel jitter: mode 1 repeats
    // mode 0 bit for bit; mode 2 is another renderer.
    auto render = [](int mode) {
        SceneSetup setup;
        setup.voxels = Ball;
        VolumeScene s = RayCastingScene(setup, 0.3f, [mode](ScenePreset& p) {
            p.m_VisualizerPreset.RayCastingMode = mode;
            p.m_VisualizerPreset.rayMarchingJittering = true;
            p.m_VisualizerPreset.usingGradientBasedShading = true;
            p.m_CameraPreset.PixelJittering = true;
            p.m_DataMapperPreset.m_CltfManagerPreset.SDF_type = "PhongShading";
        });
        EXPECT_TRUE(s.Render());
        return s.Accumulation();
    };
    const std::vector<float4> normal = render(0);
    // The ball's disc is drawn (about 36 pixels), the rest is background.
    EXPECT_GE(std::count_if(normal.begin(), normal.end(), [](const float4& e) { return e.w > 0.0f; }), 20);
    EXPECT_EQ(normal[0].w, 0.0f);
    EXPECT_TRUE(SameBytes(normal, render(1)));
    EXPECT_FALSE(SameBytes(normal, render(2)));
}

TEST(RayCasting, SlicesAndMacroCellsSwitches) {
    // Slices with an interval below 1 or an axis outside 0 to 2 hide everything;
    // the macro-cell display needs the octree, so on a Texture3D volume it changes
    // nothing.
    SceneSetup setup;
    setup.voxels = Ball;
    const std::vector<float4> plain = [&] {
        VolumeScene s = RayCastingScene(setup, 0.3f);
        EXPECT_TRUE(s.Render());
        // The ball is drawn: the centre ray crosses about 9.6 units of it.
        EXPECT_GT(s.Centre(s.Accumulation()).w, 0.5f);
        EXPECT_EQ(s.At(s.Accumulation(), 0, 0).w, 0.0f);
        return s.Accumulation();
    }();
    struct Case {
        const char* name;
        std::function<void(ScenePreset&)> edit;
        bool backgroundOnly;
    };
    auto slices = [](int axis, int interval) {
        return [=](ScenePreset& p) {
            p.m_VisualizerPreset.isShowSlice = true;
            p.m_VisualizerPreset.Axis = axis;
            p.m_VisualizerPreset.Interval = interval;
        };
    };
    const Case cases[] = {
        {"interval 0", slices(0, 0), true},
        {"interval -3", slices(1, -3), true},
        {"axis 3", slices(3, 4), true},
        {"macro cells on Texture3D",
         [](ScenePreset& p) {
             p.m_VisualizerPreset.ShowMacroCellMaxDensity = true;
             p.m_VisualizerPreset.MaxDensityScale = 5.0f;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VolumeScene s = RayCastingScene(setup, 0.3f, c.edit);
        ASSERT_TRUE(s.Render());
        const std::vector<float4> a = s.Accumulation();
        if (!c.backgroundOnly) {
            EXPECT_TRUE(SameBytes(a, plain));
            continue;
        }
        for (const float4& e : a) {
            ASSERT_EQ(e.w, 0.0f);
            ASSERT_FLOAT_EQ(e.x, kBackground.x);
            ASSERT_FLOAT_EQ(e.z, kBackground.z);
        }
    }
}

TEST(RayCasting, SlicePositions) {
    // On a slice when |c − (k − k mod interval)| < 0.02 or > interval − 0.02, with
    // k = c truncated towards zero.
    struct Case {
        float c;
        int axis, interval;
        bool on;
    };
    const Case cases[] = {
        {8.01f, 0, 4, true},   {7.99f, 0, 4, true},  {5.01f, 0, 4, false}, {6.0f, 0, 4, false},
        {-3.99f, 0, 4, true},  {-2.0f, 0, 4, false}, {12.0f, 1, 3, true},  {12.0f, 2, 5, false},
        {0.0f, 0, 1, true},    {3.5f, 0, 1, false},  {8.0f, 0, 0, false},  {8.0f, -1, 4, false},
    };
    for (const Case& c : cases) {
        float3 q{0.5f, 0.5f, 0.5f};
        (c.axis == 1 ? q.y : c.axis == 2 ? q.z : q.x) = c.c;
        EXPECT_EQ(OnSlice(q, c.axis, c.interval), c.on) << c.c << " axis " << c.axis << " interval " << c.interval;
    }
}

namespace {

// A frame of the CT head: opaque head over a tenth of the film and background
// over another tenth.
void ExpectHeadAndBackground(const std::vector<float4>& image) {
    int opaque = 0, background = 0;
    for (const float4& e : image) {
        opaque += e.w > 0.99f;
        background += e.w == 0.0f;
    }
    EXPECT_GT(opaque, int(image.size()) / 10);
    EXPECT_GT(background, int(image.size()) / 10);
}

}  // namespace

TEST(RayCasting, SteppingOverEmptyBlocksOfTheHeadChangesNothing) {
    // The march that steps over empty blocks gives the image of the march that
    // samples every step, whether it compares the block ranges with the table's
    // mask or tests the blocks' bits made from them.
    MORVANE_REQUIRE_SHARED_DATA();
    VolumeScene s = CtHeadScene(VisualizerType::RayCasting, 48, 40);
    ASSERT_TRUE(s.Render());
    Scene_morvane& scene = s.scene();
    const OpacityTexelMask mask = MakeOpacityTexelMask(scene);
    ASSERT_GT(mask.texels, 0);
    ASSERT_NE(scene.m_Volume.m_VolumeInfo.m_Intensity.blockRange, nullptr);
    auto launch = [&](const OpacityTexelMask& m) {
        return s.RunFromFirstSample([m](const DevThread& t, const Scene_morvane* sc) {
            EmissionAbsorption_RayCasting_DEVICE(t, sc, m);
        });
    };
    const std::vector<float4> skipping = launch(mask);
    const std::vector<float4> every = launch(OpacityTexelMask{});
    EXPECT_TRUE(SameBytes(skipping, every));

    // The bits: each block's is what its range compared with the mask gives, for
    // the head's table and for tables whose zero texels lie elsewhere.
    const BlockOpacityRanges blocks = RayCastingEmptyBlocks(scene, mask);
    ASSERT_NE(blocks.ranges, nullptr);
    const uint3 n = VolumeBlockCount(blocks.resolution);
    const size_t count = size_t(n.x) * n.y * n.z;
    std::vector<float2> ranges(count);
    ASSERT_EQ(devMemcpy(ranges.data(), blocks.ranges, count * sizeof(float2), DevMemcpyKind::DeviceToHost),
              DevError::Success);
    OpacityTexelMask upper{}, middle{};
    upper.texels = middle.texels = 128;
    upper.nonZero[1] = ~uint64_t(0) << 40;           // texels 104 … 127
    middle.nonZero[0] = uint64_t(0xFF) << 20;        // texels 20 … 27
    FindZeroStretches(upper);
    FindZeroStretches(middle);
    for (const OpacityTexelMask& m : {mask, upper, middle}) {
        BlockOpacityRanges b = blocks;
        b.mask = m;
        uint32_t* device = MakeDeviceEmptyBlockBits(b);
        ASSERT_NE(device, nullptr);
        std::vector<uint32_t> bits((count + 31) / 32);
        ASSERT_EQ(devMemcpy(bits.data(), device, bits.size() * sizeof(uint32_t), DevMemcpyKind::DeviceToHost),
                  DevError::Success);
        devFree(device);
        size_t empty = 0, wrong = 0;
        for (size_t i = 0; i < count; ++i) {
            const bool bit = (bits[i / 32] >> (i % 32)) & 1u;
            empty += bit;
            wrong += bit != BlockReadsZeroOpacity(m, b.min, b.invRange, ranges[i]);
        }
        EXPECT_EQ(wrong, 0u);
        EXPECT_GT(empty, count / 20);
        EXPECT_LT(empty, count);
    }

    // The bits a visualizer keeps: made once for a table and volume, made anew
    // for another table.
    EmptyBlockBits kept;
    const uint32_t* bits = kept.For(blocks);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(kept.For(blocks), bits);
    BlockOpacityRanges other = blocks;
    other.mask = upper;
    const uint32_t* otherBits = kept.For(other);
    ASSERT_NE(otherBits, nullptr);
    std::vector<uint32_t> first((count + 31) / 32), second((count + 31) / 32);
    ASSERT_EQ(devMemcpy(second.data(), otherBits, second.size() * sizeof(uint32_t), DevMemcpyKind::DeviceToHost),
              DevError::Success);
    bits = kept.For(blocks);
    ASSERT_EQ(devMemcpy(first.data(), bits, first.size() * sizeof(uint32_t), DevMemcpyKind::DeviceToHost),
              DevError::Success);
    EXPECT_NE(first, second);

    // Frames with the bits, by the one-pixel and by the packet kernel.
    const std::vector<float4> withBits = s.RunFromFirstSample([mask, bits](const DevThread& t, const Scene_morvane* sc) {
        EmissionAbsorption_RayCasting_DEVICE(t, sc, mask, bits);
    });
    EXPECT_TRUE(SameBytes(withBits, every));
#if defined(MV_RAY_CASTING_PACKETS)
    if (RayCastingPacketWidth() != 0) {
        const std::vector<float4> packets = s.RunFromFirstSample(
            [mask, bits](const DevThread& t, const Scene_morvane* sc) {
                EmissionAbsorption_RayCasting_Packet_DEVICE(t, sc, mask, bits);
            },
            dim3(kFilmBlock.x / kRayCastingPacket, kFilmBlock.y, 1));
        EXPECT_TRUE(SameBytes(packets, every));
    }
#endif
    ExpectHeadAndBackground(every);
    // The single-scattering mode's free flight steps over them too.
    scene.m_VisualizerParameters.RayCastingMode = RayCastingModeCode::SingleScattering;
    const std::vector<float4> scatteringSkipping = launch(mask);
    const std::vector<float4> scatteringEvery = launch(OpacityTexelMask{});
    EXPECT_TRUE(SameBytes(scatteringSkipping, scatteringEvery));
    int shaded = 0;
    for (const float4& e : scatteringEvery) shaded += e.x > 0.0f && !(e.x == kBackground.x && e.y == kBackground.y);
    EXPECT_GT(shaded, int(every.size()) / 20);
    scene.m_VisualizerParameters.RayCastingMode = RayCastingModeCode::Normal;

    // Random rays from inside the volume, in any direction, each with its own
    // jitter: the same colour and alpha, bit for bit.
    const EmissionAbsorptionMarch skip = MakeRayCastingMarch(scene, mask), plain =
                                                                             MakeRayCastingMarch(scene, OpacityTexelMask{});
    const EmissionAbsorptionMarch skipBits = MakeRayCastingMarch(scene, mask, bits);
    ASSERT_NE(skip.empty.ranges, nullptr);
    RNG draws{12345u, 6789u};
    const Bounds3& box = scene.m_Volume.m_VolumeInfo.m_Bound;
    int reachedTissue = 0;
    for (int n = 0; n < 2000; ++n) {
        const float3 o{box.Min.x + draws.Next() * (box.Max.x - box.Min.x),
                       box.Min.y + draws.Next() * (box.Max.y - box.Min.y),
                       box.Min.z + draws.Next() * (box.Max.z - box.Min.z)};
        const float3 w = UniformSphereDirection(draws.Next(), draws.Next());
        const CameraRay ray{o, w, kFirstSegmentStart, kCameraRayReach, 0};
        float tNear = 0.0f, tFar = 0.0f;
        ASSERT_TRUE(IntersectVolumeBox(ray, box, kCameraRayReach, tNear, tFar));
        RNG a{draws.z, draws.w}, b = a;
        const float4 ca = MarchEmissionAbsorption(skip, ray, tNear, tFar, a);
        const float4 cb = MarchEmissionAbsorption(plain, ray, tNear, tFar, b);
        ASSERT_EQ(std::memcmp(&ca, &cb, sizeof(float4)), 0) << n;
        RNG c{draws.z, draws.w};
        const float4 cc = MarchEmissionAbsorption(skipBits, ray, tNear, tFar, c);
        ASSERT_EQ(std::memcmp(&cc, &cb, sizeof(float4)), 0) << n;
        ASSERT_EQ(a.z, b.z) << n;  // the same draws
        draws.Next();
        reachedTissue += ca.w > 0.0f;

        // The shading reuses the values the opacity read took: they are the
        // channel values there.
        MarchPoint point;
        MarchOpacity(skip, o, point);
        ASSERT_TRUE(point.single && skip.singleComplete);
        const ChannelValues all = SampleVolumeChannels(scene.m_Volume.m_VolumeInfo, o, false);
        ASSERT_EQ(point.values.intensity, all.intensity) << n;
        ASSERT_EQ(point.values.mask1, all.mask1) << n;
        ASSERT_EQ(point.values.mask2, all.mask2) << n;
    }
    EXPECT_GT(reachedTissue, 200);
}

TEST(RayCasting, AFrameWhoseEmptyBlockBitsCannotBeMadeComparesTheRanges) {
    // The bits are an aid: when their memory or their kernel fails, the frame
    // still succeeds, with the image the bits give.
    MORVANE_REQUIRE_SHARED_DATA();
    VolumeScene s = CtHeadScene(VisualizerType::RayCasting, 40, 32);
    const uint64_t frame = s.film().frame;
    auto render = [&] {
        s.v.m_EmptyBlockBits.reset();
        s.film().frame = frame;
        s.film().spp = 0;
        EXPECT_TRUE(s.Render());
        return s.Accumulation();
    };
    const std::vector<float4> withBits = render();
    ExpectHeadAndBackground(withBits);
    DevFaultPlan noMemory{};
    noMemory.failAllocationAt = 1;
    DevFaultPlan noLaunch{};
    noLaunch.failLaunchAt = 1;
    for (const DevFaultPlan& plan : {noMemory, noLaunch}) {
        devSetFaultPlan(plan);
        const std::vector<float4> without = render();
        devClearFaultPlan();
        EXPECT_TRUE(SameBytes(without, withBits)) << plan.failAllocationAt << " " << plan.failLaunchAt;
    }
}

TEST(RayCasting, TheSingleTableMarchGivesTheGeneralMarchsImage) {
    // The march specialised for one opacity table at one float channel (with its
    // shared-address gradient) against the general march, whole frames of the CT
    // head: with and without shading, several shading models, a step of half the
    // reference length (opacity correction) and jitter.
    MORVANE_REQUIRE_SHARED_DATA();
    VolumeScene s = CtHeadScene(VisualizerType::RayCasting, 48, 40);
    ASSERT_TRUE(s.Render());
    Scene_morvane& scene = s.scene();
    const OpacityTexelMask mask = MakeOpacityTexelMask(scene);
    auto launch = [&](bool general) {
        return s.RunFromFirstSample([mask, general](const DevThread& t, const Scene_morvane* sc) {
            PixelIndex pixel{};
            int samples = 0;
            RNG rng{};
            if (!BeginProgressivePixel(t, *sc, pixel, samples, rng)) return;
            EmissionAbsorptionMarch m = MakeRayCastingMarch(*sc, mask);
            if (general) m.singleTable = SingleTableMarchKind::None;
            for (int k = 1; k <= samples; ++k)
                AccumulateSample(sc->m_Film, pixel.index, RayCastingSample(m, pixel.x, pixel.y, rng), k, false);
        });
    };
    struct Case {
        bool shaded;
        int sdf;
        float step;
    };
    const Case cases[] = {{false, ShadingModel::PhongShading, 1.0f},
                          {true, ShadingModel::PhongShading, 1.0f},
                          {true, ShadingModel::KroesScattering, 0.5f},
                          {true, ShadingModel::Lambertian, 1.0f}};
    VisualizerParameters& p = scene.m_VisualizerParameters;
    for (const Case& c : cases) {
        p.usingGradientBasedShading = c.shaded;
        p.SamplingStepLength = c.step;
        p.SamplingStepRatio = c.step;
        scene.m_DataMapper.cltf.SDF_type = c.sdf;
        ASSERT_EQ(MakeRayCastingMarch(scene, mask).singleTable,
                  c.shaded ? SingleTableMarchKind::Shaded : SingleTableMarchKind::Emission);
        const std::vector<float4> special = launch(false);
        const std::vector<float4> general = launch(true);
        EXPECT_TRUE(SameBytes(special, general)) << c.shaded << " " << c.sdf << " " << c.step;
        int opaque = 0, coloured = 0;
        for (const float4& e : general) {
            opaque += e.w > 0.99f;
            coloured += e.x > 0.01f;
        }
        EXPECT_GT(opaque, int(general.size()) / 10);
        EXPECT_GT(coloured, int(general.size()) / 10);
    }
    // Slices leave the general march in charge.
    p.isShowSlice = true;
    EXPECT_EQ(MakeRayCastingMarch(scene, mask).singleTable, SingleTableMarchKind::None);
}

TEST(RayCasting, ThePacketsTableReadGivesTheSingleRead) {
    // The opacity table read as one texel pair per lane against the single read,
    // bit for bit: tables of two texels up, coordinates across and beyond the
    // table (the last texel, where the pair starts a texel early), the ends
    // exactly, NaN and infinities.
#if defined(MV_RAY_CASTING_PACKETS)
    if (RayCastingPacketWidth() == 0) {
        GTEST_SKIP() << "no AVX2: the packet kernel is not used on this CPU";
    }
    RNG draws{4321u, 8765u};
    for (int texels : {2, 3, 17, 128}) {
        std::vector<float> values(texels);
        for (float& v : values) v = draws.Next();
        const MorvaneTest::DeviceFloatTable fixture(values);
        ASSERT_FALSE(::testing::Test::HasFailure());
        const DevTextureObject table = fixture.texture;
        ASSERT_TRUE(TablePairsServe(table));
        std::vector<float> u{0.0f, 1.0f, 0.5f / texels, 1.0f - 0.5f / texels, 1.0f - 0.2f / texels,
                             std::nanf(""), INFINITY, -INFINITY};
        while (u.size() < 8 * 64) u.push_back(-0.3f + 1.6f * draws.Next());
        for (size_t i = 0; i < u.size(); i += 8) {
            float lanes[8];
            PacketTableRead(table, &u[i], lanes);
            for (int k = 0; k < 8; ++k) {
                const float single = devTex1D<float>(table, u[i + k]);
                EXPECT_TRUE(SameBits(lanes[k], single))
                    << texels << " texels at " << u[i + k] << ": " << lanes[k] << " against " << single;
            }
        }
    }
#else
    GTEST_SKIP() << "no packet kernel on this platform";
#endif
}

TEST(RayCasting, ThePacketsBlockWalksStartWhereTheSkipsWalkerStarts) {
    // The lanes set up their walks over the blocks themselves: the same block,
    // steps and border distances as BlockWalker on the skip's ray, bit for bit,
    // for starts inside and outside the grid (clamped), far away, and directions
    // along the axes (zero components of either sign).
#if defined(MV_RAY_CASTING_PACKETS)
    if (RayCastingPacketWidth() == 0) {
        GTEST_SKIP() << "no AVX2: the packet kernel is not used on this CPU";
    }
    BlockOpacityRanges b{};
    b.resolution = uint3{100, 37, 64};
    b.voxelSpacing = float3{0.7f, 1.3f, 1.0f};
    RNG draws{2468u, 1357u};
    auto coordinate = [&](float extent) {
        const float u = draws.Next();
        if (u < 0.05f) return 1.0e11f * (draws.Next() - 0.5f);  // past the int range of the blocks
        return extent * (1.4f * draws.Next() - 0.2f);
    };
    auto direction = [&]() {
        float3 d = UniformSphereDirection(draws.Next(), draws.Next());
        const float u = draws.Next();
        if (u < 0.15f) d.x = 0.0f;
        if (u > 0.1f && u < 0.25f) d.y = -0.0f;
        if (u > 0.9f) d = float3{0.0f, 0.0f, u > 0.95f ? 1.0f : -1.0f};
        return d;
    };
    for (int round = 0; round < 400; ++round) {
        RayPacket P{};
        for (int i = 0; i < kRayCastingPacket; ++i) {
            const float3 d = direction();
            P.t0[i] = 20.0f * draws.Next() - 5.0f;
            P.q0[0][i] = coordinate(70.0f), P.q0[1][i] = coordinate(48.1f), P.q0[2][i] = coordinate(64.0f);
            P.d[0][i] = d.x, P.d[1][i] = d.y, P.d[2][i] = d.z;
        }
        StartBlockWalks8(b, P);
        for (int i = 0; i < kRayCastingPacket; ++i) {
            const float3 q0{P.q0[0][i], P.q0[1][i], P.q0[2][i]}, d{P.d[0][i], P.d[1][i], P.d[2][i]};
            const BlockWalker w(b.resolution, b.voxelSpacing, CameraRay{q0 - P.t0[i] * d, d, 0.0f, 1.0f, 0}, P.t0[i]);
            for (int a = 0; a < 3; ++a) {
                ASSERT_EQ(P.cell[a][i], w.cell[a]) << round << " lane " << i << " axis " << a;
                ASSERT_EQ(P.step[a][i], w.step[a]) << round << " lane " << i << " axis " << a;
                ASSERT_TRUE(SameBits(P.exitAt[a][i], w.exitAt[a]))
                    << round << " lane " << i << " axis " << a << ": " << P.exitAt[a][i] << " " << w.exitAt[a];
                ASSERT_TRUE(SameBits(P.delta[a][i], w.delta[a]))
                    << round << " lane " << i << " axis " << a << ": " << P.delta[a][i] << " " << w.delta[a];
            }
        }
    }
#else
    GTEST_SKIP() << "no packet kernel on this platform";
#endif
}

TEST(RayCasting, ThePacketKernelGivesTheOnePixelKernelsImage) {
    // Whole frames through Visualizer::Render with the packet kernel (eight pixels
    // in the lanes of one thread) and with the one-pixel kernel, from the same film
    // state and random numbers: the same accumulation bit for bit. The CT head and
    // a ball phantom, on films whose width leaves partial packets, unshaded and
    // shaded with several models, a step of half the reference length, jitter, the
    // alpha background, two samples per frame, and marches the packet leaves to
    // the one-pixel march (slices, single scattering). Shaded steps draw their
    // light in the lanes where every light is directional (one, or two to pick
    // from), else per lane (a point light beside the directional one).
    if (RayCastingPacketWidth() == 0) {
        GTEST_SKIP() << "no AVX2: the packet kernel is not used on this CPU";
    }
    MORVANE_REQUIRE_SHARED_DATA();
    struct Case {
        bool head;
        bool shaded;
        const char* sdf;
        float step;
        bool alphaBackground;
        int spp;
        bool slices;
        int mode;
        int lights = 1;  // 2: a second directional light, 3: a point light too
    };
    const Case cases[] = {
        {true, false, "PhongShading", 1.0f, false, 1, false, 0},
        {true, true, "PhongShading", 1.0f, false, 1, false, 0},
        {true, true, "KroesScattering", 0.5f, true, 2, false, 1},
        {true, true, "Lambertian", 1.0f, false, 1, false, 0},
        {true, false, "PhongShading", 0.5f, true, 2, false, 0},
        {false, false, "PhongShading", 0.7f, false, 1, false, 0},
        {false, true, "PhongShading", 1.0f, false, 2, false, 0},
        {false, true, "SphereScattering", 1.0f, false, 1, true, 0},
        {false, true, "PhongShading", 1.0f, false, 1, false, 2},
        {true, true, "PhongShading", 1.0f, false, 2, false, 0, 2},
        {false, true, "Lambertian", 1.0f, false, 1, false, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "head " << c.head << " shaded " << c.shaded << " " << c.sdf << " step "
                                        << c.step << " spp " << c.spp << " slices " << c.slices << " mode " << c.mode
                                        << " lights " << c.lights);
        auto edit = [&c](ScenePreset& p) {
            VisualizerPreset& v = p.m_VisualizerPreset;
            v.usingGradientBasedShading = c.shaded;
            v.sampling = c.step;
            v.SppOneFrame = c.spp;
            v.rayMarchingJittering = true;
            v.RayCastingMode = c.mode;
            v.isShowSlice = c.slices;
            v.Axis = 1;
            v.Interval = 3;
            p.m_CameraPreset.PixelJittering = true;
            p.m_FilmPreset.AlphaBackground = c.alphaBackground;
            p.m_DataMapperPreset.m_CltfManagerPreset.SDF_type = c.sdf;
            if (c.lights == 2) {
                Vis_DirectionalLightPreset second = RenderFixture::LightAlongZ(float3{0.3f, 0.5f, 0.9f}, 2.0f);
                second.latitude = 35.0f;
                second.longitude = 20.0f;
                p.m_VisLightManagerPreset.DirectionalLights.push_back(second);
            }
            if (c.lights == 3) p.m_VisLightManagerPreset.PointLights = {Vis_PointLightPreset{}};
        };
        SceneSetup setup;
        setup.width = 45;
        setup.height = 37;
        setup.voxels = Ball;
        setup.side = 24;
        VolumeScene s = c.head ? CtHeadScene(VisualizerType::RayCasting, setup, edit)
                               : RayCastingScene(setup, 0.3f, edit);
        const VisLightManager& lights = s.scene().m_VisLightManager;
        EXPECT_EQ(lights.directionalLightCount, c.lights == 2 ? 2u : 1u);
        EXPECT_EQ(lights.pointLightCount, c.lights == 3 ? 1u : 0u);
        const uint64_t frame = s.film().frame;
        auto render = [&](bool packets) {
            SetRayCastingPackets(packets);
            s.film().frame = frame;
            s.film().spp = 0;
            EXPECT_TRUE(s.Render());
            SetRayCastingPackets(true);
            return s.Accumulation();
        };
        const std::vector<float4> packet = render(true);
        const std::vector<float4> single = render(false);
        size_t differ = 0;
        for (size_t i = 0; i < packet.size(); ++i) differ += std::memcmp(&packet[i], &single[i], sizeof(float4)) != 0;
        EXPECT_EQ(differ, 0u);
        int opaque = 0, coloured = 0;
        for (const float4& e : single) {
            opaque += e.w > 0.5f;
            coloured += e.x > 0.01f && !(e.x == kBackground.x && e.y == kBackground.y);
        }
        if (c.mode == 0 && !c.slices) {
            EXPECT_GT(opaque, int(single.size()) / 10);
            EXPECT_GT(coloured, int(single.size()) / 10);
        } else {
            EXPECT_GT(coloured, int(single.size()) / 20);
        }
    }
}

TEST(RayCasting, SingleScatteringEventsAndBackground) {
    // Mode 2 in a cube of opacity 1 (G = 1, shadow step 0.5): without gradient
    // shading events are black, rays without an event show the background (black
    // with the alpha background); with gradient shading and SphereScattering an
    // event reflects kd/(4π)·Li of the one light, and ambient occlusion, all of
    // whose rays run into opaque matter, darkens it to 0.
    struct Case {
        const char* name;
        bool shading, occlusion, alphaBackground;
        float3 centre, corner;
    };
    const float3 black{0, 0, 0};
    const float3 lit = kInvFourPi * float3{kDiffuse.x * kLightColour.x, kDiffuse.y * kLightColour.y,
                                           kDiffuse.z * kLightColour.z};
    const Case cases[] = {
        {"unshaded", false, false, false, black, kBackground},
        {"unshaded, alpha background", false, false, true, black, black},
        {"shaded", true, false, false, lit, kBackground},
        {"shaded, ambient occlusion", true, true, false, black, kBackground},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VolumeScene s = RayCastingScene(SceneSetup{}, 1.0f, [&](ScenePreset& p) {
            p.m_VisualizerPreset.RayCastingMode = 2;
            p.m_VisualizerPreset.usingGradientBasedShading = c.shading;
            p.m_VisualizerPreset.usingAmbientOcclusion = c.occlusion;
            p.m_FilmPreset.AlphaBackground = c.alphaBackground;
        });
        ASSERT_TRUE(s.Render());
        const std::vector<float4> a = s.Accumulation();
        for (const float4& e : {s.Centre(a), s.At(a, 0, 0)}) EXPECT_EQ(e.w, 0.0f);
        const float4 centre = s.Centre(a), corner = s.At(a, 0, 0);
        EXPECT_NEAR(centre.x, c.centre.x, 1e-6);
        EXPECT_NEAR(centre.z, c.centre.z, 1e-6);
        EXPECT_FLOAT_EQ(corner.x, c.corner.x);
        EXPECT_FLOAT_EQ(corner.z, c.corner.z);
    }
}

TEST(RayCasting, AmbientOcclusionRaysThatMissTheBoxStillMarchFromTheirStart) {
    // From a point 5 units outside the volume no occlusion ray's clip succeeds, so
    // none has a previous start to keep: each starts at 0.001 plus its jitter and
    // marches through what the clamped texture reads there. Opaque there: every ray
    // is occluded; transparent: every ray is visible.
    MorvaneTest::DeviceScene d;
    d.SetGrid(uint3{8, 8, 8}, float3{1, 1, 1});
    d.SetChannel(d.volume.m_Intensity, [](int, int, int) { return 1.0f; }, 0.0f, 1.0f);
    VolumeMedium m{};
    m.volume = &d.volume;
    m.octree = &d.octree;
    m.mapper = &d.mapper;
    m.densityScale = 1.0f;
    m.shadowStep = 0.5f;
    m.shadowRatio = 1.0f;
    const float3 outside{-5.0f, 4.0f, 4.0f};
    RNG rng{12345u, 67890u};
    EXPECT_EQ(AmbientOcclusion(m, d.volume.m_Bound, outside, rng), 0.0f) << "no opacity table: opaque";
    d.SetScalarTable(VolumeType::Intensity, SltfTable::Opacity, SltfShading::Opacity, [](float) { return 0.0f; });
    EXPECT_EQ(AmbientOcclusion(m, d.volume.m_Bound, outside, rng), 1.0f);
}

TEST(RayCasting, MacroCellDisplayOnAnOctreeShowsTheCellMajorants) {
    // A cube of opacity 0.1 as an octree shown at level 2: every step's opacity is
    // MaxDensityScale × its cell's maxDensity (2 × 0.1) and its colour mid grey,
    // not scaled by the step ratio (h = 0.7, reference 0.5).
    VolumeScene s = RayCastingScene(SceneSetup{}, 0.1f, [](ScenePreset& p) {
        MedicalVolumeDataPreset& block = p.m_MedicalVolumeDataPreset;
        block.Structure = VolumeStructure::Octree;
        block.OctreeAttribute.topLevel = 4;
        block.OctreeAttribute.showOctreeNodeLevel = 2;
        p.m_VisualizerPreset.ShowMacroCellMaxDensity = true;
        p.m_VisualizerPreset.MaxDensityScale = 2.0f;
        p.m_VisualizerPreset.sampling = 0.7f;
        p.m_VisualizerPreset.StepLengthBenchMark = 0.5f;
    });
    bool refreshed = false;
    MorvaneTest::CaptureLog([&] { refreshed = UpdateOctreeNodes(&s.v); });
    ASSERT_TRUE(refreshed);
    ASSERT_TRUE(s.Render());
    const double k = 0.7 / 0.5, A = 1.0 - std::pow(1.0 - 0.2, k * StepsBelow(32.0f, 48.0f, 0.7f));
    const float4 centre = s.Centre(s.Accumulation());
    EXPECT_NEAR(centre.w, A, 2e-5);
    EXPECT_NEAR(centre.x, 0.5 * A * A + (1.0 - A) * kBackground.x, 2e-5);
    EXPECT_NEAR(centre.z, 0.5 * A * A + (1.0 - A) * kBackground.z, 2e-5);
}
