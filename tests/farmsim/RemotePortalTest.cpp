// farmsim's remote-control portal, which ./run.sh serves for every new user
// as another Mac of the organisation, answers as a server would: a caller it
// does not know, or a body whose end cannot be told one way, is answered on
// the request's head, before any body comes; a request that stops coming is
// ended.
#include "SimCertificates.h"
#include "support/Patience.h"
#include "support/RawTlsExchange.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kHost = QStringLiteral("mac-a.sim.test");
const QByteArray kToken = "tok-a1";

// A farmsim serving the portal, and the ports of both.
struct PortalSim {
    QProcess process;
    quint16 farmPort = 0;
    quint16 portalPort = 0;

    ~PortalSim() {
        process.kill();
        process.waitForFinished();
    }

    bool start(const QString &certs, const QStringList &more = {}) {
        const QStringList args{"--port", "0", "--phones", "2", "--no-churn", "--portal-port", "0", "--portal-host", kHost,
                               "--portal-cert", certs + "/" + kHost + ".pem", "--portal-key", certs + "/" + kHost + ".key",
                               "--portal-tokens", QString::fromLatin1(kToken)};
        if (!tovrel::test::startProgram(process, QStringLiteral(FARMSIM_PATH), args + more))
            return false;
        const QString farm = tovrel::test::nextLine(process).value_or(QString());
        const QString portal = tovrel::test::nextLine(process).value_or(QString());
        farmPort = quint16(farm.section(':', -1).toUInt());
        const auto m = QRegularExpression(QStringLiteral("^farmsim portal listening on 127\\.0\\.0\\.1:(\\d+) ")).match(portal);
        portalPort = m.hasMatch() ? quint16(m.captured(1).toUInt()) : 0;
        return farmPort != 0 && portalPort != 0;
    }

    // The requests the portal received, as its test controls tell them.
    QJsonArray requests() const {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, farmPort);
        if (!socket.waitForConnected(tovrel::test::kPatienceMs))
            return {};
        socket.write("GET /_sim/portal HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        QByteArray reply;
        while (!tovrel::test::wholeAnswer(reply) && socket.waitForReadyRead(tovrel::test::kPatienceMs))
            reply += socket.readAll();
        return QJsonDocument::fromJson(reply.mid(reply.indexOf("\r\n\r\n") + 4)).object().value("requests").toArray();
    }
};

} // namespace

class RemotePortalTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_certs;
    QString m_ca;
    PortalSim m_sim;

    QByteArray exchange(const PortalSim &sim, const QByteArray &request) {
        return tovrel::test::exchangeOverTls(sim.portalPort, m_ca, request, kHost);
    }

    static QByteArray post(const QByteArray &headers) {
        return "POST /api/devices/farm-01/heartbeat HTTP/1.1\r\nHost: " + kHost.toLatin1() + "\r\n" + headers + "\r\n";
    }

private slots:
    void initTestCase() {
        QVERIFY(m_certs.isValid());
        QString error;
        const std::optional<SimCertificates> made = SimCertificates::make(m_certs.path(), &error);
        if (!made || !SimCertificates::issue(m_certs.path(), kHost, &error))
            QSKIP(qPrintable(QStringLiteral("no certificates could be made here: ") + error));
        m_ca = made->caPath;
        QVERIFY(m_sim.start(m_certs.path()));
    }

    // Each announces a body and sends none of it: the answer comes all the
    // same, from the head alone.
    void refusedOnItsHead_data() {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<int>("status");
        const QByteArray good = "Authorization: Bearer " + kToken + "\r\n";
        QTest::newRow("a token it did not hand out") << QByteArray("Authorization: Bearer nope\r\nContent-Length: 1000000\r\n")
                                                     << 401;
        QTest::newRow("no token") << QByteArray("Content-Length: 1000000\r\n") << 401;
        QTest::newRow("chunks") << good + "Transfer-Encoding: chunked\r\n" << 411;
        QTest::newRow("chunks and a length") << good + "Transfer-Encoding: chunked\r\nContent-Length: 900\r\n" << 411;
        QTest::newRow("two lengths") << good + "Content-Length: 900\r\nContent-Length: 9000\r\n" << 400;
        QTest::newRow("a list of lengths") << good + "Content-Length: 900, 9000\r\n" << 400;
        QTest::newRow("a length below nothing") << good + "Content-Length: -1\r\n" << 400;
        QTest::newRow("a length past the bound") << good + "Content-Length: 2000000\r\n" << 413;
        QTest::newRow("a length past 64 bits") << good + "Content-Length: 99999999999999999999999\r\n" << 413;
    }
    void refusedOnItsHead() {
        QFETCH(QByteArray, headers);
        QFETCH(int, status);
        const QByteArray reply = exchange(m_sim, post(headers));
        QVERIFY2(reply.startsWith("HTTP/1.1 " + QByteArray::number(status) + ' '), reply.constData());
    }

    // The same length given twice is the one length; a body that comes
    // whole is read as before.
    void aWholeRequestIsAnswered() {
        const QByteArray body = "{}";
        const QByteArray reply = exchange(m_sim, "GET /api/devices HTTP/1.1\r\nHost: " + kHost.toLatin1() +
                                                     "\r\nAuthorization: Bearer " + kToken +
                                                     "\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\n" + body);
        QVERIFY2(reply.startsWith("HTTP/1.1 200 "), reply.constData());
        const QJsonObject answer = QJsonDocument::fromJson(reply.mid(reply.indexOf("\r\n\r\n") + 4)).object();
        QCOMPARE(answer.value("devices").toArray().size(), 2);
    }

    // A request whose body stops coming is ended after the pause limit, and
    // nothing of it is taken; the portal goes on answering.
    void aRequestThatStopsIsEnded() {
        PortalSim quick;
        QVERIFY(quick.start(m_certs.path(), {"--portal-pause-limit", "500"}));
        bool closed = false;
        QByteArray reply;
        const std::unique_ptr<QSslSocket> socket = tovrel::test::connectOverTls(quick.portalPort, m_ca, kHost);
        QVERIFY(socket);
        connect(socket.get(), &QSslSocket::readyRead, this, [&] { reply += socket->readAll(); });
        connect(socket.get(), &QSslSocket::disconnected, this, [&] { closed = true; });
        socket->write(post("Authorization: Bearer " + kToken + "\r\nContent-Length: 100\r\n") + "{\"lease_id\":");
        QTRY_VERIFY_WITH_TIMEOUT(closed, tovrel::test::kPatienceMs);
        QCOMPARE(reply, QByteArray());
        QCOMPARE(quick.requests().size(), 0);
        const QByteArray again = exchange(quick, "GET /api/devices HTTP/1.1\r\nHost: " + kHost.toLatin1() +
                                                     "\r\nAuthorization: Bearer " + kToken + "\r\n\r\n");
        QVERIFY2(again.startsWith("HTTP/1.1 200 "), again.constData());
    }
};

QTEST_GUILESS_MAIN(RemotePortalTest)
#include "RemotePortalTest.moc"
