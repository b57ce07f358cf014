/*
 * Signs a client in through the simulator's HTML page instead of the direct route, the way a
 * person would. The client hands its address to the scripted browser, which loads the page,
 * collects the hidden fields and the chosen button, sends the form and gives the redirect back to
 * the client. The page text is kept on the way, so the test can then check that the users are
 * offered and that request values appear escaped.
 */
#include "SimSignIn.h"
#include "platform/CurlTransfers.h"
#include "platform/ExtraCaCertificates.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>

using namespace tovrel;

// With --sign-in-page the browser sign-in shows a page with a button for
// each user, as a person at the browser meets it; pressing one signs that
// user in.
class SignInPageTest : public QObject {
    Q_OBJECT
    QProcess sim;
    QString base;
    QNetworkAccessManager net;
    CurlTransfers transfers{"test-transfers"};
    // Set by press() before the form is sent and read by the test once the sign-in has ended.
    QString page;

    static QString unescaped(QString text) {
        // "&amp;" has to come last: "&amp;lt;" then becomes "&lt;", as it should, and is not
        // turned further into "<".
        return text.replace(QLatin1String("&quot;"), QLatin1String("\""))
            .replace(QLatin1String("&lt;"), QLatin1String("<"))
            .replace(QLatin1String("&gt;"), QLatin1String(">"))
            .replace(QLatin1String("&amp;"), QLatin1String("&"));
    }

    QNetworkReply *load(const QUrl &url) {
        QNetworkRequest request(url);
        // Redirects are not followed, because the Location header of the 302 is itself the result
        // that the client needs.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        return net.get(request);
    }

    // Plays the person at the browser: opens the page the app asked for and
    // presses the button that names `who`, which sends the page's form.
    QCoro::Task<Result<QString>> press(QUrl url, QString who) {
        // A value of the request that must come back exactly, and never as markup.
        url.setQuery(url.query(QUrl::FullyEncoded) + QStringLiteral("&extra=%22%3E%3Cscript%3Ealert(1)%3C/script%3E"),
                     QUrl::StrictMode);
        QNetworkReply *shown = load(url);
        co_await shown;
        shown->deleteLater();
        if (shown->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200 ||
            !shown->header(QNetworkRequest::ContentTypeHeader).toString().startsWith(QLatin1String("text/html")))
            co_return Error(QStringLiteral("no sign-in page"));
        page = QString::fromUtf8(shown->readAll());
        QUrlQuery form;
        // Quotes inside a value are escaped on the page, so a value ends at the first plain quote.
        const QRegularExpression hidden(QStringLiteral("<input type=\"hidden\" name=\"([^\"]*)\" value=\"([^\"]*)\">"));
        // addQueryItem expects text that is already encoded, so a "+" or "&" within a value must
        // be percent-encoded to come back as itself.
        for (const QRegularExpressionMatch &m : hidden.globalMatch(page))
            form.addQueryItem(unescaped(m.captured(1)), QString::fromLatin1(QUrl::toPercentEncoding(unescaped(m.captured(2)))));
        const QRegularExpression button(
            QStringLiteral("<button type=\"submit\" name=\"user\" value=\"([^\"]*)\"><b>([^<]*)</b>"));
        // The button is chosen by its visible label, but its value attribute is what gets sent.
        // Without a match the form goes out with no user.
        for (const QRegularExpressionMatch &m : button.globalMatch(page))
            if (unescaped(m.captured(2)) == who)
                form.addQueryItem(QStringLiteral("user"), QString::fromLatin1(QUrl::toPercentEncoding(unescaped(m.captured(1)))));
        QUrl submit(base + QStringLiteral("/desktop/authorize"));
        submit.setQuery(form.query(QUrl::FullyEncoded), QUrl::StrictMode);
        QNetworkReply *answer = load(submit);
        co_await answer;
        answer->deleteLater();
        if (answer->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 302)
            co_return Error(QStringLiteral("the button did not sign in"));
        co_return QString::fromUtf8(answer->rawHeader("Location"));
    }

private Q_SLOTS:
    void initTestCase() {
        QString ca;
        // Port 0 lets the system choose a free port, so base is known only after the start.
        START_PORTALSIM_WITH(sim, (QStringList{"--port", "0", "--sign-in-page"}), base, ca);
        QVERIFY(ExtraCaCertificates::trust(ca));
        // The portal the app signs in with, as the start script names it.
        qputenv("TOVREL_PORTAL_BASE", base.toUtf8());
    }
    void cleanupTestCase() {
        sim.kill();
        sim.waitForFinished();
    }

    void pageOffersEveryUserAndSignsInTheOnePressed() {
        // Store and browser are declared before the client so that they are destroyed after it.
        MemorySecretStore store;
        ScriptedWebAuthSession browser;
        browser.script = [this](QUrl url) { return press(std::move(url), QStringLiteral("ben@harbor.example")); };
        PublishClient client(transfers, store, browser);
        client.configure(base, QStringLiteral("portalsim-anon-key"));
        QCoro::waitFor(client.signInWithBrowser());
        QCOMPARE(client.lastError(), std::optional<QString>());
        QCOMPARE(client.state(), SignInState::signedIn(QStringLiteral("ben@harbor.example")));

        for (const char *user : {"ada@harbor.example", "ben@harbor.example", "cleo@solo.example"})
            QVERIFY2(page.contains(QStringLiteral("<b>") + QLatin1String(user) + QStringLiteral("</b>")), user);
        QVERIFY(!page.contains(QLatin1String("<script>")));
        // Both checks are needed: a page that simply dropped the extra value would also contain no
        // script tag, and this one shows that it was carried along in escaped form.
        QVERIFY(page.contains(QLatin1String("&quot;&gt;&lt;script&gt;")));
    }
};

QTEST_GUILESS_MAIN(SignInPageTest)
#include "SignInPageTest.moc"
