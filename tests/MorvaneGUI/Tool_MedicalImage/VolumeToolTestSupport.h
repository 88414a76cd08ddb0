#pragma once
// Helpers of the volume-data tool tests: small raw volumes with the tool's
// ".info" header, the images the processing dock sent to its view (with a copy of
// their pixels at the time they were sent), and the rows of the statistics tree.
// The message boxes a step showed are recorded by MessageBoxRecorder.h.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTreeWidgetItem>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <locale>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Device/VectorTypes.h"
#include "MorvaneAlgorithm/Volume/LoadVolume.h"
#include "MorvaneGUI/Tool_MedicalImage/ProcessVolumeDockWidget.h"
#include "MorvaneGUI/Utility/DataTreeWidget.h"
#include "MorvaneGUI/Utility/DialogHooks.h"
#include "MorvaneGUI/Utility/MessageBoxes.h"
#include "support/MessageBoxRecorder.h"
#include "support/TestSupport.h"

namespace MorvaneTest {

// A volume of 16-bit voxels written as name.raw with its header `headerName`
// ("resolution", "spacing", "dataformat short", "data", and for a mask "mask"
// with "maskformat uchar") into `dir`.
struct RawVolumeFixture {
    uint3 resolution{1, 1, 1};
    float3 spacing{1.0f, 1.0f, 1.0f};
    std::function<int16_t(uint32_t x, uint32_t y, uint32_t z)> value;
    std::function<uint8_t(uint32_t x, uint32_t y, uint32_t z)> mask;  // none when empty

    // Writes the files and returns the header's path.
    std::string write(const std::filesystem::path& dir, const std::string& name,
                      const std::string& headerName) const {
        std::string raw;
        std::string maskRaw;
        for (uint32_t z = 0; z < resolution.z; ++z) {
            for (uint32_t y = 0; y < resolution.y; ++y) {
                for (uint32_t x = 0; x < resolution.x; ++x) {
                    const int16_t v = value(x, y, z);
                    char bytes[2];
                    std::memcpy(bytes, &v, 2);
                    raw.append(bytes, 2);
                    if (mask) maskRaw.push_back(static_cast<char>(mask(x, y, z)));
                }
            }
        }
        WriteFile((dir / (name + ".raw")).string(), raw);
        std::string header = "resolution " + std::to_string(resolution.x) + " " + std::to_string(resolution.y) + " " +
                             std::to_string(resolution.z) + "\n";
        std::ostringstream numbers;
        numbers.imbue(std::locale::classic());
        numbers << spacing.x << " " << spacing.y << " " << spacing.z;
        header += "spacing " + numbers.str() + "\n";
        header += "dataformat short\ndata " + name + ".raw\n";
        if (mask) {
            WriteFile((dir / (name + "-mask.raw")).string(), maskRaw);
            header += "mask " + name + "-mask.raw\nmaskformat uchar\n";
        }
        const std::string path = (dir / headerName).string();
        WriteFile(path, header);
        return path;
    }
};

// One image the processing dock sent to its view.
struct SentImage {
    const uchar* pointer = nullptr;
    int width = 0;
    int height = 0;
    int channels = 0;
    float realWidth = 0.0f;
    float realHeight = 0.0f;
    std::vector<uint8_t> pixels;  // copied when it was sent
};

inline void RecordSentImages(MorvaneGUI::ProcessVolumeDockWidget& dock, std::vector<SentImage>& sent) {
    QObject::connect(&dock, &MorvaneGUI::ProcessVolumeDockWidget::setDisplayImage,
                     [&sent](uchar* img, int w, int h, int channels, float rw, float rh) {
                         SentImage image{img, w, h, channels, rw, rh, {}};
                         if (img != nullptr) image.pixels.assign(img, img + static_cast<size_t>(w) * h * 4);
                         sent.push_back(std::move(image));
                     });
}

// The slice image an independent loader draws from the same header.
inline std::vector<uint8_t> ExpectedSlice(const std::string& headerPath, int axis, unsigned slice, bool clipAbove,
                                          float lower, float upper, bool useMask) {
    const std::filesystem::path header(headerPath);
    MorvaneAlgorithm::LoadVolume volume;
    EXPECT_TRUE(volume.ReadRawData(header.parent_path().string(), header.filename().string()));
    EXPECT_TRUE(volume.ComputeStatistics());
    EXPECT_TRUE(volume.GenerateSliceImage(axis, slice, clipAbove, lower, upper, useMask, false));
    const size_t bytes = size_t{volume.m_ImageWidth} * volume.m_ImageHeight * 4;
    std::vector<uint8_t> pixels(volume.m_Image.get(), volume.m_Image.get() + bytes);
    // The fixtures' values vary along every axis, so every slice shows more than
    // one grey: a comparison with a blank image cannot pass.
    EXPECT_TRUE(std::any_of(pixels.begin(), pixels.end(), [&](uint8_t b) { return b != pixels[0]; }))
        << "slice " << slice << " along axis " << axis << " is one flat colour";
    return pixels;
}

// The value of row `name` below the top-level group `group`; nullopt without it.
inline std::optional<std::string> TreeValue(const MorvaneGUI::DataTreeWidget& tree, const std::string& group,
                                            const std::string& name) {
    for (int g = 0; g < tree.topLevelItemCount(); ++g) {
        const QTreeWidgetItem* groupItem = tree.topLevelItem(g);
        if (groupItem->text(0).toStdString() != group) continue;
        for (int r = 0; r < groupItem->childCount(); ++r) {
            if (groupItem->child(r)->text(0).toStdString() == name) return groupItem->child(r)->text(1).toStdString();
        }
    }
    return std::nullopt;
}

}  // namespace MorvaneTest
