/*
 * Exercises the path of a browser sign-in's callback address: a URL handed to the running app
 * instance goes through a signal into the session, which resumes the coroutine awaiting it. A
 * recording desktop stands in for the browser, so a wait ends only through a delivered URL, a
 * cancel, a newer page or a failed launch. Each test stores the awaited result in an optional that
 * stays empty while the sign-in is pending. Waits spin the event loop, since sockets and
 * resumptions may need it.
 */
#include "platform/Desktop.h"
#include "platform/SingleInstance.h"
#include "platform/WebAuthSession.h"
#include "support/Patience.h"

#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

#include <QCoroTask>

using namespace tovrel;

namespace {
const QString callbackAddress = QStringLiteral("tovrel://auth/callback");
}

// The browser's callback reaches the waiting sign-in through a second
// instance of the app, over the single-instance socket.
class CallbackForwardingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void secondInstanceHandsTheCallbackToTheWaitingSignIn() {
        // A socket name inside a fresh directory keeps the test apart from a running app and from
        // parallel runs.
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("instance"));
        SingleInstance running(name);
        QCOMPARE(running.start(QString()), SingleInstance::Start::run);

        RecordingDesktop desktop;
        DesktopWebAuthSession session(desktop);
        connect(&running, &SingleInstance::urlReceived, &session, &DesktopWebAuthSession::deliver);
        std::optional<Result<QString>> outcome;
        // The coroutine reads its captures through this closure after it resumes, so the lambda
        // needs a name and must outlive the wait.
        auto wait = [&]() -> QCoro::Task<void> {
            outcome = co_await session.open(QUrl(QStringLiteral("https://portal.example/desktop/authorize")),
                                            callbackAddress);
        };
        // The task runs up to its first suspension at once, so the page is already recorded on the
        // next line without an event loop turn.
        auto waiting = wait();
        QCOMPARE(desktop.opened.size(), 1);

        // Other schemes and other addresses of ours leave the sign-in
        // waiting; the callback, as written, ends it.
        for (const QString &other : {QStringLiteral("https://x"), QStringLiteral("tovrel://open?state=s"),
                                     QStringLiteral("tovrel://auth/other?code=c&state=s")}) {
            // The hand-over runs on a worker thread because this thread's event loop has to serve
            // the running instance's end of the socket. The strings are captured by value for that
            // thread.
            auto forwarded = QtConcurrent::run([name, other] { return SingleInstance::handOver(name, other); });
            // Asking for the result earlier would block this thread, and with it the event loop
            // that the hand-over depends on.
            QTRY_VERIFY_WITH_TIMEOUT(forwarded.isFinished(), test::kPatienceMs);
            // "Taken" speaks for the instance alone: it holds even for a URL that the session then
            // ignores.
            QCOMPARE(forwarded.result(), SingleInstance::Handover::taken);
            QVERIFY2(!outcome, qPrintable(other));
        }
        const QString callback = QStringLiteral("TOVREL://auth/callback?code=c&state=s");
        auto forwarded = QtConcurrent::run([name, callback] { return SingleInstance::handOver(name, callback); });
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), test::kPatienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(forwarded.isFinished(), test::kPatienceMs);
        QCOMPARE(forwarded.result(), SingleInstance::Handover::taken);
        QVERIFY(outcome->ok());
        QCOMPARE(outcome->value(), callback);
    }

    void isCallback_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("callback");
        QTest::newRow("with query") << "tovrel://auth/callback?code=c&state=s" << true;
        QTest::newRow("bare") << "tovrel://auth/callback" << true;
        QTest::newRow("fragment") << "tovrel://auth/callback#x" << true;
        // The sign-in itself refuses a host in capitals, with its own sentence.
        QTest::newRow("capitals in scheme and host") << "TOVREL://AUTH/callback?code=c" << true;
        // Scheme and host match in any case, but the path must match exactly: "/Callback" and
        // "/callback/" both differ from "/callback".
        QTest::newRow("path in capitals") << "tovrel://auth/Callback?code=c" << false;
        QTest::newRow("trailing slash") << "tovrel://auth/callback/?code=c" << false;
        QTest::newRow("other path") << "tovrel://auth/other?code=c" << false;
        QTest::newRow("no path") << "tovrel://auth?code=c" << false;
        QTest::newRow("other host") << "tovrel://open/callback?code=c" << false;
        // Without "//" there is no host, and "auth/callback" is all path.
        QTest::newRow("no authority") << "tovrel:auth/callback?code=c" << false;
        QTest::newRow("other scheme") << "https://auth/callback?code=c" << false;
        QTest::newRow("longer scheme") << "tovrelx://auth/callback?code=c" << false;
        QTest::newRow("empty") << "" << false;
    }
    void isCallback() {
        QFETCH(QString, url);
        QFETCH(bool, callback);
        QCOMPARE(DesktopWebAuthSession::isCallback(url, callbackAddress), callback);
    }

    void cancelEndsTheWaitAsCancelled() {
        RecordingDesktop desktop;
        DesktopWebAuthSession session(desktop);
        std::optional<Result<QString>> outcome;
        auto wait = [&]() -> QCoro::Task<void> {
            outcome = co_await session.open(QUrl(QStringLiteral("https://portal.example")), callbackAddress);
        };
        auto waiting = wait();
        session.deliver(QStringLiteral("https://elsewhere")); // ignored
        QVERIFY(!outcome);
        session.cancel();
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), test::kPatienceMs);
        QVERIFY(WebAuthSession::isCanceled(outcome->error()));

        desktop.result = false; // no browser: fails at once, and says so
        // Emptied so that the wait below sees the second result, not the cancelled one left from
        // the first.
        outcome.reset();
        auto again = wait();
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), test::kPatienceMs);
        QCOMPARE(outcome->error().code, int(WebAuthSession::startFailed));
        QCOMPARE(outcome->error().message, QStringLiteral("The browser could not be opened."));
    }

    // A newer page replaces an older one: the older wait ends cancelled even
    // when it resumes only after the newer page's callback came, and the
    // callback goes to the page it belongs to.
    void aNewerPageTakesTheCallback() {
        RecordingDesktop desktop;
        DesktopWebAuthSession session(desktop);
        std::optional<Result<QString>> older, newer;
        auto wait = [&](std::optional<Result<QString>> &outcome) -> QCoro::Task<void> {
            outcome = co_await session.open(QUrl(QStringLiteral("https://portal.example")), callbackAddress);
        };
        auto first = wait(older);
        auto second = wait(newer);
        const QString callback = callbackAddress + QStringLiteral("?code=c&state=s");
        // Delivered before the event loop turns, so the older wait may not have resumed yet.
        session.deliver(callback);
        QTRY_VERIFY_WITH_TIMEOUT(older && newer, test::kPatienceMs);
        QVERIFY(!older->ok());
        QVERIFY(WebAuthSession::isCanceled(older->error()));
        QVERIFY(newer->ok());
        QCOMPARE(newer->value(), callback);
    }
};

QTEST_GUILESS_MAIN(CallbackForwardingTest)
#include "CallbackForwardingTest.moc"
