#pragma once
// The launcher writes scenes under fixed names in "Save/NewExamples/": each
// quick start its three documents ("Default-RC-Scene.xml",
// "Default-RC-SceneGeometry.xml", "Default-RC-DataMapper.xml" and the NS ones),
// the JSON conversion "New-Scene-From-Json.xml". The display window saves a
// scene where it was opened from, so a user who saves a quick-start scene
// without renaming it has a file under such a name, and the next action of that
// kind would replace it.
//
// The folder's record ".launcher-files" tells the two apart: for every file the
// launcher wrote there, the file's name, modification time and SHA-256 as it
// was written. Before an action writes its names again, each of them that holds
// a file the record does not describe (saved or edited since, or older than the
// record) is moved to a free numbered name beside it: "Default-RC-Scene.xml"
// becomes "Default-RC-Scene-1.xml", and files moved together share the number.
// A scene document that is moved takes along the separate geometry and
// data-mapper documents it names among the action's names, whoever wrote them,
// and is rewritten to name them under their new names, so it opens as it was
// saved. A scene with its geometry and data mapper inline moves alone. Files the
// launcher itself wrote are left for the action to replace.
#include <QString>
#include <QStringList>

#include <vector>

namespace MorvaneGUI {

// A file moved out of the way: absolute paths before and after.
struct MovedFile {
    QString from;
    QString to;
};

// Moves the files among `paths` (files of one folder, the scene document first)
// that the launcher did not write, as described above; what it moved is added
// to `moved`. A name held by something other than a file is left alone. False
// when a move fails; the files moved before it stay moved.
bool moveAsideUnrecorded(const QStringList& paths, std::vector<MovedFile>& moved);

// Notes the file `path` in its folder's record as written by the launcher just
// now. A record that cannot be written leaves the file unrecorded, so it is
// moved aside rather than replaced next time.
void recordLauncherWrite(const QString& path);

// The information box that lists `moved` (nothing when it is empty).
void reportMovedFiles(const std::vector<MovedFile>& moved);

}  // namespace MorvaneGUI
