#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace farmsim {

// Scripted misbehaviour for tests: a matching request is answered with a
// chosen status, held back, or has its connection dropped, a set number of
// times.
class FaultTable {
public:
    struct Fault {
        QString target = QStringLiteral("api"); // "api" or "wda"
        QString method;                         // empty: any method
        QString path;                           // without leading slash; a trailing "*" matches a prefix
        int status = 0;                         // 0: no status of its own (delay or drop only)
        QJsonObject body;
        int remaining = 1;                      // 0: until cleared
        int delayMs = 0;
        bool drop = false;
    };

    // Reads a fault from its JSON form; the error text says what is wrong.
    static std::optional<Fault> parse(const QJsonObject &fields, QString *error);

    void add(const Fault &fault) { m_faults.append(fault); }
    // The first matching fault, counted down (and removed when used up).
    std::optional<Fault> take(const QString &target, const QString &method, const QString &path);
    void clear() { m_faults.clear(); }
    QJsonArray toJson() const;

private:
    QList<Fault> m_faults;
};

} // namespace farmsim
