/*
 * Maps each enumeration's int values to and from names through one NameTable per enumeration, each
 * built on first use as a function-local static. Reading scans the written names, whose position
 * is the value, then the extra names accepted only when reading, comparing with ASCII case folded,
 * and falls back to the table's unknownName. Writing indexes the written names and falls back to
 * unknownValue. The public functions at the end only pick the table and forward to it.
 */
#include "MorvaneAlgorithm/Utility/EnumNames.h"

#include <string_view>
#include <vector>

namespace MorvaneAlgorithm {
namespace {

// Only 'a' to 'z' are folded; every other byte, including those of multi-byte UTF-8 text, is
// compared unchanged.
inline char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The length check comes first, so a prefix never matches: "On" does not equal "Open".
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (upperAscii(a[i]) != upperAscii(b[i])) return false;
    }
    return true;
}

struct NameEntry {
    std::string_view name;
    int32_t value;
};

// One enumeration: the written names (index = value), extra names accepted when
// reading, and the two fallbacks.
struct NameTable {
    std::vector<std::string_view> written;
    std::vector<NameEntry> alsoRead;
    int32_t unknownName;
    std::string_view unknownValue;

    // Written names are tried before alsoRead, so a name found in both yields its written index.
    // Traced on kVisualizerType: "isosurface" matches written[2] and gives 2; "IsoSurfaceRenderer"
    // misses every written name and is found in alsoRead, giving 2; "Volume" matches nothing and
    // gives unknownName 0.
    int32_t fromName(const std::string& text) const {
        int32_t value = 0;
        for (std::string_view n : written) {
            if (equalsIgnoringCase(text, n)) return value;
            ++value;
        }
        for (const NameEntry& e : alsoRead) {
            if (equalsIgnoringCase(text, e.name)) return e.value;
        }
        return unknownName;
    }

    // Negative values and values at or past the written count both fall back. For kVolumeType,
    // toName(4) gives "None" (written[4]) while toName(5) gives "Intensity".
    std::string toName(int32_t value) const {
        if (value >= 0 && static_cast<size_t>(value) < written.size()) {
            return std::string(written[static_cast<size_t>(value)]);
        }
        return std::string(unknownValue);
    }
};

const NameTable& kVisualizerType() {
    // The order of the written names fixes their values and must match VisualizerType in
    // EnumNames.h. The extra names only read: "KroesSingleScattering" reads as 1 but 1 is written
    // back as "NullScattering".
    static const NameTable table{
    {"RayCasting", "NullScattering", "IsoSurface", "NonPhotorealisticRenderer", "VolumePhotonMapping",
     "MeshPathTracing", "VolumeMeshPathTracing", "FullScenePathTracing", "RealTimeRealisticDVR"},
    {{"EmissionAbsorption", 0},
     {"GradientShading", 0},
     {"AmbientOcclusionRenderer", 0},
     {"KroesMultipleScattering", 1},
     {"KroesSingleScattering", 1},
     {"IsoSurfaceRenderer", 2}},
    0,
    "RayCasting"};
    return table;
}
const NameTable& kDataMapperMode() {
    static const NameTable table{{"DM_Mode_CLTF", "DM_Mode_DPMCLTF", "DM_Mode_PCMCLTF"}, {}, 0, "DM_Mode_CLTF"};
    return table;
}
const NameTable& kVolumeType() {
    // The two fallbacks differ here: an unknown name reads as 4 ("None"), while an out-of-range
    // value writes as "Intensity".
    static const NameTable table{{"Intensity", "GradientMagnitude", "Mask1", "Mask2", "None"}, {}, 4, "Intensity"};
    return table;
}
const NameTable& kPathType() {
    // Both fallbacks are None (3), so an unknown name survives a read and write as "None".
    static const NameTable table{{"Relative", "Absolute", "Demo", "None"}, {}, 3, "None"};
    return table;
}
const NameTable& kMaterialType() {
    static const NameTable table{{"Lambertian", "AlphaWithPhong", "Mirror", "DifSpecMixed", "Glasses", "Metal",
                               "Plastics", "FrostedGlass", "Color"},
                              {},
                              0,
                              "Lambertian"};
    return table;
}
const NameTable& kDataFormat() {
    // The fallback value 7 is the last written name, so unknown names and out-of-range values both
    // end up as "None".
    static const NameTable table{{"UChar", "Char", "UShort", "Short", "UInt", "Int", "Float", "None"}, {}, 7, "None"};
    return table;
}
const NameTable& kVolumeFileType() {
    static const NameTable table{{"raw", "info", "dcms", "nii", "none"}, {}, 4, "none"};
    return table;
}
const NameTable& kVolumeStructure() {
    static const NameTable table{{"Texture3D", "Octree"}, {}, 0, "Texture3D"};
    return table;
}
const NameTable& kTextureType() {
    // "Value" is read as Constant (0) but is never written; Constant is written back as
    // "Constant".
    static const NameTable table{{"Constant", "Map"}, {{"Value", 0}}, 0, "Constant"};
    return table;
}
const NameTable& kEnvironmentMapMode() {
    static const NameTable table{{"Constant", "Map"}, {{"Const", 0}}, 0, "Constant"};
    return table;
}
const NameTable& kSwitch() {
    // "Close" and "Open" are read as Off and On; writing always produces "Off" or "On".
    static const NameTable table{{"Off", "On"}, {{"Close", 0}, {"Open", 1}}, 0, "Off"};
    return table;
}
const NameTable& kAmbientOcclusionMode() {
    static const NameTable table{{"Spherical", "GradientHalfSpherical", "LightShading"}, {}, 0, "Spherical"};
    return table;
}
const NameTable& kCltfFetchMode() {
    static const NameTable table{{"OnlyIntensity", "OnlyGradientMagnitude", "OnlyMask1", "ValueMultiplied",
                                "Mask1Prior", "Mask1AsOpacity"},
                               {},
                               0,
                               "OnlyIntensity"};
    return table;
}
const NameTable& kPcmCltfFetchMode() {
    static const NameTable table{
    {"IntensityAsMask", "IntensityOpacityAsMask", "GradientMagnitudeAsMask", "Mask1AsMask"}, {}, 0, "IntensityAsMask"};
    return table;
}


}  // namespace

// With caseSensitive the comparison is std::string equality. Without it, the comparison is the
// same ASCII-folding one the tables use.
bool stringEquals(const std::string& a, const std::string& b, bool caseSensitive) {
    return caseSensitive ? a == b : equalsIgnoringCase(a, b);
}

// Each reader only selects its table. An unknown name never fails; it gives that table's
// unknownName.
int32_t visualizerTypeFromName(const std::string& n) { return kVisualizerType().fromName(n); }
int32_t dataMapperModeFromName(const std::string& n) { return kDataMapperMode().fromName(n); }
int32_t volumeTypeFromName(const std::string& n) { return kVolumeType().fromName(n); }
int32_t pathTypeFromName(const std::string& n) { return kPathType().fromName(n); }
int32_t materialTypeFromName(const std::string& n) { return kMaterialType().fromName(n); }
int32_t dataFormatFromName(const std::string& n) { return kDataFormat().fromName(n); }
int32_t volumeFileTypeFromName(const std::string& n) { return kVolumeFileType().fromName(n); }
int32_t volumeStructureFromName(const std::string& n) { return kVolumeStructure().fromName(n); }
int32_t textureTypeFromName(const std::string& n) { return kTextureType().fromName(n); }
int32_t environmentMapModeFromName(const std::string& n) { return kEnvironmentMapMode().fromName(n); }
int32_t switchFromName(const std::string& n) { return kSwitch().fromName(n); }
int32_t ambientOcclusionModeFromName(const std::string& n) { return kAmbientOcclusionMode().fromName(n); }
int32_t cltfFetchModeFromName(const std::string& n) { return kCltfFetchMode().fromName(n); }
int32_t pcmCltfFetchModeFromName(const std::string& n) { return kPcmCltfFetchMode().fromName(n); }

// Each writer only selects its table. A value outside the table gives that table's unknownValue.
std::string visualizerTypeToName(int32_t v) { return kVisualizerType().toName(v); }
std::string dataMapperModeToName(int32_t v) { return kDataMapperMode().toName(v); }
std::string volumeTypeToName(int32_t v) { return kVolumeType().toName(v); }
std::string pathTypeToName(int32_t v) { return kPathType().toName(v); }
std::string materialTypeToName(int32_t v) { return kMaterialType().toName(v); }
std::string dataFormatToName(int32_t v) { return kDataFormat().toName(v); }
std::string environmentMapModeToName(int32_t v) { return kEnvironmentMapMode().toName(v); }
std::string switchToName(int32_t v) { return kSwitch().toName(v); }
std::string CLTF_FetchModeToString(int32_t v) { return kCltfFetchMode().toName(v); }
std::string volumeStructureToName(int32_t v) { return kVolumeStructure().toName(v); }
std::string textureTypeToName(int32_t v) { return kTextureType().toName(v); }
std::string ambientOcclusionModeToName(int32_t v) { return kAmbientOcclusionMode().toName(v); }
std::string pcmCltfFetchModeToName(int32_t v) { return kPcmCltfFetchMode().toName(v); }

}  // namespace MorvaneAlgorithm
