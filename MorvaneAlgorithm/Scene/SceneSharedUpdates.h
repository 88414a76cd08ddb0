#pragma once
// The update operations that both scene kinds perform alike. Each kind derives
// from SceneSharedUpdates<itself>, which has no data (the scene's layout is
// unchanged) and reaches the kind's members of the same names: m_Camera, m_Film,
// m_Volume, m_VisLightManager, m_HdrEnvironmentLight, m_VisualizerParameters and,
// where the kind has them, m_Filter and the film's alpha weighting. What the
// operations mean to the render loop is the table in Scene_morvane.h.
//
// The member definitions are in SceneSharedUpdatesImpl.h, instantiated once for
// each kind in that kind's update file.

#include "MorvaneAlgorithm/DataMapper/CltfManagerPreset.h"

namespace MorvaneAlgorithm {

struct ScenePreset;
struct VisLightManager;

template <typename SceneT>
struct SceneSharedUpdates {
    // The camera's exposure, then the film's.
    bool UpdateExposure(const ScenePreset& preset);
    bool UpdateCameraProjection(const ScenePreset& preset);
    bool UpdateCameraTransform(const ScenePreset& preset);
    // Film buffers, then (in the progressive kind) the filter buffers, then the
    // camera's projection for the new aspect; stops at the first false.
    bool UpdateFilmResolution(const ScenePreset& preset);
    // Alpha weighting (progressive kind only), alpha background, sample-limit
    // switch, sample limit and one-channel maximum into the film. True.
    bool UpdateFilmOptions(const ScenePreset& preset);
    // The film's exposure only.
    bool UpdateFilmExposure(const ScenePreset& preset);
    bool UpdateEnvironmentLight(const ScenePreset& preset);
    bool UpdateEnvironmentLightRotation(const ScenePreset& preset);
    // Reload one kind of light from its list (at most five), or reconvert the
    // light at `index` (an index beyond the list only logs). Each asks the next
    // frame at sample 0 to place the lights again, whatever the member returned.
    bool LoadPointLights(const ScenePreset& preset);
    bool LoadDirectionalLights(const ScenePreset& preset);
    bool LoadQuadAreaLights(const ScenePreset& preset);
    bool UpdatePointLight(const ScenePreset& preset, int index);
    bool UpdateDirectionalLight(const ScenePreset& preset, int index);
    bool UpdateQuadAreaLight(const ScenePreset& preset, int index);
    // The show-lights and use-lights switches.
    bool UpdateLightSwitches(const ScenePreset& preset);
    // Parameter group, or shading group, of the renderer parameters.
    bool UpdateVisualizerParameters(const ScenePreset& preset);
    bool UpdateVisualizerShading(const ScenePreset& preset);
    // Volume placement: rotation, translation or bound box, with the composed
    // transforms; each asks for the lights to be placed again.
    bool UpdateVolumeRotation(const ScenePreset& preset);
    bool UpdateVolumeTranslation(const ScenePreset& preset);
    bool UpdateVolumeBound(const ScenePreset& preset);
    // The pending reordering (every flip and permutation clicked since the last
    // update, composed) applied to the loaded voxels and their device copies in
    // one pass ("Flip and Permute error", "Permute error"); a reordering of the
    // axes writes the loaded resolution and spacing back into the preset.
    bool UpdateVolumeFlip(ScenePreset& preset);
    bool UpdateVolumePermute(ScenePreset& preset);

private:
    SceneT& Self() { return static_cast<SceneT&>(*this); }
    // The volume record that holds voxels and placement.
    decltype(auto) PlacedVolume();
};

// Raises the light set's placement flag after an operation that moved the volume
// or changed lights, so that the next frame at sample 0 places the lights with the
// volume's placement; passes the operation's result through.
bool RequestLightPlacement(VisLightManager& lights, bool result);

// A copy of the transfer-function block, taken under the scene's edit lock (the
// GUI resizes the list and its node arrays), to be baked after the lock is let go.
// The Take form also clears the edit marks of the records it copied, in the same
// locked step: an edit that arrives while the copy is baked keeps its mark for
// the next update.
CltfManagerPreset CopyTransferFunctions(const ScenePreset& preset);
CltfManagerPreset TakeTransferFunctionEdits(ScenePreset& preset);

}  // namespace MorvaneAlgorithm
