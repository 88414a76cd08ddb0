// Loading pipeline of VolumeInfo: reading the channels, clamping, statistics,
// histograms, gradient magnitude, axis reordering, mirroring, resizing and the
// hand-over to the device upload; and the release of the loaded data.
#include "MorvaneAlgorithm/Volume/VolumeInfo.h"

#include <omp.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <iterator>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/FileSystem.h"
#include "MorvaneAlgorithm/Utility/ImageFiles.h"
#include "MorvaneAlgorithm/Utility/LoadProgress.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Utility/VectorPredicates.h"
#include "MorvaneAlgorithm/Utility/VectorString.h"
#include "MorvaneAlgorithm/Volume/VolumeArrayOps.h"
#include "MorvaneAlgorithm/Volume/VolumeDeviceOps.h"
#include "MorvaneAlgorithm/Volume/VolumeReaders.h"
#include "MorvaneAlgorithm/Volume/VoxelBuffer.h"

namespace MorvaneAlgorithm {
namespace {

// Same text as VolumeDevice::kDefaultLogSource, the source that the device calls made here log
// under by default.
constexpr const char* kLogSource = "MorvaneAlgorithm/Volume/Volume_morvane";

// Passes over fewer voxels than this stay on the calling thread.
constexpr int64_t kParallelThreshold = int64_t{1} << 16;

// Largest voxel count of a resized volume (2^31; equality passes).
constexpr uint64_t kMaxResizedVoxels = uint64_t{1} << 31;

// delete[] on null does nothing. Nulling the pointer lets a later call, such as ReleaseData after
// a load already freed the array, run without a second delete.
void freeHost(float*& data) {
    delete[] data;
    data = nullptr;
}

// Hands a freshly read array to a channel, freeing what the channel held.
void adopt(float*& target, std::unique_ptr<float[]>& voxels) {
    // The old array is freed before the new one is taken; voxels is left empty, so its destructor
    // frees nothing.
    delete[] target;
    target = voxels.release();
}

}  // namespace

// ---- per-voxel passes ------------------------------------------------------------------

namespace VolumeInfoOps {

namespace {

// Counting slot of a value q = (v − min) / width: q truncated and held in
// [0, lastBin], or `skip` (a slot no bin reads) for a NaN voxel.
inline uint32_t slotOf(float q, float lastBin, uint32_t skip) {
    // q != q is true only for NaN. With lastBin 255: q 3.7 gives slot 3, q −2 gives 0 and q 300
    // gives 255.
    if (q != q) return skip;
    const float held = q > 0.0f ? (q < lastBin ? q : lastBin) : 0.0f;
    return static_cast<uint32_t>(static_cast<int>(held));
}

// The slots of four values: the same as slotOf, four at a time (the division,
// which bounds the pass, included).
inline void slotsOf4(const float* v, float min, float width, float lastBin, uint32_t skip, uint32_t* out) {
#if defined(__SSE2__)
    // (v − min) / width for four voxels at once; _mm_cvttps_epi32 below truncates toward zero, as
    // the scalar cast does.
    const __m128 q = _mm_div_ps(_mm_sub_ps(_mm_loadu_ps(v), _mm_set1_ps(min)), _mm_set1_ps(width));
    // max and min return their second operand for NaN; the NaN lanes take `skip` below.
    const __m128 held = _mm_min_ps(_mm_max_ps(q, _mm_setzero_ps()), _mm_set1_ps(lastBin));
    // The mask is all ones in lanes where q is NaN; those lanes take skip, and the other lanes
    // keep their truncated, clamped value.
    const __m128i nan = _mm_castps_si128(_mm_cmpunord_ps(q, q));
    const __m128i slot = _mm_or_si128(_mm_andnot_si128(nan, _mm_cvttps_epi32(held)),
                                      _mm_and_si128(nan, _mm_set1_epi32(static_cast<int>(skip))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), slot);
#else
    for (int i = 0; i < 4; ++i) out[i] = slotOf((v[i] - min) / width, lastBin, skip);
#endif
}

template <typename T>
float buildHistogramOf(const T* data, uint64_t count, float min, float max, float* bins, uint32_t binCount,
                       HistogramMaxRule rule) {
    // Nothing to fill: returns 0 and touches no bins.
    if (bins == nullptr || binCount == 0) return 0.0f;
    std::fill(bins, bins + binCount, 0.0f);
    // Slots stop at bin 255 even when binCount is larger, because the width below splits [min,
    // max] into 256 parts. Bins above 255 then keep a count of 0.
    const int lastBin = static_cast<int>(std::min<uint32_t>(binCount, 256u)) - 1;
    // Computed in double before narrowing. Example: min 0 and max 1024 give width 4. A voxel of 10
    // has q 2.5 and lands in bin 2; a voxel equal to max has q 256 and is held in bin 255.
    const float width = static_cast<float>((static_cast<double>(max) - static_cast<double>(min)) * (1.0 / 256.0));
    std::vector<uint64_t> counts(binCount, 0);
    if (data != nullptr && count != 0) {
        const int64_t n = static_cast<int64_t>(count);
        // The partial rows are sized for the requested thread count; rows of threads that do not
        // run stay zero and add nothing.
        const int threads = n >= kParallelThreshold ? omp_get_max_threads() : 1;
        // Each thread counts into four rows in turn, so that a run of voxels in one
        // bin (nearly half of a CT is air) increments four counters instead of one
        // counter in a chain of dependent stores. A row has a slot past the bins for
        // NaN voxels. The rows are summed in thread order at the end (integer sums:
        // the result does not depend on the schedule).
        constexpr int kRows = 4;
        constexpr int64_t kBlock = 4096;
        // binCount counters plus the NaN slot at index binCount, which skip names.
        const size_t rowLength = size_t{binCount} + 1;
        const uint32_t skip = binCount;
        const float last = static_cast<float>(lastBin);
        // Zeroed counters: four rows per thread, each private to one thread, so no counter is
        // incremented by two threads.
        std::vector<uint32_t> partial(static_cast<size_t>(threads) * kRows * rowLength, 0u);
        // Ceiling division: 10000 voxels give 3 blocks of up to 4096.
        const int64_t blocks = (n + kBlock - 1) / kBlock;
#pragma omp parallel num_threads(threads)
        {
            uint32_t* r0 = partial.data() + static_cast<size_t>(omp_get_thread_num()) * kRows * rowLength;
            uint32_t* r1 = r0 + rowLength;
            uint32_t* r2 = r1 + rowLength;
            uint32_t* r3 = r2 + rowLength;
#pragma omp for schedule(static)
            // The static schedule hands each thread a contiguous run of blocks.
            for (int64_t b = 0; b < blocks; ++b) {
                const int64_t first = b * kBlock;
                const int64_t end = std::min(first + kBlock, n);
                int64_t i = first;
                for (; i + 4 <= end; i += 4) {
                    float v[4];
                    // Voxels are converted to float before slotting, so 16-bit input follows the
                    // same rule as float input.
                    for (int k = 0; k < 4; ++k) v[k] = static_cast<float>(data[i + k]);
                    uint32_t slot[4];
                    slotsOf4(v, min, width, last, skip, slot);
                    ++r0[slot[0]];
                    ++r1[slot[1]];
                    ++r2[slot[2]];
                    ++r3[slot[3]];
                }
                // The up to three voxels left at the end of a block count into row 0.
                for (; i < end; ++i) ++r0[slotOf((static_cast<float>(data[i]) - min) / width, last, skip)];
            }
        }
        // Rows are added in index order into 64-bit totals; the bound b < binCount leaves out the
        // NaN slot.
        for (int t = 0; t < threads * kRows; ++t) {
            const uint32_t* row = partial.data() + static_cast<size_t>(t) * rowLength;
            for (uint32_t b = 0; b < binCount; ++b) counts[b] += row[b];
        }
    }
    float maximum = 0.0f;
    for (uint32_t b = 0; b < binCount; ++b) {
        // Log scale: an empty bin gives 0, one voxel gives 1 and 255 voxels give 8.
        bins[b] = std::log2(static_cast<float>(counts[b]) + 1.0f);
        // RunningPlusOne sets the maximum to one above each bin that is at least the running
        // value. Bins 3, 5, 4 give 4, then 6, then stay at 6, where Largest gives 5. An all-empty
        // histogram gives 1 under this rule and 0 under Largest.
        if (rule == HistogramMaxRule::RunningPlusOne) {
            if (bins[b] >= maximum) maximum = bins[b] + 1.0f;
        } else if (bins[b] > maximum) {
            maximum = bins[b];
        }
    }
    return maximum;
}

}  // namespace

float buildHistogram(const float* data, uint64_t count, float min, float max, float* bins, uint32_t binCount,
                     HistogramMaxRule rule) {
    return buildHistogramOf(data, count, min, max, bins, binCount, rule);
}

float buildHistogram(const int16_t* data, uint64_t count, float min, float max, float* bins, uint32_t binCount,
                     HistogramMaxRule rule) {
    return buildHistogramOf(data, count, min, max, bins, binCount, rule);
}

void gradientMagnitude(const float* intensity, const uint3& resolution, float* gradient) {
    // Rows are numbered r = y + Y·z, the order in which they lie in memory, so row r starts at
    // X·r.
    const int64_t X = resolution.x, Y = resolution.y, Z = resolution.z;
    const int64_t rows = Y * Z;
    if (X == 0 || rows == 0) return;
#pragma omp parallel for schedule(static) if (X * rows >= kParallelThreshold)
    // Each iteration writes only its own output row, so rows can run in parallel without shared
    // writes.
    for (int64_t r = 0; r < rows; ++r) {
        const int64_t y = r % Y, z = r / Y;
        // Neighbour indices are clamped to the volume. Inside, each difference spans two voxels
        // and is not halved; on a border the voxel itself stands in for the missing neighbour,
        // giving a one-voxel difference. With Y = 1, dy is always 0.
        const int64_t y0 = y > 0 ? y - 1 : y, y1 = y + 1 < Y ? y + 1 : y;
        const int64_t z0 = z > 0 ? z - 1 : z, z1 = z + 1 < Z ? z + 1 : z;
        const float* row = intensity + X * r;
        const float* below = intensity + X * (y0 + Y * z);
        const float* above = intensity + X * (y1 + Y * z);
        const float* back = intensity + X * (y + Y * z0);
        const float* front = intensity + X * (y + Y * z1);
        float* out = gradient + X * r;
        auto at = [&](int64_t x, int64_t x0, int64_t x1) {
            const float dx = row[x1] - row[x0];
            const float dy = above[x] - below[x];
            const float dz = front[x] - back[x];
            out[x] = std::sqrt(dx * dx + dy * dy + dz * dz);
        };
        // x = 0 uses row[1] − row[0]; with X = 1 both indices are 0, so dx is 0.
        at(0, 0, X > 1 ? 1 : 0);
        for (int64_t x = 1; x + 1 < X; ++x) at(x, x - 1, x + 1);
        // The last voxel uses row[X−1] − row[X−2]. It is skipped when X = 1, since x = 0 was
        // already that voxel.
        if (X > 1) at(X - 1, X - 2, X - 1);
    }
}

}  // namespace VolumeInfoOps

// ---- channels ----------------------------------------------------------------------------

VolumeChannelData* VolumeInfo::SampledChannel(int channel) {
    // Only channels with a VolumeChannelData record map here; GradientMagnitude and any other
    // value give nullptr, which callers test.
    switch (channel) {
        case VolumeType::Intensity: return &m_Intensity;
        case VolumeType::Mask1: return &m_Mask1;
        case VolumeType::Mask2: return &m_Mask2;
        default: return nullptr;
    }
}

const VolumeChannelData* VolumeInfo::SampledChannel(int channel) const {
    // The const overload reuses the switch; the non-const one only takes addresses and changes
    // nothing.
    return const_cast<VolumeInfo*>(this)->SampledChannel(channel);
}

void VolumeInfo::BuildHistogram(int channel) {
    float** histogram = nullptr;
    float* histogramMax = nullptr;
    const float* data = nullptr;
    float min = 0.0f, max = 0.0f;
    // Intensity alone uses RunningPlusOne; the gradient and the masks use Largest.
    VolumeInfoOps::HistogramMaxRule rule = VolumeInfoOps::HistogramMaxRule::Largest;
    if (channel == VolumeType::GradientMagnitude) {
        histogram = &m_GradientMagnitude.histogram;
        histogramMax = &m_GradientMagnitude.histogramMax;
        data = m_GradientMagnitude.data;
        min = m_GradientMagnitude.min;
        max = m_GradientMagnitude.max;
    } else if (VolumeChannelData* record = SampledChannel(channel)) {
        histogram = &record->histogram;
        histogramMax = &record->histogramMax;
        data = record->data;
        min = record->min;
        max = record->max;
        if (channel == VolumeType::Intensity) rule = VolumeInfoOps::HistogramMaxRule::RunningPlusOne;
    } else {
        return;
    }
    // Allocated only when absent. InitializeData frees the array right after publishing it, so
    // each load allocates a new one. A bin count of 0 is treated as a failed allocation and
    // logged.
    if (*histogram == nullptr) {
        *histogram = m_HistogramBinCount == 0 ? nullptr : new (std::nothrow) float[m_HistogramBinCount];
        if (*histogram == nullptr) {
            MV_LOG_ERROR("Unable to apply for sufficient memory");
            return;
        }
    }
    *histogramMax = VolumeInfoOps::buildHistogram(data, voxelCount(m_Resolution), min, max, *histogram,
                                                  m_HistogramBinCount, rule);
}

bool VolumeInfo::GenerateGradient() {
    MV_LOG_INFO("Generate gradient...");
    if (m_Intensity.data == nullptr) {
        MV_LOG_ERROR("No intensity voxels to derive the gradient magnitude from.");
        return false;
    }
    // The new array is allocated before the old one is freed, so a failed allocation keeps the
    // previous gradient. Its size comes from m_Resolution.
    float* gradient = allocateVoxels<float>(voxelCount(m_Resolution)).release();
    if (gradient == nullptr) {
        MV_LOG_ERROR("Unable to request sufficient amount of memory!");
        return false;
    }
    delete[] m_GradientMagnitude.data;
    m_GradientMagnitude.data = gradient;
    VolumeInfoOps::gradientMagnitude(m_Intensity.data, m_Resolution, gradient);
    return true;
}

bool VolumeInfo::ReorderChannels(const VolumeReorder& reorder) {
    if (!isIdentityPermutation(reorder.permute)) MV_LOG_INFO("Rotate the volume by preset permute value.");
    if (anyNonZero(reorder.flip)) MV_LOG_INFO("Flip the volume by preset flip value.");
    MV_LOG_INFO("volume resolution before permute: " + formatUInt3(m_Resolution));
    MV_LOG_INFO("volume voxelSpacing before permute: " + formatFloat3(m_VoxelSpacing));
    // All five arrays, the pristine intensity copy included, are reordered with the same
    // placement, so they stay aligned voxel for voxel.
    float** const arrays[] = {&m_Intensity.data, &m_GradientMagnitude.data, &m_Mask1.data, &m_Mask2.data,
                              &m_PristineIntensity};
    const bool ok = reorderVolumeArrays(arrays, static_cast<int>(std::size(arrays)), m_Resolution, reorder);
    // The geometry changes only on success. On failure the resolution and spacing stay as they
    // were, and the "after" logs repeat the "before" values.
    if (ok) {
        m_Resolution = reorder.Resolution(m_Resolution);
        m_VoxelSpacing = reorder.Spacing(m_VoxelSpacing);
        m_InvResolution = inverse(m_Resolution);
        m_InvVoxelSpacing = inverse(m_VoxelSpacing);
    }
    MV_LOG_INFO("volume resolution after permute: " + formatUInt3(m_Resolution));
    MV_LOG_INFO("volume voxelSpacing after permute: " + formatFloat3(m_VoxelSpacing));
    return ok;
}

// ---- loading -------------------------------------------------------------------------------

bool VolumeInfo::InitializeData(ScenePreset& scene) {
    MedicalVolumeDataPreset& block = scene.m_MedicalVolumeDataPreset;
    // The files are placed as the block says now, a reordering still pending
    // included; the panel edits the placement under the edit lock.
    VolumeReorder placement;
    {
        std::lock_guard<std::mutex> lock(scene.m_EditMutex);
        // Only taking the placement holds the lock; the file reading that follows runs without it.
        placement = block.TakePlacement();
    }
    bool ok = true;
    // Whether m_Resolution already describes a channel of this load; a channel
    // read later must have the same resolution.
    bool haveResolution = false;

    // Copied before any histogram is built, so BuildHistogram sizes its arrays with the block's
    // bin count.
    m_HistogramBinCount = block.Histogram.BinCount;

    // Intensity: read, clamp into the window, statistics, histogram.
    const VolumeChannelFile& intensitySlot = block.ChannelFiles[VolumeType::Intensity];
    if (intensitySlot.present) {
        m_Intensity.present = true;
        std::unique_ptr<float[]> voxels;
        if (intensitySlot.fileType == VolumeFileType::raw) {
            // A raw file carries no geometry: the resolution comes from the slot, and the spacing
            // is the block's spacing times SpacingScale.
            m_Resolution = intensitySlot.resolution;
            const float scale = block.SpacingScale;
            m_VoxelSpacing = float3{block.VoxelSpacing.x * scale, block.VoxelSpacing.y * scale,
                                    block.VoxelSpacing.z * scale};
            m_InvResolution = inverse(m_Resolution);
            m_InvVoxelSpacing = inverse(m_VoxelSpacing);
            reportLoadStep("Reading " + GetFileName(intensitySlot.filePath));
            ok = readRawVolumeToFloat(intensitySlot.filePath, intensitySlot.dataFormat, voxels, m_Resolution);
        } else if (intensitySlot.fileType == VolumeFileType::dcms) {
            uint3 resolution{0, 0, 0};
            float3 spacing{0.0f, 0.0f, 0.0f};
            // A read that yields any zero dimension counts as failed.
            ok = readDicomVolumeToFloat(intensitySlot.fileDir, resolution, spacing, voxels) && !hasZero(resolution);
            if (ok) {
                m_Resolution = resolution;
                // The DICOM spacing replaces the current one only when all three components are
                // positive; otherwise the previous spacing stays.
                if (allPositive(spacing)) {
                    m_VoxelSpacing = float3{spacing.x * block.SpacingScale, spacing.y * block.SpacingScale,
                                            spacing.z * block.SpacingScale};
                }
            }
            // This tests m_Resolution, which a failed read leaves at its earlier value.
            if (hasZero(m_Resolution)) {
                MV_LOG_ERROR("Invalid resolution for dicom file");
                return false;
            }
            // Only logged; loading goes on with that spacing.
            if (!allPositive(m_VoxelSpacing)) MV_LOG_ERROR("Invalid voxelSpacing");
            m_InvResolution = inverse(m_Resolution);
            m_InvVoxelSpacing = inverse(m_VoxelSpacing);
        } else {
            MV_LOG_ERROR("Unsupported volume data file type");
            return false;
        }
        if (ok) {
            reportLoadStep("Preparing the volume for rendering");
            // Adopted only after a successful read, so a failed read leaves the channel's previous
            // voxels in place.
            adopt(m_Intensity.data, voxels);
            ReleasePristineIntensity();  // it belonged to the previous voxels
            haveResolution = true;
            // clampVolumeData first writes the window as min and max. computeVolumeMinMax then
            // replaces them with the real extremes of the clamped voxels. If all voxels are equal
            // it returns false, and the load fails.
            ok = clampVolumeData(m_Intensity.data, block.IntensityClamp.x, block.IntensityClamp.y, m_Resolution,
                                 m_Intensity.min, m_Intensity.max, m_Intensity.range, m_Intensity.invRange) &&
                 computeVolumeMinMax(m_Intensity.data, m_Intensity.min, m_Intensity.max, m_Intensity.range,
                                     m_Intensity.invRange, m_Resolution);
            if (ok) {
                BuildHistogram(VolumeType::Intensity);
                // SetChannel copies the bins into the block, so the channel's own array is freed
                // right after.
                block.Histogram.SetChannel(m_Intensity.histogram, m_Intensity.histogramMax, VolumeType::Intensity);
                freeHost(m_Intensity.histogram);
            }
        }
    }

    // Masks: read only while everything before succeeded; each must match the
    // resolution of the channels already read (a mask-only load takes the first
    // mask's resolution).
    auto loadMask = [&](int channel, VolumeChannelData& mask, const char* mismatch) {
        const VolumeChannelFile& slot = block.ChannelFiles[static_cast<size_t>(channel)];
        // An absent slot leaves ok as it was.
        if (!slot.present) return;
        mask.present = true;
        std::unique_ptr<float[]> voxels;
        bool read = false;
        if (slot.fileType == VolumeFileType::raw) {
            // A mask is read only while ok holds; otherwise read stays false and the test below
            // keeps ok false.
            if (ok) {
                // A raw mask is checked against its declared resolution before it is read. A DICOM
                // mask is checked after reading, since its resolution comes from the files.
                if (haveResolution && differs(slot.resolution, m_Resolution)) {
                    MV_LOG_ERROR(std::string(mismatch) + ": " + formatUInt3(slot.resolution) + " against " +
                                 formatUInt3(m_Resolution));
                } else {
                    read = readRawVolumeToFloat(slot.filePath, slot.dataFormat, voxels, slot.resolution);
                    if (read && !haveResolution) {
                        m_Resolution = slot.resolution;
                        m_InvResolution = inverse(m_Resolution);
                    }
                }
            }
        } else if (slot.fileType == VolumeFileType::dcms) {
            if (ok) {
                uint3 resolution{0, 0, 0};
                float3 spacing{0.0f, 0.0f, 0.0f};
                if (readDicomVolumeToFloat(slot.fileDir, resolution, spacing, voxels)) {
                    if (haveResolution && differs(resolution, m_Resolution)) {
                        MV_LOG_ERROR(mismatch);
                    } else {
                        read = true;
                        if (!haveResolution) {
                            m_Resolution = resolution;
                            m_InvResolution = inverse(m_Resolution);
                        }
                    }
                }
            }
        } else {
            // An unsupported type fails the load even when ok still held.
            MV_LOG_ERROR("Unsupported volume data file type");
        }
        if (!read) {
            ok = false;
            return;
        }
        haveResolution = true;
        adopt(mask.data, voxels);
        // A mask's min and max come straight from its voxels, without clamping; a mask whose
        // voxels are all equal makes ok false.
        ok = computeVolumeMinMax(mask.data, mask.min, mask.max, mask.range, mask.invRange, m_Resolution);
        if (ok) {
            BuildHistogram(channel);
            block.Histogram.SetChannel(mask.histogram, mask.histogramMax, channel);
            freeHost(mask.histogram);
        }
    };
    // Mask1 is read before Mask2, so without an intensity channel Mask1 sets the resolution that
    // Mask2 must match.
    loadMask(VolumeType::Mask1, m_Mask1, "Mask1 has a different resolution than Intensity");
    loadMask(VolumeType::Mask2, m_Mask2, "Mask2 has a different resolution than Intensity");
    if (!ok) {
        MV_LOG_ERROR("Volume file loading error");
        return false;
    }

    // A mask-only load ends here: no reordering, gradient, resizing or upload, and
    // LoadedResolution is not written.
    if (!m_Intensity.present) {
        MV_LOG_WARNING("No Intensity Volume");
        return ok;
    }

    // The permutation and the flip that follows it, in one pass over the voxels.
    bool result = placement.IsIdentity() || ReorderChannels(placement);

    // The gradient is built after the reordering, so it follows the final axes; it is skipped when
    // the reordering failed.
    if (result && scene.NeedsGradientMagnitude()) {
        m_GradientMagnitude.present = true;
        // The block's gradient slot is flagged as well, recording that the channel exists.
        block.ChannelFiles[VolumeType::GradientMagnitude].present = true;
        if (GenerateGradient() &&
            computeVolumeMinMax(m_GradientMagnitude.data, m_GradientMagnitude.min, m_GradientMagnitude.max,
                                m_GradientMagnitude.range, m_GradientMagnitude.invRange, m_Resolution)) {
            BuildHistogram(VolumeType::GradientMagnitude);
            block.Histogram.SetChannel(m_GradientMagnitude.histogram, m_GradientMagnitude.histogramMax,
                                       VolumeType::GradientMagnitude);
        } else {
            result = false;
        }
        // Only the statistics are kept: kernels derive gradients from the intensity.
        freeHost(m_GradientMagnitude.data);
        freeHost(m_GradientMagnitude.histogram);
    } else if (!scene.NeedsGradientMagnitude()) {
        m_GradientMagnitude.min = 0.0f;
        m_GradientMagnitude.max = 3000.0f;
        m_GradientMagnitude.range = 3000.0f;
        m_GradientMagnitude.invRange = 1.0f / 3000.0f;
    }

    // A ResizeScale of exactly 1 skips resizing.
    if (result && block.ResizeScale != 1.0f) {
        const float scale = block.ResizeScale;
        auto scaled = [scale](unsigned int size) -> uint64_t {
            const float f = static_cast<float>(size) * scale;  // truncated toward zero
            // Sizes below one voxel, and NaN, give 0, which fails the check below. For example,
            // 512 × 0.5 gives 256, while 3 × 0.2 gives 0.6 and so 0.
            if (!(f >= 1.0f)) return 0;
            // Values at or above 2^32 become 2^33, which is over the limit, so the cast to 64 bits
            // never overflows.
            return f >= 4294967296.0f ? uint64_t{1} << 33 : static_cast<uint64_t>(f);
        };
        const uint64_t nx = scaled(m_Resolution.x), ny = scaled(m_Resolution.y), nz = scaled(m_Resolution.z);
        // Each factor is tested alone first, so every product compared is at most 2^31 × 2^31 and
        // fits in 64 bits.
        if (nx == 0 || ny == 0 || nz == 0 || nx > kMaxResizedVoxels || ny > kMaxResizedVoxels ||
            nz > kMaxResizedVoxels || nx * ny > kMaxResizedVoxels || nx * ny * nz > kMaxResizedVoxels) {
            MV_LOG_ERROR("invalid resized resolution in MedicalVolumeDataPreset");
            return false;
        }
        const uint3 resized{static_cast<unsigned int>(nx), static_cast<unsigned int>(ny),
                            static_cast<unsigned int>(nz)};
        // The new resolution, and with ReCalculateVoxelSpacing the spacing that
        // keeps the physical size.
        auto applyGeometry = [&](const uint3& resolution) {
            m_Resolution = resolution;
            m_InvResolution = inverse(m_Resolution);
            if (block.ReCalculateVoxelSpacing) {
                // Spacing is divided by the scale so that size × spacing stays the same: scale 0.5
                // turns a spacing of 1.0 into 2.0.
                const float inv = 1.0f / scale;
                m_VoxelSpacing = float3{m_VoxelSpacing.x * inv, m_VoxelSpacing.y * inv, m_VoxelSpacing.z * inv};
                m_InvVoxelSpacing = inverse(m_VoxelSpacing);
            }
        };
        // The gradient is not listed, because its voxels were already freed above.
        VolumeChannelData* channels[3] = {&m_Intensity, &m_Mask1, &m_Mask2};
        bool done[3] = {false, false, false};
        // Stops at the first channel that fails; channels without voxels are skipped and stay
        // marked not done.
        for (int i = 0; i < 3 && result; ++i) {
            if (channels[i]->data == nullptr) continue;
            // Each call starts from m_Resolution, which changes only after the loop, so every
            // channel is resized from the same size.
            done[i] = ResizeVolume(m_Resolution, resized, channels[i]->data);
            result = done[i];
        }
        if (!result) {
            // The channels must keep one resolution: once one of them has the new
            // size, those that could not follow are dropped.
            if (done[0] || done[1] || done[2]) {
                // Channels not yet resized are freed and marked absent. The geometry then switches
                // to the new size, so the channels that remain all match it.
                for (int i = 0; i < 3; ++i) {
                    if (done[i] || channels[i]->data == nullptr) continue;
                    freeHost(channels[i]->data);
                    channels[i]->present = false;
                }
                applyGeometry(resized);
            }
            MV_LOG_ERROR("Resizing the volume failed; it is not uploaded.");
            return false;
        }
        applyGeometry(resized);
    }

    if (m_IsGPU) {
        for (int channel : {int(VolumeType::Intensity), int(VolumeType::Mask1), int(VolumeType::Mask2)}) {
            const VolumeChannelData* record = SampledChannel(channel);
            // Channels without host voxels are skipped.
            if (!record->present || record->data == nullptr) continue;
            // The texture is created before the upload. A failing channel sets the result to
            // false, and the loop goes on with the other channels.
            if (!CreateChannelTexture(channel, scene) || !UploadChannel(channel)) result = false;
        }
    }

    // Recomputed once more from the final geometry before it is published.
    m_InvResolution = inverse(m_Resolution);
    m_InvVoxelSpacing = inverse(m_VoxelSpacing);
    // The block receives the geometry as loaded, after reordering and resizing.
    block.LoadedResolution = m_Resolution;
    block.LoadedSpacing = m_VoxelSpacing;
    return result;
}

bool VolumeInfo::ReleaseData() {
    for (VolumeChannelData* channel : {&m_Intensity, &m_Mask1, &m_Mask2}) {
        freeHost(channel->data);
        freeHost(channel->histogram);
        // The texture is destroyed before the array it reads from. Both calls null their handles,
        // so a second ReleaseData frees nothing again.
        VolumeDevice::destroyTexture(channel->texture);
        VolumeDevice::freeArray(channel->array);
        if (channel->blockRange != nullptr) devFree(channel->blockRange);
        channel->blockRange = nullptr;
        channel->present = false;
    }
    // The gradient statistics and the pristine intensity copy are left as they are;
    // ReleasePristineIntensity frees the copy.
    freeHost(m_GradientMagnitude.data);
    freeHost(m_GradientMagnitude.histogram);
    m_GradientMagnitude.present = false;
    // Always true; device release failures are logged by the calls but not returned.
    return true;
}

void VolumeInfo::ReleasePristineIntensity() {
    freeHost(m_PristineIntensity);
    m_HasPristineIntensity = false;
}

// ---- host sampling ---------------------------------------------------------------------------

float VolumeInfo::SampleTrilinear(int channel, const float3& point) const {
    const float* data = nullptr;
    // InitializeData frees the gradient voxels once their statistics are taken, so this channel
    // samples as 0 unless the voxels are generated again.
    if (channel == VolumeType::GradientMagnitude) {
        data = m_GradientMagnitude.data;
    } else if (const VolumeChannelData* record = SampledChannel(channel)) {
        data = record->data;
    }
    // No voxels, or any zero dimension, gives 0.
    if (data == nullptr || hasZero(m_Resolution)) return 0.0f;
    const int size[3] = {static_cast<int>(m_Resolution.x), static_cast<int>(m_Resolution.y),
                         static_cast<int>(m_Resolution.z)};
    // Converts a physical position to a voxel coordinate: point 5.0 with spacing 2 gives 2.5, so
    // lo 2, hi 3 and t 0.5.
    const float coord[3] = {point.x * m_InvVoxelSpacing.x, point.y * m_InvVoxelSpacing.y,
                            point.z * m_InvVoxelSpacing.z};
    int lo[3], hi[3];
    float t[3];
    for (int a = 0; a < 3; ++a) {
        // Floor and ceiling clamped to [0, size − 1]: at or beyond either end (and for
        // NaN) both are the end voxel. Between the ends c > 0, so truncation is the
        // floor (no library call: this runs per sample of the CPU preview's march).
        const float c = coord[a];
        if (!(c > 0.0f)) {
            lo[a] = hi[a] = 0;
            t[a] = 0.0f;
        } else if (c >= static_cast<float>(size[a] - 1)) {
            lo[a] = hi[a] = size[a] - 1;
            t[a] = 0.0f;
        } else {
            lo[a] = static_cast<int>(c);
            // An integral coordinate such as 3.0 gives hi = lo = 3, so no voxel beyond it is read.
            hi[a] = lo[a] + (c > static_cast<float>(lo[a]) ? 1 : 0);
            t[a] = c - static_cast<float>(lo[a]);
        }
    }
    // size_t indexing keeps x + X·y + X·Y·z from overflowing int on large volumes.
    const size_t X = m_Resolution.x, XY = X * m_Resolution.y;
    auto at = [&](int x, int y, int z) { return data[size_t(x) + X * size_t(y) + XY * size_t(z)]; };
    auto lerp = [](float a, float b, float w) { return a + (b - a) * w; };
    // Interpolates along x on the four edges, then along y, then along z.
    const float c00 = lerp(at(lo[0], lo[1], lo[2]), at(hi[0], lo[1], lo[2]), t[0]);
    const float c10 = lerp(at(lo[0], hi[1], lo[2]), at(hi[0], hi[1], lo[2]), t[0]);
    const float c01 = lerp(at(lo[0], lo[1], hi[2]), at(hi[0], lo[1], hi[2]), t[0]);
    const float c11 = lerp(at(lo[0], hi[1], hi[2]), at(hi[0], hi[1], hi[2]), t[0]);
    return lerp(lerp(c00, c10, t[1]), lerp(c01, c11, t[1]), t[2]);
}

}  // namespace MorvaneAlgorithm
