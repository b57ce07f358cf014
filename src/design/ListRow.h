#pragma once

#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace tovrel {

// One row of a WindowedList: what it is for (`id`; rows of one id are told
// apart by their order), everything it shows (`value`, compared with ==),
// how to make its widget, and how to show a new value in a widget made for
// an older one (`update`, which says whether it could; else the row is made
// anew).
class ListRow {
public:
    template <typename T>
    static ListRow of(const QString &id, T value, std::function<QWidget *(const T &)> make,
                      std::function<bool(QWidget *, const T &was, const T &now)> update = {}) {
        ListRow r;
        r.m_id = id;
        auto shown = std::make_shared<const T>(std::move(value));
        r.m_value = shown;
        r.m_same = [](const void *a, const void *b) { return *static_cast<const T *>(a) == *static_cast<const T *>(b); };
        r.m_make = [shown, make = std::move(make)] { return make(*shown); };
        if (update)
            r.m_update = [shown, update = std::move(update)](QWidget *w, const void *was) {
                return update(w, *static_cast<const T *>(was), *shown);
            };
        return r;
    }

    // A row whose widget exists already (a line of text between sections):
    // the list takes it when it gets the row, and lets it go only when the
    // row leaves. Another widget under the same id is another value.
    static ListRow given(const QString &id, QWidget *widget);

    const QString &id() const { return m_id; }
    bool isGiven() const { return m_given; }
    // Made the same way and showing the same.
    bool sameAs(const ListRow &other) const {
        return m_same == other.m_same && m_same && m_same(m_value.get(), other.m_value.get());
    }
    bool operator==(const ListRow &other) const { return sameAs(other); }
    QWidget *make() const { return m_make(); }
    // Shows this row's value in `widget`, made for `was`; false when it
    // cannot be done in place.
    bool updateFrom(QWidget *widget, const ListRow &was) const {
        return m_update && m_same == was.m_same && m_update(widget, was.m_value.get());
    }

    // Rows of one shape tend to be alike in length: one not made yet counts
    // as long as those of its shape made so far.
    int shape() const { return m_shape; }
    ListRow &withShape(int shape) {
        m_shape = shape;
        return *this;
    }
    // What the row counts as before it is made (0: as its shape's rows).
    // A row made before counts as it was then, changed by as much as this
    // guess changed since.
    int guess() const { return m_guess; }
    ListRow &withGuess(int guess) {
        m_guess = guess;
        return *this;
    }

private:
    QString m_id;
    std::shared_ptr<const void> m_value;
    bool (*m_same)(const void *, const void *) = nullptr;
    std::function<QWidget *()> m_make;
    std::function<bool(QWidget *, const void *)> m_update;
    bool m_given = false;
    int m_shape = 0;
    int m_guess = 0;
};

inline ListRow ListRow::given(const QString &id, QWidget *widget) {
    ListRow r = of<QWidget *>(id, widget, [](QWidget *const &w) { return w; });
    r.m_given = true;
    return r;
}

} // namespace tovrel
