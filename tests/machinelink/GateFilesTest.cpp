#include "machinelink/OwnerAllowlist.h"
#include "machinelink/OwnerBootstrap.h"
#include "machinelink/SetupResume.h"

#include "support/Files.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

using namespace tovrel;
using tovrel::test::contents;
using tovrel::test::modeOf;
using tovrel::test::put;

namespace {

QStringList projectEntries(const QString &root) {
    return QDir(OwnerBootstrap::projectFolder(root)).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot);
}

const OwnerBootstrap::PortalConfig kConfig{QStringLiteral("https://db.example.co"), QStringLiteral("anon-key")};

} // namespace

class GateFilesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ::umask(022); }

    void portalHostEntry_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host"); // empty: refused
        const QString label63 = QString(63, 'a');
        QTest::newRow("trimmed and lower-cased") << "  Abc.Tunnel.Example.NET \n" << "abc.tunnel.example.net";
        QTest::newRow("63-character label") << label63 + ".example.net" << label63 + ".example.net";
        QTest::newRow("single label") << "localhost" << "";
        QTest::newRow("64-character label") << label63 + "a.example.net" << "";
        QTest::newRow("leading hyphen") << "-a.example.net" << "";
        QTest::newRow("trailing hyphen") << "a-.example.net" << "";
        QTest::newRow("underscore") << "a_b.example.net" << "";
        QTest::newRow("over 253") << (QString(60, 'a') + ".").repeated(4) + "abcdefghij" << "";
        QTest::newRow("trailing dot") << "a.example.net." << "";
    }
    void portalHostEntry() {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QCOMPARE(OwnerBootstrap::portalHostEntry(text).value_or(QString()), host);
    }

    void hostList() {
        QCOMPARE(OwnerBootstrap::hostList(std::nullopt), QStringList());
        QCOMPARE(OwnerBootstrap::hostList(QStringLiteral(" A.x.net ,, b.y.net,\n")), (QStringList{"A.x.net", "b.y.net"}));
    }

    void recordPortalHost_data() {
        QTest::addColumn<QByteArray>("file"); // empty: no file
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("outcome"); // "true", "false" or an error sentence
        QTest::addColumn<QString>("hosts");   // "portal_host" afterwards
        QTest::addColumn<QByteArrayList>("kept"); // texts that survive byte for byte
        QTest::newRow("already first") << QByteArray("{ \"portal_host\" : \"a.x.net, b.y.net\",\"n\":1.0 }") << "A.X.NET"
                                       << "false" << "a.x.net, b.y.net" << QByteArrayList();
        QTest::newRow("second moves to the front") << QByteArray(R"({"portal_host":"b.y.net,a.x.net,c.z.net"})") << "a.x.net"
                                                   << "true" << "a.x.net,b.y.net,c.z.net" << QByteArrayList();
        QTest::newRow("other members keep their text") << QByteArray(R"({"z":1.0,"id":12345678901234567890,"portal_host":"b.y.net"})")
                                                       << "a.x.net" << "true" << "a.x.net,b.y.net" << QByteArrayList{R"("z":1.0)", R"("id":12345678901234567890)"};
        QTest::newRow("capitalised duplicate dropped") << QByteArray(R"({"portal_host":"b.y.net,A.X.net"})") << "a.x.net"
                                                       << "true" << "a.x.net,b.y.net" << QByteArrayList();
        QTest::newRow("number replaced") << QByteArray(R"({"portal_host":5})") << "a.x.net" << "true" << "a.x.net" << QByteArrayList();
        QTest::newRow("array replaced") << QByteArray(R"({"portal_host":["b.y.net"]})") << "a.x.net" << "true" << "a.x.net" << QByteArrayList();
        QTest::newRow("first host") << QByteArray(R"({"farm_api_token":"t"})") << "a.x.net" << "true" << "a.x.net" << QByteArrayList{R"("farm_api_token":"t")"};
        QTest::newRow("no file") << QByteArray() << "a.x.net" << "false" << "" << QByteArrayList();
        QTest::newRow("an array") << QByteArray("[]") << "a.x.net"
                                  << OwnerBootstrap::PortalHostError::unreadableConfig().message << "" << QByteArrayList();
        QTest::newRow("not JSON") << QByteArray("{") << "a.x.net"
                                  << OwnerBootstrap::PortalHostError::unreadableConfig().message << "" << QByteArrayList();
        QTest::newRow("not a host name") << QByteArray(R"({"portal_host":"b.y.net"})") << "bad_host.net"
                                         << OwnerBootstrap::PortalHostError::notAHostname().message << "b.y.net" << QByteArrayList();
    }
    void recordPortalHost() {
        QFETCH(QByteArray, file);
        QFETCH(QString, host);
        QFETCH(QString, outcome);
        QFETCH(QString, hosts);
        QFETCH(QByteArrayList, kept);
        QTemporaryDir root;
        const QString path = OwnerBootstrap::secretsPath(root.path());
        if (!file.isEmpty())
            put(path, file);
        const Result<bool> recorded = OwnerBootstrap::recordPortalHost(host, root.path());
        if (outcome == QLatin1String("true") || outcome == QLatin1String("false")) {
            QVERIFY2(recorded.ok(), qPrintable(recorded.message()));
            QCOMPARE(*recorded, outcome == QLatin1String("true"));
        } else {
            QCOMPARE(recorded.message(), outcome);
        }
        if (file.isEmpty()) {
            QVERIFY(!QFileInfo::exists(OwnerBootstrap::projectFolder(root.path())));
            return;
        }
        if (outcome != QLatin1String("true")) {
            QCOMPARE(contents(path), file); // byte for byte
            return;
        }
        const QJsonObject written = QJsonDocument::fromJson(contents(path)).object();
        QCOMPARE(written.value("portal_host").toString(), hosts);
        // Every other member is there with its text unchanged.
        for (const QByteArray &text : kept)
            QVERIFY2(contents(path).contains(text), text.constData());
        QCOMPARE(modeOf(path), 0600);
        QCOMPARE(projectEntries(root.path()), QStringList{"secrets.local.json"});
    }

    void gateGaps_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("allowlist");
        QTest::addColumn<QStringList>("env"); // name=value
        QTest::addColumn<QStringList>("gaps");
        const QByteArray full = R"({"supabase_url":"u","supabase_anon_key":"k","portal_host":"a.x.net"})";
        QTest::newRow("nothing") << QByteArray() << false << QStringList()
                                 << QStringList{"owner_allowlist", "supabase_url", "supabase_anon_key", "portal_host"};
        QTest::newRow("complete") << full << true << QStringList() << QStringList();
        QTest::newRow("empty host variable wins") << full << true << QStringList{"KESTRELGROVE_PORTAL_HOST="}
                                                  << QStringList{"portal_host"};
        QTest::newRow("empty URL variable does not") << full << true << QStringList{"KESTRELGROVE_SUPABASE_URL="}
                                                     << QStringList();
        QTest::newRow("variables fill in") << QByteArray("{}") << true
                                           << QStringList{"KESTRELGROVE_SUPABASE_URL=u", "KESTRELGROVE_SUPABASE_ANON_KEY=k",
                                                          "KESTRELGROVE_PORTAL_HOST=, a.x.net"}
                                           << QStringList();
        QTest::newRow("an array") << QByteArray("[]") << true << QStringList()
                                  << QStringList{"supabase_url", "supabase_anon_key", "portal_host"};
        QTest::newRow("blank hosts") << QByteArray(R"({"supabase_url":"u","supabase_anon_key":"k","portal_host":" , "})")
                                     << true << QStringList() << QStringList{"portal_host"};
    }
    void gateGaps() {
        QFETCH(QByteArray, file);
        QFETCH(bool, allowlist);
        QFETCH(QStringList, env);
        QFETCH(QStringList, gaps);
        QTemporaryDir root;
        if (!file.isEmpty())
            put(OwnerBootstrap::secretsPath(root.path()), file);
        if (allowlist)
            QVERIFY(QDir().mkpath(OwnerAllowlist::path(root.path()))); // a folder counts too
        QMap<QString, QString> environment;
        for (const QString &pair : env)
            environment.insert(pair.section('=', 0, 0), pair.section('=', 1));
        QCOMPARE(OwnerBootstrap::gateGaps(root.path(), environment), gaps);
        QCOMPARE(OwnerBootstrap::isBootstrapped(root.path()), allowlist);
    }

    void readPortalCredentials() {
        QTemporaryDir root;
        QCOMPARE(OwnerBootstrap::readPortalCredentials(root.path()), std::nullopt);
        put(OwnerBootstrap::secretsPath(root.path()), R"({"supabase_url":"u","supabase_anon_key":""})");
        QCOMPARE(OwnerBootstrap::readPortalCredentials(root.path()), std::nullopt);
        put(OwnerBootstrap::secretsPath(root.path()), R"({"supabase_url":"u","supabase_anon_key":"k"})");
        QCOMPARE(OwnerBootstrap::readPortalCredentials(root.path()), (OwnerBootstrap::PortalConfig{"u", "k"}));
    }

    void freshConfigWritesBothFiles_data() {
        QTest::addColumn<QString>("tunnel"); // empty: no record
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("key");
        const QString uid = QStringLiteral("3F9A2C1E-5B7D-4E8F-9A0B-1C2D3E4F5A6B");
        QTest::newRow("no record, UUID owner") << "" << uid << "" << uid.toLower();
        QTest::newRow("tunnel host, id not a UUID") << " Abc.Tunnel.Example.net" << "user-1" << "abc.tunnel.example.net" << "ada@harbor.example";
        QTest::newRow("bad tunnel host, no id") << "not a host" << "" << "" << "ada@harbor.example";
    }
    void freshConfigWritesBothFiles() {
        QFETCH(QString, tunnel);
        QFETCH(QString, uid);
        QFETCH(QString, host);
        QFETCH(QString, key);
        QTemporaryDir root;
        if (!tunnel.isEmpty()) {
            SetupResumeRecord r;
            r.tunnelHostname = tunnel;
            QVERIFY(SetupResume::save(r, root.path()).ok());
        }
        const Status written = OwnerBootstrap::writeFreshConfig(root.path(), kConfig, "  ada@harbor.example\n",
                                                                uid.isEmpty() ? std::nullopt : std::optional(uid));
        QVERIFY2(written.ok(), qPrintable(written.message()));
        const QString secrets = OwnerBootstrap::secretsPath(root.path());
        QCOMPARE(contents(secrets), QByteArray("{\n    \"portal_host\": \"" + host.toUtf8() +
                                               "\",\n    \"portal_public_login\": true,\n    \"supabase_anon_key\": "
                                               "\"anon-key\",\n    \"supabase_url\": \"https://db.example.co\"\n}\n"));
        QCOMPARE(contents(OwnerAllowlist::path(root.path())),
                 QByteArray("{\n    \"" + key.toUtf8() +
                            "\": {\n        \"devices\": \"all\",\n        \"email\": \"ada@harbor.example\",\n        "
                            "\"role\": \"owner\"\n    }\n}\n"));
        QCOMPARE(modeOf(secrets), 0600);
        QCOMPARE(modeOf(OwnerAllowlist::path(root.path())), 0600);
        QCOMPARE(modeOf(OwnerBootstrap::projectFolder(root.path())), 0700);
        QCOMPARE(projectEntries(root.path()), (QStringList{"farm_operators.json", "secrets.local.json"}));
    }

    // Refused before anything is written. A build made without a backend
    // identity would write a file that keeps the portal shut and, being
    // there, refuses every later setup.
    void freshConfigRefusals_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QByteArray>("secrets"); // empty: none
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("anonKey");
        QTest::addColumn<QString>("error");
        const QString invalid = OwnerBootstrap::FreshConfigError::invalidOwnerEmail().message;
        const QString noIdentity = OwnerBootstrap::FreshConfigError::noBackendIdentity().message;
        QTest::newRow("blank e-mail, even over a secrets file")
            << " \n" << QByteArray("{}") << kConfig.url << kConfig.anonKey << invalid;
        QTest::newRow("no @") << "ada.harbor.example" << QByteArray() << kConfig.url << kConfig.anonKey << invalid;
        QTest::newRow("token-only secrets file") << "ada@harbor.example" << QByteArray(R"({"farm_api_token":"t"})")
                                                 << kConfig.url << kConfig.anonKey
                                                 << OwnerBootstrap::FreshConfigError::secretsExist().message;
        QTest::newRow("no backend identity") << "ada@harbor.example" << QByteArray() << "" << "" << noIdentity;
        QTest::newRow("no backend address") << "ada@harbor.example" << QByteArray() << "" << kConfig.anonKey << noIdentity;
        QTest::newRow("blank public key") << "ada@harbor.example" << QByteArray() << kConfig.url << " " << noIdentity;
    }
    void freshConfigRefusals() {
        QFETCH(QString, email);
        QFETCH(QByteArray, secrets);
        QFETCH(QString, url);
        QFETCH(QString, anonKey);
        QFETCH(QString, error);
        QTemporaryDir root;
        if (!secrets.isEmpty())
            put(OwnerBootstrap::secretsPath(root.path()), secrets);
        QCOMPARE(OwnerBootstrap::writeFreshConfig(root.path(), {url, anonKey}, email, std::nullopt).message(), error);
        if (secrets.isEmpty())
            QVERIFY(!QFileInfo::exists(OwnerBootstrap::projectFolder(root.path())));
        else
            QCOMPARE(contents(OwnerBootstrap::secretsPath(root.path())), secrets);
        QVERIFY(!QFileInfo::exists(OwnerAllowlist::path(root.path())));
    }

    // The two files go together: an allowlist already there takes the new
    // secrets file back out.
    void freshConfigWithAnAllowlistWritesNothing() {
        QTemporaryDir root;
        put(OwnerAllowlist::path(root.path()), "{}");
        const Status written = OwnerBootstrap::writeFreshConfig(root.path(), kConfig, "ada@harbor.example", std::nullopt);
        QCOMPARE(OwnerAllowlistWriteError::kindOf(written.error()), OwnerAllowlistWriteError::Kind::alreadyExists);
        QCOMPARE(projectEntries(root.path()), QStringList{"farm_operators.json"});
        QCOMPARE(contents(OwnerAllowlist::path(root.path())), QByteArray("{}"));
    }

    void unreadableRecordStopsTheFreshConfig() {
        QTemporaryDir root;
        put(SetupResume::path(root.path()), "{");
        const Status written = OwnerBootstrap::writeFreshConfig(root.path(), kConfig, "ada@harbor.example", std::nullopt);
        QVERIFY(written.message().startsWith("Could not read the setup resume record: The setup resume record could not be read ("));
        QCOMPARE(OwnerBootstrap::FreshConfigError::kindOf(written.error()), OwnerBootstrap::FreshConfigError::Kind::failed);
        QVERIFY(!QFileInfo::exists(OwnerBootstrap::projectFolder(root.path())));
    }

    // Writers that all saw no allowlist: exactly one file, one winner.
    void racingAllowlistWritersLeaveOneFile() {
        for (int round = 0; round < 20; ++round) {
            QTemporaryDir root;
            QVERIFY(OwnerBootstrap::makeProjectFolder(root.path()).ok());
            QList<QFuture<Status>> writers;
            for (int i = 0; i < 8; ++i)
                writers.append(QtConcurrent::run([&root, i] {
                    return OwnerAllowlist::write(OwnerAllowlistEntry{QStringLiteral("u%1").arg(i), QStringLiteral("o@x")},
                                                 root.path());
                }));
            int winners = 0;
            QString winner;
            for (int i = 0; i < writers.size(); ++i) {
                const Status s = writers[i].result();
                if (s.ok()) {
                    ++winners;
                    winner = QStringLiteral("u%1").arg(i);
                } else {
                    QVERIFY(OwnerAllowlistWriteError::kindOf(s.error()));
                }
            }
            QCOMPARE(winners, 1);
            QCOMPARE(projectEntries(root.path()), QStringList{"farm_operators.json"});
            QVERIFY(QJsonDocument::fromJson(contents(OwnerAllowlist::path(root.path()))).object().contains(winner));
        }
    }
};

QTEST_GUILESS_MAIN(GateFilesTest)
#include "GateFilesTest.moc"

