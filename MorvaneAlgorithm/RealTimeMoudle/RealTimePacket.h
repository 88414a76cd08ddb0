#pragma once
// The real-time renderer's kernel for packets of neighbouring pixels: one thread
// takes kRealTimePacket pixels of a film row and marches their pre-passes together,
// one pixel per lane of an AVX2 register (16-bit texel pairs and the opacity table
// read per lane). Each lane does its own pixel's arithmetic in the one-pixel
// kernel's order and draws its own random numbers, so every film plane comes out
// as the one-pixel kernel writes it, bit for bit. Pixels the packet path cannot
// take (no 16-bit fast path, a segment too long to count its steps) run the
// one-pixel code inside the same thread.
#include "MorvaneAlgorithm/Device/DeviceLaunch.h"
#include "MorvaneAlgorithm/RealTimeMoudle/Scene_realtime.h"
#include "MorvaneAlgorithm/Visualizer/EmptySpaceSkip.h"

namespace MorvaneAlgorithm {

constexpr unsigned kRealTimePacket = 8;

// Whether this processor runs the packet kernel (AVX2), asked once per process.
bool RealTimePacketsSupported();
// Whether frames use the packet kernel where it is supported (default true).
// Tests turn it off to render the same frames with the one-pixel kernel.
void SetRealTimePacketsAllowed(bool allowed);
bool RealTimePacketsAllowed();

// The packet kernel over blocks of (16 / kRealTimePacket) × 16 threads: thread
// (x, y) renders pixels kRealTimePacket·x … kRealTimePacket·x + kRealTimePacket − 1
// of row y, those inside the film. Only where RealTimePacketsSupported().
void Rendering_RealTimeRealisticDVR_Packet(const DevThread& t, const Scene_realtime* scene,
                                           const OpacityTexelMask& mask);

}  // namespace MorvaneAlgorithm
