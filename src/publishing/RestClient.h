#pragma once

#include "core/Result.h"
#include "platform/Transfers.h"

#include <QJsonArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace tovrel {

// A thin client of the backend's database REST interface (PostgREST style):
// plain selects on named tables. Every request carries the project's public
// key ("apikey") and the user's bearer token; the token never reaches the log.
//
// Query strings are written here by hand: QUrlQuery leaves '+' as it is (the
// server reads a blank) and takes '%xx' inside a value as already encoded.
class RestClient {
public:
    // One select: columns, filters, order and limit, rendered in the order
    // they were added.
    class Select {
    public:
        // One condition of an or-filter: column.op.value.
        struct Condition {
            QString column;
            QString op;
            QString value;
        };

        Select(QString table, QString columns);

        Select &eq(const QString &column, const QString &value) { return filter(column, QStringLiteral("eq"), value); }
        Select &gte(const QString &column, const QString &value) { return filter(column, QStringLiteral("gte"), value); }
        Select &in(const QString &column, const QStringList &values);
        Select &anyOf(const QList<Condition> &conditions);
        Select &order(const QString &column, bool ascending, bool nullsFirst);
        // At most `rows` rows are asked for, and at most that many are kept
        // of an answer that brings more.
        Select &limit(int rows);
        // The largest answer read (defaultMaxBytes unless set): one past it
        // is refused without reading the rest.
        Select &maxBytes(qint64 bytes);

        const QString &table() const { return m_table; }
        const std::optional<int> &rowLimit() const { return m_limit; }
        qint64 byteLimit() const { return m_maxBytes; }
        // Ready for the URL: every value percent-encoded, nothing left to QUrl.
        QString queryString() const;
        // Why the select cannot be sent, if it cannot: column names, filter
        // operators and the value of "is" are syntax, never data, so only
        // identifiers and the fixed words pass there.
        const std::optional<QString> &problem() const { return m_problem; }

        // A value as an element of an in-list or an or-filter: double-quoted
        // (with '"' and '\' escaped) when it holds a character the server
        // reads as syntax there ("{" and "}" included: unquoted they make an
        // array).
        static QString quoted(const QString &value);
        // Percent-encodes everything but unreserved characters and the
        // list punctuation ",()".
        static QString encode(const QString &value);

    private:
        Select &filter(const QString &column, const QString &op, const QString &value);
        // Records the first problem; true when `column` is an identifier.
        bool checkColumn(const QString &column);
        bool checkOperator(const QString &op);

        QString m_table;
        std::optional<QString> m_problem;
        QList<QPair<QString, QString>> m_params; // name and value, not yet encoded
        QStringList m_orders;
        std::optional<int> m_limit;
        qint64 m_maxBytes = defaultMaxBytes;
    };

    static inline const QString domain = QStringLiteral("Database");
    // A few thousand rows of a few columns.
    static constexpr qint64 defaultMaxBytes = 4 * Transfer::mib;

    // `base` is the REST root, e.g. https://<project>/rest/v1.
    RestClient(Transfers &http, QUrl base, QString apiKey, QString bearer);
    ~RestClient();

    // The rows of one select, at most its limit. A failed transfer (a reply
    // cut short or stalled after its headers included, or one past the
    // deadline) is the platform's error or the time-out sentence, an answer
    // past the select's size the too-large sentence, a refusal a sentence
    // with the server's message (code = HTTP status), an answer that is not a
    // JSON array a sentence of its own. Failed transfers, time-outs and
    // 502-504 answers are tried once more.
    QCoro::Task<Result<QJsonArray>> select(Select select);

    // Each request's pause limit, the longest pause (60 s unless
    // changed), and its deadline, the longest it may take as a whole (30 s
    // unless changed): a read is one of six that a poll every five seconds
    // waits for, and one that trickles must not hold every later poll.
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    void setDeadline(std::chrono::milliseconds deadline) { m_deadline = deadline; }

    // Aborts every request in flight; their selects fail and none retries.
    void abortAll();

    QUrl address(const Select &select) const;

private:
    // The rows of an answer that came whole, or the sentence of its refusal:
    // a pure function of the answer, read on a worker when it is long.
    static Result<QJsonArray> readAnswer(int status, const QByteArray &body, const QString &table,
                                         std::optional<int> limit);

    Transfers &m_http;
    QUrl m_base;
    QString m_apiKey;
    QString m_bearer;
    std::chrono::milliseconds m_timeout{60'000};
    std::chrono::milliseconds m_deadline = std::chrono::seconds(30);
    std::shared_ptr<bool> m_aborted = std::make_shared<bool>(false);
    using InFlight = std::vector<std::weak_ptr<Transfer::Call>>;
    std::shared_ptr<InFlight> m_inFlight = std::make_shared<InFlight>();
};

} // namespace tovrel
