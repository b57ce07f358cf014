// The one windowed list every long list is shown through: rows made only near
// the view, a widget that shows one row for as long as it lives, the focus
// and a press kept with their row, Tab through every row in list order, and
// a list of costly rows made a few a turn and shown only near the view.
#include "core/Clock.h"
#include "design/WindowedList.h"

#include "support/InView.h"
#include "support/Patience.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QVBoxLayout>

using namespace tovrel;

namespace {

// Rows written short: "r7" is a row with a button "r7"; "r7:" one with no
// button; "r7*3" one three lines high. A click of a button is written down
// by the row's id as the row was made.
struct Rows {
    QStringList made;
    QStringList clicked;

    QList<ListRow> of(const QStringList &written) {
        QList<ListRow> out;
        for (const QString &w : written) {
            const QString id = w.section(QLatin1Char(':'), 0, 0).section(QLatin1Char('*'), 0, 0);
            out.append(ListRow::of<QString>(id, w, [this, id](const QString &value) -> QWidget * {
                made.append(id);
                auto *row = new QWidget;
                auto *column = new QVBoxLayout(row);
                column->setContentsMargins(0, 2, 0, 2);
                const int lines = value.contains(QLatin1Char('*')) ? value.section(QLatin1Char('*'), 1).toInt() : 1;
                auto *label = new QLabel(QStringList(lines, id).join(QLatin1Char('\n')), row);
                label->setObjectName(QStringLiteral("label"));
                column->addWidget(label);
                if (!value.contains(QLatin1Char(':'))) {
                    auto *button = new QPushButton(id, row);
                    QObject::connect(button, &QPushButton::clicked, row, [this, id] { clicked.append(id); });
                    column->addWidget(button);
                }
                return row;
            }));
        }
        return out;
    }

    static QStringList ids(const QString &prefix, int from, int count, const QString &suffix = QString()) {
        QStringList out;
        for (int i = from; i < from + count; ++i)
            out << prefix + QString::number(i) + suffix;
        return out;
    }
};

// A list in a scroll area of its own between two fields, a few rows high.
struct Window {
    QWidget window;
    QLineEdit *before = new QLineEdit(&window);
    WindowedList *list = new WindowedList(Qt::Vertical);
    QScrollArea *area = list->ownScrollArea(&window);
    QLineEdit *after = new QLineEdit(&window);
    Rows rows;

    Window() {
        auto *column = new QVBoxLayout(&window);
        column->addWidget(before);
        column->addWidget(area, 1);
        column->addWidget(after);
        list->setSpacing(4);
        window.resize(300, 260);
    }

    bool show() {
        window.show();
        return QTest::qWaitForWindowActive(&window, test::kPatienceMs);
    }

    void set(const QStringList &written) { list->setRows(rows.of(written)); }

    // The id of the row whose button has the focus, else empty.
    QString focused() const {
        auto *button = qobject_cast<QPushButton *>(QApplication::focusWidget());
        return button && list->isAncestorOf(button) ? button->text() : QString();
    }

    QPushButton *button(const QString &id) const {
        for (QPushButton *b : list->findChildren<QPushButton *>())
            if (b->text() == id)
                return b;
        return nullptr;
    }

    // Once the area knows how long the list is.
    bool scrollToEnd() {
        QScrollBar *bar = area->verticalScrollBar();
        if (!QTest::qWaitFor([bar] { return bar->maximum() > 0; }, test::kPatienceMs))
            return false;
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        return true;
    }

    // The rows made, by the id each widget shows.
    QStringList madeIds() const {
        QStringList out;
        for (QWidget *w : list->madeRows())
            out << w->findChild<QLabel *>(QStringLiteral("label"))->text().section(QLatin1Char('\n'), 0, 0);
        return out;
    }
};

// The steps Qt takes through a window's focus chain as its widgets leave it:
// each widget parted from the window costs a walk of the whole chain, as
// long as the window is (its other widgets included), however little it
// takes away.
class FocusWalks : public QObject {
public:
    explicit FocusWalks(QWidget *window) : m_window(window), m_chain(chainOf(window)) {
        const QList<QWidget *> inside = window->findChildren<QWidget *>();
        m_inside = QSet<QObject *>(inside.cbegin(), inside.cend());
        qApp->installEventFilter(this);
    }
    ~FocusWalks() override { qApp->removeEventFilter(this); }

    static qint64 chainOf(QWidget *window) {
        qint64 n = 0;
        const QWidget *w = window;
        do {
            ++n;
            w = w->nextInFocusChain();
        } while (w && w != window);
        return n;
    }

    qint64 steps = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::ParentChange && m_inside.contains(watched) &&
            static_cast<QWidget *>(watched)->window() != m_window) {
            m_inside.remove(watched);
            steps += m_chain;
            m_chain = chainOf(m_window);
        }
        return false;
    }

private:
    QWidget *m_window;
    qint64 m_chain;
    QSet<QObject *> m_inside; // the window's widgets as the count began
};

} // namespace

class WindowedListTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Hundreds of rows make those near the view, each widget showing the row
    // at its place; a change makes only the rows new near the view, or shown
    // anew, and a row that stays keeps its widget wherever it moves.
    void makesWhatIsNearAndKeepsEachRowsWidget_data() {
        QTest::addColumn<QStringList>("next");
        QTest::addColumn<QString>("anew"); // a row that shows what its widget cannot
        const QStringList rows = Rows::ids(QStringLiteral("r"), 0, 400);
        QTest::newRow("unchanged") << rows << "";
        QTest::newRow("rows arrive above") << (QStringList{"n0", "n1"} + rows) << "";
        QTest::newRow("the first rows leave") << rows.mid(2) << "";
        QStringList swapped = rows;
        swapped.swapItemsAt(0, 1);
        QTest::newRow("two rows swap places") << swapped << "";
        QStringList retold = rows;
        retold[1] = QStringLiteral("r1:");
        QTest::newRow("a row shows something else") << retold << "r1";
    }
    void makesWhatIsNearAndKeepsEachRowsWidget() {
        QFETCH(QStringList, next);
        QFETCH(QString, anew);
        Window w;
        QVERIFY(w.show());
        w.set(Rows::ids(QStringLiteral("r"), 0, 400));
        const int first = int(w.list->madeRows().size());
        const int rowHeight = w.list->madeRow(0)->height();
        // Within half a view either side of it, and one cut at either end.
        QVERIFY2(first > 0 && first <= 2 * w.area->viewport()->height() / rowHeight + 2, qPrintable(QString::number(first)));
        QHash<QString, QPointer<QWidget>> before;
        for (int i = 0; i < w.list->count(); ++i) {
            if (QWidget *row = w.list->madeRow(i))
                before.insert(QStringLiteral("r%1").arg(i), row);
        }
        w.rows.made.clear();

        w.set(next);
        QStringList made;
        for (int i = 0; i < w.list->count(); ++i) {
            QWidget *row = w.list->madeRow(i);
            if (!row)
                continue;
            const QString id = next.at(i).section(QLatin1Char(':'), 0, 0);
            QCOMPARE(row->findChild<QLabel *>(QStringLiteral("label"))->text(), id);
            if (before.contains(id) && id != anew)
                QVERIFY2(before.value(id) == row, qPrintable(id));
            else
                made << id;
        }
        QCOMPARE(w.rows.made, made);
    }

    // A row handed in with its widget joins the list at once, wherever it
    // falls: also in a list that has just grown past the rows it had, and
    // far from the view. It shows in its place, after the rows before it.
    void aRowHandedInJoinsAGrowingList() {
        Window w;
        QVERIFY(w.show());
        w.set({QStringLiteral("r0")});
        auto *note = new QLabel(QStringLiteral("note"));
        QList<ListRow> rows = w.rows.of(Rows::ids(QStringLiteral("r"), 0, 40));
        rows.insert(30, ListRow::given(QStringLiteral("note"), note));
        w.list->setRows(rows);
        QCOMPARE(w.list->madeRow(30), note);
        QCOMPARE(note->parentWidget(), w.list);
        w.list->scrollToRow(30);
        QWidget *before = w.list->madeRow(29);
        QVERIFY(before);
        QVERIFY2(note->y() > before->geometry().bottom(), qPrintable(QString::number(note->y())));
        QVERIFY(!note->isHidden());
    }

    // The button with the focus keeps it with its row: scrolled away or
    // moved by a change, Space clicks that row's button. A change without
    // the row, or one that makes it anew, takes the focus out of the rows
    // into the list, and Space clicks nothing.
    void focusStaysWithItsRow_data() {
        QTest::addColumn<QStringList>("next"); // empty: scrolled to the end
        QTest::addColumn<QString>("clicked");
        const QStringList rows = Rows::ids(QStringLiteral("r"), 0, 60);
        QTest::newRow("scrolled away") << QStringList() << "r1";
        QTest::newRow("rows arrive above") << (Rows::ids(QStringLiteral("n"), 0, 60) + rows) << "r1";
        QTest::newRow("rows reversed") << QStringList(rows.crbegin(), rows.crend()) << "r1";
        QStringList without = rows;
        without.removeAt(1);
        QTest::newRow("its row leaves") << without << "";
        QStringList retold = rows;
        retold[1] = QStringLiteral("r1*2");
        QTest::newRow("its row made anew") << retold << "";
    }
    void focusStaysWithItsRow() {
        QFETCH(QStringList, next);
        QFETCH(QString, clicked);
        Window w;
        QVERIFY(w.show());
        w.set(Rows::ids(QStringLiteral("r"), 0, 60));
        QPointer<QPushButton> button = w.button(QStringLiteral("r1"));
        button->setFocus(Qt::TabFocusReason);
        if (next.isEmpty())
            QVERIFY(w.scrollToEnd());
        else
            w.set(next);
        QCoreApplication::processEvents();
        QCOMPARE(w.focused(), clicked);
        if (clicked.isEmpty())
            QCOMPARE(QApplication::focusWidget(), w.list);
        else
            QCOMPARE(QApplication::focusWidget(), button.data());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(w.rows.clicked, clicked.isEmpty() ? QStringList() : QStringList{clicked});
    }

    // A press answers the row it began on, whatever the list does before
    // the release: a row scrolled or moved away stays made for the release,
    // and one that left is clicked by no row.
    void pressAnswersTheRowItBeganOn_data() {
        QTest::addColumn<QStringList>("next"); // empty: scrolled to the end
        QTest::addColumn<QStringList>("clicked");
        const QStringList rows = Rows::ids(QStringLiteral("r"), 0, 60);
        QTest::newRow("scrolled away") << QStringList() << QStringList{"r0"};
        QTest::newRow("rows arrive above") << (Rows::ids(QStringLiteral("n"), 0, 60) + rows) << QStringList{"r0"};
        QTest::newRow("its row leaves, another comes") << (QStringList{"n0"} + rows.mid(1)) << QStringList();
    }
    void pressAnswersTheRowItBeganOn() {
        QFETCH(QStringList, next);
        QFETCH(QStringList, clicked);
        Window w;
        QVERIFY(w.show());
        w.set(Rows::ids(QStringLiteral("r"), 0, 60));
        QPointer<QPushButton> button = w.button(QStringLiteral("r0"));
        const QPoint at = button->mapTo(&w.window, button->rect().center());
        QTest::mousePress(button, Qt::LeftButton);
        if (next.isEmpty())
            QVERIFY(w.scrollToEnd());
        else
            w.set(next);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (button)
            QTest::mouseRelease(button, Qt::LeftButton);
        else
            QTest::mouseRelease(&w.window, Qt::LeftButton, {}, at);
        QCOMPARE(w.rows.clicked, clicked);
    }

    // How long a row has shown where it is in the window counts from its
    // last move, whatever moved it: rows coming or going before it, a
    // scroll, the list moving in its window, the list hidden and shown
    // again. A change elsewhere leaves it counting.
    void timeInPlaceCountsFromTheLastMove_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("moved");
        QTest::newRow("nothing") << "nothing" << false;
        QTest::newRow("a row after it grows") << "after" << false;
        QTest::newRow("a row before it") << "before" << true;
        QTest::newRow("the row before it leaves") << "leave" << true;
        QTest::newRow("scrolled") << "scroll" << true;
        QTest::newRow("the list moves down its window") << "down" << true;
        QTest::newRow("hidden and shown again") << "hide" << true;
    }
    void timeInPlaceCountsFromTheLastMove() {
        QFETCH(QString, change);
        QFETCH(bool, moved);
        Window w;
        ManualClock clock;
        w.list->setClock(clock);
        QStringList rows = Rows::ids(QStringLiteral("r"), 0, 20);
        w.set(rows);
        QVERIFY(w.show());
        QCoreApplication::processEvents();
        QPointer<QPushButton> row = w.button(QStringLiteral("r1"));
        QVERIFY(row);
        clock.advance(1000);
        QCOMPARE(w.list->shownInPlaceFor(row), 1000);
        if (change == QLatin1String("after")) {
            rows[4] = QStringLiteral("r4*3");
            w.set(rows);
        } else if (change == QLatin1String("before")) {
            w.set(QStringList{"n0"} + rows);
        } else if (change == QLatin1String("leave")) {
            w.set(rows.mid(1));
        } else if (change == QLatin1String("scroll")) {
            w.area->verticalScrollBar()->setValue(5);
        } else if (change == QLatin1String("down")) {
            w.before->setFixedHeight(w.before->height() + 20);
        } else if (change == QLatin1String("hide")) {
            w.area->hide();
            w.area->show();
        }
        QCoreApplication::processEvents();
        QVERIFY(row);
        clock.advance(300);
        QCOMPARE(w.list->shownInPlaceFor(row), moved ? 300 : 1300);
        // A widget of no row of the list has shown nowhere in it.
        QCOMPARE(w.list->shownInPlaceFor(w.before), -1);
    }

    // Tab goes through every row's button in list order, each brought into
    // view, though a few show at a time, passing over rows without one and
    // into lists inside rows; then it leaves the list. Backtab goes back the
    // same way.
    void tabGoesThroughEveryRow_data() {
        QTest::addColumn<bool>("inner"); // each row a header over a list of its own
        QTest::addColumn<QStringList>("written");
        QTest::addColumn<QStringList>("stops");
        QStringList rows = Rows::ids(QStringLiteral("r"), 0, 40);
        QTest::newRow("a button a row") << false << rows << rows;
        QStringList gaps;
        QStringList stops;
        for (int i = 0; i < 40; ++i) {
            gaps << QStringLiteral("r%1%2").arg(i).arg(i % 3 ? QString() : QStringLiteral(":"));
            if (i % 3)
                stops << QStringLiteral("r%1").arg(i);
        }
        QTest::newRow("rows without a button between") << false << gaps << stops;
        QTest::newRow("lists inside rows") << true << rows << rows;
    }
    void tabGoesThroughEveryRow() {
        QFETCH(bool, inner);
        QFETCH(QStringList, written);
        QFETCH(QStringList, stops);
        Window w;
        if (!inner) {
            w.set(written);
        } else {
            // Sections of five rows, each a header and a list of its own.
            QList<ListRow> sections;
            for (int s = 0; s * 5 < written.size(); ++s) {
                const QStringList five = written.mid(s * 5, 5);
                sections.append(ListRow::of<QStringList>(
                    QString::number(s), five, [&w](const QStringList &ids) -> QWidget * {
                        auto *section = new QWidget;
                        auto *column = new QVBoxLayout(section);
                        column->addWidget(new QLabel(QStringLiteral("Section"), section));
                        auto *list = new WindowedList(Qt::Vertical, section);
                        column->addWidget(list);
                        list->setRows(w.rows.of(ids));
                        return section;
                    }));
            }
            w.list->setRows(sections);
        }
        QVERIFY(w.show());
        QVERIFY(w.list->madeRows().size() < written.size());
        const auto walk = [&](Qt::Key key, QLineEdit *from) {
            QStringList seen;
            from->setFocus();
            for (int i = 0; i <= written.size(); ++i) {
                QTest::keyClick(QApplication::focusWidget(), key);
                if (w.focused().isEmpty())
                    break;
                seen << w.focused() +
                            (test::inView(w.area, QApplication::focusWidget()) ? QString() : QStringLiteral(" (out of view)"));
            }
            return seen;
        };
        QCOMPARE(walk(Qt::Key_Tab, w.before), stops);
        QCOMPARE(QApplication::focusWidget(), w.after);
        QCOMPARE(walk(Qt::Key_Backtab, w.after), QStringList(stops.crbegin(), stops.crend()));
        QCOMPARE(QApplication::focusWidget(), w.before);
        QVERIFY(w.rows.clicked.isEmpty());
    }

    // Rows that leave the list leave its window together: a fleet of a
    // thousand phones that shrank to 64 walked the window's focus chain once
    // for each card that left, and held the window for seconds. However many
    // rows leave, in one change or one scroll, the chain is walked about once,
    // and each row that left is out of the window at once and deleted after.
    void rowsLeaveTheWindowInOneWalk_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("kept"); // -1: scrolled from the first rows to the last
        QTest::newRow("1,000 shrink to 64") << 1000 << 64;
        QTest::newRow("300 shrink to 64") << 300 << 64;
        QTest::newRow("1,000 shrink to none") << 1000 << 0;
        QTest::newRow("scrolled from the first rows to the last") << 1000 << -1;
    }
    void rowsLeaveTheWindowInOneWalk() {
        QFETCH(int, rows);
        QFETCH(int, kept);
        Window w;
        // Every row made, as the fleet page makes its cards; else only those
        // near the view.
        w.list->setMakesAll(kept >= 0);
        w.window.resize(300, 900);
        QVERIFY(w.show());
        w.set(Rows::ids(QStringLiteral("r"), 0, rows));
        QList<QPointer<QWidget>> leaving;
        const QList<QWidget *> made = w.list->madeRows();
        for (qsizetype i = std::max(kept, 0); i < made.size(); ++i)
            leaving.append(made.at(i));
        QVERIFY2(leaving.size() >= (kept >= 0 ? rows - kept : 8), qPrintable(QString::number(leaving.size())));
        const qint64 chain = FocusWalks::chainOf(&w.window);
        qint64 steps = 0;
        {
            FocusWalks walks(&w.window);
            if (kept >= 0)
                w.set(Rows::ids(QStringLiteral("r"), 0, kept));
            else
                QVERIFY(w.scrollToEnd());
            steps = walks.steps;
        }
        QVERIFY2(steps <= 2 * chain,
                 qPrintable(QStringLiteral("%1 steps through a chain of %2").arg(steps).arg(chain)));
        // (A scroll runs the event loop, which may have deleted them already.)
        for (const QPointer<QWidget> &row : std::as_const(leaving))
            QVERIFY(!row || (!w.window.isAncestorOf(row) && !row->isVisible()));
        if (kept >= 0)
            QCOMPARE(w.madeIds(), Rows::ids(QStringLiteral("r"), 0, kept));
        else
            QVERIFY(w.madeIds().contains(QStringLiteral("r%1").arg(rows - 1)));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(std::all_of(leaving.cbegin(), leaving.cend(), [](const QPointer<QWidget> &row) { return !row; }));
    }

    // A row the owner pins (a popover open on it) stays made, however far
    // the list scrolls, and so does every row while the owner keeps them
    // all (a drag under way); let go, they go as any other.
    void pinnedAndKeptRowsStay() {
        Window w;
        QString pinned = QStringLiteral("r2");
        WindowedList::Ops ops;
        ops.pinned = [&pinned](const QWidget *row) {
            return row->findChild<QLabel *>(QStringLiteral("label"))->text() == pinned;
        };
        w.list->setOps(ops);
        QVERIFY(w.show());
        w.set(Rows::ids(QStringLiteral("r"), 0, 100));
        w.list->setKeepMade(true);
        QVERIFY(w.scrollToEnd());
        QVERIFY(w.madeIds().contains(QStringLiteral("r0")) && w.madeIds().contains(QStringLiteral("r99")));
        w.list->setKeepMade(false);
        QCOMPARE(w.madeIds().filter(QRegularExpression(QStringLiteral("^r[0-9]$"))), QStringList{"r2"});
        pinned.clear();
        w.list->relayout();
        QVERIFY(!w.madeIds().contains(QStringLiteral("r2")));
        QVERIFY(w.madeIds().contains(QStringLiteral("r99")));
    }

    // Any row, among rows of other heights, is brought whole into view.
    void scrollToRowShowsItWhole() {
        Window w;
        QVERIFY(w.show());
        QStringList rows;
        for (int i = 0; i < 300; ++i)
            rows << QStringLiteral("r%1*%2").arg(i).arg(1 + i % 4);
        w.set(rows);
        for (const int row : {150, 299, 3, 298, 0, 151}) {
            w.list->scrollToRow(row);
            QWidget *made = w.list->madeRow(row);
            QVERIFY2(made && test::inView(w.area, made), qPrintable(QString::number(row)));
            QCOMPARE(made->findChild<QLabel *>()->text().section(QLatin1Char('\n'), 0, 0), QStringLiteral("r%1").arg(row));
        }
    }

    // A row of costly cells across: every cell is made, a few each turn of
    // the event loop and those in view first; only those near the view show
    // and are told so, the others keep their places; a list that is hidden
    // tells every cell it is away.
    void costlyCellsComeAFewATurnAndShowNearTheView() {
        QWidget window;
        auto *list = new WindowedList(Qt::Horizontal);
        QScrollArea *area = list->ownScrollArea(&window);
        auto *column = new QVBoxLayout(&window);
        column->addWidget(area);
        list->setSpacing(10);
        list->setMakesAll(true);
        list->setMostMadePerTurn(5);
        list->setAhead(60);
        QHash<QWidget *, bool> near;
        WindowedList::Ops ops;
        ops.nearChanged = [&near](QWidget *cell, bool isNear) { near[cell] = isNear; };
        list->setOps(ops);
        window.resize(400, 120);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, test::kPatienceMs));
        QList<ListRow> cells;
        for (int i = 0; i < 100; ++i)
            cells.append(ListRow::of<int>(QString::number(i), i, [](const int &n) -> QWidget * {
                auto *cell = new QLabel(QString::number(n));
                cell->setFixedSize(50, 40);
                return cell;
            }));
        list->setRows(cells);
        QCOMPARE(list->count() - list->unmade(), 5);
        QCOMPARE(list->madeRows().first()->property("text").toString(), QStringLiteral("0"));
        int most = 0;
        for (int turn = 0; list->unmade() > 0 && turn < 1000; ++turn) {
            const int before = list->count() - list->unmade();
            QCoreApplication::processEvents();
            most = std::max(most, list->count() - list->unmade() - before);
        }
        QCOMPARE(list->unmade(), 0);
        QVERIFY2(most <= 5, qPrintable(QString::number(most)));
        const auto shown = [list, &near] {
            QStringList out;
            for (QWidget *cell : list->madeRows()) {
                if (cell->isVisible() != near.value(cell))
                    return QStringList{QStringLiteral("(told otherwise)")};
                if (cell->isVisible())
                    out << cell->property("text").toString();
            }
            return out;
        };
        // 400 wide and 60 ahead: cells up to 460, 60 each.
        QCOMPARE(shown(), (QStringList{"0", "1", "2", "3", "4", "5", "6", "7"}));
        QCOMPARE(list->madeRow(99)->x(), 99 * 60);
        area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
        QVERIFY(shown().contains(QStringLiteral("99")) && !shown().contains(QStringLiteral("0")));
        window.hide();
        QVERIFY(std::none_of(near.cbegin(), near.cend(), [](bool n) { return n; }));
    }
};

QTEST_MAIN(WindowedListTest)
#include "WindowedListTest.moc"
