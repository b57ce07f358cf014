#pragma once

#include "design/SteadyScrollArea.h"

#include <QColor>
#include <QList>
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
        // Header (may be null, taken) and footer (may be empty); the rows go
        // onto one card with hairlines between them. The section shown under
        // the same key keeps its card and what did not change of its rows.
        Section(const QString &key, QWidget *header, QList<Row> rows, const QString &footer)
            : key(key), header(header), rows(std::move(rows)), footer(footer) {}

        QString key;
        QWidget *note = nullptr;
        QWidget *header = nullptr;
        QList<Row> rows;
        QString footer;
    };

    explicit PublishList(QWidget *parent = nullptr);
    ~PublishList() override;

    // Shows `sections` in place of what the list held, keeping the scroll
    // position as far as the new content allows. Takes the notes and headers.
    // How many rows were made, dropped, moved or shown anew in place.
    int setSections(const QList<Section> &sections);
    // The widget of each section in order: a note's own, else the section's.
    QList<QWidget *> sections() const;

    static QLabel *header(const QString &text);
    // A section of only a line of text (wrapping), or, selectable, of a
    // text shown whole (WholeText): an error to read.
    static QWidget *note(const QString &text, const QColor &color, bool selectable);

private:
    class Shown;

    ScrollColumn *m_body;
    QVBoxLayout *m_layout;
    QList<Shown *> m_shown;
};

} // namespace tovrel
