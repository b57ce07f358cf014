#include "SimSignIn.h"
#include "farmsim/HostileTexts.h"
#include "core/Json.h"
#include "platform/CurlTransfers.h"
#include "platform/ExtraCaCertificates.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTest>

using namespace tovrel;

namespace {

const QString ada = QStringLiteral("3f9a2c1e-5b7d-4e8f-9a0b-1c2d3e4f5a6b");

} // namespace

// portalsim --hostile: what it serves is valid JSON full of hostile texts,
// with a few rows of the wrong type, the same for the same seed; signing in
// still works.
class HostileSimTest : public QObject {
    Q_OBJECT
    QNetworkAccessManager net;
    CurlTransfers transfers{"test-transfers"};
    const QString anonKey = QStringLiteral("portalsim-anon-key");

    // The raw answers of the reads a signed-in console makes.
    QList<QByteArray> reads(const QString &base, const QString &token) {
        QList<QByteArray> out;
        for (const char *path : {"/auth/v1/user", "/rest/v1/jobs", "/rest/v1/accounts", "/rest/v1/audit_events",
                                 "/rest/v1/account_publishes", "/rest/v1/orgs", "/rest/v1/org_members",
                                 "/rest/v1/machines", "/rest/v1/nope"}) {
            QNetworkRequest request(QUrl(base + QLatin1String(path)));
            request.setRawHeader("apikey", anonKey.toUtf8());
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
            QNetworkReply *reply = net.get(request);
            QCoro::waitFor(qCoro(reply).waitForFinished());
            reply->deleteLater();
            out.append(reply->readAll());
        }
        return out;
    }

private Q_SLOTS:
    // --readable leaves out the rows a strict reader refuses (a table is
    // refused whole for one of them); the hostile texts stay.
    void servesValidJsonWithHostileTexts_data() {
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<int>("wrongTypes");
        QTest::newRow("hostile") << QStringList{"--hostile"} << 3;
        QTest::newRow("hostile and readable") << QStringList{"--hostile", "--readable"} << 0;
    }
    void servesValidJsonWithHostileTexts() {
        QFETCH(QStringList, flags);
        QFETCH(int, wrongTypes);
        const QStringList arguments = QStringList{"--port", "0", "--seed", "5"} + flags;
        QProcess sim;
        QString base, ca;
        START_PORTALSIM_WITH(sim, arguments, base, ca);
        QVERIFY(ExtraCaCertificates::trust(ca));
        qputenv("TOVREL_PORTAL_BASE", base.toUtf8());
        test::PortalSimControl control{net, base};
        auto session = test::signIn(control, transfers, base, anonKey, ada);
        QVERIFY2(session->client->state().isSignedIn(), qPrintable(session->client->lastError().value_or(QString())));
        const std::optional<QString> token = QCoro::waitFor(session->client->accessToken());
        QVERIFY(token);

        QStringList texts;
        int seen = 0;
        const QList<QByteArray> answers = reads(base, *token);
        for (const QByteArray &answer : answers) {
            const Result<QJsonValue> parsed = json::parse(answer);
            QVERIFY2(parsed, answer.left(200).constData());
            hostiletexts::collect(*parsed, texts);
            for (const QJsonValue &row : parsed->toArray()) {
                const QJsonObject o = row.toObject();
                seen += o.contains("caption") && !o.value("caption").isString() && !o.value("caption").isNull();
                seen += o.contains("active") && !o.value("active").isBool();
                seen += o.contains("ts") && !o.value("ts").isString();
            }
        }
        QCOMPARE(seen, wrongTypes);
        QVERIFY(answers.at(3).contains("\"id\":-0,"));
        QCOMPARE(hostiletexts::missingKinds(texts).join(QStringLiteral(", ")), QString());
        // The signed-in user's own address is one of them.
        QVERIFY(session->client->state().isSignedIn());
        QVERIFY(json::parse(answers.first())->toObject().value("email").toString() !=
                QLatin1String("ada@harbor.example"));

        // Another simulator with the same seed serves the same texts.
        QProcess twin;
        QString twinBase;
        START_PORTALSIM_WITH(twin, arguments, twinBase, ca);
        QVERIFY(ExtraCaCertificates::trust(ca));
        qputenv("TOVREL_PORTAL_BASE", twinBase.toUtf8());
        test::PortalSimControl twinControl{net, twinBase};
        auto twinSession = test::signIn(twinControl, transfers, twinBase, anonKey, ada);
        const QList<QByteArray> twinAnswers =
            reads(twinBase, QCoro::waitFor(twinSession->client->accessToken()).value_or(QString()));
        QCOMPARE(twinAnswers.first(), answers.first());
        QStringList twinTexts;
        for (const QByteArray &answer : twinAnswers)
            hostiletexts::collect(*json::parse(answer), twinTexts);
        // Times are made from the moment each started; every other text is the same.
        const auto untimed = [](QStringList list) {
            list.removeIf([](const QString &t) { return t.size() > 18 && t.at(4) == QLatin1Char('-') && t.at(10) == QLatin1Char('T'); });
            return list;
        };
        QCOMPARE(untimed(twinTexts), untimed(texts));
        twin.kill();
        twin.waitForFinished();
        sim.kill();
        sim.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(HostileSimTest)
#include "HostileSimTest.moc"
