#pragma once
// Histograms of the loaded volume channels, kept in the volume block of the scene
// description. The volume loaders publish each channel's bins after a (re)load;
// the transfer-function editor draws them. Channels are indexed by VolumeType
// (Intensity 0, GradientMagnitude 1, Mask1 2, Mask2 3).
#include <array>
#include <cstdint>
#include <vector>

namespace MorvaneAlgorithm {

struct VolumeHistogram {
    static constexpr int kChannelCount = 4;

    // Bins per channel; the loaders build their histograms with this many bins.
    uint32_t BinCount = 256;
    // Largest bin value of each channel, as the loader computed it.
    std::array<float, kChannelCount> Max{};
    // BinCount bin values per channel, or empty while the channel has none.
    std::array<std::vector<float>, kChannelCount> Bins;

    // Copies BinCount values from `bins` into the channel and stores `maximum`;
    // the channel's array is allocated at its first use. A channel outside 0..3
    // does nothing; an allocation failure logs and leaves the channel unchanged.
    void SetChannel(const float* bins, float maximum, int channel);
    // Frees every channel's bins; BinCount stays.
    void Release();
    // The channel's bins, or nullptr when it has none (or the channel is out of range).
    const float* ChannelBins(int channel) const;
};

}  // namespace MorvaneAlgorithm
