#pragma once

#include "design/SteadyScrollArea.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QLabel;
class QVBoxLayout;

namespace tovrel {

class ScrollColumn;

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
// Only what lies near the view is made: the sections there and, on their
// cards, the rows there (CardRows); a section away from it is an empty
// widget as high as it was, or is guessed to be. A list of hundreds of posts
// on hundreds of days costs what a screen of it costs, and the rest is made
// as it scrolls into view. Tab and Backtab still go through the rows in list
// order: the focusable widgets made are kept in the focus chain in that
// order, between two gates that take the focus on its way in, and the row
// the focus moves to is made before Qt looks for it.
class PublishList : public SteadyScrollArea {
    Q_OBJECT
public:
    // One row of a section: the post it is for (`id`) and everything it shows
    // (`value`, compared with ==), and how to make it. A row whose value
    // changed is handed to `update`, which may show the new value in place
    // (and says whether it did); else it is made anew.
    class Row {
    public:
        template <typename T>
        static Row of(const QString &id, T value, std::function<QWidget *(const T &)> make,
                      std::function<bool(QWidget *, const T &was, const T &now)> update = {}) {
            Row r;
            r.m_id = id;
            auto shown = std::make_shared<const T>(std::move(value));
            r.m_value = shown;
            r.m_same = [](const void *a, const void *b) {
                return *static_cast<const T *>(a) == *static_cast<const T *>(b);
            };
            r.m_make = [shown, make = std::move(make)] { return make(*shown); };
            if (update)
                r.m_update = [shown, update = std::move(update)](QWidget *w, const void *was) {
                    return update(w, *static_cast<const T *>(was), *shown);
                };
            return r;
        }

        const QString &id() const { return m_id; }
        // Made the same way and showing the same.
        bool sameAs(const Row &other) const;
        QWidget *make() const { return m_make(); }
        // Shows this row's value in `widget`, made for `was`; false when it
        // cannot be done in place.
        bool updateFrom(QWidget *widget, const Row &was) const;

    private:
        QString m_id;
        std::shared_ptr<const void> m_value;
        bool (*m_same)(const void *, const void *) = nullptr;
        std::function<QWidget *()> m_make;
        std::function<bool(QWidget *, const void *)> m_update;
    };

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
    // The widget of each section in order: a note's own, else the section's
    // (with nothing in it while the section is away from the view).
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
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    class Shown;
    class Gate;

    // Makes the sections near the view and lets go of those away from it.
    void fill();
    void scheduleFill();
    // Keeps the focusable widgets made in the focus chain in list order,
    // between the two gates.
    void orderFocus();
    // Makes the rows (and sections) the focus may move into from `from`,
    // in list order, until one takes Tab or they fill a screen.
    void reach(const QWidget *from, bool next);
    bool pinned(const Shown *shown) const;
    void rowsMade(int count);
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
    // What a row not yet made counts as.
    int rowGuess() const;

    ScrollColumn *m_body;
    QVBoxLayout *m_layout;
    QList<Shown *> m_shown;
    Gate *m_head;
    Gate *m_tail;
    bool m_keepRows = false;
    bool m_filling = false;
    bool m_refill = false;
    bool m_fillPending = false;
    int m_batch = 0; // the focus chain is put in order once a batch of changes ends
    int m_made = 0;  // rows made so far
    int m_rowGuess = 0;
    Anchor m_anchor;
    bool m_atEnd = false;
    bool m_shifting = false;
};

} // namespace tovrel
