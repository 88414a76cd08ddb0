// The transfer-function text format ("SLTF_Start" ... "SLTF_End" blocks) through
// the data mapper's and the transfer-function manager's readers, then the
// manager's check of what was read.
#include "FuzzSupport.h"
#include "MorvaneAlgorithm/DataMapper/CltfManagerPreset.h"
#include "MorvaneAlgorithm/DataMapper/DataMapperPreset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = MorvaneFuzz::WriteScratchFile("tf.txt", data, size);
    MorvaneAlgorithm::DataMapperPreset mapper;
    if (mapper.LoadFromTextFile(path)) mapper.Inspect();
    MorvaneAlgorithm::CltfManagerPreset manager;
    if (manager.LoadFromTextFile(path)) manager.Inspect();
    return 0;
}
