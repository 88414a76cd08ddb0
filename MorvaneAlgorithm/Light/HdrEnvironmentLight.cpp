#include "MorvaneAlgorithm/Light/HdrEnvironmentLight.h"

#include <memory>
#include <string>

#include "MorvaneAlgorithm/Light/HdrEnvironmentLightPreset.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Utility/ImageFiles.h"
#include "MorvaneAlgorithm/Utility/Log.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Light/HdrEnvironmentLight";

using FloatImageLoader = std::unique_ptr<float4[]> (*)(std::string, unsigned&, unsigned&, unsigned, unsigned);

// The loader for a path's last four characters (letter case ignored); null for
// any other ending, and for a path too short to have one.
FloatImageLoader loaderFor(const std::string& path) {
    if (path.size() < 4) return nullptr;
    const std::string ending = path.substr(path.size() - 4);
    if (stringEquals(ending, ".jpg", false) || stringEquals(ending, ".png", false)) return LoadLdrImageRGBA32F;
    if (stringEquals(ending, ".hdr", false)) return LoadHdrImageRGBA32F;
    if (stringEquals(ending, ".exr", false)) return LoadExrImageRGBA32F;
    return nullptr;
}

// Reads one environment image, reduced to the size limit. On success the
// pixels (new[]-allocated) and their size are stored in the out parameters.
bool loadImage(const std::string& path, float4*& pixels, uint32_t& width, uint32_t& height) {
    const FloatImageLoader load = loaderFor(path);
    if (load == nullptr) {
        MV_LOG_ERROR("Reading this type of data format is not supported");
        return false;
    }
    unsigned w = 0, h = 0;
    std::unique_ptr<float4[]> image = load(path, w, h, kEnvironmentMapMaxWidth, kEnvironmentMapMaxHeight);
    if (!image) {
        MV_LOG_ERROR("Unable to successfully read data");
        return false;
    }
    pixels = image.release();
    width = w;
    height = h;
    return true;
}

bool reportDeviceFailure(DevError err) {
    MV_LOG_ERROR(std::string("Cuda memcpy error: ") + devGetErrorString(err));
    return false;
}

// A float RGBA texture over a new 2-D array holding the image: linear filtering,
// normalised coordinates, `addressV` along the height and wrap along the others.
// The array and texture are stored as soon as they exist, so that Release frees
// them when a later step fails.
bool uploadImage(const float4* pixels, uint32_t width, uint32_t height, DevAddressMode addressV, DevArray_t& array,
                 DevTextureObject& texture) {
    const DevChannelFormatDesc format = devCreateChannelDesc(32, 32, 32, 32, DevChannelFormatKind::Float);
    DevArray_t created = nullptr;
    DevError err = devMallocArray(&created, &format, width, height);
    err = devRequireResult(err, created);
    if (err != DevError::Success) return reportDeviceFailure(err);
    array = created;

    const size_t rowBytes = size_t(width) * sizeof(float4);
    err = devMemcpy2DToArray(array, 0, 0, pixels, rowBytes, rowBytes, height, DevMemcpyKind::HostToDevice);
    if (err != DevError::Success) return reportDeviceFailure(err);

    DevTextureObject object = 0;
    err = devCreateArrayTexture(&object, array, DevAddressMode::Wrap, addressV, DevAddressMode::Wrap,
                                DevFilterMode::Linear, DevReadMode::ElementType);
    if (err != DevError::Success) return reportDeviceFailure(err);
    texture = object;
    return true;
}

// Destroys a texture and frees its array; failures are logged and passed over.
void releaseImage(DevArray_t& array, DevTextureObject& texture) {
    if (array == nullptr) return;
    DevError err = devDestroyTextureObject(texture);
    if (err != DevError::Success) reportDeviceFailure(err);
    err = devFreeArray(array);
    if (err != DevError::Success) reportDeviceFailure(err);
    array = nullptr;
    texture = 0;
}

// The scalar settings: map flags (from the preset's sampling type), scales,
// constant radiances and the illumination switch.
void copySettings(const HdrEnvironmentLightPreset& p, HdrEnvironmentLight& light) {
    const bool maps = p.samplingType != EnvironmentSamplingType::Constant;
    light.useLightMap = p.illuminMode != EnvironmentMapMode::Constant && maps;
    light.useBackgroundMap = p.backgroundMode != EnvironmentMapMode::Constant && maps;
    light.backgroundRadianceScale = p.BackgroundRadianceScale;
    light.illuminRadianceScale = p.IlluminRadianceScale;
    light.constBackgroundRadiance = p.ConstBackgroundRadiance;
    light.constIlluminRadiance = p.ConstIlluminRadiance;
    light.usingIllumin = p.usingIllumin == Switch::On;
}

void setRotation(const float2& degrees, Transform& rotateX, Transform& rotateY, Transform& inverse,
                 Transform& rotation) {
    rotateX = RotateX(degrees.x);
    rotateY = RotateY(degrees.y);
    rotation = rotateX * rotateY;
    inverse = rotation.Inverted();
}

}  // namespace

bool HdrEnvironmentLight::Initialize(const ScenePreset& scene) {
    const HdrEnvironmentLightPreset& p = scene.m_HdrEnvironmentLightPreset;
    samplingType = p.samplingType;
    copySettings(p, *this);
    if (samplingType == EnvironmentSamplingType::Constant) return true;

    // Images and tables of an earlier initialisation are replaced, not leaked.
    Release();

    if (!loadImage(scene.getFormattedFilePath(p.lightPathType, p.filePath), lightMap, lightMapWidth,
                   lightMapHeight)) {
        return false;
    }
    invLightMapWidth = 1.0f / static_cast<float>(lightMapWidth);
    invLightMapHeight = 1.0f / static_cast<float>(lightMapHeight);
    if (!loadImage(scene.getFormattedFilePath(p.backgroundPathType, p.backgroundFilePath), backgroundMap,
                   backgroundMapWidth, backgroundMapHeight)) {
        return false;
    }
    invBackgroundMapWidth = 1.0f / static_cast<float>(backgroundMapWidth);
    invBackgroundMapHeight = 1.0f / static_cast<float>(backgroundMapHeight);

    {
        const std::unique_ptr<float4[]> small = ResizeImageRGBA32F(
            lightMap, lightMapWidth, lightMapHeight, kEnvironmentDistributionWidth, kEnvironmentDistributionHeight);
        if (!small) {
            MV_LOG_ERROR("Resize Error");
            return false;
        }
        if (!distribution.Build(small.get(), kEnvironmentDistributionWidth, kEnvironmentDistributionHeight)) {
            return false;
        }
    }
    if (!SaveSamplingTestImages()) return false;

    UpdateRotation(scene);
    backgroundRotate = p.backgroundRotate == Switch::On;

    if (!scene.IsGPUDevice()) return true;

    onGPU = true;
    if (!uploadImage(lightMap, lightMapWidth, lightMapHeight, DevAddressMode::Mirror, lightMapArray,
                     lightMapTexture)) {
        return false;
    }
    if (!uploadImage(backgroundMap, backgroundMapWidth, backgroundMapHeight, DevAddressMode::Wrap,
                     backgroundMapArray, backgroundMapTexture)) {
        return false;
    }
    return distribution.CopyToDevice();
}

bool HdrEnvironmentLight::UpdateParameters(const ScenePreset& scene) {
    const HdrEnvironmentLightPreset& p = scene.m_HdrEnvironmentLightPreset;
    // The map flags follow the preset's sampling type; the light's own type stays
    // that of its initialisation (the renderers test it before the flags), so a
    // change of type takes effect with the next initialisation only.
    copySettings(p, *this);
    backgroundRotate = p.backgroundRotate == Switch::On;
    return true;
}

bool HdrEnvironmentLight::UpdateRotation(const ScenePreset& scene) {
    const HdrEnvironmentLightPreset& p = scene.m_HdrEnvironmentLightPreset;
    setRotation(p.RotateXY, lightRotateX, lightRotateY, lightRotationInverse, lightRotation);
    setRotation(p.BackgroundRotateXY, backgroundRotateX, backgroundRotateY, backgroundRotationInverse,
                backgroundRotation);
    return true;
}

void HdrEnvironmentLight::Release() {
    delete[] lightMap;
    lightMap = nullptr;
    delete[] backgroundMap;
    backgroundMap = nullptr;
    if (onGPU) {
        releaseImage(lightMapArray, lightMapTexture);
        releaseImage(backgroundMapArray, backgroundMapTexture);
    }
    distribution.Release();
}

bool HdrEnvironmentLight::SaveSamplingTestImages() const { return MorvaneAlgorithm::SaveSamplingTestImages(distribution); }

}  // namespace MorvaneAlgorithm
