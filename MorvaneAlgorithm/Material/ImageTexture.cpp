#include "MorvaneAlgorithm/Material/ImageTexture.h"

#include <memory>

#include "MorvaneAlgorithm/Utility/ImageFiles.h"
#include "MorvaneAlgorithm/Utility/Log.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Material/Texture";

void logDeviceError(DevError error) { MV_LOG_ERROR(std::string("Cuda memcpy error: ") + devGetErrorString(error)); }

// Frees an array that a failed placement created; a failure is logged and ignored.
void discardArray(DevArray_t array) {
    const DevError err = devFreeArray(array);
    if (err != DevError::Success) logDeviceError(err);
}

// Creates the device array of `texture` (`bytesPerPixel` channels of 8 bits),
// uploads the host copy and creates the sampler. On a failure everything created
// here is freed again, the failure is logged and the result is false.
bool placeOnDevice(ImageTexture& texture, int bytesPerPixel) {
    const DevChannelFormatDesc format =
        bytesPerPixel == 4 ? devCreateChannelDesc<uchar4>() : devCreateChannelDesc<unsigned char>();
    DevArray_t array = nullptr;
    DevError err = devMallocArray(&array, &format, texture.width, texture.height);
    // A success without an array is a failed allocation too.
    err = devRequireResult(err, array);
    if (err != DevError::Success) {
        logDeviceError(err);
        return false;
    }
    const size_t rowBytes = static_cast<size_t>(texture.width) * static_cast<size_t>(bytesPerPixel);
    err = devMemcpy2DToArray(array, 0, 0, texture.pixels, rowBytes, rowBytes, texture.height,
                             DevMemcpyKind::HostToDevice);
    if (err != DevError::Success) {
        logDeviceError(err);
        discardArray(array);
        return false;
    }
    DevTextureObject object = 0;
    err = devCreateArrayTexture(&object, array, DevAddressMode::Wrap, DevAddressMode::Wrap, DevAddressMode::Wrap,
                                DevFilterMode::Linear, DevReadMode::NormalizedFloat);
    if (err != DevError::Success) {
        logDeviceError(err);
        discardArray(array);
        return false;
    }
    texture.array = array;
    texture.texture = object;
    return true;
}

using Loader = std::unique_ptr<unsigned char[]> (*)(std::string, unsigned&, unsigned&);

bool loadMap(ImageTexture& texture, const std::string& filePath, bool onGPU, Loader loader, int bytesPerPixel) {
    unsigned width = 0, height = 0;
    std::unique_ptr<unsigned char[]> pixels = loader(filePath, width, height);
    if (pixels == nullptr) {
        MV_LOG_ERROR("Image loading error");
        return false;
    }
    texture.Release();
    texture.onGPU = onGPU;
    texture.width = width;
    texture.height = height;
    texture.pixels = pixels.release();
    if (!onGPU) return true;
    return placeOnDevice(texture, bytesPerPixel);
}

}  // namespace

bool ImageTexture::LoadColorMap(const std::string& filePath, bool onGPU) {
    return loadMap(*this, filePath, onGPU, &LoadImageRGBA8, 4);
}

bool ImageTexture::LoadGreyMap(const std::string& filePath, bool onGPU) {
    return loadMap(*this, filePath, onGPU, &LoadImageFirstChannel, 1);
}

void ImageTexture::Release() {
    delete[] pixels;
    pixels = nullptr;
    if (array != nullptr && onGPU) {
        DevError err = devDestroyTextureObject(texture);
        if (err != DevError::Success) logDeviceError(err);
        err = devFreeArray(array);
        if (err != DevError::Success) logDeviceError(err);
    }
    array = nullptr;
    texture = 0;
}

}  // namespace MorvaneAlgorithm
