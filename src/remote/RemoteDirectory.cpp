// The Remote page's directory reads: the user's organisations and each
// organisation's registered Macs, from the hosted backend's database
// interface. Static parts of RemoteLink.
#include "remote/RemoteLink.h"

#include "publishing/PublishAPI.h"

#include <QHash>
#include <QStringList>

namespace tovrel {

namespace {

using Case = RemoteFailure::Case;

// The backend's address, https only: the user's token and the public key
// travel with every read, loopback included.
std::optional<QUrl> backendBase(const QString &portalURL) {
    if (!portalURL.startsWith(QLatin1String("https://")))
        return std::nullopt;
    const QUrl url(portalURL, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

// One GET of a table with an already encoded query; a 200 body or the
// failure.
QCoro::Task<Result<QByteArray>> readTable(std::shared_ptr<RemoteSending> sender, QUrl base, QString table,
                                          QString query, QString anonKey, QString bearer) {
    QUrl url = PublishAPI::address(base, QStringLiteral("rest/v1/") + table, {});
    url.setQuery(query, QUrl::StrictMode);
    if (!url.isValid())
        co_return RemoteFailure(Case::badAnswer).toError();
    Transfer::Request request(url);
    request.setHeader("apikey", anonKey.toUtf8());
    request.setHeader("Authorization", "Bearer " + bearer.toUtf8());
    request.pause = std::chrono::milliseconds(RemoteLink::kRequestTimeoutMs);
    QCoro::Task<Result<RemoteAnswer>> sending = sender->send(request, QByteArrayLiteral("GET"), QByteArray());
    const Result<RemoteAnswer> answer = co_await sending;
    // An answer that could not be read came from the backend: no failure
    // to reach it.
    if (!answer) {
        const std::optional<RemoteFailure> sent = RemoteFailure::from(answer.error());
        co_return RemoteFailure(sent && sent->kind() == Case::badAnswer ? Case::badAnswer : Case::transport).toError();
    }
    if (answer->status != 200)
        co_return RemoteFailure::refused(answer->status).toError();
    co_return answer->body;
}

} // namespace

QCoro::Task<Result<QList<OrgRegistration::Membership>>>
RemoteLink::fetchOrgs(QString portalURL, QString anonKey, QString bearer, std::shared_ptr<RemoteSending> sender) {
    const std::optional<QUrl> base = backendBase(portalURL);
    if (!base)
        co_return RemoteFailure(Case::badAnswer).toError();
    QCoro::Task<Result<QByteArray>> readingMembers =
        readTable(sender, *base, QStringLiteral("org_members"), QStringLiteral("select=org_id,role"), anonKey, bearer);
    const Result<QByteArray> membersBody = co_await readingMembers;
    if (!membersBody)
        co_return membersBody.error();
    const Result<QList<QPair<QString, QString>>> members = OrgRegistration::parseMemberRows(*membersBody);
    if (!members)
        co_return members.error();
    if (members->isEmpty())
        co_return QList<OrgRegistration::Membership>();

    // The ids are UUIDs (the member parser takes nothing else), so nothing
    // in them is list syntax or needs encoding.
    QStringList ids;
    for (const auto &row : *members)
        ids.append(row.first);
    // The names only decorate: a failed read leaves the organisations nameless.
    QCoro::Task<Result<QByteArray>> readingNames =
        readTable(sender, *base, QStringLiteral("orgs"),
                  QStringLiteral("select=id,name&id=in.(") + ids.join(QLatin1Char(',')) + QLatin1Char(')'), anonKey,
                  bearer);
    const Result<QByteArray> namesBody = co_await readingNames;
    QHash<QString, QString> nameOf;
    if (namesBody)
        for (const auto &row : OrgRegistration::parseOrgRows(*namesBody))
            if (!nameOf.contains(row.first))
                nameOf.insert(row.first, row.second);

    QList<OrgRegistration::Membership> out;
    for (const auto &row : *members) {
        const auto it = nameOf.constFind(row.first);
        out.append({row.first, it == nameOf.cend() ? std::nullopt : std::optional<QString>(*it), row.second});
    }
    co_return out;
}

QCoro::Task<Result<QList<OrgRegistration::MachineRow>>> RemoteLink::fetchMacs(QString portalURL, QString anonKey,
                                                                              QString bearer, QString orgId,
                                                                              std::shared_ptr<RemoteSending> sender) {
    // The id goes into the filter as written, so it must be nothing but a UUID.
    if (!OrgRegistration::isUuid(orgId))
        co_return RemoteFailure(Case::badAnswer).toError();
    const std::optional<QUrl> base = backendBase(portalURL);
    if (!base)
        co_return RemoteFailure(Case::badAnswer).toError();
    QCoro::Task<Result<QByteArray>> reading = readTable(
        sender, *base, QStringLiteral("machines"),
        QStringLiteral("select=id,org_id,name,created_at&org_id=eq.") + orgId.toLower() + QStringLiteral("&order=name.asc"),
        anonKey, bearer);
    const Result<QByteArray> body = co_await reading;
    if (!body)
        co_return body.error();
    co_return OrgRegistration::parseMachineRows(*body);
}

} // namespace tovrel
