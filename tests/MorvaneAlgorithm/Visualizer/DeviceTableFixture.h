#pragma once
// A linear, clamped 1-D float table on the device, as the transfer functions
// upload theirs; released with the fixture.
#include <gtest/gtest.h>

#include <vector>

#include "MorvaneAlgorithm/Device/Device.h"

namespace MorvaneTest {

struct DeviceFloatTable {
    DevArray_t array = nullptr;
    DevTextureObject texture = nullptr;
    explicit DeviceFloatTable(const std::vector<float>& values) {
        const DevChannelFormatDesc format = devCreateChannelDesc<float>();
        EXPECT_EQ(devMallocArray(&array, &format, values.size(), 1), DevError::Success);
        const size_t bytes = values.size() * sizeof(float);
        EXPECT_EQ(devMemcpy2DToArray(array, 0, 0, values.data(), bytes, bytes, 1, DevMemcpyKind::HostToDevice),
                  DevError::Success);
        EXPECT_EQ(devCreateArrayTexture(&texture, array, DevAddressMode::Clamp, DevAddressMode::Clamp,
                                        DevAddressMode::Clamp, DevFilterMode::Linear, DevReadMode::ElementType),
                  DevError::Success);
    }
    ~DeviceFloatTable() {
        devDestroyTextureObject(texture);
        devFreeArray(array);
    }
    DeviceFloatTable(const DeviceFloatTable&) = delete;
    DeviceFloatTable& operator=(const DeviceFloatTable&) = delete;
};

}  // namespace MorvaneTest
