#pragma once
// Per-pixel buffers of the films and the post-filter: host arrays and their device
// twins held as raw addresses (their owners are byte-copied to the device, so no
// smart pointers), allocated and freed with the messages those owners report.
//
// Every step reports into a success flag that the caller threads through a
// sequence of steps: a failed step logs, sets the flag false, and the caller goes
// on with the remaining steps. Freeing clears the address, so a second free does
// nothing. Host arrays come from calloc/malloc and go back with free.
#include <cstddef>
#include <cstdint>

#include "MorvaneAlgorithm/Device/VectorTypes.h"

namespace MorvaneAlgorithm {

// Host array of `bytes`; zero-filled when `zero`. A failed allocation logs
// `failMessage` and clears `ok`.
void* AllocateHostBytes(size_t bytes, bool zero, const char* failMessage, bool& ok);
void FreeHostBytes(void*& address);

// Device array of `bytes`. A failed allocation (or a success without an address)
// logs `failPrefix` + the runtime's text and clears `ok`. When `clear`, the array
// is then set to zero with a device memset, skipped once `ok` is false; a failed
// memset logs the same way.
void* AllocateDeviceBytes(size_t bytes, bool clear, const char* failPrefix, bool& ok);
// Frees a device array (null is fine) and clears the address; a failure logs
// `failPrefix` + the runtime's text and clears `ok`.
void FreeDeviceBytes(void*& address, const char* failPrefix, bool& ok);

constexpr const char* kHostMemoryMessage = "Unable to apply for sufficient memory";
constexpr const char* kHostMemoryMessageStop = "Unable to apply for sufficient memory.";
constexpr const char* kDeviceMemoryPrefix = "Cuda memory error: ";

template <typename T>
void AllocateHost(T*& address, size_t count, const char* failMessage, bool& ok, bool zero = true) {
    address = static_cast<T*>(AllocateHostBytes(count * sizeof(T), zero, failMessage, ok));
}
template <typename T>
void FreeHost(T*& address) {
    void* p = address;
    FreeHostBytes(p);
    address = nullptr;
}
template <typename T>
void AllocateDevice(T*& address, size_t count, bool& ok, bool clear = true, const char* failPrefix = kDeviceMemoryPrefix) {
    address = static_cast<T*>(AllocateDeviceBytes(count * sizeof(T), clear, failPrefix, ok));
}
template <typename T>
void FreeDevice(T*& address, bool& ok, const char* failPrefix = kDeviceMemoryPrefix) {
    void* p = address;
    FreeDeviceBytes(p, failPrefix, ok);
    address = nullptr;
}

// Largest film side, and the display buffer that holds a film of that size.
constexpr uint32_t kMaxFilmSide = 4096;
constexpr size_t kDisplayBufferPixels = size_t(kMaxFilmSide) * kMaxFilmSide;  // 67,108,864 bytes

// The host display buffer of a film: room for the largest film, zero-filled,
// replacing any previous one. False (after "Unable to apply for sufficient
// memory") when it cannot be had.
bool AllocateDisplayBuffer(uchar4*& displayBuffer);

// The per-pixel random numbers of a frame: element x + y * width is draw number
// x * height + y of the shared host generator (the sequence a loop over columns,
// then rows, of one draw each would give) times 2^-15, so each value lies in
// [0, 0.99997]. The draws are taken as one run (HostRandReserve) and computed
// by skip-ahead, several columns at a time; the shared generator moves past all
// width * height draws.
void FillRandomBuffer(float* buffer, uint32_t width, uint32_t height);

// A film's random-buffer step: fills `host` and, on the device, uploads it to
// `device`. Logs "randomBuffer_host is nullptr", "randomBuffer_device is nullptr"
// or "Cuda memory error: " + text and returns false when it cannot.
bool GenerateFilmRandomBuffer(float* host, float* device, bool isGPU, uint32_t width, uint32_t height);

}  // namespace MorvaneAlgorithm
