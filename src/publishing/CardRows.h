#pragma once

#include "publishing/PublishList.h"

#include <QHash>
#include <QPair>
#include <QPointer>
#include <QWidget>

#include <vector>

class QScrollArea;

namespace tovrel {

// The rows on one section's card of a publishing list, made only while they
// lie near what the list shows. A page hands its whole list at every change,
// hundreds of posts, and a widget tree for each took a third of a second and
// more whenever the page was shown. Here a row has widgets only while it is
// within half a screen of the view (or holds the keyboard focus, or a drag
// from it is under way); any other row is a height: measured when it was
// last made, else the made rows' average.
//
// Rows are told apart by the post they are for, as in KeyedRows: a row that
// stays near the view keeps its widget when the list changes, a change shows
// in place where the row can take it, and only a row whose post is new or
// shows something else is made anew.
class CardRows : public QWidget {
    Q_OBJECT
public:
    // A row by the post it is for and how many rows of that post came before.
    using Key = QPair<QString, int>;
    using Heights = QHash<Key, int>;
    // What a row counts as before any row of the list was measured.
    static constexpr int firstGuess = 60;

    // Makes nothing until started: the owner places it first, so that its
    // rows are made at their width.
    CardRows(QScrollArea *area, QWidget *parent = nullptr);
    ~CardRows() override;

    // Heights of the rows as measured before (a card made again for the same
    // section), and what any other row counts as until it is made.
    void setKnown(const Heights &heights, int guess);
    Heights known() const;
    // The average height of the rows measured; 0 before any was.
    int averageHeight() const;

    // Shows `rows` in place of what the card held. How many rows were
    // dropped, moved or shown anew in place; the rows this makes are told
    // by rowsMade(). A row away from the view that arrives, changes or
    // leaves costs no widget.
    int sync(const QList<PublishList::Row> &rows);
    int count() const;

    void start();
    // Makes the rows near the list's view, measures and places them, and lets
    // go of the others; when the list scrolled or was resized.
    void relayout();
    // While kept, rows that leave the view keep their widgets: the source
    // row of a drag must outlive the drag.
    void setKeepMade(bool keep);

    // The rows made now, top to bottom.
    QList<QWidget *> madeRows() const;
    // The row holding `widget`, or -1.
    int rowHolding(const QWidget *widget) const;
    // The row, made (and placed) now if it was not.
    QWidget *makeRow(int row);
    // The row's height as measured, or as guessed.
    int rowHeight(int row) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void rowsMade(int count);
    // The rows' height changed: the card's and the section's with it.
    void heightChanged();

protected:
    bool event(QEvent *event) override;

private:
    class Slot;
    struct Entry;

    // The part of this widget near the list's view, empty while either is
    // not shown.
    std::pair<int, int> band() const;
    void make(int row);
    void measure(int row);
    void recomputeTops();
    void place();
    bool pinned(const Entry &entry) const;

    QPointer<QScrollArea> m_area;
    std::vector<Entry> m_rows;
    std::vector<int> m_tops; // count() + 1 entries
    Heights m_known;
    int m_guess;
    int m_width = -1;
    int m_minWidth = 0;
    int m_hintWidth = 0;
    int m_reported = -1;
    int m_madeNow = 0;
    bool m_started = false;
    bool m_keep = false;
    bool m_laying = false;
};

} // namespace tovrel
