#pragma once
// =====================================================================================
//  The device layer: Morvane's own GPU-style runtime, running on all CPU cores.
// =====================================================================================
//
// Everything that allocates device memory, uploads textures or launches kernels goes
// through this layer. It has the shape of a GPU runtime, so host code is written as
// it would be for a GPU (allocate, copy, create textures, launch, synchronise, test
// every result), and kernels are plain functions that would compile for one. Include
// this header; the pieces live in DeviceRuntime.h, DeviceTexture.h, DeviceLaunch.h,
// VectorTypes.h and VectorMath.h. Names carry the prefix `dev` (functions) or `Dev`
// (types); the functions and types are in the global namespace, like the vector types.
//
// ---- Errors -------------------------------------------------------------------------
//   Every call returns a DevError. DevError::Success is 0; devGetErrorString(e) gives
//   the text that goes into the log ("out of memory", "invalid argument",
//   "invalid configuration argument", ...). A failing call also becomes the thread's
//   last error: devGetLastError() returns and clears it. Nothing throws.
//
//       DevError err = devMalloc(&ptr, bytes);
//       if (err != DevError::Success || ptr == nullptr) {   // success with null counts as failed
//           MV_LOG_ERROR(std::string("Cuda memory error: ") + devGetErrorString(err));
//           return false;
//       }
//
// ---- The device ---------------------------------------------------------------------
//   One device, described from the host: devGetDeviceCount, devGetDeviceProperties
//   (name = CPU model, multiProcessorCount = cores, totalGlobalMem = installed
//   memory, compute capability 8.6, clockRate in kHz, 64 KiB constant memory) and
//   devMemGetInfo (free = the host's available memory, total = installed memory).
//
// ---- Memory -------------------------------------------------------------------------
//   devMalloc / devFree / devMemset / devMemcpy(dst, src, bytes, DevMemcpyKind).
//   Device memory is host memory, but copy as you would on a GPU: kernels see only
//   what was copied to the device. The layer remembers its allocations, so a null
//   pointer, a device range outside an allocation, or a free of a foreign pointer is
//   an InvalidValue error, never a crash or heap damage.
//
// ---- Arrays -------------------------------------------------------------------------
//   Channel formats: devCreateChannelDesc<float>(), <float4>(), <uchar4>(), <short>()...
//   or devCreateChannelDesc(bitsX, bitsY, bitsZ, bitsW, DevChannelFormatKind).
//   devMallocArray(&arr, &fmt, width)            1-D (e.g. a 128 × 1 lookup table)
//   devMallocArray(&arr, &fmt, width, height)    2-D (images, environment maps)
//   devMalloc3DArray(&arr, &fmt, make_devExtent(X, Y, Z), flags)   3-D (volumes)
//     flags devArraySurfaceLoadStore: the array may back a surface object.
//   devMemcpy2DToArray(arr, 0, 0, host, pitchBytes, rowBytes, rows, DevMemcpyKind::HostToDevice)
//   devMemcpy3D(&parms): between an array and pitched memory, both ways:
//       DevMemcpy3DParms p{};
//       p.srcPtr = make_devPitchedPtr(voxels, X * sizeof(float), X, Y);
//       p.dstArray = arr;
//       p.extent = make_devExtent(X, Y, Z);          // in elements when an array takes part
//       p.kind = DevMemcpyKind::HostToDevice;
//       devMemcpy3D(&p);
//   devFreeArray(arr). Elements lie x fastest, then y, then z.
//
// ---- Textures -----------------------------------------------------------------------
//       DevResourceDesc res{}; res.array = arr;
//       DevTextureDesc td{};                          // zero: wrap, point, element type
//       td.addressMode[0] = td.addressMode[1] = td.addressMode[2] = DevAddressMode::Clamp;
//       td.filterMode = DevFilterMode::Linear;
//       td.readMode = DevReadMode::ElementType;       // NormalizedFloat for 8/16-bit data
//       td.normalizedCoords = 1;
//       DevTextureObject tex = 0;
//       devCreateTextureObject(&tex, &res, &td);  ...  devDestroyTextureObject(tex);
//   Address modes per axis: Wrap, Clamp, Mirror, Border (borderColor). Filters: Point,
//   Linear. NormalizedFloat reads map uchar b to b / 255 and short v to v / 32767
//   (−32768 reads −1). A DevTextureObject is a plain 64-bit value; 0 means none.
//   In kernels:
//       float  v = devTex3D<float>(tex, u, v, w);      // first channel
//       float4 c = devTex2D<float4>(tex, u, v);        // all channels
//       float  t = devTex1D<float>(tex, u);
//   Texel k of N is centred at (k + 0.5) / N; linear filtering blends floor(x) and
//   floor(x) + 1 at x = u·N − 0.5 (per axis) with a weight in steps of 1/256, as the
//   hardware's filter does, so (k + 0.5) · (1 / N) returns texel k exactly. Fetching
//   through 0 returns zeros. Texture and surface objects take arrays of up to
//   4,194,304 elements per axis. The kinds kernels read in their inner loops are
//   fetched inline without branches: float and 16-bit normalised volumes with
//   linear filtering and Clamp on all axes (the scene volumes), 1-D float and
//   float4 lookup tables with Clamp, and float4 images and volumes with linear
//   filtering and any address mode but Border (maps, noise). The others take an
//   out-of-line path; both give the same values.
//   Destroy texture objects before freeing their array.
//
// ---- Surfaces -----------------------------------------------------------------------
//   devCreateSurfaceObject(&surf, &res) over an array allocated with
//   devArraySurfaceLoadStore; in kernels devSurf3Dwrite(value, surf, xBytes, y, z).
//   NOTE: x is a BYTE offset (x * sizeof(float) for a float array), y and z are
//   element indices, as on the hardware. Writes outside the array are dropped.
//
// ---- Kernels and launches -----------------------------------------------------------
//   A kernel is a function (or lambda) whose first parameter is the thread's
//   coordinates, followed by its own arguments:
//
//       MV_HOST_DEVICE void Shade_DEVICE(const DevThread& t, Scene_morvane* scene) {
//           const unsigned x = t.blockIdx.x * t.blockDim.x + t.threadIdx.x;
//           const unsigned y = t.blockIdx.y * t.blockDim.y + t.threadIdx.y;
//           if (x >= width || y >= height) return;   // surplus threads of edge blocks
//           ...
//       }
//       const dim3 block(16, 16);
//       const dim3 grid((width + 15) / 16, (height + 15) / 16);
//       DevError err = devLaunchKernel(grid, block, Shade_DEVICE, sceneDevice);
//       if (err == DevError::Success) err = devDeviceSynchronize();
//
//   Blocks run in parallel on all cores; the threads of one block run one after
//   another on one worker, x fastest. devLaunchKernel returns when every thread has
//   run; devDeviceSynchronize reports the launches' outcome since the previous
//   synchronisation. An empty grid or block, or a block of more than 1024 threads
//   (64 along z), is InvalidConfiguration. Launches from several host threads are
//   run one at a time; a launch from inside a kernel runs on the calling worker.
//   A lambda kernel is inlined into the thread loop; a function passed by name is
//   called through a pointer for every thread unless wrapped: MV_KERNEL(Shade_DEVICE).
//   devLaunchCancellable(cancel, grid, block, kernel, args...) asks a DevCancel
//   before every row of threads of a block and stops early (LaunchCancelled) once
//   it answers true: how a long frame is given up without waiting for it.
//
// ---- Rules for device code ----------------------------------------------------------
//   Kernels and what they call: plain structs and inline MV_HOST_DEVICE functions;
//   no exceptions, allocation, virtual calls, standard containers, shared memory,
//   barriers or atomics. Threads of a launch must write disjoint memory. Objects a
//   kernel reads are copied to the device whole, so they must be trivially copyable
//   (static_assert(std::is_trivially_copyable_v<T>)) and hold device pointers and
//   texture handles, not host containers.
//
// ---- Failure injection (tests) ------------------------------------------------------
//   devSetFaultPlan(DevFaultPlan{...}) makes the Nth allocation, copy or launch fail,
//   an allocation succeed with a null result, the device vanish (every call but the
//   releases fails with NoDevice), the device count change, one device's properties
//   fail, or devMemGetInfo report given figures. devClearFaultPlan() ends it.
#include "MorvaneAlgorithm/Device/DeviceLaunch.h"
#include "MorvaneAlgorithm/Device/DeviceRuntime.h"
#include "MorvaneAlgorithm/Device/DeviceTexture.h"
#include "MorvaneAlgorithm/Device/HostDevice.h"
#include "MorvaneAlgorithm/Device/VectorMath.h"
#include "MorvaneAlgorithm/Device/VectorTypes.h"
