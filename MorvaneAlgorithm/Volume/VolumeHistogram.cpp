#include "MorvaneAlgorithm/Volume/VolumeHistogram.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "MorvaneAlgorithm/Utility/Log.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Volume/Volume";

bool validChannel(int channel) { return channel >= 0 && channel < VolumeHistogram::kChannelCount; }

}  // namespace

void VolumeHistogram::SetChannel(const float* bins, float maximum, int channel) {
    if (!validChannel(channel) || bins == nullptr) return;
    std::vector<float>& target = Bins[static_cast<size_t>(channel)];
    if (target.size() != BinCount) {
        // First use of the channel (or a changed bin count): the array is sized
        // before anything is copied, so a failure leaves the channel as it was.
        std::vector<float> fresh;
        try {
            fresh.resize(BinCount);
        } catch (const std::bad_alloc&) {
            MV_LOG_ERROR("Unable to apply for sufficient memory");
            return;
        } catch (const std::length_error&) {
            MV_LOG_ERROR("Unable to apply for sufficient memory");
            return;
        }
        target.swap(fresh);
    }
    std::copy(bins, bins + BinCount, target.begin());
    Max[static_cast<size_t>(channel)] = maximum;
}

void VolumeHistogram::Release() {
    for (std::vector<float>& bins : Bins) std::vector<float>().swap(bins);
}

const float* VolumeHistogram::ChannelBins(int channel) const {
    if (!validChannel(channel)) return nullptr;
    const std::vector<float>& bins = Bins[static_cast<size_t>(channel)];
    return bins.empty() ? nullptr : bins.data();
}

}  // namespace MorvaneAlgorithm
