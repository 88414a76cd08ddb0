#pragma once
// Kernel launches over a grid of blocks of threads, run on all cores.
// The overview of the whole layer is at the top of Device/Device.h.
#include <atomic>
#include <cstdint>
#include <tuple>
#include <utility>

#include "MorvaneAlgorithm/Device/DeviceRuntime.h"
#include "MorvaneAlgorithm/Device/VectorTypes.h"

// What a kernel knows about the thread it runs as.
struct DevThread {
    uint3 blockIdx;
    uint3 threadIdx;
    dim3 blockDim;
    dim3 gridDim;
};

// A request to stop a launch early. `requested(context)` is asked before every
// row of threads of a block (threadIdx.y, z); once it answers true the launch runs
// no further rows and answers DevError::LaunchCancelled. Rows already run keep
// what they wrote. It is called from all workers at once, so it must be cheap and
// safe to call concurrently; a check per row of a 16 x 16 block keeps it far off
// the kernel's own work. An empty DevCancel never stops a launch.
//
// So that the caller can undo a cancelled launch, `keep(keepContext, blockIdx)`,
// when set, runs on the block's worker right before the block's first row: the
// caller keeps there what the block is about to overwrite (FilmJournal).
struct DevCancel {
    bool (*requested)(const void* context) = nullptr;
    const void* context = nullptr;
    void (*keep)(void* keepContext, uint3 blockIdx) = nullptr;
    void* keepContext = nullptr;

    bool Requested() const { return requested != nullptr && requested(context); }
};

namespace devDetail {

// Runs blocks [first, last) of one launch (linear block numbers, x fastest).
using BlockRangeFn = void (*)(const void* job, uint64_t first, uint64_t last);

// Checks a launch (device, shape, injected failure); records a failure for
// devGetLastError and devDeviceSynchronize and returns it.
DevError beginLaunch(dim3 grid, dim3 block);
// Hands the blocks to the worker pool (or runs them on the calling thread) and
// returns when all have run.
void runBlocks(uint64_t blockCount, BlockRangeFn fn, const void* job);

// A launch; a Cancellable one asks its DevCancel before every row of threads.
template <bool Cancellable, typename Kernel, typename... Args>
struct LaunchJob {
    Kernel kernel;
    std::tuple<Args...> args;
    dim3 grid;
    dim3 block;
    DevCancel cancel{};
    // Set by the worker that found the cancel request.
    mutable std::atomic<bool> cancelled{false};

    bool StopHere() const {
        if (cancelled.load(std::memory_order_relaxed)) return true;
        if (!cancel.Requested()) return false;
        cancelled.store(true, std::memory_order_relaxed);
        return true;
    }

    static void Run(const void* p, uint64_t first, uint64_t last) {
        const LaunchJob& job = *static_cast<const LaunchJob*>(p);
        std::apply([&](const Args&... a) { job.RunBlocks(first, last, a...); }, job.args);
    }

    void RunBlocks(uint64_t first, uint64_t last, const Args&... a) const {
        DevThread t;
        t.blockDim = block;
        t.gridDim = grid;
        const uint64_t gx = grid.x, gy = grid.y;
        uint64_t bx = first % gx;
        uint64_t by = (first / gx) % gy;
        uint64_t bz = first / (gx * gy);
        for (uint64_t b = first; b < last; ++b) {
            t.blockIdx = uint3{static_cast<unsigned>(bx), static_cast<unsigned>(by), static_cast<unsigned>(bz)};
            for (unsigned z = 0; z < block.z; ++z) {
                for (unsigned y = 0; y < block.y; ++y) {
                    if constexpr (Cancellable) {
                        if (StopHere()) return;
                        if (y == 0 && z == 0 && cancel.keep != nullptr) cancel.keep(cancel.keepContext, t.blockIdx);
                    }
                    for (unsigned x = 0; x < block.x; ++x) {
                        t.threadIdx = uint3{x, y, z};
                        kernel(static_cast<const DevThread&>(t), a...);
                    }
                }
            }
            if (++bx == gx) {
                bx = 0;
                if (++by == gy) {
                    by = 0;
                    ++bz;
                }
            }
        }
    }
};

}  // namespace devDetail

// Launches `kernel` over `grid` × `block` threads and returns when all have run.
// The kernel is any callable taking (const DevThread&, args...); the arguments are
// copied once, as on the hardware, and every thread sees them read-only. Blocks
// run in parallel on all cores; the threads of one block run in order on one
// worker. An empty grid or block, or a block of more than 1024 threads, is
// InvalidConfiguration. The result is also kept for devDeviceSynchronize.
template <typename Kernel, typename... Args>
DevError devLaunchKernel(dim3 grid, dim3 block, Kernel kernel, Args... args) {
    const DevError error = devDetail::beginLaunch(grid, block);
    if (error != DevError::Success) return error;
    using Job = devDetail::LaunchJob<false, Kernel, Args...>;
    const Job job{kernel, std::tuple<Args...>(args...), grid, block};
    devDetail::runBlocks(static_cast<uint64_t>(grid.x) * grid.y * grid.z, &Job::Run, &job);
    return DevError::Success;
}

// devLaunchKernel that stops early when `cancel` asks (see DevCancel): then it
// answers DevError::LaunchCancelled, which is the caller's own doing and so is
// neither the thread's last error nor reported by devDeviceSynchronize. A launch
// whose cancel request stands before it starts runs no thread.
template <typename Kernel, typename... Args>
DevError devLaunchCancellable(const DevCancel& cancel, dim3 grid, dim3 block, Kernel kernel, Args... args) {
    const DevError error = devDetail::beginLaunch(grid, block);
    if (error != DevError::Success) return error;
    if (cancel.Requested()) return DevError::LaunchCancelled;
    using Job = devDetail::LaunchJob<true, Kernel, Args...>;
    const Job job{kernel, std::tuple<Args...>(args...), grid, block, cancel};
    devDetail::runBlocks(static_cast<uint64_t>(grid.x) * grid.y * grid.z, &Job::Run, &job);
    return job.cancelled.load(std::memory_order_relaxed) ? DevError::LaunchCancelled : DevError::Success;
}

// Wraps a kernel function so that the launch calls it directly (and can inline it)
// instead of through a pointer:  devLaunchKernel(grid, block, MV_KERNEL(Shade_DEVICE), scene);
#define MV_KERNEL(fn) [](const DevThread& mvThread, const auto&... mvArgs) { fn(mvThread, mvArgs...); }
