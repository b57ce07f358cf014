// A page scrolls when the operator moves the focus, not when Qt hands it on
// from a button disabled or hidden while its work runs.
#include "design/SteadyScrollArea.h"

#include "support/InView.h"
#include "support/Patience.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace tovrel;

namespace {

// A field at the top, far above the button; the button's result line
// (hidden) under it; another field far below. The page shows the button.
struct Page {
    QWidget window;
    SteadyScrollArea *scroll = new SteadyScrollArea(&window);
    QWidget *inner = new QWidget;
    QLineEdit *top = new QLineEdit(inner);
    QPushButton *button = new QPushButton(QStringLiteral("Check"), inner);
    QLabel *result = new QLabel(QStringLiteral("Checked."), inner);
    QLabel *below = new QLabel(QStringLiteral("more"), inner);
    QLineEdit *bottom = new QLineEdit(inner);

    Page() {
        auto *layout = new QVBoxLayout(inner);
        layout->addWidget(top);
        layout->addSpacing(800);
        layout->addWidget(button);
        layout->addWidget(result);
        below->setMinimumHeight(300);
        layout->addWidget(below);
        layout->addSpacing(800);
        layout->addWidget(bottom);
        result->hide();
        scroll->setWidgetResizable(true);
        scroll->setWidget(inner);
        auto *outer = new QVBoxLayout(&window);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(scroll);
        window.resize(300, 200);
    }

    bool show() {
        window.show();
        if (!QTest::qWaitForWindowActive(&window, test::kPatienceMs))
            return false;
        scroll->ensureWidgetVisible(button, 0, 0);
        button->setFocus(Qt::TabFocusReason);
        return QApplication::focusWidget() == button;
    }
    int at() const { return scroll->verticalScrollBar()->value(); }
    bool seen(QWidget *w) const { return test::inView(scroll, w); }
};

} // namespace

class SteadyScrollAreaTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Disabled while its work runs, the button keeps the focus and the page
    // does not move; enabled again it is the one the keyboard presses.
    void aDisabledButtonKeepsTheFocusAndThePage() {
        Page p;
        QVERIFY(p.show());
        const int before = p.at();
        QVERIFY(p.seen(p.button));
        for (int press = 0; press < 2; ++press) {
            p.button->setEnabled(false);
            QCOMPARE(p.at(), before);
            QCOMPARE(QApplication::focusWidget(), p.button);
            p.button->setEnabled(true);
            QCOMPARE(QApplication::focusWidget(), p.button);
        }
    }

    // The operator's own Tab still moves on, and scrolls to the field it
    // reaches, even while the focused button is disabled.
    void tabStillMovesAndScrolls_data() {
        QTest::addColumn<bool>("disabled");
        QTest::newRow("from an enabled button") << false;
        QTest::newRow("from a disabled button") << true;
    }
    void tabStillMovesAndScrolls() {
        QFETCH(bool, disabled);
        Page p;
        QVERIFY(p.show());
        if (disabled)
            p.button->setEnabled(false);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), p.bottom);
        QVERIFY(p.seen(p.bottom));
    }

    // Hidden, the button cannot keep the focus: it goes on, the page stays.
    void aHiddenButtonHandsTheFocusOnInPlace() {
        Page p;
        QVERIFY(p.show());
        const int before = p.at();
        p.button->hide();
        QCOMPARE(p.at(), before);
        QVERIFY(QApplication::focusWidget() != p.button);
    }

    // The press's result, shown below the fold, is scrolled into view; tied
    // to its button, only while the button has the keyboard.
    void aResultShownIsBroughtIntoView_data() {
        QTest::addColumn<bool>("tied");
        QTest::newRow("any time") << false;
        QTest::newRow("while its button has the keyboard") << true;
    }
    void aResultShownIsBroughtIntoView() {
        QFETCH(bool, tied);
        Page p;
        p.scroll->keepInView(p.result, tied ? p.button : nullptr);
        QVERIFY(p.show());
        // The button at the very bottom of the page's view: its result
        // would appear below it.
        p.scroll->verticalScrollBar()->setValue(p.button->y() + p.button->height() - p.scroll->viewport()->height());
        QVERIFY(p.seen(p.button));
        p.result->show();
        QTRY_VERIFY_WITH_TIMEOUT(p.seen(p.result), test::kPatienceMs);
    }

    // Tied to its button, a result that arrives on its own (a background
    // check) while the operator is elsewhere on the page leaves it alone.
    void aResultArrivingOnItsOwnLeavesThePage() {
        Page p;
        p.scroll->keepInView(p.result, p.button);
        QVERIFY(p.show());
        p.top->setFocus(Qt::TabFocusReason);
        p.scroll->verticalScrollBar()->setValue(0);
        p.result->show();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(p.at(), 0);
        QVERIFY(!p.seen(p.result));
    }
};

QTEST_MAIN(SteadyScrollAreaTest)
#include "SteadyScrollAreaTest.moc"
