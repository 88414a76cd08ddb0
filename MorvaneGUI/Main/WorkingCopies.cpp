#include "MorvaneGUI/Main/WorkingCopies.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <map>
#include <string>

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

// The smallest number that gives each of `names` a free name in `folder`.
int freeNumber(const QDir& folder, const QStringList& names) {
    for (int number = 1;; ++number) {
        bool free = true;
        for (const QString& name : names) {
            if (QFileInfo::exists(folder.filePath(numberedName(name, number)))) free = false;
        }
        if (free) return number;
    }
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

// The name a reference gives, as a name in the scene's folder.
QString referencedName(const QDomElement& reference) {
    QString value;
    attributeText(reference, "value", value);
    return QDir::cleanPath(value);
}

bool readScene(const QString& path, QDomDocument& scene) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && readXmlDocument(file, scene);
}

}  // namespace

bool moveAsideUnrecorded(const QStringList& paths, std::vector<MovedFile>& moved) {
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
    const QString scenePath = folder.filePath(names.front());
    QDomDocument scene;
    std::vector<QDomElement> references;
    if (moves.front() && readScene(scenePath, scene)) {
        references = fileReferences(scene);
        for (const QDomElement& reference : references) {
            const qsizetype named = names.indexOf(referencedName(reference));
            if (named > 0 && QFileInfo(folder.filePath(names[named])).isFile()) moves[size_t(named)] = true;
        }
    }
    if (std::find(moves.begin(), moves.end(), true) == moves.end()) return true;

    const int number = freeNumber(folder, names);
    QStringList renamed;  // the new name of each name, or an empty text
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (!moves[size_t(i)]) {
            renamed.append(QString());
            continue;
        }
        const QString to = numberedName(names[i], number);
        if (!QFile::rename(folder.filePath(names[i]), folder.filePath(to))) return false;
        moved.push_back({folder.absoluteFilePath(names[i]), folder.absoluteFilePath(to)});
        renamed.append(to);
    }

    // The moved scene names its documents by their new names.
    bool rewritten = false;
    for (QDomElement& reference : references) {
        const qsizetype named = names.indexOf(referencedName(reference));
        if (named <= 0 || renamed[named].isEmpty()) continue;
        reference.setAttribute(attributeNoCase(reference, QStringLiteral("value")), renamed[named]);
        rewritten = true;
    }
    return !rewritten || writeXmlFile(scene, folder.filePath(renamed.front()));
}

void recordLauncherWrite(const QString& path) {
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    Record record = readRecord(folder);
    record[info.fileName()] = Written{digestOf(path), modifiedOf(path)};
    writeRecord(folder, record);
}

void reportMovedFiles(const std::vector<MovedFile>& moved) {
    if (moved.empty()) return;
    QString text = QStringLiteral("Saved files in %1 that would have been replaced were moved to new names:\n")
                       .arg(QDir::toNativeSeparators(QFileInfo(moved.front().from).absolutePath()));
    for (const MovedFile& file : moved) {
        text += QStringLiteral("\n%1 \u2192 %2").arg(QFileInfo(file.from).fileName(), QFileInfo(file.to).fileName());
    }
    showInfoBox(QStringLiteral("Scene Files Kept"), text);
}

}  // namespace MorvaneGUI
