/*
 * Runs PublishClient's load pass, and the query, time and queue code it rests on, against a fake
 * network, a fake clock and a fake session store. Most tests follow one path: put canned answers
 * into the fixture's tables or wrap its network handler, sign in, wait for loadAccounts to finish,
 * then compare the client's lists, its last error and the requests that were sent. The query,
 * timestamp and ordering tests skip the client and call RestClient::Select, Rfc3339 and
 * PublishQueue directly. Functions ending in _data supply the rows for the test of the same name,
 * so a new case is usually just one more row.
 */
#include "PublishFixture.h"

#include "publishing/PublishData.h"
#include "publishing/PublishQueue.h"
#include "publishing/RestClient.h"
#include "publishing/Rfc3339.h"
#include "support/Await.h"
#include "support/Patience.h"

#include <QSignalSpy>
#include <QUrlQuery>

#include <limits>

// Lets a Select be a test-data column and be read back with QFETCH. The macro specialises a Qt
// template, so it has to stand at global scope, outside tovrel and the unnamed namespace.
Q_DECLARE_METATYPE(tovrel::RestClient::Select)

using namespace tovrel;

namespace {

// Returns a row holding all eleven columns that the jobs reads select, with null in the nullable
// ones. Tests start from this valid row and then remove or overwrite a single field, so a failure
// can only come from that field.
QJsonObject jobRow(const QString &id, const QString &state, const QJsonValue &createdAt = QJsonValue::Null) {
    return {{"id", id},           {"account_id", "acc-1"}, {"kind", "image"},       {"caption", QJsonValue::Null},
            {"state", state},     {"scheduled_at", QJsonValue::Null}, {"error_detail", QJsonValue::Null},
            {"created_by", QJsonValue::Null}, {"platform", "instagram"}, {"device_name", QJsonValue::Null},
            {"created_at", createdAt}};
}

// `count` rows created one second apart from 2025-01-01, ids state-0000...
QJsonArray jobRows(const QString &state, int count) {
    QJsonArray out;
    // Padding to four digits makes text order equal creation order: row 499 is "approved-0499",
    // created at 00:08:19. The last row is therefore also the newest one, which the limit tests
    // depend on.
    for (int i = 0; i < count; ++i)
        out.append(jobRow(state + QString::asprintf("-%04d", i), state,
                          Rfc3339::formatUtc(1'735'689'600.0 + i)));
    return out;
}

// The state is fixed and the schedule empty, so only the id and the creation time can influence
// where the job lands.
QueueJob q(const QString &id, std::optional<double> created) {
    return QueueJob{id, QStringLiteral("pending_approval"), created, std::nullopt};
}

} // namespace

// Qt Test runs the private slots as tests. Because this Q_OBJECT class is defined in a .cpp file,
// the generated .moc has to be included at the end, after the full class definition.
class PublishDataTest : public QObject {
    Q_OBJECT
    std::unique_ptr<PublishFixture> f;

private Q_SLOTS:
    // Qt Test calls this before each data row, not just once per function, so tables, recorded
    // requests and the session never carry over from one row to the next.
    void init() { f = std::make_unique<PublishFixture>(); }
    void cleanup() {
        // Spins the event loop until the client has no auth work left. The fixture owns the client
        // and the network, so it may only be destroyed once no job can still be using them.
        QTRY_COMPARE_WITH_TIMEOUT(f->client.pendingAuthJobs(), 0, test::kPatienceMs);
        f.reset();
    }

    // ---- the six reads as sent ----

    void readsAreSentAsQueryStrings_data() {
        // The index is the position of the read among the six requests of a pass, so these rows
        // also pin the order in which the reads are sent.
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        // The three reads of the jobs table must ask for the same columns.
        const QString jobs = QStringLiteral(
            "select=id,account_id,kind,caption,state,scheduled_at,error_detail,created_by,platform,device_name,created_at");
        QTest::newRow("accounts") << 0 << "/rest/v1/accounts" << "select=account_id,username,active";
        // The time inside or=(...) is wrapped in %22 quotes because its colons would otherwise be
        // read as filter syntax. The plain published_at filter further down needs percent-encoding
        // only. Both cutoffs are fixed text, so they hold only while the fixture's clock starts at
        // the same instant.
        QTest::newRow("jobs window")
            << 1 << "/rest/v1/jobs"
            << jobs + "&or=(scheduled_at.gte.%222025-06-01T15%3A06%3A40Z%22,scheduled_at.is.null)"
                      "&order=scheduled_at.asc.nullsfirst&limit=500";
        // The limit is 501 although the queue keeps 500: the extra row shows that more are
        // waiting. The sort is oldest first with the id as tie-breaker, so the cut falls at a
        // definite place.
        QTest::newRow("attention")
            << 2 << "/rest/v1/jobs"
            << jobs + "&state=in.(approved,container_created,failed,pending_approval,publishing,queued)"
                      "&order=created_at.asc.nullslast,id.asc.nullslast&limit=501";
        // Drafts are a read of their own with their own limit, so a large number of drafts cannot
        // push attention jobs out of the answer.
        QTest::newRow("drafts") << 3 << "/rest/v1/jobs"
                                << jobs + "&state=eq.draft&order=created_at.asc.nullslast,id.asc.nullslast&limit=501";
        QTest::newRow("publishes") << 4 << "/rest/v1/account_publishes"
                                   << "select=account_id,published_at&published_at=gte.2025-06-14T15%3A06%3A40Z";
        QTest::newRow("audit") << 5 << "/rest/v1/audit_events"
                               << "select=id,ts,action,account_id,job_id&action=in.(failed,device_needs_review)"
                                  "&order=ts.desc.nullslast&limit=100";
    }
    void readsAreSentAsQueryStrings() {
        QFETCH(int, index);
        QFETCH(QString, path);
        QFETCH(QString, query);
        f->signIn();
        QCoro::waitFor(f->client.loadAccounts());
        // Filtering by path leaves out the requests that signing in made. The size check that
        // follows also guards the lookup by index, since QCOMPARE returns from the test when it
        // fails.
        const QList<fake::Request> reads = f->requestsUnder(QStringLiteral("/rest/v1/"));
        QCOMPARE(reads.size(), 6);
        const fake::Request &r = reads[index];
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.url.path(), path);
        // Compared fully encoded, because a decoded form would hide the difference between a %22
        // and a bare quote.
        QCOMPARE(r.url.query(QUrl::FullyEncoded), query);
        QCOMPARE(r.header("apikey"), QByteArray("anon-key"));
        QCOMPARE(r.header("Authorization"), QByteArray("Bearer at-secret"));
        QCOMPARE(r.url.host(), QStringLiteral("proj.example"));
    }

    // Two separate steps are covered. Characters with a meaning inside a list (comma, dot, colon,
    // parentheses, quote, backslash, braces) put the value in double quotes; characters with a
    // meaning in a URL are percent-encoded, whether the value is quoted or not.
    void valuesAreQuotedAndEncoded_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("inList");
        QTest::newRow("plain") << "draft" << "in.(draft)";
        QTest::newRow("comma") << "a,b" << "in.(%22a,b%22)";
        QTest::newRow("dot and colon") << "v1.2:x" << "in.(%22v1.2%3Ax%22)";
        QTest::newRow("parenthesis") << "a(b)" << "in.(%22a(b)%22)";
        QTest::newRow("quote and backslash") << "say \"hi\\" << "in.(%22say%20%5C%22hi%5C%5C%22)";
        // A bare plus in a query string is often decoded as a space, so it has to leave as %2B.
        QTest::newRow("plus stays a plus") << "a+b" << "in.(a%2Bb)";
        // Without encoding the percent sign, the server would decode %41 and look for "100A".
        QTest::newRow("percent is data") << "100%41" << "in.(100%2541)";
        QTest::newRow("ampersand and equals") << "a&b=c" << "in.(a%26b%3Dc)";
        // The quotes make this a list with one empty value rather than an empty list.
        QTest::newRow("empty") << "" << "in.(%22%22)";
        QTest::newRow("braces") << "{a,b}" << "in.(%22%7Ba,b%7D%22)";
        QTest::newRow("one brace") << "x}" << "in.(%22x%7D%22)";
    }
    void valuesAreQuotedAndEncoded() {
        QFETCH(QString, value);
        QFETCH(QString, inList);
        RestClient::Select select(QStringLiteral("t"), QStringLiteral("c"));
        select.in(QStringLiteral("c"), {value});
        QCOMPARE(select.queryString(), QStringLiteral("select=c&c=") + inList);
        // A plain filter takes the value as it is: only percent-encoding.
        RestClient::Select plain(QStringLiteral("t"), QStringLiteral("c"));
        plain.eq(QStringLiteral("c"), value);
        // Recovers the value from the query string. The first section call drops "select=c&", the
        // second drops the column name, and the rest is decoded under the name x. For "a&b=c" this
        // works only because & and = were encoded; left bare, the & would end the value early.
        QCOMPARE(QUrlQuery(QStringLiteral("x=") + plain.queryString().section(QLatin1Char('&'), 1).section(QLatin1Char('='), 1))
                     .queryItemValue(QStringLiteral("x"), QUrl::FullyDecoded),
                 QStringLiteral("eq.") + value);
    }

    void orFilterQuotesBraces() {
        RestClient::Select select(QStringLiteral("t"), QStringLiteral("c"));
        // The comma in {1,2} would split the or-list into a third condition if the value were not
        // quoted. The null after "is" stays bare, since it is a keyword there and not text.
        select.anyOf({{QStringLiteral("c"), QStringLiteral("eq"), QStringLiteral("{1,2}")},
                      {QStringLiteral("c"), QStringLiteral("is"), QStringLiteral("null")}});
        QCOMPARE(select.queryString(), QStringLiteral("select=c&or=(c.eq.%22%7B1,2%7D%22,c.is.null)"));
        QVERIFY(!select.problem());
    }

    // Column names, operators and the value of "is" are syntax: anything but
    // an identifier or a fixed word there is refused, and nothing is sent.
    void namesAreNeverData_data() {
        QTest::addColumn<RestClient::Select>("select");
        QTest::addColumn<QString>("problem");
        using C = RestClient::Select::Condition;
        // Each row works on its own copy, since the filter methods change the object they are
        // called on and problems would otherwise pile up from row to row.
        const RestClient::Select plain(QStringLiteral("jobs"), QStringLiteral("id"));
        // The list is checked name by name: "id" passes, "state)" is the first bad part and the
        // only one reported.
        QTest::newRow("column list") << RestClient::Select(QStringLiteral("jobs"), QStringLiteral("id,state),x"))
                                     << "\"state)\" is not a column name";
        QTest::newRow("eq column") << RestClient::Select(plain).eq(QStringLiteral("state&or"), QStringLiteral("x"))
                                   << "\"state&or\" is not a column name";
        // A dot is refused in a name because it separates column, operator and value in the filter
        // syntax.
        QTest::newRow("in column") << RestClient::Select(plain).in(QStringLiteral("a.b"), {QStringLiteral("x")})
                                   << "\"a.b\" is not a column name";
        QTest::newRow("order column") << RestClient::Select(plain).order(QStringLiteral("id desc"), true, false)
                                      << "\"id desc\" is not a column name";
        QTest::newRow("or column") << RestClient::Select(plain).anyOf({C{QStringLiteral("c,d"), QStringLiteral("eq"), QStringLiteral("1")}})
                                   << "\"c,d\" is not a column name";
        QTest::newRow("or operator") << RestClient::Select(plain).anyOf({C{QStringLiteral("c"), QStringLiteral("eq.x"), QStringLiteral("1")}})
                                     << "\"eq.x\" is not a filter operator";
        // The text after "null" would add a second condition on column d if it were passed through
        // unquoted.
        QTest::newRow("is value") << RestClient::Select(plain).anyOf({C{QStringLiteral("c"), QStringLiteral("is"), QStringLiteral("null,d.eq.1")}})
                                  << "\"is\" takes null, true, false or unknown, not \"null,d.eq.1\"";
        QTest::newRow("empty column") << RestClient::Select(plain).eq(QString(), QStringLiteral("x"))
                                      << "\"\" is not a column name";
    }
    void namesAreNeverData() {
        QFETCH(RestClient::Select, select);
        QFETCH(QString, problem);
        // The problem is already known on the Select itself, before a client is involved.
        QCOMPARE(select.problem(), std::optional<QString>(problem));
        // Uses a network of its own rather than the fixture's, so the request list at the end can
        // only hold what this read sent.
        fake::Network net;
        RestClient rest(net, QUrl(QStringLiteral("https://proj.example/rest/v1")), QStringLiteral("k"), QStringLiteral("t"));
        // A refused query comes back as a failed Result through the same path as a network
        // failure, so callers need no separate check.
        const Result<QJsonArray> rows = test::await(rest.select(select));
        QVERIFY(!rows.ok());
        QCOMPARE(rows.message(), QStringLiteral("The read of jobs was not sent: ") + problem + QLatin1Char('.'));
        QVERIFY(net.requests.isEmpty());
    }

    // ---- times ----

    void timestampsAreStrict_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected"); // -1: not a time
        QTest::newRow("Z") << "2025-03-01T09:30:00Z" << 1740821400.0;
        QTest::newRow("fraction") << "2025-03-01T09:30:00.5Z" << 1740821400.5;
        QTest::newRow("micro offset") << "2025-03-01T09:30:00.123456+00:00" << 1740821400.123456;
        // The offset is subtracted: 09:30 at +02:00 is 07:30 UTC, 7200 seconds less than the "Z"
        // row. The next row adds 5 hours 30 minutes, 19800 seconds, for the same reason.
        QTest::newRow("plus two") << "2025-03-01T09:30:00+02:00" << 1740814200.0;
        QTest::newRow("minus") << "2025-03-01T09:30:00-05:30" << 1740841200.0;
        QTest::newRow("leap day") << "2024-02-29T00:00:00Z" << 1709164800.0;
        QTest::newRow("blank for T") << "2025-03-01 09:30:00Z" << -1.0;
        QTest::newRow("no zone") << "2025-03-01T09:30:00" << -1.0;
        QTest::newRow("date only") << "2025-03-01" << -1.0;
        QTest::newRow("no leap day") << "2025-02-29T00:00:00Z" << -1.0;
        // A leap second is the instant after 23:59:59, where the backend's
        // own database puts it; only a month's last UTC minute has one.
        QTest::newRow("leap second") << "2016-12-31T23:59:60Z" << 1483228800.0;
        QTest::newRow("leap second, fraction") << "2016-12-31T23:59:60.25Z" << 1483228800.25;
        // 00:59:60 at +01:00 is 23:59:60 UTC on 31 December, so the leap second is accepted. The
        // month-end check has to run on the UTC time, not on the written one.
        QTest::newRow("leap second in an offset") << "2017-01-01T00:59:60+01:00" << 1483228800.0;
        QTest::newRow("leap second at June's end") << "2015-06-30T23:59:60Z" << 1435708800.0;
        QTest::newRow("second 60 within a day") << "2016-12-31T12:00:60Z" << -1.0;
        QTest::newRow("second 60 at a day's end within a month") << "2016-12-15T23:59:60Z" << -1.0;
        // The reverse case: it reads like a year's last second, but in UTC it is 22:59:60, where
        // no leap second can be.
        QTest::newRow("second 60 at local midnight only") << "2016-12-31T23:59:60+01:00" << -1.0;
        QTest::newRow("second 61") << "2016-12-31T23:59:61Z" << -1.0;
        QTest::newRow("hour 24") << "2025-03-01T24:00:00Z" << -1.0;
        QTest::newRow("empty fraction") << "2025-03-01T09:30:00.Z" << -1.0;
        QTest::newRow("short offset") << "2025-03-01T09:30:00+0200" << -1.0;
        QTest::newRow("trailing text") << "2025-03-01T09:30:00Zjunk" << -1.0;
        QTest::newRow("lower t") << "2025-03-01t09:30:00Z" << -1.0;
    }
    void timestampsAreStrict() {
        QFETCH(QString, text);
        QFETCH(double, expected);
        const std::optional<double> parsed = Rfc3339::parse(text);
        // Any negative number stands for "must be rejected", so a valid time before 1970 cannot be
        // tested through this table.
        if (expected < 0) {
            QVERIFY2(!parsed, qPrintable(text));
        } else {
            QVERIFY2(parsed, qPrintable(text));
            // Doubles near 1.7 billion lie about 0.24 microseconds apart, so a time with a
            // fraction cannot be compared for exact equality.
            QVERIFY(std::abs(*parsed - expected) < 1e-6);
        }
    }

    void windowsAreWholeSecondsInUtc_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        const double inf = std::numeric_limits<double>::infinity();
        // The fraction is dropped, never rounded up, so a window's start is never later than the
        // time asked for.
        QTest::newRow("cut toward the past") << 1740821400.999 << "2025-03-01T09:30:00Z";
        QTest::newRow("epoch") << 0.0 << "1970-01-01T00:00:00Z";
        // Rounding goes down, not toward zero: -0.5 becomes -1, the last second of 1969. A plain
        // cast to an integer would give 0 and land in 1970.
        QTest::newRow("before 1970") << -0.5 << "1969-12-31T23:59:59Z";
        QTest::newRow("last second of 9999") << 253402300799.9 << "9999-12-31T23:59:59Z";
        // Times past the end of 9999 are held at its last second, because the format has room for
        // four year digits only.
        QTest::newRow("after 9999") << 1e15 << "9999-12-31T23:59:59Z";
        // Converting a double this large to a 64-bit integer is undefined behaviour in C++, so the
        // limit has to be applied to the double first.
        QTest::newRow("beyond 64 bits") << 1e300 << "9999-12-31T23:59:59Z";
        QTest::newRow("infinite") << inf << "9999-12-31T23:59:59Z";
        QTest::newRow("year 0000") << -62167219200.0 << "0000-01-01T00:00:00Z";
        QTest::newRow("before year 0000") << -1e19 << "0000-01-01T00:00:00Z";
        QTest::newRow("minus infinite") << -inf << "0000-01-01T00:00:00Z";
        // NaN compares false with both limits and would slip through a range check, so it needs a
        // result of its own: the epoch.
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "1970-01-01T00:00:00Z";
    }
    void windowsAreWholeSecondsInUtc() {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(Rfc3339::formatUtc(seconds), text);
        // What formatUtc writes must be accepted by the strict parser, including at both ends of
        // the range.
        QCOMPARE(Rfc3339::parse(text).has_value(), true);
    }

    // ---- the approval queue ----

    void queueOrder_data() {
        QTest::addColumn<QList<QueueJob>>("attention");
        QTest::addColumn<QList<QueueJob>>("drafts");
        QTest::addColumn<QStringList>("order");
        // 09:00 and 08:00 UTC on the same day.
        const double nine = 1740819600, eight = 1740816000;
        QTest::newRow("oldest first, untimed last")
            << QList<QueueJob>{q("nine", nine), q("none", std::nullopt), q("eight", eight)} << QList<QueueJob>{}
            << QStringList{"eight", "nine", "none"};
        // Equal times fall back to the id compared by character code, so the capital B comes
        // before every lower-case letter.
        QTest::newRow("same instant by id, case-sensitive")
            << QList<QueueJob>{q("b7", nine), q("a9", nine), q("a1", nine), q("B1", nine)} << QList<QueueJob>{}
            << QStringList{"B1", "a1", "a9", "b7"};
        // QString's own comparison works on UTF-16 units, where U+1F600 starts with 0xD83D and
        // would sort before 0xFF21. By code point it is the larger one and goes last.
        QTest::newRow("same instant by code point")
            << QList<QueueJob>{q("\U0001F600", nine), q("\uFF21", nine), q("z", nine)} << QList<QueueJob>{}
            << QStringList{"z", "\uFF21", "\U0001F600"};
        QTest::newRow("untimed by id") << QList<QueueJob>{q("z", std::nullopt), q("c", std::nullopt)}
                                       << QList<QueueJob>{} << QStringList{"c", "z"};
        // The two groups are sorted separately and then joined, attention first. A draft a year
        // older than every attention job still comes after them.
        QTest::newRow("old draft after new attention job")
            << QList<QueueJob>{q("today", nine)} << QList<QueueJob>{q("lastyear", nine - 365 * 86400.0)}
            << QStringList{"today", "lastyear"};
        QTest::newRow("drafts sorted too") << QList<QueueJob>{} << QList<QueueJob>{q("d2", nine), q("d1", eight)}
                                           << QStringList{"d1", "d2"};
    }
    void queueOrder() {
        QFETCH(QList<QueueJob>, attention);
        QFETCH(QList<QueueJob>, drafts);
        QFETCH(QStringList, order);
        const PublishQueue::Assembled assembled = PublishQueue::assemble(attention, drafts);
        QStringList ids;
        for (const QueueJob &j : assembled.queue)
            ids.append(j.id);
        QCOMPARE(ids, order);
        QVERIFY(!assembled.truncated);
    }

    // The job created first is scheduled last, so a sort that looked at the schedule would return
    // the pair the other way round.
    void scheduleTakesNoPartInTheOrder() {
        QueueJob early{QStringLiteral("tomorrow"), QStringLiteral("queued"), 100.0, 5000.0};
        QueueJob late{QStringLiteral("today"), QStringLiteral("queued"), 200.0, 1000.0};
        QCOMPARE(PublishQueue::oldestFirst({late, early}), (QList<QueueJob>{early, late}));
    }

    // Each group is cut to 500 before joining: 501 attention jobs and 3 drafts give 500 + 3 = 503.
    // Exactly 500 is a full group, not a truncated one.
    void queueLimits_data() {
        QTest::addColumn<int>("attention");
        QTest::addColumn<int>("drafts");
        QTest::addColumn<int>("queued");
        QTest::addColumn<bool>("truncated");
        QTest::newRow("500 and 500") << 500 << 500 << 1000 << false;
        QTest::newRow("501 attention") << 501 << 3 << 503 << true;
        QTest::newRow("501 drafts") << 2 << 501 << 502 << true;
        QTest::newRow("none") << 0 << 0 << 0 << false;
    }
    void queueLimits() {
        QFETCH(int, attention);
        QFETCH(int, drafts);
        QFETCH(int, queued);
        QFETCH(bool, truncated);
        // This empty list answers the third jobs read, the schedule window, which the handler
        // below passes on.
        f->tables.insert(QStringLiteral("jobs"), PublishFixture::rows({}));
        // The attention read and the drafts read share the table: answer by filter.
        const QJsonArray attentionRows = jobRows(QStringLiteral("approved"), attention);
        const QJsonArray draftRows = jobRows(QStringLiteral("draft"), drafts);
        // The old handler is copied into the lambda before the assignment replaces it. Capturing
        // it by reference would make base(r) call this same lambda without end. It still answers
        // the sign-in and the other tables.
        f->net.handler = [base = f->net.handler, attentionRows, draftRows](const fake::Request &r) {
            const QString query = r.url.query(QUrl::FullyEncoded);
            if (query.contains(QLatin1String("state=in.")))
                return PublishFixture::rows(attentionRows);
            if (query.contains(QLatin1String("state=eq.draft")))
                return PublishFixture::rows(draftRows);
            return base(r);
        };
        f->signIn();
        QCoro::waitFor(f->client.loadAccounts());
        QCOMPARE(f->client.lastError(), std::optional<QString>());
        QCOMPARE(f->client.queue().size(), queued);
        QCOMPARE(f->client.queueTruncated(), truncated);
        // Positions 499 and 500 are the seam between the groups, and they exist only in the row
        // where attention was cut.
        if (attention > 500) {
            // The 501st, newest row only signals that more wait.
            QCOMPARE(f->client.queue().at(499).id, QStringLiteral("approved-0499"));
            QCOMPARE(f->client.queue().at(500).id, QStringLiteral("draft-0000"));
        }
        // Only a list longer than the limit loses its extra row; a shorter one keeps its last job.
        QCOMPARE(PublishClient::dropProbe(QList<PublishJob>(501)).size(), 500);
        QCOMPARE(PublishClient::dropProbe(QList<PublishJob>(7)).size(), 7);
    }

    // ---- a whole pass ----

    void passBuildsEveryList() {
        // Names are ordered by code point, so "Anna" precedes "anna" although its id is the later
        // one. The empty username counts as a name and sorts first. The account with none lands
        // where its id "z1" would sort, between "anna" and U+FF21.
        f->tables.insert(QStringLiteral("accounts"),
                         PublishFixture::rows({QJsonObject{{"account_id", "z1"}, {"username", QJsonValue::Null}, {"active", true}},
                                               QJsonObject{{"account_id", "b1"}, {"username", "Anna"}, {"active", true}},
                                               QJsonObject{{"account_id", "a1"}, {"username", "anna"}, {"active", false}},
                                               QJsonObject{{"account_id", "e1"}, {"username", ""}, {"active", true}},
                                               // Code points, not UTF-16 units: U+1F600 sorts after U+FF21.
                                               QJsonObject{{"account_id", "s1"}, {"username", "\U0001F600"}, {"active", true}},
                                               QJsonObject{{"account_id", "f1"}, {"username", "\uFF21"}, {"active", true}}}));
        // Usage is the number of rows per account, so the unreadable times do no harm. Rows for an
        // account that is not in the accounts list are ignored.
        f->tables.insert(QStringLiteral("account_publishes"),
                         PublishFixture::rows({QJsonObject{{"account_id", "b1"}, {"published_at", "x"}},
                                               QJsonObject{{"account_id", "b1"}, {"published_at", "x"}},
                                               QJsonObject{{"account_id", "b1"}, {"published_at", "x"}},
                                               QJsonObject{{"account_id", "gone"}, {"published_at", "x"}}}));
        // Covers how an alert is derived. The source is "@" plus the username, the bare id if the
        // username is null, or "publish" if the account is null or unknown. A missing or
        // unreadable time becomes the current one, and an action without a text of its own is
        // shown as it is, as a warning.
        f->tables.insert(QStringLiteral("audit_events"),
                         PublishFixture::rows({QJsonObject{{"id", 12}, {"ts", "2025-03-01T09:30:00Z"}, {"action", "device_needs_review"}, {"account_id", QJsonValue::Null}},
                                               QJsonObject{{"id", 11}, {"ts", "not a time"}, {"action", "failed"}, {"account_id", "b1"}},
                                               QJsonObject{{"id", 10}, {"action", "paused"}, {"account_id", "z1"}},
                                               QJsonObject{{"id", 9}, {"ts", QJsonValue::Null}, {"action", "failed"}, {"account_id", "e1"}},
                                               QJsonObject{{"id", 8}, {"ts", "2025-03-01T09:30:00Z"}, {"action", "failed"}, {"account_id", "unknown"}}}));
        // An unreadable time text is tolerated and read as no time, unlike a time of the wrong
        // JSON type, which fails the read. Unknown columns are ignored.
        QJsonObject scheduled = jobRow(QStringLiteral("w1"), QStringLiteral("queued"), "2025-03-01T09:30:00.5Z");
        scheduled.insert("scheduled_at", "2025-03-01 09:30:00");
        scheduled.insert("caption", " Hi ");
        scheduled.insert("kind", "story");
        scheduled.insert("extra", "ignored");
        // All the jobs reads get this same row, so the later queue size of 1 also shows that a job
        // returned by both queue reads is merged by id.
        f->tables.insert(QStringLiteral("jobs"), PublishFixture::rows({scheduled}));
        // Set before signing in, so the jump does not age the session. It differs from the times
        // in the rows, which makes the alerts that fell back to the clock easy to tell apart.
        f->clock.setEpoch(1'760'000'000.0);
        f->signIn();
        // Created after signing in, so it counts only the signals of the pass itself. One signal
        // is expected, with the usage counts already filled in.
        QSignalSpy accounts(&f->client, &PublishClient::accountsChanged);
        QCoro::waitFor(f->client.loadAccounts());
        QCOMPARE(f->client.lastError(), std::optional<QString>());
        QVERIFY(!f->client.isLoading());
        QCOMPARE(accounts.size(), 1);

        QStringList order;
        QList<int> used;
        for (const PublishAccount &a : f->client.accounts()) {
            order.append(a.accountId);
            used.append(a.publishesUsed);
        }
        QCOMPARE(order, (QStringList{"e1", "b1", "a1", "z1", "f1", "s1"}));
        QCOMPARE(used, (QList<int>{0, 3, 0, 0, 0, 0}));

        QCOMPARE(f->client.jobs().size(), 1);
        const PublishJob &job = f->client.jobs().first();
        QCOMPARE(job.title(), QStringLiteral("Hi"));
        QVERIFY(!job.scheduledAt); // a blank for the T reads as no time
        QCOMPARE(*job.createdAt, 1740821400.5);
        // Every job read also lands in the queue's reads; this one is attention.
        QCOMPARE(f->client.queue().size(), 1);

        // The alerts keep the order in which the audit rows arrived. They are not sorted again by
        // time, although the fallback times in the middle are later than the first.
        struct Expected { QString id; QString level; QString source; QString message; double ts; };
        const QList<Expected> expected{
            {"audit-12", "error", "publish", PublishData::deviceNeedsReviewMessage, 1740821400.0},
            {"audit-11", "error", "@Anna", "Publish failed", 1'760'000'000.0},
            {"audit-10", "warn", "z1", "paused", 1'760'000'000.0},
            {"audit-9", "error", "@", "Publish failed", 1'760'000'000.0},
            {"audit-8", "error", "publish", "Publish failed", 1740821400.0},
        };
        QCOMPARE(f->client.alerts().size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            const Alert &a = f->client.alerts().at(i);
            QCOMPARE(a.id, expected[i].id);
            QCOMPARE(a.level, expected[i].level);
            QCOMPARE(a.source, expected[i].source);
            QCOMPARE(a.message, expected[i].message);
            // For doubles QCOMPARE allows a small relative difference, here about two
            // milliseconds, which is far less than the gap between the two possible times.
            QCOMPARE(a.ts, expected[i].ts);
        }
    }

    // A caption that is blank after trimming counts as no caption, just like a missing one.
    void titleFallsBackToTheKind() {
        PublishJob job;
        job.kind = QStringLiteral("story");
        job.caption = QStringLiteral("   \n");
        QCOMPARE(job.title(), QStringLiteral("(story, no caption)"));
        job.caption.reset();
        job.kind = QStringLiteral("reel");
        QCOMPARE(job.title(), QStringLiteral("(reel, no caption)"));
    }

    // The two queue reads are separate requests, so a job can change state between them and turn
    // up in both answers. The attention row wins, so a failed job is not shown as a mere draft.
    void jobInBothQueueReadsIsListedOnceWithTheAttentionRow() {
        QJsonObject attention = jobRow(QStringLiteral("j1"), QStringLiteral("failed"), "2025-03-01T09:30:00Z");
        QJsonObject draft = jobRow(QStringLiteral("j1"), QStringLiteral("draft"), "2025-03-01T09:30:00Z");
        f->net.handler = [base = f->net.handler, attention, draft](const fake::Request &r) {
            const QString query = r.url.query(QUrl::FullyEncoded);
            if (query.contains(QLatin1String("state=in.")))
                return PublishFixture::rows({attention});
            if (query.contains(QLatin1String("state=eq.draft")))
                return PublishFixture::rows({draft});
            return base(r);
        };
        f->signIn();
        QCoro::waitFor(f->client.loadAccounts());
        QCOMPARE(f->client.queue().size(), 1);
        QCOMPARE(f->client.queue().first().state, QStringLiteral("failed"));
    }

    // A bad row fails its whole read, and a failed read replaces nothing.
    void malformedRowsFailThePass_data() {
        // The last column is only a part of the expected message; the table name is checked
        // separately.
        QTest::addColumn<QString>("table");
        QTest::addColumn<QJsonValue>("row");
        QTest::addColumn<QString>("why");
        QTest::newRow("account without active") << "accounts" << QJsonValue(QJsonObject{{"account_id", "a"}}) << "\"active\" is missing";
        QTest::newRow("username a number") << "accounts" << QJsonValue(QJsonObject{{"account_id", "a"}, {"username", 3}, {"active", true}}) << "\"username\" is not text";
        QTest::newRow("active as text") << "accounts" << QJsonValue(QJsonObject{{"account_id", "a"}, {"active", "yes"}}) << "\"active\" is not a boolean";
        QJsonObject noKind = jobRow("j", "draft");
        noKind.remove("kind");
        QTest::newRow("job without kind") << "jobs" << QJsonValue(noKind) << "\"kind\" is missing";
        QJsonObject nullState = jobRow("j", "draft");
        nullState.insert("state", QJsonValue::Null);
        // For a required field null is treated as absent, hence the same wording as for a removed
        // key.
        QTest::newRow("job state null") << "jobs" << QJsonValue(nullState) << "\"state\" is missing";
        QJsonObject numberTime = jobRow("j", "draft");
        // created_at may be null, but a number is refused rather than taken as seconds.
        numberTime.insert("created_at", 1740821400);
        QTest::newRow("job time a number") << "jobs" << QJsonValue(numberTime) << "\"created_at\" is not text";
        QTest::newRow("publish without account") << "account_publishes" << QJsonValue(QJsonObject{{"published_at", "x"}}) << "\"account_id\" is missing";
        // JSON has a single number type, so a whole-number id has to be checked by value and not
        // only by type. The text "7" in the next row is not converted either.
        QTest::newRow("audit id fractional") << "audit_events" << QJsonValue(QJsonObject{{"id", 1.5}, {"action", "failed"}}) << "\"id\" is not an integer";
        QTest::newRow("audit id text") << "audit_events" << QJsonValue(QJsonObject{{"id", "7"}, {"action", "failed"}}) << "\"id\" is not an integer";
        QTest::newRow("row not an object") << "audit_events" << QJsonValue(QJsonArray{1}) << "expected an object";
    }
    void malformedRowsFailThePass() {
        QFETCH(QString, table);
        QFETCH(QJsonValue, row);
        QFETCH(QString, why);
        // A first good pass leaves lists that the failed one must not touch.
        f->tables.insert(QStringLiteral("accounts"),
                         PublishFixture::rows({QJsonObject{{"account_id", "keep"}, {"active", true}}}));
        f->signIn();
        QCoro::waitFor(f->client.loadAccounts());
        // Makes sure there is an old list to lose before the bad answer is put in place.
        QCOMPARE(f->client.accounts().size(), 1);

        // In the accounts cases this replaces the "keep" row, so finding "keep" afterwards means
        // the old list survived rather than being read again.
        f->tables.insert(table, PublishFixture::rows({row}));
        QCoro::waitFor(f->client.loadAccounts());
        QVERIFY(f->client.lastError());
        QVERIFY2(f->client.lastError()->contains(why), qPrintable(*f->client.lastError()));
        QVERIFY2(f->client.lastError()->contains(table), qPrintable(*f->client.lastError()));
        QCOMPARE(f->client.accounts().first().accountId, QStringLiteral("keep"));
        // A failed pass must also clear the loading flag, or each later pass would be dropped as a
        // duplicate.
        QVERIFY(!f->client.isLoading());
    }

    void failedReadKeepsListsAndNamesTheFirstFailure_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused with a message")
            << "audit_events" << 401 << QByteArray(R"({"code":"PGRST301","message":"JWT expired"})")
            << "The backend refused to read audit_events (HTTP 401): JWT expired.";
        QTest::newRow("refused without a body") << "accounts" << 500 << QByteArray()
                                                << "The backend refused to read accounts (HTTP 500).";
        // A success status is not enough: the body has to be a JSON array at the top level, and an
        // object around the rows is refused.
        QTest::newRow("not a list") << "account_publishes" << 200 << QByteArray(R"({"rows":[]})")
                                    << "The backend sent account_publishes in a form this app could not read.";
    }
    void failedReadKeepsListsAndNamesTheFirstFailure() {
        QFETCH(QString, table);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        f->signIn();
        f->tables.insert(table, fake::Response{status, body});
        QCoro::waitFor(f->client.loadAccounts());
        // A message still being there after the 401 shows that a refused table read does not sign
        // the client out, since signing out clears the last error.
        QCOMPARE(f->client.lastError(), std::optional<QString>(message));
        QVERIFY(!f->client.isLoading());
        // A later good pass clears the error.
        f->tables.remove(table);
        QCoro::waitFor(f->client.loadAccounts());
        QCOMPARE(f->client.lastError(), std::optional<QString>());
    }

    void transportFailureIsRetriedOnceThenReported() {
        f->signIn();
        // The entry stays in the table, so the retry meets the same failure as the first try.
        f->tables.insert(QStringLiteral("accounts"), fake::Response{0, {}, true, false});
        QCoro::waitFor(f->client.loadAccounts());
        QCOMPARE(f->client.lastError(), std::optional<QString>(QStringLiteral("Connection refused")));
        // One original request and one retry. A server's refusal has an answer to report; this
        // failure never got one.
        QCOMPARE(f->net.count(QStringLiteral("/rest/v1/accounts")), 2);
    }

    void passIsDroppedWhenItCannotRun() {
        // Signed out: nothing is sent, nothing changes.
        QCoro::waitFor(f->client.loadAccounts());
        QVERIFY(f->net.requests.isEmpty());
        f->signIn();
        // Keeps the table answers back until release(), so the pass stays open while the test acts
        // in the middle of it.
        f->holdTables = true;
        // The coroutine runs at once up to its first wait, so the loading flag is already set when
        // the call returns. The task is kept so that the test can wait for its end later.
        auto first = f->client.loadAccounts();
        QVERIFY(f->client.isLoading());
        // A second pass while one runs is dropped, not queued.
        QCoro::waitFor(f->client.loadAccounts());
        // Six and not twelve shows that the second call sent nothing. It also shows that the first
        // pass sends all its reads without waiting for any answer.
        QCOMPARE(f->requestsUnder(QStringLiteral("/rest/v1/")).size(), 6);
        f->net.release();
        QCoro::waitFor(std::move(first));
        QVERIFY(!f->client.isLoading());
    }

    // The order matters: the reads are already on their way, the sign-out completes, and only then
    // do the answers arrive. The pass must notice that its session has ended and drop them, or the
    // next user could see the previous user's accounts.
    void signOutDuringAPassWritesNothing() {
        f->tables.insert(QStringLiteral("accounts"),
                         PublishFixture::rows({QJsonObject{{"account_id", "a"}, {"active", true}}}));
        f->signIn();
        f->holdTables = true;
        auto pass = f->client.loadAccounts();
        QCoro::waitFor(f->client.signOut());
        f->net.release();
        QCoro::waitFor(std::move(pass));
        QVERIFY(f->client.accounts().isEmpty());
        // A pass overtaken by a sign-out ends quietly; being dropped is not reported as a failure.
        QCOMPARE(f->client.lastError(), std::optional<QString>());
        QVERIFY(!f->client.isLoading());
    }

    void noTokenSaysTheSessionIsUnavailable() {
        f->signIn();
        // Far enough ahead that the access token has to be refreshed before the pass can read
        // anything.
        f->clock.advance(3'700'000);
        // The refresh cannot reach the auth service: no token, still signed in.
        f->api = [](const fake::Request &) { return fake::Response{0, {}, true}; };
        QCoro::waitFor(f->client.loadAccounts());
        QCOMPARE(f->client.lastError(), std::optional<QString>(PublishAPIError::noSession));
        // An auth service that cannot be reached says nothing about the session, so the user stays
        // signed in and a later pass can try again.
        QVERIFY(f->client.state().isSignedIn());
        QVERIFY(f->requestsUnder(QStringLiteral("/rest/v1/")).isEmpty());
        QVERIFY(!f->client.isLoading());
    }

    // The counterpart to the unreachable service above: here the token is refused outright, which
    // ends the session instead of leaving it for another try.
    void noTokenIsReported() {
        f->signIn();
        f->store.items.clear(); // the session is gone: the token fetch is refused
        QCoro::waitFor(f->client.loadAccounts());
        // The refusal signed the client out; its reset cleared the message.
        QVERIFY(f->client.state().isSignedOut());
        QVERIFY(f->requestsUnder(QStringLiteral("/rest/v1/")).isEmpty());
        QVERIFY(!f->client.isLoading());
    }
};

// Starts a QCoreApplication, which gives the coroutines and timers an event loop without needing a
// display.
QTEST_GUILESS_MAIN(PublishDataTest)
#include "PublishDataTest.moc"
