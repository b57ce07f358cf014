#include "platform/Desktop.h"
#include "platform/SingleInstance.h"
#include "platform/WebAuthSession.h"

#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

#include <QCoroTask>

using namespace tovrel;

// The browser's callback reaches the waiting sign-in through a second
// instance of the app, over the single-instance socket.
class CallbackForwardingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void secondInstanceHandsTheCallbackToTheWaitingSignIn() {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("instance"));
        SingleInstance running(name);
        QVERIFY(running.listen());
        SingleInstance second(name);
        QVERIFY(!second.listen()); // someone is there

        RecordingDesktop desktop;
        DesktopWebAuthSession session(desktop);
        connect(&running, &SingleInstance::urlReceived, &session, &DesktopWebAuthSession::deliver);
        std::optional<Result<QString>> outcome;
        auto wait = [&]() -> QCoro::Task<void> {
            outcome = co_await session.open(QUrl(QStringLiteral("https://portal.example/desktop/authorize")),
                                            QStringLiteral("tovrel"));
        };
        auto waiting = wait();
        QCOMPARE(desktop.opened.size(), 1);

        // Another scheme is not passed on; the callback, as written, is.
        const QString callback = QStringLiteral("TOVREL://auth/callback?code=c&state=s");
        auto other = QtConcurrent::run([name] { return SingleInstance::forward(name, QStringLiteral("https://x")); });
        QTRY_VERIFY(other.isFinished());
        QVERIFY(!outcome);
        auto forwarded = QtConcurrent::run([name, callback] { return SingleInstance::forward(name, callback); });
        QTRY_VERIFY(outcome.has_value());
        QTRY_VERIFY(forwarded.isFinished());
        QVERIFY(forwarded.result());
        QVERIFY(outcome->ok());
        QCOMPARE(outcome->value(), callback);
    }

    void cancelEndsTheWaitAsCancelled() {
        RecordingDesktop desktop;
        DesktopWebAuthSession session(desktop);
        std::optional<Result<QString>> outcome;
        auto wait = [&]() -> QCoro::Task<void> {
            outcome = co_await session.open(QUrl(QStringLiteral("https://portal.example")), QStringLiteral("tovrel"));
        };
        auto waiting = wait();
        session.deliver(QStringLiteral("https://elsewhere")); // ignored
        QVERIFY(!outcome);
        session.cancel();
        QTRY_VERIFY(outcome.has_value());
        QVERIFY(WebAuthSession::isCanceled(outcome->error()));

        desktop.result = false; // no browser: fails at once
        outcome.reset();
        auto again = wait();
        QTRY_VERIFY(outcome.has_value());
        QCOMPARE(outcome->error().code, int(WebAuthSession::startFailed));
    }

    void nobodyListeningMeansNotForwarded() {
        QTemporaryDir dir;
        QVERIFY(!SingleInstance::forward(dir.filePath(QStringLiteral("none")), QStringLiteral("tovrel://auth/callback"), 200));
    }
};

QTEST_GUILESS_MAIN(CallbackForwardingTest)
#include "CallbackForwardingTest.moc"
