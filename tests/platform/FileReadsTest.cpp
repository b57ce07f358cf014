#include "platform/ExtraCaCertificates.h"
#include "platform/InfoPlist.h"
#include "platform/Preferences.h"
#include "support/Fifo.h"
#include "support/Files.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace tovrel;

Q_DECLARE_METATYPE(std::optional<tovrel::InfoPlist::Failure>)

// The platform's readers of files that the user or another program may have
// put in place: each takes only a small regular file, answers at once
// whatever stands at its path, and says what it did not take in.
class FileReadsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A preferences file that cannot be taken in is never overwritten: the
    // application starts with its defaults, keeps changes in memory, and
    // says which file and why.
    void preferencesNotTakenInAreLeftAlone_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("why");
        QTest::newRow("FIFO") << "fifo" << "not a regular file";
        QTest::newRow("folder") << "folder" << "a folder";
        QTest::newRow("too large") << "large" << "larger than 1048576 bytes";
    }
    void preferencesNotTakenInAreLeftAlone() {
        QFETCH(QString, kind);
        QFETCH(QString, why);
        QTemporaryDir dir;
        const QString path = dir.filePath("tovrel/preferences.json");
        const QByteArray large = "{\"pad\": \"" + QByteArray(Preferences::fileLimit, 'x') + "\"}";
        if (kind == QLatin1String("fifo"))
            QVERIFY(test::makeFifo(path));
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        else
            test::put(path, large);

        std::unique_ptr<Preferences> prefs;
        QVERIFY2(test::returnsAtOnce(path, [&] { prefs = std::make_unique<Preferences>(path); }),
                 "the start waited on the FIFO");
        QVERIFY2(prefs->readProblem().contains(path + " (" + why + ")"), qPrintable(prefs->readProblem()));
        prefs->setValue("notificationsEnabled", false);
        QCOMPARE(prefs->boolValue("notificationsEnabled"), std::optional<bool>(false));
        QVERIFY(!prefs->lastWriteError().isEmpty());

        const QFileInfo after(path);
        if (kind == QLatin1String("fifo"))
            QVERIFY(!after.isFile() && !after.isDir() && after.exists());
        else if (kind == QLatin1String("folder"))
            QVERIFY(after.isDir());
        else
            QCOMPARE(test::contents(path), large);
        QCOMPARE(QDir(dir.filePath("tovrel")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{"preferences.json"});
    }

    // A file that is not a JSON object is kept aside before the defaults
    // take its place; when a copy from an earlier start already stands
    // there, nothing is saved over the file.
    void preferencesThatAreNoObjectAreKeptAside() {
        QTemporaryDir dir;
        const QString path = dir.filePath("preferences.json");
        const QString kept = path + ".unreadable";
        test::put(path, "[\"not\", \"an object\"]");
        {
            Preferences prefs(path);
            QCOMPARE(prefs.readProblem(), "Tovrel's preferences file " + path +
                                              " does not hold settings it can read, so it started with its defaults. "
                                              "The file was kept as " + kept + ".");
            QCOMPARE(test::contents(kept), QByteArray("[\"not\", \"an object\"]"));
            prefs.setValue("k", 1);
            QVERIFY(prefs.lastWriteError().isEmpty());
        }
        QCOMPARE(Preferences(path).value("k"), QJsonValue(1));

        test::put(path, "{damaged");
        Preferences again(path);
        QVERIFY2(again.readProblem().endsWith("keeps this session's changes in memory only. The file was left as it is."),
                 qPrintable(again.readProblem()));
        again.setValue("k", 2);
        QCOMPARE(test::contents(path), QByteArray("{damaged"));
        QCOMPARE(test::contents(kept), QByteArray("[\"not\", \"an object\"]"));
    }

    // An installed bundle's Info.plist that is not a small regular file reads
    // as unreadable, at once; a missing one as missing.
    void infoPlistOfAnyKind_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<std::optional<InfoPlist::Failure>>("failure");
        QTest::newRow("property list") << "plist" << std::optional<InfoPlist::Failure>();
        QTest::newRow("FIFO") << "fifo" << std::optional(InfoPlist::Failure::unreadable);
        QTest::newRow("too large") << "large" << std::optional(InfoPlist::Failure::unreadable);
        QTest::newRow("folder") << "folder" << std::optional(InfoPlist::Failure::unreadable);
        QTest::newRow("link to nowhere") << "dangling" << std::optional(InfoPlist::Failure::unreadable);
        QTest::newRow("missing") << "missing" << std::optional(InfoPlist::Failure::noPlist);
        QTest::newRow("a file in the Contents folder's place") << "contents file" << std::optional(InfoPlist::Failure::noPlist);
    }
    void infoPlistOfAnyKind() {
        QFETCH(QString, kind);
        QFETCH(std::optional<InfoPlist::Failure>, failure);
        QTemporaryDir dir;
        const QString bundle = dir.filePath("Tovrel.app");
        const QString path = InfoPlist::plistPathOf(bundle);
        QVERIFY(QDir().mkpath(bundle + "/Contents"));
        const QByteArray plist = "<plist version=\"1.0\"><dict><key>CFBundleVersion</key><string>7</string></dict></plist>";
        if (kind == QLatin1String("plist"))
            test::put(path, plist);
        else if (kind == QLatin1String("fifo"))
            QVERIFY(test::makeFifo(path));
        else if (kind == QLatin1String("large"))
            test::put(path, QByteArray(plist).replace("<dict>", "<dict><key>pad</key><string>" +
                                                                    QByteArray(InfoPlist::fileLimit, 'x') + "</string>"));
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        else if (kind == QLatin1String("dangling"))
            QVERIFY(QFile::link(dir.filePath("gone"), path));
        else if (kind == QLatin1String("contents file") && QDir(bundle + "/Contents").removeRecursively())
            test::put(bundle + "/Contents", "x");
        InfoPlist info;
        QVERIFY2(test::returnsAtOnce(path, [&] { info = InfoPlist::read(bundle); }), "the read waited on the FIFO");
        QCOMPARE(info.failure, failure);
        QCOMPARE(info.string("CFBundleVersion"), failure ? std::nullopt : std::optional<QString>("7"));
    }

    // The extra authorities are read at start: what is no small regular file
    // is refused at once, with the reason.
    void extraAuthoritiesOfAnyKind_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("FIFO") << "fifo" << "The extra CA file could not be read: not a regular file.";
        QTest::newRow("too large") << "large" << "The extra CA file could not be read: larger than 4194304 bytes.";
        QTest::newRow("folder") << "folder" << "The extra CA file could not be read: it is a folder.";
        QTest::newRow("missing") << "missing" << "The extra CA file could not be read: there is no such file.";
        QTest::newRow("no certificate") << "text" << "The extra CA file holds no PEM certificate.";
    }
    void extraAuthoritiesOfAnyKind() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath("ca.pem");
        if (kind == QLatin1String("fifo"))
            QVERIFY(test::makeFifo(path));
        else if (kind == QLatin1String("large"))
            test::put(path, QByteArray(ExtraCaCertificates::fileLimit + 1, '\n'));
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        else if (kind == QLatin1String("text"))
            test::put(path, "no certificate here\n");
        Result<int> trusted = 0;
        QVERIFY2(test::returnsAtOnce(path, [&] { trusted = ExtraCaCertificates::trust(path); }), "the read waited on the FIFO");
        QCOMPARE(trusted.message(), message);
    }
};

QTEST_GUILESS_MAIN(FileReadsTest)
#include "FileReadsTest.moc"
