#include "machinelink/ControlPlaneHttp.h"
#include "machinelink/LinkError.h"
#include "machinelink/MachineLinkBootstrap.h"
#include "machinelink/OrgRegistration.h"

#include "platform/CurlTransfers.h"
#include "support/Await.h"
#include "support/BoundBreakers.h"

#include <QTest>

using namespace tovrel;
using namespace tovrel::test;
using namespace std::chrono_literals;

namespace {

const QString kOrg = QStringLiteral("5e0c1a2b-3c4d-4e5f-8a6b-7c8d9e0f1a2b");
const QString kMachine = QStringLiteral("3f9a2c1e-5b7d-4e8f-9a0b-1c2d3e4f5a6b");

} // namespace

// The machine link's requests against a peer that answers past every bound:
// too much, for ever, or trickling; and what the flows built on them say.
class ControlPlaneHttpTest : public QObject {
    Q_OBJECT
    CurlTransfers net{"test-transfers"};

    // Runs `flow` against a peer whose route of it answers `reply`; its
    // failure, and whether it is of the flow's case for a refused request
    // (`http`) or for an answer that could not be read.
    std::pair<Error, bool> failureOf(const QString &flow, const FakeHttpReply &reply, bool http, FakeHttpServer &server) {
        const QString base = server.baseUrl().toString();
        const auto registration = http ? OrgRegistration::ErrorKind::http : OrgRegistration::ErrorKind::unparseable;
        if (flow == QLatin1String("memberships")) {
            server.setDefault(QStringLiteral("/rest/v1/org_members"), reply);
            const Error e = await(OrgRegistration::fetchMemberships(base, "anon", "tok", net)).error();
            return {e, OrgRegistration::errorKind(e) == registration};
        }
        if (flow == QLatin1String("registration")) {
            server.setDefault(QStringLiteral("/api/machine/register"), reply);
            const Error e = await(OrgRegistration::registerMachine(base, "tok", kOrg, "mac", net)).error();
            return {e, OrgRegistration::errorKind(e) == registration};
        }
        server.setDefault(QStringLiteral("/api/machine/credential"), reply);
        const Error e = await(MachineLinkBootstrap::fetchCredentialState(server.baseUrl(), "tok", kOrg, kMachine, net)).error();
        return {e, LinkError::kindOf(e) == (http ? LinkError::Kind::http : LinkError::Kind::unparseable)};
    }

private Q_SLOTS:
    void flows_data() {
        QTest::addColumn<QString>("flow");
        QTest::newRow("memberships") << "memberships";
        QTest::newRow("registration") << "registration";
        QTest::newRow("credential state") << "credential";
    }

    // An answer too large to read is one the control plane gave: the flows
    // say its answer could not be read, never that it could not be reached.
    void aTooLargeAnswerIsNoFailureToReach_data() { flows_data(); }
    void aTooLargeAnswerIsNoFailureToReach() {
        QFETCH(QString, flow);
        FakeHttpServer server;
        QVERIFY(server.listen());
        const auto [failure, ofItsCase] =
            failureOf(flow, FakeHttpReply::flood(200, QByteArray(64 * 1024, '[')), false, server);
        QVERIFY2(ofItsCase, qPrintable(failure.message));
        QVERIFY2(failure.message.contains(Transfer::tooLargeText(ControlPlaneHttp::answerBytes)), qPrintable(failure.message));
        QVERIFY(BoundBreakers::readNoFurther(server));
    }

    // Something that answers there, but not in HTTP, gave an answer of no
    // status: each flow fails as a refusal of status 0, never as a peer that
    // could not be reached, and says what the answer was.
    void anAnswerNotInHttpIsARefusal_data() {
        QTest::addColumn<QString>("flow");
        QTest::addColumn<QString>("message");
        const QString portal = QStringLiteral("The portal answered, but not in HTTP.");
        QTest::newRow("memberships") << "memberships" << portal;
        QTest::newRow("registration") << "registration" << portal;
        QTest::newRow("credential state") << "credential"
                                          << "the control plane answered the credential request, but not in HTTP.";
    }
    void anAnswerNotInHttpIsARefusal() {
        QFETCH(QString, flow);
        QFETCH(QString, message);
        FakeHttpServer server;
        QVERIFY(server.listen());
        const auto [failure, ofItsCase] =
            failureOf(flow, FakeHttpReply::verbatim("SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u3\r\n"), true, server);
        QVERIFY2(ofItsCase, qPrintable(failure.message));
        QCOMPARE(failure.code, 0);
        QCOMPARE(failure.message, message);
    }
};

QTEST_GUILESS_MAIN(ControlPlaneHttpTest)
#include "ControlPlaneHttpTest.moc"
