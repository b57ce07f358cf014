/*
 * Keeps the simulator's port and data as two files in a private folder that one process holds at a
 * time. Objects come only from open(), which takes the lock before it builds one, so the reads and
 * writes below run with the lock held. The two files are treated differently: a bad port merely
 * counts as none, while bad data is reported so that the caller can stop before overwriting it.
 * Both are written through AtomicFile.
 */
#include "SimStateDir.h"

#include "core/AtomicFile.h"
#include "core/SmallFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLockFile>

namespace {
const QString dataName = QStringLiteral("data.json");
const QString portName = QStringLiteral("port");
// The folder lies under the user's state folder, where anything may stand at
// these names: nothing is waited on, and nothing larger than this is read.
constexpr qint64 dataLimit = qint64(1) << 30;
} // namespace

SimStateDir::SimStateDir(QString path, std::unique_ptr<QLockFile> lock)
    : m_path(std::move(path)), m_lock(std::move(lock)) {}

// Defined here because the header only forward-declares QLockFile, and unique_ptr needs the whole
// type to delete it. Destroying the lock object releases the folder.
SimStateDir::~SimStateDir() = default;

// The order matters: the folder must exist and be private before the lock file goes in, and the
// media folder is made only once the lock is held. A failure after locking releases the lock again
// as the local pointer goes away.
std::unique_ptr<SimStateDir> SimStateDir::open(const QString &folder, QString *error) {
    const QString path = QDir(folder).absolutePath();
    // The CA's key and the session tokens live here.
    if (!QDir().mkpath(path) || !QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                  QFileDevice::ExeOwner)) {
        *error = QStringLiteral("cannot create ") + path;
        return nullptr;
    }
    // A lock another run left is read to see whether its holder still lives:
    // anything but a file at its name (a FIFO) would hold the start for good.
    const QString lockPath = QDir(path).filePath(QStringLiteral("lock"));
    const QFileInfo lockInfo(lockPath);
    // Links are tested on their own because exists() and isFile() follow them: a dangling link
    // would look like a free name, and a link to a file would pass for one.
    if (lockInfo.isSymLink() || (lockInfo.exists() && !lockInfo.isFile())) {
        *error = lockPath + QStringLiteral(" is not a file; remove it");
        return nullptr;
    }
    auto lock = std::make_unique<QLockFile>(lockPath);
    // With 0, age alone never makes a lock stale, so a simulator that runs for days keeps its
    // folder. A lock whose process has died can still be taken over.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        *error = lock->error() == QLockFile::LockFailedError
                     ? QStringLiteral("another portalsim keeps its state in ") + path
                     : QStringLiteral("cannot lock ") + path;
        return nullptr;
    }
    if (!QDir().mkpath(QDir(path).filePath(QStringLiteral("media")))) {
        *error = QStringLiteral("cannot create the media folder in ") + path;
        return nullptr;
    }
    // The constructor is private, which std::make_unique cannot reach.
    return std::unique_ptr<SimStateDir>(new SimStateDir(path, std::move(lock)));
}

QString SimStateDir::mediaFolder() const {
    return QDir(m_path).filePath(QStringLiteral("media"));
}

quint16 SimStateDir::savedPort() const {
    const tovrel::SmallFile file = tovrel::SmallFile::read(QDir(m_path).filePath(portName), 16);
    if (!file.ok())
        return 0;
    bool ok = false;
    const uint port = file.bytes.trimmed().toUInt(&ok);
    // "49152\n" gives 49152; "70000" or text gives 0, which main passes on as a request for any
    // free port.
    return ok && port <= 65535 ? quint16(port) : 0;
}

bool SimStateDir::savePort(quint16 port, QString *error) {
    const tovrel::Status written =
        tovrel::AtomicFile::write(QDir(m_path).filePath(portName), QByteArray::number(port) + '\n');
    if (!written)
        *error = written.message();
    return bool(written);
}

std::optional<QJsonObject> SimStateDir::load(QString *error) const {
    const QString path = QDir(m_path).filePath(dataName);
    const tovrel::SmallFile file = tovrel::SmallFile::read(path, dataLimit);
    // A missing file is a first run, not an error: main skips restoring when the object is empty.
    if (file.kind == tovrel::SmallFile::Kind::absent)
        return QJsonObject();
    if (!file.ok()) {
        *error = path + QStringLiteral(" cannot be read: ") +
                 (file.kind == tovrel::SmallFile::Kind::directory ? QStringLiteral("a folder") : file.problem());
        return std::nullopt;
    }
    QJsonParseError parsed;
    const QJsonDocument doc = QJsonDocument::fromJson(file.bytes, &parsed);
    // An empty file fails to parse, and a top-level array parses but is no object; both are
    // refused.
    if (parsed.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = path + QStringLiteral(" is not a JSON object");
        return std::nullopt;
    }
    return doc.object();
}

bool SimStateDir::save(const QJsonObject &data, QString *error) {
    // writeSecret rather than write, as the data includes session tokens.
    const tovrel::Status written = tovrel::AtomicFile::writeSecret(QDir(m_path).filePath(dataName),
                                                                   QJsonDocument(data).toJson(QJsonDocument::Compact));
    if (!written)
        *error = written.message();
    return bool(written);
}
