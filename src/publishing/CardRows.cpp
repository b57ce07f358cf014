#include "publishing/CardRows.h"

#include "design/Hairline.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace tovrel {

namespace {

// How many of `order` (the old places of the rows kept, in their new order)
// had to move for the rest to keep theirs: those outside its longest run of
// rising places.
int movedOf(const std::vector<int> &order) {
    std::vector<int> tails;
    for (const int at : order) {
        const auto it = std::lower_bound(tails.begin(), tails.end(), at);
        if (it == tails.end())
            tails.push_back(at);
        else
            *it = at;
    }
    return int(order.size() - tails.size());
}

} // namespace

// One row on the card: the hairline above it (none above the first) and the
// row, with the row it shows now.
class CardRows::Slot : public QWidget {
public:
    Slot(const PublishList::Row &row, QWidget *parent) : QWidget(parent), m_row(row) {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto *rule = new QHBoxLayout;
        rule->setContentsMargins(14, 0, 14, 0);
        m_rule = new Hairline(false, this);
        rule->addWidget(m_rule);
        column->addLayout(rule);
        m_padded = new QHBoxLayout;
        m_padded->setContentsMargins(14, 6, 14, 6);
        m_widget = row.make();
        m_padded->addWidget(m_widget);
        column->addLayout(m_padded);
    }

    void setFirst(bool first) { m_rule->setVisible(!first); }

    // Whether the row was made anew to show it.
    bool showRow(const PublishList::Row &row) {
        const bool remade = !row.updateFrom(m_widget, m_row);
        if (remade) {
            delete m_widget;
            m_widget = row.make();
            m_padded->addWidget(m_widget);
            // Now, not once the layout gets to it: the row is measured with it.
            m_widget->show();
        }
        m_row = row;
        return remade;
    }

private:
    PublishList::Row m_row;
    QWidget *m_rule;
    QHBoxLayout *m_padded;
    QWidget *m_widget;
};

struct CardRows::Entry {
    Key key;
    PublishList::Row row;
    Slot *slot = nullptr;
    // As last measured, at this width or another: 0 when never.
    int height = 0;
    bool measured = false; // at the current width, showing `row`
};

CardRows::CardRows(QScrollArea *area, QWidget *parent) : QWidget(parent), m_area(area), m_guess(firstGuess) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_tops.assign(1, 0);
}

CardRows::~CardRows() = default;

int CardRows::count() const {
    return int(m_rows.size());
}

void CardRows::setKnown(const Heights &heights, int guess) {
    m_known = heights;
    m_guess = guess > 0 ? guess : firstGuess;
}

CardRows::Heights CardRows::known() const {
    Heights out;
    out.reserve(qsizetype(m_rows.size()));
    for (const Entry &e : m_rows) {
        if (e.height > 0)
            out.insert(e.key, e.height);
    }
    return out;
}

int CardRows::averageHeight() const {
    qint64 sum = 0;
    int measured = 0;
    for (const Entry &e : m_rows) {
        if (e.height > 0) {
            sum += e.height;
            ++measured;
        }
    }
    return measured > 0 ? int(sum / measured) : 0;
}

void CardRows::setKeepMade(bool keep) {
    if (m_keep == keep)
        return;
    m_keep = keep;
    if (!m_keep)
        relayout();
}

QList<QWidget *> CardRows::madeRows() const {
    QList<QWidget *> out;
    for (const Entry &e : m_rows) {
        if (e.slot)
            out.append(e.slot);
    }
    return out;
}

int CardRows::rowHolding(const QWidget *widget) const {
    const QWidget *slot = widget;
    while (slot && slot->parentWidget() != this)
        slot = slot->parentWidget();
    if (!slot)
        return -1;
    for (int i = 0; i < count(); ++i) {
        if (m_rows[size_t(i)].slot == slot)
            return i;
    }
    return -1;
}

int CardRows::rowHeight(int row) const {
    return m_tops[size_t(row) + 1] - m_tops[size_t(row)];
}

int CardRows::sync(const QList<PublishList::Row> &rows) {
    QHash<Key, int> old;
    old.reserve(qsizetype(m_rows.size()));
    for (int i = 0; i < count(); ++i)
        old.insert(m_rows[size_t(i)].key, i);

    int touched = 0;
    std::vector<Entry> next;
    next.reserve(size_t(rows.size()));
    std::vector<char> kept(m_rows.size(), 0);
    std::vector<int> madeOrder; // old places of the made rows kept, in their new order
    QHash<QString, int> seen;
    for (const PublishList::Row &row : rows) {
        const Key key(row.id(), seen[row.id()]++);
        const auto was = old.constFind(key);
        if (was == old.cend()) {
            Entry e;
            e.key = key;
            e.row = row;
            e.height = m_known.value(key);
            next.push_back(std::move(e));
            continue;
        }
        kept[size_t(*was)] = 1;
        Entry e = std::move(m_rows[size_t(*was)]);
        if (!e.row.sameAs(row)) {
            // Away from the view nothing is shown: the new row is made when
            // it comes near, its old height a good guess meanwhile.
            e.measured = false;
            if (e.slot) {
                e.slot->showRow(row);
                ++touched;
            }
            e.row = row;
        }
        if (e.slot)
            madeOrder.push_back(*was);
        next.push_back(std::move(e));
    }
    m_known.clear();
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (!kept[i] && m_rows[i].slot) {
            delete m_rows[i].slot;
            ++touched;
        }
    }
    touched += movedOf(madeOrder);
    m_rows = std::move(next);
    for (int i = 0; i < count(); ++i) {
        if (Slot *slot = m_rows[size_t(i)].slot)
            slot->setFirst(i == 0);
    }
    recomputeTops();
    relayout();
    return touched;
}

void CardRows::recomputeTops() {
    const int average = averageHeight();
    const int guess = average > 0 ? average : m_guess;
    m_tops.assign(m_rows.size() + 1, 0);
    int y = 0;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        m_tops[i] = y;
        y += m_rows[i].height > 0 ? m_rows[i].height : guess;
    }
    m_tops.back() = y;
}

std::pair<int, int> CardRows::band() const {
    if (!m_started || !m_area || !isVisible())
        return {0, 0};
    QWidget *viewport = m_area->viewport();
    if (!viewport->isAncestorOf(this))
        return {0, 0};
    // Half a screen either side: a turn of the wheel finds its rows made.
    const int top = -mapTo(viewport, QPoint(0, 0)).y();
    const int height = viewport->height();
    return {top - height / 2, top + height + height / 2};
}

void CardRows::make(int row) {
    Entry &e = m_rows[size_t(row)];
    e.slot = new Slot(e.row, this);
    e.slot->setFirst(row == 0);
    e.measured = false;
    ++m_madeNow;
}

void CardRows::measure(int row) {
    Entry &e = m_rows[size_t(row)];
    e.slot->ensurePolished();
    const int width = std::max(m_width, 1);
    e.height = std::max(e.slot->hasHeightForWidth() ? e.slot->heightForWidth(width) : e.slot->sizeHint().height(), 1);
    e.measured = true;
    m_minWidth = std::max(m_minWidth, e.slot->minimumSizeHint().width());
    m_hintWidth = std::max(m_hintWidth, e.slot->sizeHint().width());
}

bool CardRows::pinned(const Entry &entry) const {
    if (m_keep)
        return true;
    const QWidget *focus = QApplication::focusWidget();
    return focus && entry.slot->isAncestorOf(focus);
}

void CardRows::start() {
    m_started = true;
    relayout();
}

void CardRows::relayout() {
    if (m_laying)
        return;
    m_laying = true;
    m_madeNow = 0;
    if (width() != m_width) {
        // Heights measured at another width are guesses now.
        m_width = width();
        for (Entry &e : m_rows)
            e.measured = false;
    }
    const auto [top, bottom] = band();
    int first = 0;
    int last = -1;
    if (top < bottom && !m_rows.empty()) {
        // From the row the band's top falls in, each made and measured in
        // turn: its height places the next.
        first = std::max(0, int(std::upper_bound(m_tops.cbegin(), m_tops.cend() - 1, top) - m_tops.cbegin()) - 1);
        int y = m_tops[size_t(first)];
        for (int i = first; i < count() && y < bottom; ++i) {
            Entry &e = m_rows[size_t(i)];
            if (!e.slot)
                make(i);
            if (!e.measured)
                measure(i);
            y += e.height;
            last = i;
        }
    }
    for (int i = 0; i < count(); ++i) {
        Entry &e = m_rows[size_t(i)];
        if (!e.slot || (i >= first && i <= last))
            continue;
        if (pinned(e)) {
            if (!e.measured)
                measure(i);
            continue;
        }
        // Handed away rather than deleted: this may run inside one of the
        // row's own events (a Tab from its button scrolls the list).
        e.slot->hide();
        e.slot->setParent(nullptr);
        e.slot->deleteLater();
        e.slot = nullptr;
    }
    recomputeTops();
    place();
    m_laying = false;
    if (m_madeNow > 0)
        Q_EMIT rowsMade(m_madeNow);
}

void CardRows::place() {
    const int width = std::max(m_width, 0);
    for (int i = 0; i < count(); ++i) {
        Entry &e = m_rows[size_t(i)];
        if (!e.slot)
            continue;
        e.slot->setGeometry(0, m_tops[size_t(i)], width, m_tops[size_t(i) + 1] - m_tops[size_t(i)]);
        e.slot->show();
    }
    if (m_tops.back() != m_reported) {
        m_reported = m_tops.back();
        updateGeometry();
        Q_EMIT heightChanged();
    }
}

QWidget *CardRows::makeRow(int row) {
    Entry &e = m_rows[size_t(row)];
    if (!e.slot) {
        m_madeNow = 0;
        make(row);
        measure(row);
        recomputeTops();
        place();
        Q_EMIT rowsMade(m_madeNow);
    }
    return e.slot;
}

QSize CardRows::sizeHint() const {
    return {m_hintWidth, m_tops.back()};
}

QSize CardRows::minimumSizeHint() const {
    return {m_minWidth, m_tops.back()};
}

bool CardRows::event(QEvent *event) {
    switch (event->type()) {
    case QEvent::LayoutRequest:
        // A made row asks for another height.
        for (Entry &e : m_rows)
            e.measured = false;
        relayout();
        break;
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
        relayout();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

} // namespace tovrel
