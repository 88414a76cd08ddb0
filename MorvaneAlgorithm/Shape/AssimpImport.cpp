/*
 * Reads a model file through the caller's importer and rejects any result that is missing, flagged
 * incomplete or lacks a root node, logging the importer's error text under the caller's source
 * name.
 */
#include "MorvaneAlgorithm/Shape/AssimpImport.h"

#include "MorvaneAlgorithm/Utility/Log.h"

namespace MorvaneAlgorithm {

const aiScene* ImportModelFile(Assimp::Importer& importer, const std::string& path, unsigned int flags,
                               const char* logSource) {
    const aiScene* scene = importer.ReadFile(path, flags);
    if (scene == nullptr || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) != 0 || scene->mRootNode == nullptr) {
        logAlgorithmError(importer.GetErrorString(), logSource, __LINE__);
        return nullptr;
    }
    return scene;
}

}  // namespace MorvaneAlgorithm
