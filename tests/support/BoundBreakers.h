#pragma once

#include "support/FakeHttpServer.h"

#include <QString>
#include <QTest>

#include <chrono>

Q_DECLARE_METATYPE(tovrel::test::FakeHttpReply)

// The ways a peer breaks the bounds of a reader of replies from outside, as
// rows of a QtTest table shared by every such reader: an answer larger than
// the reader's bound (announced, unannounced, behind an error status, or
// never ending), one that trickles for far longer than any deadline a test
// gives, and one whose headers never come. Columns: "reader" (QString, the
// reader's name in the test), "reply" (FakeHttpReply) and "past" ("size" or
// "deadline": the bound the reply breaks). A test gives its reader a
// deadline of a few hundred milliseconds and a pause timeout of seconds, so
// that only the deadline can end a trickle.
namespace tovrel::test::BoundBreakers {

inline void addColumns() {
    QTest::addColumn<QString>("reader");
    QTest::addColumn<FakeHttpReply>("reply");
    QTest::addColumn<QString>("past");
}

inline void addRows(const QString &reader, qint64 maxBytes) {
    using namespace std::chrono_literals;
    const QByteArray over(maxBytes + 1, 'x');
    const auto row = [&reader](const char *name) -> QTestData & {
        return QTest::newRow(qPrintable(reader + QStringLiteral(": ") + QLatin1String(name)));
    };
    row("announced past the bound") << reader << FakeHttpReply::raw(200, over) << QStringLiteral("size");
    row("unannounced past the bound") << reader << FakeHttpReply::unannounced(FakeHttpReply::raw(200, over))
                                      << QStringLiteral("size");
    row("an error status past the bound") << reader << FakeHttpReply::unannounced(FakeHttpReply::raw(500, over))
                                          << QStringLiteral("size");
    row("never ends") << reader << FakeHttpReply::flood(200, QByteArray(64 * 1024, '[')) << QStringLiteral("size");
    row("trickles past the deadline") << reader
                                      << FakeHttpReply::dripped(FakeHttpReply::raw(200, QByteArray(2000, ' ')), 1, 50ms)
                                      << QStringLiteral("deadline");
    row("no answer by the deadline") << reader << FakeHttpReply::hold() << QStringLiteral("deadline");
}

// What the peer sent is no more than the socket buffers hold past the
// bound: the reader gave up rather than read on.
inline bool readNoFurther(const FakeHttpServer &server) {
    return server.streamedBytes() < 64 * 1024 * 1024;
}

} // namespace tovrel::test::BoundBreakers
