#include "MorvaneAlgorithm/Scene/Scene_morvane.h"

namespace MorvaneAlgorithm {

std::shared_ptr<Scene_morvane> Scene_morvane::Create() {
    return std::shared_ptr<Scene_morvane>(new Scene_morvane(), [](Scene_morvane* scene) {
        scene->ReleaseResources();
        delete scene;
    });
}

void Scene_morvane::ReleaseResources() {
    m_Volume.Release();
    m_DataMapper.Release();
}

}  // namespace MorvaneAlgorithm
