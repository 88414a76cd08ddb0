#pragma once
// Hand-made shape containers and material tables for the mesh queries and the
// mesh materials: trees built on the device from primitive lists, with their
// instances and aggregates, released at the end of the test.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Material/MaterialTable.h"
#include "MorvaneAlgorithm/Shape/Primitive.h"
#include "MorvaneAlgorithm/Shape/ShapeContainer.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Utility/Transform.h"
#include "support/LogCapture.h"
#include "MorvaneAlgorithm/Shape/ShapeTestSupport.h"

namespace MeshTest {

using namespace MorvaneAlgorithm;

// A flat triangle (face normal at every corner) with one texture coordinate at all
// three corners.
inline std::shared_ptr<Primitive> Tri(float3 p0, float3 p1, float3 p2, int32_t material = 0, float2 uv = {0, 0}) {
    auto t = ShapeTest::MakeTriangle(p0, p1, p2, material);
    auto& record = static_cast<TrianglePrimitive&>(*t).record;
    record.uv0 = record.uv1 = record.uv2 = uv;
    return t;
}

inline PrimitiveList Square(float x0, float x1, float y0, float y1, float z, int32_t material = 0,
                            float2 uv = {0, 0}) {
    return {Tri({x0, y0, z}, {x1, y0, z}, {x1, y1, z}, material, uv),
            Tri({x0, y0, z}, {x1, y1, z}, {x0, y1, z}, material, uv)};
}

inline std::shared_ptr<Primitive> Ball(float3 c, float r, int32_t material = 0) {
    return ShapeTest::MakeSphere(c, r, material);
}

// Adds one tree over `list`, built on the device and drawn at each of
// `instances`, to `c` as a new aggregate; returns the aggregate's index.
inline int AddShape(ShapeContainer& c, PrimitiveList list, std::vector<Transform> instances = {Transform()},
                    int32_t edgeMode = MeshEdgeMode::OnlyMesh, float3 edgeColor = {1, 1, 1}) {
    c.isGPU = true;
    const uint32_t k = c.treeCount++;
    BVHTree& tree = c.trees[k];
    const int32_t kind = list.front()->Kind();
    bool ok = false;
    MorvaneTest::CaptureLog([&] { ok = tree.Build(list, kind, true); });
    EXPECT_TRUE(ok);
    tree.instanceCount = static_cast<int32_t>(instances.size());
    for (size_t j = 0; j < instances.size(); ++j) {
        tree.instances[j] = instances[j];
        tree.instanceInverses[j] = instances[j].Inverted();
    }
    Aggregate& a = c.aggregates[c.aggregateCount++];
    a.treeIndex = static_cast<int32_t>(k);
    a.edgeMode = edgeMode;
    a.edgeColor = edgeColor;
    a.show = true;
    return static_cast<int>(c.aggregateCount - 1);
}

// A shape container on the heap (it is large), released at the end of the test.
struct Shapes {
    std::unique_ptr<ShapeContainer> c = std::make_unique<ShapeContainer>();
    Shapes() = default;
    ~Shapes() { c->Release(); }
    Shapes(const Shapes&) = delete;
    Shapes& operator=(const Shapes&) = delete;

    int Add(PrimitiveList list, std::vector<Transform> instances = {Transform()},
            int32_t edgeMode = MeshEdgeMode::OnlyMesh, float3 edgeColor = {1, 1, 1}) {
        return AddShape(*c, std::move(list), std::move(instances), edgeMode, edgeColor);
    }
    const ShapeContainer& operator*() const { return *c; }
};

// Appends a scalar or colour constant to a material table; its reference.
inline TextureRef AddScalar(MaterialTable& t, float s) {
    t.scalars[t.scalarCount] = s;
    return TextureRef{TextureKind::ConstantScalar, t.scalarCount++};
}
inline TextureRef AddColour(MaterialTable& t, float3 c) {
    t.colors[t.colorCount] = make_float4(c, 1.0f);
    return TextureRef{TextureKind::ConstantColor, t.colorCount++};
}

// Appends a material of type `type` with the constant scalar alpha `alpha`,
// constant colours kd and ks, roughness 0.5 and indices of refraction 1 (outside)
// and 1.5 (inside); its index.
inline int32_t AddMaterial(MaterialTable& t, int32_t type, float alpha = 1.0f, float3 kd = {0.5f, 0.5f, 0.5f},
                           float3 ks = {1, 1, 1}) {
    MaterialRecord r{};
    r.type = type;
    r.diffuse = AddColour(t, kd);
    r.specular = AddColour(t, ks);
    r.roughness = AddScalar(t, 0.5f);
    r.metallic = AddScalar(t, 0.0f);
    r.alpha = AddScalar(t, alpha);
    r.etaOut = AddScalar(t, 1.0f);
    r.etaIn = AddScalar(t, 1.5f);
    t.materials[t.materialCount] = r;
    return static_cast<int32_t>(t.materialCount++);
}

// A material table on the heap, released at the end of the test.
struct Materials {
    std::unique_ptr<MaterialTable> t = std::make_unique<MaterialTable>();
    ~Materials() { t->Release(); }
    Materials(const Materials&) = delete;
    Materials& operator=(const Materials&) = delete;
    Materials() = default;

    TextureRef Scalar(float s) { return AddScalar(*t, s); }
    TextureRef Colour(float3 c) { return AddColour(*t, c); }
    int32_t Add(int32_t type, float alpha = 1.0f, float3 kd = {0.5f, 0.5f, 0.5f}, float3 ks = {1, 1, 1}) {
        return AddMaterial(*t, type, alpha, kd, ks);
    }
    MaterialRecord& operator[](int32_t i) { return t->materials[i]; }
    const MaterialTable& operator*() const { return *t; }
};

}  // namespace MeshTest
