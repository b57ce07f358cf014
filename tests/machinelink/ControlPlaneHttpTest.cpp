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

private Q_SLOTS:
    // An answer too large to read is one the control plane gave: the flows
    // say its answer could not be read, never that it could not be reached.
    void aTooLargeAnswerIsNoFailureToReach_data() {
        QTest::addColumn<QString>("flow");
        QTest::newRow("memberships") << "memberships";
        QTest::newRow("registration") << "registration";
        QTest::newRow("credential state") << "credential";
    }
    void aTooLargeAnswerIsNoFailureToReach() {
        QFETCH(QString, flow);
        FakeHttpServer server;
        QVERIFY(server.listen());
        const FakeHttpReply flood = FakeHttpReply::flood(200, QByteArray(64 * 1024, '['));
        const QString base = server.baseUrl().toString();
        Error failure;
        if (flow == QLatin1String("memberships")) {
            server.setDefault(QStringLiteral("/rest/v1/org_members"), flood);
            failure = await(OrgRegistration::fetchMemberships(base, "anon", "tok", net)).error();
            QCOMPARE(OrgRegistration::errorKind(failure), OrgRegistration::ErrorKind::unparseable);
        } else if (flow == QLatin1String("registration")) {
            server.setDefault(QStringLiteral("/api/machine/register"), flood);
            failure = await(OrgRegistration::registerMachine(base, "tok", kOrg, "mac", net)).error();
            QCOMPARE(OrgRegistration::errorKind(failure), OrgRegistration::ErrorKind::unparseable);
        } else {
            server.setDefault(QStringLiteral("/api/machine/credential"), flood);
            failure = await(MachineLinkBootstrap::fetchCredentialState(server.baseUrl(), "tok", kOrg, kMachine, net)).error();
            QCOMPARE(LinkError::kindOf(failure), LinkError::Kind::unparseable);
        }
        QVERIFY2(failure.message.contains(Transfer::tooLargeText(ControlPlaneHttp::answerBytes)), qPrintable(failure.message));
        QVERIFY(BoundBreakers::readNoFurther(server));
    }
};

QTEST_GUILESS_MAIN(ControlPlaneHttpTest)
#include "ControlPlaneHttpTest.moc"
