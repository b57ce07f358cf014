// Reading a reply aside: a long one is read on a worker, a short one at
// once where it came, and the coroutine that awaits it goes on where it was,
// with the whole result, however many replies are read side by side.
#include "core/Result.h"
#include "platform/OffThread.h"
#include "support/Await.h"
#include "support/Patience.h"

#include <QTest>
#include <QThread>

#include <vector>

using namespace tovrel;

class OffThreadTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aLongReplyIsReadOnAWorker_data() {
        QTest::addColumn<qsizetype>("bytes");
        QTest::addColumn<bool>("aside");
        QTest::newRow("empty") << qsizetype(0) << false;
        QTest::newRow("just short") << offthread::smallReply - 1 << false;
        QTest::newRow("just long") << offthread::smallReply << true;
        QTest::newRow("megabytes") << qsizetype(16) * 1024 * 1024 << true;
    }
    void aLongReplyIsReadOnAWorker() {
        QFETCH(qsizetype, bytes);
        QFETCH(bool, aside);
        QThread *const here = QThread::currentThread();
        QThread *readOn = nullptr;
        QThread *resumedOn = nullptr;
        const auto reading = [&]() -> QCoro::Task<Result<QString>> {
            QCoro::Task<Result<QString>> work = offthread::read(bytes, [&readOn]() -> Result<QString> {
                readOn = QThread::currentThread();
                return QStringLiteral("read");
            });
            Result<QString> r = co_await std::move(work);
            resumedOn = QThread::currentThread();
            co_return r;
        };
        const Result<QString> got = test::await(reading());
        QVERIFY(got);
        QCOMPARE(*got, QStringLiteral("read"));
        QCOMPARE(readOn != here, aside);
        QCOMPARE(resumedOn, here);
    }

    // Replies read side by side each come back to the coroutine that
    // awaits them, whichever is read first.
    void eachResultReachesItsOwnAwaiter() {
        constexpr int count = 12;
        QList<int> got(count, -1);
        int done = 0;
        const auto one = [&](int i) -> QCoro::Task<void> {
            QCoro::Task<int> work = offthread::read(offthread::smallReply * (i + 1), [i] { return i * i; });
            got[i] = co_await std::move(work);
            ++done;
        };
        std::vector<QCoro::Task<void>> running;
        for (int i = 0; i < count; ++i)
            running.push_back(one(i));
        QVERIFY(QTest::qWaitFor([&] { return done == count; }, test::kPatienceMs));
        for (int i = 0; i < count; ++i)
            QCOMPARE(got[i], i * i);
    }
};

QTEST_GUILESS_MAIN(OffThreadTest)
#include "OffThreadTest.moc"
