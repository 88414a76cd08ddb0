// Raw volumes of the volume tool: the ".info" header with its data and mask
// files, and the raw writers with their four-line header.
//
// Raw files are read and written in chunks: a chunk of typed elements is
// converted to or from the float buffer, so no second buffer of the whole volume
// is needed and the float buffer is touched once.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <locale>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <system_error>
#include <type_traits>

#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Volume/LoadVolume.h"
#include "MorvaneAlgorithm/Volume/VolumeArrayOps.h"
#include "MorvaneAlgorithm/Volume/VolumeInfoFile.h"
#include "MorvaneAlgorithm/Volume/VolumeStorageType.h"
#include "MorvaneAlgorithm/Volume/VoxelBuffer.h"

namespace MorvaneAlgorithm {
namespace {

constexpr const char* kLogSource = "MorvaneAlgorithm/Volume/LoadVolume";

// Size of one chunk of typed elements while reading or writing.
constexpr uint64_t kChunkBytes = uint64_t{16} << 20;

// What a header describes. Starts from the object's current values, so that tags
// the header lacks keep the values of the previous load.
struct RawHeader {
    uint3 resolution;
    float3 spacing;
    int32_t storageType;
    int32_t maskStorageType;
    std::string dataName;
    std::string maskName;
    bool hasData = false;
    bool hasMask = false;
    bool hasMaskFormat = false;
};

bool parseHeader(const std::string& path, RawHeader& h) {
    std::ifstream in(path);
    if (!in) {
        MV_LOG_ERROR("Unable to open the info file [" + path + "].");
        return false;
    }
    in.imbue(std::locale::classic());
    std::string token;
    while (in >> token) {
        if (isInfoTag(token, "resolution")) {
            uint3 r{0, 0, 0};
            if (!(in >> r.x >> r.y >> r.z)) {
                MV_LOG_ERROR(unreadableInfoValuesMessage(token, path));
                return false;
            }
            h.resolution = r;
        } else if (isInfoTag(token, "spacing")) {
            float3 s{0.0f, 0.0f, 0.0f};
            if (!(in >> s.x >> s.y >> s.z)) {
                MV_LOG_ERROR(unreadableInfoValuesMessage(token, path));
                return false;
            }
            h.spacing = s;
        } else if (isInfoTag(token, "dataformat")) {
            std::string name;
            in >> name;
            h.storageType = storageTypeFromName(name);
            if (h.storageType < 0) {
                MV_LOG_ERROR("Error in volume data format.");
                return false;
            }
        } else if (isInfoTag(token, "maskformat")) {
            std::string name;
            in >> name;
            h.maskStorageType = storageTypeFromName(name);
            if (h.maskStorageType < 0) {
                MV_LOG_ERROR("Error in volume maskFormat format.");
                return false;
            }
            h.hasMaskFormat = true;
        } else if (isInfoTag(token, "data")) {
            h.dataName = readInfoRestOfLine(in);
            h.hasData = true;
        } else if (isInfoTag(token, "mask")) {
            h.maskName = readInfoRestOfLine(in);
            h.hasMask = true;
        } else {
            MV_LOG_ERROR(unknownInfoTagMessage(token, path));
            return false;
        }
    }
    return true;
}

// Reads `count` elements of type T from `file` into `out` as floats.
template <typename T>
bool readElementsAsFloat(std::ifstream& file, float* out, uint64_t count) {
    const uint64_t chunk = std::min<uint64_t>(count, kChunkBytes / sizeof(T));
    std::unique_ptr<T[]> buffer;
    if constexpr (!std::is_same_v<T, float>) {
        buffer.reset(new (std::nothrow) T[chunk]);
        if (!buffer) {
            MV_LOG_ERROR("Unable to apply for sufficient memory");
            return false;
        }
    }
    for (uint64_t done = 0; done < count;) {
        const uint64_t n = std::min(chunk, count - done);
        T* target;
        if constexpr (std::is_same_v<T, float>) {
            target = out + done;
        } else {
            target = buffer.get();
        }
        const std::streamsize bytes = static_cast<std::streamsize>(n * sizeof(T));
        if (!file.read(reinterpret_cast<char*>(target), bytes) || file.gcount() != bytes) {
            MV_LOG_ERROR("Unable to open file for reading.");
            return false;
        }
        if constexpr (!std::is_same_v<T, float>) {
            ConvertVolumeData(buffer.get(), out + done, uint3{static_cast<uint32_t>(n), 1, 1});
        }
        done += n;
    }
    return true;
}

// Reads the raw file folder/name of X·Y·Z elements of `storageType` (0-7) into a
// new float array.
bool readRawChannel(const std::string& folder, const std::string& name, int32_t storageType,
                    const uint3& resolution, std::unique_ptr<float[]>& out) {
    const uint64_t count = voxelCount(resolution);
    uint64_t bytes = 0;
    uint64_t floatBytes = 0;
    if (!volumeByteCount(resolution, storageTypeSize(storageType), bytes) ||
        !volumeByteCount(resolution, sizeof(float), floatBytes)) {
        MV_LOG_ERROR("Unable to apply for sufficient memory");
        return false;
    }
    const std::string path = folder + "/" + name;
    std::error_code error;
    const bool regular = std::filesystem::is_regular_file(path, error);
    std::ifstream file;
    if (regular) file.open(path, std::ios::binary);
    if (!regular || !file) {
        MV_LOG_ERROR("Unable to open file [" + path + "] for reading.");
        return false;
    }
    // A header whose size the file does not hold is refused before anything is
    // allocated for it.
    const uint64_t fileBytes = std::filesystem::file_size(path, error);
    if (error || fileBytes < bytes) {
        MV_LOG_ERROR("The raw file " + path + " holds " + std::to_string(error ? 0 : fileBytes) +
                     " bytes, fewer than the " + std::to_string(bytes) +
                     " bytes its resolution and data format need.");
        return false;
    }
    std::unique_ptr<float[]> data = allocateVoxels<float>(count);
    if (!data) {
        MV_LOG_ERROR("Unable to request sufficient amount of memory!");
        return false;
    }
    const bool read = visitStorageType(storageType, [&](auto element) {
        return readElementsAsFloat<decltype(element)>(file, data.get(), count);
    });
    if (!read) return false;
    out = std::move(data);
    return true;
}

// Allowed range of the values saved as `storageType`; false when it is not
// checked on that side.
struct SaveRange {
    bool checkMin;
    float min;
    bool checkMax;
    float max;
};

SaveRange saveRangeOf(int32_t storageType) {
    switch (storageType) {
        case StorageType::Char: return {true, -128.0f, true, 127.0f};
        case StorageType::UChar: return {true, 0.0f, true, 255.0f};
        case StorageType::Short: return {true, -32768.0f, true, 32767.0f};
        case StorageType::UShort: return {true, 0.0f, true, 65535.0f};
        case StorageType::UInt: return {true, 0.0f, false, 0.0f};
        default: return {false, 0.0f, false, 0.0f};
    }
}

// Writes `count` values of `data` converted to T.
template <typename T>
bool writeElements(std::ofstream& file, const float* data, uint64_t count) {
    if constexpr (std::is_same_v<T, float>) {
        if (!file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(count * sizeof(float)))) {
            MV_LOG_ERROR("Unable to open file for writing!");
            return false;
        }
        return true;
    } else {
        const uint64_t chunk = std::min<uint64_t>(count, kChunkBytes / sizeof(T));
        std::unique_ptr<T[]> buffer(new (std::nothrow) T[chunk]);
        if (!buffer) {
            MV_LOG_ERROR("Unable to apply for sufficient memory");
            return false;
        }
        for (uint64_t done = 0; done < count;) {
            const uint64_t n = std::min(chunk, count - done);
            ConvertVolumeData(data + done, buffer.get(), uint3{static_cast<uint32_t>(n), 1, 1});
            if (!file.write(reinterpret_cast<const char*>(buffer.get()), static_cast<std::streamsize>(n * sizeof(T)))) {
                MV_LOG_ERROR("Unable to open file for writing!");
                return false;
            }
            done += n;
        }
        return true;
    }
}

// Checks everything that can refuse a save before any file is touched: the
// buffer, the element type, the size and the range of the values.
bool checkSavable(const float* data, int32_t storageType, const uint3& resolution) {
    if (data == nullptr) {
        MV_LOG_ERROR("Not loaded the data available for processing.");
        return false;
    }
    const unsigned size = storageTypeSize(storageType);
    if (size == 0) {
        MV_LOG_ERROR("Incorrect Data Format");
        return false;
    }
    uint64_t bytes = 0;
    if (!volumeByteCount(resolution, size, bytes)) {
        MV_LOG_ERROR("Unable to apply for sufficient memory");
        return false;
    }
    const SaveRange range = saveRangeOf(storageType);
    if (range.checkMin || range.checkMax) {
        float lo = 0.0f;
        float hi = 0.0f;
        findVolumeMinMax(data, voxelCount(resolution), lo, hi);
        if ((range.checkMin && lo < range.min) || (range.checkMax && hi > range.max)) {
            MV_LOG_ERROR("The data range exceeds the storage type");
            return false;
        }
    }
    return true;
}

// Removes a file that this save left incomplete; never anything but a regular file.
void removeIncomplete(const std::string& path) {
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) std::filesystem::remove(path, error);
}

// Writes the raw file; a file that could not be written completely is removed.
bool writeRawFile(const std::string& path, const float* data, int32_t storageType, uint64_t count) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        MV_LOG_ERROR("Unable to open file for writing!");
        return false;
    }
    bool written = visitStorageType(storageType, [&](auto element) {
        return writeElements<decltype(element)>(file, data, count);
    });
    file.close();
    if (written && file.fail()) {
        MV_LOG_ERROR("Unable to open file for writing!");
        written = false;
    }
    if (!written) removeIncomplete(path);
    return written;
}

// The four header lines, CR LF terminated; numbers in the classic locale, floats
// with six significant digits.
std::string headerText(const uint3& resolution, const float3& spacing, const std::string& typeName,
                       const std::string& rawName) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << "resolution " << resolution.x << " " << resolution.y << " " << resolution.z << "\r\n";
    text << "spacing " << spacing.x << " " << spacing.y << " " << spacing.z << "\r\n";
    text << "dataformat " << typeName << "\r\n";
    text << "data " << rawName << "\r\n";
    return text.str();
}

bool saveWithHeader(LoadVolume& volume, const float* data, const std::string& folder, const std::string& baseName,
                    int32_t storageType) {
    if (data == nullptr) {
        MV_LOG_ERROR("Not loaded the data available for saving.");
        return false;
    }
    const int32_t type = storageType == StorageType::AsLoaded ? volume.m_StorageType : storageType;
    if (!checkSavable(data, type, volume.m_Resolution)) return false;

    const std::string infoPath = folder + "/" + baseName + ".info";
    const std::string text =
        headerText(volume.m_Resolution, volume.m_Spacing, volume.GetDataFormatName(storageType), baseName + ".raw");
    std::ofstream info(infoPath, std::ios::binary | std::ios::trunc);
    if (!info) {
        MV_LOG_ERROR("Fail to write to info file");
        return false;
    }
    info.write(text.data(), static_cast<std::streamsize>(text.size()));
    info.close();
    if (info.fail()) {
        MV_LOG_ERROR("Fail to write to info file");
        removeIncomplete(infoPath);
        return false;
    }
    // A header without its raw file would describe data that is not there.
    if (!writeRawFile(folder + "/" + baseName + ".raw", data, type, voxelCount(volume.m_Resolution))) {
        removeIncomplete(infoPath);
        return false;
    }
    return true;
}

}  // namespace

std::string LoadVolume::GetDataFormatName(int32_t storageType) const {
    return storageTypeName(storageType == StorageType::AsLoaded ? m_StorageType : storageType);
}

unsigned LoadVolume::ElementSize(int32_t storageType) const {
    return storageTypeSize(storageType == StorageType::AsLoaded ? m_StorageType : storageType);
}

bool LoadVolume::ReadRawData(std::string folder, std::string fileName) {
    RawHeader header{m_Resolution, m_Spacing, m_StorageType, m_MaskStorageType, {}, {}};
    if (!parseHeader(folder + "/" + fileName, header)) return false;
    if (header.storageType < 0 || header.storageType > StorageType::Double) {
        MV_LOG_ERROR("Unknown inputFormat.");
        return false;
    }
    if (!header.hasData) {
        MV_LOG_ERROR("No data file is named in volume data.");
        return false;
    }
    if (header.resolution.x == 0 || header.resolution.y == 0 || header.resolution.z == 0) {
        MV_LOG_ERROR("The resolution of the volume cannot be 0.");
        return false;
    }
    std::unique_ptr<float[]> data;
    if (!readRawChannel(folder, header.dataName, header.storageType, header.resolution, data)) return false;
    // A mask needs both its file and its element type.
    std::unique_ptr<float[]> mask;
    const bool withMask = header.hasMask && header.hasMaskFormat;
    if (withMask && !readRawChannel(folder, header.maskName, header.maskStorageType, header.resolution, mask)) {
        return false;
    }

    ReleaseData();
    m_Resolution = header.resolution;
    m_Spacing = header.spacing;
    m_StorageType = header.storageType;
    if (header.hasMaskFormat) m_MaskStorageType = header.maskStorageType;
    m_OriginalData = std::move(data);
    m_MaskData = std::move(mask);
    m_HasMask = withMask;
    m_HasPatientGeometry = false;  // a raw volume says nothing of the patient frame
    return true;
}

bool LoadVolume::SaveRawFile(std::string path, const float* data, int32_t storageType) {
    const int32_t type = storageType == StorageType::AsLoaded ? m_StorageType : storageType;
    if (!checkSavable(data, type, m_Resolution)) return false;
    return writeRawFile(path, data, type, voxelCount(m_Resolution));
}

bool LoadVolume::SaveOriginalRawData(std::string folder, std::string baseName, int32_t storageType) {
    return saveWithHeader(*this, m_OriginalData.get(), folder, baseName, storageType);
}

bool LoadVolume::SaveProcessedRawData(std::string folder, std::string baseName, int32_t storageType) {
    return saveWithHeader(*this, m_ProcessedData.get(), folder, baseName, storageType);
}

}  // namespace MorvaneAlgorithm
