#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <vector>

namespace tovrel {

// A long list of row widgets seen through a scrolling window. Widgets exist
// only for the rows in view and are handed from row to row as the list
// scrolls, so a list of thousands costs what one screen of it costs: a box
// layout holding a widget per row lays every row out again for each row
// that changes, which took seconds with a few thousand.
//
// Rows are told apart by key: a row that stays in view keeps its widget when
// the list changes, and a widget the owner pins (one with a popover open)
// stays with its row, never handed to another. A row's height is measured
// when it comes into view; rows not yet seen count as high as the last row
// of their shape that was.
class WindowedRows : public QAbstractScrollArea {
    Q_OBJECT
public:
    struct Ops {
        std::function<QString(int row)> keyOf;
        std::function<QWidget *(QWidget *parent)> make;
        // Shows the row in the widget; called when the widget takes the row,
        // and again for the rows in view after every reset().
        std::function<void(QWidget *, int row)> bind;
        // Rows of one shape tend to be equally high (optional).
        std::function<int(int row)> shapeOf;
        // A widget that must keep its row (optional).
        std::function<bool(const QWidget *)> pinned;
    };

    explicit WindowedRows(Ops ops, QWidget *parent = nullptr);

    void setSpacing(int spacing);
    void setBottomMargin(int margin);
    // While the rows need less, the area is as high as they are; past this
    // height it scrolls. 0: no bound of its own (the owner's layout decides).
    void setMaximumShownHeight(int height);

    // The list now has `count` rows; those in view are shown again.
    void reset(int count);
    int count() const { return int(m_heights.size()); }
    // The widgets of the rows in view, in list order.
    QList<QWidget *> shownRows() const;
    // The widget showing the row, when it is in view.
    QWidget *widgetFor(int row) const;
    // Scrolls the least that brings the whole row into view.
    void scrollToRow(int row);
    // Sum of the rows' heights with their spacing and margin.
    int contentHeight() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool viewportEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Slot {
        QWidget *widget = nullptr;
        QString key;
        int row = -1;        // the row shown, -1 when free or out of view
        quint64 bound = 0;   // the list's generation it was last shown for
    };

    void relayout();
    int measure(QWidget *widget) const;
    int guess(int row) const;
    int topOf(int row) const { return m_tops[size_t(row)]; }
    void recomputeTops();
    Slot *freeSlot();

    Ops m_ops;
    int m_spacing = 0;
    int m_bottomMargin = 0;
    int m_maxShown = 0;
    quint64 m_generation = 1;
    bool m_laying = false;
    int m_measuredWidth = -1;
    // Per row: its height (measured or guessed) and whether it was measured.
    std::vector<int> m_heights;
    std::vector<char> m_measured;
    std::vector<int> m_tops; // count() + 1 entries
    // Per row its key: the owner's, made unique by how often it came before.
    std::vector<QString> m_keys;
    // Measured heights kept across resets by key, until the width changes.
    QHash<QString, int> m_known;
    QHash<int, int> m_shapeHeight;
    QList<Slot> m_slots;
};

} // namespace tovrel
