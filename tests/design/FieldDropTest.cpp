// What a bounded field, of one line or of several, takes from a drag that
// another program offers: nothing from one that carries no text, which it
// refuses, and only ever the text of the drag it is dropped from.
#include "design/BoundedLineEdit.h"
#include "design/BoundedTextEdit.h"
#include "design/Theme.h"
#include "support/Pasting.h"

#include <QHBoxLayout>
#include <QTest>
#include <QUrl>

#include <functional>

using namespace tovrel;
using namespace tovrel::test;

namespace {

// A bounded field of several lines or of one, holding `held`, on screen.
struct Form {
    QWidget page;
    QWidget *onto; // what a drag over the field reaches
    std::function<QString()> text;

    Form(bool lines, const QString &held) {
        auto *row = new QHBoxLayout(&page);
        if (lines) {
            auto *field = new BoundedTextEdit(30, &page);
            field->setPlainText(held);
            row->addWidget(field);
            onto = field->viewport();
            text = [field] { return field->toPlainText(); };
        } else {
            auto *field = new BoundedLineEdit(&page);
            field->setMostCharacters(30);
            field->setText(held);
            row->addWidget(field);
            onto = field;
            text = [field] { return field->text(); };
        }
        page.resize(480, 200);
        page.show();
    }

    // Where drops land: in the first line, past what it holds.
    QPoint at() const { return QPoint(onto->width() - 10, qobject_cast<QLineEdit *>(onto) ? onto->height() / 2 : 10); }
};

// What `mime` carries as `what` says: a file as a file manager drags one (a
// list of URLs, with a text that holds nothing), or a text.
void carry(QMimeData &mime, const QString &what) {
    mime.clear();
    if (what == QLatin1String("a file")) {
        carryFile(mime, QUrl::fromLocalFile(QStringLiteral("/tmp/report.pdf")));
    } else {
        mime.setText(what);
    }
}

// Sends `event` to `target`: whether it took it.
bool taken(QWidget *target, QEvent &&event) {
    QApplication::sendEvent(target, &event);
    return event.isAccepted();
}

// Whether `Field` offers Qt's own cap on a line edit.
template <typename Field>
constexpr bool offersQtsCap = requires(Field &field) { field.setMaxLength(5); };

// Qt's cap is none of the bounded field's: its type does not offer it
// (setMostCharacters bounds what the operator puts in, and what the program
// sets is held whole).
static_assert(!offersQtsCap<BoundedLineEdit>,
              "a bounded field offers Qt's maxLength, which cuts what the program sets and what it takes");

} // namespace

class FieldDropTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { Theme::registerBundledFonts(); }

    // A drag that carries no text is refused as it comes in, as it moves
    // and as it is dropped, offered as a move: a field that took it would
    // tell the program it came from that it was moved, and a file manager
    // would remove the file.
    void aDragWithNoTextIsRefused_data() {
        QTest::addColumn<bool>("lines");
        QTest::addColumn<QString>("dragged");
        for (const bool lines : {false, true}) {
            const char *kind = lines ? "several lines" : "one line";
            QTest::addRow("%s, a file", kind) << lines << "a file";
            QTest::addRow("%s, a text that holds nothing", kind) << lines << "";
        }
    }

    void aDragWithNoTextIsRefused() {
        QFETCH(bool, lines);
        QFETCH(QString, dragged);
        Form form(lines, QStringLiteral("held"));
        QMimeData mime;
        carry(mime, dragged);
        const QPoint at = form.at();
        QVERIFY(!taken(form.onto, QDragEnterEvent(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier)));
        QVERIFY(!taken(form.onto, QDragMoveEvent(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier)));
        QVERIFY(!taken(form.onto, QDropEvent(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier)));
        QCOMPARE(form.text(), QStringLiteral("held"));
    }

    // A drag from another program that came over the field and went with
    // neither a leave nor a drop (its program went away) leaves nothing of
    // itself for the next: that one may come with no entry, Qt having never
    // heard the first one end, and with the same data object (X11 hands
    // every drag from another program over in one). The pointer, let go,
    // left the field between them. A file is then refused, and text goes
    // in as it is.
    void aDragLeavesNothingForTheNext_data() {
        QTest::addColumn<bool>("lines");
        QTest::addColumn<QString>("next");
        QTest::addColumn<bool>("took");
        for (const bool lines : {false, true}) {
            const char *kind = lines ? "several lines" : "one line";
            QTest::addRow("%s, then a file", kind) << lines << "a file" << false;
            QTest::addRow("%s, then text", kind) << lines << "ABC" << true;
        }
    }

    void aDragLeavesNothingForTheNext() {
        QFETCH(bool, lines);
        QFETCH(QString, next);
        QFETCH(bool, took);
        Form form(lines, QString());
        QMimeData mime;
        carry(mime, QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
        const QPoint at = form.at();
        const auto offered = Qt::CopyAction | Qt::MoveAction;
        QVERIFY(taken(form.onto, QDragEnterEvent(at, offered, &mime, Qt::LeftButton, Qt::NoModifier)));
        QVERIFY(taken(form.onto, QDragMoveEvent(at, offered, &mime, Qt::LeftButton, Qt::NoModifier)));
        QApplication::sendEvent(form.onto, std::make_unique<QEvent>(QEvent::Leave).get());
        carry(mime, next);
        QCOMPARE(taken(form.onto, QDragMoveEvent(at, offered, &mime, Qt::LeftButton, Qt::NoModifier)), took);
        QCOMPARE(taken(form.onto, QDropEvent(at, offered, &mime, Qt::LeftButton, Qt::NoModifier)), took);
        QCOMPARE(form.text(), took ? next : QString());
    }

    // A cap set on a one-line field through Qt's line edit all the same (the
    // field handed out as a QLineEdit, as most are) bounds a drop as the
    // field's own bound does: cut where it falls, taken as a copy, and said
    // in the note. Qt cut the drop there itself while the field, weighing
    // its own bound, took all of it as a move: the program it came from
    // lost what Qt's cap left out.
    void aCapSetThroughQtBoundsADrop() {
        Form form(false, QString());
        auto *field = qobject_cast<BoundedLineEdit *>(form.onto);
        static_cast<QLineEdit *>(field)->setMaxLength(5);
        QMimeData mime;
        mime.setText(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
        QCOMPARE(takenAs(field, mime, Qt::CopyAction | Qt::MoveAction, form.at()),
                 (QStringList{"copy", "copy", "copy"}));
        QCOMPARE(form.text(), QStringLiteral("ABCDE"));
        QCOMPARE(field->note(),
                 QStringLiteral("Only the first 5 characters of the drop went in: this field holds at most 5 characters."));
    }
};

QTEST_MAIN(FieldDropTest)
#include "FieldDropTest.moc"
