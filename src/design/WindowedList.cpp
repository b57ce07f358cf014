#include "design/WindowedList.h"

#include "core/Clock.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <utility>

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

// The scroll area that `viewport` is the view of, or none.
QAbstractScrollArea *areaOf(const QWidget *viewport) {
    auto *area = qobject_cast<QAbstractScrollArea *>(viewport->parentWidget());
    return area && area->viewport() == viewport ? area : nullptr;
}

bool takesFocus(const QWidget *w) {
    return w->focusPolicy() != Qt::NoFocus && !w->focusProxy();
}

// The widget or one inside it that Tab stops at.
bool takesTab(const QWidget *root) {
    const auto stops = [root](const QWidget *w) {
        return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy() && w->isEnabled() &&
               (w == root || w->isVisibleTo(root));
    };
    if (stops(root))
        return true;
    const QList<QWidget *> inside = root->findChildren<QWidget *>();
    return std::any_of(inside.cbegin(), inside.cend(), stops);
}

// The widget, or a button inside it, is held down by the mouse (or Space).
bool pressed(const QWidget *widget) {
    if (const QWidget *grabber = QWidget::mouseGrabber(); grabber && widget->isAncestorOf(grabber))
        return true;
    const QList<QAbstractButton *> buttons = widget->findChildren<QAbstractButton *>();
    return std::any_of(buttons.cbegin(), buttons.cend(), [](const QAbstractButton *b) { return b->isDown(); });
}

} // namespace

// Where Tab and Backtab enter and leave the list: it takes the focus on its
// way and hands it on at once, to a row made for it where one is to come.
class WindowedList::Gate : public QWidget {
public:
    explicit Gate(WindowedList *list) : QWidget(list) {
        setFocusPolicy(Qt::TabFocus);
        // Nothing to see or click: it never keeps the focus.
        setFixedSize(0, 0);
    }

protected:
    void focusInEvent(QFocusEvent *event) override {
        QWidget::focusInEvent(event);
        // The gates of lists inside lists hand the focus on to each other;
        // a window of nothing but gates must not hand it round for ever.
        static int handing = 0;
        if ((event->reason() != Qt::TabFocusReason && event->reason() != Qt::BacktabFocusReason) || handing > 32)
            return;
        ++handing;
        focusNextPrevChild(event->reason() == Qt::TabFocusReason);
        --handing;
    }
};

struct WindowedList::Entry {
    Key key;
    ListRow row;
    QWidget *widget = nullptr;
    // As last measured, at this width or another; 0 when never.
    int length = 0;
    // The row's guess when it was measured.
    int guessed = 0;
    // What the row asks across the list, as last measured.
    int crossHint = 0;
    int minCross = 0;
    bool measured = false; // at the current width, showing `row`
    bool near = false;     // as the owner was told
    // Where in the window `shownWidget` showed when last placed, and since
    // when (-1: not shown).
    const QWidget *shownWidget = nullptr;
    QPoint shownAt;
    qint64 shownSince = -1;
};

WindowedList::WindowedList(Qt::Orientation orientation, QWidget *parent)
    : QWidget(parent), m_orientation(orientation), m_clock(&Clock::system()), m_head(new Gate(this)),
      m_tail(new Gate(this)), m_turn(new QTimer(this)) {
    setSizePolicy(vertical() ? QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed)
                             : QSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred));
    m_tops.assign(1, 0);
    m_turn->setSingleShot(true);
    m_turn->setInterval(0);
    connect(m_turn, &QTimer::timeout, this, [this] {
        m_madeThisTurn = 0;
        relayout();
    });
}

WindowedList::~WindowedList() = default;

QScrollArea *WindowedList::ownScrollArea(QWidget *parent) {
    auto *area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    if (vertical())
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    else
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setFocusPolicy(Qt::NoFocus);
    area->viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    area->setWidget(this);
    return area;
}

void WindowedList::setClock(const Clock &clock) {
    m_clock = &clock;
}

qint64 WindowedList::shownInPlaceFor(const QWidget *widget) const {
    const int row = rowHolding(widget);
    if (row < 0)
        return -1;
    const Entry &e = m_rows[size_t(row)];
    if (e.shownSince < 0 || e.widget != e.shownWidget || !e.widget->isVisible() ||
        e.widget->mapTo(e.widget->window(), QPoint()) != e.shownAt)
        return -1;
    return std::max<qint64>(0, m_clock->monotonicMs() - e.shownSince);
}

void WindowedList::notePlaces() {
    for (Entry &e : m_rows) {
        if (!e.widget || !e.widget->isVisible()) {
            e.shownSince = -1;
            continue;
        }
        const QPoint at = e.widget->mapTo(e.widget->window(), QPoint());
        if (e.shownSince < 0 || e.widget != e.shownWidget || at != e.shownAt) {
            e.shownWidget = e.widget;
            e.shownAt = at;
            e.shownSince = m_clock->monotonicMs();
        }
    }
}

void WindowedList::setOps(Ops ops) {
    m_ops = std::move(ops);
}

void WindowedList::setSpacing(int spacing) {
    m_spacing = spacing;
    m_dirty = true;
    relayout();
}

void WindowedList::setAhead(int length) {
    m_ahead = length;
    relayout();
}

void WindowedList::setMostMadePerTurn(int count) {
    m_mostPerTurn = std::max(count, 0);
}

void WindowedList::setMakesAll(bool all) {
    m_makesAll = all;
    relayout();
}

void WindowedList::setKeepMade(bool keep) {
    if (m_keep == keep)
        return;
    m_keep = keep;
    if (!m_keep)
        relayout();
}

void WindowedList::setKnownLengths(const Lengths &lengths, int guess) {
    m_known = lengths;
    m_guess = guess > 0 ? guess : firstGuess;
}

WindowedList::Lengths WindowedList::knownLengths() const {
    Lengths out;
    for (const Entry &e : m_rows) {
        if (e.length > 0)
            out.insert(e.key, e.length);
    }
    return out;
}

int WindowedList::setRows(const QList<ListRow> &rows) {
    QHash<Key, int> old;
    old.reserve(qsizetype(m_rows.size()));
    for (int i = 0; i < count(); ++i)
        old.insert(m_rows[size_t(i)].key, i);

    int touched = 0;
    bool reordered = false; // rows made that moved, or were made anew
    std::vector<Entry> next;
    next.reserve(size_t(rows.size()));
    std::vector<char> kept(m_rows.size(), 0);
    std::vector<int> madeOrder; // old places of the made rows kept, in their new order
    QHash<QString, int> seen;
    for (const ListRow &row : rows) {
        const Key key(row.id(), seen[row.id()]++);
        const auto was = old.constFind(key);
        if (was == old.cend()) {
            Entry e;
            e.key = key;
            e.row = row;
            e.length = m_known.value(key);
            e.guessed = row.guess();
            next.push_back(std::move(e));
            continue;
        }
        kept[size_t(*was)] = 1;
        Entry e = std::move(m_rows[size_t(*was)]);
        if (!e.row.sameAs(row)) {
            e.measured = false;
            if (e.widget) {
                ++touched;
                if (!row.updateFrom(e.widget, e.row)) {
                    // Made anew in its place; a row away from the view would
                    // only be made once it comes near.
                    QWidget *gone = e.widget;
                    const bool shown = !gone->isHidden();
                    e.widget = row.make();
                    if (e.widget->parentWidget() != this)
                        e.widget->setParent(this);
                    e.widget->setVisible(shown);
                    e.near = false;
                    letGo(gone);
                    reordered = true;
                }
            }
            e.row = row;
        }
        if (e.widget)
            madeOrder.push_back(*was);
        next.push_back(std::move(e));
    }
    m_known.clear();
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (!kept[i] && m_rows[i].widget) {
            letGo(m_rows[i].widget);
            ++touched;
        }
    }
    const int moved = movedOf(madeOrder);
    touched += moved;
    reordered = reordered || moved > 0;
    m_rows = std::move(next);
    m_made = int(std::count_if(m_rows.cbegin(), m_rows.cend(), [](const Entry &e) { return e.widget != nullptr; }));
    // A row whose widget was handed in comes with it, near the view or not,
    // put at its place among the rows as they are now.
    bool placed = false;
    for (int i = 0; i < count(); ++i) {
        if (m_rows[size_t(i)].row.isGiven() && !m_rows[size_t(i)].widget) {
            if (!std::exchange(placed, true))
                recomputeTops();
            make(i);
            reordered = true;
        }
    }
    m_dirty = true;
    relayout();
    if (reordered)
        orderFocus();
    sendAway();
    return touched;
}

int WindowedList::count() const {
    return int(m_rows.size());
}

int WindowedList::unmade() const {
    return count() - m_made;
}

QList<QWidget *> WindowedList::madeRows() const {
    QList<QWidget *> out;
    for (const Entry &e : m_rows) {
        if (e.widget)
            out.append(e.widget);
    }
    return out;
}

QWidget *WindowedList::madeRow(int row) const {
    return row >= 0 && row < count() ? m_rows[size_t(row)].widget : nullptr;
}

int WindowedList::rowHolding(const QWidget *widget) const {
    const QWidget *child = widget;
    while (child && child->parentWidget() != this)
        child = child->parentWidget();
    if (!child || child == m_head || child == m_tail)
        return -1;
    for (int i = 0; i < count(); ++i) {
        if (m_rows[size_t(i)].widget == child)
            return i;
    }
    return -1;
}

QWidget *WindowedList::makeRow(int row) {
    Entry &e = m_rows[size_t(row)];
    if (!e.widget) {
        m_madeNow = 0;
        make(row);
        measure(row);
        recomputeTops();
        place();
        Q_EMIT rowsMade(m_madeNow);
    }
    // Wanted now, near the view or not: shown until the next layout finds
    // it neither near nor held.
    if (e.widget->isHidden())
        e.widget->show();
    return e.widget;
}

void WindowedList::scrollToRow(int row) {
    if (row < 0 || row >= count())
        return;
    // Kept made while the scroll areas get to it.
    m_wanted = row;
    // Measured once near the view: the rows around it may move it, and a
    // second look places it by their true lengths.
    for (int pass = 0; pass < 3; ++pass) {
        QWidget *w = makeRow(row);
        // The scroll areas take the list's length first: a row past the
        // length they know is past where they can scroll.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QAbstractScrollArea *nearest = nullptr;
        for (QWidget *p = parentWidget(); p && !p->isWindow(); p = p->parentWidget()) {
            QAbstractScrollArea *area = areaOf(p);
            if (!area)
                continue;
            nearest = nearest ? nearest : area;
            if (auto *scroll = qobject_cast<QScrollArea *>(area))
                scroll->ensureWidgetVisible(w, 0, 0);
        }
        relayout();
        if (!nearest)
            break;
        const QRect inView(w->mapTo(nearest->viewport(), QPoint()), w->size());
        if (nearest->viewport()->rect().contains(inView))
            break;
    }
    m_wanted = -1;
    relayout();
}

int WindowedList::estimate(const Entry &e) const {
    if (e.length > 0)
        return std::max(1, e.length + e.row.guess() - e.guessed);
    if (e.row.guess() > 0)
        return e.row.guess();
    for (const Shape &s : m_shapes) {
        if (s.shape == e.row.shape())
            return int(s.sum / s.count);
    }
    const int average = averageLength();
    return average > 0 ? average : m_guess;
}

int WindowedList::rowLength(int row) const {
    return m_tops[size_t(row) + 1] - m_tops[size_t(row)] - m_spacing;
}

int WindowedList::length() const {
    const QMargins m = contentsMargins();
    const int trail = vertical() ? m.bottom() : m.right();
    return (m_rows.empty() ? m_tops.back() : m_tops.back() - m_spacing) + trail;
}

int WindowedList::averageLength() const {
    qint64 sum = 0;
    int n = 0;
    for (const Shape &s : m_shapes) {
        sum += s.sum;
        n += s.count;
    }
    return n > 0 ? int(sum / n) : 0;
}

void WindowedList::recomputeTops() {
    m_shapes.clear();
    for (const Entry &e : m_rows) {
        if (e.length <= 0)
            continue;
        auto it = std::find_if(m_shapes.begin(), m_shapes.end(),
                               [&e](const Shape &s) { return s.shape == e.row.shape(); });
        if (it == m_shapes.end())
            m_shapes.push_back({e.row.shape(), qint64(e.length), 1});
        else {
            it->sum += e.length;
            ++it->count;
        }
    }
    const QMargins m = contentsMargins();
    m_tops.assign(m_rows.size() + 1, 0);
    int at = vertical() ? m.top() : m.left();
    for (size_t i = 0; i < m_rows.size(); ++i) {
        m_tops[i] = at;
        at += estimate(m_rows[i]) + m_spacing;
    }
    m_tops.back() = at;
    m_dirty = false;
}

std::optional<std::pair<int, int>> WindowedList::band() const {
    if (!isVisible())
        return std::nullopt;
    const int across = vertical() ? width() : height();
    if (across <= 0)
        return std::nullopt;
    // As long as its rows, whether or not its parent made it so yet; only
    // the views of scroll areas, and the window, cut it.
    QRect r = vertical() ? QRect(0, 0, width(), std::max(height(), length()))
                         : QRect(0, 0, std::max(width(), length()), height());
    QPoint offset; // the list's origin in the coordinates of `w`'s parent
    for (const QWidget *w = this; !w->isWindow(); w = w->parentWidget()) {
        const QWidget *parent = w->parentWidget();
        if (!parent)
            break;
        offset += w->pos();
        if (!areaOf(parent) && !parent->isWindow())
            continue;
        const int ahead = m_ahead >= 0 ? m_ahead : (vertical() ? parent->height() : parent->width()) / 2;
        const QRect clip = vertical() ? parent->rect().adjusted(0, -ahead, 0, ahead)
                                      : parent->rect().adjusted(-ahead, 0, ahead, 0);
        r &= clip.translated(-offset);
        if (r.isEmpty())
            return std::pair{0, 0};
    }
    return vertical() ? std::pair{r.top(), r.bottom() + 1} : std::pair{r.left(), r.right() + 1};
}

int WindowedList::viewLength() const {
    for (const QWidget *p = parentWidget(); p; p = p->parentWidget()) {
        if (areaOf(p))
            return vertical() ? p->height() : p->width();
        if (p->isWindow())
            return vertical() ? p->height() : p->width();
    }
    return vertical() ? height() : width();
}

void WindowedList::watchScrollAreas() {
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    for (const QPointer<QObject> &o : std::as_const(m_watched)) {
        if (o)
            o->removeEventFilter(this);
    }
    m_watched.clear();
    // Whatever moves the list within the views of its scroll areas (a
    // scroll, a section above that grew), or resizes a view, brings other
    // rows near.
    for (QWidget *p = parentWidget(); p && !p->isWindow(); p = p->parentWidget()) {
        p->installEventFilter(this);
        m_watched.append(p);
        if (QAbstractScrollArea *area = areaOf(p)) {
            for (QScrollBar *bar : {area->horizontalScrollBar(), area->verticalScrollBar()})
                m_connections.append(connect(bar, &QScrollBar::valueChanged, this, &WindowedList::relayout));
        }
    }
}

void WindowedList::make(int row) {
    Entry &e = m_rows[size_t(row)];
    QWidget *w = e.row.make();
    if (w->parentWidget() != this)
        w->setParent(this);
    if (m_makesAll) {
        // Shown once near the view.
        w->hide();
    } else {
        // Shown where it goes before it is measured: what it lays out only
        // once shown (a line of chips) counts then.
        const QMargins m = contentsMargins();
        const int along = estimate(e);
        w->setGeometry(vertical() ? QRect(m.left(), m_tops[size_t(row)], std::max(m_cross, 0), along)
                                  : QRect(m_tops[size_t(row)], m.top(), along, std::max(m_cross, 0)));
        w->show();
    }
    e.widget = w;
    e.measured = false;
    e.near = false;
    ++m_made;
    ++m_madeNow;
    if (m_mostPerTurn > 0) {
        ++m_madeThisTurn;
        if (!m_turn->isActive())
            m_turn->start();
    }
}

void WindowedList::measure(int row) {
    Entry &e = m_rows[size_t(row)];
    QWidget *w = e.widget;
    w->ensurePolished();
    const QSize hint = w->sizeHint();
    const QSize least = w->minimumSizeHint();
    int length = 0;
    if (vertical())
        length = w->hasHeightForWidth() ? w->heightForWidth(std::max(m_cross, 1)) : std::max(hint.height(), least.height());
    else
        length = std::max(hint.width(), least.width());
    length = std::max(length, 1);
    if (length != e.length || e.guessed != e.row.guess())
        m_dirty = true;
    e.length = length;
    e.guessed = e.row.guess();
    e.crossHint = vertical() ? hint.width() : hint.height();
    e.minCross = vertical() ? least.width() : least.height();
    e.measured = true;
}

bool WindowedList::held(const Entry &entry) const {
    if (!entry.widget)
        return false;
    if (m_keep || entry.row.isGiven())
        return true;
    if (m_wanted >= 0 && &entry == &m_rows[size_t(m_wanted)])
        return true;
    if (m_reached.contains(entry.widget))
        return true;
    if (m_ops.pinned && m_ops.pinned(entry.widget))
        return true;
    if (const QWidget *focus = QApplication::focusWidget(); focus && entry.widget->isAncestorOf(focus))
        return true;
    return pressed(entry.widget);
}

void WindowedList::release(int row) {
    Entry &e = m_rows[size_t(row)];
    setNear(e, false);
    QWidget *w = e.widget;
    e.widget = nullptr;
    --m_made;
    letGo(w);
}

void WindowedList::letGo(QWidget *widget) {
    if (m_ops.releasing)
        m_ops.releasing(widget);
    dropFocusFrom(widget);
    // Handed away rather than deleted: this may run inside one of the row's
    // own events (a Tab from its button scrolls the list). A widget that
    // leaves its window costs Qt a walk of the window's whole focus chain,
    // so the rows let go of in one change wait together in a holder within
    // the window (a move Qt does without that walk) and leave it with the
    // holder, in one walk, once the change is done (sendAway).
    if (!m_leaving) {
        m_leaving = new QWidget(this);
        m_leaving->setObjectName(QStringLiteral("leaving"));
        m_leaving->hide();
    }
    widget->hide();
    widget->setParent(m_leaving);
    widget->deleteLater();
}

void WindowedList::sendAway() {
    if (!m_leaving)
        return;
    QWidget *leaving = std::exchange(m_leaving, nullptr);
    leaving->setParent(nullptr);
    leaving->deleteLater();
}

void WindowedList::dropFocusFrom(QWidget *widget) {
    const QWidget *focus = QApplication::focusWidget();
    if (!focus || !widget->isAncestorOf(focus))
        return;
    // Set down in the list's scroll area, as a click on it would, or in the
    // list: Qt would hand it on to whatever comes next in the focus chain,
    // another row's button.
    QWidget *home = this;
    for (QWidget *p = parentWidget(); p && !p->isWindow(); p = p->parentWidget()) {
        if (QAbstractScrollArea *area = areaOf(p)) {
            if (area->focusPolicy() != Qt::NoFocus)
                home = area;
            break;
        }
    }
    home->setFocus(Qt::OtherFocusReason);
}

void WindowedList::setNear(Entry &entry, bool near) {
    if (entry.near == near)
        return;
    entry.near = near;
    if (m_ops.nearChanged && entry.widget)
        m_ops.nearChanged(entry.widget, near);
}

void WindowedList::relayout() {
    if (m_laying) {
        m_again = true;
        return;
    }
    m_laying = true;
    m_madeNow = 0;
    // Making a row may bring events that ask for another pass.
    for (int pass = 0; pass < 4; ++pass) {
        m_again = false;
        layOut();
        if (!m_again)
            break;
    }
    m_laying = false;
    sendAway();
    if (m_madeNow > 0) {
        orderFocus();
        Q_EMIT rowsMade(m_madeNow);
    }
}

void WindowedList::layOut() {
    const QMargins m = contentsMargins();
    const int across = vertical() ? width() - m.left() - m.right() : height() - m.top() - m.bottom();
    if (across != m_cross) {
        // Lengths measured at another width are guesses now.
        m_cross = across;
        for (Entry &e : m_rows)
            e.measured = false;
    }
    if (m_dirty)
        recomputeTops();
    const auto near = band();
    const auto [from, to] = near.value_or(std::pair{0, 0});
    const bool shows = from < to;
    const auto mayMake = [this] { return m_mostPerTurn <= 0 || m_madeThisTurn < m_mostPerTurn; };
    int first = 0;
    int last = -1;
    if (shows && !m_rows.empty()) {
        // From the row the band's top falls in, each made and measured in
        // turn: its length places the next.
        first = std::max(0, int(std::upper_bound(m_tops.cbegin(), m_tops.cend() - 1, from) - m_tops.cbegin()) - 1);
        int at = m_tops[size_t(first)];
        for (int i = first; i < count() && at < to; ++i) {
            Entry &e = m_rows[size_t(i)];
            if (!e.widget && mayMake())
                make(i);
            if (e.widget && !e.measured)
                measure(i);
            at += estimate(e) + m_spacing;
            last = i;
        }
    }
    for (int i = 0; i < count(); ++i) {
        Entry &e = m_rows[size_t(i)];
        if (!e.widget)
            continue;
        const bool isNear = shows && i >= first && i <= last;
        setNear(e, isNear);
        // Where the list is not laid out or not shown, what was made stays
        // as it was; so does the look of a row that shows nowhere near.
        if (isNear || !near || (m_makesAll && !shows))
            continue;
        if (m_makesAll) {
            if (!e.widget->isHidden() && !held(e))
                e.widget->hide();
        } else if (!held(e)) {
            release(i);
            continue;
        }
        // Kept away from the view: placed by its true length.
        if (!e.widget->isHidden() && !e.measured)
            measure(i);
    }
    if (m_makesAll) {
        // The rest, in list order, a few to a turn where they cost much.
        for (int i = 0; i < count() && mayMake() && m_made < count(); ++i) {
            if (!m_rows[size_t(i)].widget) {
                make(i);
                measure(i);
            }
        }
    }
    if (m_dirty)
        recomputeTops();
    place();
}

void WindowedList::place() {
    const QMargins m = contentsMargins();
    int hint = 0;
    int least = 0;
    for (int i = 0; i < count(); ++i) {
        Entry &e = m_rows[size_t(i)];
        if (!e.widget)
            continue;
        hint = std::max(hint, e.crossHint);
        least = std::max(least, e.minCross);
        const int along = m_tops[size_t(i) + 1] - m_tops[size_t(i)] - m_spacing;
        if (vertical()) {
            e.widget->setGeometry(m.left(), m_tops[size_t(i)], std::max(m_cross, 0), along);
        } else {
            // Across, each as high as it asks, in the middle.
            const int high = e.crossHint > 0 ? e.crossHint : std::max(m_cross, 0);
            e.widget->setGeometry(m_tops[size_t(i)], m.top() + std::max(0, (m_cross - high) / 2), along, high);
        }
        if (m_ops.placed)
            m_ops.placed(e.widget, i);
        if (e.widget->isHidden() && (!m_makesAll || e.near))
            e.widget->show();
    }
    notePlaces();
    const int total = length();
    m_head->move(0, 0);
    m_tail->move(vertical() ? QPoint(0, total) : QPoint(total, 0));
    if (total != m_reported || hint != m_crossHint || least != m_minCross) {
        const bool longer = total != m_reported;
        m_reported = total;
        m_crossHint = hint;
        m_minCross = least;
        updateGeometry();
        if (longer)
            Q_EMIT lengthChanged();
    }
}

QSize WindowedList::sizeHint() const {
    const QMargins m = contentsMargins();
    return vertical() ? QSize(m_crossHint + m.left() + m.right(), length())
                      : QSize(length(), m_crossHint + m.top() + m.bottom());
}

QSize WindowedList::minimumSizeHint() const {
    const QMargins m = contentsMargins();
    return vertical() ? QSize(m_minCross + m.left() + m.right(), length())
                      : QSize(length(), m_minCross + m.top() + m.bottom());
}

QWidget *WindowedList::orderFocus(QWidget *previous) {
    if (previous)
        setTabOrder(previous, m_head);
    QWidget *last = m_head;
    for (const Entry &e : m_rows) {
        if (e.widget)
            last = chain(last, e.widget);
    }
    setTabOrder(last, m_tail);
    return m_tail;
}

QWidget *WindowedList::chain(QWidget *previous, QWidget *widget) {
    if (takesFocus(widget)) {
        setTabOrder(previous, widget);
        previous = widget;
    }
    for (QObject *child : widget->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        if (!w || w->isWindow())
            continue;
        if (auto *inner = qobject_cast<WindowedList *>(w))
            previous = inner->orderFocus(previous);
        else
            previous = chain(previous, w);
    }
    return previous;
}

bool WindowedList::hasRowsBeyond(const QWidget *from, bool next) const {
    if (from == m_head || from == this)
        return next && count() > 0;
    if (from == m_tail)
        return !next && count() > 0;
    const int at = rowHolding(from);
    if (at < 0)
        return false;
    return next ? at + 1 < count() : at > 0;
}

void WindowedList::reach(const QWidget *from, bool next) {
    const int step = next ? 1 : -1;
    int at = 0;
    if (from == m_head || from == this) {
        if (!next)
            return;
        at = -1;
    } else if (from == m_tail) {
        if (next)
            return;
        at = count();
    } else {
        at = rowHolding(from);
        if (at < 0)
            return;
        // A list inside the row with rows beyond `from` takes the focus
        // there itself.
        for (const QWidget *w = from; w && w != m_rows[size_t(at)].widget; w = w->parentWidget()) {
            if (auto *inner = qobject_cast<const WindowedList *>(w); inner && inner->hasRowsBeyond(from, next))
                return;
        }
    }
    const int screen = viewLength();
    const int madeBefore = m_made;
    int filled = 0;
    for (int r = at + step; r >= 0 && r < count(); r += step) {
        QWidget *made = makeRow(r);
        m_reached.append(made);
        if (takesTab(made))
            break;
        filled += rowLength(r);
        if (filled > screen)
            break;
    }
    if (m_made != madeBefore)
        orderFocus();
    // The scroll areas take the list's length, as its rows were measured,
    // before the focus moves: the row it moves to is scrolled into view,
    // and no further than they know the list to reach.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

bool WindowedList::focusNextPrevChild(bool next) {
    // The row the focus goes to is made before Qt looks for it, and kept
    // until it has it.
    const QList<QPointer<QWidget>> outer = m_reached;
    if (const QWidget *from = QApplication::focusWidget(); from && from->isEnabled() && (from == this || isAncestorOf(from)))
        reach(from, next);
    const bool moved = QWidget::focusNextPrevChild(next);
    m_reached = outer;
    return moved;
}

bool WindowedList::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Move || (event->type() == QEvent::Resize && areaOf(static_cast<QWidget *>(watched))))
        relayout();
    return QWidget::eventFilter(watched, event);
}

bool WindowedList::event(QEvent *event) {
    switch (event->type()) {
    case QEvent::Show:
        watchScrollAreas();
        relayout();
        break;
    case QEvent::ParentChange:
        watchScrollAreas();
        break;
    case QEvent::Hide:
        // Shown again, a row counts as new in its place.
        for (Entry &e : m_rows)
            e.shownSince = -1;
        if (!event->spontaneous()) {
            for (Entry &e : m_rows)
                setNear(e, false);
        }
        break;
    case QEvent::LayoutRequest:
        // A made row asks for another length.
        for (Entry &e : m_rows)
            e.measured = false;
        relayout();
        break;
    case QEvent::ContentsRectChange:
        m_dirty = true;
        relayout();
        break;
    case QEvent::Resize:
    case QEvent::Move:
        relayout();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

} // namespace tovrel
