// Scene XML documents, read as the display window opens a scene file: the scene
// document, the separate geometry and data-mapper documents it may name, and the
// path preset. A scene that loads is checked as it is before it is built, and
// written back as one document.
//
// An input holds up to four documents, separated by NUL bytes (XML text has
// none): the scene, "geometry.xml", "datamapper.xml" and the path preset. A
// document left out is absent on disk. Scenes refer to the separate documents by
// those names.
#include <fcntl.h>
#include <unistd.h>

#include <QString>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneGUI/Parser/ParserScene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool prepared = [] {
        std::error_code error;
        return std::filesystem::create_directories(MorvaneFuzz::ScratchFolder() + "/Resources/Preset", error) ||
               std::filesystem::is_directory(MorvaneFuzz::ScratchFolder() + "/Resources/Preset", error);
    }();
    if (!prepared) return 0;

    static const char* const kNames[] = {"scene.xml", "geometry.xml", "datamapper.xml",
                                         "Resources/Preset/PathPreset.xml"};
    constexpr size_t kDocuments = sizeof(kNames) / sizeof(kNames[0]);
    size_t begin = 0;
    for (size_t part = 0; part < kDocuments; ++part) {
        if (begin > size) {
            std::error_code error;
            std::filesystem::remove(MorvaneFuzz::ScratchFolder() + "/" + kNames[part], error);
            continue;
        }
        size_t end = begin;
        while (end < size && data[end] != 0) ++end;
        // The last document takes the rest, NUL bytes included.
        if (part + 1 == kDocuments) end = size;
        MorvaneFuzz::WriteScratchFile(kNames[part], data == nullptr ? nullptr : data + begin, end - begin);
        begin = end + 1;
    }

    // The path preset is read relative to the working directory; the fuzzer's own
    // paths are relative to the one it started in, so that is restored after.
    const int startFolder = open(".", O_RDONLY | O_DIRECTORY);
    if (startFolder < 0 || chdir(MorvaneFuzz::ScratchFolder().c_str()) != 0) {
        if (startFolder >= 0) close(startFolder);
        return 0;
    }
    {
        MorvaneGUI::ParserScene parser;
        parser.sceneFilePath = QString::fromStdString(MorvaneFuzz::ScratchFolder() + "/scene.xml");
        if (parser.loadSceneXml() && parser.scenePreset->Inspect()) {
            parser.sceneFileName = QStringLiteral("saved.xml");
            parser.saveAll();
        }
    }
    if (fchdir(startFolder) != 0) std::abort();
    close(startFolder);
    return 0;
}
