#pragma once
// The shape primitives the mesh renderers see: triangles and spheres kept by value
// in flat arrays (one per bounding-volume hierarchy), and the aggregate records
// through which the shape container tells the renderers which hierarchy to draw
// and how. Triangle, Sphere and Aggregate are plain records: the arrays and the
// container are copied byte for byte to the device, so they carry no virtual-table
// pointer.
//
// While a hierarchy is being built, its input is a list of shared pointers to the
// abstract Primitive, whose one virtual operation is WorldBound. The concrete
// holders (TrianglePrimitive, SpherePrimitive) wrap a plain record; the build
// copies the records out of them into the hierarchy's flat array.
//
// LoadTriangles reads one model file and appends one placed triangle per face.
// Log lines name the source "MorvaneAlgorithm/Shape/Primitive".
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "MorvaneAlgorithm/Device/HostDevice.h"
#include "MorvaneAlgorithm/Device/VectorMath.h"
#include "MorvaneAlgorithm/Device/VectorTypes.h"
#include "MorvaneAlgorithm/Shape/Bounds3.h"
#include "MorvaneAlgorithm/Utility/Transform.h"

struct aiMesh;
struct aiNode;
struct aiScene;

namespace MorvaneAlgorithm {

// Kinds of primitive of one hierarchy (its primType).
struct PrimitiveKind {
    enum : int32_t { Sphere = 0, Triangle = 1 };
};

struct Triangle {
    int32_t materialIndex = 0;
    float3 p0{0.0f, 0.0f, 0.0f};  // vertices in the mesh group's space
    float3 p1{0.0f, 0.0f, 0.0f};
    float3 p2{0.0f, 0.0f, 0.0f};
    float3 normal0{0.0f, 0.0f, 0.0f};  // vertex normals, placed with the vertices, not renormalised
    float3 normal1{0.0f, 0.0f, 0.0f};
    float3 normal2{0.0f, 0.0f, 0.0f};
    float2 uv0{0.0f, 0.0f};
    float2 uv1{0.0f, 0.0f};
    float2 uv2{0.0f, 0.0f};

    MV_HOST_DEVICE Bounds3 WorldBound() const { return Union(Union(Union(Bounds3(), p0), p1), p2); }
};

struct Sphere {
    int32_t materialIndex = 0;
    float3 center{0.0f, 0.0f, 0.0f};  // in the sphere group's space
    float radius = 1.0f;

    // A negative radius gives the same box as its magnitude.
    MV_HOST_DEVICE Bounds3 WorldBound() const {
        const float3 a = center - radius;
        const float3 b = center + radius;
        return Bounds3(fminf(a, b), fmaxf(a, b));
    }
};

// Mesh edge display of an aggregate.
struct MeshEdgeMode {
    enum : int32_t { OnlyMesh = 0, OnlyEdge = 1, MeshAndEdge = 2 };
};

// One drawable entry of the shape container: a hierarchy with all its instances.
struct Aggregate {
    Bounds3 bounds;          // box of the hierarchy's root, before instance transforms
    int32_t treeIndex = 0;   // the hierarchy in the container's tree array
    int32_t edgeMode = MeshEdgeMode::OnlyMesh;
    float3 edgeColor{1.0f, 1.0f, 1.0f};
    bool show = true;

    MV_HOST_DEVICE Bounds3 WorldBound() const { return bounds; }
};

static_assert(std::is_trivially_copyable_v<Triangle>);
static_assert(std::is_trivially_copyable_v<Sphere>);
static_assert(std::is_trivially_copyable_v<Aggregate>);

// Build-time view of a primitive. Created as a shared pointer of a concrete holder
// and released through it, so the destructor need not be virtual; it is protected
// so that nobody deletes through the base.
class Primitive {
public:
    virtual Bounds3 WorldBound() const = 0;
    // The PrimitiveKind of the held record.
    int32_t Kind() const { return m_Kind; }

protected:
    explicit Primitive(int32_t kind) : m_Kind(kind) {}
    Primitive(const Primitive&) = default;
    Primitive& operator=(const Primitive&) = default;
    ~Primitive() = default;

private:
    int32_t m_Kind;
};

template <typename Record, int32_t KindValue>
class PrimitiveHolder final : public Primitive {
public:
    PrimitiveHolder() : Primitive(KindValue) {}
    explicit PrimitiveHolder(const Record& r) : Primitive(KindValue), record(r) {}
    Bounds3 WorldBound() const override { return record.WorldBound(); }

    Record record;
};

using TrianglePrimitive = PrimitiveHolder<Triangle, PrimitiveKind::Triangle>;
using SpherePrimitive = PrimitiveHolder<Sphere, PrimitiveKind::Sphere>;

using PrimitiveList = std::vector<std::shared_ptr<Primitive>>;

// Reads the model file at `path` (already resolved) with triangulation and smooth
// normals, and appends one Triangle per triangular face of every mesh, walking the
// node tree depth first (a node's meshes, then its children). Node transformations
// are ignored: `transform` alone places the vertices (as points) and the normals
// (by the inverse transpose, not renormalised). Faces of fewer than three indices
// (points and lines) are skipped; a mesh without normals gets zero normals, one
// without a first texture-coordinate channel uv (0, 0). Logs
// "faceCount in obj: [N]" with the number appended and returns true; an unreadable
// or incomplete file logs the importer's text and returns false with `primitives`
// unchanged.
bool LoadTriangles(std::string path, PrimitiveList& primitives, const Transform& transform, int32_t materialIndex);

// The two steps of LoadTriangles: one node with its subtree, and one mesh.
void ProcessAssimpNode(const aiNode* node, const aiScene* scene, PrimitiveList& primitives,
                       const Transform& transform, int32_t materialIndex);
void ProcessAssimpMesh(const aiMesh* mesh, const aiScene* scene, PrimitiveList& primitives,
                       const Transform& transform, int32_t materialIndex);

}  // namespace MorvaneAlgorithm
