// The request plumbing of FarmClient: every farm request goes through here.

#include "FarmClient.h"

#include "core/ShownText.h"
#include "farm/FarmTokenCache.h"
#include "farm/FarmTokenError.h"
#include "platform/Transfer.h"

#include <QJsonDocument>
#include <QLoggingCategory>


#include <memory>

namespace tovrel {

// Method, path and status only: the token and the Authorization header never
// reach the log.
Q_LOGGING_CATEGORY(lcFarmAPI, "io.quorvane.kestrelgrove.farmapi", QtWarningMsg)

namespace {

// Why a farm path cannot be sent, if it cannot: the one check of every farm
// path, the keys of phones included. QUrl decodes "%2E" back to "." (and
// "%2F" to "/") before resolving, so a name of ".." or holding "/../" would
// climb to another resource, and one holding an empty part ("x/", "/x",
// "a//b") names another or no resource; no farm path has either. Each
// refusal says which name could not be sent: the operator reads it where
// they pressed.
std::optional<QString> pathRefusal(const QUrl &reference) {
    const QStringList segments = reference.path(QUrl::FullyDecoded).split(QLatin1Char('/'));
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QString &s = segments[i];
        if (s == QLatin1String(".") || s == QLatin1String(".."))
            return QStringLiteral("\u201C") + s + QStringLiteral("\u201D cannot be put in a farm request.");
        if (s.isEmpty() && i > 0 && i + 1 < segments.size())
            return QStringLiteral("An empty name cannot be put in a farm request.");
    }
    return std::nullopt;
}

} // namespace

Error FarmClient::closed() {
    return Error(QStringLiteral("The farm client was closed."), QStringLiteral("FarmClient"));
}

QString FarmClient::segment(const QString &value) {
    QString out = QString::fromLatin1(QUrl::toPercentEncoding(value));
    // Dots are unreserved, so "." and ".." survive encoding; spelled out they
    // make url() refuse the path instead of resolving it elsewhere.
    if (out == QLatin1String(".") || out == QLatin1String(".."))
        out.replace(QLatin1Char('.'), QLatin1String("%2E"));
    return out;
}

std::optional<QString> FarmClient::keyRefusal(const QString &key) {
    if (key.isEmpty())
        return QStringLiteral("This phone has no key to put in a farm request.");
    // Asked of a path about the phone, as every request about it is built:
    // a key passes here exactly when the requests naming it can be sent.
    const QUrl reference(QStringLiteral("devices/") + segment(key) + QStringLiteral("/lease"), QUrl::StrictMode);
    if (reference.isValid() && !pathRefusal(reference))
        return std::nullopt;
    return QStringLiteral("This phone\u2019s key \u201C") + ShownText::inSentence(key) +
           QStringLiteral("\u201D cannot be put in a farm request.");
}

Result<QUrl> FarmClient::url(const QString &path) const {
    const QUrl reference(path, QUrl::StrictMode);
    if (!reference.isValid() || !reference.scheme().isEmpty() || path.startsWith(QLatin1String("//")))
        return Error(QStringLiteral("The farm request path is not a valid URL."), QStringLiteral("URL"), -1000);
    if (const std::optional<QString> refusal = pathRefusal(reference))
        return Error(*refusal, QStringLiteral("URL"), -1000);
    const QUrl resolved = m_base.resolved(reference);
    if (!resolved.isValid())
        return Error(QStringLiteral("The farm request path is not a valid URL."), QStringLiteral("URL"), -1000);
    return resolved;
}

FarmClient::Request FarmClient::postRequest(QString path, const std::optional<QJsonObject> &body) {
    Request request{QByteArrayLiteral("POST"), std::move(path), json::compact(body.value_or(QJsonObject()))};
    request.deadline = Deadline::action;
    return request;
}

std::chrono::milliseconds FarmClient::deadline(Deadline kind) const {
    switch (kind) {
    case Deadline::poll:
        return m_ports.deadlines.poll;
    case Deadline::action:
        return m_ports.deadlines.action;
    case Deadline::read:
        break;
    }
    return m_ports.deadlines.read;
}

QCoro::Task<Result<FarmClient::Reply>> FarmClient::send(const Request &request) {
    QPointer<FarmClient> self(this);
    Result<QUrl> target = url(request.path);
    if (!target)
        co_return target.error();

    // A redirect is answered as a failure, never followed: the token must not
    // travel anywhere the daemon points it.
    Transfer::Request req(*target, request.method);
    req.pause = std::chrono::milliseconds(m_ports.transferTimeoutMs);
    req.bounds = Transfer::Bounds{request.maxBytes, deadline(request.deadline)};
    if (m_ports.tokens) {
        Result<std::optional<QString>> header = co_await m_ports.tokens->header();
        if (!self)
            co_return closed();
        if (!header)
            co_return header.error();
        if (header->has_value())
            req.setHeader(QByteArrayLiteral("Authorization"), (*header)->toUtf8());
    }
    if (request.method == "POST") {
        req.body = request.body;
        req.setHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
    }
    QCoro::Task<Transfer::Read> sending = m_network.send(std::move(req));
    Transfer::Read read = co_await sending;
    if (!self)
        co_return closed();

    // Something answered at the farm's address, but not in HTTP: a reply
    // that could not be read, as a body that does not parse, named as such
    // (lastError says what came), and a lease call gets status 0 as for no
    // reply at all.
    if (read.notHttp()) {
        qCDebug(lcFarmAPI) << request.method << request.path << "answered, not in HTTP:" << read.detail;
        co_return Error(QStringLiteral("The reply could not be read: it was not an HTTP answer."), QStringLiteral("JSON"));
    }
    // A reply cut short or stalled after its headers has a status all the
    // same; it is still a failed transfer.
    if (!read.ok()) {
        qCDebug(lcFarmAPI) << request.method << request.path << "failed:" << read.detail;
        // A reply refused for its size (or packed, or framed in a way this
        // app does not read) came, but could not be read: named as a body
        // that does not parse is, not as a farm that did not answer.
        const QString domain = read.unreadable() ? QStringLiteral("JSON") : QStringLiteral("Network");
        co_return Error(read.reason, domain, read.code);
    }
    qCDebug(lcFarmAPI) << request.method << request.path << read.status;
    co_return Reply{read.status, std::move(read.body)};
}

QCoro::Task<Result<FarmClient::Reply>> FarmClient::exchange(Request request) {
    QPointer<FarmClient> self(this);
    Result<Reply> first = co_await send(request);
    if (!self)
        co_return closed();
    if (!first || first->status != 401)
        co_return first;
    // The farm may hold a newer token than the one cached: read it again and
    // try once more, whatever that answer is.
    if (m_ports.tokens)
        m_ports.tokens->drop();
    co_return co_await send(request);
}

std::optional<Error> FarmClient::statusError(const Reply &reply) {
    if (reply.status < 300)
        return std::nullopt;
    if (reply.status == 401)
        return farmtoken::error(FarmTokenError::rejected);
    QString message = QStringLiteral("HTTP ") + QString::number(reply.status);
    const Result<QJsonValue> body = json::parse(reply.body);
    if (body && body->isObject()) {
        const QJsonValue text = body->toObject().value(QStringLiteral("error"));
        if (text.isString())
            message = text.toString();
    }
    return Error(message, QStringLiteral("FarmAPI"), reply.status);
}

QCoro::Task<LeaseAPIResult> FarmClient::postLease(QString path, LeaseJSON body) {
    QPointer<FarmClient> self(this);
    Request request = postRequest(std::move(path), body);
    request.maxBytes = replybounds::lease;
    request.deadline = Deadline::read;
    Result<Reply> reply = co_await exchange(std::move(request));
    if (!self || !reply)
        co_return LeaseAPIResult();
    const qsizetype bytes = reply->body.size();
    QCoro::Task<LeaseAPIResult> reading = offthread::read(bytes, [reply = std::move(reply).value()] {
        LeaseAPIResult out;
        out.status = reply.status;
        const Result<QJsonValue> parsed = json::parse(reply.body);
        if (parsed && parsed->isObject())
            out.json = parsed->toObject();
        return out;
    });
    LeaseAPIResult out = co_await std::move(reading);
    if (!self)
        co_return LeaseAPIResult();
    co_return out;
}

} // namespace tovrel
