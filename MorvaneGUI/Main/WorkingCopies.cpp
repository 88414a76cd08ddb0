#include "MorvaneGUI/Main/WorkingCopies.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <utility>

#include "MorvaneAlgorithm/DataMapper/DataMapperFiles.h"
#include "MorvaneGUI/Parser/XmlConventions.h"
#include "MorvaneGUI/Utility/MessageBoxes.h"

namespace MorvaneGUI {
namespace {

constexpr const char* kRecordName = ".launcher-files";

// A file as the launcher wrote it.
struct Written {
    QByteArray digest;  // SHA-256, hex
    qint64 modified = 0;  // milliseconds since the epoch
};

using Record = std::map<QString, Written>;  // by file name

QString recordPath(const QString& folder) { return folder + QLatin1Char('/') + QLatin1String(kRecordName); }

QByteArray digestOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) return {};
    return hash.result().toHex();
}

qint64 modifiedOf(const QString& path) { return QFileInfo(path).lastModified().toMSecsSinceEpoch(); }

// One line per file: digest, modification time, name (which may hold spaces).
Record readRecord(const QString& folder) {
    Record record;
    QFile file(recordPath(folder));
    if (!file.open(QIODevice::ReadOnly)) return record;
    while (!file.atEnd()) {
        QString line = QString::fromUtf8(file.readLine());
        if (line.endsWith(QLatin1Char('\n'))) line.chop(1);
        const qsizetype first = line.indexOf(QLatin1Char(' '));
        const qsizetype second = first < 0 ? -1 : line.indexOf(QLatin1Char(' '), first + 1);
        if (second < 0) continue;
        bool number = false;
        const qint64 modified = line.mid(first + 1, second - first - 1).toLongLong(&number);
        if (!number) continue;
        record[line.mid(second + 1)] = Written{line.left(first).toLatin1(), modified};
    }
    return record;
}

bool writeRecord(const QString& folder, const Record& record) {
    QByteArray text;
    for (const auto& [name, written] : record) {
        text += written.digest + ' ' + QByteArray::number(written.modified) + ' ' + name.toUtf8() + '\n';
    }
    std::string error;
    return MorvaneAlgorithm::WriteTextFile(QFile::encodeName(recordPath(folder)).toStdString(), text.toStdString(),
                                           error);
}

bool launcherWrote(const Record& record, const QString& path) {
    const auto entry = record.find(QFileInfo(path).fileName());
    return entry != record.end() && entry->second.modified == modifiedOf(path) &&
           entry->second.digest == digestOf(path);
}

// `name` with "-<number>" before its suffix.
QString numberedName(const QString& name, int number) {
    const QFileInfo info(name);
    const QString stem = info.completeBaseName();
    const QString suffix = info.suffix();
    const QString numbered = stem + QLatin1Char('-') + QString::number(number);
    return suffix.isEmpty() ? numbered : numbered + QLatin1Char('.') + suffix;
}

namespace fs = std::filesystem;

fs::path fsPath(const QString& path) { return fs::path(QFile::encodeName(path).toStdString()); }

// Whether some entry of the folder, whatever it is (a dangling link too), has
// the name `path`.
bool entryExists(const QString& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(fsPath(path), error));
}

bool isLink(const QString& path) {
    std::error_code error;
    return fs::is_symlink(fs::symlink_status(fsPath(path), error));
}

// Whether `a` and `b` lead to one file, links followed, letter case as the file
// system takes it; false when either leads nowhere.
bool sameFile(const QString& a, const QString& b) {
    std::error_code error;
    return fs::equivalent(fsPath(a), fsPath(b), error) && !error;
}

// The smallest number that gives each of `names` a free name in `folder`.
int freeNumber(const QDir& folder, const QStringList& names) {
    for (int number = 1;; ++number) {
        bool free = true;
        for (const QString& name : names) {
            if (entryExists(folder.filePath(numberedName(name, number)))) free = false;
        }
        if (free) return number;
    }
}

WorkingCopyFault& faultHook() {
    static WorkingCopyFault hook;
    return hook;
}

bool faulted(WorkingCopyStep step, const QString& path) {
    const WorkingCopyFault& hook = faultHook();
    return hook && hook(step, path);
}

// Gives the file `from` the free name `to` as well: a link as a link to the
// same target, any other file as a hard link, or as a copy where the file
// system makes no hard link.
bool duplicate(const QString& from, const QString& to) {
    std::error_code error;
    if (isLink(from)) {
        if (faulted(WorkingCopyStep::CopyLink, to)) return false;
        fs::copy_symlink(fsPath(from), fsPath(to), error);
        return !error;
    }
    if (!faulted(WorkingCopyStep::HardLink, to)) {
        fs::create_hard_link(fsPath(from), fsPath(to), error);
        if (!error) return true;
    }
    if (faulted(WorkingCopyStep::Copy, to)) return false;
    error.clear();
    fs::copy_file(fsPath(from), fsPath(to), fs::copy_options::none, error);
    if (!error) return true;
    // A copy cut short (a full disk) is not left behind; a name taken meanwhile is not ours.
    if (error != std::errc::file_exists) fs::remove(fsPath(to), error);
    return false;
}

bool removeEntry(const QString& path) {
    if (faulted(WorkingCopyStep::Remove, path)) return false;
    std::error_code error;
    return fs::remove(fsPath(path), error) && !error;
}

// The elements of the scene document that name a separate document: the
// GeometryFileName children of SceneGeometry and the DataMapperFileName children
// of DataMapper.
std::vector<QDomElement> fileReferences(const QDomDocument& scene) {
    std::vector<QDomElement> references;
    const QDomElement root = scene.documentElement();
    for (QDomElement part = root.firstChildElement(); !part.isNull(); part = part.nextSiblingElement()) {
        const char* tag = tagIs(tagOf(part), "SceneGeometry") ? "GeometryFileName"
                          : tagIs(tagOf(part), "DataMapper")  ? "DataMapperFileName"
                                                              : nullptr;
        if (tag == nullptr) continue;
        for (QDomElement child = part.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
            if (tagIs(tagOf(child), tag) && hasAttributeNoCase(child, QStringLiteral("value"))) {
                references.push_back(child);
            }
        }
    }
    return references;
}

// The index among `names` (files of `folder`, the scene first) of the document
// that `reference`, in a scene of `folder`, leads to as the scene reader opens
// it; -1 when it leads to none of them or to the scene.
qsizetype namedDocument(const QDir& folder, const QDomElement& reference, const QStringList& names) {
    QString value;
    attributeText(reference, "value", value);
    const QString opened = folder.absolutePath() + QLatin1Char('/') + value;
    for (qsizetype i = 1; i < names.size(); ++i) {
        if (sameFile(opened, folder.filePath(names[i]))) return i;
    }
    return -1;
}

bool readScene(const QString& path, QDomDocument& scene) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && readXmlDocument(file, scene);
}

// The scene documents of `folder` other than `names` that name one of the
// documents `moves` marks by its old name, each document once a scene, by scene name.
std::vector<StaleReference> staleReferences(const QDir& folder, const QStringList& names,
                                            const std::vector<bool>& moves, const QStringList& renamed) {
    std::vector<StaleReference> stale;
    const QFileInfoList scenes =
        folder.entryInfoList({QStringLiteral("*.xml")}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo& info : scenes) {
        if (names.contains(info.fileName())) continue;
        QDomDocument scene;
        if (!readScene(info.absoluteFilePath(), scene)) continue;
        std::vector<bool> listed(static_cast<size_t>(names.size()), false);
        for (const QDomElement& reference : fileReferences(scene)) {
            const qsizetype named = namedDocument(folder, reference, names);
            if (named < 0 || !moves[size_t(named)] || listed[size_t(named)]) continue;
            listed[size_t(named)] = true;
            stale.push_back({info.absoluteFilePath(),
                             {folder.absoluteFilePath(names[named]), folder.absoluteFilePath(renamed[named])}});
        }
    }
    return stale;
}

}  // namespace

bool moveAsideUnrecorded(const QStringList& paths, MovedAside& result) {
    if (paths.isEmpty()) return true;
    const QDir folder = QFileInfo(paths.front()).absoluteDir();
    const Record record = readRecord(folder.absolutePath());
    QStringList names;
    for (const QString& path : paths) names.append(QFileInfo(path).fileName());

    // Which names move: every file the launcher did not write, and the documents
    // such a scene document names among them.
    std::vector<bool> moves(static_cast<size_t>(names.size()), false);
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString path = folder.filePath(names[i]);
        moves[size_t(i)] = QFileInfo(path).isFile() && !launcherWrote(record, path);
    }
    QDomDocument scene;
    std::vector<std::pair<QDomElement, qsizetype>> references;  // each with the document it names
    if (moves.front() && readScene(folder.filePath(names.front()), scene)) {
        for (const QDomElement& reference : fileReferences(scene)) {
            const qsizetype named = namedDocument(folder, reference, names);
            if (named > 0 && QFileInfo(folder.filePath(names[named])).isFile()) {
                moves[size_t(named)] = true;
                references.emplace_back(reference, named);
            }
        }
    }
    if (std::find(moves.begin(), moves.end(), true) == moves.end()) return true;

    const int number = freeNumber(folder, names);
    QStringList renamed;  // the new name of each name, or an empty text
    for (qsizetype i = 0; i < names.size(); ++i) {
        renamed.append(moves[size_t(i)] ? numberedName(names[i], number) : QString());
    }
    const std::vector<StaleReference> stale = staleReferences(folder, names, moves, renamed);
    // The moved scene names its documents by their new names.
    for (auto& [reference, named] : references) {
        reference.setAttribute(attributeNoCase(reference, QStringLiteral("value")), renamed[named]);
    }

    // The new names, the documents' first, while the old ones stay; a failure
    // takes back what was made.
    std::vector<QString> made;
    const auto takeBack = [&] {
        std::error_code error;
        for (auto path = made.rbegin(); path != made.rend(); ++path) fs::remove(fsPath(*path), error);
        return false;
    };
    for (qsizetype i = 1; i < names.size(); ++i) {
        if (!moves[size_t(i)]) continue;
        const QString to = folder.filePath(renamed[i]);
        if (!duplicate(folder.filePath(names[i]), to)) return takeBack();
        made.push_back(to);
    }
    if (moves.front()) {
        const QString to = folder.filePath(renamed.front());
        const bool written = references.empty()
                                 ? duplicate(folder.filePath(names.front()), to)
                                 : !faulted(WorkingCopyStep::WriteScene, to) && writeXmlFile(scene, to);
        if (!written) return takeBack();
        made.push_back(to);
    }
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (!moves[size_t(i)]) continue;
        result.moved.push_back({folder.absoluteFilePath(names[i]), folder.absoluteFilePath(renamed[i])});
    }
    result.stale.insert(result.stale.end(), stale.begin(), stale.end());

    // Then the old names, the scene's first: no scene is left naming a document
    // that has gone.
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (moves[size_t(i)] && !removeEntry(folder.filePath(names[i]))) return false;
    }
    return true;
}

void recordLauncherWrite(const QString& path) {
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    Record record = readRecord(folder);
    record[info.fileName()] = Written{digestOf(path), modifiedOf(path)};
    writeRecord(folder, record);
}

void reportMovedFiles(const MovedAside& result) {
    if (result.moved.empty()) return;
    QString text = QStringLiteral("Saved files in %1 that would have been replaced were moved to new names:\n")
                       .arg(QDir::toNativeSeparators(QFileInfo(result.moved.front().from).absolutePath()));
    for (const MovedFile& file : result.moved) {
        text += QStringLiteral("\n%1 \u2192 %2").arg(QFileInfo(file.from).fileName(), QFileInfo(file.to).fileName());
    }
    if (!result.stale.empty()) {
        text += QStringLiteral("\n\nThese other scenes were left as they are and will open the new files:\n");
        for (const StaleReference& reference : result.stale) {
            text += QStringLiteral("\n%1 still names %2, which will hold the new quick start's document; your saved "
                                   "version is now %3.")
                        .arg(QFileInfo(reference.scene).fileName(), QFileInfo(reference.document.from).fileName(),
                             QFileInfo(reference.document.to).fileName());
        }
    }
    showInfoBox(QStringLiteral("Scene Files Kept"), text);
}

void setWorkingCopyFault(WorkingCopyFault fault) { faultHook() = std::move(fault); }

}  // namespace MorvaneGUI
