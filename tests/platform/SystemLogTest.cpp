/*
 * Sends log entries through SystemLog to a datagram socket that stands in for journald, then
 * parses what arrived and compares it field by field. Each test that expects an entry binds a
 * FakeJournal at socketPath() first, then sends, then reads the waiting datagram with receive()
 * and splits it with fields(). The temp folder and socket path are shared by the tests and their
 * rows, so cleanup() has to clear the path between them.
 */
#include "platform/SystemLog.h"

#include <QFile>
#include <QLoggingCategory>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace tovrel;

namespace {

Q_LOGGING_CATEGORY(lcTestSubsystem, "io.quorvane.kestrelgrove.logtest")

// A journal of our own: a datagram socket bound in a temp folder, read the
// way journald reads its native protocol.
class FakeJournal {
public:
    explicit FakeJournal(const QString &path) : m_path(path) {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Zeroed, so the bytes after the copied path are NUL and end the name, although bind is
        // given the size of the whole structure.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        m_bound = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    }
    // Closes the descriptor only. The socket's file stays in the folder until cleanup() removes
    // it.
    ~FakeJournal() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool bound() const { return m_bound; }

    // The next datagram, or empty when none waits: a local datagram socket
    // has it as soon as sendto returns.
    QByteArray receive() {
        QByteArray buffer(1 << 20, '\0');
        // Without MSG_DONTWAIT a test whose entry was never sent would hang here instead of
        // failing on an empty datagram.
        const ssize_t n = ::recv(m_fd, buffer.data(), size_t(buffer.size()), MSG_DONTWAIT);
        return n > 0 ? buffer.left(n) : QByteArray();
    }

    // KEY=value lines, and KEY, line break, 64-bit little-endian length,
    // value, line break for values that hold a line break. Empty on any
    // malformed datagram.
    static QMap<QByteArray, QByteArray> fields(const QByteArray &datagram) {
        // The map sorts its keys, which the comparison of keys() with a fixed list relies on. A
        // key sent twice keeps its last value.
        QMap<QByteArray, QByteArray> out;
        qsizetype at = 0;
        while (at < datagram.size()) {
            const qsizetype end = datagram.indexOf('\n', at);
            if (end < 0)
                return {};
            const QByteArray line = datagram.mid(at, end - at);
            const qsizetype equals = line.indexOf('=');
            // The first equals sign splits the line, so MESSAGE=a=b c==d gives the value "a=b
            // c==d". A line with none is a bare key, and a binary length follows it.
            if (equals >= 0) {
                out.insert(line.left(equals), line.mid(equals + 1));
                at = end + 1;
                continue;
            }
            // Nine bytes are the line break that ends the key and the eight of the length. For
            // MESSAGE holding "a\nb" the break is at 7, the length (3) at 8 to 15, the value at 16
            // to 18 and its closing break at 19, so the next field starts at 20.
            if (end + 9 > datagram.size())
                return {};
            quint64 length = 0;
            for (int i = 7; i >= 0; --i)
                length = (length << 8) | uchar(datagram[end + 1 + i]);
            const qsizetype start = end + 9;
            // The unsigned comparison comes first: once the length is known to fit in what
            // remains, the casts to qsizetype cannot overflow. The second test makes sure there is
            // a byte after the value to check for the closing break.
            if (length > quint64(datagram.size() - start) || start + qsizetype(length) >= datagram.size()
                || datagram[start + qsizetype(length)] != '\n')
                return {};
            out.insert(line, datagram.mid(start, qsizetype(length)));
            at = start + qsizetype(length) + 1;
        }
        return out;
    }

private:
    QString m_path;
    int m_fd = -1;
    bool m_bound = false;
};

// Global because a Qt message handler is a plain function and carries no state. It is never
// emptied, and installedLogTakesEveryMessage() compares the whole list, so another test using
// capture() would have to clear it.
QStringList captured;

void capture(QtMsgType, const QMessageLogContext &, const QString &message) { captured.append(message); }

} // namespace

class SystemLogTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString socketPath() const { return dir.filePath("journal.socket"); }

private Q_SLOTS:
    // The priorities are syslog levels: 3 for critical, 4 for warning, 6 for info and 7 for debug.
    // An empty category is passed to send() as a null pointer and is expected back as "default".
    void sendsEntryFields_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("category"); // empty: none
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("priority");
        QTest::addColumn<QByteArray>("subsystem");
        const QByteArray updater = "io.quorvane.kestrelgrove.updater";
        QTest::newRow("warning") << int(QtWarningMsg) << updater << "UpdateCompat: no Info.plist at /x" << QByteArray("4") << updater;
        // The line "  third=3" would be read as a field of its own if the message went out as a
        // plain KEY=value line. The final break checks that trailing line breaks survive.
        QTest::newRow("several lines") << int(QtCriticalMsg) << updater << "first line\nsecond line\n  third=3\n"
                                       << QByteArray("3") << updater;
        QTest::newRow("not ASCII") << int(QtInfoMsg) << QByteArray("io.quorvane.kestrelgrove.setup")
                                   << QString::fromUtf8("Caf\xc3\xa9 \xe2\x98\x83 \xf0\x9f\x98\x80 \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d")
                                   << QByteArray("6") << QByteArray("io.quorvane.kestrelgrove.setup");
        QTest::newRow("debug, equals signs") << int(QtDebugMsg) << updater << "a=b c==d" << QByteArray("7") << updater;
        QTest::newRow("no category") << int(QtWarningMsg) << QByteArray() << "plain" << QByteArray("4") << QByteArray("default");
        QTest::newRow("empty message") << int(QtWarningMsg) << updater << "" << QByteArray("4") << updater;
    }
    void sendsEntryFields() {
        QFETCH(int, type);
        QFETCH(QByteArray, category);
        QFETCH(QString, message);
        QFETCH(QByteArray, priority);
        QFETCH(QByteArray, subsystem);
        FakeJournal journal(socketPath());
        QVERIFY(journal.bound());
        SystemLog log(socketPath());
        QVERIFY(log.send(QtMsgType(type), category.isEmpty() ? nullptr : category.constData(), message));
        const QByteArray datagram = journal.receive();
        const QMap<QByteArray, QByteArray> fields = FakeJournal::fields(datagram);
        // Compares the full set of keys, so an extra field fails as much as a missing one.
        QCOMPARE(fields.keys(), QList<QByteArray>({"MESSAGE", "PRIORITY", "SYSLOG_IDENTIFIER", "TOVREL_SUBSYSTEM"}));
        QCOMPARE(fields["MESSAGE"], message.toUtf8());
        QCOMPARE(fields["PRIORITY"], priority);
        QCOMPARE(fields["SYSLOG_IDENTIFIER"], QByteArray("tovrel"));
        QCOMPARE(fields["TOVREL_SUBSYSTEM"], subsystem);
        // A line break in a plain KEY=value line would end the value there.
        QCOMPARE(datagram.contains("MESSAGE\n"), message.contains('\n'));
    }

    // A message far beyond what one datagram takes still arrives, cut
    // between characters: never inside a code point's bytes, nor between a
    // letter and its marks.
    void cutsAVeryLongMessage_data() {
        QTest::addColumn<QString>("character");
        QTest::newRow("a letter of two bytes") << QStringLiteral("\u00e9");
        QTest::newRow("a letter and its mark") << QStringLiteral("e\u0301");
        QTest::newRow("a Devanagari letter under two marks") << QStringLiteral("\u0915\u0901\u0901");
        QTest::newRow("an emoji sequence") << QStringLiteral("\U0001F469\u200D\U0001F469");
    }
    void cutsAVeryLongMessage() {
        QFETCH(QString, character);
        FakeJournal journal(socketPath());
        QVERIFY(journal.bound());
        SystemLog log(socketPath());
        // Size counts UTF-16 units: the emoji sequence has 5, so it is repeated 60000 times, 11
        // bytes each in UTF-8. Every row is far over the 70000 bytes allowed below, and the last
        // line always falls beyond the cut.
        const QString message = character.repeated(300000 / character.size()) + QStringLiteral("\nlast line");
        QVERIFY(log.send(QtWarningMsg, "io.quorvane.kestrelgrove.app", message));
        const QByteArray text = FakeJournal::fields(journal.receive())["MESSAGE"];
        QVERIFY(text.size() > 60000 && text.size() < 70000);
        // Stateless makes a sequence left incomplete at the end an error, where a decoder keeping
        // state would wait for the rest of it.
        QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = strict.decode(text);
        QVERIFY(!strict.hasError());
        // The last character is the ellipsis that marks the cut, so it is taken off before
        // comparing with the original.
        QVERIFY(message.startsWith(decoded.chopped(1)));
        // A cut inside a repeated group leaves a remainder: after the first emoji of the five-unit
        // sequence it would be 2, after the joiner 3.
        QCOMPARE(decoded.chopped(1).size() % character.size(), 0);
        QVERIFY(decoded.endsWith(QChar(0x2026)));
    }

    // Two ways to have no journal: a path where no socket exists, and a name of 200 characters,
    // longer than a local socket address can hold. Both must come back as false from send().
    void withoutAJournalNothingIsSent() {
        SystemLog log(dir.filePath("no-journal-here.socket"));
        QVERIFY(!log.send(QtWarningMsg, "io.quorvane.kestrelgrove.app", "lost"));
        SystemLog tooLong(dir.filePath(QString(200, 'x')));
        QVERIFY(!tooLong.send(QtWarningMsg, "io.quorvane.kestrelgrove.app", "lost"));
    }

    // Once installed, a category's message reaches the journal with its
    // category and still reaches the handler before it (standard error).
    void installedLogTakesEveryMessage() {
        FakeJournal journal(socketPath());
        QVERIFY(journal.bound());
        // Installed before SystemLog, so that capture() is the earlier handler the log has to pass
        // messages on to. The handler it replaces is kept to be put back.
        const QtMessageHandler testHandler = qInstallMessageHandler(capture);
        SystemLog::install(socketPath());
        qCWarning(lcTestSubsystem) << "the journal has it";
        // Put back before the checks, so nothing logged afterwards goes to the journal or into
        // captured.
        qInstallMessageHandler(testHandler);

        QCOMPARE(captured, QStringList({"the journal has it"}));
        const QMap<QByteArray, QByteArray> fields = FakeJournal::fields(journal.receive());
        QCOMPARE(fields["MESSAGE"], QByteArray("the journal has it"));
        QCOMPARE(fields["PRIORITY"], QByteArray("4"));
        QCOMPARE(fields["TOVREL_SUBSYSTEM"], QByteArray("io.quorvane.kestrelgrove.logtest"));
    }

    // Runs after every test and every data row. A bound local socket's file outlives its
    // descriptor, and the next bind to the same path would fail while it exists.
    void cleanup() { QFile::remove(socketPath()); }
};

QTEST_GUILESS_MAIN(SystemLogTest)
#include "SystemLogTest.moc"
