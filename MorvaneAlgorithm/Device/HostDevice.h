#pragma once
// One macro marks the functions that run both on the host and in kernels.
// On this platform kernels run on the CPU, so it is plain `inline`; a GPU
// compiler would see the host-and-device qualifiers instead.
#if defined(__CUDACC__)
#define MV_HOST_DEVICE __host__ __device__ inline
#else
#define MV_HOST_DEVICE inline
#endif
