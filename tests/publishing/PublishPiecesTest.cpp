/*
 * Exercises the widgets a publishing page is built from, first alone and then joined to a client
 * that talks to an in-process backend. The list tests go through ListPage, which turns short
 * strings into sections and reads the shown widgets back into the same strings, so that what was
 * asked for and what is on screen compare directly. The gate tests drive the client's state by
 * hand, through sign-in, held answers and a held sleeper, and look at the face shown after each
 * step. Expected times and dates rely on the locale that initTestCase sets before the other slots
 * run.
 */
#include "PagesFixture.h"

#include "design/ClampedLabel.h"
#include "design/Hairline.h"
#include "design/Theme.h"
#include "design/WholeText.h"
#include "platform/Desktop.h"
#include "platform/Preferences.h"
#include "publishing/Capsule.h"
#include "publishing/JobRowView.h"
#include "publishing/PublishEmpty.h"
#include "publishing/PublishGate.h"
#include "publishing/PublishList.h"
#include "publishing/SignInView.h"
#include "publishing/StatePill.h"
#include "publishing/TaskChip.h"
#include "support/LayoutCheck.h"
#include "support/OutsideText.h"
#include "support/Patience.h"
#include "support/WholeTextCopy.h"

#include "HostileValues.h"

#include <QApplication>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest/qtestspontaneevent.h>

using namespace tovrel;
using Face = PublishGate::Face;

namespace {

// 2025-03-03 14:30:00 UTC, a Monday.
constexpr double kMonday1430 = 1'741'012'200.0;

// Formats through the default locale, as the expected strings need the same clock style the
// widgets use. It has to be called after initTestCase has set that locale; QtTest runs the data
// functions later than that, so they may call it too.
QString shortTime(int h, int m) {
    return QLocale().toString(QTime(h, m), QLocale::ShortFormat);
}

// The texts come in the order findChildren walks the object tree, and jobRow compares them as an
// ordered list. The state pill therefore has to be found before the chips.
QStringList capsuleTexts(const QWidget *root) {
    QStringList out;
    for (const Capsule *c : root->findChildren<Capsule *>())
        out.append(c->text());
    return out;
}

// A page's list written short: "key|id=value id=value" per section, "note"
// for a line of text. A row shows "id value"; a value that only grows at its
// end ("x" to "x+") is a change the row can show in place.
struct ListPage {
    // Ids in the order their widgets were built, one entry per build, so a row built twice appears
    // twice. The row callbacks write here through a captured this, so the ListPage has to outlive
    // the list that holds them.
    QStringList made;

    // Parses the short form into sections. "a|1=x 2=y" becomes a section with key "a" and two
    // rows, id "1" with value "x" and id "2" with value "y". Nothing is built here: each row
    // carries a function that makes its widget and one that tries to update it, and the list
    // decides when to call them.
    QList<PublishList::Section> sections(const QStringList &written) {
        QList<PublishList::Section> out;
        for (const QString &section : written) {
            if (section == QLatin1String("note")) {
                out.append(PublishList::note(QStringLiteral("A note"), Theme::textSecondary, false));
                continue;
            }
            QList<PublishList::Row> rows;
            // Takes what follows the first bar. Empty parts are skipped, so "a|" gives a section
            // without rows rather than one row with an empty id.
            for (const QString &row : section.section(QLatin1Char('|'), 1).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                const QString id = row.section(QLatin1Char('='), 0, 0);
                rows.append(PublishList::Row::of<QString>(
                    id, row.section(QLatin1Char('='), 1),
                    [this, id](const QString &value) -> QWidget * {
                        // Recorded inside the callback, so the tests count the widgets the list
                        // really asked for and not the rows it was handed.
                        made.append(id);
                        auto *label = new QLabel(id + QLatin1Char(' ') + value);
                        // The name tells row labels apart from the section's other labels; shown()
                        // and madeRows() find rows by it.
                        label->setObjectName(QStringLiteral("row"));
                        return label;
                    },
                    [id](QWidget *shown, const QString &was, const QString &now) {
                        // Returning false says the widget cannot show the change, and the list has
                        // to build a new one. From "x" to "x+" the old value is a prefix and the
                        // label is rewritten; from "x" to "y" it is not, so the id turns up in
                        // `made` again.
                        if (!now.startsWith(was))
                            return false;
                        // The cast holds because the build function above returns nothing but a
                        // QLabel. The text keeps the "id value" form that shown() splits again.
                        static_cast<QLabel *>(shown)->setText(id + QLatin1Char(' ') + now);
                        return true;
                    }));
            }
            // The key serves as the header text as well, which lets header() recover it from the
            // widget.
            const QString key = section.section(QLatin1Char('|'), 0, 0);
            out.append(PublishList::Section(key, PublishList::header(key), rows, QString()));
        }
        return out;
    }

    // Reads the first label directly under the section; labels nested deeper are left out, so a
    // row's text is not taken for a header. A section without such a label, a note for one, gives
    // an empty string.
    static QString header(const QWidget *section) {
        const auto *label = section->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
        return label ? label->text() : QString();
    }

    // What the list shows, written as above, top to bottom, and each row's
    // widget by id.
    static QStringList shown(const PublishList &list, QHash<QString, QPointer<QLabel>> *widgets = nullptr) {
        // Handling one layout request can post another, so a few rounds are run before positions
        // are read. With fewer, the tops compared below could belong to a layout not yet finished.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        // Measured in the coordinates of the scrolled content, not of the view, so the scroll
        // position does not change the order.
        const auto top = [&](const QWidget *w) { return w->mapTo(list.widget(), QPoint()).y(); };
        QList<QWidget *> sections = list.sections();
        // The list's own account of its sections has to agree with their places on screen. On a
        // mismatch a marker is returned that equals no expected list, so the caller's comparison
        // fails with a readable reason.
        if (!std::is_sorted(sections.cbegin(), sections.cend(),
                            [&](const QWidget *a, const QWidget *b) { return top(a) < top(b); }))
            return {QStringLiteral("(sections out of their order)")};
        QStringList out;
        for (QWidget *section : std::as_const(sections)) {
            // A note is a bare label standing as a section of its own, while a card is another
            // kind of widget with its header label inside.
            if (qobject_cast<QLabel *>(section)) {
                out.append(QStringLiteral("note"));
                continue;
            }
            QStringList rows;
            int rules = 0;
            // findChildren follows parentage, not position, and a row kept through a reorder may
            // sit anywhere among the children. Sorting by top gives the order a reader sees.
            QList<QLabel *> labels = section->findChildren<QLabel *>(QStringLiteral("row"));
            std::sort(labels.begin(), labels.end(), [&](const QLabel *a, const QLabel *b) { return top(a) < top(b); });
            for (QLabel *row : std::as_const(labels)) {
                // Undoes the label's "id value" form: "2 x+" gives id "2" and value "x+", written
                // back as "2=x+".
                const QString id = row->text().section(QLatin1Char(' '), 0, 0);
                rows.append(id + QLatin1Char('=') + row->text().section(QLatin1Char(' '), 1));
                if (widgets)
                    widgets->insert(id, row);
            }
            // isVisibleTo asks whether the rule would show if the section did, so rules hidden on
            // purpose are left out of the count even when the window itself is not on screen.
            // Three rows need two rules; another count adds a "(n rules)" entry that no expected
            // string contains.
            for (const Hairline *rule : section->findChildren<Hairline *>())
                rules += rule->isVisibleTo(section) ? 1 : 0;
            // One rule between two rows, none above the first.
            if (rules != std::max<qsizetype>(rows.size() - 1, 0))
                rows.append(QStringLiteral("(%1 rules)").arg(rules));
            out.append(header(section) + QLatin1Char('|') + rows.join(QLatin1Char(' ')));
        }
        return out;
    }
};

// "key|0=x 1=x ..." with `count` rows from `first` on.
QString longSection(const QString &key, int first, int count) {
    // Numbering starts at `first` so that two cards can share one run of ids: ("b", 200, 2) gives
    // "b|200=x 201=x".
    QStringList rows;
    for (int i = first; i < first + count; ++i)
        rows.append(QString::number(i) + QStringLiteral("=x"));
    return key + QLatin1Char('|') + rows.join(QLatin1Char(' '));
}

// The rows a list holds made, by id.
QHash<QString, QLabel *> madeRows(const PublishList &list) {
    // Holds plain pointers, good only until the list next drops a row. The tests call this afresh
    // for each check instead of keeping the result across a scroll or an update.
    QHash<QString, QLabel *> out;
    for (QLabel *row : list.findChildren<QLabel *>(QStringLiteral("row")))
        out.insert(row->text().section(QLatin1Char(' '), 0, 0), row);
    return out;
}

// The whole widget lies within the list's view.
bool inView(const PublishList &list, const QWidget *w) {
    // Compares geometry alone: a row cut by even one pixel at the top or bottom edge does not
    // count as in view.
    const QRect r(w->mapTo(list.viewport(), QPoint()), w->size());
    return list.viewport()->rect().contains(r);
}

// How many rows of `rowHeight` the list may make: those within half a
// screen of its view, and one cut at either end.
int nearTheView(const PublishList &list, int rowHeight) {
    // Half a view above, the view and half a view below make two view heights. With a view of 600
    // and rows of 30 that is 2 * 600 / 30 + 2 = 42 rows. The row height must not be zero.
    return 2 * list.viewport()->height() / rowHeight + 2;
}

} // namespace

Q_DECLARE_METATYPE(QList<QString>)

// The pieces every publishing page is made of: the gate, the empty state, the
// state pill, the chips, the task row and the list they lie in.
class PublishPiecesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A chip of a post's facts draws the outside words on one line, and one
    // huge character shows how it begins rather than a bare "…".
    void chipsKeepOneLineAndFirstLetters() {
        // U+2028 and U+2029 are line and paragraph separators, which would start a new line in a
        // text layout. The chip has to draw them exactly as it draws the spaces of its twin. An
        // escape takes four hex digits, so the "01" after 2028 is text.
        TaskChip separated(QStringLiteral("on Harbor\u202801\u2029left"), Theme::textSecondary);
        TaskChip spaced(QStringLiteral("on Harbor 01 left"), Theme::textSecondary);
        QVERIFY(test::OutsideText::drawnAlike(separated, spaced, QSize(200, 60)));
        // The chip is given less room than the character wants. If it were elided away entirely,
        // its picture would equal the bare ellipsis it is compared with.
        TaskChip huge(HostileValues::text(HostileValues::Kind::hugeEmoji, {}), Theme::textSecondary);
        TaskChip bare(QStringLiteral("\u2026"), Theme::textSecondary);
        QVERIFY(!test::OutsideText::drawnAlike(huge, bare, QSize(40, 20)));
    }

    // The phone a post is pinned to, named by the farm: its chip reads on
    // one line, the name fenced off from the app's "on".
    void phoneChipFencesTheName() {
        // An ordinary name is passed through without added marks, so the fence appears only where
        // a name needs it.
        QCOMPARE(JobRowView::phoneText(QStringLiteral("Harbor 01")), QStringLiteral("on Harbor 01"));
        // U+202E reverses the text after it. The name keeps it but is wrapped in U+2068 and
        // U+2069, an isolate that ends its effect before the app's own words, and the newline
        // becomes a space to hold the chip to one line.
        QCOMPARE(JobRowView::phoneText(QStringLiteral("\u202EHarbor\n01")),
                 QStringLiteral("on \u2068\u202EHarbor 01\u2069"));
        QCOMPARE(JobRowView::phoneText(std::nullopt), QStringLiteral("no phone pinned"));
    }

    // QtTest runs this slot once before the others wherever it stands in the class. A fixed locale
    // makes texts such as "Mar 3, 2025" independent of the machine, and the fonts are registered
    // before a widget measures text with them.
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Theme::registerBundledFonts();
    }

    // A page hands its list the whole of itself at every change; the list
    // makes the rows of the posts that are new or show something else, shows
    // a change in place where the row can take it, drops what left and keeps
    // every other row's widget, and each section its card. What it shows is
    // the new list, rules between rows and none above the first.
    void listMakesOnlyWhatChanged_data() {
        // `next` is the second list handed over, `made` the ids that may be built for it, and
        // `touched` the number setSections returns. Going by the cases, that number counts rows
        // made, dropped, changed or moved; sections and notes do not add to it.
        QTest::addColumn<QStringList>("next");
        QTest::addColumn<QStringList>("made");
        QTest::addColumn<int>("touched");
        const QString a = QStringLiteral("a|1=x 2=x 3=x");
        const QString b = QStringLiteral("b|4=x 5=x");
        QTest::newRow("unchanged") << QStringList{a, b} << QStringList() << 0;
        QTest::newRow("a post arrives") << QStringList{"a|1=x 2=x 9=x 3=x", b} << QStringList{"9"} << 1;
        QTest::newRow("a post leaves") << QStringList{"a|1=x 3=x", b} << QStringList() << 1;
        QTest::newRow("the first post leaves") << QStringList{"a|2=x 3=x", b} << QStringList() << 1;
        QTest::newRow("a post shows another thing") << QStringList{"a|1=x 2=y 3=x", b} << QStringList{"2"} << 1;
        QTest::newRow("a change shown in place") << QStringList{"a|1=x 2=x+ 3=x", b} << QStringList() << 1;
        // Exchanging two neighbours counts as one, since moving either past the other is enough,
        // and neither is built again.
        QTest::newRow("posts swap places") << QStringList{"a|2=x 1=x 3=x", b} << QStringList() << 1;
        // A row's widget is not carried from one card to another: it is dropped from "a" and built
        // for "b", hence one id made and two rows touched.
        QTest::newRow("a post moves to another section")
            << QStringList{"a|1=x 3=x", "b|4=x 5=x 2=x"} << QStringList{"2"} << 2;
        // The three are the rows 1, 2 and 3 that go with their card.
        QTest::newRow("a section leaves") << QStringList{b} << QStringList() << 3;
        // Cards move as wholes with their rows inside, so no row counts as touched.
        QTest::newRow("sections swap places") << QStringList{b, a} << QStringList() << 0;
        QTest::newRow("a note comes between") << QStringList{a, "note", b} << QStringList() << 0;
        QTest::newRow("a new section") << QStringList{a, "c|6=x", b} << QStringList{"6"} << 1;
    }
    void listMakesOnlyWhatChanged() {
        QFETCH(QStringList, next);
        QFETCH(QStringList, made);
        QFETCH(int, touched);
        // Declared ahead of the list so that it is destroyed after it; the list's rows hold
        // callbacks that point into the page.
        ListPage page;
        PublishList list;
        list.resize(400, 600);
        list.show();
        const QStringList first{QStringLiteral("a|1=x 2=x 3=x"), QStringLiteral("b|4=x 5=x")};
        list.setSections(page.sections(first));
        QCOMPARE(ListPage::shown(list), first);
        // QPointer turns null when its widget is deleted. A plain pointer could match by chance if
        // a new label were allocated at the old one's address, and a rebuilt row would pass for a
        // kept one.
        QHash<QString, QPointer<QLabel>> before;
        ListPage::shown(list, &before);
        QHash<QString, QWidget *> cards;
        for (QWidget *section : list.sections())
            cards.insert(ListPage::header(section), section);
        // Forgets the first fill, so that `made` holds only what the second list caused.
        page.made.clear();

        QCOMPARE(list.setSections(page.sections(next)), touched);
        QCOMPARE(page.made, made);
        QCOMPARE(ListPage::shown(list), next);
        QHash<QString, QPointer<QLabel>> after;
        ListPage::shown(list, &after);
        // Checks the rows that were not expected to be built: the widget under an id has to be the
        // very one shown before the update.
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            if (!made.contains(it.key()))
                QVERIFY2(before.value(it.key()) == it.value(), qPrintable(it.key()));
        }
        // Cards are matched by header. A note has an empty one, which is not among the recorded
        // cards unless it was there before, so new notes and new sections are passed over.
        for (QWidget *section : list.sections()) {
            if (cards.contains(ListPage::header(section)))
                QCOMPARE(section, cards.value(ListPage::header(section)));
        }
    }

    // Hundreds of posts: the list makes the rows near its view, not one per
    // post (a widget tree for each took a third of a second and more at
    // every first show), and the others as they scroll near. The end of the
    // list shows its last row; a post away from the view that changes makes
    // nothing until it comes near, and then shows the change.
    void aLongListMakesWhatIsNearTheView_data() {
        QTest::addColumn<QStringList>("written");
        QTest::addColumn<QString>("last");
        QTest::newRow("hundreds of rows on one card") << QStringList{longSection(QStringLiteral("a"), 0, 400)} << "399";
        QStringList days;
        // arg() replaces every occurrence of the same marker, so 7 gives "d7|7=x", a card holding
        // one row.
        for (int i = 0; i < 400; ++i)
            days.append(QStringLiteral("d%1|%1=x").arg(i));
        QTest::newRow("hundreds of sections of a row") << days << "399";
        // Ids run on from the first card to the second, 0 to 199 and 200 to 399, which leaves
        // "399" as the last row here too.
        QTest::newRow("a note, then two long cards")
            << QStringList{QStringLiteral("note"), longSection(QStringLiteral("a"), 0, 200),
                           longSection(QStringLiteral("b"), 200, 200)}
            << "399";
    }
    void aLongListMakesWhatIsNearTheView() {
        QFETCH(QStringList, written);
        QFETCH(QString, last);
        ListPage page;
        PublishList list;
        list.resize(400, 600);
        list.show();
        // Which rows are near the view depends on its real size, so the list is filled only once
        // the window is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&list, test::kPatienceMs));
        list.setSections(page.sections(written));
        // Rows appear as the event loop runs, so their arrival is waited for rather than expected
        // on return from setSections.
        QTRY_VERIFY_WITH_TIMEOUT(madeRows(list).contains(QStringLiteral("0")), test::kPatienceMs);
        QVERIFY(inView(list, madeRows(list).value(QStringLiteral("0"))));
        // The label sits inside a widget the list lays out, and it is that widget's height which
        // decides how many rows fit.
        const int rowHeight = madeRows(list).value(QStringLiteral("0"))->parentWidget()->height();
        // `made` counts every build since the start, so rows built and then thrown away would
        // break the limit as well.
        QVERIFY2(page.made.size() <= nearTheView(list, rowHeight), qPrintable(QString::number(page.made.size())));

        QScrollBar *bar = list.verticalScrollBar();
        // One jump from top to bottom: the rows passed over in between need not be built, and the
        // limit below would catch a list that kept them.
        bar->setValue(bar->maximum());
        QTRY_VERIFY_WITH_TIMEOUT(madeRows(list).contains(last) && inView(list, madeRows(list).value(last)),
                                 test::kPatienceMs);
        // Building rows near the end can still alter the scroll range, so the bar is given time to
        // settle and has to finish at the true end.
        QTRY_VERIFY_WITH_TIMEOUT(bar->value() == bar->maximum(), test::kPatienceMs);
        QVERIFY(madeRows(list).size() <= nearTheView(list, rowHeight));
        // Rows that fall far behind the view are let go, not just left unbuilt at the start.
        QVERIFY(!madeRows(list).contains(QStringLiteral("0")));

        // The first post, far above the view, shows something else.
        page.made.clear();
        // Works on a copy, leaving the test data as it was. The bar in the pattern ties the match
        // to the first row of a section, so "10=x" is not taken for "0=x".
        QStringList changed = written;
        for (QString &section : changed)
            section.replace(QRegularExpression(QStringLiteral("\\|0=x")), QStringLiteral("|0=y"));
        // Row 0 has no widget at this point, so the update has nothing to build or rewrite and
        // reports 0. The new value still has to be remembered for the scroll back, where the row
        // is built showing "0 y".
        QCOMPARE(list.setSections(page.sections(changed)), 0);
        QCOMPARE(page.made, QStringList());
        bar->setValue(0);
        QTRY_VERIFY_WITH_TIMEOUT(madeRows(list).contains(QStringLiteral("0")), test::kPatienceMs);
        QCOMPARE(madeRows(list).value(QStringLiteral("0"))->text(), QStringLiteral("0 y"));
        QVERIFY(madeRows(list).size() <= nearTheView(list, rowHeight));
    }

    // Tab and Backtab go through every post's button in list order, the
    // focused one scrolled into view, however many were not made when the
    // list was shown; past the last they leave the list. Buttons that are
    // all disabled are passed over.
    void tabGoesThroughEveryRow_data() {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("buttons to press") << true;
        QTest::newRow("every button disabled") << false;
    }
    void tabGoesThroughEveryRow() {
        QFETCH(bool, enabled);
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *before = new QLineEdit(&window);
        auto *list = new PublishList(&window);
        auto *after = new QLineEdit(&window);
        column->addWidget(before);
        column->addWidget(list, 1);
        column->addWidget(after);
        constexpr int kRows = 120;
        // Makes `count` posts numbered from `from`, so rows(60, 60) yields "Post 60" to "Post
        // 119". No update function is given, as these rows do not change.
        const auto rows = [enabled](int from, int count) {
            QList<PublishList::Row> out;
            for (int i = from; i < from + count; ++i)
                out.append(PublishList::Row::of<int>(QString::number(i), i, [enabled](const int &n) -> QWidget * {
                    auto *button = new QPushButton(QStringLiteral("Post %1").arg(n));
                    // A disabled button does not accept focus, which is what the second data row
                    // relies on.
                    button->setEnabled(enabled);
                    return button;
                }));
            return out;
        };
        // Two cards with a note between them and a text under the last rows make the focus cross
        // everything that is not a button on its way from post 59 to post 60.
        list->setSections(
            {PublishList::Section(QStringLiteral("a"), PublishList::header(QStringLiteral("A")), rows(0, kRows / 2), {}),
             PublishList::note(QStringLiteral("Between"), Theme::textSecondary, false),
             PublishList::Section(QStringLiteral("b"), PublishList::header(QStringLiteral("B")),
                                  rows(kRows / 2, kRows / 2), QStringLiteral("After the rows"))});
        window.resize(400, 500);
        window.show();
        // Keyboard focus belongs to the active window; before it is active focusWidget() may be
        // null and there would be nothing to send keys to.
        QVERIFY(QTest::qWaitForWindowActive(&window, test::kPatienceMs));
        const auto focused = [] { return QApplication::focusWidget(); };
        // The key goes to whichever widget has focus at that moment. Events are then processed so
        // the list can build the next row and scroll to it before the check.
        const auto press = [&](Qt::Key key) {
            QTest::keyClick(focused(), key);
            QCoreApplication::processEvents();
        };
        // True only if a post's button has the focus, carries the right number and lies wholly in
        // view, so focus on an unseen row fails. If something else has the focus the cast gives
        // null and the answer is false.
        const auto onPost = [&](int i) {
            auto *button = qobject_cast<QPushButton *>(focused());
            return button && button->text() == QStringLiteral("Post %1").arg(i) && inView(*list, button);
        };
        // From below, with the end of the list not made yet.
        after->setFocus();
        press(Qt::Key_Backtab);
        if (!enabled) {
            // The list itself takes the focus, as any scrolling area does.
            QCOMPARE(focused(), list);
            press(Qt::Key_Tab);
            QCOMPARE(focused(), after);
            return;
        }
        // Checks first and presses after, since the Backtab above already landed on the last post.
        // The press made at post 0 leaves the rows for the list itself.
        for (int i = kRows - 1; i >= 0; --i) {
            QVERIFY2(onPost(i), qPrintable(QString::number(i)));
            press(Qt::Key_Backtab);
        }
        // Going upwards the list is a stop of its own between its first row and the field above
        // it.
        QCOMPARE(focused(), list);
        press(Qt::Key_Backtab);
        QCOMPARE(focused(), before);
        // From above, with the list scrolled to its end: its start is let go.
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        press(Qt::Key_Tab);
        QCOMPARE(focused(), list);
        // Presses first and checks after, the reverse of the loop above, because the focus starts
        // on the list and not on a post. The first Tab has to bring back row 0, although the view
        // stands at the end.
        for (int i = 0; i < kRows; ++i) {
            press(Qt::Key_Tab);
            QVERIFY2(onPost(i), qPrintable(QString::number(i)));
        }
        press(Qt::Key_Tab);
        QCOMPARE(focused(), after);
    }

    // Several states share a colour, and those without one of their own fall back to the secondary
    // text colour. Labels are the state with underscores turned to spaces, known or not, and the
    // state is matched with its letter case.
    void statePill_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QColor>("color");
        QTest::newRow("published") << "published" << "published" << QColor(Theme::ready);
        QTest::newRow("failed") << "failed" << "failed" << QColor(Theme::quarantined);
        QTest::newRow("publishing") << "publishing" << "publishing" << QColor(Theme::busy);
        QTest::newRow("container_created") << "container_created" << "container created" << QColor(Theme::busy);
        QTest::newRow("queued") << "queued" << "queued" << QColor(Theme::busy);
        QTest::newRow("approved") << "approved" << "approved" << QColor(Theme::bone);
        QTest::newRow("draft") << "draft" << "draft" << QColor(Theme::textSecondary);
        QTest::newRow("pending_approval") << "pending_approval" << "pending approval" << QColor(Theme::textSecondary);
        QTest::newRow("other letter case is unknown") << "Published" << "Published" << QColor(Theme::textSecondary);
        QTest::newRow("unknown with underscores") << "held_for_review_2" << "held for review 2"
                                                  << QColor(Theme::textSecondary);
    }
    void statePill() {
        QFETCH(QString, state);
        QFETCH(QString, label);
        QFETCH(QColor, color);
        StatePill pill(state);
        QCOMPARE(pill.text(), label);
        QCOMPARE(pill.textColor(), color);
        // Pill and chip take the same base colour but different strengths, 0.20 and 0.15, so the
        // fill of one cannot stand in for the other.
        QCOMPARE(pill.fill(), Theme::faded(color, 0.20));

        TaskChip chip(label, color);
        QCOMPARE(chip.fill(), Theme::faded(color, 0.15));
    }

    // `badges` is what the row draws and `summary` what a screen reader is told, and the two
    // differ on purpose: the pill says "pending approval" while the summary keeps
    // "pending_approval", and "by the agent" is read out as "driven by the agent".
    void jobRow_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("scheduled");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QStringList>("badges");
        QTest::addColumn<QStringList>("summary");
        QTest::addColumn<bool>("detailLine");
        const QString when = QStringLiteral("Mar 3, 2025, ") + shortTime(14, 30);
        // Holds three texts; each case puts its own state in front, which makes the four.
        const QStringList fourChips{"instagram", "on Phone 1", "by the agent"};
        QTest::newRow("pending, everything set")
            << "pending_approval" << "Fresh eggs" << true << "" << "instagram" << "Phone 1"
            << (QStringList{"pending approval"} + fourChips)
            << QStringList{"Fresh eggs", "pending_approval", "instagram", "on Phone 1", "driven by the agent", when}
            << false;
        // The error detail comes as a seventh part at the end of the summary and also gets a line
        // of its own in the row.
        QTest::newRow("failed with detail: seven parts")
            << "failed" << "Market day" << true << "The phone lost its session." << "instagram" << "Phone 1"
            << (QStringList{"failed"} + fourChips)
            << QStringList{"Market day", "failed",         "instagram", "on Phone 1", "driven by the agent",
                           when,         "The phone lost its session."}
            << true;
        QTest::newRow("failed without detail: six parts")
            << "failed" << "Market day" << true << "" << "instagram" << "Phone 1" << (QStringList{"failed"} + fourChips)
            << QStringList{"Market day", "failed", "instagram", "on Phone 1", "driven by the agent", when} << false;
        // A detail is shown only for a failed job. Here one is set on a queued job and has to be
        // absent from both the row and the summary.
        QTest::newRow("detail of a job that is not failed")
            << "queued" << "Milking" << true << "stale detail" << "instagram" << "Phone 1"
            << (QStringList{"queued"} + fourChips)
            << QStringList{"Milking", "queued", "instagram", "on Phone 1", "driven by the agent", when} << false;
        // A caption of nothing but white space counts as none, and the title is then made from the
        // job's kind: "(reel, no caption)".
        QTest::newRow("no time, no platform, no phone, blank caption")
            << "container_created" << " \n\t " << false << "" << "" << ""
            << QStringList{"container created", "no platform chosen", "no phone pinned", "by the agent"}
            << QStringList{"(reel, no caption)", "container_created", "no platform chosen", "no phone pinned",
                           "driven by the agent", "unscheduled"}
            << false;
    }
    void jobRow() {
        QFETCH(QString, state);
        QFETCH(QString, caption);
        QFETCH(bool, scheduled);
        QFETCH(QString, detail);
        QFETCH(QString, platform);
        QFETCH(QString, phone);
        QFETCH(QStringList, badges);
        QFETCH(QStringList, summary);
        QFETCH(bool, detailLine);
        PublishJob job;
        job.id = QStringLiteral("job-1");
        job.kind = QStringLiteral("reel");
        job.caption = caption;
        job.state = state;
        // Without a schedule the optional time stays unset, which the row shows as a dash and the
        // summary as "unscheduled".
        if (scheduled)
            job.scheduledAt = kMonday1430;
        if (!detail.isEmpty())
            job.errorDetail = detail;
        // The table writes a missing value as an empty string; the row expects no value at all in
        // that case.
        const auto opt = [](const QString &s) { return s.isEmpty() ? std::nullopt : std::optional<QString>(s); };
        // Phone comes before platform, the opposite of the table's columns. Both have the same
        // type, so the compiler would not notice a swap.
        JobRowView row(job, opt(phone), opt(platform));

        QCOMPARE(row.timeLabel()->text(), scheduled ? shortTime(14, 30) : QStringLiteral("—"));
        QCOMPARE(capsuleTexts(&row), badges);
        // Compared as one joined string, because the date part has commas of its own and could not
        // be split back into parts.
        QCOMPARE(row.accessibilitySummary(), summary.join(QStringLiteral(", ")));
        QCOMPARE(row.accessibleName(), row.accessibilitySummary());
        // The detail view exists only when there is a detail to show, so callers have to be ready
        // for a null pointer.
        QCOMPARE(row.detailText() != nullptr, detailLine);
        // Missing platform and phone read in the warning colour.
        for (const Capsule *c : row.findChildren<Capsule *>()) {
            if (c->text() == QLatin1String("no platform chosen") || c->text() == QLatin1String("no phone pinned"))
                QCOMPARE(c->textColor(), QColor(Theme::restarting));
            if (c->text() == JobRowView::agentText)
                QCOMPARE(c->textColor(), QColor(Theme::accent));
        }
    }

    // A title too long for its two lines is cut between characters at any
    // width: never between a Thai letter and its SARA AM or inside a flag or
    // an emoji sequence, and where Qt finds no place in a run (emoji joined
    // twice, Tamil conjuncts) the label breaks it rather than let it run
    // past its edge. The second line ends in "…".
    void aLongTitleIsClampedBetweenCharacters_data() {
        // Each caption is repeated until it overflows two lines even at the widest size tried, so
        // the label has to cut in every case.
        QTest::addColumn<QString>("caption");
        QTest::newRow("a long word") << QStringLiteral("checkout_saved_card_").repeated(40);
        // Three emoji held together by zero-width joiners are drawn as one picture; a cut at a
        // joiner would show a different set of people.
        QTest::newRow("an emoji family")
            << QString::fromUcs4(U"\U0001F469\u200D\U0001F469\u200D\U0001F467").repeated(200);
        QTest::newRow("emoji joined twice") << QString::fromUcs4(U"\U0001F469\u200D\u200D").repeated(200);
        // A flag is a pair of regional indicators, so only cuts after an even number of them leave
        // whole flags.
        QTest::newRow("flags") << QString::fromUcs4(U"\U0001F1FA\U0001F1F3").repeated(200);
        QTest::newRow("Thai with SARA AM") << QStringLiteral("\u0E19\u0E49\u0E33\u0E15\u0E01").repeated(150);
        QTest::newRow("Tamil conjuncts") << QStringLiteral("\u0B95\u0BCD\u0BB7").repeated(200);
        QTest::newRow("words")
            << QStringLiteral("Spring sale at the harbour market, every weekend in May ").repeated(20);
    }
    void aLongTitleIsClampedBetweenCharacters() {
        QFETCH(QString, caption);
        PublishJob job;
        job.id = QStringLiteral("j");
        job.kind = QStringLiteral("image");
        job.state = QStringLiteral("queued");
        job.caption = caption;
        JobRowView row(job, std::nullopt, std::nullopt);
        row.resize(240, 200);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row, test::kPatienceMs));
        ClampedLabel *title = row.titleLabel();
        // The same row is widened step by step, so the label has to cut afresh at each width and
        // not just once when first shown.
        for (const int width : {240, 400, 640}) {
            row.resize(width, 200);
            // The new width reaches the title only through the layout, so pending layout work is
            // finished before its text is read.
            test::LayoutCheck::layOutPending();
            const QString where = QString::number(title->width()) + QStringLiteral(": ") + title->text();
            // The label puts its own line break into the text, so splitting there gives the lines
            // exactly as they are drawn.
            const QStringList lines = title->text().split(QLatin1Char('\n'));
            QVERIFY2(lines.size() == 2 && lines.last().endsWith(QChar(0x2026)), qPrintable(where));
            // Each line is measured in the label's own font. The one pixel of slack allows for
            // fractional advances set against a whole-number width.
            for (const QString &line : lines)
                QVERIFY2(QFontMetricsF(title->font()).horizontalAdvance(line) <= title->contentsRect().width() + 1,
                         qPrintable(where));
            QVERIFY2(test::OutsideText::cutBetweenCharacters(caption, title->text()), qPrintable(where));
            QCOMPARE(test::LayoutCheck::textFault(title), std::nullopt);
        }
    }

    // Captions and details are text, never markup. The title is cut to two
    // lines; the failure detail is read whole, in a view three lines tall
    // that scrolls to the rest and copies all of it.
    void rowTextsArePlainAndCut() {
        PublishJob job;
        job.id = QStringLiteral("j");
        job.kind = QStringLiteral("image");
        job.state = QStringLiteral("failed");
        // Tags at the front would vanish if the label read them as markup, and the unbroken run of
        // 400 letters after them forces a cut in the second line.
        job.caption = QStringLiteral("<img src=\"https://tracker.example/p.png\"><b>bold</b> ") + QString(400, u'w');
        // Four lines of detail against a view of three, so there is always something left to
        // scroll to.
        job.errorDetail = QString(60, u'x') + QStringLiteral("\n") + QString(60, u'y') + QStringLiteral("\n") +
                          QString(60, u'z') + QStringLiteral("\nfourth line");
        JobRowView row(job, std::nullopt, std::nullopt);
        row.resize(400, 200);
        row.show();
        QCOMPARE(row.titleLabel()->textFormat(), Qt::PlainText);
        // The title is split into lines according to its width, so a real width has to be there
        // before the text is examined.
        QTRY_VERIFY_WITH_TIMEOUT(row.titleLabel()->width() > 100, test::kPatienceMs);
        const QStringList title = row.titleLabel()->text().split(QLatin1Char('\n'));
        QCOMPARE(title.size(), 2);
        QVERIFY(title.first().startsWith(QLatin1String("<img src=")));
        QVERIFY(title.last().endsWith(QChar(0x2026)));
        WholeText *detail = row.detailText();
        QCOMPARE(detail->text(), *job.errorDetail);
        QCOMPARE(detail->mostLines(), 3);
        QVERIFY(detail->view()->textInteractionFlags() & Qt::TextSelectableByMouse);
        // Copying has to give back the source text, including the fourth line that lies outside
        // the view.
        QCOMPARE(test::copiedWhole(detail), *job.errorDetail);
        QVERIFY(detail->view()->verticalScrollBar()->maximum() > 0);
        // The summary keeps the whole text.
        QVERIFY(row.accessibilitySummary().contains(QLatin1String("fourth line")));
    }

    // The rules are tried in order of precedence: no project beats everything, then anything short
    // of signed in gives the sign-in face. Loading needs three things together, a read under way,
    // none finished before and nothing listed. One list with something in it is enough to keep the
    // content up.
    void gateRules_data() {
        QTest::addColumn<bool>("hasClient");
        QTest::addColumn<int>("state"); // SignInState::Kind
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("readBefore"); // a read ended since the sign-in
        QTest::addColumn<bool>("accounts");
        QTest::addColumn<bool>("jobs");
        QTest::addColumn<bool>("queue");
        QTest::addColumn<int>("face");
        using S = SignInState;
        QTest::newRow("no project, even signed in") << false << int(S::SignedIn) << false << false << true << true << true
                                                    << int(Face::notConnected);
        QTest::newRow("signed out") << true << int(S::SignedOut) << false << false << false << false << false
                                    << int(Face::signIn);
        QTest::newRow("browser sign-in under way") << true << int(S::Working) << true << false << false << false << false
                                                   << int(Face::signIn);
        QTest::newRow("first load") << true << int(S::SignedIn) << true << false << false << false << false
                                    << int(Face::loading);
        // Differs from the case before only in `readBefore`, which is what separates a first load
        // from a later one when all lists are empty.
        QTest::newRow("a later load, nothing listed") << true << int(S::SignedIn) << true << true << false << false << false
                                                      << int(Face::content);
        QTest::newRow("reload with accounts") << true << int(S::SignedIn) << true << false << true << false << false
                                              << int(Face::content);
        QTest::newRow("reload with jobs") << true << int(S::SignedIn) << true << false << false << true << false
                                          << int(Face::content);
        QTest::newRow("reload with a queue") << true << int(S::SignedIn) << true << false << false << false << true
                                             << int(Face::content);
        QTest::newRow("loaded and empty") << true << int(S::SignedIn) << false << true << false << false << false
                                          << int(Face::content);
    }
    void gateRules() {
        QFETCH(bool, hasClient);
        QFETCH(int, state);
        QFETCH(bool, loading);
        QFETCH(bool, readBefore);
        QFETCH(bool, accounts);
        QFETCH(bool, jobs);
        QFETCH(bool, queue);
        QFETCH(int, face);
        PublishGate::Inputs in;
        in.hasClient = hasClient;
        // Turns the number from the table back into a state; a value that is neither SignedIn nor
        // Working becomes signed out.
        in.state = state == SignInState::SignedIn ? SignInState::signedIn(QStringLiteral("a@b"))
                   : state == SignInState::Working ? SignInState::working()
                                                   : SignInState::signedOut();
        in.isLoading = loading;
        // The table speaks of what is there and the gate of what is missing, so this input and the
        // three lists below are negated.
        in.firstRead = !readBefore;
        in.accountsEmpty = !accounts;
        in.jobsEmpty = !jobs;
        in.queueEmpty = !queue;
        QCOMPARE(int(PublishGate::face(in)), face);
    }

    // Without a backend project the page says so, naming the portal, and the
    // gate still counts as a viewer of the poll while on screen.
    void notConnectedStillPolls() {
        fake::Network net;
        MemorySecretStore store;
        ScriptedWebAuthSession web;
        ManualClock clock;
        ManualSleeper sleeper;
        PublishClient client(net, store, web, clock, sleeper);
        Preferences prefs;
        RecordingDesktop desktop;
        // Declared last so that it is destroyed first, while the client, preferences and desktop
        // its context points to still exist.
        PublishGate gate(QStringLiteral("Approvals"), new QLabel(QStringLiteral("page")),
                         PublishPageContext{&client, &prefs, &desktop, nullptr});
        QCOMPARE(gate.currentFace(), Face::notConnected);
        auto *empty = qobject_cast<PublishEmpty *>(gate.currentWidget());
        QVERIFY(empty);
        QCOMPARE(empty->title(), QStringLiteral("Not connected"));
        QCOMPARE(empty->detail(), QStringLiteral("This build has no Tovrel project configured. Install the current "
                                                 "release from portal.example."));
        QCOMPARE(empty->symbol(), QStringLiteral("link.badge.plus"));
        // Registration comes with being shown, not with being built, and does not wait for a
        // project to be configured.
        gate.show();
        QCOMPARE(client.viewers(), 1);
        QVERIFY(client.polling());
        QCOMPARE(gate.windowTitle(), QStringLiteral("Approvals"));

        // The gate follows the client by itself: it is neither rebuilt nor shown again, yet its
        // face has changed by the time configure returns.
        client.configure(QStringLiteral("https://proj.example"), QStringLiteral("anon"));
        QCOMPARE(gate.currentFace(), Face::signIn);
        QVERIFY(qobject_cast<SignInView *>(gate.currentWidget()));
    }

    // One registration per gate, however often it is shown; released when it
    // leaves, when it is destroyed on screen, but not when the window is
    // minimised.
    void pollRegistration() {
        PagesFixture f;
        f.signIn();
        Preferences prefs;
        RecordingDesktop desktop;
        const PublishPageContext context{&f.client, &prefs, &desktop, nullptr};
        QWidget window;
        // Both gates are children of the window and appear and vanish with it, so one show() of
        // the window registers two viewers.
        auto *first = new PublishGate(QStringLiteral("Approvals"), new QWidget, context, &window);
        auto *second = new PublishGate(QStringLiteral("Tasks"), new QWidget, context, &window);
        window.show();
        QCOMPARE(f.client.viewers(), 2);
        QVERIFY(f.client.polling());
        first->show(); // already shown
        QCOMPARE(f.client.viewers(), 2);

        // Minimising reaches a widget as a hide event marked spontaneous, one that comes from the
        // window system. It is imitated here with QtTest's helper, since an event made by hand
        // does not carry the mark.
        QHideEvent minimised;
        QSpontaneKeyEvent::setSpontaneous(&minimised);
        // Delivered through notify() because sendEvent() clears the spontaneous mark, and the gate
        // would then see an ordinary hide.
        qApp->notify(first, &minimised);
        QCOMPARE(f.client.viewers(), 2);

        first->hide();
        QCOMPARE(f.client.viewers(), 1);
        QVERIFY(f.client.polling());
        // Deleted while still shown: its registration has to go with it, or polling would run on
        // for a viewer that no longer exists.
        delete second;
        QCOMPARE(f.client.viewers(), 0);
        QVERIFY(!f.client.polling());
        first->show();
        QCOMPARE(f.client.viewers(), 1);
        // Hiding the parent hides the child without a call on the child itself, and the gate has
        // to give up its registration in that case too.
        window.hide();
        QCOMPARE(f.client.viewers(), 0);
    }

    // Each appearance applies the stored publishing base, whatever it is.
    void appearanceAppliesTheStoredBase_data() {
        // Plain http is accepted for the loopback address only, and an empty setting falls back to
        // the portal. A base that is refused leaves the client unable to write instead of keeping
        // the former one.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("canWrite");
        QTest::newRow("loopback http") << "http://127.0.0.1:5555/" << true;
        QTest::newRow("empty: the portal") << "" << true;
        QTest::newRow("ftp") << "ftp://files.example/" << false;
        QTest::newRow("http elsewhere") << "http://api.example/" << false;
    }
    void appearanceAppliesTheStoredBase() {
        QFETCH(QString, stored);
        QFETCH(bool, canWrite);
        PagesFixture f;
        f.signIn();
        Preferences prefs;
        prefs.setValue(PublishGate::publishAPIBaseKey, stored);
        // Starts from a base that allows writing, so a later false can only come from the stored
        // value. The check after the gate is built shows that building it does not apply the
        // setting yet.
        f.client.configureAPI(QStringLiteral("https://before.example"));
        RecordingDesktop desktop;
        PublishGate gate(QStringLiteral("Tasks"), new QWidget, PublishPageContext{&f.client, &prefs, &desktop, nullptr});
        QVERIFY(f.client.canWrite());
        gate.show();
        QCOMPARE(f.client.canWrite(), canWrite);
        // The sign-in already read the (empty) lists: the poll's read keeps
        // the page on screen.
        QVERIFY(f.client.isLoading());
        QCOMPARE(gate.currentFace(), Face::content);
        // Lets the read finish before the gate, preferences and desktop go out of scope.
        QTRY_VERIFY_WITH_TIMEOUT(!f.client.isLoading(), test::kPatienceMs);
    }

    // The loading face belongs to the first read after a sign-in; later reads
    // of an organisation with nothing listed leave the page where it is.
    void onlyTheFirstReadShowsLoading() {
        PagesFixture f;
        f.signIn();
        Preferences prefs;
        RecordingDesktop desktop;
        // Set before the gate starts the poll, so that the loop halts at its pause after the first
        // read and the test decides when the next one begins.
        f.sleeper.hold = true;
        PublishGate gate(QStringLiteral("Tasks"), new QWidget, PublishPageContext{&f.client, &prefs, &desktop, nullptr});
        gate.show();
        QTRY_VERIFY_WITH_TIMEOUT(!f.client.isLoading(), test::kPatienceMs);
        QCOMPARE(gate.currentFace(), Face::content);

        // From here on table answers are kept back, which holds a read open long enough to look at
        // the face in the middle of it.
        f.holdTables = true;
        f.sleeper.release(); // the next poll
        QTRY_VERIFY_WITH_TIMEOUT(f.client.isLoading(), test::kPatienceMs);
        QCOMPARE(gate.currentFace(), Face::content);
        f.net.release();
        QTRY_VERIFY_WITH_TIMEOUT(!f.client.isLoading(), test::kPatienceMs);
        QCOMPARE(gate.currentFace(), Face::content);

        // Another project key: a new identity, whose first read shows again.
        f.client.configure(PublishFixture::project, QStringLiteral("anon-key-2"));
        QCOMPARE(gate.currentFace(), Face::signIn);
        QVERIFY(!f.client.hasRead());
        // Started without waiting for it, as the read that follows has to be caught while the
        // table answers are still held.
        f.client.restoreSession();
        // Waiting for a held request as well as for the loading flag makes sure the read has
        // really reached the tables.
        QTRY_VERIFY_WITH_TIMEOUT(f.client.isLoading() && !f.net.held.isEmpty(), test::kPatienceMs);
        QCOMPARE(gate.currentFace(), Face::loading);
        // Cleared before the release, so that requests sent afterwards are answered at once and
        // not held again with nobody to release them.
        f.holdTables = false;
        f.net.release();
        QTRY_COMPARE_WITH_TIMEOUT(gate.currentFace(), Face::content, test::kPatienceMs);
        QVERIFY(f.client.hasRead());
    }

    // Follows the error both ways: setting it on the client brings up the text and the button
    // without a pass through the event loop, and a retry that succeeds takes both away.
    void emptyStateShowsTheLoadErrorWithRetry() {
        PagesFixture f;
        f.signIn();
        PublishEmpty empty(QStringLiteral("checklist"), QStringLiteral("No tasks yet"), QStringLiteral("detail"), f.client);
        empty.show();
        QCOMPARE(empty.errorText(), QString());
        QVERIFY(!empty.retryButton()->isVisible());

        f.client.setLastError(QStringLiteral("Reading failed (HTTP 503)."));
        QCOMPARE(empty.errorText(), QStringLiteral("Reading failed (HTTP 503)."));
        QVERIFY(empty.retryButton()->isVisible());
        // Emptied just before the click, so that the requests found afterwards stem from the retry
        // and not from the sign-in.
        f.net.requests.clear();
        QTest::mouseClick(empty.retryButton(), Qt::LeftButton);
        // The error goes away only when the new read has ended, so this wait also marks the end of
        // the retry. The empty optional is written with its full type because QCOMPARE wants both
        // sides alike.
        QTRY_COMPARE_WITH_TIMEOUT(f.client.lastError(), std::optional<QString>(), test::kPatienceMs);
        QVERIFY(!f.requestsUnder(QStringLiteral("/rest/v1/")).isEmpty());
        QCOMPARE(empty.errorText(), QString());
        QVERIFY(!empty.retryButton()->isVisible());
    }
};

// The test class is declared in a .cpp with Q_OBJECT, so its generated moc code has to be included
// here, after the class is complete; without it the program does not link.
QTEST_MAIN(PublishPiecesTest)
#include "PublishPiecesTest.moc"
