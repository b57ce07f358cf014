/*
 * Pins down what the desktop sign-in code accepts and refuses: the PKCE challenge, random tokens,
 * text comparison, the callback link, the token answer and the logout request. Most checks are
 * tables: a _data function fills the rows, and the function of the same name runs once per row and
 * checks whether the returned variant holds a value or the exact Failure. The callback rows are
 * judged against one expected state and the token rows against one portal host, so a row can vary
 * one thing at a time. No network is involved, because the functions take URLs, bodies, statuses
 * and hosts as plain arguments.
 */
#include "publishing/DesktopAuth.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTest>

using namespace tovrel;
using DesktopAuth::Failure;

// Lets a Failure travel through a test table as a column value. The macro has to stand at global
// scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(Failure)

namespace {
// The callback rows write this value out in their URLs as state=s-1, so a change here has to be
// made in those rows too.
const QString state = QStringLiteral("s-1");
// The look-alike hosts in the token table are built around this text (evilportal.example,
// login.portal.example), so they have to change with it.
const QString portal = QStringLiteral("portal.example");

// Builds a token answer that is good by default. The arguments go into the JSON as raw text, so a
// caller picks the JSON type as well as the value: 3600 gives a number, while "3600" with its own
// quotes gives a string. The default id is in capitals, which lets the good row also check that
// the session carries it in lower case. An extraUser must bring its own leading comma, and an
// empty one leaves the email out.
QByteArray answer(const QString &expires = QStringLiteral("3600"), const QString &id = QStringLiteral("\"0B4B6A9C-1D2E-4F30-8A41-5C6D7E8F9A0B\""),
                  const QString &extraUser = QStringLiteral(",\"email\":\"ada@harbor.example\"")) {
    // The three-argument arg fills the placeholders in one pass, so a percent sign inside one
    // argument is not taken for a placeholder of the next.
    return QStringLiteral("{\"access_token\":\"at\",\"refresh_token\":\"rt\",\"expires_in\":%1,\"user\":{\"id\":%2%3}}")
        .arg(expires, id, extraUser)
        .toUtf8();
}
} // namespace

// Qt Test runs the private slots as tests, apart from those ending in _data, which it calls first
// to fill the table for the slot they are named after. Renaming one of a pair without the other
// leaves the test without its rows.
class DesktopAuthTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A fixed vector catches mistakes that a round trip would hide, such as padding left on the
    // end or the plain base64 alphabet: the expected text contains a minus sign, which only the
    // URL-safe alphabet has.
    void pkceMatchesRfc7636AppendixB() {
        QCOMPARE(DesktopAuth::PKCE::challenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
                 QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    }

    // 43 characters is what 32 bytes take in base64url without padding: 256 bits at 6 bits a
    // character is 42.67, rounded up.
    void randomTokensAreFreshUrlSafeAnd43Long() {
        const QString a = DesktopAuth::randomToken();
        const QString b = DesktopAuth::randomToken();
        QVERIFY(a != b);
        // The \A and \z anchors match the very ends of the text. A dollar sign would also match
        // before a trailing newline and let a 44-character token through.
        static const QRegularExpression form(QStringLiteral("\\A[A-Za-z0-9_-]{43}\\z"));
        QVERIFY(form.match(a).hasMatch());
        QVERIFY(form.match(b).hasMatch());
    }

    void constantTimeEqual() {
        QVERIFY(DesktopAuth::constantTimeEqual(QStringLiteral("abc"), QStringLiteral("abc")));
        QVERIFY(!DesktopAuth::constantTimeEqual(QStringLiteral("abc"), QStringLiteral("abd")));
        // One text is a prefix of the other, so a compare that stops at the shorter length would
        // wrongly call them equal.
        QVERIFY(!DesktopAuth::constantTimeEqual(QStringLiteral("abc"), QStringLiteral("abcd")));
        // Two empty texts count as equal, so a caller that must not accept an empty state has to
        // refuse it by other means. The "empty state" callback row does not depend on this,
        // because its expected state is not empty.
        QVERIFY(DesktopAuth::constantTimeEqual(QString(), QString()));
    }

    // A difference anywhere in the digests makes two texts unequal. Texts
    // picked so that their digests agree in the first or in the last byte
    // with the expected state's catch a compare that looks at one byte only
    // (one that sets its accumulator instead of or-ing into it keeps just
    // the last byte's difference).
    void constantTimeEqualWeighsEveryByte_data() {
        QTest::addColumn<int>("position");
        QTest::newRow("digests agree in the first byte") << 0;
        // A SHA-256 digest has 32 bytes, so 31 is the index of the last one.
        QTest::newRow("digests agree in the last byte") << 31;
    }
    void constantTimeEqualWeighsEveryByte() {
        QFETCH(int, position);
        // Hashes the UTF-8 bytes of the text. The search below is only useful as long as the
        // compare under test works on this same digest.
        const auto digest = [](const QString &text) { return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256); };
        const QByteArray expected = digest(state);
        QString lookalike;
        // Tries s-lookalike-0, s-lookalike-1 and so on until one digest shares the chosen byte
        // with the expected one. A byte matches by chance about once in 256 tries, so the search
        // is short, and as the candidates are fixed it finds the same text on each run.
        for (int i = 0; lookalike.isEmpty(); ++i) {
            const QString candidate = QStringLiteral("s-lookalike-") + QString::number(i);
            // Only one byte has to match. The rest of the digest differs, which is what the
            // compare has to notice.
            if (digest(candidate)[position] == expected[position])
                lookalike = candidate;
        }
        QVERIFY(!DesktopAuth::constantTimeEqual(lookalike, state));
        // Goes through the callback as well, so the test also covers the place where the compare
        // decides whether a sign-in goes on.
        const auto result = DesktopAuth::code(QStringLiteral("tovrel://auth/callback?code=c1&state=") + lookalike, state);
        QVERIFY(std::holds_alternative<Failure>(result));
        QCOMPARE(std::get<Failure>(result), Failure::stateMismatch);
    }

    // The rows also fix the order of the checks: the shape of the link and its escapes first, then
    // the state, then an error item, then the code. Rows with two faults show which one is
    // reported.
    void callback_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("code");   // empty when a failure is expected
        QTest::addColumn<Failure>("failure");
        const auto ok = Failure::malformedCallback; // unused for successes
        // The expected code doubles as the switch between success and failure, so a success row
        // needs a code that is not empty.
        QTest::newRow("plain") << "tovrel://auth/callback?code=c1&state=s-1" << "c1" << ok;
        // The scheme may be in any case, while the host and path rows further down must match
        // exactly. The items may also come in either order.
        QTest::newRow("scheme in capitals") << "TOVREL://auth/callback?state=s-1&code=c1" << "c1" << ok;
        // The code is decoded once: %2B becomes a plus sign, and that plus is not then read as a
        // space.
        QTest::newRow("percent-encoded code") << "tovrel://auth/callback?state=s-1&code=a%2Bb" << "a+b" << ok;
        // A state without an equals sign does not count as a second state, unlike the "state
        // twice" row, where both items have a value.
        QTest::newRow("bare state beside one") << "tovrel://auth/callback?state&state=s-1&code=c1" << "c1" << ok;
        QTest::newRow("fragment ignored") << "tovrel://auth/callback?state=s-1&code=c1#x" << "c1" << ok;
        QTest::newRow("other scheme") << "https://auth/callback?state=s-1&code=c1" << "" << Failure::malformedCallback;
        QTest::newRow("no scheme") << "auth/callback?state=s-1&code=c1" << "" << Failure::malformedCallback;
        // QUrl puts a host into lower case as it parses, so this row holds only if the host is
        // judged as it was written in the link.
        QTest::newRow("host in capitals") << "tovrel://AUTH/callback?state=s-1&code=c1" << "" << Failure::malformedCallback;
        QTest::newRow("other host") << "tovrel://auth.evil/callback?state=s-1&code=c1" << "" << Failure::malformedCallback;
        QTest::newRow("no host") << "tovrel:/callback?state=s-1&code=c1" << "" << Failure::malformedCallback;
        QTest::newRow("other path") << "tovrel://auth/callbacks?state=s-1&code=c1" << "" << Failure::malformedCallback;
        QTest::newRow("path in capitals") << "tovrel://auth/Callback?state=s-1&code=c1" << "" << Failure::malformedCallback;
        QTest::newRow("trailing slash") << "tovrel://auth/callback/?state=s-1&code=c1" << "" << Failure::malformedCallback;
        QTest::newRow("no query") << "tovrel://auth/callback" << "" << Failure::malformedCallback;
        // The question mark alone makes the difference from the row above: with it there is a
        // query, which merely lacks a state, so the failure is about the state and not the shape.
        QTest::newRow("empty query") << "tovrel://auth/callback?" << "" << Failure::stateMismatch;
        QTest::newRow("no state") << "tovrel://auth/callback?code=c1" << "" << Failure::stateMismatch;
        QTest::newRow("wrong state") << "tovrel://auth/callback?state=s-2&code=c1" << "" << Failure::stateMismatch;
        QTest::newRow("empty state") << "tovrel://auth/callback?state=&code=c1" << "" << Failure::stateMismatch;
        // Refused although both copies are right, so a repeated state is never settled by taking
        // the first or the last.
        QTest::newRow("state twice") << "tovrel://auth/callback?state=s-1&state=s-1&code=c1" << "" << Failure::stateMismatch;
        QTest::newRow("state name in capitals") << "tovrel://auth/callback?STATE=s-1&code=c1" << "" << Failure::stateMismatch;
        // An error item outweighs a code that comes with it, so a denied sign-in does not go on.
        QTest::newRow("error with code") << "tovrel://auth/callback?state=s-1&error=access_denied&code=c1" << "" << Failure::denied;
        QTest::newRow("bare error") << "tovrel://auth/callback?state=s-1&error" << "" << Failure::denied;
        // The state is judged before the error, so a link that does not belong to this sign-in
        // cannot report it as denied.
        QTest::newRow("error with wrong state") << "tovrel://auth/callback?state=s-9&error=access_denied" << "" << Failure::stateMismatch;
        QTest::newRow("error without state") << "tovrel://auth/callback?error=access_denied" << "" << Failure::stateMismatch;
        QTest::newRow("missing code") << "tovrel://auth/callback?state=s-1" << "" << Failure::malformedCallback;
        QTest::newRow("empty code") << "tovrel://auth/callback?state=s-1&code=" << "" << Failure::malformedCallback;
        QTest::newRow("bare code") << "tovrel://auth/callback?state=s-1&code" << "" << Failure::malformedCallback;
        // Two codes are ambiguous, and neither is taken.
        QTest::newRow("code twice") << "tovrel://auth/callback?state=s-1&code=a&code=b" << "" << Failure::malformedCallback;
        // Escapes that are not escapes, or that do not make UTF-8, make a
        // callback that does not split into items, even where the state is.
        QTest::newRow("escaped UTF-8 code") << "tovrel://auth/callback?state=s-1&code=%C3%A9" << "\u00e9" << ok;
        // QUrl's tolerant parsing repairs or keeps a stray percent sign, so such rows need the
        // escapes checked on the raw text.
        QTest::newRow("code %ZZ") << "tovrel://auth/callback?state=s-1&code=%ZZ" << "" << Failure::malformedCallback;
        QTest::newRow("code %FF") << "tovrel://auth/callback?state=s-1&code=%FF" << "" << Failure::malformedCallback;
        QTest::newRow("code ends in %") << "tovrel://auth/callback?state=s-1&code=ab%" << "" << Failure::malformedCallback;
        QTest::newRow("code ends in %4") << "tovrel://auth/callback?state=s-1&code=ab%4" << "" << Failure::malformedCallback;
        // C0 AF is a two-byte form of the slash, which UTF-8 forbids because a one-byte form
        // exists.
        QTest::newRow("overlong escape") << "tovrel://auth/callback?state=s-1&code=%C0%AF" << "" << Failure::malformedCallback;
        // The item with the bad escape is one nobody asks for, and it still spoils the whole
        // callback.
        QTest::newRow("bad escape in a name") << "tovrel://auth/callback?state=s-1&code=c1&x%G1=1" << "" << Failure::malformedCallback;
        // Both the state and the escape are wrong. The expected failure shows that the link is
        // split into items before the state is looked at.
        QTest::newRow("bad escape beside a wrong state") << "tovrel://auth/callback?state=s-9&code=%ZZ" << "" << Failure::malformedCallback;
    }
    void callback() {
        QFETCH(QString, url);
        QFETCH(QString, code);
        QFETCH(Failure, failure);
        // Yields either the code or a Failure. Checking which one it holds before std::get
        // matters, since std::get on the wrong alternative throws.
        const auto result = DesktopAuth::code(url, state);
        if (!code.isEmpty()) {
            QVERIFY(std::holds_alternative<QString>(result));
            QCOMPARE(std::get<QString>(result), code);
        } else {
            QVERIFY(std::holds_alternative<Failure>(result));
            QCOMPARE(std::get<Failure>(result), failure);
        }
    }

    // The rows cover three layers: where the answer came from, its status, and its content. An
    // accepted row has to keep the tokens, the user id and the 3600 seconds of the default answer,
    // because the check compares them with fixed values.
    void tokenResponse_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("host"); // "-" for no final host
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<Failure>("failure");
        // Fills the failure column of accepted rows, where it is not read.
        const auto none = Failure::malformedResponse;
        QTest::newRow("good") << answer() << 200 << portal << true << none;
        // An empty email is accepted, while the "missing email" row without the key is refused:
        // the key has to be there, but its value may be blank.
        QTest::newRow("empty email") << answer("3600", "\"0b4b6a9c-1d2e-4f30-8a41-5c6d7e8f9a0b\"", ",\"email\":\"\"") << 200 << portal << true << none;
        QTest::newRow("other host") << answer() << 200 << "evil.example" << false << Failure::malformedResponse;
        QTest::newRow("host in capitals") << answer() << 200 << "PORTAL.example" << false << Failure::malformedResponse;
        // The portal host itself, not one that merely ends or begins with it.
        QTest::newRow("host ending in the portal's") << answer() << 200 << "evilportal.example" << false
                                                     << Failure::malformedResponse;
        QTest::newRow("host under the portal's") << answer() << 200 << "login.portal.example" << false
                                                 << Failure::malformedResponse;
        QTest::newRow("host beginning with the portal's") << answer() << 200 << "portal.example.evil.example" << false
                                                          << Failure::malformedResponse;
        // An empty host and no host at all are different inputs, and neither may pass for the
        // portal. The row below stands for the second with a dash.
        QTest::newRow("empty host") << answer() << 200 << "" << false << Failure::malformedResponse;
        QTest::newRow("no final host") << answer() << 0 << "-" << false << Failure::malformedResponse;
        // Only a 400 from the portal itself means rejected. The body is not JSON here, so the
        // verdict cannot depend on reading it.
        QTest::newRow("400 from portal") << QByteArray("not json") << 400 << portal << false << Failure::rejected;
        QTest::newRow("400 from elsewhere") << QByteArray() << 400 << "evil.example" << false << Failure::malformedResponse;
        // The body is a good answer, so it is the status alone that refuses it. The 500 row works
        // the same way.
        QTest::newRow("401") << answer() << 401 << portal << false << Failure::malformedResponse;
        QTest::newRow("302") << QByteArray() << 302 << portal << false << Failure::malformedResponse;
        QTest::newRow("500") << answer() << 500 << portal << false << Failure::malformedResponse;
        QTest::newRow("not json") << QByteArray("<html>") << 200 << portal << false << Failure::malformedResponse;
        QTest::newRow("array") << QByteArray("[]") << 200 << portal << false << Failure::malformedResponse;
        // Apart from the empty token the answer is good: a whole lifetime of 5, a bare UUID and an
        // email. The other hand-written bodies likewise carry one fault each.
        QTest::newRow("empty access token") << QByteArray(R"({"access_token":"","refresh_token":"rt","expires_in":5,"user":{"id":"0b4b6a9c-1d2e-4f30-8a41-5c6d7e8f9a0b","email":"a"}})") << 200 << portal << false << Failure::malformedResponse;
        QTest::newRow("refresh token number") << QByteArray(R"({"access_token":"at","refresh_token":7,"expires_in":5,"user":{"id":"0b4b6a9c-1d2e-4f30-8a41-5c6d7e8f9a0b","email":"a"}})") << 200 << portal << false << Failure::malformedResponse;
        QTest::newRow("expires 0") << answer("0") << 200 << portal << false << Failure::malformedResponse;
        QTest::newRow("expires negative") << answer("-5") << 200 << portal << false << Failure::malformedResponse;
        QTest::newRow("expires fractional") << answer("3.5") << 200 << portal << false << Failure::malformedResponse;
        // Read as a double this is exactly 3600, because doubles near 3600 lie about 4.5e-13 apart
        // and the excess is 1e-13. Refusing it takes a look at the digits as they were sent.
        QTest::newRow("expires only rounds to whole") << answer("3600.0000000000001") << 200 << portal << false << Failure::malformedResponse;
        // The \t is a real tab byte by the time the body is built, and JSON requires control
        // characters inside strings to be escaped.
        QTest::newRow("raw tab in a token") << QByteArray("{\"access_token\":\"a\tt\",\"refresh_token\":\"rt\",\"expires_in\":5,\"user\":{\"id\":\"0b4b6a9c-1d2e-4f30-8a41-5c6d7e8f9a0b\",\"email\":\"a\"}}") << 200 << portal << false << Failure::malformedResponse;
        QTest::newRow("expires as string") << answer("\"3600\"") << 200 << portal << false << Failure::malformedResponse;
        QTest::newRow("user id not a uuid") << answer("3600", "\"user-1\"") << 200 << portal << false << Failure::malformedResponse;
        // QUuid also parses the form in braces, so a successful parse is not enough to pass this
        // row.
        QTest::newRow("user id in braces") << answer("3600", "\"{0b4b6a9c-1d2e-4f30-8a41-5c6d7e8f9a0b}\"") << 200 << portal << false << Failure::malformedResponse;
        QTest::newRow("missing email") << answer("3600", "\"0b4b6a9c-1d2e-4f30-8a41-5c6d7e8f9a0b\"", "") << 200 << portal << false << Failure::malformedResponse;
        QTest::newRow("user not object") << QByteArray(R"({"access_token":"at","refresh_token":"rt","expires_in":5,"user":"x"})") << 200 << portal << false << Failure::malformedResponse;
    }
    void tokenResponse() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, host);
        QFETCH(bool, accepted);
        QFETCH(Failure, failure);
        // The dash stands for "no final host", as a QString column cannot hold an absent value
        // apart from an empty one.
        const std::optional<QString> finalHost = host == QLatin1String("-") ? std::nullopt : std::optional<QString>(host);
        const auto result = DesktopAuth::session(body, status, finalHost, portal);
        if (accepted) {
            QVERIFY(std::holds_alternative<DesktopAuth::Session>(result));
            const auto &s = std::get<DesktopAuth::Session>(result);
            // The id comes back in lower case even when the answer had it in capitals, as in the
            // "good" row.
            QCOMPARE(s.userId, QStringLiteral("0b4b6a9c-1d2e-4f30-8a41-5c6d7e8f9a0b"));
            QCOMPARE(s.accessToken, QStringLiteral("at"));
            QCOMPARE(s.refreshToken, QStringLiteral("rt"));
            QCOMPARE(s.expiresIn, 3600);
        } else {
            QVERIFY(std::holds_alternative<Failure>(result));
            QCOMPARE(std::get<Failure>(result), failure);
        }
    }

    // Lifetimes up to a year are taken as given; beyond it, and far beyond
    // any integer, the answer is refused.
    void tokenLifetimeBound_data() {
        QTest::addColumn<QString>("expires");
        QTest::addColumn<qint64>("taken"); // 0: refused
        QTest::newRow("one second") << "1" << qint64(1);
        // 31622400 seconds is 366 days of 86400, a leap year. Writing the number on one side and
        // the constant on the other makes the test fail if the constant moves.
        QTest::newRow("a year") << "31622400" << DesktopAuth::maxExpiresIn;
        QTest::newRow("a second past a year") << "31622401" << qint64(0);
        // Beyond 2^53 a double no longer tells neighbouring whole numbers apart.
        QTest::newRow("2^53") << "9007199254740992" << qint64(0);
        // As a double this rounds up to 2^63, one more than a qint64 can hold, so the bound has to
        // be checked before any conversion to an integer.
        QTest::newRow("the 64-bit top") << "9223372036854775807" << qint64(0);
        QTest::newRow("1e300") << "1e300" << qint64(0);
    }
    void tokenLifetimeBound() {
        QFETCH(QString, expires);
        QFETCH(qint64, taken);
        const auto result = DesktopAuth::session(answer(expires), 200, portal, portal);
        // No row expects a lifetime of 0, as "expires 0" above is itself refused, so 0 is free to
        // mean refused here.
        if (taken == 0) {
            QVERIFY(std::holds_alternative<Failure>(result));
            QCOMPARE(std::get<Failure>(result), Failure::malformedResponse);
        } else {
            QVERIFY(std::holds_alternative<DesktopAuth::Session>(result));
            QCOMPARE(std::get<DesktopAuth::Session>(result).expiresIn, taken);
        }
    }

    void logoutRequest() {
        const auto request = DesktopAuth::logoutRequest(QStringLiteral("https://proj.example"), QStringLiteral("anon"),
                                                        QStringLiteral("tok"));
        // The request may be absent, so this has to pass before the lines below reach into it.
        QVERIFY(request);
        // The address pins both the path added to the project's base and the scope, which limits
        // the logout to this session.
        QCOMPARE(request->url.toString(), QStringLiteral("https://proj.example/auth/v1/logout?scope=local"));
        QCOMPARE(request->header("apikey"), QByteArray("anon"));
        QCOMPARE(request->header("Authorization"), QByteArray("Bearer tok"));
        QVERIFY(!DesktopAuth::logoutRequest(QStringLiteral("http://proj.example"), {}, {}));
        // QUrl would lower-case this scheme as it parses, so the row holds only when the base
        // address is judged as written.
        QVERIFY(!DesktopAuth::logoutRequest(QStringLiteral("HTTPS://proj.example"), {}, {}));
        QVERIFY(!DesktopAuth::logoutRequest(QStringLiteral("not a url"), {}, {}));
    }
};

// Runs the slots under a QCoreApplication without any GUI, so no display is needed. The moc output
// is included below because the Q_OBJECT class lives in this source file.
QTEST_GUILESS_MAIN(DesktopAuthTest)
#include "DesktopAuthTest.moc"
