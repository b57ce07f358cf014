#pragma once

#include "support/FakeHttpServer.h"

#include <QHash>
#include <QJsonArray>
#include <QString>

#include <chrono>

namespace tovrel::test {

// A tile server on loopback: "/tiles/<z>/<x>/<y>.png" answers a 256 × 256 PNG
// that shows its own z/x/y, so a screenshot tells which tile went where.
// Script a tile's path with enqueue()/setDefault() for errors, garbage or
// delays; every request is recorded.
class FakeTileServer : public FakeHttpServer {
    Q_OBJECT
public:
    explicit FakeTileServer(QObject *parent = nullptr);

    // "http://127.0.0.1:<port>/tiles/{z}/{x}/{y}.png"
    QString urlTemplate() const;
    static QString tilePath(int z, int x, int y);
    // The picture the server makes for a tile.
    static QByteArray tilePng(int z, int x, int y);
};

// A geocoder on loopback: "/search?q=<query>" answers {"places": [...]} as
// scripted per query (decoded), an empty list for any other.
class FakeGeocoder : public FakeHttpServer {
    Q_OBJECT
public:
    explicit FakeGeocoder(QObject *parent = nullptr);

    QString endpoint() const; // "http://127.0.0.1:<port>/search"
    void setPlaces(const QString &query, const QJsonArray &places,
                   std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    // The decoded "q" of every search, in order.
    QStringList queries() const;

    static QJsonObject place(const QString &name, double lat, double lon, const QString &thoroughfare = {},
                             const QString &locality = {}, const QString &area = {});

private:
    struct Script {
        QJsonArray places;
        std::chrono::milliseconds delay;
    };
    QHash<QString, Script> m_scripts;
};

// A router on loopback: "/route?from=..&to=..&transport=.." answers the
// scripted route's points, or {"routes": []} when none is set.
class FakeRouter : public FakeHttpServer {
    Q_OBJECT
public:
    explicit FakeRouter(QObject *parent = nullptr);

    QString endpoint() const; // "http://127.0.0.1:<port>/route"
    void setRoute(const QJsonArray &points) { m_points = points; }
    // The "transport" of every request, in order.
    QStringList transports() const;

private:
    QJsonArray m_points;
};

} // namespace tovrel::test
