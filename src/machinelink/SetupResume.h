#pragma once

#include "core/Result.h"
#include "machinelink/SetupResumeRecord.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tovrel {

// Reading and writing the setup resume record. Its failures travel as an
// Error of domain "SetupResume" whose code is the case and whose message is
// the whole sentence.
namespace SetupResume {

enum class ErrorKind { unreadable = 1, unwritable, unplaced, unverified };

inline const QString &errorDomain() {
    static const QString domain = QStringLiteral("SetupResume");
    return domain;
}
Error error(ErrorKind kind, const QString &detail);
std::optional<ErrorKind> errorKind(const Error &e);

QString fileName();                // "setup-state.json"
QString path(const QString &root); // root + "/setup-state.json"

// Compact JSON, absent fields left out.
QByteArray encode(const SetupResumeRecord &record);
// The strict reader: "version" an integer; other known keys absent, null or
// of their own type; unknown keys ignored. The failure is the reason text.
Result<SetupResumeRecord> decode(const QByteArray &bytes);

// Nothing when nothing or a folder is at the path; `unreadable` when the
// path cannot be examined or read, or the file is not a record.
Result<std::optional<SetupResumeRecord>> load(const QString &root);
// Writes through ".setup-state.json.tmp-<UUID>" (mode 0600), verified before
// and after the rename. Gives the file's path. The root must exist.
Result<QString> save(const SetupResumeRecord &record, const QString &root);

// How the wizard reads the disk before registering.
struct RegistrationResume {
    enum class Kind { unstored, registered, recordUnreadable, fresh, storedUnrecorded };
    Kind kind = Kind::fresh;
    std::optional<SetupResumeRecord> record; // for unstored and registered
    QString reason;                          // for recordUnreadable
    bool operator==(const RegistrationResume &) const = default;
};
RegistrationResume registrationResume(const QString &root);

// The current time as the record writes it: "2024-05-01T12:00:00Z".
QString timestamp();

} // namespace SetupResume

} // namespace tovrel
