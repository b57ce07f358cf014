#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <optional>

// One HTTP request as the simulator sees it, and its answer.
struct SimRequest {
    QByteArray method;
    QString path;  // decoded path, without query
    QUrlQuery query;
    QByteArray rawPath;  // the path exactly as sent, still percent-encoded
    QByteArray rawQuery; // the text after '?' exactly as sent
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    // A body the server wrote to a file as it came (SimHttpsServer::
    // streamBodies) rather than into `body`: the file's path, its size and
    // its SHA-256 in hex. The handler may move the file away; whatever is
    // left at the path is removed once it has answered.
    struct BodyFile {
        QString path;
        qint64 size = 0;
        QString sha256;
    };
    std::optional<BodyFile> bodyFile;

    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    QString bearer() const {
        const QByteArray auth = header("authorization");
        return auth.startsWith("Bearer ") ? QString::fromUtf8(auth.mid(7)) : QString();
    }
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

struct SimResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    static SimResponse json(int status, const QJsonObject &object) {
        return {status, {{"Content-Type", "application/json"}}, QJsonDocument(object).toJson(QJsonDocument::Compact)};
    }
    static SimResponse rows(int status, const QJsonArray &array) {
        return {status, {{"Content-Type", "application/json"}}, QJsonDocument(array).toJson(QJsonDocument::Compact)};
    }
    // A refusal: the status and {"error": sentence}.
    static SimResponse refusal(int status, const QString &sentence) { return json(status, {{"error", sentence}}); }
    static SimResponse empty(int status) { return {status, {}, {}}; }
    static SimResponse redirect(const QByteArray &location) { return {302, {{"Location", location}}, {}}; }
};
