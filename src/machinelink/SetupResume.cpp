/*
 * Keeps the progress of this machine's registration as a small JSON record under the support root
 * and works out from it where setup stands. save() encodes a record and replaces the file through
 * a temporary one; load() reads it back and keeps "no record" apart from "a record that cannot be
 * read". registrationResume() sets the record against the stored machine credential and gives one
 * verdict. Failures of load() and save() carry an ErrorKind, which callers get back with
 * errorKind().
 */
#include "machinelink/SetupResume.h"

#include "core/AtomicFile.h"
#include "core/Json.h"
#include "core/SmallFile.h"
#include "machinelink/MachineCredentialStore.h"
#include "platform/FileOps.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>


namespace tovrel::SetupResume {

namespace {

// These names are the file format. decode() matches them exactly, so renaming one cuts it off from
// records already on disk.
const QString kVersion = QStringLiteral("version");
const QString kOrgId = QStringLiteral("orgId");
const QString kOrgName = QStringLiteral("orgName");
const QString kMachineId = QStringLiteral("machineId");
const QString kMachineName = QStringLiteral("machineName");
const QString kRegisteredAt = QStringLiteral("registeredAt");
const QString kCredentialSaved = QStringLiteral("credentialSaved");
const QString kTunnelHostname = QStringLiteral("tunnelHostname");
const QString kTunnelProvisionedAt = QStringLiteral("tunnelProvisionedAt");

// A record is a few hundred bytes; anything near this is not one.
constexpr qint64 kRecordLimit = 1024 * 1024;

// A missing value leaves its key out instead of writing null; an empty string is present and is
// written.
void put(QJsonObject &object, const QString &key, const std::optional<QString> &value) {
    if (value)
        object.insert(key, *value);
}

} // namespace

// `detail` goes into the sentence unchanged, so it has to suit the kind: a reason for unreadable,
// a folder for unwritable, the failed step for unplaced, a file path for unverified.
Error error(ErrorKind kind, const QString &detail) {
    QString text;
    switch (kind) {
    case ErrorKind::unreadable:
        text = QStringLiteral("The setup resume record could not be read (") + detail +
               QStringLiteral("). Registration state on this Mac is unknown \u2014 delete setup-state.json only if you "
                              "are sure no machine was registered from this Mac, then run setup again.");
        break;
    case ErrorKind::unwritable:
        text = QStringLiteral("Could not create a temporary file for the setup resume record: ") + detail +
               QLatin1Char('.');
        break;
    case ErrorKind::unplaced:
        text = QStringLiteral("Could not put the setup resume record in place: ") + detail +
               QStringLiteral(". The previous record is untouched.");
        break;
    case ErrorKind::unverified:
        text = QStringLiteral("The setup resume record did not read back after writing (") + detail +
               QStringLiteral("). Registration progress is not recorded \u2014 re-running the step will re-check the "
                              "real state.");
        break;
    }
    // The kind travels as the error's code, which errorKind() turns back.
    return Error(text, errorDomain(), int(kind));
}

// Answers nothing for an error from elsewhere. The range test relies on unreadable being the
// lowest and unverified the highest value; a kind added outside them would not be recognised.
std::optional<ErrorKind> errorKind(const Error &e) {
    if (e.domain != errorDomain() || e.code < int(ErrorKind::unreadable) || e.code > int(ErrorKind::unverified))
        return std::nullopt;
    return ErrorKind(e.code);
}

QString fileName() {
    return QStringLiteral("setup-state.json");
}

QString path(const QString &root) {
    return root + QLatin1Char('/') + fileName();
}

QByteArray encode(const SetupResumeRecord &record) {
    QJsonObject object;
    object.insert(kVersion, record.version);
    put(object, kOrgId, record.orgId);
    put(object, kOrgName, record.orgName);
    put(object, kMachineId, record.machineId);
    put(object, kMachineName, record.machineName);
    put(object, kRegisteredAt, record.registeredAt);
    // Tests for presence, not for truth: a known false is written as false, and only an unknown
    // value is left out.
    if (record.credentialSaved)
        object.insert(kCredentialSaved, *record.credentialSaved);
    put(object, kTunnelHostname, record.tunnelHostname);
    put(object, kTunnelProvisionedAt, record.tunnelProvisionedAt);
    return json::compact(object);
}

// The fields are read without a check after each; the one ok() at the end decides, so a partly
// filled record is not returned.
Result<SetupResumeRecord> decode(const QByteArray &bytes) {
    const Result<QJsonValue> parsed = json::parse(bytes);
    if (!parsed)
        return Error(QStringLiteral("it is not valid JSON"));
    json::Reader r(*parsed, json::Keys::Exact);
    SetupResumeRecord record;
    // The one field that is not read as optional, matching encode(), which writes it
    // unconditionally.
    record.version = r.integer(kVersion);
    record.orgId = r.optString(kOrgId);
    record.orgName = r.optString(kOrgName);
    record.machineId = r.optString(kMachineId);
    record.machineName = r.optString(kMachineName);
    record.registeredAt = r.optString(kRegisteredAt);
    record.credentialSaved = r.optBoolean(kCredentialSaved);
    record.tunnelHostname = r.optString(kTunnelHostname);
    record.tunnelProvisionedAt = r.optString(kTunnelProvisionedAt);
    if (!r.ok())
        return Error(r.error());
    return record;
}

// Has three outcomes: an error, success with an empty optional (no record), and success with a
// record. Callers must test both layers.
Result<std::optional<SetupResumeRecord>> load(const QString &root) {
    const SmallFile file = SmallFile::read(path(root), kRecordLimit);
    switch (file.kind) {
    case SmallFile::Kind::absent:
    case SmallFile::Kind::directory:
        // A directory at the record's path counts as no record, the same as an absent file.
        return std::optional<SetupResumeRecord>();
    case SmallFile::Kind::notRegular:
    case SmallFile::Kind::tooLarge:
    case SmallFile::Kind::failed:
        // Must stay an error. Reported as no record, it could make registrationResume() answer
        // `fresh` for a machine that is already registered.
        return error(ErrorKind::unreadable, file.problem());
    case SmallFile::Kind::content:
        break;
    }
    Result<SetupResumeRecord> record = decode(file.bytes);
    if (!record)
        return error(ErrorKind::unreadable, record.message());
    return std::optional<SetupResumeRecord>(std::move(record).value());
}

// Returns the path of the written record. On failure the kind tells how far the write got.
Result<QString> save(const SetupResumeRecord &record, const QString &root) {
    // On a fresh account the support folder does not exist yet.
    if (const Status folder = FileOps::makePath(root, 0700); !folder)
        return error(ErrorKind::unwritable, QFileInfo(root).absoluteFilePath());
    const QString target = path(root);
    AtomicFile::Options options;
    options.mode = 0600;
    options.verify = true;
    // The name is chosen here, not left to the writer, so that the messages below can name the
    // temporary file. It lies in the same folder as the target, as a rename cannot cross file
    // systems.
    const QString tempFile = AtomicFile::tempName(fileName());
    const QString temp = root + QLatin1Char('/') + tempFile;
    // The writer sets this to the step it reached, and the switch below turns that step into an
    // error kind.
    AtomicFile::Stage stage = AtomicFile::Stage::create;
    if (!AtomicFile::write(target, encode(record), options, &stage, tempFile)) {
        switch (stage) {
        case AtomicFile::Stage::create:
        case AtomicFile::Stage::write:
            return error(ErrorKind::unwritable, QFileInfo(root).absoluteFilePath());
        case AtomicFile::Stage::check:
            // Names the temporary file, as the check concerns that one; the confirm case below
            // concerns the target and names it instead.
            return error(ErrorKind::unverified, QFileInfo(temp).absoluteFilePath());
        case AtomicFile::Stage::replace:
            // The only step mapped to `unplaced`, whose sentence says that the previous record is
            // untouched.
            return error(ErrorKind::unplaced, QStringLiteral("rename(2) failed from ") + tempFile);
        case AtomicFile::Stage::confirm:
            return error(ErrorKind::unverified, QFileInfo(target).absoluteFilePath());
        }
    }
    return target;
}

// Combines two facts, record and credential. Both present: registered. Record only: unstored.
// Credential only: storedUnrecorded. Neither: fresh. If either cannot be read, the answer is
// recordUnreadable, with `reason` telling which.
RegistrationResume registrationResume(const QString &root) {
    RegistrationResume out;
    Result<std::optional<SetupResumeRecord>> record = load(root);
    if (!record) {
        out.kind = RegistrationResume::Kind::recordUnreadable;
        out.reason = record.message();
        return out;
    }
    // A failed read is kept apart from an absent credential; taken as absent, it would turn a
    // registered machine into `unstored`.
    const Result<std::optional<QString>> credential = MachineCredentialStore::readStored(root);
    if (!credential) {
        out.kind = RegistrationResume::Kind::recordUnreadable;
        out.reason = credential.message();
        return out;
    }
    const bool stored = credential->has_value();
    if (!record->has_value()) {
        out.kind = stored ? RegistrationResume::Kind::storedUnrecorded : RegistrationResume::Kind::fresh;
        return out;
    }
    out.kind = stored ? RegistrationResume::Kind::registered : RegistrationResume::Kind::unstored;
    // Only the two kinds with a record on disk fill this in.
    out.record = std::move(record).value();
    return out;
}

QString timestamp() {
    // Qt's ISO form of a UTC time without milliseconds ends in "Z".
    QDateTime now = QDateTime::currentDateTimeUtc();
    // Cuts the milliseconds off without rounding: 14:03:27.589 becomes 14:03:27, and the text ends
    // in "T14:03:27Z".
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    return now.toString(Qt::ISODate);
}

} // namespace tovrel::SetupResume
