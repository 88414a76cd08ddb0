#pragma once
// Octree of macro cells over the volume. For now this holds its settings record,
// which the volume block of the scene description carries, and the check of
// those settings.
#include <cstdint>

#include "MorvaneAlgorithm/Device/VectorTypes.h"

namespace MorvaneAlgorithm {

// Octree settings of the volume block: the depth of the tree, and which nodes the
// renderers draw for the octree display.
struct OctreeAttribute {
    // Deepest level of the tree; 4 to 7 are valid (level L has 8^L nodes).
    uint32_t topLevel = 6;
    bool showAOctreeNode = false;
    bool showValidOctreeNodes = false;
    int32_t showOctreeNodeLevel = 0;
    uint3 nodeIndex{0, 0, 0};

    void Reset() { *this = OctreeAttribute(); }
};

struct Octree {
    // True for a topLevel of 4 to 7; otherwise logs which bound it breaks and
    // returns false.
    static bool CheckTopLevel(const OctreeAttribute& attribute);
};

}  // namespace MorvaneAlgorithm
