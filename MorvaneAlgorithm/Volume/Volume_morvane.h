#pragma once
// The volume member of the progressive scene: the loaded volume (VolumeInfo) and
// its octree of macro cells, with the few volume settings the renderers' kernels
// read directly. Embedded in the scene object that is copied byte for byte to the
// device, so it is a trivially copyable aggregate without a destructor: the
// scene calls Release when it lets go of its resources (safe to call twice).
//
// Log lines name "MorvaneAlgorithm/Volume/Volume_morvane".
#include <cstdint>
#include <type_traits>

#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Volume/Octree.h"
#include "MorvaneAlgorithm/Volume/VolumeInfo.h"

namespace MorvaneAlgorithm {

struct ScenePreset;

struct Volume_morvane {
    int32_t m_Structure = VolumeStructure::Texture3D;  // VolumeStructure
    int32_t m_VolumeSamplingWay = 0;                   // VolumeTraversal
    int32_t m_DDALevel = 0;
    VolumeInfo m_VolumeInfo;
    Octree m_Octree;
    float m_ContourScale = 0.0f;

    // Takes the block's settings and loads the volume with its noise textures
    // and placement, and builds the octree when the structure is Octree. Without
    // an intensity file the volume is a placeholder of 20³ voxels of 0.5 with no
    // channels, textures or noise. False after a logged failure; what was loaded
    // stays until Release.
    bool Initialize(ScenePreset& scene);
    // Releases voxels, textures, the generated volume, the pristine copy, the
    // noise textures and the octree.
    void Release();
    // Replaces the loaded voxels from the block (the noise textures, the
    // generated volume and the settings stay). False after a logged failure; the
    // previous voxels are gone by then.
    bool ReloadVolume(ScenePreset& scene);
    bool UpdateContourScale(const ScenePreset& scene);
    bool UpdateSampling(const ScenePreset& scene);

private:
    // Initialize without the octree.
    bool InitializeVolume(ScenePreset& scene);
};

static_assert(std::is_trivially_copyable_v<Volume_morvane>, "Volume_morvane is copied byte for byte to the device");

}  // namespace MorvaneAlgorithm
