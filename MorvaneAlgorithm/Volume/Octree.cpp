#include "MorvaneAlgorithm/Volume/Octree.h"

#include "MorvaneAlgorithm/Utility/Log.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Volume/Octree";

}  // namespace

bool Octree::CheckTopLevel(const OctreeAttribute& attribute) {
    if (attribute.topLevel >= 8u) {
        MV_LOG_ERROR("topLevel cannot be greater than or equal to 8.");
        return false;
    }
    if (attribute.topLevel <= 3u) {
        MV_LOG_ERROR("topLevel cannot be less than 4.");
        return false;
    }
    return true;
}

}  // namespace MorvaneAlgorithm
