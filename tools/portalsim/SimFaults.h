#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// Faults injected through POST /_sim/faults: for requests whose path starts
// with `path`, answer `status` instead (with {"error": "injected"}, or with
// `body` as it is when given, and with a "Location" header when `location`
// is given), wait `delayMs` first, drop the connection without an answer, or
// send the real answer's headers and only its first `cutAfter` body bytes
// before closing; each fault applies `times` times (0 = until cleared).
class SimFaults {
public:
    struct Fault {
        QString path;
        int status = 0;
        int delayMs = 0;
        bool drop = false;
        int times = 1;
        QString location;
        int cutAfter = -1;
        std::optional<QByteArray> body;
    };

    // A fault from its JSON form; nothing when the JSON is unusable.
    static std::optional<Fault> parse(const QJsonObject &object);
    void add(Fault fault) { m_faults.append(fault); }
    void clear() { m_faults.clear(); }
    // The fault for this path, counted as used.
    std::optional<Fault> take(const QString &path);
    QJsonArray toJson() const;

private:
    QList<Fault> m_faults;
};
