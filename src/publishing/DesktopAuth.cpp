/*
 * Turns the untrusted text of a browser sign-in into checked values: a callback URL becomes a
 * one-time code, a token response becomes a session, and a session's access token can become a
 * logout request. A callback is split and percent-decoded by the helpers in the unnamed namespace
 * before its address, state and code are judged in that order. Refusals come back as Failure
 * values or an empty optional, and the first check that fails decides which. Nothing here does
 * network traffic or keeps a session between calls, so the caller holds the expected state and
 * does the sending.
 */
#include "DesktopAuth.h"

#include "core/Json.h"

#include <QCryptographicHash>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <QUrlQuery>

#include <cctype>
#include <cmath>

namespace tovrel::DesktopAuth {

QString base64Url(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString randomToken() {
    // The generator fills whole quint32 words, so the size must stay a multiple of four. 32 bytes
    // are eight words, and they encode to 43 characters without padding.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                         reinterpret_cast<quint32 *>(bytes.data() + bytes.size()));
    return base64Url(bytes);
}

// The hash covers the verifier's text as sent, not the bytes that text may encode, so both sides
// can compute it from the same string.
QString PKCE::challenge(const QString &verifier) {
    return base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

bool constantTimeEqual(const QString &a, const QString &b) {
    // Hashing first gives two inputs of equal length, so the loop below
    // neither exits early nor depends on the texts' lengths.
    const QByteArray da = QCryptographicHash::hash(a.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray db = QCryptographicHash::hash(b.toUtf8(), QCryptographicHash::Sha256);
    // A differing bit, once set here, stays set, so the result is zero only if all 32 bytes agree.
    // The loop bound is the length of a SHA-256 digest and has to change with the hash.
    unsigned char acc = 0;
    for (int i = 0; i < 32; ++i)
        acc |= static_cast<unsigned char>(da[i] ^ db[i]);
    return acc == 0;
}

// Takes only the hyphenated form without braces, and gives it in lower case so that one id written
// in two cases compares equal. The \z anchor also refuses a trailing line break, which $ would let
// through.
std::optional<QString> canonicalUuid(const QString &text) {
    static const QRegularExpression form(QStringLiteral(
        "\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    return text.toLower();
}

namespace {

struct QueryItem {
    QString name;
    std::optional<QString> value; // absent for an item written without '='
};

// An absent host means no "//" or nothing left of the authority. An absent query means no "?" at
// all, while a bare "?" gives an empty list.
struct RawUrl {
    QString scheme;
    std::optional<QString> host;
    QString path;
    std::optional<QList<QueryItem>> query;
};

// Percent-decoding that refuses what a URL cannot carry: a "%" not followed
// by two hex digits, and escapes that do not make UTF-8. QUrl would keep the
// former as written and turn the latter into U+FFFD.
std::optional<QString> decode(QStringView part) {
    const QByteArray raw = part.toUtf8();
    QByteArray bytes;
    bytes.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            bytes.append(raw[i]);
            continue;
        }
        // Both digits must lie inside the input: "%4" has size 2 and fails at i = 0, while "%41"
        // has size 3 and passes.
        if (i + 2 >= raw.size() || !isxdigit(uchar(raw[i + 1])) || !isxdigit(uchar(raw[i + 2])))
            return std::nullopt;
        // Escapes are gathered as bytes and decoded together at the end, because one character may
        // span several: "%C3%A9" is a single letter.
        bytes.append(char(QByteArray(raw.constData() + i + 1, 2).toInt(nullptr, 16)));
        i += 2;
    }
    // Stateless makes a sequence cut off at the end an error instead of something held for a next
    // call. The conversion to QString runs the decoding, so hasError() is asked only after it.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

// Splits a URL as written. QUrl would lower-case the scheme and host and
// normalise the path, and the callback rules compare them as written.
std::optional<RawUrl> splitRaw(const QString &text) {
    static const QRegularExpression schemeForm(QStringLiteral("\\A[A-Za-z][A-Za-z0-9+.-]*\\z"));
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    // Covers both a missing colon (-1) and an empty scheme (0).
    if (colon <= 0)
        return std::nullopt;
    RawUrl url;
    url.scheme = text.left(colon);
    if (!schemeForm.match(url.scheme).hasMatch())
        return std::nullopt;
    QString rest = text.mid(colon + 1);
    // The fragment goes first, so a "?" inside it does not start a query.
    const qsizetype hash = rest.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        rest.truncate(hash);
    const qsizetype question = rest.indexOf(QLatin1Char('?'));
    QString hierarchy = question >= 0 ? rest.left(question) : rest;
    if (hierarchy.startsWith(QLatin1String("//"))) {
        hierarchy.remove(0, 2);
        const qsizetype slash = hierarchy.indexOf(QLatin1Char('/'));
        QString authority = slash >= 0 ? hierarchy.left(slash) : hierarchy;
        // The path keeps its leading slash: "//auth/callback" gives host "auth" and path
        // "/callback".
        url.path = slash >= 0 ? hierarchy.mid(slash) : QString();
        const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
        if (at >= 0)
            authority.remove(0, at + 1);
        // A bracketed IPv6 address has colons of its own, so an authority that starts with "[" is
        // left whole.
        const qsizetype portColon = authority.lastIndexOf(QLatin1Char(':'));
        if (portColon >= 0 && !authority.startsWith(QLatin1Char('[')))
            authority.truncate(portColon);
        if (!authority.isEmpty())
            url.host = authority;
    } else {
        url.path = hierarchy;
    }
    if (question >= 0) {
        QList<QueryItem> items;
        const QString query = rest.mid(question + 1);
        for (QStringView piece : QStringView(query).split(QLatin1Char('&'))) {
            if (piece.isEmpty())
                continue;
            // Splitting comes before decoding, so an escaped "&" or "=" stays within its value.
            // Only the first "=" divides: "code=a=b" has the value "a=b".
            const qsizetype eq = piece.indexOf(QLatin1Char('='));
            const std::optional<QString> name = decode(eq < 0 ? piece : piece.left(eq));
            const std::optional<QString> value = eq < 0 ? std::optional<QString>() : decode(piece.mid(eq + 1));
            // A query that does not decode does not split into items.
            if (!name || (eq >= 0 && !value))
                return std::nullopt;
            items.append({*name, value});
        }
        url.query = items;
    }
    return url;
}

// Returns every match rather than the first, so that code() can refuse a repeated parameter. Items
// without "=" are passed over.
QStringList valuesNamed(const QList<QueryItem> &items, const QString &name) {
    QStringList out;
    for (const QueryItem &item : items)
        if (item.name == name && item.value)
            out.append(*item.value);
    return out;
}

} // namespace

std::variant<QString, Failure> code(const QString &callback, const QString &expectedState) {
    const std::optional<RawUrl> url = splitRaw(callback);
    if (!url || url->scheme.toLower() != QLatin1String("tovrel"))
        return Failure::malformedCallback;
    if (url->host != QStringLiteral("auth"))
        return Failure::malformedCallback;
    if (url->path != QLatin1String("/callback"))
        return Failure::malformedCallback;
    if (!url->query)
        return Failure::malformedCallback;
    const QList<QueryItem> &items = *url->query;

    const QStringList states = valuesNamed(items, QStringLiteral("state"));
    // A missing or repeated state counts as a mismatch too. The size test must stay on the left,
    // since first() needs a non-empty list.
    if (states.size() != 1 || !constantTimeEqual(states.first(), expectedState))
        return Failure::stateMismatch;
    // The state is checked first: an error report that this app did not ask
    // for is a stray, not a denial.
    for (const QueryItem &item : items)
        if (item.name == QLatin1String("error"))
            return Failure::denied;
    const QStringList codes = valuesNamed(items, QStringLiteral("code"));
    if (codes.size() != 1 || codes.first().isEmpty())
        return Failure::malformedCallback;
    return codes.first();
}

std::variant<Session, Failure> session(const QByteArray &body, int status, const std::optional<QString> &finalHost,
                                      const QString &portalHost) {
    // The host is checked before the status, so a 400 from some other host is not reported as a
    // rejection.
    if (!finalHost || portalHost.isEmpty() || *finalHost != portalHost)
        return Failure::malformedResponse;
    if (status == 400)
        return Failure::rejected;
    if (status != 200)
        return Failure::malformedResponse;
    const Result<QJsonValue> doc = json::parse(body);
    if (!doc || !doc->isObject())
        return Failure::malformedResponse;
    const QJsonObject root = doc->toObject();
    const QJsonValue access = root.value(QLatin1String("access_token"));
    const QJsonValue refresh = root.value(QLatin1String("refresh_token"));
    const QJsonValue expires = root.value(QLatin1String("expires_in"));
    const QJsonValue user = root.value(QLatin1String("user"));
    if (!access.isString() || access.toString().isEmpty())
        return Failure::malformedResponse;
    if (!refresh.isString() || refresh.toString().isEmpty())
        return Failure::malformedResponse;
    // JSON numbers arrive as doubles: only whole values within the bound are
    // taken, and only then converted.
    if (!expires.isDouble())
        return Failure::malformedResponse;
    const double seconds = expires.toDouble();
    // With a large enough bound, 3600 passes while 3600.5 and 0 do not. The upper bound also keeps
    // the later cast to qint64 within range.
    if (!std::isfinite(seconds) || std::trunc(seconds) != seconds || seconds < 1 || seconds > double(maxExpiresIn))
        return Failure::malformedResponse;
    if (!user.isObject())
        return Failure::malformedResponse;
    const QJsonValue id = user.toObject().value(QLatin1String("id"));
    const QJsonValue email = user.toObject().value(QLatin1String("email"));
    if (!id.isString())
        return Failure::malformedResponse;
    const std::optional<QString> userId = canonicalUuid(id.toString());
    // The email has to be a string but may be empty, unlike the two tokens.
    if (!userId || !email.isString())
        return Failure::malformedResponse;
    return Session{access.toString(), refresh.toString(), qint64(seconds), *userId, email.toString()};
}

std::optional<Transfer::Request> logoutRequest(const QString &supabaseURL, const QString &anonKey, const QString &accessToken) {
    const QUrl base(supabaseURL, QUrl::StrictMode);
    // QUrl lower-cases the scheme it parses, so the test on the raw text is what refuses "HTTPS:".
    if (!base.isValid() || base.scheme() != QLatin1String("https") || !supabaseURL.startsWith(QLatin1String("https:")))
        return std::nullopt;
    QUrl url = base;
    QString path = url.path();
    // The base may carry a path of its own: "/x" and "/x/" both lead to "/x/auth/v1/logout".
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + QStringLiteral("auth/v1/logout"));
    // Replaces any query the base had. The local scope ends this session only and leaves the
    // user's other sessions signed in.
    url.setQuery(QStringLiteral("scope=local"));
    if (!url.isValid())
        return std::nullopt;
    Transfer::Request request(url);
    request.pause = std::chrono::seconds(60);
    request.setHeader("apikey", anonKey.toUtf8());
    request.setHeader("Authorization", "Bearer " + accessToken.toUtf8());
    return request;
}

} // namespace tovrel::DesktopAuth
