/*
 * Tests MaterialTable::Initialize. It turns a ScenePreset's texture groups into four fixed arrays,
 * one per kind (scalars, colours, grey maps and colour maps), and its material groups into
 * MaterialRecords whose TextureRefs pair a kind with an index into those arrays. Groups are read
 * in order, and a repeated texture name resolves to its first entry. Maps load from absolute or
 * scene-relative paths and stay on the host when the scene's device is cpu. Per-kind and
 * material-count limits are enforced. The Table wrapper keeps the large table on the heap and
 * calls Release when it goes out of scope.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Material/MaterialTable.h"
#include "MorvaneAlgorithm/Material/MaterialTestSupport.h"
#include "support/LogCapture.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "support/TestSupport.h"

using namespace MorvaneAlgorithm;
using MaterialTest::ExpectFloat4Near;
using MaterialTest::FetchOnDevice;
using MaterialTest::WritePng;
using MorvaneTest::CapturedErrors;
using Messages = std::vector<std::string>;

namespace {

// A table on the heap (it is large), released at the end of the test as its scene
// would release it.
struct Table {
    // The unique_ptr owns the table, and operator-> and operator* let the tests use the wrapper
    // like a pointer.
    std::unique_ptr<MaterialTable> table = std::make_unique<MaterialTable>();
    // Release runs before the unique_ptr deletes the table, so maps loaded during a test are
    // freed.
    ~Table() { table->Release(); }
    MaterialTable* operator->() { return table.get(); }
    MaterialTable& operator*() { return *table; }
};

// Channel 1 with the default type makes a scalar texture, which is stored in the scalars array.
TexturePreset scalar(const std::string& name, float value) {
    TexturePreset t;
    t.name = name;
    t.channel = 1;
    t.scalarValue = value;
    return t;
}

// The default type and channel give a colour texture; the tests below expect it stored with alpha
// 1 after the three components.
TexturePreset colour(const std::string& name, float3 value) {
    TexturePreset t;
    t.name = name;
    t.colorValue = value;
    return t;
}

// Maps on channel 1 load as grey maps and maps on channel 3 as colour maps; pathType decides
// whether filePath is used as given or joined to the scene geometry path.
TexturePreset map(const std::string& name, int32_t channel, int32_t pathType, const std::string& path,
                  float scale = 1.0f) {
    TexturePreset t;
    t.name = name;
    t.type = TextureType::Map;
    t.channel = channel;
    t.pathType = pathType;
    t.filePath = path;
    t.mapAlbedoScale = scale;
    return t;
}

// A material with texture references; an empty name leaves its flag clear.
MaterialPreset material(int32_t type, const std::string& name, const std::string& diff = "",
                        const std::string& spec = "", const std::string& rough = "", const std::string& alpha = "",
                        const std::string& etaOut = "", const std::string& etaIn = "") {
    MaterialPreset m;
    m.type = type;
    m.name = name;
    m.hasDiffTex = !diff.empty();
    m.diffTexName = diff;
    m.hasSpecTex = !spec.empty();
    m.specTexName = spec;
    m.hasRoughnessTex = !rough.empty();
    m.roughnessTexName = rough;
    m.hasAlphaTex = !alpha.empty();
    m.alphaTexName = alpha;
    // The eta flag is set when either name is given, so a test can supply a single eta name and
    // still have it looked up.
    m.hasEtaTex = !etaOut.empty() || !etaIn.empty();
    m.etaOutTexName = etaOut;
    m.etaInTexName = etaIn;
    return m;
}

// Each call appends one group, so repeated calls build several groups that Initialize reads in
// order.
void addTextures(ScenePreset& s, std::vector<TexturePreset> textures) {
    s.m_TexturePresetGroups.emplace_back();
    s.m_TexturePresetGroups.back().m_TexturePresets = std::move(textures);
}

void addMaterials(ScenePreset& s, std::vector<MaterialPreset> materials) {
    s.m_MaterialPresetGroups.emplace_back();
    s.m_MaterialPresetGroups.back().m_MaterialPresets = std::move(materials);
}

// Checks the reference's kind and its index into that kind's array.
void expectRef(const TextureRef& r, int32_t kind, uint32_t index, const std::string& what) {
    EXPECT_EQ(r.kind, kind) << what;
    EXPECT_EQ(r.index, index) << what;
}

}  // namespace

TEST(MaterialTable, FreshTableIsEmptyAndAnEmptySceneInitialises) {
    Table t;
    // All five counts sum to zero, and every slot up to kMaxTexturesPerKind is zero or null, with
    // a map albedo scale of 1.
    EXPECT_EQ(t->scalarCount + t->colorCount + t->greyMapCount + t->colorMapCount + t->materialCount, 0u);
    for (unsigned i = 0; i < MaterialTable::kMaxTexturesPerKind; ++i) {
        ASSERT_EQ(t->scalars[i], 0.0f);
        ASSERT_EQ(t->colors[i].x + t->colors[i].w, 0.0f);
        ASSERT_EQ(t->greyMaps[i].texture, nullptr);
        ASSERT_EQ(t->colorMaps[i].pixels, nullptr);
        ASSERT_EQ(t->colorMaps[i].mapAlbedoScale, 1.0f);
    }
    ScenePreset scene;
    scene.m_TexturePresetGroups.emplace_back();  // an empty group changes nothing
    scene.m_MaterialPresetGroups.emplace_back();
    bool ok = false;
    // Empty groups log nothing and leave materialCount at 0.
    EXPECT_EQ(CapturedErrors([&] { ok = t->Initialize(scene); }), Messages{});
    EXPECT_TRUE(ok);
    EXPECT_EQ(t->materialCount, 0u);
}

TEST(MaterialTable, BuildsTexturesAndMaterialsInGroupOrder) {
    MorvaneTest::TempDir dir;
    WritePng(dir.file("mask.png"), 2, 1, 1, {0, 204});
    WritePng(dir.file("photo.png"), 2, 2, 3, {255, 0, 0, 0, 255, 0, 0, 0, 255, 51, 102, 153});
    ScenePreset scene;
    scene.m_SceneGeometryDefaultPath = dir.path().string();  // root of the Relative path below
    // Indices follow load order across groups within each kind: scalars rough 0 and one 1, colours
    // skin 0 and the second skin 1, grey map mask 0, colour map photo 0.
    addTextures(scene, {scalar("rough", 0.3f), colour("skin", make_float3(0.8f, 0.5f, 0.4f)),
                        map("mask", 1, PathType::Absolute, dir.file("mask.png"), 0.5f)});
    addTextures(scene, {map("photo", 3, PathType::Relative, "photo.png", 2.0f), scalar("one", 1.0f),
                        colour("skin", make_float3(0, 0, 0))});
    addMaterials(scene, {material(MaterialType::Lambertian, "a", "skin", "", "", "one"),
                         material(MaterialType::AlphaWithPhong, "b", "photo", "skin", "rough", "mask")});
    // Glasses 'g' has etaOut 'one' (scalar 1) and etaIn 'rough' (scalar 0); Metal 'm' names no
    // texture.
    addMaterials(scene, {material(MaterialType::Glasses, "g", "", "skin", "", "one", "one", "rough"),
                         material(MaterialType::Metal, "m")});

    Table t;
    bool ok = false;
    EXPECT_EQ(CapturedErrors([&] { ok = t->Initialize(scene); }), Messages{});
    ASSERT_TRUE(ok);

    EXPECT_EQ(t->scalarCount, 2u);
    EXPECT_EQ(t->scalars[0], 0.3f);
    EXPECT_EQ(t->scalars[1], 1.0f);
    EXPECT_EQ(t->colorCount, 2u);
    ExpectFloat4Near(t->colors[0], make_float4(0.8f, 0.5f, 0.4f, 1.0f), "colour 0");
    // The duplicate skin is still stored and counted as colour 1, although references go to colour
    // 0.
    ExpectFloat4Near(t->colors[1], make_float4(0, 0, 0, 1.0f), "colour 1");
    EXPECT_EQ(t->greyMapCount, 1u);
    EXPECT_EQ(t->greyMaps[0].mapAlbedoScale, 0.5f);
    EXPECT_EQ(t->greyMaps[0].width, 2u);
    EXPECT_TRUE(t->greyMaps[0].onGPU);  // the default device is "GPU"
    EXPECT_EQ(t->colorMapCount, 1u);
    EXPECT_EQ(t->colorMaps[0].mapAlbedoScale, 2.0f);
    EXPECT_EQ(t->colorMaps[0].height, 2u);

    ASSERT_EQ(t->materialCount, 4u);
    const MaterialRecord& a = t->materials[0];
    EXPECT_EQ(a.type, MaterialType::Lambertian);
    expectRef(a.diffuse, TextureKind::ConstantColor, 0, "a diffuse: the first skin wins");
    expectRef(a.alpha, TextureKind::ConstantScalar, 1, "a alpha");
    const MaterialRecord& b = t->materials[1];
    EXPECT_EQ(b.type, MaterialType::AlphaWithPhong);
    expectRef(b.diffuse, TextureKind::ColorMap, 0, "b diffuse");
    expectRef(b.specular, TextureKind::ConstantColor, 0, "b specular: same texture, same reference");
    expectRef(b.roughness, TextureKind::ConstantScalar, 0, "b roughness");
    expectRef(b.alpha, TextureKind::GreyMap, 0, "b alpha");
    // The second group's first material follows the first group's last.
    const MaterialRecord& g = t->materials[2];
    EXPECT_EQ(g.type, MaterialType::Glasses);
    expectRef(g.specular, TextureKind::ConstantColor, 0, "g specular");
    expectRef(g.etaOut, TextureKind::ConstantScalar, 1, "g etaOut");
    expectRef(g.etaIn, TextureKind::ConstantScalar, 0, "g etaIn");
    EXPECT_EQ(t->materials[3].type, MaterialType::Metal);
    // A material without an alpha texture is opaque, not cut away by whatever the
    // first scalar holds (0.3 here, 0 in a scene without scalars).
    expectRef(t->materials[3].alpha, TextureKind::Absent, 0, "m alpha");
    EXPECT_EQ(t->GetAlpha(3, float2{0.5f, 0.5f}), 1.0f);

    // The table copied byte for byte to the device reads its maps there.
    struct Reads {
        static float4 photo(const MaterialTable& m, float u, float v) {
            // Indexes colorMaps through material b's diffuse reference, so a wrong index would
            // read a different map or a null texture.
            return devTex2D<float4>(m.colorMaps[m.materials[1].diffuse.index].texture, u, v);
        }
        static float4 mask(const MaterialTable& m, float u, float v) {
            const ImageTexture& map = m.greyMaps[m.materials[1].alpha.index];
            // The test applies the albedo scale itself; the texture read returns the raw value.
            return make_float4(devTex2D<float>(map.texture, u, v) * map.mapAlbedoScale, 0, 0, 0);
        }
    };
    // In the 2 × 2 map, (0.25, 0.25) and (0.75, 0.75) are the centres of texels (0, 0) and (1, 1).
    // Those hold (255, 0, 0) and (51, 102, 153), which divided by 255 give (1, 0, 0) and (0.2,
    // 0.4, 0.6).
    const std::vector<float4> photo = FetchOnDevice(*t, {{0.25f, 0.25f}, {0.75f, 0.75f}}, Reads::photo);
    ExpectFloat4Near(photo[0], make_float4(1, 0, 0, 1), "photo texel (0, 0)");
    ExpectFloat4Near(photo[1], make_float4(0.2f, 0.4f, 0.6f, 1), "photo texel (1, 1)");
    // (0.75, 0.5) is the centre of mask texel 1, whose value is 204: 204 / 255 = 0.8, and times
    // the scale 0.5 this gives 0.4.
    const std::vector<float4> mask = FetchOnDevice(*t, {{0.75f, 0.5f}}, Reads::mask);
    EXPECT_NEAR(mask[0].x, 0.8f * 0.5f, 1e-6f);
}

TEST(MaterialTable, ScenesOnTheHostKeepMapsOffTheDevice) {
    MorvaneTest::TempDir dir;
    WritePng(dir.file("g.png"), 1, 1, 1, {7});
    ScenePreset scene;
    // With the visualizer device set to cpu, both maps keep their pixels on the host only.
    scene.m_VisualizerPreset.device = "cpu";
    addTextures(scene, {map("g", 1, PathType::Absolute, dir.file("g.png")),
                        map("c", 3, PathType::Absolute, dir.file("g.png"))});
    Table t;
    ASSERT_TRUE(t->Initialize(scene));
    // The same one-texel PNG is loaded as a grey map and as a colour map, and byte 0 is 7 in both.
    for (const ImageTexture* m : {&t->greyMaps[0], &t->colorMaps[0]}) {
        EXPECT_FALSE(m->onGPU);
        EXPECT_EQ(m->array, nullptr);
        EXPECT_EQ(m->texture, nullptr);
        ASSERT_NE(m->pixels, nullptr);
        EXPECT_EQ(m->pixels[0], 7);
    }
}

TEST(MaterialTable, EachTextureKindHoldsAtMost256) {
    MorvaneTest::TempDir dir;
    WritePng(dir.file("px.png"), 1, 1, 3, {1, 2, 3});
    const std::vector<TexturePreset> kinds = {scalar("s", 0.1f), colour("c", make_float3(1, 1, 1)),
                                              map("g", 1, PathType::Absolute, dir.file("px.png")),
                                              map("m", 3, PathType::Absolute, dir.file("px.png"))};
    // Indices 0 to 3 follow the order of the kinds vector: scalar, colour, grey map, colour map.
    auto count = [](const MaterialTable& t, size_t kind) {
        const unsigned counts[] = {t.scalarCount, t.colorCount, t.greyMapCount, t.colorMapCount};
        return counts[kind];
    };
    for (size_t kind = 0; kind < kinds.size(); ++kind) {
        ScenePreset scene;
        scene.m_VisualizerPreset.device = "CPU";  // maps on the host keep this quick
        // 256 of this kind, together with one of every other kind, load.
        std::vector<TexturePreset> textures(256, kinds[kind]);
        // One of each other kind is added to show that one kind's limit does not count textures of
        // the other kinds.
        for (size_t other = 0; other < kinds.size(); ++other)
            if (other != kind) textures.push_back(kinds[other]);
        addTextures(scene, textures);
        {
            Table t;
            bool ok = false;
            EXPECT_EQ(CapturedErrors([&] { ok = t->Initialize(scene); }), Messages{}) << kind;
            EXPECT_TRUE(ok) << kind;
            EXPECT_EQ(count(*t, kind), 256u) << kind;
        }
        // The 257th, in a later group, fails before it is stored.
        addTextures(scene, {kinds[kind]});
        Table t;
        bool ok = true;
        EXPECT_EQ(CapturedErrors([&] { ok = t->Initialize(scene); }),
                  Messages{"The number of such textures has exceeded the maximum quantity"})
            << kind;
        EXPECT_FALSE(ok) << kind;
        EXPECT_EQ(count(*t, kind), 256u) << kind;
    }
}

TEST(MaterialTable, AtMost128MaterialsCheckedBeforeAnyIsStored) {
    ScenePreset scene;
    addTextures(scene, {scalar("one", 1.0f)});
    // 64 + 64 materials across two groups reach the limit of 128 exactly, and the second group's
    // records start at index 64.
    addMaterials(scene, std::vector<MaterialPreset>(64, material(MaterialType::Metal, "first")));
    addMaterials(scene,
                 std::vector<MaterialPreset>(64, material(MaterialType::Mirror, "second", "", "one", "", "one")));
    {
        Table t;
        ASSERT_TRUE(t->Initialize(scene));
        EXPECT_EQ(t->materialCount, 128u);
        EXPECT_EQ(t->materials[63].type, MaterialType::Metal);
        EXPECT_EQ(t->materials[64].type, MaterialType::Mirror);
        // Specular 'one' resolves to scalar 0, the only scalar.
        expectRef(t->materials[127].specular, TextureKind::ConstantScalar, 0, "last material");
    }
    // One more material in the second group brings the total to 129.
    scene.m_MaterialPresetGroups[1].m_MaterialPresets.push_back(material(MaterialType::Metal, "third"));
    Table t;
    bool ok = true;
    // A total of 129 is rejected with a single message, and Initialize returns false.
    EXPECT_EQ(CapturedErrors([&] { ok = t->Initialize(scene); }),
              Messages{"The system currently does not support defining so many material"});
    EXPECT_FALSE(ok);
    EXPECT_EQ(t->materialCount, 0u);
    EXPECT_EQ(t->materials[0].type, MaterialType::Lambertian);  // nothing stored
    EXPECT_EQ(t->scalarCount, 1u);                              // the textures before stay
}

TEST(MaterialTable, InitializeFailures) {
    struct Case {
        const char* what;
        std::vector<TexturePreset> textures;
        std::vector<MaterialPreset> materials;
        Messages errors;
    };
    // A scalar on channel 2 and a map on channel 0 are both rejected by the channel check.
    TexturePreset channel2 = scalar("two", 1.0f);
    channel2.channel = 2;
    TexturePreset channel0Map = map("m", 0, PathType::Absolute, "x.png");
    const std::vector<TexturePreset> basic = {scalar("one", 1.0f), colour("skin", make_float3(1, 1, 1))};
    // Each case lacks one texture its type needs, names an unknown texture, or lists types that
    // need no texture. An empty error list means Initialize must succeed.
    const Case cases[] = {
        {"texture of channel 2", {channel2}, {}, {"The type and channel of the material do not meet the requirements"}},
        {"map of channel 0", {channel0Map}, {}, {"The type and channel of the material do not meet the requirements"}},
        {"Glasses without eta",
         basic,
         {material(MaterialType::Glasses, "g", "", "skin", "", "one")},
         {"The texture contained in Glasses material is insufficient"}},
        {"Lambertian without alpha",
         basic,
         {material(MaterialType::Lambertian, "l", "skin")},
         {"The texture contained in Lambertian material is insufficient"}},
        {"AlphaWithPhong without roughness",
         basic,
         {material(MaterialType::AlphaWithPhong, "p", "skin", "skin", "", "one")},
         {"The texture contained in AlphaWithPhong material is insufficient"}},
        {"Mirror without specular",
         basic,
         {material(MaterialType::Mirror, "r", "", "", "", "one")},
         {"The texture contained in Mirror material is insufficient"}},
        {"DifSpecMixed without diffuse",
         basic,
         {material(MaterialType::DifSpecMixed, "x", "", "skin", "", "one")},
         {"The texture contained in DifSpecMixed material is insufficient"}},
        {"unknown material type", basic, {material(9, "u", "skin", "", "", "one")}, {"Unknown material type"}},
        {"types without a texture check",
         basic,
         {material(MaterialType::Metal, "1"), material(MaterialType::Plastics, "2"),
          material(MaterialType::FrostedGlass, "3"), material(MaterialType::Color, "4")},
         {}},
        {"unknown diffuse name, compared with case",
         basic,
         {material(MaterialType::Lambertian, "l", "Skin", "", "", "one")},
         {"There is no such texture name: Skin"}},
        {"unknown metallic name",
         basic,
         {[] {
             // hasMetallicTex is set directly because the material helper takes no metallic
             // argument.
             MaterialPreset m = material(MaterialType::Metal, "m");
             m.hasMetallicTex = true;
             m.metallicTexName = "chrome";
             return m;
         }()},
         {"There is no such texture name: chrome"}},
        {"unknown eta name",
         basic,
         {material(MaterialType::Glasses, "g", "", "skin", "", "one", "one", "vacuum")},
         {"There is no such texture name: vacuum"}},
        {"flag set with an empty name",
         basic,
         {material(MaterialType::Lambertian, "l", "skin", "", "", "one"),
          [] {
              MaterialPreset m = material(MaterialType::Metal, "m");
              m.hasSpecTex = true;  // the empty name is no texture
              return m;
          }()},
         {"There is no such texture name: "}},
    };
    for (const Case& c : cases) {
        ScenePreset scene;
        addTextures(scene, c.textures);
        addMaterials(scene, c.materials);
        Table t;
        // ok starts as the opposite of the expected result, so a value that Initialize never wrote
        // would fail the check.
        bool ok = !c.errors.empty();
        EXPECT_EQ(CapturedErrors([&] { ok = t->Initialize(scene); }), c.errors) << c.what;
        EXPECT_EQ(ok, c.errors.empty()) << c.what;
    }
}

TEST(MaterialTable, MapThatFailsToLoadKeepsItsSlot) {
    MorvaneTest::TempDir dir;
    WritePng(dir.file("ok.png"), 1, 1, 3, {10, 20, 30});
    ScenePreset scene;
    addTextures(scene, {map("lost", 3, PathType::Absolute, dir.file("missing.png")),
                        map("found", 3, PathType::Absolute, dir.file("ok.png"))});
    // 'lost' is colour map 0 and 'found' is colour map 1; the failed load is logged, but
    // Initialize still returns true.
    addMaterials(scene, {material(MaterialType::Lambertian, "l", "lost", "", "", "found")});
    Table t;
    bool ok = false;
    const Messages errors = CapturedErrors([&] { ok = t->Initialize(scene); });
    EXPECT_TRUE(ok);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), "Image loading error");
    // The failed map keeps its slot, so later indices do not shift and references stay as
    // numbered.
    EXPECT_EQ(t->colorMapCount, 2u);
    expectRef(t->materials[0].diffuse, TextureKind::ColorMap, 0, "lost map");
    expectRef(t->materials[0].alpha, TextureKind::ColorMap, 1, "found map");
    EXPECT_EQ(t->colorMaps[0].texture, nullptr);  // reads zeros on the device
    EXPECT_NE(t->colorMaps[1].texture, nullptr);
}

TEST(MaterialTable, ReleaseFreesEveryLoadedMapAndKeepsTheCounts) {
    MorvaneTest::TempDir dir;
    WritePng(dir.file("g.png"), 2, 2, 1, {1, 2, 3, 4});
    ScenePreset scene;
    addTextures(scene,
                {map("g", 1, PathType::Absolute, dir.file("g.png")), map("c", 3, PathType::Absolute, dir.file("g.png")),
                 map("c2", 3, PathType::Absolute, dir.file("g.png"))});
    Table t;
    ASSERT_TRUE(t->Initialize(scene));
    // Pointers to the three slots are kept because Release clears them in place.
    const std::vector<const ImageTexture*> maps = {&t->greyMaps[0], &t->colorMaps[0], &t->colorMaps[1]};
    std::vector<DevTextureObject> textures;
    for (const ImageTexture* m : maps) textures.push_back(m->texture);
    t->Release();
    for (size_t i = 0; i < maps.size(); ++i) {
        EXPECT_EQ(maps[i]->pixels, nullptr) << i;
        EXPECT_EQ(maps[i]->array, nullptr) << i;
        // Destroying a saved handle a second time returns InvalidResourceHandle, which shows that
        // Release already destroyed it.
        EXPECT_EQ(devDestroyTextureObject(textures[i]), DevError::InvalidResourceHandle) << i;
    }
    // Reads the last device error left by those calls; its value is not checked.
    devGetLastError();
    // Release frees the storage but keeps greyMapCount and colorMapCount.
    EXPECT_EQ(t->greyMapCount, 1u);
    EXPECT_EQ(t->colorMapCount, 2u);
    // A second Release over maps that are already cleared logs nothing.
    EXPECT_EQ(CapturedErrors([&] { t->Release(); }), Messages{});
}
