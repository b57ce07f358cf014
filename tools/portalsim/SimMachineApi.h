#pragma once

#include "SimData.h"
#include "SimHttp.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

class HostileValues;
class PortalSim;

// The control plane's machines and the organisation tables they belong to:
//   GET  /rest/v1/org_members, /rest/v1/orgs, /rest/v1/machines
//        seen through the signed-in user's memberships (apikey and bearer)
//   POST /api/machine/register    {"orgId", "name"} -> 201 {machineId, orgId, name, credential}
//   GET  /api/machine/credential?orgId=&machineId= -> {machineId, credentialVersion, revoked}
//   POST /api/machine/credential  {orgId, machineId, expectedCredentialVersion, overlapSeconds}
//        -> {machineId, credential}; 409 when the version moved on
//   GET  /_sim/machines           every machine with its version and state
//   POST /_sim/machines           {"revoke": id} | {"verify": credential}
// Memberships: SimData's owners own their organisation, its members are
// operators, and cleo also owns a second organisation. Refusals answer
// {"error": sentence}; only owners register and re-issue.
class SimMachineApi {
public:
    explicit SimMachineApi(const SimData &data);

    void install(PortalSim &sim);
    // Hostile organisation and machine names (SimHostile.cpp).
    void makeHostile(const HostileValues &values);
    // Two machines of the first organisation named as long as real ones get,
    // one of them in one word.
    void addLongNames();

    // Whether a machine credential is live: its machine exists and is not
    // revoked, and its secret is the current one (or a previous one still
    // inside its overlap).
    bool credentialValid(const QString &credential) const;

    // A user's role in an organisation ("owner" or "operator"); empty when
    // the user is no member.
    QString roleOf(const QString &userId, const QString &orgId) const;
    // The organisation of a machine that is not revoked; empty when none.
    QString orgOfMachine(const QString &machineId) const;
    // A machine put into an organisation as if it had registered; its id
    // (a new one unless given).
    QString addMachine(const QString &orgId, const QString &name, const QString &id = {});
    bool hasOrg(const QString &orgId) const;

    // The machines with their secrets, to be kept across runs.
    QJsonArray state() const;
    void restore(const QJsonArray &machines);

private:
    struct Machine {
        QString id;
        QString orgId;
        QString name;
        QString createdAt;
        qint64 version = 1;
        QString secret;
        QString previousSecret;
        qint64 previousUntil = 0; // seconds since 1970
        bool revoked = false;
    };

    SimResponse rest(PortalSim &sim, const SimRequest &request, const QString &table) const;
    SimResponse registerMachine(PortalSim &sim, const SimRequest &request);
    SimResponse credentialState(PortalSim &sim, const SimRequest &request) const;
    SimResponse rotate(PortalSim &sim, const SimRequest &request);
    SimResponse simMachines(const SimRequest &request);

    // The machine's place in the list, -1 when the organisation has none by that id.
    qsizetype indexOf(const QString &orgId, const QString &machineId) const;
    QJsonObject machineRow(const Machine &m) const;

    QList<QJsonObject> m_orgs;    // id, name
    QList<QJsonObject> m_members; // org_id, user_id, role
    QList<Machine> m_machines;
};
