// A one-line field that takes a bounded text from the operator, on an X11
// display (the middle button pastes X11's selection): each way text comes
// in, where a cut falls, the note it shows, and that the operator's own text
// and undo are kept.
#include "design/BoundedLineEdit.h"
#include "design/ElidingLineEdit.h"
#include "design/Theme.h"
#include "support/Pasting.h"
#include "support/Patience.h"

#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QMenu>
#include <QPointer>
#include <QStyleHints>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <QVBoxLayout>

using namespace tovrel;
using namespace tovrel::test;

namespace {

enum class Way { pasteKeys, middleButton, contextMenu, drop, typing, inputMethod };
enum class Copy { deleteLine, deleteToEnd, selectAll, selectToEnd, tripleClick };

QString flag() {
    return QString::fromUcs4(U"\U0001F1FA\U0001F1F3");
}

QString thumb() {
    return QString::fromUcs4(U"\U0001F44D");
}

// A field on screen, wide enough that a click right of its text lands at
// the text's end.
struct Form {
    QWidget page;
    BoundedLineEdit *field;

    Form() {
        auto *column = new QVBoxLayout(&page);
        field = new BoundedLineEdit(&page);
        column->addWidget(field);
        column->addStretch(1);
        page.resize(480, 120);
        page.show();
    }

    QPoint pastTheText() const { return QPoint(field->width() - 6, field->height() / 2); }
};

// Clicks the entry of the field's context menu whose text begins with
// `text`, as the operator does; the menu must go away afterwards.
QString chooseFromContextMenu(QLineEdit *field, const QString &text) {
    QContextMenuEvent ask(QContextMenuEvent::Mouse, QPoint(4, 4), field->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(field, &ask);
    QPointer<QMenu> menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (!menu)
        return QStringLiteral("no menu came up");
    QAction *entry = nullptr;
    for (QAction *action : menu->actions())
        if (action->text().startsWith(text))
            entry = action;
    if (!entry || !entry->isEnabled())
        return QStringLiteral("the menu has no enabled entry ") + text;
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
    if (!QTest::qWaitFor([&] { return menu.isNull(); }, kPatienceMs))
        return QStringLiteral("the menu stayed");
    return {};
}

} // namespace

Q_DECLARE_METATYPE(Way)
Q_DECLARE_METATYPE(Copy)

class BoundedLineEditTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        Theme::registerBundledFonts();
        QVERIFY2(QApplication::clipboard()->supportsSelection(), "run on an X11 display");
    }
    void cleanup() {
        QToolTip::hideText();
        QApplication::clipboard()->clear();
        QApplication::clipboard()->clear(QClipboard::Selection);
    }

    // Each way text comes in, after text already in the field: what goes
    // in, cut where a bound falls and never inside a character, and what the
    // field says about it.
    void eachWayIn_data() {
        QTest::addColumn<Way>("way");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("incoming");
        QTest::addColumn<int>("most"); // the most characters, -1 for the field's own
        QTest::addColumn<int>("emoji"); // the most emoji, -1 for the field's own
        QTest::addColumn<QString>("taken");
        QTest::addColumn<QString>("note");
        const auto pasted = [](int taken, const QString &bound) {
            return QStringLiteral("Only the first %1 characters were pasted: this field holds at most %2.")
                .arg(taken)
                .arg(bound);
        };
        QTest::newRow("paste keys, megabytes of a word")
            << Way::pasteKeys << "Typed first: " << oneWord(4'000'000) << -1 << -1 << oneWord(32'767 - 13)
            << pasted(32'754, QStringLiteral("32767 characters"));
        QTest::newRow("middle button, megabytes of emoji")
            << Way::middleButton << "Typed first: " << thumb().repeated(2'000'000) << -1 << -1 << thumb().repeated(300)
            << pasted(300, QStringLiteral("300 emoji"));
        // Where a character of several units crosses the bound, the field's
        // units stop it, which it counts to the same bound as its characters.
        const QString units = QStringLiteral(
            "5 units of text, and some characters, such as letters with marks, take several each");
        // Qt alone keeps the first half of the flag that crosses the bound.
        QTest::newRow("context menu, a flag across the bound")
            << Way::contextMenu << "abc" << QStringLiteral("d") + flag() + flag() << 5 << -1 << "d"
            << pasted(1, units);
        QTest::newRow("context menu, whole") << Way::contextMenu << "abc" << "de" << 5 << -1 << "de" << "";
        QTest::newRow("drop, a surrogate pair across the bound")
            << Way::drop << "abc" << QStringLiteral("d") + thumb() + "e" << 5 << -1 << "d"
            << "Only the first 1 characters of the drop went in: this field holds at most " + units + ".";
        QTest::newRow("drop on a full field") << Way::drop << "abcde" << "x" << 5 << -1 << ""
                                              << "Nothing of the drop went in: this field holds at most 5 characters.";
        QTest::newRow("typing at the bound")
            << Way::typing << "abcde" << "f" << 5 << -1 << "" << "This field holds at most 5 characters.";
        QTest::newRow("typing an emoji past the units")
            << Way::typing << "abcd" << thumb() << 5 << -1 << "" << "This field holds at most " + units + ".";
        QTest::newRow("typing an emoji past the emoji")
            << Way::typing << thumb() << thumb() << -1 << 1 << "" << "This field holds at most 1 emoji.";
        QTest::newRow("typing that fits") << Way::typing << "abc" << "de" << 5 << -1 << "de" << "";
        QTest::newRow("input method")
            << Way::inputMethod << "abcdef" << QStringLiteral("\u4F60\u597D\u4E16\u754C") << 8 << -1
            << QStringLiteral("\u4F60\u597D") << "This field holds at most 8 characters.";
    }

    void eachWayIn() {
        QFETCH(Way, way);
        QFETCH(QString, before);
        QFETCH(QString, incoming);
        QFETCH(int, most);
        QFETCH(int, emoji);
        QFETCH(QString, taken);
        QFETCH(QString, note);
        Form form;
        QVERIFY(QTest::qWaitForWindowExposed(&form.page, kPatienceMs));
        BoundedLineEdit *field = form.field;
        if (most >= 0)
            field->setMostCharacters(most);
        if (emoji >= 0)
            field->setMostEmoji(emoji);
        field->setFocus();
        field->setText(before);
        field->end(false);
        switch (way) {
        case Way::pasteKeys:
            pasteInto(field, incoming);
            break;
        case Way::middleButton:
            QApplication::clipboard()->setText(incoming, QClipboard::Selection);
            QTest::mouseClick(field, Qt::MiddleButton, {}, form.pastTheText());
            break;
        case Way::contextMenu: {
            QApplication::clipboard()->setText(incoming);
            const QString fault = chooseFromContextMenu(field, QLineEdit::tr("&Paste"));
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
            break;
        }
        case Way::drop:
            QVERIFY(dropInto(field, incoming, form.pastTheText()));
            break;
        case Way::typing:
            for (qsizetype at = 0, end; at < incoming.size(); at = end) {
                end = at + (incoming.at(at).isHighSurrogate() ? 2 : 1);
                QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, incoming.mid(at, end - at), Qt::NoModifier);
            }
            break;
        case Way::inputMethod: {
            QInputMethodEvent commit;
            commit.setCommitString(incoming);
            QApplication::sendEvent(field, &commit);
            break;
        }
        }
        QCOMPARE(field->text(), before + taken);
        QCOMPARE(field->cursorPosition(), int(before.size() + taken.size()));
        QCOMPARE(field->note(), note);
        if (note.isEmpty())
            return;
        // Shown at the field, as it is written.
        QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), kPatienceMs);
        QCOMPARE(QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText(), note);
    }

    // What the operator typed stays through a paste of megabytes: undo takes
    // back the paste alone, as in Qt's own field, and the next key takes the
    // note away.
    void typedTextOutlivesThePaste() {
        Form form;
        QVERIFY(QTest::qWaitForWindowExposed(&form.page, kPatienceMs));
        BoundedLineEdit *field = form.field;
        field->setFocus();
        const QString typed = QStringLiteral("Typed first: ");
        QTest::keyClicks(field, typed);
        pasteInto(field, oneWord(4'000'000));
        QCOMPARE(field->text(), typed + oneWord(32'767 - typed.size()));
        QVERIFY(!field->note().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), kPatienceMs);
        QTest::keyClick(field, Qt::Key_Backspace);
        QVERIFY(field->note().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), kPatienceMs);
        QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(field->text(), typed);
        QTest::keyClicks(field, QStringLiteral("and then"));
        QCOMPARE(field->text(), typed + QStringLiteral("and then"));
    }

    // All that a field keeping part of its value unshown shows, deleted with
    // a copy on the clipboard or selected (which Qt hands X11's selection at
    // each key and each click that ends), carries the whole value.
    void allShownCarriesTheValue_data() {
        QTest::addColumn<Copy>("way");
        QTest::addColumn<bool>("deletes");
        // Where the copy goes: the clipboard, or X11's selection.
        QTest::addColumn<bool>("selection");
        QTest::addRow("Control-U") << Copy::deleteLine << true << false;
        QTest::addRow("Home, Control-K") << Copy::deleteToEnd << true << false;
        QTest::addRow("Control-A") << Copy::selectAll << false << true;
        QTest::addRow("Shift+End from the start") << Copy::selectToEnd << false << true;
        QTest::addRow("a triple click") << Copy::tripleClick << false << true;
    }

    void allShownCarriesTheValue() {
        QFETCH(Copy, way);
        QFETCH(bool, deletes);
        QFETCH(bool, selection);
        Form form;
        QVERIFY(QTest::qWaitForWindowExposed(&form.page, kPatienceMs));
        BoundedLineEdit *field = form.field;
        field->setFocus();
        const QString value = QStringLiteral("start ") + oneWord(60'000) + QStringLiteral(" end");
        field->setValue(value);
        QVERIFY(field->holdsRest());
        field->setCursorPosition(3);
        switch (way) {
        case Copy::deleteLine:
            QTest::keyClick(field, Qt::Key_U, Qt::ControlModifier);
            break;
        case Copy::deleteToEnd:
            QTest::keyClick(field, Qt::Key_Home);
            QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier);
            break;
        case Copy::selectAll:
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            break;
        case Copy::selectToEnd:
            QTest::keyClick(field, Qt::Key_Home);
            QTest::keyClick(field, Qt::Key_End, Qt::ShiftModifier);
            break;
        case Copy::tripleClick: {
            // Qt takes the third click for a triple click within the
            // double-click interval of the second, timed by the clock: a
            // busy machine may take longer than the 400 ms it has by default.
            QStyleHints *hints = QGuiApplication::styleHints();
            const int interval = hints->mouseDoubleClickInterval();
            hints->setMouseDoubleClickInterval(3'600'000);
            QTest::mouseDClick(field, Qt::LeftButton, {}, QPoint(20, field->height() / 2));
            QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(20, field->height() / 2));
            hints->setMouseDoubleClickInterval(interval);
            QCOMPARE(field->selectedText(), field->text());
            break;
        }
        }
        QCOMPARE(QApplication::clipboard()->text(selection ? QClipboard::Selection : QClipboard::Clipboard), value);
        QCOMPARE(field->value(), deletes ? QString() : value);
    }

    // The context menu's Cut and Delete act on the selection the operator
    // made: the menu takes the focus as it opens, and a field that reads
    // from its start once left alone is not left alone by it.
    void contextMenuActsOnTheSelection_data() {
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("length"); // -1: all the field shows
        for (const bool longValue : {true, false}) {
            const char *held = longValue ? "a value kept in part" : "a value shown whole";
            QTest::addRow("%s, Cut of all it shows", held) << longValue << QStringLiteral("Cu") << 0 << -1;
            QTest::addRow("%s, Delete of a part", held) << longValue << QStringLiteral("Delete") << 2 << 3;
        }
    }

    void contextMenuActsOnTheSelection() {
        QFETCH(bool, kept);
        QFETCH(QString, entry);
        QFETCH(int, from);
        QFETCH(int, length);
        QWidget page;
        auto *column = new QVBoxLayout(&page);
        auto *field = new ElidingLineEdit(&page);
        column->addWidget(field);
        page.resize(480, 120);
        page.show();
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page, kPatienceMs));
        field->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(field->hasFocus(), kPatienceMs);
        const QString value = kept ? QStringLiteral("handle ") + oneWord(60'000) : QStringLiteral("handle.of.one");
        field->setValue(value);
        QCOMPARE(field->holdsRest(), kept);
        field->setSelection(from, length < 0 ? int(field->text().size()) : length);
        const QString error = chooseFromContextMenu(field, entry);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        if (length < 0) {
            QCOMPARE(QApplication::clipboard()->text(), value);
            QCOMPARE(field->value(), QString());
        } else {
            QCOMPARE(field->value(), QString(value).remove(from, length));
        }
    }
};

QTEST_MAIN(BoundedLineEditTest)
#include "BoundedLineEditTest.moc"
