#pragma once

#include <QBoxLayout>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>

namespace tovrel {

// A run of row widgets in a box layout kept in step with a list of records
// that carry an id. Equal ids are allowed: the second record with an id is
// another row than the first. sync() adds the rows that arrived, drops those
// that left, moves the few that changed place and redraws those whose record
// changed; every other row stays as it is, so a list that only grew at one
// end and shrank at the other touches one or two rows.
template <typename T>
class KeyedRows {
public:
    struct Ops {
        std::function<QString(const T &)> idOf;
        std::function<bool(const T &, const T &)> same;
        std::function<QWidget *(const T &)> make;
        std::function<void(QWidget *, const T &)> update;
    };

    // The rows start at `first` in `layout`; what comes after them stays after them.
    KeyedRows(QBoxLayout *layout, int first, Ops ops) : m_layout(layout), m_first(first), m_ops(std::move(ops)) {}

    int count() const { return int(m_entries.size()); }
    QWidget *row(int i) const { return m_entries.at(i).row; }
    const T &item(int i) const { return m_entries.at(i).item; }

    // How many rows were added, dropped, moved or redrawn.
    int sync(const QList<T> &items) {
        QList<Key> keys;
        keys.reserve(items.size());
        QHash<QString, int> seen;
        for (const T &item : items) {
            const QString id = m_ops.idOf(item);
            keys.append(Key(id, seen[id]++));
        }
        const QSet<Key> wanted(keys.cbegin(), keys.cend());

        int touched = 0;
        for (int i = count() - 1; i >= 0; --i) {
            if (wanted.contains(m_entries.at(i).key))
                continue;
            delete m_entries.at(i).row;
            m_entries.removeAt(i);
            ++touched;
        }
        QSet<Key> present;
        for (const Entry &e : std::as_const(m_entries))
            present.insert(e.key);

        for (int i = 0; i < keys.size(); ++i) {
            const T &item = items.at(i);
            if (i < count() && m_entries.at(i).key == keys.at(i)) {
                touched += refresh(i, item) ? 1 : 0;
                continue;
            }
            if (present.contains(keys.at(i))) {
                int from = i + 1;
                while (m_entries.at(from).key != keys.at(i))
                    ++from;
                Entry moved = m_entries.takeAt(from);
                m_layout->removeWidget(moved.row);
                m_layout->insertWidget(m_first + i, moved.row);
                m_entries.insert(i, std::move(moved));
                refresh(i, item);
                ++touched;
                continue;
            }
            QWidget *w = m_ops.make(item);
            m_layout->insertWidget(m_first + i, w);
            m_entries.insert(i, Entry{keys.at(i), item, w});
            ++touched;
        }
        return touched;
    }

private:
    using Key = QPair<QString, int>;
    struct Entry {
        Key key;
        T item;
        QWidget *row;
    };

    bool refresh(int i, const T &item) {
        Entry &e = m_entries[i];
        if (m_ops.same(e.item, item))
            return false;
        e.item = item;
        m_ops.update(e.row, item);
        return true;
    }

    QBoxLayout *m_layout;
    int m_first;
    Ops m_ops;
    QList<Entry> m_entries;
};

} // namespace tovrel
