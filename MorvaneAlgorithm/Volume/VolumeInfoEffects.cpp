// Scene-volume features of VolumeInfo: the perturbation noise textures, the
// generated volume a kernel fills, the grid and block effects on the intensity
// with their pristine copy, the reload of mask 1 alone, and the writers of a
// ".info" description with its raw file.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <locale>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Utility/VectorPredicates.h"
#include "MorvaneAlgorithm/Volume/PerturbationNoise.h"
#include "MorvaneAlgorithm/Volume/VolumeArrayOps.h"
#include "MorvaneAlgorithm/Volume/VolumeDeviceOps.h"
#include "MorvaneAlgorithm/Volume/VolumeInfo.h"
#include "MorvaneAlgorithm/Volume/VolumeReaders.h"
#include "MorvaneAlgorithm/Volume/VoxelBuffer.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Volume/Volume_morvane";

// Grid and block effects run their loops in parallel from 65536 voxels upward.
constexpr int64_t kParallelThreshold = int64_t{1} << 16;

// The generated volume holds host and device storage made for the current grid.
bool generatedVolumeUsable(const GeneratedVolumeData& g, const uint3& resolution) {
    // The host copy and device array must both exist; the surface is not checked here.
    if (!g.present || g.data == nullptr || g.array == nullptr) {
        MV_LOG_ERROR("No Generated Volume Exists.");
        return false;
    }
    // The resolution recorded at creation must still match, so a resized volume is refused rather
    // than read out of bounds.
    if (differs(g.resolution, resolution)) {
        MV_LOG_ERROR("The generated volume was made for a volume of another resolution.");
        return false;
    }
    return true;
}

// Copies n floats, in parallel for a large volume.
void copyVoxels(float* to, const float* from, uint64_t n) {
    constexpr int64_t kPiece = int64_t{1} << 20;
    // The copy is split into pieces of 2^20 floats and runs in parallel only above four pieces.
    // For n = 3,000,000 there are three pieces, copied serially, and the last one copies 902,848
    // floats.
    const int64_t pieces = static_cast<int64_t>((n + kPiece - 1) / kPiece);
#pragma omp parallel for schedule(static) if (pieces > 4)
    for (int64_t i = 0; i < pieces; ++i) {
        const uint64_t start = static_cast<uint64_t>(i) * kPiece;
        std::memcpy(to + start, from + start, std::min<uint64_t>(kPiece, n - start) * sizeof(float));
    }
}

// Writes directory/name.info (four CR LF lines) and directory/name.raw (the
// voxels as little-endian floats). The directory is used as given.
bool writeVolumePair(const std::string& directory, const std::string& name, const uint3& resolution,
                     const float3& spacing, const float* voxels) {
    const std::string base = directory + "/" + name;
    std::ostringstream text;
    // The classic locale writes numbers with a '.' decimal point and no digit grouping, whatever
    // the global locale is.
    text.imbue(std::locale::classic());
    text << "resolution " << resolution.x << " " << resolution.y << " " << resolution.z << "\r\n"
         << "spacing " << spacing.x << " " << spacing.y << " " << spacing.z << "\r\n"
         << "dataformat float\r\n"
         << "data " << name << ".raw\r\n";
    // Binary mode writes the CR LF line endings exactly as given.
    std::ofstream info(base + ".info", std::ios::binary);
    if (!info) {
        MV_LOG_ERROR("Fail to write to info file");
        return false;
    }
    const std::string description = text.str();
    info.write(description.data(), static_cast<std::streamsize>(description.size()));
    info.close();
    // Checking after close also catches failures that surface only when the buffered text is
    // flushed.
    if (!info) {
        MV_LOG_ERROR("Fail to write to info file");
        return false;
    }
    std::ofstream raw(base + ".raw", std::ios::binary);
    if (!raw) {
        MV_LOG_ERROR("Unable to open output file.");
        return false;
    }
    raw.write(reinterpret_cast<const char*>(voxels), static_cast<std::streamsize>(voxelCount(resolution) * 4));
    raw.close();
    if (!raw) {
        MV_LOG_ERROR("Unable to write the output file " + base + ".raw");
        return false;
    }
    return true;
}

}  // namespace

// ---- perturbation noise -----------------------------------------------------------------

bool VolumeInfo::InitializePerturbation() {
    MV_LOG_INFO("Perturbation initialization ...");
    // Anything from an earlier initialisation is released first, so calling this again does not
    // leak. Level i is a cube of float4 with side perturbationSide(i).
    ReleasePerturbation();
    const DevChannelFormatDesc format = devCreateChannelDesc<float4>();
    for (int i = 0; i < kPerturbationCount; ++i) {
        const uint32_t n = perturbationSide(i);
        const uint3 extent{n, n, n};
        std::unique_ptr<float4[]> values = allocateVoxels<float4>(voxelCount(extent));
        if (!values) {
            MV_LOG_ERROR("Unable to request sufficient amount of memory!");
            ReleasePerturbation();
            return false;
        }
        FillNoiseVolume(values.get(), n);
        // Smoothing can fail for lack of memory; every level made so far is then released.
        if (!SmoothNoiseVolume(values.get(), n)) {
            MV_LOG_ERROR("Unable to request sufficient amount of memory!");
            ReleasePerturbation();
            return false;
        }
        DevArray_t array = VolumeDevice::allocateArray3D(format, extent, devArrayDefault);
        DevTextureObject texture = nullptr;
        // Wrap addressing makes the noise tile in every direction, and linear filtering blends
        // neighbouring samples.
        if (array != nullptr) texture = VolumeDevice::createTexture(array, DevAddressMode::Wrap, DevFilterMode::Linear);
        // The handles are stored before the check so that ReleasePerturbation also frees an array
        // whose texture or upload failed.
        m_PerturbationArrays[i] = array;
        m_PerturbationTextures[i] = texture;
        if (texture == nullptr || !VolumeDevice::uploadToArray(values.get(), sizeof(float4), array, extent)) {
            ReleasePerturbation();
            return false;
        }
    }
    return true;
}

bool VolumeInfo::ReleasePerturbation() {
    bool result = true;
    for (int i = 0; i < kPerturbationCount; ++i) {
        // Putting the call before && result keeps every release running after an earlier one has
        // failed.
        result = VolumeDevice::destroyTexture(m_PerturbationTextures[i]) && result;
        result = VolumeDevice::freeArray(m_PerturbationArrays[i]) && result;
    }
    return result;
}

bool VolumeInfo::UpdatePerturbation(const ScenePreset& scene) {
    for (int i = 0; i < kPerturbationCount; ++i) {
        // Only the scales change; the noise textures stay as they are.
        m_PerturbationScales[i] = scene.m_MedicalVolumeDataPreset.Perturbation[static_cast<size_t>(i)];
    }
    return true;
}

// ---- generated volume ---------------------------------------------------------------------

bool VolumeInfo::CreateGeneratedVolume() {
    GeneratedVolumeData& g = m_GeneratedVolume;
    // On the CPU path no device array is required. A complete volume of the current size is kept
    // as it is, including any values a kernel wrote into it.
    const bool complete = g.present && g.data != nullptr && (g.array != nullptr || !m_IsGPU);
    if (complete && !differs(g.resolution, m_Resolution)) return true;
    // Incomplete, or made for a volume of another size: start again.
    ReleaseGeneratedVolume();

    const uint64_t count = voxelCount(m_Resolution);
    // A zero voxel count leaves data null and is reported as a memory failure.
    std::unique_ptr<float[]> data = count == 0 ? nullptr : allocateVoxels<float>(count);
    if (!data) {
        MV_LOG_ERROR("Unable to request sufficient amount of memory!");
        return false;
    }
    std::fill(data.get(), data.get() + count, 0.0f);
    if (m_IsGPU) {
        DevArray_t array =
            VolumeDevice::allocateArray3D(devCreateChannelDesc<float>(), m_Resolution, devArraySurfaceLoadStore);
        // On a device failure, data frees the host copy on return and the record stays released.
        if (array == nullptr) return false;
        DevSurfaceObject surface = VolumeDevice::createSurface(array);
        if (surface == nullptr) {
            VolumeDevice::freeArray(array);
            return false;
        }
        g.array = array;
        g.surface = surface;
    }
    // The record is filled only after every step succeeded, so it never holds a partial volume.
    g.data = data.release();
    g.present = true;
    g.resolution = m_Resolution;
    return true;
}

bool VolumeInfo::DownloadGeneratedVolume() {
    const GeneratedVolumeData& g = m_GeneratedVolume;
    if (!generatedVolumeUsable(g, m_Resolution)) return false;
    // Copies the kernel's device result into the host copy, which SaveGeneratedVolume then writes.
    return VolumeDevice::downloadFromArray(g.array, sizeof(float), g.data, m_Resolution);
}

bool VolumeInfo::SaveGeneratedVolume(const std::string& directory, const std::string& name) const {
    const GeneratedVolumeData& g = m_GeneratedVolume;
    if (!generatedVolumeUsable(g, m_Resolution)) return false;
    return writeVolumePair(directory, name, m_Resolution, m_VoxelSpacing, g.data);
}

bool VolumeInfo::ReleaseGeneratedVolume() {
    GeneratedVolumeData& g = m_GeneratedVolume;
    // delete[] on null does nothing, so the host copy can be released even when none exists.
    delete[] g.data;
    g.data = nullptr;
    bool result = VolumeDevice::destroySurface(g.surface);
    result = VolumeDevice::freeArray(g.array) && result;
    g.present = false;
    g.resolution = uint3{0, 0, 0};
    return result;
}

// ---- grid and block effects -----------------------------------------------------------------

bool VolumeInfo::RestorePristineIntensity() {
    // The first call takes a snapshot of the current intensity. Later calls copy that snapshot
    // back, so grid and block effects always start from the original voxels and never stack.
    if (m_Intensity.data == nullptr) return false;
    const uint64_t count = voxelCount(m_Resolution);
    if (m_HasPristineIntensity && m_PristineIntensity != nullptr) {
        copyVoxels(m_Intensity.data, m_PristineIntensity, count);
        return true;
    }
    float* pristine = allocateVoxels<float>(count).release();
    if (pristine == nullptr) {
        MV_LOG_ERROR("Unable to apply for sufficient memory!");
        return false;
    }
    copyVoxels(pristine, m_Intensity.data, count);
    m_PristineIntensity = pristine;
    m_HasPristineIntensity = true;
    return true;
}

bool VolumeInfo::DrawGrid(const uint3& cells, uint32_t thickness) {
    // A zero cell count on any axis draws nothing but still restores the pristine voxels and
    // uploads them, which clears an earlier grid.
    const bool draw = cells.x != 0 && cells.y != 0 && cells.z != 0;
    if (draw) {
        // Each axis needs room for its cells and one line: the plane spacing
        // (size − thickness) / cells must be at least one voxel.
        const uint64_t size[3] = {m_Resolution.x, m_Resolution.y, m_Resolution.z};
        const uint64_t count[3] = {cells.x, cells.y, cells.z};
        for (int a = 0; a < 3; ++a) {
            // Example: an axis of 10 voxels with 3 cells and thickness 2 passes, since 10 ≥ 5, and
            // gives a line spacing of (10 − 2) / 3 = 2.
            if (size[a] < count[a] + uint64_t{thickness}) {
                MV_LOG_ERROR("Cannot draw a grid of " + std::to_string(cells.x) + " x " + std::to_string(cells.y) +
                             " x " + std::to_string(cells.z) + " cells with lines " + std::to_string(thickness) +
                             " voxels thick: every axis needs at least cells + thickness voxels.");
                return false;
            }
        }
    }
    if (!RestorePristineIntensity()) {
        MV_LOG_ERROR("No pure volume data was obtained for processing!");
        return false;
    }
    if (draw) {
        const uint64_t X = m_Resolution.x, Y = m_Resolution.y;
        const int64_t Z = m_Resolution.z;
        const uint64_t sx = (X - thickness) / cells.x;
        const uint64_t sy = (Y - thickness) / cells.y;
        const uint64_t sz = (uint64_t(Z) - thickness) / cells.z;
        // Grid voxels are set 10 above the channel's recorded maximum.
        const float value = m_Intensity.max + 10.0f;
        float* data = m_Intensity.data;
#pragma omp parallel for schedule(static) if (int64_t(X * Y) * Z >= kParallelThreshold)
        for (int64_t z = 0; z < Z; ++z) {
            // A voxel is on the grid when at least two of its coordinates lie within thickness of
            // a multiple of their spacing, so only cell edges are drawn, not full planes. With
            // spacing 4 and thickness 1, voxel (0, 0, 5) is drawn, while (0, 1, 1) matches only on
            // x and is not.
            const int onZ = uint64_t(z) % sz < thickness ? 1 : 0;
            for (uint64_t y = 0; y < Y; ++y) {
                const int onYZ = onZ + (y % sy < thickness ? 1 : 0);
                float* row = data + X * (y + Y * uint64_t(z));
                for (uint64_t x = 0; x < X; ++x) {
                    if (onYZ + (x % sx < thickness ? 1 : 0) >= 2) row[x] = value;
                }
            }
        }
    }
    // On the GPU, the upload also rebuilds the intensity block ranges.
    return !m_IsGPU || UploadChannel(VolumeType::Intensity);
}

bool VolumeInfo::ApplyBlockResolution(int n) {
    if (n < 1) {
        MV_LOG_ERROR("Invalid block resolution " + std::to_string(n) + ": blocks need an edge of at least 1 voxel.");
        return false;
    }
    if (!RestorePristineIntensity()) {
        MV_LOG_ERROR("No pure volume data was obtained for processing!");
        return false;
    }
    // With n = 1 every block is a single voxel, so only the pristine voxels are restored and
    // uploaded.
    if (n > 1) {
        // Each voxel takes its block's first voxel. The first voxels themselves
        // are never written, so the planes can be rewritten in place in parallel.
        const uint64_t X = m_Resolution.x, Y = m_Resolution.y, b = uint64_t(n);
        const int64_t Z = m_Resolution.z;
        float* data = m_Intensity.data;
#pragma omp parallel for schedule(static) if (int64_t(X * Y) * Z >= kParallelThreshold)
        for (int64_t z = 0; z < Z; ++z) {
            // Example with b = 4: voxel (7, 5, 6) takes the value of (4, 4, 4).
            const uint64_t z0 = uint64_t(z) / b * b;
            for (uint64_t y = 0; y < Y; ++y) {
                const float* first = data + X * (y / b * b + Y * z0);
                float* row = data + X * (y + Y * uint64_t(z));
                // In a block's first row only positions with x % b ≠ 0 change, and no row ever
                // reads those positions.
                if (first == row) {
                    for (uint64_t x = 0; x < X; ++x) {
                        if (x % b != 0) row[x] = first[x / b * b];
                    }
                } else {
                    for (uint64_t x = 0; x < X; ++x) row[x] = first[x / b * b];
                }
            }
        }
    }
    return !m_IsGPU || UploadChannel(VolumeType::Intensity);
}

// ---- mask reload ----------------------------------------------------------------------------

bool VolumeInfo::ReloadMask1(ScenePreset& scene) {
    MedicalVolumeDataPreset& block = scene.m_MedicalVolumeDataPreset;
    // The mask joins the voxels the scene holds, so it takes their placement; a
    // reordering still pending then reaches it together with them. The panel
    // edits the placement and the slot's interpolation under the edit lock.
    VolumeChannelFile slot;
    VolumeReorder held;
    {
        // The slot and placement are copied under the lock, and the long read below runs on these
        // copies without holding it.
        const std::lock_guard<std::mutex> lock(scene.m_EditMutex);
        slot = block.ChannelFiles[VolumeType::Mask1];
        held = block.HeldPlacement();
    }
    // A scene with no mask 1 file has nothing to reload, and that counts as success.
    if (!slot.present) return true;
    // The file's resolution, after the held permutation, must equal the current grid, since the
    // mask shares the intensity's placement.
    if (differs(held.Resolution(slot.resolution), m_Resolution)) {
        MV_LOG_ERROR("Only mask1 is provided, but resolution is not the same as before, so load error.");
        return false;
    }
    if (slot.fileType != VolumeFileType::raw) {
        MV_LOG_ERROR("Unsupported volume data file type");
        return false;
    }

    // Everything is prepared beside the current mask, which stays until the new
    // one has arrived on the host and on the device.
    std::unique_ptr<float[]> voxels;
    float min = 0.0f, max = 0.0f, range = 0.0f, invRange = 0.0f;
    if (!readRawVolumeToFloat(slot.filePath, slot.dataFormat, voxels, slot.resolution) ||
        !computeVolumeMinMax(voxels.get(), min, max, range, invRange, m_Resolution)) {
        return false;
    }
    // The histogram is built before reordering; voxel order does not change the bin counts.
    std::vector<float> bins(m_HistogramBinCount);
    const float histogramMax = VolumeInfoOps::buildHistogram(voxels.get(), voxelCount(m_Resolution), min, max,
                                                             bins.data(), m_HistogramBinCount,
                                                             VolumeInfoOps::HistogramMaxRule::Largest);
    // Permuted and mirrored in one pass, as the held voxels were.
    float* placed = voxels.release();
    const bool reordered = reorderVolumeData(placed, slot.resolution, held.permute, held.flip);
    voxels.reset(placed);  // the new array, or the untouched one after a failure
    if (!reordered) return false;

    if (m_IsGPU) {
        // The device array is created only when the mask had none. On an upload failure only what
        // was created here is undone.
        const bool created = m_Mask1.array == nullptr;
        if (created && !CreateChannelTexture(VolumeType::Mask1, scene)) return false;
        if (!VolumeDevice::uploadToArray(voxels.get(), sizeof(float), m_Mask1.array, m_Resolution)) {
            if (created) {
                VolumeDevice::destroyTexture(m_Mask1.texture);
                VolumeDevice::freeArray(m_Mask1.array);
            }
            return false;
        }
    }
    // The host copy is swapped only after the device has the new voxels, so a failure leaves the
    // old mask in use.
    delete[] m_Mask1.data;
    m_Mask1.data = voxels.release();
    m_Mask1.present = true;
    m_Mask1.min = min;
    m_Mask1.max = max;
    m_Mask1.range = range;
    m_Mask1.invRange = invRange;
    m_Mask1.histogramMax = histogramMax;
    // The new bins go to the scene's histogram. On the GPU the block ranges are rebuilt from the
    // new host voxels.
    block.Histogram.SetChannel(bins.data(), histogramMax, VolumeType::Mask1);
    if (m_IsGPU) UpdateBlockRanges(VolumeType::Mask1);
    return true;
}

// ---- saving masks ------------------------------------------------------------------------------

bool VolumeInfo::SaveMask1Volume(const std::string& directory, const std::string& name) const {
    // A mask can be saved only while it is present and its host copy exists; the same rule holds
    // for mask 2.
    if (!m_Mask1.present || m_Mask1.data == nullptr) {
        MV_LOG_ERROR("No Mask1 Volume Exists.");
        return false;
    }
    return writeVolumePair(directory, name, m_Resolution, m_VoxelSpacing, m_Mask1.data);
}

bool VolumeInfo::SaveMask2Volume(const std::string& directory, const std::string& name) const {
    if (!m_Mask2.present || m_Mask2.data == nullptr) {
        MV_LOG_ERROR("No Mask2 Volume Exists.");
        return false;
    }
    return writeVolumePair(directory, name, m_Resolution, m_VoxelSpacing, m_Mask2.data);
}

}  // namespace MorvaneAlgorithm
