// The demo data: the written files read back through the program's own readers,
// the phantom's anatomy, the committed transfer function that colours its labels,
// repeatable output, and a folder that cannot be made.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <utility>
#include <cmath>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/DataMapper/CLTF.h"
#include "MorvaneAlgorithm/Device/VectorMath.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Shape/Primitive.h"
#include "MorvaneAlgorithm/Utility/ImageFiles.h"
#include "MorvaneAlgorithm/Volume/VolumeInfoFile.h"
#include "MorvaneGUI/Main/DemoAssets.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace MorvaneGUI;
using namespace MorvaneAlgorithm;
using MorvaneTest::ReadFile;
using MorvaneTest::TempDir;

namespace {

const char* const kAllFiles[] = {kDemoEnvironmentMap, kPresetEnvironmentMap, kDemoHeadInfo, kDemoHeadIntensity,
                                 kDemoHeadMask, kDemoHeadMesh};

}  // namespace

TEST(DemoAssets, WrittenFilesReadBackThroughTheProgramsReaders) {
    TempDir dir;
    ASSERT_TRUE(WriteDemoAssets(dir.path().string()));

    // The head description names both raw files, at the phantom's size.
    std::vector<VolumeFile> files;
    float3 spacing{0, 0, 0};
    ASSERT_TRUE(readVolumeInfoFile(dir.file(kDemoHeadInfo), files, spacing));
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].volumeType, VolumeType::Intensity);
    EXPECT_EQ(files[0].dataFormat, DataFormat::Short);
    EXPECT_EQ(files[1].volumeType, VolumeType::Mask1);
    EXPECT_EQ(files[1].dataFormat, DataFormat::UChar);
    EXPECT_EQ(files[1].interpolation, InterpolationType::Nearest);
    for (const VolumeFile& file : files) {
        EXPECT_EQ(file.resolution.x, kDemoHeadResolution.x);
        EXPECT_EQ(file.resolution.y, kDemoHeadResolution.y);
        EXPECT_EQ(file.resolution.z, kDemoHeadResolution.z);
    }
    EXPECT_FLOAT_EQ(spacing.x, kDemoHeadSpacing);
    EXPECT_FLOAT_EQ(spacing.z, kDemoHeadSpacing);
    const size_t voxels = size_t{kDemoHeadResolution.x} * kDemoHeadResolution.y * kDemoHeadResolution.z;
    EXPECT_EQ(ReadFile(files[0].filePath).size(), voxels * 2);
    EXPECT_EQ(ReadFile(files[1].filePath).size(), voxels);

    // Dropping the description on a view reloads the whole volume.
    MedicalVolumeDataPreset block;
    block.ReloadPath = dir.file(kDemoHeadInfo);
    bool fullReload = false;
    ASSERT_TRUE(block.PrepareReload(fullReload));
    EXPECT_TRUE(fullReload);
    EXPECT_TRUE(block.ChannelFiles[VolumeType::Mask1].present);

    // Both environment maps decode to the generated radiance (RGBE keeps about
    // 1% of each value).
    const std::vector<float> expected = GenerateEnvironmentMap(kEnvironmentMapWidth, kEnvironmentMapHeight);
    for (const char* map : {kDemoEnvironmentMap, kPresetEnvironmentMap}) {
        SCOPED_TRACE(map);
        unsigned width = 0, height = 0;
        const auto pixels = LoadHdrImageRGBA32F(dir.file(map), width, height, 8192, 8192);
        ASSERT_NE(pixels, nullptr);
        ASSERT_EQ(width, unsigned(kEnvironmentMapWidth));
        ASSERT_EQ(height, unsigned(kEnvironmentMapHeight));
        float brightest = 0.0f;
        for (size_t i = 0; i < size_t{width} * height; i += 97) {
            EXPECT_NEAR(pixels[i].x, expected[i * 3], 0.01f * expected[i * 3] + 1e-3f) << i;
            EXPECT_NEAR(pixels[i].z, expected[i * 3 + 2], 0.01f * expected[i * 3 + 2] + 1e-3f) << i;
            brightest = std::max(brightest, pixels[i].y);
        }
        // Windows and lamps light the scene: far above the walls' radiance.
        EXPECT_GT(brightest, 10.0f);
    }
}

TEST(DemoAssets, OutputIsTheSameOnEveryRun) {
    TempDir first, second;
    ASSERT_TRUE(WriteDemoAssets(first.path().string()));
    ASSERT_TRUE(WriteDemoAssets(second.path().string()));
    for (const char* file : kAllFiles) {
        const std::string bytes = ReadFile(first.file(file));
        EXPECT_FALSE(bytes.empty()) << file;
        EXPECT_TRUE(bytes == ReadFile(second.file(file))) << file;
    }
}

// Walking down the middle of the head from above the crown meets scalp, skull,
// fluid, brain and back out through the neck; every label occurs, and the
// intensity of every voxel is its label's value within the noise.
TEST(DemoAssets, PhantomHasAHeadsLayersAndEveryLabel) {
    const uint3 r = kDemoHeadResolution;
    const HeadPhantom head = GenerateHeadPhantom(r);
    ASSERT_EQ(head.labels.size(), size_t{r.x} * r.y * r.z);

    std::array<size_t, kHeadLabelMax + 1> counts{};
    for (size_t i = 0; i < head.labels.size(); ++i) {
        const uint8_t label = head.labels[i];
        ASSERT_LE(label, kHeadLabelMax);
        ++counts[label];
        const int expected = kHeadIntensity[label];
        ASSERT_LE(std::abs(head.intensity[i] - expected), label == kLabelBrain ? 12 : 4) << i;
    }
    for (int label = 0; label <= kHeadLabelMax; ++label) EXPECT_GT(counts[label], 0u) << label;
    EXPECT_GT(counts[kLabelBrain], counts[kLabelSkull]);

    // The labels met from the top of the box down through its centre, without repeats.
    std::vector<uint8_t> walk;
    const unsigned x = r.x / 2, z = r.z / 2;
    for (unsigned y = 0; y < r.y; ++y) {
        const uint8_t label = head.labels[x + r.x * (y + size_t{r.y} * z)];
        if (walk.empty() || walk.back() != label) walk.push_back(label);
    }
    ASSERT_GE(walk.size(), 5u);
    const std::vector<uint8_t> top(walk.begin(), walk.begin() + 5);
    EXPECT_EQ(top, (std::vector<uint8_t>{kLabelBackground, kLabelSoftTissue, kLabelSkull, kLabelCsf, kLabelBrain}));
    EXPECT_EQ(walk.back(), kLabelSoftTissue) << "the neck reaches the bottom of the box";

    // The face is at the front (small z): the eyes lie in the front half.
    EXPECT_EQ(HeadLabelAt(0.27f, 0.28f, -0.68f), kLabelEye);
    EXPECT_NE(HeadLabelAt(0.27f, 0.28f, 0.68f), kLabelEye);
}

// The skin field is the phantom's outline: negative exactly where the phantom has
// a label other than the background (away from the surface itself and from the
// flat cut of the neck at the bottom of the box).
TEST(DemoAssets, SkinFieldIsNegativeInsideThePhantomOnly) {
    int inside = 0;
    for (int k = 0; k < 64; ++k) {
        for (int j = 0; j < 64; ++j) {
            for (int i = 0; i < 64; ++i) {
                const float x = (i + 0.5f) / 32.0f - 1.0f, y = (j + 0.5f) / 32.0f - 1.0f, z = (k + 0.5f) / 32.0f - 1.0f;
                const float field = HeadSkinField(x, y, z);
                if (std::fabs(field) < 0.01f || y > 0.96f) continue;
                const bool labelled = HeadLabelAt(x, y, z) != kLabelBackground;
                ASSERT_EQ(field < 0.0f, labelled) << x << ", " << y << ", " << z << ": " << field;
                inside += labelled ? 1 : 0;
            }
        }
    }
    EXPECT_GT(inside, 64 * 64 * 64 / 5);
}

// The skin mesh is a closed surface (every edge of a triangle is walked the other
// way by a neighbour, so it is also consistently oriented), lies on the zero of
// the field, has its normals pointing out of the head, stands upright (the crown
// at the top, the neck's cut at the bottom), and its written file reads back
// through the scene's mesh loader with every triangle.
TEST(DemoAssets, SkinMeshIsTheClosedSurfaceOfTheHead) {
    const unsigned cells = 64;
    const ModelMesh mesh = GenerateHeadSkinMesh(cells);
    ASSERT_GT(mesh.vertices.size(), 1000u);
    ASSERT_EQ(mesh.indices.size() % 3, 0u);
    std::map<std::pair<uint32_t, uint32_t>, int> edges;
    for (size_t t = 0; t < mesh.indices.size(); t += 3) {
        for (int e = 0; e < 3; ++e) ++edges[{mesh.indices[t + e], mesh.indices[t + (e + 1) % 3]}];
    }
    for (const auto& [edge, count] : edges) {
        const auto reverse = edges.find({edge.second, edge.first});
        ASSERT_NE(reverse, edges.end()) << edge.first << " -> " << edge.second << " has no neighbour";
        ASSERT_EQ(reverse->second, count) << edge.first << " -> " << edge.second;
    }

    // Mesh axes: y up, so the phantom's field is read at (x, −y, z).
    const float cell = 2.0f / float(cells);
    float top = -1.0f, bottom = 1.0f;
    size_t outward = 0;
    for (const ModelVertex& v : mesh.vertices) {
        const float3 p = v.position, n = v.normal;
        ASSERT_LT(std::fabs(HeadSkinField(p.x, -p.y, p.z)), cell) << p.x << ", " << p.y << ", " << p.z;
        const float step = 0.5f * cell;
        if (HeadSkinField(p.x + step * n.x, -(p.y + step * n.y), p.z + step * n.z) > 0.0f &&
            HeadSkinField(p.x - step * n.x, -(p.y - step * n.y), p.z - step * n.z) < 0.0f) {
            ++outward;
        }
        top = std::max(top, p.y);
        bottom = std::min(bottom, p.y);
    }
    EXPECT_GT(outward, mesh.vertices.size() * 99 / 100);
    // Counter-clockwise seen from outside: each triangle's own normal agrees with
    // its vertices' normals.
    size_t counterClockwise = 0;
    for (size_t t = 0; t < mesh.indices.size(); t += 3) {
        const ModelVertex& a = mesh.vertices[mesh.indices[t]];
        const float3 ab = mesh.vertices[mesh.indices[t + 1]].position - a.position;
        const float3 ac = mesh.vertices[mesh.indices[t + 2]].position - a.position;
        if (dot(cross(ab, ac), a.normal) > 0.0f) ++counterClockwise;
    }
    EXPECT_GT(counterClockwise, mesh.indices.size() / 3 * 99 / 100);
    EXPECT_NEAR(top, 0.68f, cell) << "the crown";
    EXPECT_NEAR(bottom, -0.97f, cell) << "the neck's cut";
    // The nose points to −z: the front of the head.
    const auto front =
        std::min_element(mesh.vertices.begin(), mesh.vertices.end(),
                         [](const ModelVertex& a, const ModelVertex& b) { return a.position.z < b.position.z; });
    EXPECT_LT(std::fabs(front->position.x), cell);
    EXPECT_LT(front->position.z, -0.85f);

    TempDir dir;
    ASSERT_TRUE(WriteDemoAssets(dir.path().string()));
    PrimitiveList triangles;
    MorvaneTest::CaptureLog([&] { ASSERT_TRUE(LoadTriangles(dir.file(kDemoHeadMesh), triangles, Transform(), 0)); });
    EXPECT_EQ(triangles.size() * 3, GenerateHeadSkinMesh(kDemoHeadMeshCells).indices.size());
}

// The committed transfer function: one Mask1 function that the scene check
// accepts, whose tables read each label's own look at the label's normalised
// position (the mask runs 0..kHeadLabelMax, so label i sits at i / kHeadLabelMax).
TEST(DemoAssets, CommittedTransferFunctionColoursEachLabel) {
    ScenePreset preset;
    ASSERT_TRUE(preset.LoadDataMapperText("Resources/Preset/brain-mask-tf.txt"));
    CltfManagerPreset& manager = preset.m_DataMapperPreset.m_CltfManagerPreset;
    ASSERT_EQ(manager.m_SLTF_Preset.size(), 1u);
    EXPECT_EQ(manager.m_SLTF_Preset[0].volumeType, VolumeType::Mask1);
    const std::vector<std::string> errors = MorvaneTest::CapturedErrors([&] { EXPECT_TRUE(manager.Inspect()); });
    EXPECT_TRUE(errors.empty());

    CLTF cltf;
    ASSERT_TRUE(cltf.Initialize(preset));
    ASSERT_TRUE(cltf.channelPresent[VolumeType::Mask1]);
    const SLTF& slot = cltf.sltf[VolumeType::Mask1];
    ASSERT_NE(slot.table[SltfTable::Opacity].scalar, nullptr);

    struct Look {
        uint8_t label;
        float minOpacity, maxOpacity;
    };
    const Look looks[] = {
        {kLabelBackground, 0.0f, 0.0f}, {kLabelSoftTissue, 0.01f, 0.1f}, {kLabelSkull, 0.1f, 0.5f},
        {kLabelCsf, 0.0f, 0.0f},        {kLabelBrain, 1.0f, 1.0f},       {kLabelEye, 0.3f, 0.9f},
    };
    for (const Look& look : looks) {
        // The texels that a linear fetch at the label's position blends.
        const float position = float(look.label) / float(kHeadLabelMax);
        const float texel = position * float(slot.tableSize) - 0.5f;
        const int low = std::max(0, int(std::floor(texel)));
        const int high = std::min(slot.tableSize - 1, low + 1);
        for (int entry : {low, high}) {
            const float opacity = slot.table[SltfTable::Opacity].scalar[entry];
            EXPECT_GE(opacity, look.minOpacity) << "label " << int(look.label) << " entry " << entry;
            EXPECT_LE(opacity, look.maxOpacity) << "label " << int(look.label) << " entry " << entry;
        }
    }
    // The brain is pink: more red than green or blue.
    const float4 brain = slot.table[SltfTable::Diffuse].color[int(0.8f * float(slot.tableSize))];
    EXPECT_GT(brain.x, brain.y + 0.2f);
    cltf.Release();
}

TEST(DemoAssets, FolderThatCannotBeMadeFailsWithAMessage) {
    TempDir dir;
    // A file where the first folder should go.
    MorvaneTest::WriteFile(dir.file("SceneGeometry-Demo"), "x");
    bool ok = true;
    const MorvaneTest::CapturedLog log = MorvaneTest::CaptureLog([&] { ok = WriteDemoAssets(dir.path().string()); });
    EXPECT_FALSE(ok);
    EXPECT_NE(log.text.find("Cannot create the folder"), std::string::npos) << log.text;
}
