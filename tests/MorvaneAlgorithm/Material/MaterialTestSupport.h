#pragma once
// Helpers of the texture and material tests: small PNG fixtures written with the
// encoder directly (so grey and RGB files exist, not only RGBA), texture fetches
// run in a kernel on the device, and a scope for injected device faults.
#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include <string>
#include <vector>

#include "MorvaneAlgorithm/Device/Device.h"

namespace MaterialTest {

// Writes `pixels` (width × height × channels bytes, row 0 on top) as a PNG with
// `channels` channels (1 grey, 3 RGB, 4 RGBA).
inline void WritePng(const std::string& path, int width, int height, int channels,
                     const std::vector<unsigned char>& pixels) {
    ASSERT_EQ(pixels.size(), static_cast<size_t>(width * height * channels));
    ASSERT_NE(stbi_write_png(path.c_str(), width, height, channels, pixels.data(), width * channels), 0) << path;
}

struct FaultPlanScope {
    explicit FaultPlanScope(const DevFaultPlan& plan) { devSetFaultPlan(plan); }
    ~FaultPlanScope() { devClearFaultPlan(); }
};

// A device buffer of `n` elements, freed at the end of the scope.
template <typename T>
struct DeviceBuffer {
    T* ptr = nullptr;
    explicit DeviceBuffer(size_t n) { EXPECT_EQ(devMalloc(&ptr, n * sizeof(T)), DevError::Success); }
    ~DeviceBuffer() { devFree(ptr); }
    DeviceBuffer(const DeviceBuffer&) = delete;
    DeviceBuffer& operator=(const DeviceBuffer&) = delete;
};

// `fetch(object, u, v)` evaluated on the device, one thread per coordinate pair;
// `object` is copied to the device first, byte for byte, as the scene object is.
template <typename Object, typename Fetch>
std::vector<float4> FetchOnDevice(const Object& object, const std::vector<float2>& uvs, Fetch fetch) {
    const size_t n = uvs.size();
    DeviceBuffer<Object> onDevice(1);
    DeviceBuffer<float2> coords(n);
    DeviceBuffer<float4> results(n);
    EXPECT_EQ(devMemcpy(onDevice.ptr, &object, sizeof(Object), DevMemcpyKind::HostToDevice), DevError::Success);
    EXPECT_EQ(devMemcpy(coords.ptr, uvs.data(), n * sizeof(float2), DevMemcpyKind::HostToDevice), DevError::Success);
    auto kernel = [fetch](const DevThread& t, const Object* o, const float2* uv, float4* out, unsigned count) {
        const unsigned i = t.blockIdx.x * t.blockDim.x + t.threadIdx.x;
        if (i >= count) return;
        out[i] = fetch(*o, uv[i].x, uv[i].y);
    };
    EXPECT_EQ(devLaunchKernel(dim3((static_cast<unsigned>(n) + 63) / 64), dim3(64), kernel,
                              static_cast<const Object*>(onDevice.ptr), static_cast<const float2*>(coords.ptr),
                              results.ptr, static_cast<unsigned>(n)),
              DevError::Success);
    EXPECT_EQ(devDeviceSynchronize(), DevError::Success);
    std::vector<float4> out(n);
    EXPECT_EQ(devMemcpy(out.data(), results.ptr, n * sizeof(float4), DevMemcpyKind::DeviceToHost), DevError::Success);
    return out;
}

inline void ExpectFloat4Near(const float4& a, const float4& b, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, 1e-6f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-6f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-6f) << what;
    EXPECT_NEAR(a.w, b.w, 1e-6f) << what;
}

}  // namespace MaterialTest
