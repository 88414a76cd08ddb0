#pragma once
// Helpers of the film-output and scene-save tests: a working directory with the
// save folders, G-buffer planes written straight into a film, and EXR and PNG
// files read back with the libraries' own readers.
#include <gtest/gtest.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfStringAttribute.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Camera/Film_morvane.h"
#include "MorvaneAlgorithm/Device/Device.h"
#include "support/TestSupport.h"
#include "tests/MorvaneAlgorithm/Utility/ScopedWorkingDirectory.h"

namespace MorvaneTest {

// A temporary working directory holding "Save/RenderedImages" and "Save/Output",
// which the launcher window would have created.
class SaveFolders {
public:
    // The members move into the temporary folder before the body runs.
    SaveFolders() {
        std::filesystem::create_directories("Save/RenderedImages");
        std::filesystem::create_directories("Save/Output");
    }
    // The files (not folders) below `folder`, as paths relative to it.
    static std::set<std::string> Files(const std::string& folder) {
        std::set<std::string> names;
        if (!std::filesystem::exists(folder)) return names;
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
            if (e.is_regular_file()) names.insert(std::filesystem::relative(e.path(), folder).string());
        return names;
    }

private:
    TempDir m_Dir;
    ScopedWorkingDirectory m_Cwd{m_Dir.path()};
};

// Writes one G-buffer plane of a film where its renderer would: the device plane
// on the device path, else the host plane.
inline void SetPlane(MorvaneAlgorithm::Film_morvane& film, int plane, const std::vector<float>& values) {
    ASSERT_EQ(values.size(), size_t(film.width) * film.height);
    if (film.isGPU) {
        ASSERT_EQ(devMemcpy(film.gbuffer_device[plane], values.data(), values.size() * sizeof(float),
                            DevMemcpyKind::HostToDevice),
                  DevError::Success);
    } else {
        std::memcpy(film.gbuffer_host[plane], values.data(), values.size() * sizeof(float));
    }
}

inline void FillPlane(MorvaneAlgorithm::Film_morvane& film, int plane, float value) {
    SetPlane(film, plane, std::vector<float>(size_t(film.width) * film.height, value));
}

// An EXR file as read back: size, channel types and values (as floats), and the
// string attributes.
struct ExrContents {
    int width = 0;
    int height = 0;
    std::map<std::string, Imf::PixelType> types;
    std::map<std::string, std::vector<float>> channels;
    std::map<std::string, std::string> strings;
};

inline ExrContents ReadExr(const std::string& path) {
    ExrContents out;
    Imf::InputFile file(path.c_str());
    const Imf::Header& header = file.header();
    const Imath::Box2i window = header.dataWindow();
    out.width = window.max.x - window.min.x + 1;
    out.height = window.max.y - window.min.y + 1;
    Imf::FrameBuffer fb;
    for (auto it = header.channels().begin(); it != header.channels().end(); ++it) {
        out.types[it.name()] = it.channel().type;
        std::vector<float>& values = out.channels[it.name()];
        values.resize(size_t(out.width) * out.height);
        fb.insert(it.name(), Imf::Slice::Make(Imf::FLOAT, values.data(), window, sizeof(float),
                                              sizeof(float) * size_t(out.width)));
    }
    file.setFrameBuffer(fb);
    file.readPixels(window.min.y, window.max.y);
    for (auto it = header.begin(); it != header.end(); ++it) {
        if (const auto* s = dynamic_cast<const Imf::StringAttribute*>(&it.attribute()))
            out.strings[it.name()] = s->value();
    }
    return out;
}

}  // namespace MorvaneTest
