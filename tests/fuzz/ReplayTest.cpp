/*
 * Runs the registered fuzz targets in process over the seed files stored for them. replay_data()
 * turns each file into one row holding the target's name and the file's path; replay() reads the
 * bytes, looks the target up by that name and expects 0 back. The corpus directory carries the
 * target's name, so renaming a target means renaming its directory too.
 */
#include "FuzzTarget.h"
#include "support/SourceTree.h"

#include <QDir>
#include <QFile>
#include <QTest>

// Every fuzz target run over its seed corpus, in every build: a finding that
// was fixed and added to the corpus stays fixed.
class ReplayTest : public QObject {
    Q_OBJECT

    static QDir corpus(const std::string &target) {
        return QDir(tovrel::test::sourceDir() + QStringLiteral("/tests/fuzz/corpus/") + QString::fromStdString(target));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(!tovrel::test::sourceDir().isEmpty(), tovrel::test::kNoSourceDir); }

    void everyTargetHasSeeds() {
        // A target missing from the registry would just produce no rows and replay nothing. The
        // fixed count makes that fail, so it changes with each target added or removed.
        QCOMPARE(tovrel::fuzz::targets().size(), size_t(11));
        for (const auto &[name, target] : tovrel::fuzz::targets())
            QVERIFY2(!corpus(name).entryList(QDir::Files).isEmpty(), name.c_str());
    }

    void replay_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("path");
        for (const auto &[name, target] : tovrel::fuzz::targets()) {
            const QDir dir = corpus(name);
            for (const QString &file : dir.entryList(QDir::Files, QDir::Name))
                QTest::newRow(qPrintable(QString::fromStdString(name) + QLatin1Char('/') + file))
                    << QString::fromStdString(name) << dir.filePath(file);
        }
    }
    void replay() {
        QFETCH(QString, target);
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const tovrel::fuzz::Target run = tovrel::fuzz::targets().at(target.toStdString());
        QCOMPARE(run(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())), 0);
    }
};

QTEST_GUILESS_MAIN(ReplayTest)
#include "ReplayTest.moc"
