#pragma once
// Fixture of the scene-file tests: each test runs in its own temporary folder as
// working directory (the path preset "Resources/Preset/PathPreset.xml" is read
// from there), with warnings recorded instead of shown in a dialog.
#include <gtest/gtest.h>

#include <QDir>
#include <QString>

#include <string>
#include <utility>
#include <vector>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneGUI/Parser/ParserScene.h"
#include "MorvaneGUI/Utility/WarningNotifier.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

namespace ParserTest {

// Records (title, text) of every warning while it exists.
class WarningRecorder {
public:
    WarningRecorder() {
        m_Previous = MorvaneGUI::setWarningNotifier(
            [this](const QString& title, const QString& text) { warnings.emplace_back(title, text); });
    }
    ~WarningRecorder() { MorvaneGUI::setWarningNotifier(std::move(m_Previous)); }
    WarningRecorder(const WarningRecorder&) = delete;
    WarningRecorder& operator=(const WarningRecorder&) = delete;

    std::vector<std::pair<QString, QString>> warnings;

private:
    MorvaneGUI::WarningNotifier m_Previous;
};

inline const std::string kPathPreset = "Resources/Preset/PathPreset.xml";

class ParserFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_PreviousDir = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir()));
        // Relative data paths resolve against the working folder.
        write(kPathPreset, "<Path><SceneGeometryDefaultPath value=\"./\"/></Path>");
    }
    void TearDown() override { QDir::setCurrent(m_PreviousDir); }

    // The temporary folder, and a path below it.
    QString dir() const { return QString::fromStdString(m_Temp.path().string()); }
    QString path(const QString& relative) const { return dir() + "/" + relative; }
    std::string file(const std::string& relative) const { return m_Temp.file(relative); }

    void write(const std::string& relative, const std::string& text) const {
        const QString target = path(QString::fromStdString(relative));
        QDir().mkpath(target.left(target.lastIndexOf('/')));
        MorvaneTest::WriteFile(target.toStdString(), text);
    }
    std::string read(const std::string& relative) const { return MorvaneTest::ReadFile(file(relative)); }

    // Writes `xml` as `name` and loads it with `parser`; the log of the load in `log`.
    bool load(const std::string& xml, const std::string& name = "scene.xml") {
        write(name, xml);
        parser.sceneFilePath = path(QString::fromStdString(name));
        bool ok = false;
        log = MorvaneTest::CaptureLog([&] { ok = parser.loadSceneXml(); });
        return ok;
    }
    // Loads the file `name` again with a fresh parser.
    bool reload(MorvaneGUI::ParserScene& fresh, const std::string& name = "scene.xml") {
        fresh.sceneFilePath = path(QString::fromStdString(name));
        bool ok = false;
        log = MorvaneTest::CaptureLog([&] { ok = fresh.loadSceneXml(); });
        return ok;
    }

    MorvaneAlgorithm::ScenePreset& preset() { return *parser.scenePreset; }

    MorvaneGUI::ParserScene parser;
    MorvaneTest::CapturedLog log;
    WarningRecorder recorder;

private:
    MorvaneTest::TempDir m_Temp;
    QString m_PreviousDir;
};

// A scene document with `body` under the root.
inline std::string scene(const std::string& body) { return "<Scene>" + body + "</Scene>"; }

}  // namespace ParserTest
