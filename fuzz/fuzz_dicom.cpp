// One DICOM file as a series through the series reader: the structure check,
// GDCM's parse and decode, the per-file checks, the conversion to floats.
#include "FuzzSupport.h"
#include "MorvaneAlgorithm/Volume/LoadVolume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = MorvaneFuzz::WriteScratchFile("slice.dcm", data, size);
    MorvaneAlgorithm::LoadVolume volume;
    volume.ReadDicomSeries({path});
    return 0;
}
