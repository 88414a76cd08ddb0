// Data-mapper and transfer-function-manager JSON files, then the check of what
// was read.
#include "FuzzSupport.h"
#include "MorvaneAlgorithm/DataMapper/CltfManagerPreset.h"
#include "MorvaneAlgorithm/DataMapper/DataMapperPreset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = MorvaneFuzz::WriteScratchFile("tf.json", data, size);
    MorvaneAlgorithm::DataMapperPreset mapper;
    if (mapper.LoadFromJsonFile(path)) mapper.Inspect();
    MorvaneAlgorithm::CltfManagerPreset manager;
    if (manager.LoadFromJsonFile(path)) manager.Inspect();
    return 0;
}
