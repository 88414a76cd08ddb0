/*
 * Defines the shared update operations for any scene kind that derives from
 * SceneSharedUpdates<itself>. Each operation reaches the derived scene through Self() and forwards
 * to the matching member's update, using requires-checks to skip members or fields a kind lacks.
 * Light and volume-placement operations route their member's result through RequestLightPlacement,
 * so the placement flag rises whatever the member returned. Light edits also run under the
 * preset's edit lock.
 */
#pragma once
// Definitions of SceneSharedUpdates (SceneSharedUpdates.h). Included only by the
// update file of each scene kind, which instantiates them for that kind.
#include "MorvaneAlgorithm/Light/VisLightManager.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Scene/SceneSharedUpdates.h"

namespace MorvaneAlgorithm {

namespace SceneUpdateDetail {

// Runs `edit` on the lights under the edit lock, since the light conversions read
// the preset's light lists (the lights own no device memory: nothing is uploaded),
// then asks for the lights to be placed again.
template <typename Edit>
bool EditLights(VisLightManager& lights, const ScenePreset& preset, Edit edit) {
    // The lambda runs while WithEditLock holds the lock, and its bool is returned before
    // RequestLightPlacement is entered, so the placement flag is raised after the lock is let go
    // and even when the edit returned false.
    return RequestLightPlacement(lights, WithEditLock(preset, [&] { return edit(lights); }));
}

}  // namespace SceneUpdateDetail

template <typename SceneT>
bool SceneSharedUpdates<SceneT>::UpdateExposure(const ScenePreset& preset) {
    // Both results are stored before they are combined, so the film's exposure is updated even
    // when the camera's returns false; one && expression of the two calls would skip the film.
    const bool camera = Self().m_Camera.UpdateExposure(preset);
    const bool film = Self().m_Film.UpdateExposure(preset);
    return camera && film;
}

template <typename SceneT>
bool SceneSharedUpdates<SceneT>::UpdateCameraProjection(const ScenePreset& preset) {
    return Self().m_Camera.UpdateProjectionParameters(preset);
}

template <typename SceneT>
bool SceneSharedUpdates<SceneT>::UpdateCameraTransform(const ScenePreset& preset) {
    return Self().m_Camera.UpdateTransform(preset);
}

template <typename SceneT>
bool SceneSharedUpdates<SceneT>::UpdateFilmResolution(const ScenePreset& preset) {
    SceneT& scene = Self();
    // A failed film allocation returns before the filter buffers and the camera are touched,
    // leaving them at the old resolution.
    if (!scene.m_Film.InitializeBuffers(preset)) return false;
    // The requires-expression is checked at compile time: a scene kind without m_Filter compiles
    // this block away, so one definition serves both kinds.
    if constexpr (requires { scene.m_Filter; }) {
        if (!scene.m_Filter.AllocateBuffers(preset)) return false;
    }
    // The camera goes last, and its result becomes the operation's result once both allocations
    // succeeded.
    return scene.m_Camera.UpdateResolution(preset);
}

template <typename SceneT>
bool SceneSharedUpdates<SceneT>::UpdateFilmOptions(const ScenePreset& preset) {
    const FilmPreset& block = preset.m_FilmPreset;
    auto& film = Self().m_Film;
    // Only a film type that declares alphaWeighted receives the block's AlphaWeighted; the other
    // assignments apply to every kind.
    if constexpr (requires { film.alphaWeighted; }) film.alphaWeighted = block.AlphaWeighted;
    film.alphaBackground = block.AlphaBackground;
    film.sppLimitOn = block.SppNeedLimitation;
    film.maxSpp = block.SppLimitationNum;
    film.oneChannelMax = block.OneChannelMaxValue;
    // Plain field copies cannot fail, so the result is always true.
    return true;
}

template <typename SceneT>
bool SceneSharedUpdates<SceneT>::UpdateFilmExposure(const ScenePreset& preset) {
    return Self().m_Film.UpdateExposure(preset);
}

template <typename SceneT>
bool SceneSharedUpdates<SceneT>::UpdateEnvironmentLight(const ScenePreset& preset) {
    return Self().m_HdrEnvironmentLight.UpdateParameters(preset);
}

template <typename SceneT>
bool SceneSharedUpdates<SceneT>::UpdateEnvironmentLightRotation(const ScenePreset& preset) {
    return Self().m_HdrEnvironmentLight.UpdateRotation(preset);
}

template <typename SceneT>
bool SceneSharedUpdates<SceneT>::LoadPointLights(const ScenePreset& preset) {
    return SceneUpdateDetail::EditLights(Self().m_VisLightManager, preset,
                                         [&](VisLightManager& lights) { return lights.LoadPointLights(preset); });
}

template <typename SceneT>
bool SceneSharedUpdates<SceneT>::LoadDirectionalLights(const ScenePreset& preset) {
    return SceneUpdateDetail::EditLights(Self().m_VisLightManager, preset, [&](VisLightManager& lights) {
        return lights.LoadDirectionalLights(preset);
    });
}

template <typename SceneT>
bool SceneSharedUpdates<SceneT>::LoadQuadAreaLights(const ScenePreset& preset) {
    return SceneUpdateDetail::EditLights(Self().m_VisLightManager, preset,
                                         [&](VisLightManager& lights) { return lights.LoadQuadAreaLights(preset); });
}

template <typename SceneT>
bool SceneSharedUpdates<SceneT>::UpdatePointLight(const ScenePreset& preset, int index) {
    return SceneUpdateDetail::EditLights(Self().m_VisLightManager, preset, [&](VisLightManager& lights) {
        return lights.UpdatePointLight(preset, index);
    });
}

template <typename SceneT>
bool SceneSharedUpdates<SceneT>::UpdateDirectionalLight(const ScenePreset& preset, int index) {
    return SceneUpdateDetail::EditLights(Self().m_VisLightManager, preset, [&](VisLightManager& lights) {
        return lights.UpdateDirectionalLight(preset, index);
    });
}

template <typename SceneT>
bool SceneSharedUpdates<SceneT>::UpdateQuadAreaLight(const ScenePreset& preset, int index) {
    return SceneUpdateDetail::EditLights(Self().m_VisLightManager, preset, [&](VisLightManager& lights) {
        return lights.UpdateQuadAreaLight(preset, index);
    });
}

template <typename SceneT>
bool SceneSharedUpdates<SceneT>::UpdateLightSwitches(const ScenePreset& preset) {
    return Self().m_VisLightManager.UpdateSwitches(preset);
}

template <typename SceneT>
bool SceneSharedUpdates<SceneT>::UpdateVisualizerParameters(const ScenePreset& preset) {
    return Self().m_VisualizerParameters.UpdateParameters(preset);
}

template <typename SceneT>
bool SceneSharedUpdates<SceneT>::UpdateVisualizerShading(const ScenePreset& preset) {
    return Self().m_VisualizerParameters.UpdateShading(preset);
}

template <typename SceneT>
decltype(auto) SceneSharedUpdates<SceneT>::PlacedVolume() {
    SceneT& scene = Self();
    // When the volume has an m_VolumeInfo sub-record, the placement updates go there; otherwise
    // they go to the volume object itself.
    if constexpr (requires { scene.m_Volume.m_VolumeInfo; }) {
        return (scene.m_Volume.m_VolumeInfo);
    } else {
        return (scene.m_Volume);
    }
}

template <typename SceneT>
bool SceneSharedUpdates<SceneT>::UpdateVolumeRotation(const ScenePreset& preset) {
    // The rotation's result passes through unchanged, while the placement flag is raised in every
    // case.
    return RequestLightPlacement(Self().m_VisLightManager, PlacedVolume().UpdateRotation(preset));
}

template <typename SceneT>
bool SceneSharedUpdates<SceneT>::UpdateVolumeTranslation(const ScenePreset& preset) {
    return RequestLightPlacement(Self().m_VisLightManager, PlacedVolume().UpdateTranslation(preset));
}

template <typename SceneT>
bool SceneSharedUpdates<SceneT>::UpdateVolumeBound(const ScenePreset& preset) {
    return RequestLightPlacement(Self().m_VisLightManager, PlacedVolume().UpdateBound(preset));
}

template <typename SceneT>
bool SceneSharedUpdates<SceneT>::UpdateVolumeFlip(ScenePreset& preset) {
    // Unlike rotation, translation and bound, flip and permute raise no placement request; the
    // preset is passed non-const because the member may write back into it.
    return PlacedVolume().UpdateFlip(preset);
}

template <typename SceneT>
bool SceneSharedUpdates<SceneT>::UpdateVolumePermute(ScenePreset& preset) {
    return PlacedVolume().UpdatePermute(preset);
}

}  // namespace MorvaneAlgorithm
