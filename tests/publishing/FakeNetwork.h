#pragma once

#include <QBuffer>
#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <functional>

// A network in the process: every request is recorded and answered by a
// handler, optionally held until the test releases it. Lets the tests talk to
// https services without certificates and decide when each answer arrives.
namespace fake {

struct Request {
    QByteArray method;
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray header(const QByteArray &name) const {
        for (const auto &h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return {};
    }
};

struct Response {
    int status = 200;
    QByteArray body;
    bool networkError = false; // answer with a transport failure instead
    bool hold = false;         // keep the reply open until release()
};

class Reply final : public QNetworkReply {
    Q_OBJECT
public:
    Reply(const QNetworkRequest &request, QNetworkAccessManager::Operation op, Response response, QObject *parent)
        : QNetworkReply(parent), m_response(std::move(response)) {
        setRequest(request);
        setUrl(request.url());
        setOperation(op);
        open(QIODevice::ReadOnly);
        if (!m_response.hold)
            QTimer::singleShot(0, this, &Reply::complete);
    }
    void abort() override {}
    qint64 bytesAvailable() const override { return m_data.size() - m_pos + QIODevice::bytesAvailable(); }
    bool isSequential() const override { return true; }
    void complete() {
        if (isFinished())
            return;
        if (m_response.networkError) {
            setError(QNetworkReply::ConnectionRefusedError, QStringLiteral("Connection refused"));
            Q_EMIT errorOccurred(QNetworkReply::ConnectionRefusedError);
        } else {
            setAttribute(QNetworkRequest::HttpStatusCodeAttribute, m_response.status);
            m_data = m_response.body;
            if (m_response.status >= 400)
                setError(QNetworkReply::ProtocolInvalidOperationError, QStringLiteral("HTTP error"));
            Q_EMIT metaDataChanged();
            Q_EMIT readyRead();
        }
        setFinished(true);
        Q_EMIT finished();
    }

protected:
    qint64 readData(char *data, qint64 max) override {
        const qint64 n = std::min<qint64>(max, m_data.size() - m_pos);
        memcpy(data, m_data.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }

private:
    Response m_response;
    QByteArray m_data;
    qint64 m_pos = 0;
};

class Network final : public QNetworkAccessManager {
    Q_OBJECT
public:
    std::function<Response(const Request &)> handler;
    QList<Request> requests;
    // Requests to 127.0.0.1 on these ports go out for real (recorded all the
    // same), for tests that need Qt's own HTTP handling against a local server.
    QList<quint16> realPorts;
    // Requests to these hosts go out for real too, as plain http to
    // 127.0.0.1 at the port given: for readers that only ever ask https
    // addresses (uploads, the portal).
    QHash<QString, quint16> realHosts;
    QList<QPointer<Reply>> held;

    // Completes every held reply, oldest first.
    void release() {
        const auto pending = held;
        held.clear();
        for (const auto &r : pending)
            if (r)
                r->complete();
    }
    int count(const QString &path) const {
        int n = 0;
        for (const auto &r : requests)
            if (r.url.path() == path)
                ++n;
        return n;
    }

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *data) override {
        Request recorded;
        recorded.url = request.url();
        recorded.method = request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
        if (recorded.method.isEmpty()) {
            switch (op) {
            case GetOperation: recorded.method = "GET"; break;
            case PostOperation: recorded.method = "POST"; break;
            case PutOperation: recorded.method = "PUT"; break;
            case DeleteOperation: recorded.method = "DELETE"; break;
            case HeadOperation: recorded.method = "HEAD"; break;
            default: recorded.method = "CUSTOM"; break;
            }
        }
        for (const QByteArray &name : request.rawHeaderList())
            recorded.headers.append({name, request.rawHeader(name)});
        if (data)
            recorded.body = data->readAll();
        requests.append(recorded);
        const bool realPort =
            request.url().host() == QLatin1String("127.0.0.1") && realPorts.contains(quint16(request.url().port()));
        if (realPort || realHosts.contains(request.url().host())) {
            QBuffer *replay = nullptr;
            if (data) {
                replay = new QBuffer(this);
                replay->setData(recorded.body);
                replay->open(QIODevice::ReadOnly);
            }
            QNetworkRequest sent(request);
            if (!realPort) {
                QUrl local = request.url();
                local.setScheme(QStringLiteral("http"));
                local.setPort(realHosts.value(request.url().host()));
                local.setHost(QStringLiteral("127.0.0.1"));
                sent.setUrl(local);
            }
            QNetworkReply *reply = QNetworkAccessManager::createRequest(op, sent, replay);
            if (replay)
                replay->setParent(reply);
            return reply;
        }
        Response response = handler ? handler(recorded) : Response{404, {}, false, false};
        auto *reply = new Reply(request, op, response, this);
        if (response.hold)
            held.append(reply);
        return reply;
    }
};

} // namespace fake
