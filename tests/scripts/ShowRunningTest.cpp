#include "platform/SingleInstance.h"
#include "support/Patience.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tovrel;

// `tovrel --show-running` only asks, as the start script does before it
// starts simulators: with no instance running it starts nothing (not even a
// window: it runs here without a display) and says so by its exit status;
// with one running it asks that one for its main window and leaves.
class ShowRunningTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void asksTheRunningInstanceOnly() {
        QTemporaryDir runtime;
        QVERIFY(QFile::setPermissions(runtime.path(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        QProcess ask;
        ask.setProcessEnvironment(env);

        ask.start(QStringLiteral(TOVREL_APP_PATH), {QStringLiteral("--show-running")});
        QVERIFY(test::ended(ask));
        QCOMPARE(ask.exitStatus(), QProcess::NormalExit);
        QCOMPARE(ask.exitCode(), 3);
        QCOMPARE(ask.readAllStandardError(), QByteArray());

        const Result<QString> path = SingleInstance::pathIn(runtime.path(), QString());
        QVERIFY(path);
        SingleInstance running(*path);
        QCOMPARE(running.start(QString()), SingleInstance::Start::run);
        QVERIFY(running.isListening());
        QSignalSpy shown(&running, &SingleInstance::showRequested);
        QSignalSpy finished(&ask, &QProcess::finished);
        ask.start(QStringLiteral(TOVREL_APP_PATH), {QStringLiteral("--show-running")});
        QVERIFY(finished.wait(test::kPatienceMs));
        QCOMPARE(ask.exitCode(), 0);
        QCOMPARE(shown.size(), 1);
    }
};

QTEST_GUILESS_MAIN(ShowRunningTest)
#include "ShowRunningTest.moc"
