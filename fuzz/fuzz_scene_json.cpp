// Scene JSON documents: read, checked as a scene is before it is built (paths,
// blocks, names), and written back.
#include "FuzzSupport.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = MorvaneFuzz::WriteScratchFile("scene.json", data, size);
    MorvaneAlgorithm::ScenePreset scene;
    if (scene.LoadFromJsonFile(path, "") && scene.Inspect()) {
        scene.SaveToJsonFile(MorvaneFuzz::ScratchFolder() + "/saved.json", "");
    }
    return 0;
}
