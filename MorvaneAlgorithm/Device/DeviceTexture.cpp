#include "MorvaneAlgorithm/Device/DeviceTexture.h"

#include <cfloat>
#include <mutex>
#include <unordered_set>

#include "MorvaneAlgorithm/Device/DeviceInternal.h"

namespace {

// Texels per axis that texture and surface objects address (fetch coordinates
// stay far inside the int range).
constexpr size_t kMaxObjectExtent = size_t(1) << 24;

std::mutex g_ObjectMutex;
std::unordered_set<const DevTexture*> g_Textures;
std::unordered_set<const DevSurface*> g_Surfaces;

bool validAddressMode(DevAddressMode m) {
    return static_cast<int>(m) >= 0 && static_cast<int>(m) <= static_cast<int>(DevAddressMode::Border);
}

// Largest magnitude of a signed or unsigned integer texel type (the divisor of
// normalised reads).
float integerRange(DevTexelType type) {
    switch (type) {
        case DevTexelType::U8: return 255.0f;
        case DevTexelType::S8: return 127.0f;
        case DevTexelType::U16: return 65535.0f;
        case DevTexelType::S16: return 32767.0f;
        case DevTexelType::F32: break;
    }
    return 1.0f;
}

bool withinObjectExtent(const DevArray* a) {
    return a->width <= kMaxObjectExtent && a->height <= kMaxObjectExtent && a->depth <= kMaxObjectExtent;
}

bool isSigned(DevTexelType type) { return type == DevTexelType::S8 || type == DevTexelType::S16; }

// One channel value of a texel, converted as the read mode says.
float channelValue(const DevTexture* t, ptrdiff_t offset) {
    float v = 0.0f;
    switch (t->type) {
        case DevTexelType::F32: return reinterpret_cast<const float*>(t->data)[offset];
        case DevTexelType::U8: v = static_cast<float>(t->data[offset]); break;
        case DevTexelType::S8: v = static_cast<float>(reinterpret_cast<const signed char*>(t->data)[offset]); break;
        case DevTexelType::U16: v = static_cast<float>(reinterpret_cast<const unsigned short*>(t->data)[offset]); break;
        case DevTexelType::S16: v = static_cast<float>(reinterpret_cast<const short*>(t->data)[offset]); break;
    }
    v *= t->readScale;
    return v > t->readMin ? v : t->readMin;
}

float4 texelValue(const DevTexture* t, ptrdiff_t offset) {
    float4 r{channelValue(t, offset), 0.0f, 0.0f, 1.0f};
    if (t->channels >= 2) r.y = channelValue(t, offset + 1);
    if (t->channels == 4) {
        r.z = channelValue(t, offset + 2);
        r.w = channelValue(t, offset + 3);
    }
    return r;
}

// Index of a texel along one axis after addressing, or -1 for the border.
int addressIndex(int i, int n, int mode) {
    if (mode == static_cast<int>(DevAddressMode::Border)) return (i < 0 || i >= n) ? -1 : i;
    return devDetail::clampIndex(i, n);
}

}  // namespace

float4 devTexFetchGeneral(DevTextureObject t, int dims, float x, float y, float z) {
    using namespace devDetail;
    if (t == nullptr) return float4{0.0f, 0.0f, 0.0f, 0.0f};
    const float coords[3] = {x, y, z};
    // Per axis: the two texels (or one, twice, for point filtering) and the weight of the second.
    int idx[3][2] = {{0, 0}, {0, 0}, {0, 0}};
    float weight[3] = {0.0f, 0.0f, 0.0f};
    for (int a = 0; a < dims; ++a) {
        const int n = t->size[a];
        const int mode = t->address[a];
        const float u = repeatCoord(coords[a], mode);
        if (t->linear) {
            const float c = guardCoord(u * t->coordScale[a] - 0.5f);
            const int i = floorToInt(c);
            weight[a] = filterWeight(c - static_cast<float>(i));
            if (mode == static_cast<int>(DevAddressMode::Wrap)) {
                idx[a][0] = i < 0 ? n - 1 : i;
                idx[a][1] = i + 1 >= n ? 0 : i + 1;
            } else {
                idx[a][0] = addressIndex(i, n, mode);
                idx[a][1] = addressIndex(i + 1, n, mode);
            }
        } else {
            int i = floorToInt(guardCoord(u * t->coordScale[a]));
            if (mode == static_cast<int>(DevAddressMode::Wrap)) i = i >= n ? 0 : i;
            idx[a][0] = idx[a][1] = addressIndex(i, n, mode);
        }
    }
    auto corner = [&](int cx, int cy, int cz) -> float4 {
        const int ix = idx[0][cx], iy = idx[1][cy], iz = idx[2][cz];
        if (ix < 0 || iy < 0 || iz < 0) return t->border;
        return texelValue(t, ix * t->stride[0] + iy * t->stride[1] + iz * t->stride[2]);
    };
    if (!t->linear) return corner(0, 0, 0);
    const float4 v00 = devDetail::blend(corner(0, 0, 0), corner(1, 0, 0), weight[0]);
    const float4 v10 = devDetail::blend(corner(0, 1, 0), corner(1, 1, 0), weight[0]);
    const float4 v01 = devDetail::blend(corner(0, 0, 1), corner(1, 0, 1), weight[0]);
    const float4 v11 = devDetail::blend(corner(0, 1, 1), corner(1, 1, 1), weight[0]);
    return devDetail::blend(devDetail::blend(v00, v10, weight[1]), devDetail::blend(v01, v11, weight[1]), weight[2]);
}

DevError devCreateTextureObject(DevTextureObject* tex, const DevResourceDesc* res, const DevTextureDesc* desc) {
    if (tex == nullptr || res == nullptr || desc == nullptr || res->array == nullptr)
        return devDetail::record(DevError::InvalidValue);
    if (devDetail::noDevice()) return devDetail::record(DevError::NoDevice);
    const DevArray* array = res->array;
    if (!devDetail::isLiveArray(array)) return devDetail::record(DevError::InvalidResourceHandle);
    if (!withinObjectExtent(array)) return devDetail::record(DevError::InvalidValue);
    for (DevAddressMode m : desc->addressMode)
        if (!validAddressMode(m)) return devDetail::record(DevError::InvalidValue);
    const bool linear = desc->filterMode == DevFilterMode::Linear;
    const bool normalizedRead = desc->readMode == DevReadMode::NormalizedFloat;
    if ((!linear && desc->filterMode != DevFilterMode::Point) ||
        (!normalizedRead && desc->readMode != DevReadMode::ElementType))
        return devDetail::record(DevError::InvalidValue);
    const bool isFloat = array->type == DevTexelType::F32;
    // Floats are read as they are; integers are filtered only as normalised floats.
    if ((isFloat && normalizedRead) || (!isFloat && linear && !normalizedRead))
        return devDetail::record(DevError::InvalidValue);

    switch (devDetail::nextAllocationFault()) {
        case devDetail::AllocationFault::Fail:
            return devDetail::record(DevError::MemoryAllocation);
        case devDetail::AllocationFault::Null:
            *tex = nullptr;
            return DevError::Success;
        case devDetail::AllocationFault::None:
            break;
    }

    DevTexture* t = new DevTexture{};
    t->data = array->data;
    const size_t sizes[3] = {array->width, array->height, array->depth};
    const ptrdiff_t channels = array->channels;
    const ptrdiff_t strides[3] = {channels, channels * static_cast<ptrdiff_t>(array->width),
                                  channels * static_cast<ptrdiff_t>(array->width * array->height)};
    bool border = false;
    for (int a = 0; a < 3; ++a) {
        t->size[a] = static_cast<int>(sizes[a]);
        t->coordScale[a] = desc->normalizedCoords ? static_cast<float>(sizes[a]) : 1.0f;
        t->stride[a] = strides[a];
        DevAddressMode mode = desc->addressMode[a];
        // Repeating needs normalised coordinates; without them the hardware clamps.
        if (!desc->normalizedCoords && (mode == DevAddressMode::Wrap || mode == DevAddressMode::Mirror))
            mode = DevAddressMode::Clamp;
        // Axes the array does not have always read index 0.
        if (a >= array->dims) mode = DevAddressMode::Clamp;
        border = border || mode == DevAddressMode::Border;
        t->address[a] = static_cast<uint8_t>(mode);
    }
    t->linear = linear ? 1 : 0;
    t->type = array->type;
    t->channels = static_cast<uint8_t>(array->channels);
    t->readScale = normalizedRead ? 1.0f / integerRange(array->type) : 1.0f;
    t->readMin = (normalizedRead && isSigned(array->type)) ? -1.0f : -FLT_MAX;
    t->border = float4{desc->borderColor[0], desc->borderColor[1], desc->borderColor[2], desc->borderColor[3]};

    using namespace devDetail;
    t->scalarPath = kPathGeneral;
    t->vectorPath = kPathGeneral;
    if (!border) {
        switch (array->type) {
            case DevTexelType::F32: t->scalarPath = kPathF32; break;
            case DevTexelType::U8: t->scalarPath = kPathU8; break;
            case DevTexelType::S8: t->scalarPath = kPathS8; break;
            case DevTexelType::U16: t->scalarPath = kPathU16; break;
            case DevTexelType::S16: t->scalarPath = kPathS16; break;
        }
        if (array->channels == 4 && array->type == DevTexelType::F32) t->vectorPath = kPathF32x4;
        if (array->channels == 4 && array->type == DevTexelType::U8 && normalizedRead) t->vectorPath = kPathU8x4;
    }
    {
        std::lock_guard<std::mutex> lock(g_ObjectMutex);
        g_Textures.insert(t);
    }
    *tex = t;
    return DevError::Success;
}

DevError devDestroyTextureObject(DevTextureObject tex) {
    if (tex == nullptr) return DevError::Success;
    {
        std::lock_guard<std::mutex> lock(g_ObjectMutex);
        if (g_Textures.erase(tex) == 0) return devDetail::record(DevError::InvalidResourceHandle);
    }
    delete tex;
    return DevError::Success;
}

DevError devCreateSurfaceObject(DevSurfaceObject* surf, const DevResourceDesc* res) {
    if (surf == nullptr || res == nullptr || res->array == nullptr) return devDetail::record(DevError::InvalidValue);
    if (devDetail::noDevice()) return devDetail::record(DevError::NoDevice);
    const DevArray* array = res->array;
    if (!devDetail::isLiveArray(array)) return devDetail::record(DevError::InvalidResourceHandle);
    if ((array->flags & devArraySurfaceLoadStore) == 0 || !withinObjectExtent(array)) return devDetail::record(DevError::InvalidValue);
    switch (devDetail::nextAllocationFault()) {
        case devDetail::AllocationFault::Fail:
            return devDetail::record(DevError::MemoryAllocation);
        case devDetail::AllocationFault::Null:
            *surf = nullptr;
            return DevError::Success;
        case devDetail::AllocationFault::None:
            break;
    }
    DevSurface* s = new DevSurface{};
    s->data = array->data;
    s->size[0] = static_cast<int>(array->width);
    s->size[1] = static_cast<int>(array->height);
    s->size[2] = static_cast<int>(array->depth);
    s->elementSize = array->elementSize;
    s->rowPitch = array->width * static_cast<size_t>(array->elementSize);
    s->slicePitch = s->rowPitch * array->height;
    {
        std::lock_guard<std::mutex> lock(g_ObjectMutex);
        g_Surfaces.insert(s);
    }
    *surf = s;
    return DevError::Success;
}

DevError devDestroySurfaceObject(DevSurfaceObject surf) {
    if (surf == nullptr) return DevError::Success;
    {
        std::lock_guard<std::mutex> lock(g_ObjectMutex);
        if (g_Surfaces.erase(surf) == 0) return devDetail::record(DevError::InvalidResourceHandle);
    }
    delete surf;
    return DevError::Success;
}
