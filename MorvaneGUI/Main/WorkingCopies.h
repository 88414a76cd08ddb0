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
// becomes "Default-RC-Scene-1.xml", and files moved together share the number,
// the first for which no entry of the folder (not even a dangling link) has any
// of the names. Files the launcher itself wrote are left for the action to
// replace.
//
// A scene document that is moved takes along the separate geometry and
// data-mapper documents it names among the action's names, whoever wrote them,
// and is rewritten to name them by their new bare names, so it opens as it was
// saved. A reference names a document when it leads to the same file as the
// scene reader follows it (the scene's folder, "/", the value: "./x.xml" and
// "../NewExamples/x.xml" name "x.xml"), links followed and letter case as the
// file system takes it. A scene with its geometry and data mapper inline, or
// naming other files, moves alone and unchanged.
//
// The moves are made so that a failure at any step leaves every scene of the
// folder opening the user's own documents: first each moved document gets its
// new name beside its old one (a hard link, or a copy where the file system
// has none; a symbolic link is duplicated as a link to the same target), then
// the scene is written under its new name (the rewritten text as a new file,
// or duplicated the same way when nothing in it changed), and only then do the
// old names go, the scene's first. A failure before the old names go removes
// what was made and leaves the folder as it was. A scene that is a link is
// never written through: rewritten, it becomes a file of its own under the new
// name, and the link goes; the file it pointed to is left as it is.
//
// Other scene documents of the folder are not changed: one that names a moved
// document by its old name will open what the action writes there, and the
// report says so.
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace MorvaneGUI {

// A file moved out of the way: absolute paths before and after.
struct MovedFile {
    QString from;
    QString to;
};

// Another scene document of the folder naming a moved document by its old name.
struct StaleReference {
    QString scene;       // absolute path
    MovedFile document;  // the document it names, and where the user's went
};

// What a move-aside did: the files moved, in the order of the names given, and
// the other scenes that still name one of them, by scene name.
struct MovedAside {
    std::vector<MovedFile> moved;
    std::vector<StaleReference> stale;
};

// Moves the files among `paths` (files of one folder, the scene document first)
// that the launcher did not write, as described above, into `result`. A name
// held by something other than a file is left alone. False when a step fails:
// before the old names went, with nothing moved; after, with the moves made and
// the old names that are left.
bool moveAsideUnrecorded(const QStringList& paths, MovedAside& result);

// Notes the file `path` in its folder's record as written by the launcher just
// now. A record that cannot be written leaves the file unrecorded, so it is
// moved aside rather than replaced next time.
void recordLauncherWrite(const QString& path);

// The information box that lists the files moved and the other scenes that
// still name one of them by its old name (nothing when no file was moved).
void reportMovedFiles(const MovedAside& result);

// The file operations of a move-aside, each asked of the fault hook first.
enum class WorkingCopyStep {
    HardLink,    // a moved document's (or unchanged scene's) new name, as a hard link
    Copy,        // the same as a copy, where the hard link failed
    CopyLink,    // the same for a symbolic link: a link to the same target
    WriteScene,  // the rewritten scene under its new name
    Remove,      // an old name
};
// For tests: called with each step and the path it creates or removes before
// the step is made; true makes the step fail. Unset in the program.
using WorkingCopyFault = std::function<bool(WorkingCopyStep step, const QString& path)>;
void setWorkingCopyFault(WorkingCopyFault fault);

}  // namespace MorvaneGUI
