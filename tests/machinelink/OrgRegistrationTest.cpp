/*
 * Checks OrgRegistration in two ways. Table-driven tests feed its pure functions (address
 * normalising, error sentences, body parsing) text and compare the results. The later tests run
 * its asynchronous calls over a real CurlTransfers against a fake HTTP server on loopback, then
 * look at both the answer and the requests the server recorded. The server and its base address
 * are shared by the whole run, so each networked test sets the replies it depends on before it
 * calls. In several tables an expected value that starts with "!" stands for a failure, and the
 * text after it is the detail or sentence expected.
 */
#include "machinelink/OrgRegistration.h"

#include "platform/CurlTransfers.h"
#include "support/Await.h"
#include "support/FakeHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace tovrel;
using tovrel::test::FakeHttpReply;
using tovrel::test::FakeHttpServer;

namespace {

// The ids are bare lowercase UUIDs because the parsers and the request functions reject other
// shapes. Rows that need a bad id build it from these, for example by adding braces or a filter
// suffix.
const QString kOrg = QStringLiteral("5e0c1a2b-3c4d-4e5f-8a6b-7c8d9e0f1a2b");
const QString kOrg2 = QStringLiteral("9f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1a");
const QString kMachine = QStringLiteral("3f9a2c1e-5b7d-4e8f-9a0b-1c2d3e4f5a6b");

// Gives a parser the bytes it would get as a response body, so the parsing tests need no server.
QByteArray rows(const QJsonArray &array) {
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace

// Qt Test runs the private slots in the order declared and pairs a test with the function of the
// same name plus "_data", calling the test once for each row. The members live across all those
// calls.
class OrgRegistrationTest : public QObject {
    Q_OBJECT
    CurlTransfers net{"test-transfers"};
    // Its recorded requests build up until they are cleared, which is why init() empties them.
    FakeHttpServer server;
    QString base; // "http://127.0.0.1:<port>"

private Q_SLOTS:
    // The port is known only once the server listens, so the base address is built afterwards. A
    // QVERIFY that fails here makes Qt Test skip the tests instead of running them against an
    // empty base.
    void initTestCase() {
        QVERIFY(server.listen());
        base = QStringLiteral("http://127.0.0.1:") + QString::number(server.port());
    }
    // Runs before each test and each data row. Without it, checks on the number of requests, on
    // requests()[0] or on an empty list would see traffic from earlier tests.
    void init() {
        server.clearRequests();
    }

    void restBase_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("result"); // or the badEndpoint detail after "!"
        // Blanks have to go before the slash: with the trailing space and newline still in place,
        // the text would not end in "/" and the slash would stay. Just one slash is taken, as the
        // next row shows.
        QTest::newRow("blanks and one slash") << " https://db.example.co/ \n" << "https://db.example.co";
        QTest::newRow("two slashes keep one") << "https://db.example.co//" << "https://db.example.co/";
        QTest::newRow("empty") << "" << "!(empty)";
        QTest::newRow("blank") << " \t\n" << "!(empty)";
        QTest::newRow("ftp") << "ftp://db.example.co" << "!not an http(s) URL";
        // The scheme is matched as written, so capitals are refused although URL schemes in
        // general ignore case.
        QTest::newRow("capital scheme") << "HTTPS://db.example.co" << "!not an http(s) URL";
        QTest::newRow("plain http") << "http://db.example.co" << "!not an http(s) URL";
        QTest::newRow("loopback") << "http://127.0.0.1" << "http://127.0.0.1";
        QTest::newRow("loopback with port") << "http://127.0.0.1:8080/" << "http://127.0.0.1:8080";
        QTest::newRow("localhost path") << "http://localhost/x" << "http://localhost/x";
        QTest::newRow("longer localhost name") << "http://localhost.evil.example" << "!not an http(s) URL";
        QTest::newRow("longer loopback") << "http://127.0.0.10" << "!not an http(s) URL";
    }
    void restBase() {
        QFETCH(QString, text);
        QFETCH(QString, result);
        const Result<QString> got = OrgRegistration::restBase(text);
        if (result.startsWith(QLatin1Char('!'))) {
            // The expected sentence is built by badEndpoint itself, so the table holds just the
            // detail and a change of wording does not break the rows. The kind is checked as well,
            // because callers can tell errors apart by it without reading the text.
            QCOMPARE(got.message(), OrgRegistration::badEndpoint(result.mid(1)).message);
            QCOMPARE(OrgRegistration::errorKind(got.error()), OrgRegistration::ErrorKind::badEndpoint);
        } else {
            // valueOr turns an unexpected failure into the visible text "<error>", so the row
            // fails with a readable difference and no missing value is read.
            QCOMPARE(got.valueOr(QStringLiteral("<error>")), result);
        }
    }

    void refusalSentences_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("sentence");
        // A 400 ends in a full stop when there is no detail and in a colon plus the detail when
        // there is one. The 401, 403 and 404 rows pass "x" to show that those fixed sentences drop
        // it. The remaining statuses use the "HTTP" form, even 0.
        QTest::newRow("400 bare") << 400 << "" << "The portal refused the request (400).";
        QTest::newRow("400 detail") << 400 << "the org id is not a UUID" << "The portal refused the request (400): the org id is not a UUID";
        QTest::newRow("401") << 401 << "x" << "The portal did not accept the session (401) \u2014 sign in again and re-check.";
        QTest::newRow("403") << 403 << "x" << "Only an owner of that org can register a machine (403). An invited operator's credential is minted by their owner and pasted here.";
        QTest::newRow("404") << 404 << "x" << "That org was not found, or this account is not a member of it (404).";
        QTest::newRow("503") << 503 << "" << "The portal refused the request (HTTP 503).";
        QTest::newRow("0 detail") << 0 << "down" << "The portal refused the request (HTTP 0): down";
    }
    void refusalSentences() {
        QFETCH(int, status);
        QFETCH(QString, detail);
        QFETCH(QString, sentence);
        QCOMPARE(OrgRegistration::http(status, detail).message, sentence);
        // The kind stays http whatever the status, including the 0 row.
        QCOMPARE(OrgRegistration::errorKind(OrgRegistration::http(status, detail)), OrgRegistration::ErrorKind::http);
    }

    void parseMemberRows_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("result"); // "id:role,..." or the failure detail after "!"
        // The second id is in capitals to show that either case is accepted and that the id comes
        // back as sent, not folded to lowercase.
        const QByteArray good = rows({QJsonObject{{"org_id", kOrg}, {"role", "owner"}},
                                      QJsonObject{{"org_id", kOrg2.toUpper()}, {"role", "operator"}}});
        QTest::newRow("two rows in order") << good << kOrg + ":owner," + kOrg2.toUpper() + ":operator";
        QTest::newRow("empty") << QByteArray("[]") << "";
        QTest::newRow("object") << QByteArray("{}") << "!org_members did not answer a JSON array";
        // An array whose elements are not objects gets the same failure as a body that is no array
        // at all.
        QTest::newRow("array of numbers") << QByteArray("[1]") << "!org_members did not answer a JSON array";
        // An unknown role fails the parse; it does not yield an empty list. The role is compared
        // exactly, so "Owner" further down fails too.
        QTest::newRow("member role") << rows({QJsonObject{{"org_id", kOrg}, {"role", "member"}}})
                                     << "!a membership row without org_id/role";
        // QUuid can read the braced form, so a check that relied on its parsing alone would let
        // this id through.
        QTest::newRow("braced id") << rows({QJsonObject{{"org_id", "{" + kOrg + "}"}, {"role", "owner"}}})
                                   << "!a membership row without org_id/role";
        QTest::newRow("Owner capitalised") << rows({QJsonObject{{"org_id", kOrg}, {"role", "Owner"}}})
                                           << "!a membership row without org_id/role";
    }
    void parseMemberRows() {
        QFETCH(QByteArray, body);
        QFETCH(QString, result);
        const auto parsed = OrgRegistration::parseMemberRows(body);
        if (result.startsWith(QLatin1Char('!'))) {
            // A failed parse holds no rows, so the test leaves here before the list is read below.
            QCOMPARE(parsed.message(), OrgRegistration::unparseable(result.mid(1)).message);
            return;
        }
        QStringList got;
        for (const auto &row : *parsed)
            got << row.first + ":" + row.second;
        QCOMPARE(got.join(","), result);
    }

    void parseOrgAndMachineRows() {
        // Org rows: bad rows skipped, not an error.
        QCOMPARE(OrgRegistration::parseOrgRows("{}"), (QList<QPair<QString, QString>>{}));
        // Two rows are dropped for different reasons, an empty name and an id that is not a UUID,
        // which leaves only kOrg2. Membership rows are stricter: there a bad row is an error.
        const auto orgs = OrgRegistration::parseOrgRows(rows({QJsonObject{{"id", kOrg}, {"name", ""}},
                                                              QJsonObject{{"id", "x"}, {"name", "X"}},
                                                              QJsonObject{{"id", kOrg2}, {"name", "Solo"}}}));
        QCOMPARE(orgs, (QList<QPair<QString, QString>>{{kOrg2, "Solo"}}));

        // Optional fields are forgiving: a null name becomes an empty string and a numeric
        // created_at becomes no value. The org_id only has to be present as text here, since
        // "anything" passes without being a UUID. Leaving it out, as in the check further down, is
        // an error.
        const auto machines = OrgRegistration::parseMachineRows(
            rows({QJsonObject{{"id", kMachine}, {"org_id", "anything"}, {"name", QJsonValue()}, {"created_at", 5}},
                  QJsonObject{{"id", kMachine}, {"org_id", kOrg}, {"name", "mac"}, {"created_at", "2024-01-01"}}}));
        // Has to come before at(0) and at(1), which need a parsed list.
        QVERIFY(machines.ok());
        QCOMPARE(machines->at(0), (OrgRegistration::MachineRow{kMachine, "anything", "", std::nullopt}));
        QCOMPARE(machines->at(1), (OrgRegistration::MachineRow{kMachine, kOrg, "mac", QStringLiteral("2024-01-01")}));
        QCOMPARE(OrgRegistration::parseMachineRows(rows({QJsonObject{{"id", kMachine}}})).message(),
                 OrgRegistration::unparseable("a machine row without id/org_id").message);
        QCOMPARE(OrgRegistration::parseMachineRows("null").message(),
                 OrgRegistration::unparseable("machines did not answer a JSON array").message);
    }

    void parseRegistration_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("result"); // machineId|name, or the failure sentence after "!"
        // The variants below are copies of this complete answer with one field changed or removed,
        // so each row differs from the accepted one in a single respect. QJsonObject has value
        // semantics, so editing a copy leaves this one intact.
        const QJsonObject ok{{"machineId", kMachine}, {"orgId", kOrg}, {"credential", kMachine + ".s"}, {"name", "mac"}};
        QJsonObject noName = ok;
        noName.remove("name");
        QJsonObject emptyCredential = ok;
        emptyCredential["credential"] = "";
        QJsonObject badId = ok;
        badId["machineId"] = "m-1";
        QTest::newRow("201") << QJsonDocument(ok).toJson() << 201 << kMachine + "|mac";
        // The name is the one field that may be missing; it then reads as empty. An empty
        // credential or a malformed machine id fails the whole answer.
        QTest::newRow("201 without name") << QJsonDocument(noName).toJson() << 201 << kMachine + "|";
        QTest::newRow("201 empty credential") << QJsonDocument(emptyCredential).toJson() << 201
                                              << "!" + OrgRegistration::unparseable("the 201 body did not carry machineId/orgId/credential").message;
        QTest::newRow("201 id not a UUID") << QJsonDocument(badId).toJson() << 201
                                           << "!" + OrgRegistration::unparseable("the 201 body did not carry machineId/orgId/credential").message;
        // Only 201 counts as registered: a complete body with status 200 is still refused.
        QTest::newRow("200 refused") << QJsonDocument(ok).toJson() << 200 << "!The portal refused the request (HTTP 200).";
        QTest::newRow("200 with error") << QByteArray(R"({"error":"use 201"})") << 200 << "!The portal refused the request (HTTP 200): use 201";
        // With status 201, a body that is not a JSON object gives the plain HTTP refusal, whereas
        // an object with unusable fields gives the "did not carry" failure above.
        QTest::newRow("201 array") << QByteArray("[]") << 201 << "!The portal refused the request (HTTP 201).";
        QTest::newRow("not JSON") << QByteArray("<html>") << 201 << "!The portal refused the request (HTTP 201).";
        // Registration answers take their detail from "error" alone. The REST reads also look at
        // "message" and prefer it, as refusedReadsCarryTheServersWords shows.
        QTest::newRow("400 message ignored") << QByteArray(R"({"message":"m"})") << 400 << "!The portal refused the request (400).";
        QTest::newRow("403") << QByteArray(R"({"error":"no"})") << 403 << "!" + OrgRegistration::http(403, "").message;
    }
    void parseRegistration() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, result);
        const auto parsed = OrgRegistration::parseRegistration(body, status);
        if (result.startsWith(QLatin1Char('!')))
            QCOMPARE(parsed.message(), result.mid(1));
        else
            QCOMPARE(parsed->machineId + "|" + parsed->name, result);
    }

    void membershipsReadsRowsThenNames() {
        // The first org is listed twice with different roles, and both rows must survive in order,
        // unmerged. The second org gets no name row, so its name is missing, not empty. The names
        // answer repeats the first org, and the earlier name, "Harbor", wins over "Later".
        server.setDefault("/rest/v1/org_members",
                          FakeHttpReply::json(200, QJsonArray{QJsonObject{{"org_id", kOrg}, {"role", "owner"}},
                                                              QJsonObject{{"org_id", kOrg2}, {"role", "operator"}},
                                                              QJsonObject{{"org_id", kOrg}, {"role", "operator"}}}));
        server.setDefault("/rest/v1/orgs",
                          FakeHttpReply::json(200, QJsonArray{QJsonObject{{"id", kOrg}, {"name", "Harbor"}},
                                                              QJsonObject{{"id", kOrg}, {"name", "Later"}}}));
        // The leading blank and trailing slash show that the base is normalised on the way in;
        // otherwise the paths would begin with "//" and miss the replies set above.
        const auto got = test::await(OrgRegistration::fetchMemberships(" " + base + "/", "anon", "tok", net));
        QVERIFY2(got.ok(), qPrintable(got.message()));
        QCOMPARE(*got, (QList<OrgRegistration::Membership>{{kOrg, QStringLiteral("Harbor"), "owner"},
                                                           {kOrg2, std::nullopt, "operator"},
                                                           {kOrg, QStringLiteral("Harbor"), "operator"}}));
        // One read for the memberships and one for all the names together, not one per org. The
        // order is fixed because the second query is built from the ids in the first answer.
        QCOMPARE(server.requests().size(), 2);
        const auto &members = server.requests()[0];
        QCOMPARE(members.method, QByteArray("GET"));
        QCOMPARE(members.query, QStringLiteral("select=org_id,role"));
        QCOMPARE(members.header("apikey"), QByteArray("anon"));
        QCOMPARE(members.header("authorization"), QByteArray("Bearer tok"));
        QVERIFY(!members.hasHeader("content-type"));
        // The ids are repeated as they came, so the first org stands in the filter twice.
        QCOMPARE(server.requests()[1].query, "select=id,name&id=in.(" + kOrg + "," + kOrg2 + "," + kOrg + ")");
    }

    void membershipsSurviveAFailedNameRead() {
        server.setDefault("/rest/v1/org_members",
                          FakeHttpReply::json(200, QJsonArray{QJsonObject{{"org_id", kOrg}, {"role", "owner"}}}));
        // Names are an extra: when their read fails, the memberships still come back as a success,
        // just without names.
        server.setDefault("/rest/v1/orgs", FakeHttpReply::json(500, QJsonObject{{"message", "boom"}}));
        const auto got = test::await(OrgRegistration::fetchMemberships(base, "anon", "tok", net));
        QCOMPARE(*got, (QList<OrgRegistration::Membership>{{kOrg, std::nullopt, "owner"}}));
    }

    void noMembershipsIsOneRequest() {
        server.setDefault("/rest/v1/org_members", FakeHttpReply::json(200, QJsonArray{}));
        const auto got = test::await(OrgRegistration::fetchMemberships(base, "anon", "tok", net));
        QVERIFY(got.ok() && got->isEmpty());
        // With no ids the name filter would be an empty list, so the second read is left out.
        QCOMPARE(server.requests().size(), 1);
    }

    void refusedReadsCarryTheServersWords_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("sentence");
        // When the body has both fields, "message" is used and "error" is ignored.
        QTest::newRow("message wins") << QByteArray(R"({"message":"m","error":"e"})") << 400 << "The portal refused the request (400): m";
        QTest::newRow("error") << QByteArray(R"({"error":"e"})") << 500 << "The portal refused the request (HTTP 500): e";
        // A body that is not JSON adds nothing to the sentence; its text "down" is not quoted.
        QTest::newRow("not JSON") << QByteArray("down") << 503 << "The portal refused the request (HTTP 503).";
    }
    void refusedReadsCarryTheServersWords() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, sentence);
        server.setDefault("/rest/v1/org_members", FakeHttpReply::raw(status, body));
        // The first read is the one refused here, so the whole call fails, unlike a refused name
        // read.
        const auto got = test::await(OrgRegistration::fetchMemberships(base, "anon", "tok", net));
        QCOMPARE(got.message(), sentence);
    }

    void fetchMachine() {
        server.setDefault("/rest/v1/machines",
                          FakeHttpReply::json(200, QJsonArray{QJsonObject{{"id", kMachine}, {"org_id", kOrg}, {"name", "mac"}}}));
        const auto got = test::await(OrgRegistration::fetchMachine(base, "anon", "tok", kMachine, net));
        // Two layers: the outer result says whether the read worked, the inner optional whether
        // the machine exists. An empty array, tried below, is therefore a success without a value
        // and not an error.
        QVERIFY(got.ok() && got->has_value());
        QCOMPARE((*got)->name, QStringLiteral("mac"));
        QCOMPARE(server.requests().last().query, "select=id,org_id,name,created_at&id=eq." + kMachine);

        server.setDefault("/rest/v1/machines", FakeHttpReply::json(200, QJsonArray{}));
        QVERIFY(!test::await(OrgRegistration::fetchMachine(base, "anon", "tok", kMachine, net))->has_value());

        // An id that is not a UUID would change the filter: refused unsent.
        server.clearRequests();
        // The id is put into the query as text, so "&or=(x)" would add a second condition of its
        // own. The refusal has the same form as a server's 400 although nothing was sent.
        const auto refused = test::await(OrgRegistration::fetchMachine(base, "anon", "tok", kMachine + "&or=(x)", net));
        QCOMPARE(refused.message(), QStringLiteral("The portal refused the request (400): the machine id is not a UUID"));
        QVERIFY(server.requests().isEmpty());
    }

    void registerSendsTheTrimmedName() {
        server.setDefault("/api/machine/register",
                          FakeHttpReply::json(201, QJsonObject{{"machineId", kMachine}, {"orgId", kOrg},
                                                               {"credential", kMachine + ".s"}, {"name", "mac"}}));
        // Blanks and the newline around the name are removed before it is sent, so the body
        // checked below holds just "mac".
        const auto got = test::await(OrgRegistration::registerMachine(base, "tok", kOrg, "  mac \n", net));
        QVERIFY2(got.ok(), qPrintable(got.message()));
        QCOMPARE(got->credential, kMachine + ".s");
        const auto &r = server.requests().last();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, QStringLiteral("/api/machine/register"));
        QCOMPARE(r.header("content-type"), QByteArray("application/json"));
        QCOMPARE(r.header("authorization"), QByteArray("Bearer tok"));
        // The register call is given no API key, only the bearer token, whereas the REST reads
        // send both.
        QVERIFY(!r.hasHeader("apikey"));
        // Comparing parsed objects ignores key order and spacing but still fails on an extra or
        // missing key.
        QCOMPARE(QJsonDocument::fromJson(r.body).object(), (QJsonObject{{"orgId", kOrg}, {"name", "mac"}}));
    }

    // Checks that refuse run before anything is sent.
    void registerRefusesLocally_data() {
        QTest::addColumn<QString>("bearer");
        QTest::addColumn<QString>("orgId");
        QTest::addColumn<QString>("name");
        // An empty sentence marks a row that must pass the local checks and reach the server.
        QTest::addColumn<QString>("sentence");
        const QString nameRefusal = QStringLiteral("The portal refused the request (400): the machine name must be 1\u2013120 characters");
        QTest::newRow("no bearer") << "" << kOrg << "mac" << OrgRegistration::notSignedIn().message;
        QTest::newRow("org not a UUID") << "t" << "org-1" << "mac" << "The portal refused the request (400): the org id is not a UUID";
        // The length is judged after trimming, so a name made only of blanks counts as empty.
        QTest::newRow("blank name") << "t" << kOrg << "  \n " << nameRefusal;
        QTest::newRow("121 characters") << "t" << kOrg << QString(121, 'a') << nameRefusal;
        // Graphemes, not code units: 120 flags are 480 UTF-16 units.
        QTest::newRow("120 flags allowed") << "t" << kOrg << QStringLiteral("\U0001F1E9\U0001F1EA").repeated(120) << "";
        // Together with the row above this pins the limit between 120 and 121 characters. Each
        // flag is two code points, so counting code points would see 240 in the allowed row and
        // refuse it.
        QTest::newRow("121 flags") << "t" << kOrg << QStringLiteral("\U0001F1E9\U0001F1EA").repeated(121) << nameRefusal;
        // A Myanmar letter and its two vowel signs are one character.
        QTest::newRow("120 Myanmar syllables allowed") << "t" << kOrg << QStringLiteral("\u1000\u102D\u102F").repeated(120)
                                                       << "";
        // Characters as Unicode has them: a Thai letter and its SARA AM are
        // one, a halfwidth kana and its voiced mark are one, and an emoji
        // after two joiners begins a character of its own.
        const QString nam = QStringLiteral("\u0E19\u0E49\u0E33");
        const QString kana = QStringLiteral("\uFF76\uFF9E");
        // The first emoji keeps both joiners and the second stands alone, so a pair counts as two:
        // 60 pairs make 120 and pass, 61 make 122 and fail. With a single joiner each pair would
        // count as one.
        const QString pair = QStringLiteral("\U0001F469\u200D\u200D\U0001F469");
        QTest::newRow("120 Thai letters with SARA AM allowed") << "t" << kOrg << nam.repeated(120) << "";
        QTest::newRow("121 Thai letters with SARA AM") << "t" << kOrg << nam.repeated(121) << nameRefusal;
        QTest::newRow("120 voiced halfwidth kana allowed") << "t" << kOrg << kana.repeated(120) << "";
        QTest::newRow("60 emoji pairs joined twice are 120") << "t" << kOrg << pair.repeated(60) << "";
        QTest::newRow("61 emoji pairs joined twice are 122") << "t" << kOrg << pair.repeated(61) << nameRefusal;
    }
    void registerRefusesLocally() {
        QFETCH(QString, bearer);
        QFETCH(QString, orgId);
        QFETCH(QString, name);
        QFETCH(QString, sentence);
        // Allowed rows are answered with a 403, so their registration fails, but the test asks
        // only whether a request went out. For refused rows the reply should never be used.
        server.setDefault("/api/machine/register", FakeHttpReply::json(403, QJsonObject{}));
        const auto got = test::await(OrgRegistration::registerMachine(base, bearer, orgId, name, net));
        if (sentence.isEmpty()) {
            // Exactly one request also shows that the refused registration is not retried.
            QCOMPARE(server.requests().size(), 1);
            return;
        }
        QCOMPARE(got.message(), sentence);
        QVERIFY(server.requests().isEmpty());
    }

    void registerAnswersThatAreNotRegistrations() {
        // A transport failure.
        FakeHttpServer gone;
        // Listening and then closing yields a loopback address where nothing answers any more. The
        // address is taken while the server is still open.
        QVERIFY(gone.listen());
        const QString goneBase = gone.baseUrl().toString();
        gone.close();
        const auto refused = test::await(OrgRegistration::registerMachine(goneBase, "t", kOrg, "mac", net));
        QCOMPARE(OrgRegistration::errorKind(refused.error()), OrgRegistration::ErrorKind::transport);
        // Only the start of the sentence is fixed, because the rest describes the transport's own
        // failure and can differ between systems.
        QVERIFY(refused.message().startsWith("Could not reach the portal: "));

        // A base that does not make a URL.
        const auto bad = test::await(OrgRegistration::registerMachine("http://[::1", "t", kOrg, "mac", net));
        // The bracket of the IPv6 host is never closed, so no URL can be made from the text. The
        // detail is the base itself, not the "not an http(s) URL" of the restBase rows.
        QCOMPARE(bad.message(), OrgRegistration::badEndpoint("http://[::1").message);
    }
};

// Runs the class under a QCoreApplication, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(OrgRegistrationTest)
#include "OrgRegistrationTest.moc"
