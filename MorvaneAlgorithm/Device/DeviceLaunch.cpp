#include "MorvaneAlgorithm/Device/DeviceLaunch.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "MorvaneAlgorithm/Device/DeviceInternal.h"

namespace {

// First failed launch of this thread since its last synchronisation.
thread_local DevError tl_LaunchError = DevError::Success;
// Set while this thread runs blocks: a launch from inside a kernel runs inline.
thread_local bool tl_RunningBlocks = false;

DevError launchFailed(DevError error) {
    if (tl_LaunchError == DevError::Success) tl_LaunchError = error;
    return devDetail::record(error);
}

int countCpus() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    const unsigned int n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

void runInline(uint64_t blockCount, devDetail::BlockRangeFn fn, const void* job) {
    const bool outer = tl_RunningBlocks;
    tl_RunningBlocks = true;
    fn(job, 0, blockCount);
    tl_RunningBlocks = outer;
}

// A persistent pool of one worker per core but one; the launching thread is the
// last worker. A launch publishes its block range under a new generation number;
// every thread claims chunks of blocks with a compare-and-swap on one counter that
// carries the generation in its high bits, so a worker that wakes late can never
// claim blocks of a later launch with the description of an earlier one. After a
// launch, workers spin briefly (kernels often come in quick succession) and then
// sleep on the generation counter.
class WorkerPool {
public:
    static WorkerPool& Instance() {
        static WorkerPool pool;
        return pool;
    }

    int ThreadCount() const { return m_ThreadCount; }

    void Run(uint64_t blockCount, devDetail::BlockRangeFn fn, const void* job) {
        std::lock_guard<std::mutex> lock(m_LaunchMutex);
        const uint32_t generation = m_Generation.load(std::memory_order_relaxed) + 1;
        const uint64_t tag = Tag(generation);
        // Close the counter for the new generation while the description changes.
        m_Next.store(tag | kIndexMask, std::memory_order_seq_cst);
        m_Fn.store(fn, std::memory_order_release);
        m_Job.store(job, std::memory_order_release);
        m_Total.store(blockCount, std::memory_order_release);
        const uint64_t chunks = static_cast<uint64_t>(m_ThreadCount) * kChunksPerThread;
        m_Chunk.store(std::max<uint64_t>(1, blockCount / chunks), std::memory_order_release);
        m_Done.store(0, std::memory_order_release);
        m_Next.store(tag, std::memory_order_release);
        m_Generation.store(generation, std::memory_order_release);
        m_Generation.notify_all();

        tl_RunningBlocks = true;
        Work(generation);
        tl_RunningBlocks = false;

        for (int spin = 0; m_Finished.load(std::memory_order_acquire) != generation; ++spin) {
            if (spin < kCallerSpins) {
                cpuRelax();
            } else {
                const uint32_t seen = m_Finished.load(std::memory_order_acquire);
                if (seen != generation) m_Finished.wait(seen, std::memory_order_acquire);
            }
        }
    }

    ~WorkerPool() {
        m_Stop.store(true, std::memory_order_release);
        m_Generation.fetch_add(1, std::memory_order_acq_rel);
        m_Generation.notify_all();
        for (std::thread& t : m_Workers) t.join();
    }

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

private:
    static constexpr uint64_t kIndexMask = (uint64_t(1) << 40) - 1;
    static constexpr uint64_t kChunksPerThread = 8;
    static constexpr int kCallerSpins = 1 << 14;
    static constexpr std::chrono::microseconds kWorkerSpin{50};

    static uint64_t Tag(uint32_t generation) { return static_cast<uint64_t>(generation & 0xFFFFFFu) << 40; }

    WorkerPool() : m_ThreadCount(countCpus()) {
        for (int i = 1; i < m_ThreadCount; ++i) m_Workers.emplace_back([this] { WorkerLoop(); });
    }

    void WorkerLoop() {
        tl_RunningBlocks = true;
        uint32_t seen = 0;
        for (;;) {
            uint32_t generation = m_Generation.load(std::memory_order_acquire);
            if (generation == seen) {
                const auto until = std::chrono::steady_clock::now() + kWorkerSpin;
                for (int spin = 1; generation == seen; ++spin) {
                    if ((spin & 255) != 0 || std::chrono::steady_clock::now() < until) {
                        cpuRelax();
                    } else {
                        m_Generation.wait(seen, std::memory_order_acquire);
                    }
                    generation = m_Generation.load(std::memory_order_acquire);
                }
            }
            seen = generation;
            if (m_Stop.load(std::memory_order_acquire)) return;
            Work(generation);
        }
    }

    // Claims and runs chunks of the given launch until none is left.
    void Work(uint32_t generation) {
        const uint64_t tag = Tag(generation);
        const devDetail::BlockRangeFn fn = m_Fn.load(std::memory_order_acquire);
        const void* job = m_Job.load(std::memory_order_acquire);
        const uint64_t total = m_Total.load(std::memory_order_acquire);
        const uint64_t chunk = m_Chunk.load(std::memory_order_acquire);
        uint64_t current = m_Next.load(std::memory_order_acquire);
        for (;;) {
            if ((current & ~kIndexMask) != tag) return;
            const uint64_t first = current & kIndexMask;
            if (first >= total) return;
            const uint64_t count = std::min(chunk, total - first);
            if (!m_Next.compare_exchange_weak(current, current + count, std::memory_order_acq_rel,
                                              std::memory_order_acquire))
                continue;
            fn(job, first, first + count);
            if (m_Done.fetch_add(count, std::memory_order_acq_rel) + count == total) {
                m_Finished.store(generation, std::memory_order_release);
                m_Finished.notify_all();
            }
            current = m_Next.load(std::memory_order_acquire);
        }
    }

    const int m_ThreadCount;
    std::vector<std::thread> m_Workers;
    std::mutex m_LaunchMutex;
    alignas(64) std::atomic<uint32_t> m_Generation{0};
    alignas(64) std::atomic<uint64_t> m_Next{kIndexMask};  // generation tag | next block
    alignas(64) std::atomic<uint64_t> m_Done{0};           // blocks finished in this launch
    alignas(64) std::atomic<uint32_t> m_Finished{0};       // last launch whose blocks all ran
    std::atomic<devDetail::BlockRangeFn> m_Fn{nullptr};
    std::atomic<const void*> m_Job{nullptr};
    std::atomic<uint64_t> m_Total{0};
    std::atomic<uint64_t> m_Chunk{1};
    std::atomic<bool> m_Stop{false};
};

// Largest number of blocks one launch may have (the pool's counter has 40 bits).
constexpr uint64_t kMaxBlocks = (uint64_t(1) << 40) - 1;

}  // namespace

namespace devDetail {

int workerThreadCount() {
    static const int count = countCpus();
    return count;
}

DevError beginLaunch(dim3 grid, dim3 block) {
    if (noDevice()) return launchFailed(DevError::NoDevice);
    const uint64_t threads = static_cast<uint64_t>(block.x) * block.y * block.z;
    const uint64_t blocks = static_cast<uint64_t>(grid.x) * grid.y * grid.z;
    if (threads == 0 || threads > 1024 || block.x > 1024 || block.y > 1024 || block.z > 64 || blocks == 0 ||
        blocks > kMaxBlocks || grid.x > 2147483647u || grid.y > 65535u || grid.z > 65535u)
        return launchFailed(DevError::InvalidConfiguration);
    if (nextLaunchFails()) return launchFailed(DevError::LaunchFailure);
    return DevError::Success;
}

void runBlocks(uint64_t blockCount, BlockRangeFn fn, const void* job) {
    if (tl_RunningBlocks || blockCount <= 1 || workerThreadCount() <= 1 || serialLaunches()) {
        runInline(blockCount, fn, job);
        return;
    }
    WorkerPool::Instance().Run(blockCount, fn, job);
}

}  // namespace devDetail

DevError devDeviceSynchronize() {
    if (devDetail::noDevice()) return devDetail::record(DevError::NoDevice);
    const DevError error = tl_LaunchError;
    tl_LaunchError = DevError::Success;
    return devDetail::record(error);
}
