#pragma once

#include "design/ListRow.h"
#include "design/SteadyScrollArea.h"
#include "design/WindowedList.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

namespace tovrel {

// The list of a publishing page: a scroll area without a background of its
// own (one that stays put when a row's pressed button is disabled), holding
// sections one under the other. A section is an optional header, its rows
// on one card, and an optional footer; or a single line of text.
//
// The pages hand it their whole list at every change. It keeps what did not
// change: a section of a key it shows keeps its card, and a row of a post it
// shows, showing the same, keeps its widget. A change to one post of
// hundreds makes that post's row and no other.
//
// The sections are the rows of a WindowedList, and a section's rows those of
// another on its card: only the sections near the view are made, and on
// their cards only the rows near it. A section away from the view is a
// height, as it was when last made or as guessed. A list of hundreds of posts
// on hundreds of days costs what a screen of it costs, and the rest is made
// as it scrolls into view; Tab and Backtab still go through every post in
// list order.
class PublishList : public SteadyScrollArea {
    Q_OBJECT
public:
    // One row of a section: the post it is for (`id`) and everything it shows
    // (`value`, compared with ==), and how to make it. A row whose value
    // changed is handed to `update`, which may show the new value in place
    // (and says whether it did); else it is made anew.
    using Row = ListRow;

    struct Section {
        // A single line of text, made anew each time.
        Section(QWidget *note) : note(note) {}
        // A header (made by `header` when the section is, may be empty) and
        // a footer (may be empty); the rows go onto one card with hairlines
        // between them. The section shown under the same key keeps its card
        // and what did not change of its rows.
        Section(const QString &key, std::function<QWidget *()> header, QList<Row> rows, const QString &footer)
            : key(key), header(std::move(header)), rows(std::move(rows)), footer(footer) {}

        QString key;
        QWidget *note = nullptr;
        std::function<QWidget *()> header;
        QList<Row> rows;
        QString footer;
    };

    explicit PublishList(QWidget *parent = nullptr);
    ~PublishList() override;

    // Shows `sections` in place of what the list held, keeping the scroll
    // position as far as the new content allows. Takes the notes. How many
    // rows were made, dropped, moved or shown anew in place (rows away from
    // the view are not made, and cost nothing).
    int setSections(const QList<Section> &sections);
    // The widget of each section in order: a note's own, else the section's;
    // null for a section away from the view.
    QList<QWidget *> sections() const;
    // While kept, rows and sections that leave the view keep their widgets:
    // the source row of a drag must outlive the drag.
    void keepRows(bool keep);

    // A section's header of plain text, made when the section is.
    static std::function<QWidget *()> header(const QString &text);
    // A section of only a line of text (wrapping), or, selectable, of a
    // text shown whole (WholeText): an error to read.
    static QWidget *note(const QString &text, const QColor &color, bool selectable);

protected:
    bool event(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    class SectionView;
    class RowSlot;

    // Makes the sections and rows near the view, lets go of the others and
    // lays the list out, all before it is drawn.
    void fill();
    void sectionRowsMade(int count);
    // What a row not yet made counts as: the average of the first rows made.
    int rowGuess() const;
    void learnRowGuess(int average);
    // What a section not yet made counts as.
    int sectionGuess(const Section &section);
    // What the operator looks at: the first row (else section) made in view,
    // and where it stands in the view.
    struct Anchor {
        QPointer<QWidget> widget;
        int y = 0;
    };
    Anchor anchorNow() const;
    void holdAnchor();
    // Rows measured above it, or a section made there, leave it where it
    // stood; at the end of the list, the list stays at its end.
    void keepAnchor();

    WindowedList *m_sections;
    // The rows' lengths of each section let go, for when it is made again.
    QHash<QString, WindowedList::Lengths> m_known;
    // What each section was guessed to be, and for how many rows.
    struct Guessed {
        int rows = 0;
        int guess = 0;
    };
    QHash<QString, Guessed> m_guessed;
    bool m_keepRows = false;
    bool m_filling = false;
    int m_made = 0;    // rows made so far
    int m_touched = 0; // rows dropped, moved or shown anew by the change under way
    int m_rowGuess = 0;
    Anchor m_anchor;
    bool m_atEnd = false;
    bool m_shifting = false;
};

} // namespace tovrel
