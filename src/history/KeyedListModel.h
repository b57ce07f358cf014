#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>

#include <algorithm>

namespace tovrel {

// A list model whose rows are records with a key. replaceRows() brings the
// rows to a new list through the smallest set of notifications a view needs:
// rows that left are removed, rows that arrived are inserted, rows that only
// changed place are moved (as few as the longest run that kept its order
// allows), and rows that kept their key but changed get dataChanged. A view
// over it rebuilds only what changed, and keeps selection and scroll.
template <typename T, typename Key>
class KeyedListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    const QList<T> &rows() const { return m_rows; }
    const T &at(int row) const { return m_rows.at(row); }

protected:
    virtual Key keyOf(const T &row) const = 0;
    virtual bool sameContent(const T &a, const T &b) const = 0;

    // How many rows were inserted, removed, moved or changed (a row both
    // moved and changed counts once).
    int replaceRows(const QList<T> &next) {
        if (!uniqueKeys(next) || !uniqueKeys(m_rows) || m_rows.isEmpty() || next.isEmpty()) {
            // Repeated keys cannot be told apart; an empty side is a reset anyway.
            if (m_rows.isEmpty() && next.isEmpty())
                return 0;
            const int touched = int(std::max(m_rows.size(), next.size()));
            beginResetModel();
            m_rows = next;
            endResetModel();
            return touched;
        }
        int touched = 0;
        QSet<Key> nextKeys;
        for (const T &r : next)
            nextKeys.insert(keyOf(r));

        // 1. Rows that left, in runs from the end.
        for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
            if (nextKeys.contains(keyOf(m_rows.at(i))))
                continue;
            int first = i;
            while (first > 0 && !nextKeys.contains(keyOf(m_rows.at(first - 1))))
                --first;
            beginRemoveRows(QModelIndex(), first, i);
            m_rows.remove(first, i - first + 1);
            endRemoveRows();
            touched += i - first + 1;
            i = first;
        }

        // 2. Rows that stay keep their place when they belong to the longest
        // run that is still in order; every other staying row moves once,
        // right behind the row that precedes it in the new list.
        QHash<Key, int> oldIndex;
        for (int i = 0; i < m_rows.size(); ++i)
            oldIndex.insert(keyOf(m_rows.at(i)), i);
        QList<int> order; // old indexes, in the new order
        QList<Key> orderKeys;
        for (const T &r : next) {
            const auto it = oldIndex.constFind(keyOf(r));
            if (it != oldIndex.constEnd()) {
                order.append(*it);
                orderKeys.append(it.key());
            }
        }
        const QSet<Key> keep = longestOrderedRun(order, orderKeys);
        QSet<Key> moved;
        for (int t = 0; t < orderKeys.size(); ++t) {
            const Key &k = orderKeys.at(t);
            if (keep.contains(k))
                continue;
            const int from = indexOf(k);
            const int after = t == 0 ? -1 : indexOf(orderKeys.at(t - 1));
            if (from == after + 1)
                continue;
            const int to = from > after ? after + 1 : after;
            beginMoveRows(QModelIndex(), from, from, QModelIndex(), after + 1);
            T row = m_rows.takeAt(from);
            m_rows.insert(to, std::move(row));
            endMoveRows();
            moved.insert(k);
            ++touched;
        }

        // 3. Rows that arrived, in runs, and rows that changed in place.
        for (int i = 0; i < next.size(); ++i) {
            if (oldIndex.contains(keyOf(next.at(i))) && (i >= m_rows.size() || keyOf(m_rows.at(i)) != keyOf(next.at(i)))) {
                // Cannot happen when the moves above did their work; a reset
                // keeps the view right if it ever does.
                beginResetModel();
                m_rows = next;
                endResetModel();
                return int(next.size());
            }
            if (i < m_rows.size() && keyOf(m_rows.at(i)) == keyOf(next.at(i))) {
                if (!sameContent(m_rows.at(i), next.at(i))) {
                    m_rows[i] = next.at(i);
                    Q_EMIT dataChanged(index(i), index(i));
                    if (!moved.contains(keyOf(next.at(i))))
                        ++touched;
                }
                continue;
            }
            int last = i;
            while (last + 1 < next.size() && !oldIndex.contains(keyOf(next.at(last + 1))))
                ++last;
            beginInsertRows(QModelIndex(), i, last);
            for (int j = i; j <= last; ++j)
                m_rows.insert(j, next.at(j));
            endInsertRows();
            touched += last - i + 1;
            i = last;
        }
        return touched;
    }

private:
    bool uniqueKeys(const QList<T> &rows) const {
        QSet<Key> seen;
        for (const T &r : rows) {
            const Key k = keyOf(r);
            if (seen.contains(k))
                return false;
            seen.insert(k);
        }
        return true;
    }

    int indexOf(const Key &key) const {
        for (int i = 0; i < m_rows.size(); ++i)
            if (keyOf(m_rows.at(i)) == key)
                return i;
        return -1;
    }

    // The keys of one longest strictly increasing subsequence of `order`.
    static QSet<Key> longestOrderedRun(const QList<int> &order, const QList<Key> &keys) {
        QList<int> tails;      // index into order of the smallest tail of each length
        QList<int> previous(order.size(), -1);
        for (int i = 0; i < order.size(); ++i) {
            const auto pos = std::lower_bound(tails.begin(), tails.end(), order.at(i),
                                              [&](int t, int value) { return order.at(t) < value; });
            const int len = int(pos - tails.begin());
            if (len > 0)
                previous[i] = tails.at(len - 1);
            if (pos == tails.end())
                tails.append(i);
            else
                *pos = i;
        }
        QSet<Key> out;
        for (int i = tails.isEmpty() ? -1 : tails.last(); i >= 0; i = previous.at(i))
            out.insert(keys.at(i));
        return out;
    }

    QList<T> m_rows;
};

} // namespace tovrel
