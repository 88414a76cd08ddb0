#pragma once
// A bounding-volume hierarchy over the primitives of one mesh group or of the
// sphere group, flattened into fixed-size nodes, with the primitives by value in
// leaf order and the group's instance transforms.
//
// Build: a top-down median split. At every node the primitives are split at the
// median of their centroids along the axis on which the centroids spread widest
// (ties go to the later axis), down to leaves of one primitive; primitives whose
// centroids coincide stay together in one leaf, in input order, split in halves
// by input order while a leaf would hold more than 65535 (the width of a node's
// count). Centroids that tie on the split axis are ranked by input order, so the
// tree is fixed by the input alone. The upper half of a node is ordered first, so
// a second child's primitives precede its first child's in the primitive array.
// Large ranges are split by all threads and independent halves side by side; the
// result is exactly the one-thread result.
//
// Layout: node 0 is the root; an interior node at index i has its first child at
// i + 1 and its second child at secondChildOffset; a leaf's primitives are the
// nPrimitives entries from primitivesOffset. The depth is at most about
// log2(primitive count) + 2, far below the 64 entries of a traversal stack.
//
// For the device walk the build also derives, when it copies the tree to the
// device, a wide form of the same hierarchy (WideBVHNode): each wide node holds
// the boxes of up to sixteen nodes at most four levels below a binary node, so a
// walk takes a quarter as many dependent steps and tests sixteen boxes at once,
// with small subtrees at the bottom as leaf groups; and, for triangles, the
// vertices and material index in leaf order (TriangleVertices), so that a
// triangle test reads 40 bytes instead of the whole record, and the leaf boxes of
// the leaf groups (LeafBoxBlock). All are read-only copies of what the binary nodes and the
// triangle array hold, with the groups' leaf paths.
//
// The tree sits in the scene object, which is copied byte for byte to the device,
// so it is trivially copyable and has no destructor: its owner calls Release. On
// the device the host arrays are meaningless; the device arrays and the plain
// values (primType, primCount, instances, instanceCount) are valid.
//
// Log lines name the source "MorvaneAlgorithm/Shape/bvhTree".
#include <cstdint>
#include <type_traits>

#include "MorvaneAlgorithm/Shape/Bounds3.h"
#include "MorvaneAlgorithm/Shape/Primitive.h"
#include "MorvaneAlgorithm/Shape/ShapeIntersect.h"
#include "MorvaneAlgorithm/Utility/Transform.h"

namespace MorvaneAlgorithm {

struct MaterialTable;

struct LinearBVHNode {
    Bounds3 bounds;  // everything below the node, in the tree's space
    union {
        int32_t primitivesOffset;   // leaf: first primitive in the primitive array
        int32_t secondChildOffset;  // interior: index of the second child
    };
    uint16_t nPrimitives;  // 0 marks an interior node
    uint8_t axis;          // split axis of an interior node (0 x, 1 y, 2 z)
};

static_assert(std::is_trivially_copyable_v<LinearBVHNode>);
static_assert(sizeof(LinearBVHNode) == 32);

// One node of the wide form. Binary interior node B becomes the wide node whose
// slots are a cut of B's subtree at most kWideLevels levels deep, in the binary
// walk's order: each node below B that is a leaf, a leaf group (below) or
// kWideLevels levels down takes a slot; the others are replaced by their
// children. The root of the wide form is the binary root (a binary root that is
// a leaf is slot 0 of a wide root of its own). The slot boxes are those of the
// binary nodes, per axis and slot, so the slab tests run side by side; the boxes
// of the binary nodes between B and its slots are not kept.
//
// Each slot keeps its path from B in the form of TriangleVertices::groupPath, so
// that a walk visits the entered slots in the binary walk's order by their
// GroupVisitKey.
//
// Leaf groups (triangle trees): a binary interior node C below B whose subtree is
// small (at most kMaxLeafGroup leaves, each of one triangle, at most four levels
// below C) takes a slot as the group of C's leaves. Their triangles are
// consecutive in leaf order, so the slot keeps the first of them and their number,
// and each triangle's vertex record carries its place in C's subtree
// (TriangleVertices::groupPath), and the leaf's box is kept in a block of eight
// per axis (LeafBoxBlock). A walk loads the group's boxes and vertex records at
// once, tests all the boxes and visits the entered leaves in the binary walk's
// order: the wide nodes that held only the bottom of the tree, and their
// dependent memory reads, are gone.
constexpr int kWideLevels = 4;
constexpr int kWideSlots = 1 << kWideLevels;

struct alignas(64) WideBVHNode {
    float lo[3][kWideSlots];  // slot box minima: lo[axis][slot]
    float hi[3][kWideSlots];  // slot box maxima
    // A slot holding a binary interior node: the index of its wide node; a leaf or
    // a leaf group: its first primitive. count is the leaf's primitive count, the
    // group's leaf count, 0 for a node.
    int32_t child[kWideSlots];
    uint16_t count[kWideSlots];
    uint16_t path[kWideSlots];  // the slot's path from B (TriangleVertices::groupPath)
    uint32_t used;              // bit s set when slot s holds something; bit 16 + s when a leaf group
};

// The most leaves a leaf group holds.
constexpr int32_t kMaxLeafGroup = 16;

static_assert(std::is_trivially_copyable_v<WideBVHNode>);
// Slot paths and visit keys hold four levels; slot masks hold sixteen slots.
static_assert(kWideLevels <= 4);
static_assert(sizeof(WideBVHNode) == 576);

// The vertices of a triangle, as in its Triangle record; its material index when
// that fits 16 bits (else kMaterialInRecord), so that a walk can decide on a hit
// whose cut-out does not depend on the texture coordinate without the record;
// and, for a triangle in a leaf group, its leaf's path from the group's binary
// node C: bit 3 − l tells at level l (0 at C, at most 4 levels) whether the path
// takes the second child, and bit 4 + 4a + 3 − l whether that level's split axis
// is a (0 x, 1 y, 2 z). The binary walk visits the group's leaves in increasing
// order of the path bits, each flipped where the ray runs against its level's
// axis (GroupVisitKey).
struct TriangleVertices {
    static constexpr int16_t kMaterialInRecord = INT16_MIN;
    float3 p0, p1, p2;
    uint16_t groupPath;
    int16_t materialIndex;
};

static_assert(sizeof(TriangleVertices) == 40);

// The boxes of the leaves of triangles 8b to 8b + 7 in leaf order, per axis and
// triangle, for the leaves that are in leaf groups (those are single-triangle
// leaves, and the box is the leaf's); other entries are unused.
struct alignas(64) LeafBoxBlock {
    float lo[3][8];
    float hi[3][8];
};

static_assert(sizeof(LeafBoxBlock) == 192);

// The rank of a group leaf, or of a wide node's slot, in the binary walk's order
// for a ray whose direction signs give `negativeAxes` (bit a set when the ray runs
// towards −a): the path bits with those of the levels split along such an axis
// flipped. A leaf or slot less than four levels down has 0 in the lower bits; no
// other shares its higher bits, so the keys of a group or of a wide node are
// distinct.
MV_HOST_DEVICE uint32_t GroupVisitKey(uint32_t groupPath, uint32_t negativeAxes) {
    const uint32_t spread = (negativeAxes & 1u ? 0x00F0u : 0u) | (negativeAxes & 2u ? 0x0F00u : 0u) |
                            (negativeAxes & 4u ? 0xF000u : 0u);
    const uint32_t flips = groupPath & spread;
    return (groupPath ^ (flips >> 4) ^ (flips >> 8) ^ (flips >> 12)) & 0xFu;
}

struct BVHTree {
    static constexpr int32_t kMaxInstances = 10;
    static constexpr int32_t kStackSize = 64;

    bool isGPU = false;  // the tree keeps device copies of its arrays
    int32_t totalNodes = 0;
    LinearBVHNode* nodes = nullptr;
    LinearBVHNode* deviceNodes = nullptr;
    int32_t primType = PrimitiveKind::Sphere;
    int32_t primCount = 0;
    Sphere* spheres = nullptr;  // primitives in leaf order when primType is Sphere
    Sphere* deviceSpheres = nullptr;
    Triangle* triangles = nullptr;  // primitives in leaf order when primType is Triangle
    Triangle* deviceTriangles = nullptr;
    // Instance k places the tree's space in the world; instanceInverses k is its
    // inverse (matrix and inverse exchanged). Written by the shape container.
    Transform instances[kMaxInstances];
    Transform instanceInverses[kMaxInstances];
    int32_t instanceCount = 0;
    int32_t maxPrimsInNode = 1;
    // The wide form of the nodes and, for triangles, the vertices and the
    // leaf group boxes in leaf order: device arrays only, made by Build when isGPU
    // (see WideBVHNode).
    int32_t totalWideNodes = 0;
    WideBVHNode* deviceWideNodes = nullptr;
    TriangleVertices* deviceTriangleVertices = nullptr;
    LeafBoxBlock* deviceLeafBoxes = nullptr;  // (primCount + 7) / 8 blocks, for triangles

    // Builds the hierarchy over `primitives`, which must all be of kind `primType`,
    // and, when `isGPU`, copies nodes and primitives to the device. The list is
    // consumed: it is empty on return. Logs the node counts; false after logging on
    // an empty list ("Primitive array is an empty array"), a primitive of another
    // kind, a host allocation failure ("Unable to apply for sufficient memory") or
    // a device failure ("Cuda memory error: " + the runtime's text). A build that
    // succeeds releases what the tree held before; one that fails frees what it
    // allocated and leaves the tree as it was.
    bool Build(PrimitiveList& primitives, int32_t primType, bool isGPU);

    // Frees every host and device array and clears the pointers; counts and
    // instances stay. Device errors are logged ("Cuda memory error: ") and the
    // release goes on. Safe to repeat.
    void Release();

    // Host traversal: the primitives the ray hits within [tMin, tMax], nearest child
    // first, each accepted hit lowering ray.tMax. True when any primitive was hit;
    // in closest-hit mode (shadow false) `hit` holds the nearest. A tree without
    // nodes is never hit. Instance transforms are not applied: the ray is in the
    // tree's space.
    bool Intersect(ShapeRay& ray, ShapeHit& hit, const MaterialTable& materials, bool shadow) const;
};

static_assert(std::is_trivially_copyable_v<BVHTree>);

}  // namespace MorvaneAlgorithm
