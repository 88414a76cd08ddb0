#pragma once
// One macro marks the functions that run both on the host and in kernels.
// On this platform kernels run on the CPU, so it is plain `inline`; a GPU
// compiler would see the host-and-device qualifiers instead.
#if defined(__CUDACC__)
#define MV_HOST_DEVICE __host__ __device__ inline
#define MV_FORCE_INLINE __host__ __device__ __forceinline__
#else
#define MV_HOST_DEVICE inline
// For the few tiny helpers of the innermost loops (texture fetches) that must be
// inlined whatever the compiler's size heuristics say.
#define MV_FORCE_INLINE inline __attribute__((always_inline))
#endif
