// A column of rows in a scrolling area: a row that arrives is laid out alone,
// the others left as they were.
#include "design/ScrollColumn.h"

#include "support/GeometryCount.h"
#include "support/Patience.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace tovrel;

namespace {

// A text of `chars` characters 8 px wide in lines 16 px high that counts how
// often it is asked for its height. It would rather be 600 px wide.
class CountingText : public QWidget {
public:
    CountingText(int chars, QWidget *parent) : QWidget(parent), m_chars(chars) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        ++asked;
        const int perLine = std::max(1, width / 8);
        return 16 * ((m_chars + perLine - 1) / perLine);
    }
    QSize sizeHint() const override { return {600, heightForWidth(600)}; }
    QSize minimumSizeHint() const override { return {40, 16}; }

    mutable int asked = 0;

private:
    int m_chars;
};

// Every posted event, the layouts' and the ones they post in turn.
void drain() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

} // namespace

class ScrollColumnTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A column in a scrolling area that fits it to its width: a row added to
    // it, short or long, is laid out alone. The rows already there are not
    // asked for their height again at any width, nor squeezed, moved or
    // resized; the new row gets the height it needs below them, and the area
    // can scroll to it.
    void aNewRowIsLaidOutAlone_data() {
        QTest::addColumn<int>("chars");
        QTest::newRow("one line") << 10;
        QTest::newRow("many lines") << 3000;
    }
    void aNewRowIsLaidOutAlone() {
        QFETCH(int, chars);
        QScrollArea area;
        area.setWidgetResizable(true);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *column = new ScrollColumn;
        QVBoxLayout *rows = column->rows();
        rows->setSpacing(10);
        rows->addStretch(1);
        area.setWidget(column);
        struct Row {
            QWidget *row;
            CountingText *text;
        };
        const auto add = [&](int length) {
            auto *row = new QWidget(column);
            auto *inside = new QVBoxLayout(row);
            inside->setContentsMargins(6, 6, 6, 6);
            auto *text = new CountingText(length, row);
            inside->addWidget(text);
            rows->insertWidget(rows->count() - 1, row);
            return Row{row, text};
        };
        QList<Row> before;
        for (int i = 0; i < 40; ++i)
            before.append(add(i % 3 ? 60 : 900));
        area.resize(400, 300);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area, test::kPatienceMs));
        drain();

        test::GeometryCount moves;
        for (const Row &r : std::as_const(before)) {
            moves.watch(r.row);
            r.text->asked = 0;
        }
        const Row added = add(chars);
        drain();

        int asked = 0;
        for (const Row &r : std::as_const(before))
            asked += r.text->asked;
        QCOMPARE(asked, 0);
        QCOMPARE(moves.count, 0);
        QCOMPARE(added.row->height(), added.row->heightForWidth(added.row->width()));
        QCOMPARE(added.row->y(), before.last().row->geometry().bottom() + 1 + rows->spacing());
        QVERIFY(column->height() >= added.row->geometry().bottom() + 1);
        QCOMPARE(area.verticalScrollBar()->maximum(), column->height() - area.viewport()->height());
    }
};

QTEST_MAIN(ScrollColumnTest)
#include "ScrollColumnTest.moc"
