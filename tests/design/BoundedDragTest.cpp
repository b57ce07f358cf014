// Text dragged onto a bounded field with the pointer of an X display, moved
// by xdotool as the operator's hand moves it: what the field takes, and what
// the editor it came from keeps. Qt's editor deletes what it dragged once
// its drop is taken as a move.
#include "design/BoundedLineEdit.h"
#include "design/BoundedTextEdit.h"
#include "design/Theme.h"

#include <QDrag>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

using namespace tovrel;

namespace {

// A drag with the display's own pointer: pressed at `from` on `source`,
// moved until the drag begins, moved to `to` on `target` and let go once the
// target has seen the drag there. Each step waits for what the one before
// it did, never for a time.
class PointerDrag : public QObject {
public:
    PointerDrag(QWidget *source, QPoint from, QWidget *target, QPoint to)
        : m_source(source), m_from(source->mapToGlobal(from)), m_target(target), m_to(target->mapToGlobal(to)) {}

    // What went wrong; empty once the drag ended with the drop. A drag that
    // has not ended after `patience` ms is called off with Escape.
    QString run(int patience = 120'000) {
        qApp->installEventFilter(this);
        QTimer giveUp;
        giveUp.setSingleShot(true);
        connect(&giveUp, &QTimer::timeout, this, [this] {
            m_failure = m_drag ? QStringLiteral("the drop did not come") : QStringLiteral("no drag began");
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(m_source, &escape);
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
        if (!QTest::qWaitFor([this] { return m_running == 0; }, 30'000) && m_failure.isEmpty())
            m_failure = QStringLiteral("xdotool did not finish");
        return m_failure;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::ChildAdded && watched == m_source && !m_drag) {
            // The source makes its drag as its child, and the drag is whole
            // once the event that made it is over.
            QPointer<QObject> child = static_cast<QChildEvent *>(event)->child();
            QTimer::singleShot(0, this, [this, child] {
                auto *drag = qobject_cast<QDrag *>(child.data());
                if (!drag || m_drag)
                    return;
                m_drag = drag;
                connect(drag, &QObject::destroyed, this, [this] { m_ended = true; });
                pointer({QStringLiteral("mousemove"), QString::number(m_to.x()), QString::number(m_to.y())});
            });
        } else if (event->type() == QEvent::DragMove && watched == m_target && m_drag && !m_released) {
            const QPoint at = m_target->mapToGlobal(static_cast<QDragMoveEvent *>(event)->position().toPoint());
            if ((at - m_to).manhattanLength() <= 2) {
                m_released = true;
                pointer({QStringLiteral("mouseup"), QStringLiteral("1")});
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
            m_failure = QStringLiteral("xdotool did not start");
            m_ended = true;
            tool->deleteLater();
        });
        tool->start(QStringLiteral("xdotool"), steps);
    }

    QWidget *m_source;
    QPoint m_from;
    QWidget *m_target;
    QPoint m_to;
    QPointer<QDrag> m_drag;
    bool m_released = false;
    bool m_ended = false;
    int m_running = 0;
    QString m_failure;
};

const QString kLetters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");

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
            line->setMaxLength(most);
            line->setText(held);
            row->addWidget(line);
        }
        page.setGeometry(0, 0, 900, 200);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        source->selectAll();
        QWidget *onto = lines ? text->viewport() : static_cast<QWidget *>(line);
        PointerDrag drag(source->viewport(), source->cursorRect(QTextCursor(source->document())).center() + QPoint(4, 0), onto,
                         QPoint(onto->width() - 10, lines ? 10 : onto->height() / 2));
        const QString fault = drag.run();
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(lines ? text->toPlainText() : line->text(), taken);
        QCOMPARE(source->toPlainText(), kept);
        // What the drop took away from the editor, its undo brings back.
        source->undo();
        QCOMPARE(source->toPlainText(), kLetters);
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
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTextCursor ab(field->document());
        ab.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, 2);
        field->setTextCursor(ab);
        QTextCursor start(field->document());
        QTextCursor end(field->document());
        end.movePosition(QTextCursor::End);
        PointerDrag drag(field->viewport(), field->cursorRect(start).center() + QPoint(4, 0), field->viewport(),
                         field->cursorRect(end).center() + QPoint(20, 0));
        const QString fault = drag.run();
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(field->toPlainText(), QStringLiteral("CDEFGHAB"));
        QVERIFY(field->note().isEmpty());
    }
};

QTEST_MAIN(BoundedDragTest)
#include "BoundedDragTest.moc"
