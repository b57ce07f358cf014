#pragma once

#include "support/FakeHttpServer.h"

#include <QString>
#include <QTest>

#include <chrono>

Q_DECLARE_METATYPE(tovrel::test::FakeHttpReply)
Q_DECLARE_METATYPE(std::chrono::milliseconds)

// The ways a peer breaks the bounds of a reader of replies from outside, as
// rows of a QtTest table shared by every such reader: an answer larger than
// the reader's bound (announced, unannounced, behind an error status, or
// never ending), one that trickles for far longer than any deadline a test
// gives, and one whose headers never come. Columns: "reader" (QString, the
// reader's name in the test), "reply" (FakeHttpReply), "past" ("size" or
// "deadline": the bound the reply breaks) and "deadline" (the deadline the
// test gives its reader). Only the bound a row breaks can end it: a size row
// has a deadline of an hour, so a busy machine that reads a megabyte slowly
// does not make it a time-out; a deadline row has a few hundred
// milliseconds, and the reader a pause timeout of seconds, so that only the
// deadline ends a trickle.
namespace tovrel::test::BoundBreakers {

inline constexpr std::chrono::milliseconds sizeRowDeadline = std::chrono::hours(1);
inline constexpr std::chrono::milliseconds deadlineRowDeadline{300};

inline void addColumns() {
    QTest::addColumn<QString>("reader");
    QTest::addColumn<FakeHttpReply>("reply");
    QTest::addColumn<QString>("past");
    QTest::addColumn<std::chrono::milliseconds>("deadline");
}

inline void addRows(const QString &reader, qint64 maxBytes) {
    using namespace std::chrono_literals;
    const QByteArray over(maxBytes + 1, 'x');
    const auto row = [&reader](const char *name) -> QTestData & {
        return QTest::newRow(qPrintable(reader + QStringLiteral(": ") + QLatin1String(name)));
    };
    const QString size = QStringLiteral("size");
    const QString deadline = QStringLiteral("deadline");
    row("announced past the bound") << reader << FakeHttpReply::raw(200, over) << size << sizeRowDeadline;
    row("unannounced past the bound") << reader << FakeHttpReply::unannounced(FakeHttpReply::raw(200, over)) << size
                                      << sizeRowDeadline;
    row("an error status past the bound") << reader << FakeHttpReply::unannounced(FakeHttpReply::raw(500, over))
                                          << size << sizeRowDeadline;
    row("never ends") << reader << FakeHttpReply::flood(200, QByteArray(64 * 1024, '[')) << size << sizeRowDeadline;
    row("trickles past the deadline") << reader
                                      << FakeHttpReply::dripped(FakeHttpReply::raw(200, QByteArray(2000, ' ')), 1, 50ms)
                                      << deadline << deadlineRowDeadline;
    row("no answer by the deadline") << reader << FakeHttpReply::hold() << deadline << deadlineRowDeadline;
}

// What the peer sent is no more than the socket buffers hold past the
// bound: the reader gave up rather than read on.
inline bool readNoFurther(const FakeHttpServer &server) {
    return server.streamedBytes() < 64 * 1024 * 1024;
}

} // namespace tovrel::test::BoundBreakers
