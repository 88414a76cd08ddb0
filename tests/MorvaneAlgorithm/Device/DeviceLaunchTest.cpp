#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "MorvaneAlgorithm/Device/Device.h"

namespace {

struct FaultPlanScope {
    explicit FaultPlanScope(const DevFaultPlan& plan) { devSetFaultPlan(plan); }
    ~FaultPlanScope() { devClearFaultPlan(); }
};

// A kernel given as a plain function: counts the visits of every pixel of a
// width × height image and records every (block, thread) pair that ran.
MV_HOST_DEVICE void CountPixels_DEVICE(const DevThread& t, int* pixelVisits, int* threadVisits, unsigned width,
                                       unsigned height) {
    const unsigned blockLinear = t.blockIdx.x + t.gridDim.x * (t.blockIdx.y + t.gridDim.y * t.blockIdx.z);
    const unsigned threadLinear = t.threadIdx.x + t.blockDim.x * (t.threadIdx.y + t.blockDim.y * t.threadIdx.z);
    ++threadVisits[blockLinear * t.blockDim.x * t.blockDim.y * t.blockDim.z + threadLinear];
    const unsigned x = t.blockIdx.x * t.blockDim.x + t.threadIdx.x;
    const unsigned y = t.blockIdx.y * t.blockDim.y + t.threadIdx.y;
    if (x >= width || y >= height) return;
    ++pixelVisits[x + width * y];
}

}  // namespace

TEST(DeviceLaunch, ImageBlocksVisitEveryPixelOnce) {
    const unsigned width = 33, height = 17;
    const dim3 block(16, 16);
    const dim3 grid((width + 15) / 16, (height + 15) / 16);
    ASSERT_EQ(grid.x, 3u);
    ASSERT_EQ(grid.y, 2u);
    std::vector<int> pixels(width * height, 0), threads(3 * 2 * 256, 0);
    ASSERT_EQ(devLaunchKernel(grid, block, CountPixels_DEVICE, pixels.data(), threads.data(), width, height),
              DevError::Success);
    EXPECT_EQ(devDeviceSynchronize(), DevError::Success);
    for (size_t i = 0; i < pixels.size(); ++i) ASSERT_EQ(pixels[i], 1) << "pixel " << i;
    for (size_t i = 0; i < threads.size(); ++i) ASSERT_EQ(threads[i], 1) << "thread " << i;
    // The same kernel called directly through the wrapper.
    ASSERT_EQ(devLaunchKernel(grid, block, MV_KERNEL(CountPixels_DEVICE), pixels.data(), threads.data(), width,
                              height),
              DevError::Success);
    for (size_t i = 0; i < pixels.size(); ++i) ASSERT_EQ(pixels[i], 2) << "pixel " << i;
    for (size_t i = 0; i < threads.size(); ++i) ASSERT_EQ(threads[i], 2) << "thread " << i;
}

TEST(DeviceLaunch, CubicBlocksCoverAVolume) {
    const unsigned n = 64;
    std::vector<int> cells(n * n * n, 0);
    auto kernel = [](const DevThread& t, int* out, unsigned r) {
        const unsigned x = t.blockIdx.x * t.blockDim.x + t.threadIdx.x;
        const unsigned y = t.blockIdx.y * t.blockDim.y + t.threadIdx.y;
        const unsigned z = t.blockIdx.z * t.blockDim.z + t.threadIdx.z;
        if (x >= r || y >= r || z >= r) return;
        out[x + r * (y + r * z)] += 1 + static_cast<int>(t.gridDim.x * 1000 + t.blockDim.z);
    };
    const dim3 block(8, 8, 8);
    const dim3 grid((n + 7) / 8, (n + 7) / 8, (n + 7) / 8);
    ASSERT_EQ(devLaunchKernel(grid, block, kernel, cells.data(), n), DevError::Success);
    for (size_t i = 0; i < cells.size(); ++i) ASSERT_EQ(cells[i], 1 + 8 * 1000 + 8) << "cell " << i;
}

TEST(DeviceLaunch, ThreadsOfABlockRunInOrder) {
    // Each block numbers its own threads as they run; x is fastest, then y, then z.
    const dim3 block(4, 3, 2), grid(5, 2, 3);
    const unsigned perBlock = 4 * 3 * 2, blocks = 5 * 2 * 3;
    std::vector<int> counter(blocks, 0), order(blocks * perBlock, -1);
    auto kernel = [](const DevThread& t, int* next, int* seen) {
        const unsigned b = t.blockIdx.x + t.gridDim.x * (t.blockIdx.y + t.gridDim.y * t.blockIdx.z);
        const unsigned i = t.threadIdx.x + t.blockDim.x * (t.threadIdx.y + t.blockDim.y * t.threadIdx.z);
        seen[b * t.blockDim.x * t.blockDim.y * t.blockDim.z + i] = next[b]++;
    };
    ASSERT_EQ(devLaunchKernel(grid, block, kernel, counter.data(), order.data()), DevError::Success);
    for (unsigned b = 0; b < blocks; ++b)
        for (unsigned i = 0; i < perBlock; ++i) ASSERT_EQ(order[b * perBlock + i], static_cast<int>(i)) << b;
}

TEST(DeviceLaunch, InvalidConfigurationsRunNothing) {
    struct Case {
        dim3 grid, block;
    };
    const Case cases[] = {
        {dim3(0, 1, 1), dim3(16, 16)}, {dim3(4, 0, 1), dim3(16, 16)}, {dim3(4, 4, 0), dim3(16, 16)},
        {dim3(4, 4), dim3(0, 16)},     {dim3(4, 4), dim3(16, 16, 0)}, {dim3(1), dim3(1025)},
        {dim3(1), dim3(32, 32, 2)},    {dim3(1), dim3(1, 1, 65)},     {dim3(1, 65536), dim3(1)},
    };
    std::atomic<int> runs{0};
    for (const Case& c : cases) {
        EXPECT_EQ(devLaunchKernel(c.grid, c.block, [](const DevThread&, std::atomic<int>* r) { ++*r; }, &runs),
                  DevError::InvalidConfiguration)
            << c.grid.x << "," << c.grid.y << "," << c.grid.z << " / " << c.block.x << "," << c.block.y << ","
            << c.block.z;
        EXPECT_EQ(devGetLastError(), DevError::InvalidConfiguration);
        EXPECT_EQ(devDeviceSynchronize(), DevError::InvalidConfiguration);
        EXPECT_EQ(devDeviceSynchronize(), DevError::Success) << "synchronising reports a launch once";
    }
    EXPECT_EQ(runs.load(), 0);
    // The largest allowed block runs.
    EXPECT_EQ(devLaunchKernel(dim3(1), dim3(32, 32), [](const DevThread&, std::atomic<int>* r) { ++*r; }, &runs),
              DevError::Success);
    EXPECT_EQ(runs.load(), 1024);
}

TEST(DeviceLaunch, InjectedLaunchFailure) {
    std::vector<int> hits(4, 0);
    auto kernel = [](const DevThread& t, int* h) { ++h[t.blockIdx.x]; };
    DevFaultPlan plan;
    plan.failLaunchAt = 2;
    FaultPlanScope scope(plan);
    EXPECT_EQ(devLaunchKernel(dim3(4), dim3(1), kernel, hits.data()), DevError::Success);
    EXPECT_EQ(devLaunchKernel(dim3(4), dim3(1), kernel, hits.data()), DevError::LaunchFailure);
    EXPECT_EQ(devLaunchKernel(dim3(4), dim3(1), kernel, hits.data()), DevError::Success);
    // The failure is still reported by the synchronisation after the later launch.
    EXPECT_EQ(devDeviceSynchronize(), DevError::LaunchFailure);
    EXPECT_EQ(devDeviceSynchronize(), DevError::Success);
    EXPECT_EQ(hits, std::vector<int>(4, 2));
}

// The test plan's serial launches run the blocks one after another, in the order
// of their linear numbers, on the launching thread.
TEST(DeviceLaunch, SerialLaunchesRunTheBlocksInOrderOnTheCallingThread) {
    const dim3 grid(5, 4, 3), block(4, 2);
    const unsigned blocks = 5 * 4 * 3;
    std::atomic<int> next{0};
    std::vector<int> order(blocks, -1);
    std::vector<std::thread::id> ranOn(blocks);
    auto kernel = [](const DevThread& t, std::atomic<int>* counter, int* seen, std::thread::id* thread) {
        if (t.threadIdx.x != 0 || t.threadIdx.y != 0) return;
        const unsigned b = t.blockIdx.x + t.gridDim.x * (t.blockIdx.y + t.gridDim.y * t.blockIdx.z);
        seen[b] = (*counter)++;
        thread[b] = std::this_thread::get_id();
    };
    DevFaultPlan plan;
    plan.serialLaunches = true;
    FaultPlanScope scope(plan);
    ASSERT_EQ(devLaunchKernel(grid, block, kernel, &next, order.data(), ranOn.data()), DevError::Success);
    for (unsigned b = 0; b < blocks; ++b) {
        EXPECT_EQ(order[b], static_cast<int>(b)) << "block " << b;
        EXPECT_EQ(ranOn[b], std::this_thread::get_id()) << "block " << b;
    }
}

TEST(DeviceLaunch, ManyLaunchesInQuickSuccession) {
    // Each launch stamps its number into every slot; a block run twice, skipped, or
    // run with another launch's arguments shows up as a wrong stamp or sum.
    const unsigned blocks = 97, perBlock = 8;
    std::vector<int> stamp(blocks * perBlock, -1);
    std::vector<long long> sum(blocks * perBlock, 0);
    auto kernel = [](const DevThread& t, int* s, long long* acc, int launch) {
        const unsigned i = t.blockIdx.x * t.blockDim.x + t.threadIdx.x;
        if (s[i] != launch - 1) return;  // leaves a wrong stamp behind
        s[i] = launch;
        acc[i] += launch;
    };
    const int launches = 1500;
    for (int l = 0; l < launches; ++l)
        ASSERT_EQ(devLaunchKernel(dim3(blocks), dim3(perBlock), kernel, stamp.data(), sum.data(), l),
                  DevError::Success);
    const long long expected = static_cast<long long>(launches) * (launches - 1) / 2;
    for (size_t i = 0; i < stamp.size(); ++i) {
        ASSERT_EQ(stamp[i], launches - 1) << i;
        ASSERT_EQ(sum[i], expected) << i;
    }
}

TEST(DeviceLaunch, ConcurrentHostThreadsAndNestedLaunches) {
    // Two host threads launch at the same time; a kernel that launches another runs it
    // on its own worker.
    auto inner = [](const DevThread& t, int* out) { out[t.threadIdx.x] += 1; };
    auto outer = [inner](const DevThread& t, int* rows) {
        devLaunchKernel(dim3(1), dim3(16), inner, rows + 16 * t.blockIdx.x);
    };
    std::vector<int> a(64 * 16, 0), b(64 * 16, 0);
    auto work = [&](std::vector<int>* rows) {
        for (int i = 0; i < 50; ++i) devLaunchKernel(dim3(64), dim3(1), outer, rows->data());
    };
    std::thread first(work, &a), second(work, &b);
    first.join();
    second.join();
    EXPECT_EQ(a, std::vector<int>(64 * 16, 50));
    EXPECT_EQ(b, std::vector<int>(64 * 16, 50));
}

// A cancellable launch asks before every row of a block's threads: a request that
// stands beforehand runs nothing, one made by the first row of block 0 leaves the
// rest of that block unrun, and a row is never cut in two. Only the caller learns
// of the cancel: it is no error of the thread or of the synchronisation.
TEST(DeviceLaunch, CancellableLaunchStopsBeforeTheNextRow) {
    const unsigned side = 256;
    const dim3 grid(side / 16, side / 16), block(16, 16);
    std::vector<int> cells(side * side, 0);
    std::atomic<bool> stop{false};
    const DevCancel cancel{[](const void* flag) { return static_cast<const std::atomic<bool>*>(flag)->load(); },
                           &stop};
    // The first thread of block 0 asks for the stop; every thread marks its cell.
    auto kernel = [](const DevThread& t, int* out, unsigned width, std::atomic<bool>* request) {
        const unsigned x = t.blockIdx.x * 16 + t.threadIdx.x, y = t.blockIdx.y * 16 + t.threadIdx.y;
        if (request != nullptr && x == 0 && y == 0) request->store(true);
        out[x + width * y] += 1;
    };
    const auto visited = [&] { return std::count(cells.begin(), cells.end(), 1); };
    devGetLastError();  // what earlier tests left

    EXPECT_EQ(devLaunchCancellable(cancel, grid, block, kernel, cells.data(), side, nullptr), DevError::Success);
    EXPECT_EQ(visited(), long(side * side)) << "never asked to stop: every thread runs";

    std::fill(cells.begin(), cells.end(), 0);
    stop = true;
    EXPECT_EQ(devLaunchCancellable(cancel, grid, block, kernel, cells.data(), side, nullptr),
              DevError::LaunchCancelled);
    EXPECT_EQ(visited(), 0) << "a standing request runs nothing";

    stop = false;
    EXPECT_EQ(devLaunchCancellable(cancel, grid, block, kernel, cells.data(), side, &stop),
              DevError::LaunchCancelled);
    EXPECT_LT(visited(), long(side * side));
    for (unsigned y = 0; y < 16; ++y) {
        EXPECT_EQ(cells[side * y], y == 0 ? 1 : 0) << "row " << y << " of block 0";
    }
    for (unsigned row = 0; row < side; ++row) {
        for (unsigned tile = 0; tile < side / 16; ++tile) {
            const int* first = &cells[row * side + tile * 16];
            ASSERT_EQ(std::count(first, first + 16, first[0]), 16) << "row " << row << " tile " << tile << " cut";
        }
    }
    EXPECT_EQ(devGetLastError(), DevError::Success);
    EXPECT_EQ(devDeviceSynchronize(), DevError::Success);
    EXPECT_STREQ(devGetErrorString(DevError::LaunchCancelled), "launch cancelled");
}
