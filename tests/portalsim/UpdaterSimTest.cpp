/*
 * Drives the Updater through complete checks against a simulated release feed and compares the
 * state it ends in. A test stores a feed with setFeed(), builds a checker with updater(), which
 * also writes an app bundle of the wanted version to disk, and runs it with check(). The running
 * version stays at 1.2, so the outcome depends on the feed, the bundle's version, the path asked
 * for and the faults armed. Faults are cleared after each test, and each test sets its own feed
 * before checking.
 */
#include "PortalSimProcess.h"

#include "platform/CurlTransfers.h"
#include "platform/ExtraCaCertificates.h"
#include "platform/InfoPlist.h"
#include "settings/Updater.h"
#include "support/FakeHttpServer.h"
#include "support/Patience.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using namespace tovrel;
using State = Updater::State;

namespace {

// Builds a feed with one item in which the version appears in the title, the notes, the file name
// and the version attribute. For "1.3" that gives the notes "Notes for 1.3" and the file
// Tovrel-1.3.dmg, which outcomes_data() expects word for word.
QByteArray offering(const QByteArray &version) {
    return "<?xml version=\"1.0\"?><rss xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>"
           "<item><title>Tovrel " + version + "</title><description>Notes for " + version + "</description>"
           "<enclosure url=\"https://dl.example/Tovrel-" + version + ".dmg\" sparkle:shortVersionString=\"" + version +
           "\" sparkle:os=\"linux\"/></item></channel></rss>";
}

} // namespace

// The real checker, its own HTTP fetch and all, against the simulated
// release feed over https.
class UpdaterSimTest : public QObject {
    Q_OBJECT
    QProcess sim;
    QString base;
    QNetworkAccessManager net;
    CurlTransfers transfers{"test-transfers"};
    test::PortalSimControl control{net, base};
    QTemporaryDir dir;

    // Waits for the answer to the post, so that a check started afterwards finds the new feed in
    // place.
    void setFeed(const QByteArray &xml) {
        QNetworkRequest request(QUrl(base + QStringLiteral("/_sim/appcast")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/xml"));
        QNetworkReply *reply = net.post(request, xml);
        QCoro::waitFor(qCoro(reply).waitForFinished());
        reply->deleteLater();
    }
    // Writes the smallest bundle that carries a version and returns its path. The directory is
    // named after the version, and asking for the same one again rewrites the same file. The file
    // is flushed and closed when f goes out of scope, before the caller uses the path.
    QString bundle(const QString &version) {
        const QString path = dir.filePath(version);
        QDir().mkpath(path + QStringLiteral("/Contents"));
        QFile f(InfoPlist::plistPathOf(path));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleShortVersionString</key><string>" +
                version.toUtf8() + "</string></dict></plist>");
        return path;
    }
    // installed sets only the version of the bundle on disk; the running version is 1.2 either
    // way. The empty Fetch leaves the updater to its own HTTP fetch.
    std::unique_ptr<Updater> updater(const QString &feedPath, const QString &installed = QStringLiteral("1.2")) {
        return std::make_unique<Updater>(QUrl(base + feedPath), QStringLiteral("1.2"), std::nullopt, bundle(installed),
                                         Updater::Fetch{}, nullptr, &transfers);
    }
    // Keeps the event loop turning until the check is done, since the transfer needs it. On a
    // timeout the macro returns from this helper only, and the caller goes on to its own
    // comparison.
    static void check(Updater &u) {
        QCoro::Task<void> t = u.check();
        QTRY_VERIFY_WITH_TIMEOUT(t.isReady(), test::kPatienceMs);
    }

private Q_SLOTS:
    void initTestCase() {
        QString ca;
        START_PORTALSIM(sim, base, ca);
        QVERIFY(ExtraCaCertificates::trust(ca));
    }
    void cleanupTestCase() {
        sim.kill();
        sim.waitForFinished();
    }
    void cleanup() { control.clearFaults(); }

    void outcomes_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QByteArray>("feed");
        QTest::addColumn<State>("expected");
        const QUrl dl(QStringLiteral("https://dl.example/Tovrel-1.3.dmg"));
        const State available = State::updateAvailable("1.3", dl, QStringLiteral("Notes for 1.3"));
        // The empty argument matches the check time that outcomes() blanks before comparing.
        QTest::newRow("up to date") << "/appcast.xml" << "1.2" << offering("1.2") << State::upToDate({});
        QTest::newRow("available") << "/appcast.xml" << "1.2" << offering("1.3") << available;
        // The same result as the row above, reached through a redirect that stays on https.
        QTest::newRow("redirect followed") << "/appcast-moved.xml" << "1.2" << offering("1.3") << available;
        // Running 1.2, on disk 1.3, offered 1.3: the feed alone would give an update, and the
        // mismatch between window and disk holds it back.
        QTest::newRow("withheld: bundle on disk is 1.3")
            << "/appcast.xml" << "1.3" << offering("1.3")
            << State::updateWithheld("1.3", "This window is running version 1.2, but the app installed on disk is version 1.3. Updates are withheld until the two match.");
        // The item has no version attribute, so only the title "Version 2.0" is left, and that
        // does not parse as a version.
        QTest::newRow("withheld: undecidable")
            << "/appcast.xml" << "1.2"
            << QByteArray("<rss><item><title>Version 2.0</title><enclosure url=\"https://dl.example/x.dmg\"/></item></rss>")
            << State::updateWithheld("Version 2.0", "the feed's update item does not carry a parseable version (Version 2.0 against running 1.2) — the offer would be decided by string order, not by a version comparison, so it is withheld");
    }
    void outcomes() {
        QFETCH(QString, path);
        QFETCH(QString, installed);
        QFETCH(QByteArray, feed);
        QFETCH(State, expected);
        setFeed(feed);
        auto u = updater(path, installed);
        check(*u);
        // Works on a copy with the check time removed, because the time differs on each run and
        // would break the comparison.
        State got = u->state();
        got.checkedAt = {};
        QCOMPARE(got, expected);
    }

    void refusals() {
        // The feed does offer an update, so the failure below can come only from the 404.
        setFeed(offering("1.3"));
        control.fault(R"({"path": "/appcast.xml", "status": 404})");
        auto u = updater(QStringLiteral("/appcast.xml"));
        check(*u);
        QCOMPARE(u->state(), State::checkFailed("the appcast server answered HTTP 404"));
        // Never from https down to http, not even to a plain server that
        // answers with a newer release: a transport failure, not an answer.
        test::FakeHttpServer plain;
        QVERIFY(plain.listen());
        plain.setDefault(QStringLiteral("/appcast.xml"), test::FakeHttpReply::raw(200, offering("1.4")));
        // The port tells the simulator where its redirect should point. The server there offers
        // 1.4 instead of 1.3, so a followed redirect would show up in the state too.
        auto insecure = updater(QStringLiteral("/appcast-insecure.xml?port=") + QString::number(plain.port()));
        check(*insecure);
        QCOMPARE(insecure->state().kind, State::Kind::checkFailed);
        QVERIFY2(insecure->state().message.contains(
                     QLatin1String("The server sent the request on to an address this app does not follow.")),
                 qPrintable(insecure->state().message));
        // The redirect is refused before anything is sent, not after reading the answer.
        QCOMPARE(plain.requests().size(), 0);
    }

    // An address applied while a check fetches leaves that check alone; the
    // first check, slower than the second, does not overwrite its outcome.
    void overrideAndStaleOutcome() {
        setFeed(offering("1.3"));
        // Holds back the answer to the first check for a second and makes it a 500, so that it
        // arrives late and would turn the state into a failure if it were applied.
        control.fault(R"({"path": "/appcast.xml", "status": 500, "delayMs": 1000})");
        auto u = updater(QStringLiteral("/appcast.xml"));
        // A QCoro task starts running when it is called, so this check is under way before the
        // address changes on the next line.
        QCoro::Task<void> first = u->check();
        u->setAppcastURL(QUrl(base + QStringLiteral("/appcast-moved.xml")));
        QCoro::Task<void> second = u->check();
        QTRY_VERIFY_WITH_TIMEOUT(second.isReady(), test::kPatienceMs);
        QCOMPARE(u->state().kind, State::Kind::updateAvailable);
        // The late 500 is in now, and the state must still be the one the second check set.
        QTRY_VERIFY_WITH_TIMEOUT(first.isReady(), test::kPatienceMs);
        QCOMPARE(u->state().kind, State::Kind::updateAvailable);
        // The second check went to the new address and was redirected; the
        // delayed fault, which only /appcast.xml takes, went to the first.
        QStringList paths;
        for (const QJsonValue &v : control.get(QStringLiteral("/_sim/requests")).value("requests").toArray())
            paths.append(v.toObject().value("path").toString());
        // The log also holds the first check's request and may hold those of earlier tests, so
        // only its last two entries are compared. This guard keeps the start position for mid()
        // from going negative.
        QVERIFY(paths.size() >= 2);
        QCOMPARE(paths.mid(paths.size() - 2), (QStringList{"/appcast-moved.xml", "/appcast.xml"}));
        // An empty list shows that the delayed fault was used up, so the first check really did
        // receive it.
        QVERIFY(control.get(QStringLiteral("/_sim/faults")).value("faults").toArray().isEmpty());
    }
};

QTEST_GUILESS_MAIN(UpdaterSimTest)
#include "UpdaterSimTest.moc"
