/*
 * Creates and destroys texture and surface objects and runs the out-of-line texture fetches.
 * devCreateTextureObject checks the array and the description, then fills a DevTexture with
 * per-axis addressing constants, the SSE lane copies of those constants, and the scalarPath and
 * vectorPath codes. devTexFetchScalar and devTexFetchVector switch on those codes to reach either
 * the header's templated samplers or fetchGeneral, which handles every format and Border
 * addressing. Each created object is recorded in a set guarded by one mutex, so a destroy call can
 * reject handles it does not know. Objects point at the array's storage rather than holding texels
 * of their own.
 */
#include "MorvaneAlgorithm/Device/DeviceTexture.h"

#include <cfloat>
#include <mutex>
#include <unordered_set>

#include "MorvaneAlgorithm/Device/DeviceInternal.h"

namespace {

// Texels per axis that texture and surface objects address: positions in 1/256
// texel steps (up to 512 · N for wrapping) stay inside the int range.
constexpr size_t kMaxObjectExtent = size_t(1) << 22;

// Held for every insert into and erase from both sets below.
std::mutex g_ObjectMutex;
// Holds each live texture object; destroy calls report InvalidResourceHandle for handles missing
// from it.
std::unordered_set<const DevTexture*> g_Textures;
std::unordered_set<const DevSurface*> g_Surfaces;

// Accepts the enum's values 0 to 3, so an integer cast to DevAddressMode outside that range is
// rejected at creation.
bool validAddressMode(DevAddressMode m) {
    return static_cast<int>(m) >= 0 && static_cast<int>(m) <= static_cast<int>(DevAddressMode::Border);
}

// Largest magnitude of a signed or unsigned integer texel type (the divisor of
// normalised reads).
float integerRange(DevTexelType type) {
    // F32 gives 1, so dividing by readDivisor leaves float texels unchanged.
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

// One channel value of a texel as stored (at least readMin; see DevTexture).
float channelValue(const DevTexture* t, ptrdiff_t offset) {
    float v = 0.0f;
    switch (t->type) {
        case DevTexelType::F32: return reinterpret_cast<const float*>(t->data)[offset];
        case DevTexelType::U8: v = static_cast<float>(t->data[offset]); break;
        case DevTexelType::S8: v = static_cast<float>(reinterpret_cast<const signed char*>(t->data)[offset]); break;
        case DevTexelType::U16: v = static_cast<float>(reinterpret_cast<const unsigned short*>(t->data)[offset]); break;
        case DevTexelType::S16: v = static_cast<float>(reinterpret_cast<const short*>(t->data)[offset]); break;
    }
    return v > t->readMin ? v : t->readMin;
}

// A texel's channels as stored; a missing w reads 1 after the final division.
float4 texelValue(const DevTexture* t, ptrdiff_t offset) {
    // w starts at readDivisor, so a texture with fewer than four channels reads w = 1 after the
    // single division; y and z stay 0 unless the channels exist.
    float4 r{channelValue(t, offset), 0.0f, 0.0f, t->readDivisor};
    if (t->channels >= 2) r.y = channelValue(t, offset + 1);
    if (t->channels == 4) {
        r.z = channelValue(t, offset + 2);
        r.w = channelValue(t, offset + 3);
    }
    return r;
}

// The general path: any format, with Border addressing. Per axis: the two texels
// (the same one twice for point filtering) and the weight of the second; index −1
// stands for the border. Texels are filtered as stored and the result divided once.
float4 fetchGeneral(const DevTexture* t, int dims, float x, float y, float z) {
    using namespace devDetail;
    // Axes at or beyond dims keep index 0 and weight 0, so the corners along them coincide and the
    // blend ignores them.
    const float coords[3] = {x, y, z};
    int idx[3][2] = {{0, 0}, {0, 0}, {0, 0}};
    float weight[3] = {0.0f, 0.0f, 0.0f};
    for (int a = 0; a < dims; ++a) {
        const DevTextureAxis& ax = t->axis[a];
        // axisLinear and axisPoint return offsets in channel values; dividing by the stride turns
        // them back into indices.
        if (ax.mode != static_cast<int>(DevAddressMode::Border)) {
            if (t->linear) {
                const AxisLinear l = axisLinear(ax, coords[a]);
                idx[a][0] = static_cast<int>(l.o0 / ax.stride);
                idx[a][1] = static_cast<int>(l.o1 / ax.stride);
                weight[a] = l.f;
            } else {
                idx[a][0] = idx[a][1] = static_cast<int>(axisPoint(ax, coords[a]) / ax.stride);
            }
            continue;
        }
        // Any index outside [0, N) becomes −1, which corner() reads as the border colour.
        auto inside = [&](int i) { return (i < 0 || i >= ax.size) ? -1 : i; };
        if (t->linear) {
            // Example: N = 4 with u = 0 gives v = −128, so v >> 8 = −1 (the border), the second
            // index is texel 0, and the weight is 128/256 = 0.5, half border and half edge texel.
            const int v = floorToInt(guardCoord(coords[a] * ax.scale256 - 127.5f));
            idx[a][0] = inside(v >> 8);
            idx[a][1] = inside((v >> 8) + 1);
            weight[a] = static_cast<float>(v & 255) * (1.0f / 256.0f);
        } else {
            idx[a][0] = idx[a][1] = inside(floorToInt(guardCoord(coords[a] * ax.scale)));
        }
    }
    // The border is multiplied by readDivisor because every result is divided once at the end,
    // which returns the border colour unchanged.
    auto corner = [&](int cx, int cy, int cz) -> float4 {
        const int ix = idx[0][cx], iy = idx[1][cy], iz = idx[2][cz];
        if (ix < 0 || iy < 0 || iz < 0) return t->border * t->readDivisor;
        return texelValue(t, ix * t->axis[0].stride + iy * t->axis[1].stride + iz * t->axis[2].stride);
    };
    if (!t->linear) return corner(0, 0, 0) / t->readDivisor;
    // Blends along x, then y, then z, in the order sample3 uses.
    const float4 v00 = blend(corner(0, 0, 0), corner(1, 0, 0), weight[0]);
    const float4 v10 = blend(corner(0, 1, 0), corner(1, 1, 0), weight[0]);
    const float4 v01 = blend(corner(0, 0, 1), corner(1, 0, 1), weight[0]);
    const float4 v11 = blend(corner(0, 1, 1), corner(1, 1, 1), weight[0]);
    return blend(blend(v00, v10, weight[1]), blend(v01, v11, weight[1]), weight[2]) / t->readDivisor;
}

// Any dims other than 1 or 2 is sampled as 3-D.
template <typename V, typename Load>
V sampleDims(const DevTexture* t, int dims, float x, float y, float z, Load load) {
    switch (dims) {
        case 1: return devDetail::sample1<V>(t, x, load);
        case 2: return devDetail::sample2<V>(t, x, y, load);
        default: return devDetail::sample3<V>(t, x, y, z, load);
    }
}

template <typename T>
float sampleInt(const DevTexture* t, int dims, float x, float y, float z) {
    return sampleDims<float>(t, dims, x, y, z, devDetail::LoadInt<T>{reinterpret_cast<const T*>(t->data), t->readMin}) /
           t->readDivisor;
}

}  // namespace

float devTexFetchScalar(DevTextureObject t, int dims, float x, float y, float z) {
    using namespace devDetail;
    // A null handle reads zeros.
    if (t == nullptr) return 0.0f;
    // Only textures without a Border axis get a path other than kPathGeneral, and only the general
    // path returns the first channel of a full float4.
    switch (t->scalarPath) {
        case kPathF32:
            return sampleDims<float>(t, dims, x, y, z, LoadF32{reinterpret_cast<const float*>(t->data)});
        case kPathU8: return sampleInt<unsigned char>(t, dims, x, y, z);
        case kPathS8: return sampleInt<signed char>(t, dims, x, y, z);
        case kPathU16: return sampleInt<unsigned short>(t, dims, x, y, z);
        case kPathS16: return sampleInt<short>(t, dims, x, y, z);
        default: return fetchGeneral(t, dims, x, y, z).x;
    }
}

float4 devTexFetchVector(DevTextureObject t, int dims, float x, float y, float z) {
    using namespace devDetail;
    if (t == nullptr) return float4{0.0f, 0.0f, 0.0f, 0.0f};
    switch (t->vectorPath) {
        case kPathF32x4:
            return sampleDims<float4>(t, dims, x, y, z, LoadF32x4{reinterpret_cast<const float*>(t->data)});
        // Float4 texels have readDivisor 1, so only the U8x4 path divides.
        case kPathU8x4: return sampleDims<float4>(t, dims, x, y, z, LoadU8x4{t->data}) / t->readDivisor;
        default: return fetchGeneral(t, dims, x, y, z);
    }
}

namespace devDetail {
// These are the out-of-line targets of the header's inline devTex* fetches, with the unused
// coordinates passed as 0.
float tex1DFloatOther(DevTextureObject t, float x) { return devTexFetchScalar(t, 1, x, 0.0f, 0.0f); }
float tex2DFloatOther(DevTextureObject t, float x, float y) { return devTexFetchScalar(t, 2, x, y, 0.0f); }
float tex3DFloatOther(DevTextureObject t, float x, float y, float z) { return devTexFetchScalar(t, 3, x, y, z); }
float4 tex1DVectorOther(DevTextureObject t, float x) { return devTexFetchVector(t, 1, x, 0.0f, 0.0f); }
float4 tex2DVectorOther(DevTextureObject t, float x, float y) { return devTexFetchVector(t, 2, x, y, 0.0f); }
float4 tex3DVectorOther(DevTextureObject t, float x, float y, float z) { return devTexFetchVector(t, 3, x, y, z); }
}  // namespace devDetail

DevError devCreateTextureObject(DevTextureObject* tex, const DevResourceDesc* res, const DevTextureDesc* desc) {
    // Checks run in this order: null arguments, device presence, a live array, extent, address
    // modes, then the filter and read enums.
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
    // Example: F32 texels with NormalizedFloat fail here, and so do U8 texels with Linear
    // filtering and ElementType reads.
    const bool isFloat = array->type == DevTexelType::F32;
    // Floats are read as they are; integers are filtered only as normalised floats.
    if ((isFloat && normalizedRead) || (!isFloat && linear && !normalizedRead))
        return devDetail::record(DevError::InvalidValue);

    // When this reports a fault, its error is returned before anything is allocated and *tex is
    // not written.
    if (DevError planned{}; devDetail::plannedAllocationFault(tex, planned)) return planned;

    DevTexture* t = new DevTexture{};
    t->data = array->data;
    const size_t sizes[3] = {array->width, array->height, array->depth};
    const ptrdiff_t channels = array->channels;
    // Strides count channel values. Example: width 64, height 32 and four channels give 4, 256 and
    // 8192.
    const ptrdiff_t strides[3] = {channels, channels * static_cast<ptrdiff_t>(array->width),
                                  channels * static_cast<ptrdiff_t>(array->width * array->height)};
    bool border = false;
    for (int a = 0; a < 3; ++a) {
        DevTextureAxis& axis = t->axis[a];
        const float n = static_cast<float>(sizes[a]);
        // Without normalised coordinates the scale is 1, so u·scale is the texel coordinate
        // itself.
        axis.scale = desc->normalizedCoords ? n : 1.0f;
        axis.scale256 = 256.0f * axis.scale;
        axis.last = n - 1.0f;
        axis.last256 = 256.0f * axis.last;
        axis.size = static_cast<int>(sizes[a]);
        axis.stride = strides[a];
        DevAddressMode mode = desc->addressMode[a];
        // Repeating needs normalised coordinates; without them the hardware clamps.
        if (!desc->normalizedCoords && (mode == DevAddressMode::Wrap || mode == DevAddressMode::Mirror))
            mode = DevAddressMode::Clamp;
        // Axes the array does not have always read index 0.
        if (a >= array->dims) mode = DevAddressMode::Clamp;
        // Evaluated after the Clamp overrides, so only axes that actually stay Border force the
        // general path.
        border = border || mode == DevAddressMode::Border;
        axis.mode = static_cast<int>(mode);
    }
    t->linear = linear ? 1 : 0;
    t->type = array->type;
    t->channels = static_cast<uint8_t>(array->channels);
    t->readDivisor = normalizedRead ? integerRange(array->type) : 1.0f;
    // −FLT_MAX never clamps anything; −127 or −32767 maps the most negative signed value to −1.
    t->readMin = (normalizedRead && isSigned(array->type)) ? -integerRange(array->type) : -FLT_MAX;
    t->border = float4{desc->borderColor[0], desc->borderColor[1], desc->borderColor[2], desc->borderColor[3]};

    using namespace devDetail;
    t->scalarPath = kPathGeneral;
    t->vectorPath = kPathGeneral;
    // None of the fast-path flags or lane arrays are set when an axis uses Border; they keep the
    // zeros of new DevTexture{}.
    if (!border) {
        switch (array->type) {
            case DevTexelType::F32: t->scalarPath = kPathF32; break;
            case DevTexelType::U8: t->scalarPath = kPathU8; break;
            case DevTexelType::S8: t->scalarPath = kPathS8; break;
            case DevTexelType::U16: t->scalarPath = kPathU16; break;
            case DevTexelType::S16: t->scalarPath = kPathS16; break;
        }
        // kPathF32x4 needs exactly four float channels, because LoadF32x4 copies four floats per
        // texel.
        if (array->channels == 4 && array->type == DevTexelType::F32) t->vectorPath = kPathF32x4;
        bool allClamp = true;
        for (const DevTextureAxis& axis : t->axis)
            allClamp = allClamp && axis.mode == static_cast<int>(DevAddressMode::Clamp);
        const bool oneChannel = array->channels == 1;
        const bool isShort = array->type == DevTexelType::U16 || array->type == DevTexelType::S16;
        // Missing axes were forced to Clamp above, so a 3-D volume with all three axes on Clamp
        // qualifies here.
        t->clampLinear = (allClamp && linear && oneChannel && isFloat) ? 1 : 0;
        t->clampLinearShort = (allClamp && linear && oneChannel && isShort && normalizedRead) ? 1 : 0;
        // axis[2].stride · size is the total number of channel values. Example: a 1024³
        // single-channel volume has 2³⁰ values and fits, so offsets32 is 1.
        t->offsets32 = t->axis[2].stride * t->axis[2].size <= 0x7FFFFFFF ? 1 : 0;
        const bool clampX = t->axis[0].mode == static_cast<int>(DevAddressMode::Clamp);
        t->linear1D = (linear && clampX && isFloat) ? 1 : 0;
        t->linear1DVector = (linear && clampX && t->vectorPath == kPathF32x4) ? 1 : 0;
        t->linearVector = (linear && t->vectorPath == kPathF32x4) ? 1 : 0;
        t->shortSignBit = array->type == DevTexelType::S16 ? 0x8000 : 0;
        // Lane 3 of each array is never written and stays zero, so the SSE code's fourth lane
        // stays inert.
        for (int a = 0; a < 3; ++a) {
            const DevTextureAxis& axis = t->axis[a];
            const bool wrap = axis.mode == static_cast<int>(DevAddressMode::Wrap);
            const bool mirror = axis.mode == static_cast<int>(DevAddressMode::Mirror);
            t->clampScale256[a] = axis.scale256;
            t->clampLimit[a] = axis.last256 + 0.5f;
            t->clampLastIndex[a] = axis.size - 1;
            // Wrap adds 256·N so a folded u in [0, 1] stays positive. Example: N = 4 and u = 0
            // give 896.5, so v = 896, i0 = 3, the second texel wraps to 0, and the weight is 0.5.
            t->addrOffset[a] = wrap ? axis.scale256 - 127.5f : -127.5f;
            t->addrHigh[a] = wrap ? 2.0f * axis.scale256 : axis.last256 + 0.5f;
            t->foldPeriod[a] = mirror ? 2.0f : 1.0f;
            t->foldInvPeriod[a] = mirror ? 0.5f : 1.0f;
            // A lane of all one bits selects the raw coordinate in linearAddress's mask blend.
            t->keepCoord[a] = axis.mode == static_cast<int>(DevAddressMode::Clamp) ? -1 : 0;
            t->mirrorFold[a] = mirror ? -1 : 0;
            t->axisSize[a] = axis.size;
            t->edgeNext[a] = wrap ? 0 : axis.size - 1;
        }
        // This is set after the flags above, so it does not enable linearVector, which tests for
        // kPathF32x4.
        if (array->channels == 4 && array->type == DevTexelType::U8 && normalizedRead) t->vectorPath = kPathU8x4;
    }
    {
        // The object is registered before its handle is published through *tex.
        std::lock_guard<std::mutex> lock(g_ObjectMutex);
        g_Textures.insert(t);
    }
    *tex = t;
    return DevError::Success;
}

// Always uses normalised coordinates and a zero border colour. After the null check, *tex is
// written on every path, with either the new object or null.
DevError devCreateArrayTexture(DevTextureObject* tex, DevArray_t array, DevAddressMode u, DevAddressMode v,
                               DevAddressMode w, DevFilterMode filter, DevReadMode readMode) {
    if (tex == nullptr) return devDetail::record(DevError::InvalidValue);
    DevResourceDesc resource{};
    resource.array = array;
    DevTextureDesc desc{};
    desc.addressMode[0] = u;
    desc.addressMode[1] = v;
    desc.addressMode[2] = w;
    desc.filterMode = filter;
    desc.readMode = readMode;
    desc.normalizedCoords = 1;
    DevTextureObject created = nullptr;
    DevError error = devCreateTextureObject(&created, &resource, &desc);
    error = devRequireResult(error, created);
    *tex = error == DevError::Success ? created : nullptr;
    return error;
}

DevError devDestroyTextureObject(DevTextureObject tex) {
    if (tex == nullptr) return DevError::Success;
    {
        std::lock_guard<std::mutex> lock(g_ObjectMutex);
        // Erasing under the lock before deleting means a second destroy of the same handle finds
        // nothing and returns an error instead of deleting twice.
        if (g_Textures.erase(tex) == 0) return devDetail::record(DevError::InvalidResourceHandle);
    }
    delete tex;
    return DevError::Success;
}

DevError devCreateSurfaceObject(DevSurfaceObject* surf, const DevResourceDesc* res) {
    // Surfaces have no description, so only the array is checked, including its
    // devArraySurfaceLoadStore flag.
    if (surf == nullptr || res == nullptr || res->array == nullptr) return devDetail::record(DevError::InvalidValue);
    if (devDetail::noDevice()) return devDetail::record(DevError::NoDevice);
    const DevArray* array = res->array;
    if (!devDetail::isLiveArray(array)) return devDetail::record(DevError::InvalidResourceHandle);
    if ((array->flags & devArraySurfaceLoadStore) == 0 || !withinObjectExtent(array))
        return devDetail::record(DevError::InvalidValue);
    if (DevError planned{}; devDetail::plannedAllocationFault(surf, planned)) return planned;
    DevSurface* s = new DevSurface{};
    s->data = array->data;
    s->size[0] = static_cast<int>(array->width);
    s->size[1] = static_cast<int>(array->height);
    s->size[2] = static_cast<int>(array->depth);
    s->elementSize = array->elementSize;
    // Pitches are in bytes. Example: width 64 with 16-byte elements gives rowPitch 1024, and
    // height 32 then gives slicePitch 32768.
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
        // As with textures, an unknown or already destroyed handle is reported rather than
        // deleted.
        if (g_Surfaces.erase(surf) == 0) return devDetail::record(DevError::InvalidResourceHandle);
    }
    delete surf;
    return DevError::Success;
}
