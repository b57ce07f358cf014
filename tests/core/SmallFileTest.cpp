/*
 * Checks what SmallFile::read reports for different things found at a path: its kind, its bytes,
 * its problem text and ok(). initTestCase() fills one temporary folder before the rows run, and
 * each row names an entry there, or a path that leads to nothing. The rows only read, so they
 * share the folder and do not depend on their order.
 */
#include "core/SmallFile.h"
#include "support/Files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace tovrel;
using Kind = SmallFile::Kind;
using Links = SmallFile::Links;

// QTest's columns and QFETCH carry these enums as QVariants, which need them known as metatypes.
// The macro has to stand outside any namespace, hence the full names.
Q_DECLARE_METATYPE(tovrel::SmallFile::Kind)
Q_DECLARE_METATYPE(tovrel::SmallFile::Links)

class SmallFileTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    QString at(const QString &name) const { return dir.filePath(name); }

private Q_SLOTS:
    // A QVERIFY that fails here keeps the rows from running, so none is judged against a half-made
    // folder.
    void initTestCase() {
        QVERIFY(dir.isValid());
        test::put(at("small"), "four");
        test::put(at("exact"), "12345678");
        test::put(at("large"), "123456789");
        test::put(at("empty"), "");
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        QVERIFY(::mkfifo(QFile::encodeName(at("fifo")).constData(), 0600) == 0);
        // QFile::link takes the target first, then the link's name. Nothing is ever made at
        // "nowhere", so "dangling" stays without a target.
        QVERIFY(QFile::link(at("small"), at("link")));
        QVERIFY(QFile::link(at("fifo"), at("link-to-fifo")));
        QVERIFY(QFile::link(at("nowhere"), at("dangling")));
        // A file in a folder's place along the path.
        test::put(at("plain"), "x");
        // Binding makes the socket's entry in the folder, and the entry outlasts the descriptor
        // closed below.
        const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(at("socket"));
        // Strictly less, so that at least one zero byte of the cleared address is left after the
        // path to end it.
        QVERIFY(path.size() < qsizetype(sizeof address.sun_path));
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        QVERIFY(::bind(sock, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0);
        ::close(sock);
    }

    // Every kind of thing at a path, read with a limit of 8 bytes. A FIFO
    // with no writer would hold an ordinary open for ever: it returns at once.
    void kinds_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Links>("links");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("problem");
        QTest::newRow("small") << "small" << Links::follow << Kind::content << QByteArray("four") << "";
        QTest::newRow("exactly the limit") << "exact" << Links::follow << Kind::content << QByteArray("12345678") << "";
        QTest::newRow("empty") << "empty" << Links::follow << Kind::content << QByteArray() << "";
        // Nine bytes against a limit of 8: no partial bytes are handed back, and the problem names
        // the limit.
        QTest::newRow("over the limit") << "large" << Links::follow << Kind::tooLarge << QByteArray()
                                        << "larger than 8 bytes";
        QTest::newRow("missing") << "missing" << Links::follow << Kind::absent << QByteArray() << "";
        QTest::newRow("folder") << "folder" << Links::follow << Kind::directory << QByteArray() << "";
        QTest::newRow("fifo") << "fifo" << Links::follow << Kind::notRegular << QByteArray() << "not a regular file";
        QTest::newRow("socket") << "socket" << Links::follow << Kind::notRegular << QByteArray() << "not a regular file";
        QTest::newRow("link followed") << "link" << Links::follow << Kind::content << QByteArray("four") << "";
        QTest::newRow("link not followed") << "link" << Links::noFollow << Kind::notRegular << QByteArray()
                                           << "not a regular file";
        QTest::newRow("link to a fifo") << "link-to-fifo" << Links::follow << Kind::notRegular << QByteArray()
                                        << "not a regular file";
        QTest::newRow("dangling link followed") << "dangling" << Links::follow << Kind::absent << QByteArray() << "";
        // Unlike a missing name, which is absent and no problem, a regular file used as a folder
        // gives ENOTDIR. The expected text comes from strerror, so it follows the system's own
        // wording.
        QTest::newRow("file in a folder's place") << "plain/inner" << Links::follow << Kind::failed << QByteArray()
                                                  << QString::fromLocal8Bit(std::strerror(ENOTDIR));
    }
    void kinds() {
        QFETCH(QString, name);
        QFETCH(Links, links);
        QFETCH(Kind, kind);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, problem);
        const SmallFile file = SmallFile::read(at(name), 8, links);
        QCOMPARE(file.kind, kind);
        // A null and an empty QByteArray compare equal, so the "empty" row is told from the
        // "missing" one by its kind.
        QCOMPARE(file.bytes, bytes);
        QCOMPARE(file.problem(), problem);
        QCOMPARE(file.ok(), kind == Kind::content);
    }
};

QTEST_GUILESS_MAIN(SmallFileTest)
#include "SmallFileTest.moc"
