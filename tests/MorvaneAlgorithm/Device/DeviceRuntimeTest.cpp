/*
 * Exercises the device runtime's host-side emulation: error texts and the last-error slot, the
 * single device it reports, bounds-checked linear allocations, copies and memsets, which channel
 * formats arrays accept, and 2D and 3D copies between pitched memory, device memory and arrays. A
 * failed call records its error until devGetLastError reads and clears it, and successful calls
 * leave that record alone. Because this state outlives a test, tests clear it or check it when
 * they start. Fault plans installed through FaultPlanScope count allocations and copies from the
 * moment they are installed, and they make chosen calls fail or return null.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "MorvaneAlgorithm/Device/Device.h"

namespace {

// Sets a fault plan for the lifetime of the object.
struct FaultPlanScope {
    // Installing the plan in the constructor and clearing it in the destructor keeps an injected
    // fault from reaching later tests, even when an ASSERT leaves the scope early.
    explicit FaultPlanScope(const DevFaultPlan& plan) { devSetFaultPlan(plan); }
    ~FaultPlanScope() { devClearFaultPlan(); }
};

// Bytes run start, start + 1, … and wrap past 255 as unsigned char, so iota(1000) gives 1..255, 0,
// 1, …; a byte copied to the wrong place shows a wrong value.
std::vector<unsigned char> iota(size_t n, unsigned char start = 1) {
    std::vector<unsigned char> v(n);
    std::iota(v.begin(), v.end(), start);
    return v;
}

}  // namespace

TEST(DeviceRuntime, ErrorTextsAndLastError) {
    EXPECT_STREQ(devGetErrorString(DevError::Success), "no error");
    EXPECT_STREQ(devGetErrorString(DevError::MemoryAllocation), "out of memory");
    EXPECT_STREQ(devGetErrorString(DevError::InvalidValue), "invalid argument");
    EXPECT_STREQ(devGetErrorString(DevError::InvalidConfiguration), "invalid configuration argument");
    // A code outside the enumeration gets a fallback text rather than a failure.
    EXPECT_STREQ(devGetErrorString(static_cast<DevError>(999)), "unrecognized error code");

    // Clears whatever error an earlier test left, so the checks below see only this test's calls.
    devGetLastError();
    void* p = nullptr;
    EXPECT_EQ(devMalloc(&p, 16), DevError::Success);
    EXPECT_EQ(devGetLastError(), DevError::Success);
    // The null destination records InvalidValue. The successful copy after it does not overwrite
    // that record, so the first read returns InvalidValue and the second returns Success, because
    // reading clears it.
    EXPECT_EQ(devMemcpy(nullptr, p, 4, DevMemcpyKind::HostToDevice), DevError::InvalidValue);
    EXPECT_EQ(devMemcpy(p, p, 4, DevMemcpyKind::DeviceToDevice), DevError::Success);  // success keeps it
    EXPECT_EQ(devGetLastError(), DevError::InvalidValue);
    EXPECT_EQ(devGetLastError(), DevError::Success);
    EXPECT_EQ(devFree(p), DevError::Success);
}

TEST(DeviceRuntime, DeviceDescribesTheHost) {
    int count = 0;
    ASSERT_EQ(devGetDeviceCount(&count), DevError::Success);
    // Exactly one device is reported, with compute capability 8.6 and fixed limits; indices 1 and
    // -1 are refused as InvalidDevice.
    EXPECT_EQ(count, 1);
    DevDeviceProp prop{};
    ASSERT_EQ(devGetDeviceProperties(&prop, 0), DevError::Success);
    EXPECT_GT(std::strlen(prop.name), 0u);
    EXPECT_EQ(prop.major, 8);
    EXPECT_EQ(prop.minor, 6);
    EXPECT_GE(prop.multiProcessorCount, 1);
    EXPECT_GT(prop.totalGlobalMem, size_t(64) << 20);
    EXPECT_EQ(prop.totalConstMem, 65536u);
    EXPECT_EQ(prop.maxThreadsPerBlock, 1024);
    EXPECT_EQ(devGetDeviceProperties(&prop, 1), DevError::InvalidDevice);
    EXPECT_EQ(devGetDeviceProperties(&prop, -1), DevError::InvalidDevice);

    size_t freeBytes = 0, totalBytes = 0;
    // The total from devMemGetInfo must equal the property's totalGlobalMem, and the free amount
    // lies between 1 and that total.
    ASSERT_EQ(devMemGetInfo(&freeBytes, &totalBytes), DevError::Success);
    EXPECT_EQ(totalBytes, prop.totalGlobalMem);
    EXPECT_GT(freeBytes, 0u);
    EXPECT_LE(freeBytes, totalBytes);
}

TEST(DeviceRuntime, CopiesInAllDirectionsAndMemset) {
    const std::vector<unsigned char> src = iota(1000);
    unsigned char *a = nullptr, *b = nullptr;
    ASSERT_EQ(devMalloc(&a, 1000), DevError::Success);
    ASSERT_EQ(devMalloc(&b, 1000), DevError::Success);
    ASSERT_NE(a, nullptr);
    // Allocations start on a 256-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 256, 0u);
    ASSERT_EQ(devMemcpy(a, src.data(), 1000, DevMemcpyKind::HostToDevice), DevError::Success);
    ASSERT_EQ(devMemcpy(b, a, 1000, DevMemcpyKind::DeviceToDevice), DevError::Success);
    ASSERT_EQ(devMemset(b + 10, 0xAB, 5), DevError::Success);  // inside the block: allowed
    std::vector<unsigned char> back(1000, 0);
    ASSERT_EQ(devMemcpy(back.data(), b, 1000, DevMemcpyKind::DeviceToHost), DevError::Success);
    // The copies from src to a and then to b kept every byte except indices 10..14, which the
    // memset set to 0xAB.
    for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(back[i], (i >= 10 && i < 15) ? 0xAB : src[i]) << i;
    std::vector<unsigned char> hostCopy(1000, 0);
    EXPECT_EQ(devMemcpy(hostCopy.data(), src.data(), 1000, DevMemcpyKind::HostToHost), DevError::Success);
    EXPECT_EQ(hostCopy, src);
    EXPECT_EQ(devFree(a), DevError::Success);
    EXPECT_EQ(devFree(b), DevError::Success);
}

TEST(DeviceRuntime, BadPointersAreRefusedNotFollowed) {
    std::vector<unsigned char> host(64, 7);
    unsigned char* dev = nullptr;
    ASSERT_EQ(devMalloc(&dev, 32), DevError::Success);
    // Zeroing the whole 32-byte block gives a known pattern, which is checked after the refused
    // copies to show none of them wrote.
    ASSERT_EQ(devMemset(dev, 0, 32), DevError::Success);

    struct Case {
        void* dst;
        const void* src;
        size_t count;
        DevMemcpyKind kind;
        DevError expected;
    };
    // Every case is refused before any byte moves. This covers null pointers even for a zero
    // count, ranges beyond the 32-byte block, host pointers passed as device ones, and an unknown
    // direction value. The unknown direction alone yields InvalidMemcpyDirection instead of
    // InvalidValue.
    const Case cases[] = {
        {nullptr, host.data(), 4, DevMemcpyKind::HostToDevice, DevError::InvalidValue},
        {host.data(), nullptr, 4, DevMemcpyKind::DeviceToHost, DevError::InvalidValue},
        // the film's download on the CPU path: no device buffer exists
        {host.data(), nullptr, 0, DevMemcpyKind::DeviceToHost, DevError::InvalidValue},
        {dev, host.data(), 33, DevMemcpyKind::HostToDevice, DevError::InvalidValue},       // past the end
        {dev + 30, host.data(), 4, DevMemcpyKind::HostToDevice, DevError::InvalidValue},   // straddles the end
        {host.data(), host.data() + 8, 4, DevMemcpyKind::HostToDevice, DevError::InvalidValue},  // host as device
        {host.data(), dev, 40, DevMemcpyKind::DeviceToHost, DevError::InvalidValue},
        {dev, host.data(), 4, static_cast<DevMemcpyKind>(17), DevError::InvalidMemcpyDirection},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(devMemcpy(c.dst, c.src, c.count, c.kind), c.expected) << c.count;
    }
    std::vector<unsigned char> back(32, 1);
    ASSERT_EQ(devMemcpy(back.data(), dev, 32, DevMemcpyKind::DeviceToHost), DevError::Success);
    EXPECT_EQ(back, std::vector<unsigned char>(32, 0)) << "a refused copy changed device memory";
    EXPECT_EQ(host, std::vector<unsigned char>(64, 7)) << "a refused copy changed host memory";

    // Starting at 16, 17 bytes end at 33 and overrun the 32-byte block by one.
    EXPECT_EQ(devMemset(dev + 16, 1, 17), DevError::InvalidValue);
    EXPECT_EQ(devMemset(host.data(), 1, 4), DevError::InvalidValue);
    EXPECT_EQ(devFree(host.data()), DevError::InvalidValue);
    // Only the start of a block can be freed; a pointer into its middle is refused.
    EXPECT_EQ(devFree(dev + 1), DevError::InvalidValue);
    // Null is accepted as a no-op, while a second free of the same block is refused.
    EXPECT_EQ(devFree(nullptr), DevError::Success);
    EXPECT_EQ(devFree(dev), DevError::Success);
    EXPECT_EQ(devFree(dev), DevError::InvalidValue) << "double free accepted";
    EXPECT_EQ(devMalloc(static_cast<void**>(nullptr), 4), DevError::InvalidValue);

    // empty starts non-null, so the check proves a zero-byte request writes null into it; a
    // request for the largest size_t fails with MemoryAllocation.
    void* empty = &host;
    EXPECT_EQ(devMalloc(&empty, 0), DevError::Success);
    EXPECT_EQ(empty, nullptr);
    EXPECT_EQ(devMalloc(&empty, ~size_t(0)), DevError::MemoryAllocation);
}

TEST(DeviceRuntime, ArrayFormats) {
    struct Case {
        DevChannelFormatDesc desc;
        DevError expected;
    };
    // One-channel float, four-channel float, four-channel 8-bit, 16-bit signed and 8-bit unsigned
    // are accepted. Three channels, 16-bit float, 32-bit signed, channels of different widths, a
    // gap between channels and kind None are all refused.
    const Case cases[] = {
        {devCreateChannelDesc<float>(), DevError::Success},
        {devCreateChannelDesc<float4>(), DevError::Success},
        {devCreateChannelDesc<uchar4>(), DevError::Success},
        {devCreateChannelDesc<short>(), DevError::Success},
        {devCreateChannelDesc<unsigned char>(), DevError::Success},
        {devCreateChannelDesc(32, 32, 32, 0, DevChannelFormatKind::Float), DevError::InvalidValue},  // 3 channels
        {devCreateChannelDesc(16, 0, 0, 0, DevChannelFormatKind::Float), DevError::InvalidValue},
        {devCreateChannelDesc(32, 0, 0, 0, DevChannelFormatKind::Signed), DevError::InvalidValue},
        {devCreateChannelDesc(8, 16, 0, 0, DevChannelFormatKind::Unsigned), DevError::InvalidValue},
        {devCreateChannelDesc(8, 0, 8, 0, DevChannelFormatKind::Unsigned), DevError::InvalidValue},
        {devCreateChannelDesc(8, 0, 0, 0, DevChannelFormatKind::None), DevError::InvalidValue},
    };
    for (const Case& c : cases) {
        DevArray_t array = nullptr;
        EXPECT_EQ(devMallocArray(&array, &c.desc, 8, 2), c.expected) << c.desc.x << "/" << c.desc.y;
        // A refused format leaves the array null, and freeing a null array still succeeds, so the
        // loop can free in both cases.
        EXPECT_EQ(array == nullptr, c.expected != DevError::Success);
        EXPECT_EQ(devFreeArray(array), DevError::Success);
    }
    const DevChannelFormatDesc f = devCreateChannelDesc<float>();
    DevArray_t array = nullptr;
    // A zero width or height is refused, as is flag value 7. An extent this large cannot be
    // allocated and gives MemoryAllocation. None of these calls writes an array.
    EXPECT_EQ(devMallocArray(&array, &f, 0, 4), DevError::InvalidValue);
    EXPECT_EQ(devMalloc3DArray(&array, &f, make_devExtent(4, 0, 4)), DevError::InvalidValue);
    EXPECT_EQ(devMalloc3DArray(&array, &f, make_devExtent(4, 4, 4), 7u), DevError::InvalidValue);
    EXPECT_EQ(devMalloc3DArray(&array, &f, make_devExtent(~size_t(0) / 2, 4, 4)), DevError::MemoryAllocation);
    EXPECT_EQ(array, nullptr);
}

TEST(DeviceRuntime, TwoDimensionalCopiesIntoArrays) {
    // Three bytes per row taken from a source whose rows are five bytes apart, placed
    // at column 1 and row 1 of a 4 × 3 byte array.
    const DevChannelFormatDesc format = devCreateChannelDesc<unsigned char>();
    DevArray_t array = nullptr;
    ASSERT_EQ(devMallocArray(&array, &format, 4, 3), DevError::Success);
    const std::vector<unsigned char> zeros(12, 0);
    // Zero-fills the whole 4 × 3 array first, so every byte the next copy leaves alone is known.
    ASSERT_EQ(devMemcpy2DToArray(array, 0, 0, zeros.data(), 4, 4, 3, DevMemcpyKind::HostToDevice), DevError::Success);
    const std::vector<unsigned char> src = iota(10);
    // The source rows start at bytes 0 and 5, so the copy takes 1,2,3 and 6,7,8 and writes them at
    // columns 1..3 of rows 1 and 2. The 12-byte readback is therefore 0,0,0,0 / 0,1,2,3 / 0,6,7,8.
    ASSERT_EQ(devMemcpy2DToArray(array, 1, 1, src.data(), 5, 3, 2, DevMemcpyKind::HostToDevice), DevError::Success);
    std::vector<unsigned char> back(12, 99);
    // The readback goes through devMemcpy3D with a depth of 1, the array as source and a host
    // buffer with a 4-byte pitch.
    DevMemcpy3DParms p{};
    p.srcArray = array;
    p.dstPtr = make_devPitchedPtr(back.data(), 4, 4, 3);
    p.extent = make_devExtent(4, 3, 1);
    p.kind = DevMemcpyKind::DeviceToHost;
    ASSERT_EQ(devMemcpy3D(&p), DevError::Success);
    EXPECT_EQ(back, (std::vector<unsigned char>{0, 0, 0, 0, 0, 1, 2, 3, 0, 6, 7, 8}));

    // Copies that do not fit, or go the wrong way, leave the array alone.
    EXPECT_EQ(devMemcpy2DToArray(array, 2, 0, src.data(), 5, 3, 1, DevMemcpyKind::HostToDevice),
              DevError::InvalidValue);
    // The copy above needs columns 2..4 of a 4-wide array. This one needs rows 2..3 of a 3-row
    // array. Next, a 2-byte pitch is narrower than the 3-byte row, DeviceToHost points the wrong
    // way for a copy into an array, and a null source is refused.
    EXPECT_EQ(devMemcpy2DToArray(array, 0, 2, src.data(), 5, 3, 2, DevMemcpyKind::HostToDevice),
              DevError::InvalidValue);
    EXPECT_EQ(devMemcpy2DToArray(array, 0, 0, src.data(), 2, 3, 1, DevMemcpyKind::HostToDevice),
              DevError::InvalidValue);
    EXPECT_EQ(devMemcpy2DToArray(array, 0, 0, src.data(), 5, 3, 1, DevMemcpyKind::DeviceToHost),
              DevError::InvalidMemcpyDirection);
    EXPECT_EQ(devMemcpy2DToArray(array, 0, 0, nullptr, 5, 3, 1, DevMemcpyKind::HostToDevice), DevError::InvalidValue);
    // A second readback equal to the first shows that the refused copies left the array unchanged.
    std::vector<unsigned char> again(12, 99);
    p.dstPtr = make_devPitchedPtr(again.data(), 4, 4, 3);
    ASSERT_EQ(devMemcpy3D(&p), DevError::Success);
    EXPECT_EQ(again, back);

    const DevChannelFormatDesc f = devCreateChannelDesc<float>();
    DevArray_t volume = nullptr;
    ASSERT_EQ(devMalloc3DArray(&volume, &f, make_devExtent(2, 2, 2)), DevError::Success);
    // The 2D call is refused on an array allocated with devMalloc3DArray.
    EXPECT_EQ(devMemcpy2DToArray(volume, 0, 0, src.data(), 8, 8, 1, DevMemcpyKind::HostToDevice),
              DevError::InvalidValue);
    EXPECT_EQ(devFreeArray(volume), DevError::Success);
    EXPECT_EQ(devFreeArray(array), DevError::Success);
}

TEST(DeviceRuntime, ThreeDimensionalCopiesOfSubBoxes) {
    // A 4 × 3 × 2 float array: upload a 2 × 2 × 2 box at (1, 1, 0) from pitched host
    // memory, then read the whole array back.
    const DevChannelFormatDesc f = devCreateChannelDesc<float>();
    DevArray_t array = nullptr;
    ASSERT_EQ(devMalloc3DArray(&array, &f, make_devExtent(4, 3, 2)), DevError::Success);
    std::vector<float> zeros(24, 0.0f);
    DevMemcpy3DParms up{};
    // The pitch is in bytes (4 floats), while xsize and ysize count elements per row and rows per
    // slice; this first upload zeroes all 24 floats.
    up.srcPtr = make_devPitchedPtr(zeros.data(), 4 * sizeof(float), 4, 3);
    up.dstArray = array;
    up.extent = make_devExtent(4, 3, 2);
    up.kind = DevMemcpyKind::HostToDevice;
    ASSERT_EQ(devMemcpy3D(&up), DevError::Success);

    // Source rows of 3 floats (one unused), 2 rows per slice.
    const std::vector<float> box{1, 2, -1, 3, 4, -1, 5, 6, -1, 7, 8, -1};
    // With a 12-byte pitch, the third float of each row (-1) lies outside the 2-wide box and is
    // skipped. Slice 0 supplies rows 1,2 and 3,4, and slice 1 supplies rows 5,6 and 7,8.
    up.srcPtr = make_devPitchedPtr(const_cast<float*>(box.data()), 3 * sizeof(float), 3, 2);
    up.dstPos = make_devPos(1, 1, 0);
    up.extent = make_devExtent(2, 2, 2);
    ASSERT_EQ(devMemcpy3D(&up), DevError::Success);

    std::vector<float> back(24, -9.0f);
    DevMemcpy3DParms down{};
    down.srcArray = array;
    down.dstPtr = make_devPitchedPtr(back.data(), 4 * sizeof(float), 4, 3);
    down.extent = make_devExtent(4, 3, 2);
    down.kind = DevMemcpyKind::DeviceToHost;
    ASSERT_EQ(devMemcpy3D(&down), DevError::Success);
    // Each slice holds 3 rows of 4, and the box lands at x = 1..2, y = 1..2 in both slices. For
    // example, index 5 is (1,1,0) and holds 1, and index 12 + 4 + 1 = 17 is (1,1,1) and holds 5.
    const std::vector<float> expected{0, 0, 0, 0, 0, 1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 0, 0, 5, 6, 0, 0, 7, 8, 0};
    EXPECT_EQ(back, expected);

    // Array to array, and into device memory.
    DevArray_t copy = nullptr;
    ASSERT_EQ(devMalloc3DArray(&copy, &f, make_devExtent(4, 3, 2)), DevError::Success);
    DevMemcpy3DParms a2a{};
    a2a.srcArray = array;
    a2a.dstArray = copy;
    a2a.extent = make_devExtent(4, 3, 2);
    a2a.kind = DevMemcpyKind::DeviceToDevice;
    ASSERT_EQ(devMemcpy3D(&a2a), DevError::Success);
    float* dev = nullptr;
    ASSERT_EQ(devMalloc(&dev, 24 * sizeof(float)), DevError::Success);
    // Starting from down keeps its extent and positions, so only the source, the device
    // destination and the kind change; the result must match the direct readback.
    DevMemcpy3DParms toDev = down;
    toDev.srcArray = copy;
    toDev.dstPtr = make_devPitchedPtr(dev, 4 * sizeof(float), 4, 3);
    toDev.kind = DevMemcpyKind::DeviceToDevice;
    ASSERT_EQ(devMemcpy3D(&toDev), DevError::Success);
    std::vector<float> viaDevice(24, -9.0f);
    ASSERT_EQ(devMemcpy(viaDevice.data(), dev, 24 * sizeof(float), DevMemcpyKind::DeviceToHost), DevError::Success);
    EXPECT_EQ(viaDevice, expected);

    // Refused: a box past the array, too narrow a pitch, both or neither source, the
    // wrong direction, device memory too small.
    DevMemcpy3DParms bad = down;
    // srcPos x = 1 with a 4-wide extent reaches past the array's fourth column.
    bad.srcPos = make_devPos(1, 0, 0);
    EXPECT_EQ(devMemcpy3D(&bad), DevError::InvalidValue);
    bad = down;
    // A 12-byte pitch is shorter than the 16 bytes a row of 4 floats needs.
    bad.dstPtr.pitch = 3 * sizeof(float);
    EXPECT_EQ(devMemcpy3D(&bad), DevError::InvalidValue);
    bad = down;
    // Setting srcPtr while srcArray is still set gives the copy two sources.
    bad.srcPtr = make_devPitchedPtr(back.data(), 16, 4, 3);
    EXPECT_EQ(devMemcpy3D(&bad), DevError::InvalidValue);
    bad = down;
    bad.srcArray = nullptr;
    EXPECT_EQ(devMemcpy3D(&bad), DevError::InvalidValue);
    bad = down;
    bad.kind = DevMemcpyKind::HostToDevice;
    EXPECT_EQ(devMemcpy3D(&bad), DevError::InvalidMemcpyDirection);
    bad = toDev;
    bad.dstPtr.ysize = 4;  // four rows per slice would need 32 floats
    EXPECT_EQ(devMemcpy3D(&bad), DevError::InvalidValue);
    // A null parameter block is refused outright.
    EXPECT_EQ(devMemcpy3D(nullptr), DevError::InvalidValue);

    EXPECT_EQ(devFree(dev), DevError::Success);
    EXPECT_EQ(devFreeArray(copy), DevError::Success);
    EXPECT_EQ(devFreeArray(array), DevError::Success);
}

TEST(DeviceRuntime, InjectedAllocationAndCopyFailures) {
    void* p[4] = {nullptr, nullptr, nullptr, nullptr};
    {
        DevFaultPlan plan;
        // Counting from installation, the second allocation fails outright, the third reports
        // Success but yields null, and the fourth is normal again.
        plan.failAllocationAt = 2;
        plan.nullAllocationAt = 3;
        FaultPlanScope scope(plan);
        EXPECT_EQ(devMalloc(&p[0], 64), DevError::Success);
        EXPECT_NE(p[0], nullptr);
        EXPECT_EQ(devMalloc(&p[1], 64), DevError::MemoryAllocation);
        EXPECT_EQ(devMalloc(&p[2], 64), DevError::Success);
        EXPECT_EQ(p[2], nullptr) << "the third allocation reports success with a null pointer";
        EXPECT_EQ(devMalloc(&p[3], 64), DevError::Success);
        EXPECT_NE(p[3], nullptr);
    }
    {
        // Arrays and texture objects count as allocations too.
        DevFaultPlan plan;
        plan.failAllocationAt = 2;
        FaultPlanScope scope(plan);
        const DevChannelFormatDesc f = devCreateChannelDesc<float>();
        DevArray_t array = nullptr;
        // The array is the first allocation under this plan, so creating the texture object is the
        // second; it fails and leaves tex null.
        ASSERT_EQ(devMallocArray(&array, &f, 4), DevError::Success);
        DevResourceDesc res{};
        res.array = array;
        DevTextureDesc td{};
        DevTextureObject tex = 0;
        EXPECT_EQ(devCreateTextureObject(&tex, &res, &td), DevError::MemoryAllocation);
        EXPECT_EQ(tex, nullptr);
        EXPECT_EQ(devFreeArray(array), DevError::Success);
    }
    {
        DevFaultPlan plan;
        // Under this plan the upload fails, while the memset before it and the readback after it
        // succeed; the zeroes read back prove the failed upload wrote nothing.
        plan.failCopyAt = 2;
        FaultPlanScope scope(plan);
        const std::vector<unsigned char> src(64, 5);
        EXPECT_EQ(devMemset(p[0], 0, 64), DevError::Success);
        EXPECT_EQ(devMemcpy(p[0], src.data(), 64, DevMemcpyKind::HostToDevice), DevError::InvalidValue);
        std::vector<unsigned char> back(64, 1);
        EXPECT_EQ(devMemcpy(back.data(), p[0], 64, DevMemcpyKind::DeviceToHost), DevError::Success);
        EXPECT_EQ(back, std::vector<unsigned char>(64, 0)) << "a failed copy wrote";
    }
    {
        DevFaultPlan plan;
        // Without a device, the count query reports 0, and allocation, memory info, launches and
        // synchronisation all fail with NoDevice.
        plan.noDevice = true;
        FaultPlanScope scope(plan);
        int count = 5;
        void* q = nullptr;
        size_t freeBytes = 0, totalBytes = 0;
        EXPECT_EQ(devGetDeviceCount(&count), DevError::NoDevice);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(devMalloc(&q, 4), DevError::NoDevice);
        EXPECT_EQ(devMemGetInfo(&freeBytes, &totalBytes), DevError::NoDevice);
        EXPECT_EQ(devLaunchKernel(dim3(1), dim3(1), [](const DevThread&) {}), DevError::NoDevice);
        EXPECT_EQ(devDeviceSynchronize(), DevError::NoDevice);
        // Releases still work, so nothing leaks when the device goes away.
        EXPECT_EQ(devFree(p[3]), DevError::Success);
    }
    // After the plan is cleared, the next synchronisation still reports NoDevice for the refused
    // launch, and the one after it reports Success.
    EXPECT_EQ(devDeviceSynchronize(), DevError::NoDevice) << "the launch refused for want of a device is reported";
    EXPECT_EQ(devDeviceSynchronize(), DevError::Success);
    // p[0] stayed allocated through the copy-fault block and is released here; p[3] was freed
    // above and p[2] is null.
    EXPECT_EQ(devFree(p[0]), DevError::Success);
}
