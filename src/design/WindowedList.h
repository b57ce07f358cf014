#pragma once

#include "design/ListRow.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QScrollArea;
class QTimer;

namespace tovrel {

class Clock;

// A long list of rows, one after the other down (or across), whose widgets
// exist only near what its scroll areas show: the list's own, or any that
// holds it (a section of a page that scrolls). A list of thousands costs what
// a screen of it costs, and the rest is made as it scrolls near. A row away
// from the view is a length: as measured when it was last made, else a guess.
//
// Rows are told apart by what they are for (ListRow::id): a row keeps its
// widget for as long as it is listed, wherever it moves, and a widget never
// shows another row. So a press answers the row it began on, whatever the
// list does before the release; the keyboard focus stays with its row; a row
// that leaves takes its widget with it, and the focus goes to the list's
// scroll area (or the list), never to another row. A change shows in place
// where the row can take it; only a row that is new, or shows what its widget
// cannot, is made.
//
// A row is kept made, however far it scrolls, while it holds the focus or a
// pressed button, while the owner pins it (a popover open on it), and while
// the owner keeps every row (a drag from one of them is under way).
//
// The list keeps, for each row made, since when it has shown where it is in
// the window: a row a change just put, or moved, under the pointer is one
// the hand that presses it may not have seen.
//
// Tab and Backtab go through every row in list order: the widgets made are
// kept in the focus chain in that order, between two gates that take the
// focus on its way in or out, and the row the focus moves to is made (and
// scrolled into view) before Qt looks for it.
class WindowedList : public QWidget {
    Q_OBJECT
public:
    struct Ops {
        // A row the owner keeps made (optional).
        std::function<bool(const QWidget *)> pinned;
        // A row came near the view or left it (optional). With makesAll, a
        // row away from the view is made all the same, and hidden.
        std::function<void(QWidget *, bool near)> nearChanged;
        // A made row was placed at `row` of the list (optional).
        std::function<void(QWidget *, int row)> placed;
        // A row's widget is about to go (optional): it left the view, or
        // the list.
        std::function<void(QWidget *)> releasing;
    };
    // A row by its id and how many rows of that id came before it.
    using Key = QPair<QString, int>;
    using Lengths = QHash<Key, int>;
    // What a row counts as before any row of the list was measured.
    static constexpr int firstGuess = 60;

    explicit WindowedList(Qt::Orientation orientation = Qt::Vertical, QWidget *parent = nullptr);
    ~WindowedList() override;

    // A scroll area of its own that scrolls the list along its way, for a
    // list that scrolls by itself: without a frame or a background, and Tab
    // goes to the rows, not to it.
    QScrollArea *ownScrollArea(QWidget *parent);

    void setOps(Ops ops);
    // Between two rows; the list's contents margins go around them all.
    void setSpacing(int spacing);
    // How far past the view rows are made (or, with makesAll, shown); by
    // default half of what the view shows.
    void setAhead(int length);
    // At most this many rows are made in one turn of the event loop, the
    // rest over the turns after (0: no bound): for rows that cost much.
    void setMostMadePerTurn(int count);
    // Every row is made, those near the view first, and kept; only those
    // near the view show.
    void setMakesAll(bool all);
    // While kept, no row made is let go.
    void setKeepMade(bool keep);
    // What a row counts as before any row of the list was measured, and
    // rows as measured before (a list made again for the same rows).
    void setKnownLengths(const Lengths &lengths, int guess);
    Lengths knownLengths() const;

    // Shows `rows` in place of what the list held. How many rows made were
    // dropped, moved or shown anew (in place or made again); the rows this
    // makes are told by rowsMade().
    int setRows(const QList<ListRow> &rows);
    int count() const;
    // How many rows are not made (with makesAll: still to come).
    int unmade() const;

    // The widgets made, in list order.
    QList<QWidget *> madeRows() const;
    // The row's widget, or null while it is not made.
    QWidget *madeRow(int row) const;
    // The row holding `widget` (the row's widget or one inside it), or -1.
    int rowHolding(const QWidget *widget) const;
    // The row, made and placed now if it was not.
    QWidget *makeRow(int row);
    // Makes the row and scrolls the list's scroll areas the least that
    // shows it whole.
    void scrollToRow(int row);

    // The clock that times how long rows have shown in place (the system's
    // unless set).
    void setClock(const Clock &clock);
    // How long, by that clock, the row holding `widget` has shown where it
    // is now in the window; -1 while it shows nowhere (not made, hidden) or
    // has moved since the list last placed it. Whatever moves it counts: a
    // change of the rows before it, a scroll, the list moving in the window.
    qint64 shownInPlaceFor(const QWidget *widget) const;

    // A row's length along the list, measured or guessed.
    int rowLength(int row) const;
    // The rows' lengths with spacing and margins.
    int length() const;
    // The average length of the rows measured; 0 before any was.
    int averageLength() const;

    // Makes the rows near the view, measures and places them, and lets go
    // of (or hides) the others. The list does it itself when it or its
    // scroll areas move, resize or show.
    void relayout();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void rowsMade(int count);
    // length() changed.
    void lengthChanged();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    class Gate;
    struct Entry;

    bool vertical() const { return m_orientation == Qt::Vertical; }
    // The stretch of the list near its scroll areas' views, along the list
    // and in its own coordinates: empty while it lies far from them, none
    // while it is not shown or not laid out.
    std::optional<std::pair<int, int>> band() const;
    // The length along the list that its nearest scroll area shows.
    int viewLength() const;
    void watchScrollAreas();
    void make(int row);
    void measure(int row);
    bool held(const Entry &entry) const;
    void release(int row);
    // Lets go of a row's widget: it left the view, or the list. It leaves
    // the window at the next sendAway().
    void letGo(QWidget *widget);
    // The widgets let go of since the last time leave the window, together.
    void sendAway();
    // Takes the focus out of `widget` to the list's scroll area (or the
    // list) when it holds it: the widget goes.
    void dropFocusFrom(QWidget *widget);
    void setNear(Entry &entry, bool near);
    int estimate(const Entry &entry) const;
    void recomputeTops();
    void place();
    // Notes where in the window each row made shows, and since when.
    void notePlaces();
    void layOut();
    // Keeps the focusable widgets made in the focus chain in list order,
    // between the two gates, after `previous` when given; the tail gate.
    QWidget *orderFocus(QWidget *previous = nullptr);
    // Puts `widget` and the focusable widgets in it after `previous`; the
    // last of them.
    QWidget *chain(QWidget *previous, QWidget *widget);
    // Makes the rows the focus may move into from `from`, in list order,
    // until one takes Tab or they fill a screen.
    void reach(const QWidget *from, bool next);
    bool hasRowsBeyond(const QWidget *from, bool next) const;

    Qt::Orientation m_orientation;
    const Clock *m_clock;
    Ops m_ops;
    int m_spacing = 0;
    int m_ahead = -1;
    int m_mostPerTurn = 0;
    int m_madeThisTurn = 0;
    bool m_makesAll = false;
    bool m_keep = false;
    int m_guess = firstGuess;
    Lengths m_known;
    std::vector<Entry> m_rows;
    // The rows measured, by shape: what one of that shape not made counts as.
    struct Shape {
        int shape;
        qint64 sum;
        int count;
    };
    std::vector<Shape> m_shapes;
    std::vector<int> m_tops; // count() + 1 entries, from the leading margin
    int m_made = 0;
    int m_wanted = -1; // a row scrolled to
    QList<QPointer<QWidget>> m_reached; // rows made for the focus on its way
    int m_cross = -1;       // the width (height) rows were measured at
    int m_crossHint = 0;    // the longest row across, as it asks
    int m_minCross = 0;
    int m_reported = -1;
    bool m_dirty = true;
    bool m_laying = false;
    bool m_again = false;
    int m_madeNow = 0;
    Gate *m_head;
    Gate *m_tail;
    QWidget *m_leaving = nullptr; // holds the widgets let go of until sendAway()
    QTimer *m_turn;
    QList<QPointer<QObject>> m_watched;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace tovrel
