// Text dragged onto a bounded field with the pointer of an X display, moved
// by xdotool as the operator's hand moves it: what the field takes, and what
// the editor it came from keeps. Qt's editor deletes what it dragged once
// its drop is taken as a move.
#include "design/BoundedLineEdit.h"
#include "design/BoundedTextEdit.h"
#include "design/Theme.h"
#include "support/Pasting.h"
#include "support/Patience.h"

#include <QDrag>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <utility>

using namespace tovrel;
using namespace tovrel::test;

namespace {

// A drag with the display's own pointer: pressed at `from` (on the screen),
// moved until the drag begins, moved to `to` on `target` and let go once the
// target has seen the drag there. Each step waits for what the one before
// it did, never for a time. Whoever watches the source calls began() when
// its drag has begun and ended() when it is over.
class PointerDrag : public QObject {
public:
    PointerDrag(QPoint from, QWidget *target, QPoint to) : m_from(from), m_target(target), m_to(target->mapToGlobal(to)) {}

    // What went wrong; empty once the drag ended with the drop. A drag that
    // has not ended after `patience` ms is called off: `callOff` ends it at
    // its source, and the pointer is let go.
    QString run(const std::function<void()> &callOff, int patience = 120'000) {
        qApp->installEventFilter(this);
        QTimer giveUp;
        giveUp.setSingleShot(true);
        connect(&giveUp, &QTimer::timeout, this, [this, callOff] {
            m_failure = m_began ? QStringLiteral("the drop did not come") : QStringLiteral("no drag began");
            callOff();
            pointer({QStringLiteral("mouseup"), QStringLiteral("1")});
            m_ended = true;
        });
        giveUp.start(patience);
        pointer({QStringLiteral("mousemove"), QString::number(m_from.x()), QString::number(m_from.y()),
                 QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove"),
                 QString::number(m_from.x() + 40), QString::number(m_from.y())});
        if (!QTest::qWaitFor([this] { return m_ended; }, patience + 10'000))
            m_failure = QStringLiteral("the drag did not end");
        qApp->removeEventFilter(this);
        // The pointer's programs are done before the next drag.
        if (!QTest::qWaitFor([this] { return m_running == 0; }, kPatienceMs) && m_failure.isEmpty())
            m_failure = QStringLiteral("xdotool did not finish");
        return m_failure;
    }

    void began() {
        if (m_began)
            return;
        m_began = true;
        pointer({QStringLiteral("mousemove"), QString::number(m_to.x()), QString::number(m_to.y())});
    }

    void ended() { m_ended = true; }

    // What is done once the target has seen the drag at `to`, in place of
    // letting go of the pointer there.
    void onArrival(std::function<void()> arrived) { m_arrived = std::move(arrived); }

    // Lets go of the pointer.
    void release() { pointer({QStringLiteral("mouseup"), QStringLiteral("1")}); }

    // Fails the drag with `failure`, which ends it, unless it has ended.
    void fail(const QString &failure) {
        if (m_ended)
            return;
        m_failure = failure;
        m_ended = true;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // A target that refuses a drag as it comes in hears no more of it.
        if ((event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) && watched == m_target &&
            m_began && !m_released) {
            const QPoint at = m_target->mapToGlobal(static_cast<QDragMoveEvent *>(event)->position().toPoint());
            if ((at - m_to).manhattanLength() <= 2) {
                m_released = true;
                // Once the target has answered: a Qt program drops with the
                // last answer it heard, until then its own window's, which
                // took the text as a move (on a busy machine a pointer let
                // go at once emptied the other program).
                QTimer::singleShot(0, this, [this] {
                    if (m_arrived)
                        m_arrived();
                    else
                        release();
                });
            }
        }
        return false;
    }

private:
    void pointer(const QStringList &steps) {
        auto *tool = new QProcess(this);
        ++m_running;
        connect(tool, &QProcess::finished, this, [this, tool] {
            --m_running;
            tool->deleteLater();
        });
        connect(tool, &QProcess::errorOccurred, this, [this, tool](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            --m_running;
            fail(QStringLiteral("xdotool did not start"));
            tool->deleteLater();
        });
        tool->start(QStringLiteral("xdotool"), steps);
    }

    QPoint m_from;
    QWidget *m_target;
    QPoint m_to;
    std::function<void()> m_arrived;
    bool m_began = false;
    bool m_released = false;
    bool m_ended = false;
    int m_running = 0;
    QString m_failure;
};

// Drags from `source`, a widget of this program, pressed at `from` on it.
// What went wrong; empty once the drag ended with the drop.
QString dragWithin(QWidget *source, QPoint from, QWidget *target, QPoint to) {
    PointerDrag drag(source->mapToGlobal(from), target, to);
    // The source makes its drag as its child, and the drag is whole once the
    // event that made it is over.
    QObject watch;
    struct Filter : QObject {
        std::function<void(QObject *)> added;
        bool eventFilter(QObject *, QEvent *event) override {
            if (event->type() == QEvent::ChildAdded)
                added(static_cast<QChildEvent *>(event)->child());
            return false;
        }
    } filter;
    QPointer<QDrag> made;
    filter.added = [&](QObject *child) {
        QPointer<QObject> held = child;
        QTimer::singleShot(0, &watch, [&, held] {
            auto *dragged = qobject_cast<QDrag *>(held.data());
            if (!dragged || made)
                return;
            made = dragged;
            QObject::connect(dragged, &QObject::destroyed, &watch, [&drag] { drag.ended(); });
            drag.began();
        });
    };
    source->installEventFilter(&filter);
    const QString fault = drag.run([source] {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(source, &escape);
    });
    source->removeEventFilter(&filter);
    return fault;
}

// Drags from another program (tests/design/DragSource.cpp, started with
// `arguments`) onto `to` on `target`: what went wrong, or empty, and what
// the other program said once its drag had ended (its "ended" line without
// the word; empty when it did not say). When `goAway`, the other program is
// ended once the pointer is over `to`, before the drop: its drag goes with
// it, and the target hears neither a leave nor a drop.
std::pair<QString, QString> dragFromAnotherProgram(const QStringList &arguments, QWidget *target, QPoint to,
                                                   bool goAway = false) {
    QProcess other;
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!startProgram(other, QStringLiteral(TOVREL_DRAG_SOURCE), arguments))
        return {QStringLiteral("the other program did not start"), {}};
    const std::optional<QString> ready = nextLine(other);
    const QStringList said = ready.value_or(QString()).split(u' ');
    if (said.size() != 3 || said.first() != QLatin1String("ready"))
        return {QStringLiteral("the other program said \"%1\"").arg(ready.value_or(QStringLiteral("nothing"))), {}};
    PointerDrag drag(QPoint(said.at(1).toInt(), said.at(2).toInt()), target, to);
    QString outcome;
    QObject::connect(&other, &QProcess::readyReadStandardOutput, &drag, [&] {
        while (other.canReadLine()) {
            const QString line = QString::fromUtf8(other.readLine()).trimmed();
            if (line == QLatin1String("dragging")) {
                drag.began();
            } else if (line.startsWith(QLatin1String("ended "))) {
                outcome = line.sliced(6);
                drag.ended();
            }
        }
    });
    const QMetaObject::Connection early = QObject::connect(
        &other, &QProcess::finished, &drag, [&] { drag.fail(QStringLiteral("the other program ended before its drag")); });
    if (goAway) {
        drag.onArrival([&] {
            QObject::disconnect(early);
            other.kill();
            if (!ended(other)) {
                drag.fail(QStringLiteral("the other program did not end"));
                return;
            }
            drag.release();
            drag.ended();
        });
    }
    QString fault = drag.run([&other] { other.kill(); });
    QObject::disconnect(&other, nullptr, &drag, nullptr);
    if (!ended(other)) {
        other.kill();
        other.waitForFinished(kPatienceMs);
    }
    return {fault, outcome};
}

const QString kLetters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");

// Tells `dropped` where a drop onto `target` lands, as the drop comes and
// before the target takes it.
class DropWatch : public QObject {
public:
    DropWatch(QWidget *target, std::function<void(QPoint)> dropped) : m_dropped(std::move(dropped)) {
        target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Drop)
            m_dropped(static_cast<QDropEvent *>(event)->position().toPoint());
        return false;
    }

private:
    std::function<void(QPoint)> m_dropped;
};

// A bounded field of several lines or of one, holding `held`, in `row`.
struct Field {
    QWidget *onto; // what a drag over the field reaches
    std::function<QString()> text;

    // At the start of its first line.
    QPoint start() const { return QPoint(20, qobject_cast<QLineEdit *>(onto) ? onto->height() / 2 : 10); }
};

// `most` is the field's bound, -1 for its own.
Field addField(QBoxLayout *row, bool lines, int most, const QString &held = {}) {
    if (lines) {
        auto *field = new BoundedTextEdit(most);
        field->setPlainText(held);
        row->addWidget(field);
        return {field->viewport(), [field] { return field->toPlainText(); }};
    }
    auto *field = new BoundedLineEdit;
    if (most >= 0)
        field->setMostCharacters(most);
    field->setText(held);
    row->addWidget(field);
    return {field, [field] { return field->text(); }};
}

} // namespace

class BoundedDragTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        Theme::registerBundledFonts();
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool, which moves the display's pointer, is not installed");
    }

    // All 26 letters of an editor dragged onto a field: what goes in, and
    // what the editor keeps. A drop that is cut, or of which nothing goes
    // in, leaves the editor whole; one that goes in whole moves the text,
    // as between Qt's own editors.
    void aDragFromAnotherEditor_data() {
        QTest::addColumn<bool>("lines"); // onto a field of several lines, or of one
        QTest::addColumn<int>("most");
        QTest::addColumn<QString>("held");
        QTest::addColumn<QString>("taken");
        QTest::addColumn<QString>("kept");
        for (const bool lines : {false, true}) {
            const char *kind = lines ? "several lines" : "one line";
            QTest::addRow("%s, cut", kind) << lines << 5 << "" << "ABCDE" << kLetters;
            QTest::addRow("%s, full", kind) << lines << 5 << "12345" << "12345" << kLetters;
            QTest::addRow("%s, whole", kind) << lines << 30 << "" << kLetters << "";
        }
    }

    void aDragFromAnotherEditor() {
        QFETCH(bool, lines);
        QFETCH(int, most);
        QFETCH(QString, held);
        QFETCH(QString, taken);
        QFETCH(QString, kept);
        QWidget page;
        auto *row = new QHBoxLayout(&page);
        auto *source = new QPlainTextEdit(kLetters, &page);
        row->addWidget(source);
        BoundedLineEdit *line = nullptr;
        BoundedTextEdit *text = nullptr;
        if (lines) {
            text = new BoundedTextEdit(most, &page);
            text->setPlainText(held);
            row->addWidget(text);
        } else {
            line = new BoundedLineEdit(&page);
            line->setMostCharacters(most);
            line->setText(held);
            row->addWidget(line);
        }
        page.setGeometry(0, 0, 900, 200);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, kPatienceMs));
        source->selectAll();
        QWidget *onto = lines ? text->viewport() : static_cast<QWidget *>(line);
        const QString fault =
            dragWithin(source->viewport(), source->cursorRect(QTextCursor(source->document())).center() + QPoint(4, 0),
                       onto, QPoint(onto->width() - 10, lines ? 10 : onto->height() / 2));
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(lines ? text->toPlainText() : line->text(), taken);
        QCOMPARE(source->toPlainText(), kept);
        // What the drop took away from the editor, its undo brings back.
        source->undo();
        QCOMPARE(source->toPlainText(), kLetters);
    }

    // Text dragged from another program: that program hears only the action
    // the field offered while the pointer moved over it, and deletes all it
    // dragged when that was a move. A field that cuts the drop offers a
    // copy, and the other program keeps its text whole; one that takes all
    // of it leaves the move as it was. One whose text could not be read as
    // it came in (a program that did not answer in time hands over nothing)
    // is refused: the field took none of it.
    void aDragFromAnotherProgram_data() {
        QTest::addColumn<bool>("lines");
        QTest::addColumn<QString>("dragged"); // the other program's arguments: the letters it drags
        QTest::addColumn<int>("most");        // the field's bound, -1 for its own
        QTest::addColumn<int>("taken");
        QTest::addColumn<int>("kept"); // what the other program keeps
        for (const bool lines : {false, true}) {
            const char *kind = lines ? "several lines" : "one line";
            QTest::addRow("%s, cut", kind) << lines << "26" << 5 << 5 << 26;
            QTest::addRow("%s, whole", kind) << lines << "26" << 30 << 26 << 0;
            QTest::addRow("%s, its text unread", kind) << lines << "unread 26" << 30 << 0 << 26;
        }
        QTest::newRow("one line, 40000 letters onto its own bound") << false << "40000" << -1 << 32'767 << 40'000;
        QTest::newRow("several lines, 12000 letters onto 10000") << true << "12000" << 10'000 << 10'000 << 12'000;
    }

    void aDragFromAnotherProgram() {
        QFETCH(bool, lines);
        QFETCH(QString, dragged);
        QFETCH(int, most);
        QFETCH(int, taken);
        QFETCH(int, kept);
        // Below the other program's window, which sits at the top left.
        QWidget page;
        const Field field = addField(new QHBoxLayout(&page), lines, most);
        page.setGeometry(0, 300, 600, 200);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, kPatienceMs));
        const auto [fault, left] = dragFromAnotherProgram(dragged.split(u' '), field.onto, field.start());
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(left, QString::number(kept));
        QCOMPARE(field.text().size(), taken);
    }

    // A file dragged from another program as a file manager drags one (a
    // list of URLs, with a text that holds nothing, offered to be moved): a
    // field has nothing to take from it, and refuses it. The other program
    // is told nothing was done, where a file manager told that its file was
    // moved would remove it, and the field stays as it was.
    void aDragOfAFileIsRefused_data() {
        QTest::addColumn<bool>("lines");
        QTest::newRow("several lines") << true;
        QTest::newRow("one line") << false;
    }

    void aDragOfAFileIsRefused() {
        QFETCH(bool, lines);
        QWidget page;
        const Field field = addField(new QHBoxLayout(&page), lines, 30, QStringLiteral("held"));
        page.setGeometry(0, 300, 600, 200);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, kPatienceMs));
        const auto [fault, outcome] = dragFromAnotherProgram({QStringLiteral("file")}, field.onto, field.start());
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(outcome, QStringLiteral("ignore"));
        QCOMPARE(field.text(), QStringLiteral("held"));
    }

    // A drag whose program went away while it was over a field, before its
    // drop, leaves nothing of itself there: the field heard of its end by
    // neither a leave nor a drop. The next drag is weighed and put in as it
    // is: a file is refused, text goes in whole.
    void aDragWhoseProgramWentAway_data() {
        QTest::addColumn<bool>("lines");
        QTest::addColumn<QString>("next"); // what the next drag carries: "file", or a count of letters
        QTest::addColumn<QString>("outcome"); // what the other program said of the next drag
        QTest::addColumn<QString>("taken");
        for (const bool lines : {false, true}) {
            const char *kind = lines ? "several lines" : "one line";
            QTest::addRow("%s, then a file", kind) << lines << "file" << "ignore" << "";
            QTest::addRow("%s, then text", kind) << lines << "3" << "0" << "ABC";
        }
    }

    void aDragWhoseProgramWentAway() {
        QFETCH(bool, lines);
        QFETCH(QString, next);
        QFETCH(QString, outcome);
        QFETCH(QString, taken);
        QWidget page;
        const Field field = addField(new QHBoxLayout(&page), lines, 30);
        page.setGeometry(0, 300, 600, 200);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, kPatienceMs));
        const auto gone = dragFromAnotherProgram({QString::number(26)}, field.onto, field.start(), true);
        QVERIFY2(gone.first.isEmpty(), qPrintable(gone.first));
        QCOMPARE(field.text(), QString());
        const auto [fault, said] = dragFromAnotherProgram({next}, field.onto, field.start());
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(said, outcome);
        QCOMPARE(field.text(), taken);
    }

    // A drop onto a field scrolled down, from another editor or moved within
    // the field, goes in where it was dropped: Qt 6.4's editor crashed on it
    // when what it put in reached past the old end of the text. The drag
    // starts and rests away from the field's edges, where Qt scrolls a field
    // under a drag (on a busy machine it had scrolled a line or more before
    // the pointer came to its place), and where the text goes is read from
    // the drop itself.
    void ontoAFieldScrolledDown_data() {
        QTest::addColumn<bool>("within");
        QTest::newRow("from another editor") << false;
        QTest::newRow("moved within the field") << true;
    }

    void ontoAFieldScrolledDown() {
        QFETCH(bool, within);
        QWidget page;
        auto *row = new QHBoxLayout(&page);
        auto *source = new QPlainTextEdit(QString(300, u'X'), &page);
        row->addWidget(source);
        auto *field = new BoundedTextEdit(10'000, &page);
        const QString held = words(1'000);
        field->setPlainText(held);
        row->addWidget(field);
        page.setGeometry(0, 0, 900, 160);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, kPatienceMs));
        QScrollBar *scroll = field->verticalScrollBar();
        scroll->setValue(scroll->maximum());
        QVERIFY(scroll->value() > 0);
        // Dropped a few characters before the end, on the last line shown.
        QTextCursor near(field->document());
        near.setPosition(held.size() - 4);
        const QPoint to = field->cursorRect(near).center();
        // Where the text goes, as the field reads the drop's place.
        int landed = -1;
        DropWatch watch(field->viewport(), [&](QPoint at) { landed = field->cursorForPosition(at).position(); });
        if (within) {
            // Five characters in the middle of the view, pressed in theirs.
            const int from = field->cursorForPosition(QPoint(2, field->viewport()->height() / 2)).position();
            QTextCursor selected(field->document());
            selected.setPosition(from);
            selected.setPosition(from + 5, QTextCursor::KeepAnchor);
            field->setTextCursor(selected);
            const QString dragged = selected.selectedText();
            QTextCursor middle(field->document());
            middle.setPosition(from + 2);
            const QString fault =
                dragWithin(field->viewport(), field->cursorRect(middle).center(), field->viewport(), to);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
            QVERIFY(landed >= 0);
            // What was taken out before the place it goes comes out of its count.
            QString expected = held;
            expected.remove(from, 5);
            expected.insert(landed <= from ? landed : std::max(landed - 5, from), dragged);
            QCOMPARE(field->toPlainText(), expected);
        } else {
            source->selectAll();
            const QString fault = dragWithin(
                source->viewport(), source->cursorRect(QTextCursor(source->document())).center() + QPoint(4, 0),
                field->viewport(), to);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
            QVERIFY(landed >= 0);
            QCOMPARE(field->toPlainText(), held.first(landed) + QString(300, u'X') + held.sliced(landed));
        }
    }

    // Within a field that holds more than its bound, text dragged to
    // another place moves there: nothing is added, so nothing is cut.
    void aMoveWithinAFieldOverItsBound() {
        QWidget page;
        auto *row = new QHBoxLayout(&page);
        auto *field = new BoundedTextEdit(5, &page);
        field->setPlainText(QStringLiteral("ABCDEFGH"));
        row->addWidget(field);
        page.setGeometry(0, 0, 600, 200);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, kPatienceMs));
        QTextCursor ab(field->document());
        ab.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, 2);
        field->setTextCursor(ab);
        QTextCursor start(field->document());
        QTextCursor end(field->document());
        end.movePosition(QTextCursor::End);
        const QString fault = dragWithin(field->viewport(), field->cursorRect(start).center() + QPoint(4, 0),
                                         field->viewport(), field->cursorRect(end).center() + QPoint(20, 0));
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(field->toPlainText(), QStringLiteral("CDEFGHAB"));
        QVERIFY(field->note().isEmpty());
    }

    // All a field shows of a value it keeps in part, dragged to its own end:
    // the drag carries the whole value (as a copy of all it shows does), and
    // the field neither lays that out nor holds the rest twice.
    void aMoveOfAllAFieldShows() {
        QWidget page;
        auto *row = new QHBoxLayout(&page);
        auto *field = new BoundedTextEdit(10'000, &page);
        const QString value = words(1'000'000);
        field->setValue(value);
        QVERIFY(field->holdsRest());
        row->addWidget(field);
        page.setGeometry(0, 0, 600, 200);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, kPatienceMs));
        // The view at the end, where the drag goes; all of it selected.
        QTextCursor end(field->document());
        end.movePosition(QTextCursor::End);
        field->setTextCursor(end);
        field->selectAll();
        const QString fault = dragWithin(field->viewport(), QPoint(20, field->viewport()->height() / 2),
                                         field->viewport(), field->cursorRect(end).center() + QPoint(20, 0));
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QVERIFY(field->toPlainText().size() <= 2 * BoundedTextEdit::mostShownCharacters);
        QVERIFY(field->value() == value);
    }
};

QTEST_MAIN(BoundedDragTest)
#include "BoundedDragTest.moc"
