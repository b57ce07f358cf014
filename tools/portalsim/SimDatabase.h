#pragma once

#include "SimData.h"
#include "SimHttp.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class HostileValues;
class PortalSim;

// The backend's database REST interface (PostgREST style) over in-memory
// tables: "accounts", "jobs", "account_publishes" and "audit_events", with
// rows for the organisations of SimData. GET /rest/v1/<table> answers plain
// selects with eq/neq/gt/gte/lt/lte/is/in filters, or-filters, order (with
// nullsfirst/nullslast) and limit, reading the query string as the server
// does ('+' is a blank, values in lists and or-filters may be double-quoted).
// Every request needs the apikey and a signed-in user's bearer token; a user
// sees the rows of their own organisation only.
class SimDatabase {
public:
    using Table = QList<QJsonObject>;

    // Rows made relative to `now` (seconds since 1970).
    SimDatabase(const SimData &data, qint64 now);

    void install(PortalSim &sim);
    // Hostile texts, times and numbers in the seeded rows, and a few values
    // of the wrong type (SimHostile.cpp); `readable` leaves out the wrong
    // types and the numbers no field of theirs can hold.
    void makeHostile(const HostileValues &values, bool readable = false);
    // Posts whose texts are read in order to act, as long as real ones get
    // (LongReads): one waiting for a decision under a caption of 41 lines,
    // one that failed with a traceback (SimReviewJobs.cpp).
    void addLongReads(const SimData &data, qint64 now);

    // `count` more posts of the first organisation waiting for approval
    // (SimWaitingPosts.cpp).
    void addWaitingPosts(const SimData &data, int count, qint64 now);

    Table &table(const QString &name) { return m_tables[name]; }
    Table table(const QString &name) const { return m_tables.value(name); }
    QJsonObject *job(const QString &id);
    // The organisation that owns an account; empty when unknown.
    QString orgOfAccount(const QString &accountId) const;

    // Every table as it stands, to be kept across runs; restore() puts saved
    // tables in place of the seeded ones.
    QJsonObject state() const;
    void restore(const QJsonObject &tables);

    // The backend's time format: microseconds and "+00:00".
    static QString timestamp(double epochSeconds);

    // Evaluates a select as the server would; an error answer otherwise.
    SimResponse select(const QString &table, const QByteArray &rawQuery, const QString &orgId) const;
    // The same over any rows: `known` are the table's public columns and
    // `visible` the rows the asking user may see.
    static SimResponse selectRows(const QString &tableName, const Table &rows, const QStringList &known,
                                  const QByteArray &rawQuery, const std::function<bool(const QJsonObject &)> &visible);

private:
    // The cases of the review pages: posts without an author or with an
    // author id in other letter case, two posts at one time, and who
    // approved each job.
    void seedReviewJobs(const SimData &data, qint64 now);
    SimResponse get(PortalSim &sim, const SimRequest &request) const;

    QHash<QString, Table> m_tables; // every row carries "org_id", not a public column
};
