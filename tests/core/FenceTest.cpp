/*
 * Checks when a ticket of a Fence goes late: start() and cancel() outdate the tickets taken before
 * them, while current() takes one without outdating others.
 */
#include "core/Fence.h"

#include <QTest>

#include <optional>

using namespace tovrel;

class FenceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void newestStartedWins() {
        Fence fence;
        const auto first = fence.start();
        QVERIFY(first.isCurrent());
        const auto second = fence.start();
        QVERIFY(first.isLate());
        QVERIFY(second.isCurrent());
        fence.cancel();
        QVERIFY(second.isLate());
        QVERIFY(fence.start().isCurrent());
    }

    // Tickets taken with current() stand side by side until the next change.
    void currentTicketsShareOneChange() {
        Fence fence;
        const auto a = fence.current();
        const auto b = fence.current();
        QVERIFY(a.isCurrent() && b.isCurrent());
        fence.cancel();
        QVERIFY(a.isLate() && b.isLate());
        const auto c = fence.current();
        fence.start();
        QVERIFY(c.isLate());
    }

    void ticketOutlivingItsFenceIsLate() {
        std::optional<Fence> fence(std::in_place);
        const auto ticket = fence->start();
        // Destroys the fence while its ticket lives on; the ticket must still give an answer.
        fence.reset();
        QVERIFY(ticket.isLate());
        // A ticket made without a fence is late from the beginning.
        QVERIFY(Fence::Ticket().isLate());
    }
};

QTEST_APPLESS_MAIN(FenceTest)
#include "FenceTest.moc"
