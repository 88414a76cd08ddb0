#pragma once
// Enumerations shared by the scene documents, the data-mapper text format, the
// volume description file and the panels, with the tables between their values
// and names. Values are stored in the preset records as 32-bit ints; each
// enumeration is a struct holding an unscoped enum so that `VisualizerType::IsoSurface`
// reads well and converts to that int.
//
// Reading compares names without regard to ASCII case but with their exact length,
// never fails, and yields the table's fallback value for an unknown name. Writing
// never fails and yields the table's fallback name for a value outside the table.
#include <cstdint>
#include <string>

namespace MorvaneAlgorithm {

struct VisualizerType {
    enum : int32_t {
        RayCasting = 0,
        NullScattering = 1,
        IsoSurface = 2,
        NonPhotorealisticRenderer = 3,
        VolumePhotonMapping = 4,
        MeshPathTracing = 5,
        VolumeMeshPathTracing = 6,
        FullScenePathTracing = 7,
        RealTimeRealisticDVR = 8,
    };
};

struct DataMapperMode {
    enum : int32_t { DM_Mode_CLTF = 0, DM_Mode_DPMCLTF = 1, DM_Mode_PCMCLTF = 2 };
};

// Volume channel; also the index of one item per channel (files, histograms, tables).
struct VolumeType {
    enum : int32_t { Intensity = 0, GradientMagnitude = 1, Mask1 = 2, Mask2 = 3, None = 4 };
};

struct PathType {
    enum : int32_t { Relative = 0, Absolute = 1, Demo = 2, None = 3 };
};

struct MaterialType {
    enum : int32_t {
        Lambertian = 0,
        AlphaWithPhong = 1,
        Mirror = 2,
        DifSpecMixed = 3,
        Glasses = 4,
        Metal = 5,
        Plastics = 6,
        FrostedGlass = 7,
        Color = 8,
    };
};

// Voxel element type of a volume file.
struct DataFormat {
    enum : int32_t { UChar = 0, Char = 1, UShort = 2, Short = 3, UInt = 4, Int = 5, Float = 6, None = 7 };
};

struct VolumeFileType {
    enum : int32_t { raw = 0, info = 1, dcms = 2, nii = 3, none = 4 };
};

struct VolumeStructure {
    enum : int32_t { Texture3D = 0, Octree = 1 };
};

struct TextureType {
    enum : int32_t { Constant = 0, Map = 1 };
};

struct EnvironmentMapMode {
    enum : int32_t { Constant = 0, Map = 1 };
};

struct Switch {
    enum : int32_t { Off = 0, On = 1 };
};

struct AmbientOcclusionMode {
    enum : int32_t { Spherical = 0, GradientHalfSpherical = 1, LightShading = 2 };
};

struct CLTF_FetchMode {
    enum : int32_t {
        OnlyIntensity = 0,
        OnlyGradientMagnitude = 1,
        OnlyMask1 = 2,
        ValueMultiplied = 3,
        Mask1Prior = 4,
        Mask1AsOpacity = 5,
    };
};

struct PCMCLTF_FetchMode {
    enum : int32_t {
        IntensityAsMask = 0,
        IntensityOpacityAsMask = 1,
        GradientMagnitudeAsMask = 2,
        Mask1AsMask = 3,
    };
};

// Equal lengths and equal bytes; without case sensitivity ASCII letters are
// compared upper-cased (other bytes unchanged).
bool stringEquals(const std::string& a, const std::string& b, bool caseSensitive);

int32_t visualizerTypeFromName(const std::string& name);
int32_t dataMapperModeFromName(const std::string& name);
int32_t volumeTypeFromName(const std::string& name);
int32_t pathTypeFromName(const std::string& name);
int32_t materialTypeFromName(const std::string& name);
int32_t dataFormatFromName(const std::string& name);
int32_t volumeFileTypeFromName(const std::string& name);
int32_t volumeStructureFromName(const std::string& name);
int32_t textureTypeFromName(const std::string& name);
int32_t environmentMapModeFromName(const std::string& name);
int32_t switchFromName(const std::string& name);
int32_t ambientOcclusionModeFromName(const std::string& name);
int32_t cltfFetchModeFromName(const std::string& name);
int32_t pcmCltfFetchModeFromName(const std::string& name);

std::string visualizerTypeToName(int32_t value);
std::string dataMapperModeToName(int32_t value);
std::string volumeTypeToName(int32_t value);
std::string pathTypeToName(int32_t value);
std::string materialTypeToName(int32_t value);
std::string dataFormatToName(int32_t value);
std::string environmentMapModeToName(int32_t value);
std::string switchToName(int32_t value);
std::string CLTF_FetchModeToString(int32_t value);
// Writers for the enumerations that only their block writers write; same rule.
std::string volumeStructureToName(int32_t value);
std::string textureTypeToName(int32_t value);
std::string ambientOcclusionModeToName(int32_t value);
std::string pcmCltfFetchModeToName(int32_t value);

}  // namespace MorvaneAlgorithm
