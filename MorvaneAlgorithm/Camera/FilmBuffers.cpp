/*
 * Allocates and frees the film's host and device byte arrays, and fills each frame's per-pixel
 * random buffer. Every allocation and free step reports into a caller-owned `ok` flag: a failure
 * logs and sets it false, and later steps still run. A device error is logged as the given prefix
 * plus the runtime's error text through `Fail`. `FillRandomBuffer` reserves all `width * height`
 * draws of the shared host generator in one call, then computes them by skip-ahead, either eight
 * columns at a time on AVX2 hosts or one at a time. `GenerateFilmRandomBuffer` then uploads the
 * host buffer to its device twin when the film runs on the device.
 */
#include "MorvaneAlgorithm/Camera/FilmBuffers.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "MorvaneAlgorithm/Device/DeviceRuntime.h"
#include "MorvaneAlgorithm/Utility/HostRandom.h"
#include "MorvaneAlgorithm/Utility/HostSimd.h"
#include "MorvaneAlgorithm/Utility/Log.h"

// The 256-bit helpers are only inlined into AVX2 code (HostSimd.h).
#pragma GCC diagnostic ignored "-Wpsabi"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Camera/FilmBuffers";

// Only ever sets `ok` to false, never back to true, so a failure from an earlier step in the
// caller's sequence stays reported.
void Fail(const char* prefix, DevError error, bool& ok) {
    MV_LOG_ERROR(std::string(prefix) + devGetErrorString(error));
    ok = false;
}

}  // namespace

void* AllocateHostBytes(size_t bytes, bool zero, const char* failMessage, bool& ok) {
    // `calloc(bytes, 1)` gives zero-filled memory, while `malloc` leaves it uninitialised. On
    // failure the null pointer is still returned, so the caller's pointer becomes null.
    void* p = zero ? std::calloc(bytes, 1) : std::malloc(bytes);
    if (p == nullptr) {
        MV_LOG_ERROR(failMessage);
        ok = false;
    }
    return p;
}

void FreeHostBytes(void*& address) {
    // Freeing null does nothing, and clearing the address afterwards makes a repeated free
    // harmless.
    std::free(address);
    address = nullptr;
}

void* AllocateDeviceBytes(size_t bytes, bool clear, const char* failPrefix, bool& ok) {
    void* p = nullptr;
    const DevError allocated = devMalloc(&p, bytes);
    const DevError error = devRequireResult(allocated, p);
    if (error != DevError::Success) {
        Fail(failPrefix, error, ok);
        return nullptr;
    }
    // The memset is skipped whenever `ok` is already false, including after a failure in an
    // earlier, unrelated step. In that case the array is returned without being cleared.
    if (clear && ok) {
        const DevError cleared = devMemset(p, 0, bytes);
        if (cleared != DevError::Success) Fail(failPrefix, cleared, ok);
    }
    return p;
}

void FreeDeviceBytes(void*& address, const char* failPrefix, bool& ok) {
    const DevError error = devFree(address);
    if (error != DevError::Success) Fail(failPrefix, error, ok);
    // The address is cleared even when `devFree` reports an error.
    address = nullptr;
}

bool AllocateDisplayBuffer(uchar4*& displayBuffer) {
    // Freeing first stops a repeated call from leaking the previous buffer. The new buffer comes
    // zero-filled because `AllocateHost` defaults `zero` to true.
    FreeHost(displayBuffer);
    bool ok = true;
    AllocateHost(displayBuffer, kDisplayBufferPixels, kHostMemoryMessage, ok);
    return ok;
}

namespace {

// A 15-bit value of 0 to 32767 times 2^-15 lands in [0, 32767/32768].
constexpr float kRandomScale = 1.0f / 32768.0f;

// The state after draw y: row y, column 0.
uint32_t RowStart(uint32_t start, uint32_t y) { return HostRandJumpOf(uint64_t(y) + 1).Apply(start); }

#pragma GCC push_options
#pragma GCC target("avx2")
#if defined(__clang__)  // clang ignores the GCC pragmas (sanitizer builds)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#endif

// Eight columns at a time: lane j follows column x + j, and all lanes jump eight
// columns (8 * height draws) with one multiply-add.
void FillRandomRowsAvx2(float* buffer, uint32_t width, uint32_t height, uint32_t start) {
    // Element (x, y) is draw `x * height + y`, so one column to the right is `height` draws
    // further on.
    const HostRandJump column = HostRandJumpOf(height);
    const HostRandJump eightColumns = HostRandJumpOf(uint64_t(8) * height);
    const U8 mul = SplatU8(eightColumns.mul), add = SplatU8(eightColumns.add);
    // Applying a jump of y+1 to `start` gives the state for row y, column 0. Here that is row 0,
    // and later rows are reached by stepping `nextRow`.
    uint32_t rowStart = RowStart(start, 0);
    const HostRandJump nextRow = HostRandJumpOf(1);
    for (uint32_t y = 0; y < height; ++y) {
        float* row = buffer + size_t(y) * width;
        U8 state;
        uint32_t s = rowStart;
        // The lanes are seeded one column jump apart, so lane j holds the state for column j of
        // this row.
        for (int j = 0; j < 8; ++j) {
            state[j] = s;
            s = column.Apply(s);
        }
        uint32_t x = 0;
        for (; x + 8 <= width; x += 8) {
            // Bits 16 to 30 of each state give a value in 0 to 32767.
            const I8 values = __builtin_convertvector((state >> 16) & 0x7FFFu, I8);
            const F8 scaled = __builtin_convertvector(values, F8) * kRandomScale;
            std::memcpy(row + x, &scaled, sizeof(scaled));
            // A single multiply-add per lane moves all eight lanes eight columns on, with
            // arithmetic wrapping modulo 2^32.
            state = state * mul + add;
        }
        // After the vector loop, lane 0 sits on the first column not yet written. For example,
        // with width 20 the vector loop covers columns 0 to 15, and lane 0 then holds column 16,
        // so the scalar loop finishes columns 16 to 19.
        for (s = state[0]; x < width; ++x) {
            row[x] = static_cast<float>(HostRandValue(s)) * kRandomScale;
            s = column.Apply(s);
        }
        // Row starts advance by one draw from the previous row, rather than by a fresh jump of y+1
        // each time.
        rowStart = nextRow.Apply(rowStart);
    }
}

#if defined(__clang__)
#pragma clang attribute pop
#endif
#pragma GCC pop_options

void FillRandomRows(float* buffer, uint32_t width, uint32_t height, uint32_t start) {
    const HostRandJump column = HostRandJumpOf(height);
    for (uint32_t y = 0; y < height; ++y) {
        float* row = buffer + size_t(y) * width;
        // Each row computes its own start with a jump of y+1 draws.
        uint32_t s = RowStart(start, y);
        for (uint32_t x = 0; x < width; ++x) {
            row[x] = static_cast<float>(HostRandValue(s)) * kRandomScale;
            s = column.Apply(s);
        }
    }
}

}  // namespace

void FillRandomBuffer(float* buffer, uint32_t width, uint32_t height) {
    // One core is enough (a few tenths of a millisecond for a large film), and it
    // leaves the cores to the device launches that follow.
    const uint32_t start = HostRandReserve(uint64_t(width) * height);
    // The code path is chosen at run time from the host CPU's features.
    if (HostHasAvx2()) {
        FillRandomRowsAvx2(buffer, width, height, start);
    } else {
        FillRandomRows(buffer, width, height, start);
    }
}

bool GenerateFilmRandomBuffer(float* host, float* device, bool isGPU, uint32_t width, uint32_t height) {
    if (host == nullptr) {
        MV_LOG_ERROR("randomBuffer_host is nullptr");
        return false;
    }
    // On the CPU the device pointer may be null; it is only required on the device.
    if (isGPU && device == nullptr) {
        MV_LOG_ERROR("randomBuffer_device is nullptr");
        return false;
    }
    FillRandomBuffer(host, width, height);
    if (!isGPU) return true;
    const DevError error =
        devMemcpy(device, host, size_t(width) * height * sizeof(float), DevMemcpyKind::HostToDevice);
    if (error != DevError::Success) {
        MV_LOG_ERROR(std::string(kDeviceMemoryPrefix) + devGetErrorString(error));
        return false;
    }
    return true;
}

}  // namespace MorvaneAlgorithm
