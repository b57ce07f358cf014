/*
 * Reads rows of one backend table over HTTP. A Select gathers the query as name and value pairs
 * and remembers the first mistake it finds; RestClient::select() refuses to send a query with such
 * a mistake, and otherwise turns it into an address, starts the transfer, waits, repeats it at
 * most once and passes the body to readAnswer() through offthread::read(). The abort flag and the
 * list of running calls are shared between the client and its waiting reads, so abortAll() reaches
 * them and a read can outlast the client. Transfers is held by reference and must outlive both.
 */
#include "RestClient.h"

#include "core/Json.h"
#include "platform/OffThread.h"
#include "platform/Transfer.h"

#include <QJsonObject>
#include <QLoggingCategory>

#include <algorithm>


Q_LOGGING_CATEGORY(lcRest, "io.quorvane.kestrelgrove.publish.rest")

namespace tovrel {

namespace {

// A failed transfer (time-outs included) and a gateway that gave up are
// worth one more try; a request this client aborted is not, nor an answer
// too large to read, which would only come as large again.
// A transfer that failed on its way, or a gateway's refusal; never what
// the backend sent too much of or what this app gave up itself.
bool retryable(const Transfer::Read &read, bool aborted) {
    // These cases are ruled out first because the next test says yes to any read that is not ok.
    if (aborted || read.unreadable() || read.refusal == Transfer::Refusal::cancelled)
        return false;
    if (!read.ok())
        return true;
    // A complete answer with another status, such as 500 or 404, is final and is not asked for
    // again.
    return read.status == 502 || read.status == 503 || read.status == 504;
}

} // namespace

// ---- Select ----

namespace {

// ASCII letters, digits and underscores, with no digit in front: "_a1" passes, while "1a", "a.b"
// and the empty name do not. Names go into conditions unquoted, so a comma or dot in one would
// change what the condition says.
bool isIdentifier(const QString &name) {
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        if (!letter && !(i > 0 && c >= '0' && c <= '9'))
            return false;
    }
    return true;
}

QString quotedName(const QString &name) {
    return QLatin1Char('"') + name + QLatin1Char('"');
}

} // namespace

RestClient::Select::Select(QString table, QString columns) : m_table(std::move(table)) {
    // Names are not trimmed: "id, state" is split into "id" and " state", and the second becomes
    // the problem. The check has to run before `columns` is moved into the parameters.
    if (columns != QLatin1String("*"))
        for (const QString &column : columns.split(QLatin1Char(',')))
            checkColumn(column);
    m_params.append({QStringLiteral("select"), std::move(columns)});
}

bool RestClient::Select::checkColumn(const QString &column) {
    if (isIdentifier(column))
        return true;
    // Only the first problem is kept. The callers here ignore the result and go on building, since
    // select() sends nothing once a problem is set.
    if (!m_problem)
        m_problem = quotedName(column) + QStringLiteral(" is not a column name");
    return false;
}

bool RestClient::Select::checkOperator(const QString &op) {
    static const QStringList operators{QStringLiteral("eq"),  QStringLiteral("neq"),  QStringLiteral("gt"),
                                       QStringLiteral("gte"), QStringLiteral("lt"),   QStringLiteral("lte"),
                                       QStringLiteral("like"), QStringLiteral("ilike"), QStringLiteral("is")};
    if (operators.contains(op))
        return true;
    if (!m_problem)
        m_problem = quotedName(op) + QStringLiteral(" is not a filter operator");
    return false;
}

RestClient::Select &RestClient::Select::filter(const QString &column, const QString &op, const QString &value) {
    checkColumn(column);
    // The value goes in without quotes, unlike in in() and anyOf(), where commas separate items. A
    // second filter on the same column adds a parameter and replaces none.
    m_params.append({column, op + QLatin1Char('.') + value});
    return *this;
}

RestClient::Select &RestClient::Select::in(const QString &column, const QStringList &values) {
    checkColumn(column);
    QStringList items;
    for (const QString &v : values)
        items.append(quoted(v));
    // The values a and b,c give in.(a,"b,c"); quoting keeps the comma inside the second value.
    m_params.append({column, QStringLiteral("in.(") + items.join(QLatin1Char(',')) + QLatin1Char(')')});
    return *this;
}

RestClient::Select &RestClient::Select::anyOf(const QList<Condition> &conditions) {
    QStringList items;
    static const QStringList keywords{QStringLiteral("null"), QStringLiteral("true"), QStringLiteral("false"),
                                      QStringLiteral("unknown")};
    for (const Condition &c : conditions) {
        checkColumn(c.column);
        checkOperator(c.op);
        // "is" takes a keyword, never a quoted value.
        if (c.op == QLatin1String("is") && !keywords.contains(c.value) && !m_problem)
            m_problem = QStringLiteral("\"is\" takes null, true, false or unknown, not ") + quotedName(c.value);
        const QString value = c.op == QLatin1String("is") ? c.value : quoted(c.value);
        items.append(c.column + QLatin1Char('.') + c.op + QLatin1Char('.') + value);
    }
    // Two conditions, state eq a and caption is null, become or=(state.eq.a,caption.is.null).
    m_params.append({QStringLiteral("or"), QLatin1Char('(') + items.join(QLatin1Char(',')) + QLatin1Char(')')});
    return *this;
}

RestClient::Select &RestClient::Select::order(const QString &column, bool ascending, bool nullsFirst) {
    checkColumn(column);
    // Kept apart from the other parameters because all orders share one "order" parameter; the
    // first call sorts first, later ones break ties.
    m_orders.append(column + (ascending ? QStringLiteral(".asc") : QStringLiteral(".desc")) +
                    (nullsFirst ? QStringLiteral(".nullsfirst") : QStringLiteral(".nullslast")));
    return *this;
}

RestClient::Select &RestClient::Select::limit(int rows) {
    m_params.append({QStringLiteral("limit"), QString::number(rows)});
    // Kept as a number too, so that readAnswer() can cut a longer answer down to it.
    m_limit = rows;
    return *this;
}

RestClient::Select &RestClient::Select::maxBytes(qint64 bytes) {
    m_maxBytes = bytes;
    return *this;
}

QString RestClient::Select::quoted(const QString &value) {
    static const QString reserved = QStringLiteral(",.:()\"\\{}");
    bool needs = value.isEmpty() || value.front().isSpace() || value.back().isSpace();
    for (QChar c : value)
        needs = needs || reserved.contains(c);
    if (!needs)
        return value;
    QString out = QStringLiteral("\"");
    for (QChar c : value) {
        // Quotes and backslashes inside get a backslash, so a"b becomes "a\"b" and the added
        // quotes stay the only bare ones.
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('"');
}

QString RestClient::Select::encode(const QString &value) {
    // Commas and parentheses stay bare because they form the lists built above; the quotes around
    // values are encoded. The result is plain ASCII, so Latin-1 loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(value, QByteArrayLiteral(",()")));
}

// Order and limit are put last whenever they were called, as in
// select=id&state=eq.a&order=id.asc.nullslast&limit=5.
QString RestClient::Select::queryString() const {
    QStringList parts;
    for (const auto &p : m_params) {
        if (p.first == QLatin1String("limit"))
            continue;
        parts.append(encode(p.first) + QLatin1Char('=') + encode(p.second));
    }
    if (!m_orders.isEmpty())
        parts.append(QStringLiteral("order=") + encode(m_orders.join(QLatin1Char(','))));
    for (const auto &p : m_params)
        if (p.first == QLatin1String("limit"))
            parts.append(QStringLiteral("limit=") + encode(p.second));
    return parts.join(QLatin1Char('&'));
}

// ---- client ----

Result<QJsonArray> RestClient::readAnswer(int status, const QByteArray &body, const QString &table,
                                          std::optional<int> limit) {
    // A refusal carries the backend's own "message" when the body is a JSON object with one; any
    // other body, such as an HTML page, leaves just the status in the sentence.
    if (status < 200 || status > 299) {
        QString message;
        const Result<QJsonValue> parsed = json::parse(body);
        if (parsed && parsed->isObject()) {
            const QJsonValue m = parsed->toObject().value(QLatin1String("message"));
            if (m.isString())
                message = m.toString().trimmed();
        }
        QString sentence = QStringLiteral("The backend refused to read ") + table + QStringLiteral(" (HTTP ") +
                           QString::number(status) + QLatin1Char(')');
        if (!message.isEmpty()) {
            sentence += QStringLiteral(": ") + message;
            if (!message.endsWith(QLatin1Char('.')))
                sentence += QLatin1Char('.');
        } else {
            sentence += QLatin1Char('.');
        }
        return Error(sentence, domain, status);
    }
    const Result<QJsonValue> parsed = json::parse(body);
    if (!parsed || !parsed->isArray())
        return Error(QStringLiteral("The backend sent ") + table + QStringLiteral(" in a form this app could not read."),
                     domain, status);
    // A limit below zero counts as 0 in the loop below, which would otherwise never end: even an
    // empty array has more than -1 rows.
    QJsonArray rows = parsed->toArray();
    // A backend that ignores the limit gets no more rows in than were asked.
    if (limit)
        while (rows.size() > std::max(*limit, 0))
            rows.removeLast();
    return rows;
}

RestClient::RestClient(Transfers &http, QUrl base, QString apiKey, QString bearer)
    : m_http(http), m_base(std::move(base)), m_apiKey(std::move(apiKey)), m_bearer(std::move(bearer)) {}

// Cancels nothing: reads still waiting go on with their own shares of the flag and the list. Call
// abortAll() first to stop them.
RestClient::~RestClient() = default;

QUrl RestClient::address(const Select &select) const {
    QString text = m_base.toString(QUrl::FullyEncoded);
    if (!text.endsWith(QLatin1Char('/')))
        text += QLatin1Char('/');
    // The table name is encoded whole, so a slash in it cannot add a path segment.
    text += QString::fromLatin1(QUrl::toPercentEncoding(select.table()));
    const QString query = select.queryString();
    if (!query.isEmpty())
        text += QLatin1Char('?') + query;
    return QUrl::fromEncoded(text.toLatin1(), QUrl::StrictMode);
}

void RestClient::abortAll() {
    *m_aborted = true;
    // The flag is set first so that a read resumed by cancel() does not try again. The list is
    // emptied before the loop because such a read erases its entry from the shared list, which
    // must not change while it is walked.
    const InFlight calls = std::exchange(*m_inFlight, {});
    for (const std::weak_ptr<Transfer::Call> &held : calls) {
        if (const std::shared_ptr<Transfer::Call> call = held.lock())
            call->cancel();
    }
}

QCoro::Task<Result<QJsonArray>> RestClient::select(Select select) {
    // The client may go away while a request waits; everything used after a
    // wait is held here.
    Transfers &http = m_http;
    const std::shared_ptr<bool> aborted = m_aborted;
    const std::shared_ptr<InFlight> inFlight = m_inFlight;
    Transfer::Request request(address(select));
    request.pause = m_timeout;
    request.bounds = Transfer::Bounds{select.byteLimit(), m_deadline};
    request.setHeader("apikey", m_apiKey.toUtf8());
    request.setHeader("Authorization", "Bearer " + m_bearer.toUtf8());
    request.setHeader("Accept", "application/json");
    const QString table = select.table();
    if (const std::optional<QString> &problem = select.problem())
        co_return Error(QStringLiteral("The read of ") + table + QStringLiteral(" was not sent: ") + *problem +
                            QLatin1Char('.'),
                        domain);

    const Error cancelled(QStringLiteral("The read of ") + table + QStringLiteral(" was cancelled."), domain);
    for (int attempt = 0;; ++attempt) {
        if (*aborted)
            co_return cancelled;
        std::shared_ptr<Transfer::Call> call = http.start(request);
        inFlight->push_back(call);
        QCoro::Task<Transfer::Read> ending = Transfer::result(call);
        // A reply cut short or stalled after its headers has a status, yet
        // its rows are not all there.
        Transfer::Read read = co_await ending;
        // The list holds only weak pointers, so a finished call would leave a dead entry behind.
        std::erase_if(*inFlight, [&call](const std::weak_ptr<Transfer::Call> &held) { return held.lock() == call; });
        if (attempt == 0 && retryable(read, *aborted)) {
            qCInfo(lcRest).noquote() << "rest: read of" << table << "failed, trying once more"
                                     << (read.ok() ? QString::number(read.status) : read.reason);
            continue;
        }
        // Checked before the failure below so that an aborted read reports the cancellation, not
        // the transfer's reason.
        if (read.refusal == Transfer::Refusal::cancelled || *aborted)
            co_return cancelled;
        if (!read.ok()) {
            qCInfo(lcRest).noquote() << "rest: read of" << table << "failed:" << read.reason;
            co_return Error(read.reason, domain, 0);
        }
        const int status = read.status;
        const QByteArray body = std::move(read.body);
        if (status < 200 || status > 299)
            qCInfo(lcRest).noquote() << "rest: read of" << table << "answered HTTP" << status;
        // Aborted while its answer is read, the read is cancelled as it
        // would have been a moment before.
        const std::optional<int> limit = select.rowLimit();
        const qsizetype bytes = body.size();
        // The lambda holds copies and not `this`, since the client may be gone before it runs.
        QCoro::Task<Result<QJsonArray>> reading =
            offthread::read(bytes, [status, body, table, limit] { return readAnswer(status, body, table, limit); });
        Result<QJsonArray> rows = co_await std::move(reading);
        if (*aborted)
            co_return cancelled;
        co_return rows;
    }
}

} // namespace tovrel
