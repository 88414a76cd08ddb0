#pragma once
// Helpers of the training-data export tests: the lines of a written text file,
// the tokens of a motion line parsed independently of the code under test, and a
// scene description with a loaded volume.
#include <gtest/gtest.h>

#include <locale>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "support/TestSupport.h"

namespace MorvaneTest {

// The CR LF terminated lines of `text`; a line ending in a bare LF, or text after
// the last line end, fails the calling test.
inline std::vector<std::string> CrLfLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t lf = text.find('\n', pos);
        if (lf == std::string::npos) {
            ADD_FAILURE() << "text after the last line end: " << text.substr(pos, 40);
            break;
        }
        if (lf == pos || text[lf - 1] != '\r') ADD_FAILURE() << "line " << lines.size() << " does not end in CR LF";
        lines.push_back(text.substr(pos, lf - pos - (lf > pos && text[lf - 1] == '\r' ? 1 : 0)));
        pos = lf + 1;
    }
    return lines;
}

inline std::vector<std::string> FileLines(const std::string& path) { return CrLfLines(ReadFile(path)); }

// A motion or matrix line split at blanks, with its numbers read in the "C" locale.
struct ParsedLine {
    std::vector<std::string> words;
    float number(size_t i) const {
        std::istringstream in(words.at(i));
        in.imbue(std::locale::classic());
        float v = 0.0f;
        in >> v;
        return v;
    }
};

inline ParsedLine Parse(const std::string& line) {
    ParsedLine p;
    std::istringstream in(line);
    std::string w;
    while (in >> w) p.words.push_back(w);
    return p;
}

// A scene description whose loaded volume is 512 x 512 x 300 voxels of
// 0.5 x 0.5 x 1 (largest extent 300), with the default film 1024 x 768 and
// camera (0, 0, -120), Fov 29.
inline std::unique_ptr<MorvaneAlgorithm::ScenePreset> SceneWithVolume() {
    auto scene = std::make_unique<MorvaneAlgorithm::ScenePreset>();
    scene->m_MedicalVolumeDataPreset.LoadedResolution = uint3{512, 512, 300};
    scene->m_MedicalVolumeDataPreset.LoadedSpacing = float3{0.5f, 0.5f, 1.0f};
    return scene;
}

}  // namespace MorvaneTest
