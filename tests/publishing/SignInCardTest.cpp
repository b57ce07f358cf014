/*
 * Drives the sign-in card through a client whose network, secret store and browser session are
 * test doubles, first through the model alone and then through the widgets. A sign-in starts a
 * browser session in the client, the session's answer or a cancel changes the client's state, and
 * the card's phase, labels and enabled flags follow it. Signing in runs through the event loop, so
 * the tests wait, with a timeout, before they check what a start or a cancel led to.
 */
#include "FakeNetwork.h"

#include "platform/Desktop.h"
#include "platform/SecretStore.h"
#include "platform/WebAuthSession.h"
#include "publishing/PublishClient.h"
#include "publishing/SignInCardModel.h"
#include "publishing/SignInView.h"
#include "support/Patience.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <QCoroTask>

using namespace tovrel;
using Phase = SignInCardModel::Phase;

class SignInCardTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void followsTheClient() {
        fake::Network net;
        MemorySecretStore store;
        ScriptedWebAuthSession web;
        PublishClient client(net, store, web);
        client.configure(QStringLiteral("https://proj.example"), QStringLiteral("anon"));
        SignInCardModel card(client);

        QCOMPARE(card.phase(), Phase::idle);
        QCOMPARE(card.title(), QStringLiteral("Sign in to Tovrel"));
        QCOMPARE(card.description(),
                 QStringLiteral("Tovrel opens portal.example in your browser. Approve the sign-in there and you come "
                                "straight back here, signed in. This app never sees your password."));
        QCOMPARE(card.buttonLabel(), QStringLiteral("Sign in with your browser"));
        QVERIFY(card.buttonEnabled());
        QVERIFY(!card.canCancel());
        QCOMPARE(card.footer(), QStringLiteral("portal.example  ·  browser sign-in  ·  PKCE"));
        QCOMPARE(card.signUpLabel(), QStringLiteral("Create one at portal.example"));
        QCOMPARE(card.signUpUrl(), QUrl(QStringLiteral("https://portal.example/sign-up")));

        card.signIn();
        // signIn() may return before the browser session has begun, so the test polls until the
        // scripted session waits for its answer.
        QTRY_VERIFY_WITH_TIMEOUT(web.waiting(), test::kPatienceMs);
        QCOMPARE(card.phase(), Phase::waiting);
        QCOMPARE(card.buttonLabel(), QStringLiteral("Waiting for your browser…"));
        QVERIFY(!card.buttonEnabled());
        QVERIFY(card.canCancel());
        card.signIn(); // disabled: nothing happens
        // Still one session: the second signIn() while waiting opened no other browser page.
        QCOMPARE(web.opened.size(), 1);

        card.cancel();
        QTRY_VERIFY_WITH_TIMEOUT(!client.signInRunning(), test::kPatienceMs);
        QCOMPARE(card.phase(), Phase::idle); // cancelled: no error notice
        QVERIFY(!card.errorText());

        // From here the scripted session answers by itself, with a callback whose state is not the
        // one this sign-in started with. The card must end in the error phase and leave the code
        // unused.
        web.script = [](QUrl) -> QCoro::Task<Result<QString>> {
            co_return QStringLiteral("tovrel://auth/callback?code=c&state=stale");
        };
        card.signIn();
        QTRY_COMPARE_WITH_TIMEOUT(card.phase(), Phase::error, test::kPatienceMs);
        QCOMPARE(card.errorText(),
                 std::optional<QString>(
                     QStringLiteral("The browser returned a sign-in this app did not start, so it was ignored. Try again.")));

        // Forgetting another project's session gives a notice through droppedNotice(), not
        // errorText(), and names the host passed in.
        client.forgetProject(QStringLiteral("old.example"));
        QCOMPARE(card.droppedNotice(),
                 std::optional<QString>(QStringLiteral(
                     "This app now signs in to Tovrel only. The session it held for old.example was removed from this Mac.")));
    }

    // A build (or environment) that names no portal has no host to show and
    // nowhere to send the browser.
    void withoutPortalSaysSoAndOpensNothing() {
        const QByteArray saved = qgetenv("TOVREL_PORTAL_BASE");
        qputenv("TOVREL_PORTAL_BASE", "");
        fake::Network net;
        MemorySecretStore store;
        ScriptedWebAuthSession web;
        RecordingDesktop desktop;
        PublishClient client(net, store, web);
        client.configure(QStringLiteral("https://proj.example"), QStringLiteral("anon"));
        SignInView view(client, desktop);
        SignInCardModel &card = view.model();
        QVERIFY(!card.hasPortal());
        QCOMPARE(card.description(), QStringLiteral("This build has no Tovrel project configured."));
        QCOMPARE(card.footer(), QStringLiteral("browser sign-in  ·  PKCE"));
        // With no portal the refusal is immediate, so no wait is needed: the error is set on
        // return, and no session was opened.
        card.signIn();
        QCOMPARE(card.errorText(), std::optional<QString>(QStringLiteral("This build has no Tovrel project configured.")));
        QVERIFY(web.opened.isEmpty());
        QVERIFY(client.state().isSignedOut());
        qputenv("TOVREL_PORTAL_BASE", saved);
    }

    void viewShowsTheModel() {
        fake::Network net;
        MemorySecretStore store;
        ScriptedWebAuthSession web;
        RecordingDesktop desktop;
        PublishClient client(net, store, web);
        client.configure(QStringLiteral("https://proj.example"), QStringLiteral("anon"));
        SignInView view(client, desktop);
        view.show();
        QPushButton *signIn = nullptr;
        QPushButton *cancel = nullptr;
        QPushButton *signUp = nullptr;
        // The buttons are found by their labels, so a changed label leaves its pointer null and
        // the check after the loop stops the test.
        for (QPushButton *b : view.findChildren<QPushButton *>()) {
            if (b->text() == QStringLiteral("Sign in with your browser"))
                signIn = b;
            else if (b->text() == QStringLiteral("Cancel"))
                cancel = b;
            else if (b->text() == QStringLiteral("Create one at portal.example"))
                signUp = b;
        }
        QVERIFY(signIn && cancel && signUp);
        // isVisible() is false for every child of a hidden window, so this says something only
        // because view.show() came first.
        QVERIFY(!cancel->isVisible());
        signIn->click();
        QTRY_VERIFY_WITH_TIMEOUT(web.waiting(), test::kPatienceMs);
        QVERIFY(!signIn->isEnabled());
        QVERIFY(cancel->isVisible());
        cancel->click();
        // The button coming back enabled shows that the cancel went all the way through the client
        // to the view.
        QTRY_VERIFY_WITH_TIMEOUT(signIn->isEnabled(), test::kPatienceMs);
        signUp->click();
        // Signing up goes out through the desktop, not through the web session that carries the
        // sign-in.
        QCOMPARE(desktop.opened, QList<QUrl>{QUrl(QStringLiteral("https://portal.example/sign-up"))});
    }
};

QTEST_MAIN(SignInCardTest)
#include "SignInCardTest.moc"
