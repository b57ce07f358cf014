#pragma once

#include "core/Result.h"
#include "platform/Transfers.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace tovrel {

// Who may run this machine: the signed-in user's organisation memberships and
// single machine rows, read from the backend's database interface with the
// public client key and the user's token; and the one write, registering this
// machine with an organisation at the control plane. Stateless.
//
// Failures travel as an Error of domain "OrgRegistration" whose message is the
// whole sentence; its code is the HTTP status for `http` (0 when the answer
// was not HTTP, 400 for a local refusal) and a negative number for the other
// cases (see errorKind).
namespace OrgRegistration {

struct Membership {
    QString orgId; // a UUID as the backend sent it
    std::optional<QString> orgName;
    QString role; // "owner" or "operator"
    bool operator==(const Membership &) const = default;
};

struct Registration {
    QString machineId; // a UUID
    QString orgId;
    QString name;       // empty when the answer had none
    QString credential; // a secret: never logged or shown
    bool operator==(const Registration &) const = default;
};

struct MachineRow {
    QString id; // a UUID
    QString orgId;
    QString name; // empty when the row had none
    std::optional<QString> createdAt;
    bool operator==(const MachineRow &) const = default;
};

enum class ErrorKind { badEndpoint, http, unparseable, transport, notSignedIn };

inline const QString &errorDomain() {
    static const QString domain = QStringLiteral("OrgRegistration");
    return domain;
}
Error badEndpoint(const QString &what);
Error http(int status, const QString &detail);
// An `http` failure of status 0: the portal answered, but not in HTTP.
Error notHttp();
Error unparseable(const QString &what);
Error transport(const QString &detail);
Error notSignedIn();
// The case an Error carries, when it is one of these; for `http` the status
// is the Error's code.
std::optional<ErrorKind> errorKind(const Error &e);
// The sentence of an `http` failure.
QString refusal(int status, const QString &detail);

// 36 characters: hexadecimal groups of 8, 4, 4, 4 and 12, either case.
bool isUuid(const QString &text);

// The backend address trimmed, checked (https, or http to 127.0.0.1 or
// localhost only) and without one trailing "/".
Result<QString> restBase(const QString &portalURL);

QCoro::Task<Result<QList<Membership>>> fetchMemberships(QString portalURL, QString anonKey, QString bearer,
                                                        Transfers &session);
// The first machine row with that id, or nothing.
QCoro::Task<Result<std::optional<MachineRow>>> fetchMachine(QString portalURL, QString anonKey, QString bearer,
                                                            QString machineId, Transfers &session);
QCoro::Task<Result<Registration>> registerMachine(QString apiBase, QString bearer, QString orgId, QString name,
                                                  Transfers &session);

// Parsers of the answers; all keep the answer's order.
Result<QList<QPair<QString, QString>>> parseMemberRows(const QByteArray &body); // (orgId, role)
QList<QPair<QString, QString>> parseOrgRows(const QByteArray &body);            // (id, name); bad rows skipped
Result<QList<MachineRow>> parseMachineRows(const QByteArray &body);
Result<Registration> parseRegistration(const QByteArray &body, int status);

} // namespace OrgRegistration

} // namespace tovrel
