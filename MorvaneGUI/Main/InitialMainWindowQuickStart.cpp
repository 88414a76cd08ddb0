// The launcher's scene-opening actions: a scene XML file as it is, a scene JSON
// file converted to XML, and the four quick starts that build a ready-to-render
// scene around the user's own volume.
//
// A quick start copies the three template documents of its kind (ray casting or
// null scattering) from "Resources/preset/" to "Save/NewExamples/", loads the
// copy, puts the user's volume into the loaded scene, saves the scene again (now
// with geometry and data mapper inline) and opens it. Every failure is one GUI
// error line and ends the action before a display window is created; copies
// already made stay. A volume that then fails to load, and a DICOM folder that
// the series reader cannot load or whose series has too few slices (fewer than
// three; a file of several frames counts each), are also shown in an error box
// naming the chosen file or folder, with the reader's own lines; so is a scene
// JSON file that cannot be read. From the chosen file until the window shows (or
// the box), the program shows the wait cursor.
//
// The quick starts and the JSON conversion write fixed names; a file that a user
// saved under one of them is moved to a numbered name first and a box says so
// (WorkingCopies.h). The scene dialogs start where scenes are saved: the XML
// dialog in "Save/NewExamples/", the JSON dialog in "Save/Output/".
//
// The DICOM quick start places the series upright, facing the camera, from its
// Image Orientation (Patient) and slice order; a series without them, and a raw
// volume, are placed as the template places them. Either way the quarter turns
// of the placement go into the volume's Permute and Flip, and RotateXY keeps only
// what is left (an oblique plane's small turn): the front view, which the scene
// panel's "Reset" restores, then still shows the volume standing.
//
// The raw quick start reads its own volume description dialect:
//
//   resolution 64 64 93        three unsigned integers
//   spacing 3.2 3.2 1.5        three numbers
//   dataformat short           a data format name
//   data head.raw              the rest of the line after one character
//   maskformat uchar
//   mask head-mask.raw
//
// Tags in any letter case and order; a repeated tag keeps its last value; any
// other token is reported by name, with the file, and skipped with the numbers
// that follow it. A description that gives no volume is refused: its faults are
// reported and the quick start ends with an error box before the working copies
// are touched. That is a file that cannot be opened (a folder, a link to
// nothing, a file the user may not read); a value that is not the number its tag
// expects, which also ends the reading, since the rest of the description is
// unknown; a format word that names no data format (the box gives the word and
// the accepted names); a missing "data" or "resolution" tag; a resolution with
// a zero voxel count; and a "data" line that gives no file name (nothing but
// blanks after the tag). A missing "spacing" leaves the spacing zero, and a
// missing "dataformat" leaves the format None, which the scene check reports
// with the names it accepts. The mask is taken only with at least two mask
// tags; a mask taken is refused the same way when no "mask" line names its
// file. When the volume of a description with faults then fails to load, the
// error box gives the description's faults first.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fstream>
#include <iterator>
#include <locale>
#include <string>
#include <vector>

#include "MorvaneAlgorithm/Scene/ScenePreset.h"
#include "MorvaneAlgorithm/Utility/EnumNames.h"
#include "MorvaneAlgorithm/Utility/Log.h"
#include "MorvaneAlgorithm/Volume/DicomSeriesCount.h"
#include "MorvaneAlgorithm/Volume/LoadVolume.h"
#include "MorvaneAlgorithm/Volume/VolumeInfoFile.h"
#include "MorvaneGUI/Main/InitialMainWindow.h"
#include "MorvaneGUI/Main/WorkingCopies.h"
#include "MorvaneGUI/Parser/ParserScene.h"
#include "MorvaneGUI/Utility/BusyCursor.h"
#include "MorvaneGUI/Utility/DialogHooks.h"
#include "MorvaneGUI/Utility/MessageBoxes.h"

namespace MorvaneGUI {
namespace {

constexpr const char* kLogSource = "MorvaneGUI/Main/InitialMainWindow";

using namespace MorvaneAlgorithm;

const QString kJsonScene = QStringLiteral("Save/NewExamples/New-Scene-From-Json.xml");
const QString kQuickStartEnvironmentMap = QStringLiteral("./Resources/Preset/PaperMillE2000.hdr");
// The slices a DICOM series needs for a quick start.
constexpr size_t kQuickStartSlices = 3;

// The three documents of one quick-start kind, template and working copy.
struct QuickStartDocuments {
    QString templates[3];
    QString copies[3];
};

QuickStartDocuments quickStartDocuments(bool nullScattering) {
    const QString kind = nullScattering ? QStringLiteral("NS") : QStringLiteral("RC");
    QuickStartDocuments documents;
    const char* const parts[3] = {"Scene", "SceneGeometry", "DataMapper"};
    for (int i = 0; i < 3; ++i) {
        const QString name = QStringLiteral("Default-%1-%2.xml").arg(kind, QLatin1String(parts[i]));
        documents.templates[i] = QStringLiteral("Resources/preset/") + name;
        documents.copies[i] = QStringLiteral("Save/NewExamples/") + name;
    }
    return documents;
}

// Makes room for an action that writes the fixed names `paths`: the files a
// user saved under them are moved aside and listed in a box, the launcher's own
// are removed when `removeOwn`. A link left at a fixed name (to a file the
// launcher wrote, or to nothing, which no file check sees) is removed either
// way, so that the action's writes do not follow it out of the folder. False
// after the quick start's clearing line.
bool clearWorkingCopies(const QStringList& paths, bool removeOwn) {
    MovedAside movedAside;
    const bool movedAll = moveAsideUnrecorded(paths, movedAside);
    reportMovedFiles(movedAside);
    bool cleared = movedAll;
    for (const QString& path : paths) {
        const QFileInfo entry(path);
        const bool remove = entry.isSymLink() || (removeOwn && entry.exists());
        if (cleared && remove && !QFile::remove(path)) cleared = false;
    }
    if (!cleared) MV_GUI_ERROR("Unable to clear existing scene files, please manually clear");
    return cleared;
}

// Clearing, copying and loading of a quick start. False after its error line.
bool loadQuickStartTemplate(const QuickStartDocuments& documents, ParserScene& parser) {
    if (!clearWorkingCopies(QStringList(std::begin(documents.copies), std::end(documents.copies)), true)) {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        if (!QFile::copy(documents.templates[i], documents.copies[i])) {
            MV_GUI_ERROR("Unable to create default file for startup");
            return false;
        }
        recordLauncherWrite(documents.copies[i]);
    }
    parser.sceneFilePath = documents.copies[0];
    if (!parser.loadSceneXml()) {
        MV_GUI_ERROR("Failed to load default scene, stop subsequent operations");
        return false;
    }
    return true;
}

// The final save of a quick start or of the JSON conversion, to the fixed name
// the parser was loaded with.
bool saveQuickStartScene(ParserScene& parser) {
    if (!parser.saveAll()) {
        MV_GUI_ERROR("Failed to save scene xml, stop subsequent operations");
        return false;
    }
    recordLauncherWrite(parser.sceneDirectory + QLatin1Char('/') + parser.sceneFileName);
    return true;
}

// The absolute folder of a chosen file, without a trailing separator.
QString folderOf(const QString& file) { return QFileInfo(file).absolutePath(); }

// What the raw quick start takes from a volume description.
struct VolumeDescription {
    uint3 resolution{0, 0, 0};
    float3 spacing{0.0f, 0.0f, 0.0f};
    std::string dataFormat;
    std::string data;
    std::string maskFormat;
    std::string mask;
    std::string resolutionTag;  // the tags as written; empty when missing
    std::string dataTag;
    std::string dataFormatTag;
    std::string maskTag;
    std::string maskFormatTag;
    int maskTags = 0;
    std::vector<std::string> faults;  // the error lines the reading wrote
    // No volume can be made of it: the file could not be opened, a value was not
    // the number its tag expects, it names no data file or no voxels, or the
    // format of a file it names is no data format.
    bool refused = false;

    // A fault of the description: its error line, kept for the box.
    void report(const std::string& line) {
        MV_GUI_ERROR(line);
        faults.push_back(line);
    }
    void refuse(const std::string& line) {
        report(line);
        refused = true;
    }
};

template <class T>
bool readThree(std::istream& in, T& x, T& y, T& z) {
    T a{}, b{}, c{};
    if (!(in >> a >> b >> c)) return false;
    x = a;
    y = b;
    z = c;
    return true;
}

// Reads the tags of the description `file` into `description`. A value that
// is not the number its tag expects ends the reading and refuses it.
void readDescriptionTags(std::istream& in, const std::string& file, VolumeDescription& description) {
    std::string token;
    while (in >> token) {
        if (isInfoTag(token, "resolution")) {
            uint3& r = description.resolution;
            description.resolutionTag = token;
            if (!readThree(in, r.x, r.y, r.z)) {
                description.refuse(unreadableInfoValuesMessage(token, file));
                return;
            }
        } else if (isInfoTag(token, "spacing")) {
            float3& s = description.spacing;
            if (!readThree(in, s.x, s.y, s.z)) {
                description.refuse(unreadableInfoValuesMessage(token, file));
                return;
            }
        } else if (isInfoTag(token, "dataformat")) {
            in >> description.dataFormat;
            description.dataFormatTag = token;
        } else if (isInfoTag(token, "data")) {
            description.data = readInfoRestOfLine(in);
            description.dataTag = token;
        } else if (isInfoTag(token, "maskformat")) {
            in >> description.maskFormat;
            description.maskFormatTag = token;
            ++description.maskTags;
        } else if (isInfoTag(token, "mask")) {
            description.mask = readInfoRestOfLine(in);
            description.maskTag = token;
            ++description.maskTags;
        } else {
            description.report(unknownInfoTagMessage(token, file));
            skipInfoValues(in);
        }
    }
}

// Refuses a description read whole that still gives no volume: no resolution or
// one without voxels, no data file (no tag, or a tag with no name after it, whose
// path would be the description's folder), the same for a mask it takes, or a
// format word that names no data format (the raw file could not be read). A
// format tag that is missing leaves the format None, which the scene check
// reports with the names it accepts.
void refuseWithoutVolume(const std::string& file, VolumeDescription& description) {
    const uint3& r = description.resolution;
    if (description.resolutionTag.empty()) {
        description.refuse(missingInfoTagMessage("resolution", file));
    } else if (r.x == 0 || r.y == 0 || r.z == 0) {
        description.refuse(emptyInfoResolutionMessage(r, description.resolutionTag, file));
    }
    const auto checkName = [&](const std::string& name, const std::string& tag, const char* expected) {
        if (tag.empty()) {
            description.refuse(missingInfoTagMessage(expected, file));
        } else if (isBlankInfoFileName(name)) {
            description.refuse(emptyInfoFileNameMessage(tag, file));
        }
    };
    const auto checkFormat = [&](const std::string& word, const std::string& tag) {
        if (tag.empty() || dataFormatFromName(word) != DataFormat::None) return;
        description.refuse(unknownDataFormatMessage(word, tag, file));
    };
    checkName(description.data, description.dataTag, "data");
    checkFormat(description.dataFormat, description.dataFormatTag);
    if (description.maskTags >= 2) {
        checkName(description.mask, description.maskTag, "mask");
        checkFormat(description.maskFormat, description.maskFormatTag);
    }
}

VolumeDescription readVolumeDescription(const QString& path) {
    VolumeDescription description;
    const std::string file = QDir::toNativeSeparators(path).toStdString();
    std::ifstream in(QFile::encodeName(path).toStdString());
    in.imbue(std::locale::classic());
    // A folder opens as a stream too; its first read fails.
    if (!in.is_open() || (in.peek() == std::ifstream::traits_type::eof() && in.bad())) {
        description.refuse(unopenableInfoFileMessage(file));
        return description;
    }
    readDescriptionTags(in, file, description);
    if (!description.refused) refuseWithoutVolume(file, description);
    return description;
}

// The placement fields of the volume block, read and written together.
VolumePose placementOf(const MedicalVolumeDataPreset& volume) {
    return VolumePose{volume.Permute, volume.Flip, volume.RotateXY};
}

void place(MedicalVolumeDataPreset& volume, const VolumePose& pose) {
    volume.Permute = pose.permute;
    volume.Flip = pose.flip;
    volume.RotateXY = pose.rotateXY;
}

VolumeFile rawEntry(int32_t volumeType, int32_t interpolation, const std::string& format, const std::string& path) {
    VolumeFile entry;
    entry.volumeType = volumeType;
    entry.interpolation = interpolation;
    entry.dataFormat = dataFormatFromName(format);
    entry.fileType = VolumeFileType::raw;
    entry.pathType = PathType::Absolute;
    entry.filePath = path;
    return entry;
}

}  // namespace

void InitialMainWindow::RunSceneXml() {
    if (m_DisplayMainWindow.open) return;
    const QString chosen =
        getOpenFileName(this, QStringLiteral("Open XML File"), m_SceneDir, QStringLiteral("XML files (*.xml)"));
    if (chosen.isEmpty()) return;
    m_SceneDir = folderOf(chosen);
    openDisplayWindow(chosen);
}

void InitialMainWindow::reportLoadFailure(const QString& loadedFile, const QStringList& reasons) {
    QString text = QStringLiteral("Unable to load ") + QDir::toNativeSeparators(loadedFile) + QStringLiteral(".");
    if (!reasons.isEmpty()) text += QStringLiteral("\n\n") + reasons.join(QStringLiteral("\n"));
    showErrorBox(QStringLiteral("Load Error"), text);
}

void InitialMainWindow::RunSceneJson() {
    if (m_DisplayMainWindow.open) return;
    const QString chosen = getOpenFileName(this, QStringLiteral("Open Json File"), m_SceneJsonDir,
                                           QStringLiteral("Json files (*.json)"));
    if (chosen.isEmpty()) return;
    m_SceneJsonDir = folderOf(chosen);

    ParserScene parser;
    parser.sceneFilePath = kJsonScene;
    bool loaded = false;
    const QStringList reasons = collectLoadErrors([&] { loaded = parser.loadSceneJson(chosen); });
    if (!loaded) {
        MV_GUI_ERROR("Failed to get scene from json, stop subsequent operations");
        reportLoadFailure(chosen, reasons);
        return;
    }
    if (!clearWorkingCopies({kJsonScene}, false)) return;
    if (!saveQuickStartScene(parser)) return;
    openDisplayWindow(kJsonScene, chosen);
}

void InitialMainWindow::RunRC_DicomFiles() { runDicomQuickStart(false); }

void InitialMainWindow::RunNS_DicomFiles() { runDicomQuickStart(true); }

void InitialMainWindow::RunRC_RawFile() { runRawQuickStart(false); }

void InitialMainWindow::RunNS_RawFile() { runRawQuickStart(true); }

void InitialMainWindow::runDicomQuickStart(bool nullScattering) {
    if (m_DisplayMainWindow.open) return;
    // The suffix in any letter case, as the series reader takes it (".DCM" of CD exports).
    const QString chosen = getOpenFileName(this, QStringLiteral("Choosing DICOM file"), m_DicomDir,
                                           QStringLiteral("DICOM Files (*.[dD][cC][mM]);;All Files (*)"));
    if (chosen.isEmpty()) return;
    const QString folder = folderOf(chosen);
    m_DicomDir = folder;
    const BusyCursor busy;

    // The series reader decides what the folder holds, from one pass over the
    // headers: its slices (a file of several frames giving one per frame) and
    // their axes, or its own lines saying why it loads nothing.
    DicomFolderSeries found;
    const QStringList reasons = collectLoadErrors([&] { findDicomSeries(folder.toStdString(), found); });
    if (found.slices == 0) {
        reportLoadFailure(folder, reasons);
        return;
    }
    if (found.slices < kQuickStartSlices) {
        const std::string tooFew = "The number of Dcm slices is too small to call the renderer: " +
                                   slicesFoundAndNeeded(found.slices, kQuickStartSlices);
        MV_GUI_ERROR(tooFew);
        reportLoadFailure(folder, {QString::fromStdString(tooFew)});
        return;
    }

    const QuickStartDocuments documents = quickStartDocuments(nullScattering);
    ParserScene parser;
    if (!loadQuickStartTemplate(documents, parser)) return;

    ScenePreset& preset = *parser.scenePreset;
    preset.m_DataMapperPreset.DataMapperMode = DataMapperMode::DM_Mode_CLTF;
    MedicalVolumeDataPreset& volume = preset.m_MedicalVolumeDataPreset;
    volume.SpacingScale = 0.1f;
    volume.DataFiles.clear();
    VolumeFile series;
    series.volumeType = VolumeType::Intensity;
    series.interpolation = InterpolationType::TriLinear;
    series.fileType = VolumeFileType::dcms;
    series.pathType = PathType::Absolute;
    series.fileDir = (folder + "/").toStdString();
    volume.DataFiles.push_back(series);
    place(volume, found.hasAxes ? uprightPlacement(found.axes) : smallestTurnPlacement(placementOf(volume)));

    if (!saveQuickStartScene(parser)) return;
    openDisplayWindow(documents.copies[0], folder);
}

void InitialMainWindow::runRawQuickStart(bool nullScattering) {
    if (m_DisplayMainWindow.open) return;
    const QString chosen =
        getOpenFileName(this, QStringLiteral("Open Info File"), m_InfoDir, QStringLiteral("Volume files (*.info)"));
    if (chosen.isEmpty()) return;
    const std::string folder = folderOf(chosen).toStdString();
    m_InfoDir = folderOf(chosen);
    const BusyCursor busy;

    // The description first: one refused leaves the working copies as they are.
    const VolumeDescription description = readVolumeDescription(chosen);
    // Each fault once; the lines name the file.
    QStringList faults;
    for (const std::string& line : description.faults) {
        const QString reason = QString::fromStdString(line);
        if (!faults.contains(reason)) faults.append(reason);
    }
    // A description that cannot be opened, or one cut short by a value that is
    // no number, says nothing true of the volume, and one without a data file (or
    // a mask file for the mask it takes) or voxels, or whose file format is
    // unknown, gives none: no scene is made of any of them.
    if (description.refused) {
        reportLoadFailure(chosen, faults);
        return;
    }

    const QuickStartDocuments documents = quickStartDocuments(nullScattering);
    ParserScene parser;
    if (!loadQuickStartTemplate(documents, parser)) return;
    ScenePreset& preset = *parser.scenePreset;
    preset.m_DataMapperPreset.DataMapperMode = DataMapperMode::DM_Mode_CLTF;
    MedicalVolumeDataPreset& volume = preset.m_MedicalVolumeDataPreset;
    volume.VoxelSpacing = description.spacing;
    volume.Resolution = description.resolution;
    volume.SpacingScale = 0.1f;
    place(volume, smallestTurnPlacement(placementOf(volume)));
    volume.DataFiles.clear();
    volume.DataFiles.push_back(rawEntry(VolumeType::Intensity, InterpolationType::TriLinear, description.dataFormat,
                                        folder + "/" + description.data));
    std::vector<SLTF_Preset>& transferFunctions = preset.m_DataMapperPreset.m_CltfManagerPreset.m_SLTF_Preset;
    if (description.maskTags >= 2) {
        volume.DataFiles.push_back(rawEntry(VolumeType::Mask1, InterpolationType::Nearest, description.maskFormat,
                                            folder + "/" + description.mask));
        transferFunctions.emplace_back(VolumeType::Mask1);
    }

    if (nullScattering) {
        MV_GUI_INFO("parser.m_ScenePreset->m_CltfManagerPreset.m_SLTF_Preset: " +
                    std::to_string(transferFunctions.size()));
        for (SLTF_Preset& transferFunction : transferFunctions) MV_GUI_INFO(transferFunction.ToString());

        HdrEnvironmentLightPreset& environment = preset.m_HdrEnvironmentLightPreset;
        const std::string map = QFileInfo(kQuickStartEnvironmentMap).absoluteFilePath().toStdString();
        environment.filePath = map;
        environment.lightPathType = PathType::Absolute;
        environment.backgroundFilePath = map;
        environment.backgroundPathType = PathType::Absolute;
        environment.illuminMode = EnvironmentMapMode::Map;
        environment.backgroundMode = EnvironmentMapMode::Map;
    }

    if (!saveQuickStartScene(parser)) return;
    openDisplayWindow(documents.copies[0], chosen, faults);
}

}  // namespace MorvaneGUI
