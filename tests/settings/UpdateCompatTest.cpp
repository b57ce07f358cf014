/*
 * Checks the rules that decide whether an update may be offered to the running app. One table
 * drives the reading of an installed bundle from disk, a second feeds ready-made reads into the
 * verdict on running against installed versions, and a third test turns verdicts into the sentence
 * shown to the user. The last two tests cover when in-app installation counts as configured and
 * how the driver reuses its controller. Bundles are built in temporary folders by the helpers
 * below, so no installed app is touched.
 */
#include "settings/UpdateCompat.h"
#include "settings/UpdateDriver.h"

#include "platform/InfoPlist.h"
#include "support/Patience.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace tovrel;
using namespace tovrel::UpdateCompat;
using Opt = std::optional<QString>;

namespace {

QByteArray plist(const QByteArray &body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

// Both values arrive as whole plist elements, not bare text, so a row can pick the type:
// `<string>45</string>` or `<integer>45</integer>`. A null argument leaves its key out.
QByteArray dict(const QByteArray &shortVersion, const QByteArray &build) {
    QByteArray d = "<dict><key>CFBundleIdentifier</key><string>io.quorvane.kestrelgrove</string>";
    if (!shortVersion.isNull())
        d += "<key>CFBundleShortVersionString</key>" + shortVersion;
    if (!build.isNull())
        d += "<key>CFBundleVersion</key>" + build;
    return plist(d + "</dict>");
}

// A bundle folder whose Contents/Info.plist holds `bytes`; written in binary
// through plistutil when `binary`.
QString bundleWith(const QTemporaryDir &dir, const QByteArray &bytes, bool binary = false) {
    const QString bundle = dir.filePath(QStringLiteral("Tovrel.app"));
    QDir().mkpath(bundle + QStringLiteral("/Contents"));
    const QString path = InfoPlist::plistPathOf(bundle);
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    // Closing flushes the buffered bytes, which plistutil must find on disk when it opens the same
    // path.
    f.close();
    if (binary) {
        QProcess p;
        p.start(QStringLiteral("plistutil"), {"-i", path, "-o", path + ".bin", "-f", "bin"});
        // The converter has to be done before its input is removed below.
        test::ended(p);
        // QFile::rename refuses to overwrite, so the XML file goes first and the binary one then
        // takes its name.
        QFile::remove(path);
        QFile::rename(path + ".bin", path);
    }
    return bundle;
}

} // namespace

// The data tables carry these types through Qt's metatype system. The macro has to stand outside
// any namespace.
Q_DECLARE_METATYPE(tovrel::UpdateCompat::InstalledRead)
Q_DECLARE_METATYPE(tovrel::UpdateCompat::Compatibility)

class UpdateCompatTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsTheInstalledBundle_data() {
        QTest::addColumn<QString>("setup"); // how the bundle path is made
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<InstalledRead>("expected");
        const auto id = [](Opt s, Opt b) { return InstalledRead::of(Identity{s, b}); };
        const QByteArray both = dict("<string>1.3</string>", "<string>45</string>");
        QTest::newRow("xml") << "file" << both << id(QStringLiteral("1.3"), QStringLiteral("45"));
        QTest::newRow("binary") << "binary" << both << id(QStringLiteral("1.3"), QStringLiteral("45"));
        // A value of the wrong type counts as absent, not as a failed read: the result is an
        // identity with neither field.
        QTest::newRow("version a number") << "file" << dict("<real>1.3</real>", "<integer>45</integer>") << id(std::nullopt, std::nullopt);
        // QString() here is a present but empty build, which differs from nullopt; the verdict
        // table relies on that difference.
        QTest::newRow("empty build") << "file" << dict("<string>1.3</string>", "<string></string>") << id(QStringLiteral("1.3"), QString());
        // No branch of the test handles "missing", so nothing is created at the bundle path.
        QTest::newRow("no bundle") << "missing" << QByteArray() << InstalledRead::failed("no app bundle is installed");
        QTest::newRow("bundle is a file") << "plain file" << QByteArray() << InstalledRead::failed("no app bundle is installed");
        QTest::newRow("no Info.plist") << "no plist" << QByteArray() << InstalledRead::failed("the installed app bundle has no Info.plist");
        // The plist path itself is made as a directory, so it exists but cannot be read as a file.
        // That gets a different reason from a plist that is not there.
        QTest::newRow("Info.plist is a folder") << "plist folder" << QByteArray()
                                                << InstalledRead::failed("the installed app's Info.plist could not be read");
        // Shared by three inputs: a well-formed plist whose root is an array, text that is not
        // XML, and a file of zero bytes.
        const InstalledRead notPlist = InstalledRead::failed("the installed app's Info.plist is not a property list");
        QTest::newRow("array") << "file" << plist("<array><string>1.3</string></array>") << notPlist;
        QTest::newRow("not a plist") << "file" << QByteArray("CFBundleShortVersionString=1.3") << notPlist;
        QTest::newRow("empty file") << "file" << QByteArray() << notPlist;
    }
    void readsTheInstalledBundle() {
        QFETCH(QString, setup);
        QFETCH(QByteArray, bytes);
        QFETCH(InstalledRead, expected);
        QTemporaryDir dir;
        QString bundle = dir.filePath(QStringLiteral("Tovrel.app"));
        if (setup == QLatin1String("file") || setup == QLatin1String("binary")) {
            bundle = bundleWith(dir, bytes, setup == QLatin1String("binary"));
        } else if (setup == QLatin1String("plain file")) {
            QFile f(bundle);
            // Opening for writing is enough to create the empty file that stands where the bundle
            // folder would be.
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (setup == QLatin1String("no plist")) {
            QVERIFY(QDir().mkpath(bundle + QStringLiteral("/Contents")));
        } else if (setup == QLatin1String("plist folder")) {
            QVERIFY(QDir().mkpath(InfoPlist::plistPathOf(bundle)));
        }
        QCOMPARE(readInstalledIdentity(bundle), expected);
    }

    void verdict_data() {
        QTest::addColumn<Opt>("runningShort");
        QTest::addColumn<Opt>("runningBuild");
        QTest::addColumn<InstalledRead>("installed");
        QTest::addColumn<Compatibility>("expected");
        const Opt none;
        const auto s = [](const char *t) { return Opt(QString::fromUtf8(t)); };
        const auto id = [](Opt a, Opt b) { return InstalledRead::of(Identity{a, b}); };
        const InstalledRead missing = InstalledRead::failed("no app bundle is installed");
        // Both sides are unusable here. The expected reason is the running side's, which fixes the
        // order: the running version is looked at before the installed read.
        QTest::newRow("dev build before anything")
            << none << none << missing
            << Compatibility::undetermined("the running process carries no bundle version (a dev build) — the running-vs-installed comparison does not apply");
        // An empty running version is treated like none at all, even though the builds agree.
        QTest::newRow("empty running version") << s("") << s("3") << id(s("1.2"), s("3"))
                                               << Compatibility::undetermined("the running process carries no bundle version (a dev build) — the running-vs-installed comparison does not apply");
        // The reason of a failed read is passed on word for word.
        QTest::newRow("unreadable") << s("1.2") << none << missing << Compatibility::undetermined("no app bundle is installed");
        QTest::newRow("no installed version") << s("1.2") << none << id(none, s("3"))
                                              << Compatibility::undetermined("the installed app's Info.plist carries no CFBundleShortVersionString");
        // A build equal to its version is left out of the label, so 1.2 with build 1.2 reads
        // "1.2", while 1.3 with build 45 reads "1.3 (45)".
        QTest::newRow("1.2/1.2 vs 1.3 (45)") << s("1.2") << s("1.2") << id(s("1.3"), s("45")) << Compatibility::mismatch("1.2", "1.3 (45)");
        QTest::newRow("builds differ") << s("1.2") << s("30") << id(s("1.2"), s("31")) << Compatibility::mismatch("1.2 (30)", "1.2 (31)");
        // Versions must match as text. A numeric comparison could take 1.2 and 1.2.0 as equal.
        QTest::newRow("strings, not numbers") << s("1.2") << none << id(s("1.2.0"), none) << Compatibility::mismatch("1.2", "1.2.0");
        QTest::newRow("no builds") << s("1.2") << none << id(s("1.2"), none) << Compatibility::verified();
        QTest::newRow("same build") << s("1.2") << s("31") << id(s("1.2"), s("31")) << Compatibility::verified();
        // With equal versions and a build on one side only, the answer is neither verified nor
        // mismatch, because there is nothing to hold the build against.
        QTest::newRow("installed build only") << s("1.2") << none << id(s("1.2"), s("31"))
                                              << Compatibility::undetermined("the installed build number (31) has no running counterpart to compare");
        QTest::newRow("running build only") << s("1.2") << s("30") << id(s("1.2"), none)
                                            << Compatibility::undetermined("the running build number (30) has no installed counterpart to compare");
        // The empty build is compared with "7" and differs, so this is a mismatch and not the
        // one-sided case above. The label drops the empty build and shows plain "1.2".
        QTest::newRow("empty build counts as present") << s("1.2") << s("") << id(s("1.2"), s("7"))
                                                       << Compatibility::mismatch("1.2", "1.2 (7)");
    }
    void verdict() {
        QFETCH(Opt, runningShort);
        QFETCH(Opt, runningBuild);
        QFETCH(InstalledRead, installed);
        QFETCH(Compatibility, expected);
        QCOMPARE(compatibility(runningShort, runningBuild, installed), expected);
    }

    void withholdReason() {
        QCOMPARE(UpdateCompat::withholdReason(Compatibility::mismatch("1.2", "1.3 (45)")),
                 QStringLiteral("This window is running version 1.2, but the app installed on disk is version 1.3 (45). "
                                "Updates are withheld until the two match."));
        // An undetermined verdict already holds a full reason, so it is returned without a
        // sentence around it.
        QCOMPARE(UpdateCompat::withholdReason(Compatibility::undetermined("why")), QStringLiteral("why"));
        // Versions read from a bundle on disk: fenced off from the sentence.
        QCOMPARE(UpdateCompat::withholdReason(Compatibility::mismatch("\u202E1.2", "1.3\n(45)")),
                 QStringLiteral("This window is running version \u2068\u202E1.2\u2069, but the app installed on disk is "
                                "version 1.3 (45). Updates are withheld until the two match."));
        QCOMPARE(UpdateCompat::withholdReason(Compatibility::verified()),
                 QStringLiteral("the compatibility gate did not withhold this update — this sentence must never render"));
    }

    // In-app installation is offered only with a non-empty string key.
    void installConfigured() {
        InfoPlist info;
        QVERIFY(!UpdateDriver::isConfigured(info));
        info.strings.insert(QLatin1String(UpdateDriver::publicKeyEntry), QString());
        // Having the entry is not enough; an empty value still means not configured.
        QVERIFY(!UpdateDriver::isConfigured(info));
        info.strings.insert(QLatin1String(UpdateDriver::publicKeyEntry), QStringLiteral("c2lnbmluZy1rZXk="));
        QVERIFY(UpdateDriver::isConfigured(info));
        QTemporaryDir dir;
        // A key stored as an integer must not count, whatever its value.
        const QByteArray numberKey = plist("<dict><key>SUPublicEDKey</key><integer>5</integer></dict>");
        QVERIFY(!UpdateDriver::isConfigured(InfoPlist::read(bundleWith(dir, numberKey))));
        // The generated Info.plist carries the versions and no key.
        const InfoPlist built = InfoPlist::read(qEnvironmentVariable("TOVREL_BUILD_DIR") + QStringLiteral("/src/share/tovrel"));
        // Checked first because a plist that failed to load would have no key either, and the last
        // check would then pass for the wrong reason.
        QVERIFY(!built.failure);
        QVERIFY(built.string(QStringLiteral("CFBundleShortVersionString")));
        QVERIFY(built.string(QStringLiteral("CFBundleVersion")));
        QVERIFY(!UpdateDriver::isConfigured(built));
    }

    // The first request makes the one controller; later ones reuse it.
    void driverMakesOneController() {
        // Declared before the driver, which holds a pointer to it, so that it is destroyed after
        // the driver.
        CountingUpdateFramework framework;
        UpdateDriver driver(&framework);
        QVERIFY(!driver.hasController());
        // Constructing the driver alone must not create a controller.
        QCOMPARE(framework.controllers, 0);
        driver.promptForUpdate();
        driver.promptForUpdate();
        QCOMPARE(framework.controllers, 1);
        QVERIFY(framework.started);
        // Reusing the controller does not swallow requests: two prompts give two checks.
        QCOMPARE(framework.checks, 2);
    }
};

// Runs on a core application object, so no display is needed.
QTEST_GUILESS_MAIN(UpdateCompatTest)
#include "UpdateCompatTest.moc"
