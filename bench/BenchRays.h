#pragma once
// Ray sets of the traversal benchmarks (../shared/bench README): camera rays of
// the benchmark camera, 64 jittered rays per pixel of a 512 x 512 image, and
// random rays with origins uniform in [-1, 1]^3 and uniform directions. Rays are
// made on the fly from their index by a stateless hash, so that any thread can
// make any ray and a set needs no memory.
#include <omp.h>

#include <cmath>
#include <cstdint>

#include "MorvaneAlgorithm/Device/VectorMath.h"
#include "MorvaneAlgorithm/Device/VectorTypes.h"

namespace MorvaneBench {

// Sets the OpenMP thread count for a scope (0: every core).
struct ThreadCount {
    int previous = omp_get_max_threads();
    explicit ThreadCount(int threads) { omp_set_num_threads(threads > 0 ? threads : omp_get_num_procs()); }
    ~ThreadCount() { omp_set_num_threads(previous); }
};

// A well-mixed 32-bit hash, for per-ray random numbers that need no state.
inline uint32_t Hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}
inline float Uniform(uint32_t& state) {
    state = Hash(state + 0x9e3779b9U);
    return float(state >> 8) * (1.0f / 16777216.0f);
}

// The benchmark camera: at (0, -4.2, 1.2) looking at the origin, z up, 32 degree
// vertical field of view; image side kSize, kSpp jittered rays per pixel.
struct BenchCameraRays {
    static constexpr int kSize = 512, kSpp = 64;
    static constexpr int64_t kCount = int64_t(kSize) * kSize * kSpp;
    float3 eye{0.0f, -4.2f, 1.2f};
    float3 forward = normalize(float3{0.0f, 0.0f, 0.0f} - eye);
    float3 right = normalize(cross(forward, float3{0.0f, 0.0f, 1.0f}));
    float3 up = cross(right, forward);
    float tanHalf = std::tan(0.5f * 32.0f * 0.017453292f);

    // Ray i: pixel i / kSpp, jittered within it.
    void Make(int64_t i, float3& origin, float3& direction) const {
        const int64_t pixel = i / kSpp;
        uint32_t rng = Hash(uint32_t(i));
        const float x = (float(pixel % kSize) + Uniform(rng)) / kSize * 2.0f - 1.0f;
        const float y = 1.0f - (float(pixel / kSize) + Uniform(rng)) / kSize * 2.0f;
        origin = eye;
        direction = normalize(forward + (x * tanHalf) * right + (y * tanHalf) * up);
    }
};

// Random ray i: origin uniform in [-1, 1]^3, direction uniform on the sphere.
inline void MakeRandomRay(int64_t i, float3& origin, float3& direction) {
    uint32_t rng = Hash(uint32_t(i) * 2654435761U);
    origin = float3{2.0f * Uniform(rng) - 1.0f, 2.0f * Uniform(rng) - 1.0f, 2.0f * Uniform(rng) - 1.0f};
    const float z = 2.0f * Uniform(rng) - 1.0f, phi = 6.2831853f * Uniform(rng);
    const float r = std::sqrt(std::fmax(0.0f, 1.0f - z * z));
    direction = float3{r * std::cos(phi), r * std::sin(phi), z};
}

}  // namespace MorvaneBench
