/*
 * Scrolls a long list by showing widgets only for the rows in view and reusing them for other
 * rows. reset() gives each row a height, measured earlier or guessed, and recomputeTops() turns
 * the heights into positions. relayout() then picks the rows in view, binds and measures their
 * widgets, and goes round again when a height differs from the one assumed. Scrolling, resizing
 * and layout requests from the rows all lead to relayout(), so a change to m_heights needs
 * recomputeTops() before positions are read.
 */
#include "agent/WindowedRows.h"

#include <QEvent>
#include <QScrollBar>

#include <algorithm>

namespace tovrel {

namespace {

// What a row counts as before anything of its shape was seen.
constexpr int kFirstGuess = 60;
// Measures settle within a pass or two; a row whose height keeps changing
// with its position must not hold the event loop.
constexpr int kPasses = 4;

} // namespace

WindowedRows::WindowedRows(Ops ops, QWidget *parent) : QAbstractScrollArea(parent), m_ops(std::move(ops)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(20);
}

void WindowedRows::setSpacing(int spacing) {
    m_spacing = spacing;
    recomputeTops();
    relayout();
}

void WindowedRows::setBottomMargin(int margin) {
    m_bottomMargin = margin;
    recomputeTops();
    relayout();
}

void WindowedRows::setMaximumShownHeight(int height) {
    m_maxShown = height;
    updateGeometry();
}

void WindowedRows::reset(int count) {
    // A new generation makes every slot in view bind again, even one whose key stays, since the
    // row's content or index may have changed.
    ++m_generation;
    count = std::max(count, 0);
    m_keys.assign(size_t(count), QString());
    m_heights.assign(size_t(count), 0);
    QHash<QString, int> seen;
    for (int i = 0; i < count; ++i) {
        const QString key = m_ops.keyOf(i);
        const int before = seen[key]++;
        // Keys must be unique to find a slot again: "a", "b", "a" become "a", "b" and "a" with the
        // separator and 1. A null string marks a free slot, so keyOf must not return one.
        m_keys[size_t(i)] = before == 0 ? key : key + QLatin1Char('\x1f') + QString::number(before);
        const auto known = m_known.constFind(m_keys[size_t(i)]);
        m_heights[size_t(i)] = known != m_known.cend() ? *known : guess(i);
    }
    // Heights of keys no longer listed are of no use.
    QHash<QString, int> known;
    for (const QString &key : m_keys) {
        const auto it = m_known.constFind(key);
        if (it != m_known.cend())
            known.insert(key, *it);
    }
    m_known = std::move(known);
    recomputeTops();
    relayout();
    updateGeometry();
}

int WindowedRows::guess(int row) const {
    if (m_ops.shapeOf) {
        const auto it = m_shapeHeight.constFind(m_ops.shapeOf(row));
        if (it != m_shapeHeight.cend())
            return *it;
    }
    // With no height for this shape, that of any shape measured at this width is taken before the
    // fixed guess.
    return m_shapeHeight.isEmpty() ? kFirstGuess : *m_shapeHeight.cbegin();
}

// There is one entry more than there are rows. Heights 60 and 40 with spacing 4 give 0, 64 and
// 108; contentHeight() takes the last spacing off again, leaving 104 plus the bottom margin.
void WindowedRows::recomputeTops() {
    m_tops.assign(m_heights.size() + 1, 0);
    int y = 0;
    for (size_t i = 0; i < m_heights.size(); ++i) {
        m_tops[i] = y;
        y += m_heights[i] + m_spacing;
    }
    m_tops[m_heights.size()] = y;
}

int WindowedRows::contentHeight() const {
    if (m_heights.empty())
        return 0;
    return m_tops.back() - m_spacing + m_bottomMargin;
}

int WindowedRows::measure(QWidget *widget) const {
    const int width = viewport()->width();
    const int h = widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
    return std::max({h, widget->minimumSizeHint().height(), 1});
}

// The caller must set the slot's key before the next call, or the same slot is handed out again;
// that next call may also append and move the slots.
WindowedRows::Slot *WindowedRows::freeSlot() {
    for (Slot &s : m_slots) {
        if (s.key.isNull())
            return &s;
    }
    Slot s;
    s.widget = m_ops.make(viewport());
    m_slots.append(s);
    return &m_slots.last();
}

void WindowedRows::relayout() {
    // Setting the bar's range can move its value, which comes back here through
    // scrollContentsBy().
    if (m_laying)
        return;
    m_laying = true;
    const int width = viewport()->width();
    if (width != m_measuredWidth) {
        // Heights measured at another width say little.
        m_known.clear();
        // m_heights keeps its old values as estimates until each row is measured at the new width.
        m_shapeHeight.clear();
        m_measuredWidth = width;
        for (Slot &s : m_slots)
            s.bound = 0;
    }
    QScrollBar *bar = verticalScrollBar();
    const int before = contentHeight();
    for (int pass = 0; pass < kPasses; ++pass) {
        bar->setRange(0, std::max(0, contentHeight() - viewport()->height()));
        bar->setPageStep(std::max(1, viewport()->height()));
        // Read after setRange(), which may have pulled the value back into a shorter range.
        const int top = bar->value();
        const int bottom = top + viewport()->height();

        // The rows in view: from the first whose bottom lies below the top.
        QHash<QString, int> inView;
        if (!m_heights.empty()) {
            // The end entry is left out so that the result is always a row. With tops 0 and 64, a
            // scroll value of 70 gives row 1, and 62, in the gap after row 0, gives row 0.
            const auto from = std::upper_bound(m_tops.cbegin(), m_tops.cend() - 1, top);
            int row = std::max(0, int(from - m_tops.cbegin()) - 1);
            for (; row < count() && (topOf(row) < bottom || inView.isEmpty()); ++row)
                inView.insert(m_keys[size_t(row)], row);
        }
        for (Slot &s : m_slots) {
            const auto it = inView.constFind(s.key);
            if (!s.key.isNull() && it != inView.cend()) {
                s.row = *it;
                // Rows that already have a widget leave the map; what remains after this loop
                // needs a free slot.
                inView.erase(it);
                continue;
            }
            s.row = -1;
            // A pinned widget keeps its row while out of view; any other is free.
            if (!(m_ops.pinned && !s.key.isNull() && m_ops.pinned(s.widget)))
                s.key = QString();
        }
        for (auto it = inView.cbegin(); it != inView.cend(); ++it) {
            Slot *s = freeSlot();
            s->key = it.key();
            s->row = it.value();
            s->bound = 0;
        }

        bool changed = false;
        for (Slot &s : m_slots) {
            if (s.row < 0)
                continue;
            if (s.bound != m_generation) {
                m_ops.bind(s.widget, s.row);
                s.bound = m_generation;
            }
            const int h = measure(s.widget);
            m_known.insert(s.key, h);
            if (m_ops.shapeOf)
                m_shapeHeight.insert(m_ops.shapeOf(s.row), h);
            else
                m_shapeHeight.insert(0, h);
            // A new height shifts the rows below and can bring others into view or push some out,
            // so the choice is made again.
            if (h != m_heights[size_t(s.row)]) {
                m_heights[size_t(s.row)] = h;
                changed = true;
            }
        }
        if (!changed)
            break;
        recomputeTops();
    }
    const int top = bar->value();
    for (Slot &s : m_slots) {
        if (s.row < 0) {
            s.widget->hide();
            continue;
        }
        s.widget->setGeometry(0, topOf(s.row) - top, width, m_heights[size_t(s.row)]);
        s.widget->show();
    }
    m_laying = false;
    if (m_maxShown > 0 && contentHeight() != before)
        updateGeometry();
}

QList<QWidget *> WindowedRows::shownRows() const {
    QList<const Slot *> shown;
    for (const Slot &s : m_slots) {
        if (s.row >= 0)
            shown.append(&s);
    }
    // Slots are reused in no particular order, so their order says nothing about the rows'.
    std::sort(shown.begin(), shown.end(), [](const Slot *a, const Slot *b) { return a->row < b->row; });
    QList<QWidget *> out;
    for (const Slot *s : std::as_const(shown))
        out.append(s->widget);
    return out;
}

QWidget *WindowedRows::widgetFor(int row) const {
    for (const Slot &s : m_slots) {
        // Slots out of view hold row -1, which a caller's -1 must not match.
        if (s.row == row && row >= 0)
            return s.widget;
    }
    return nullptr;
}

void WindowedRows::scrollToRow(int row) {
    if (row < 0 || row >= count())
        return;
    // Measured once it is in view; a second look places it by its true height.
    for (int pass = 0; pass < 2; ++pass) {
        QScrollBar *bar = verticalScrollBar();
        const int top = topOf(row);
        const int bottom = top + m_heights[size_t(row)];
        const int height = viewport()->height();
        if (top < bar->value())
            bar->setValue(top);
        else if (bottom > bar->value() + height)
            bar->setValue(std::min(top, bottom - height));
        relayout();
    }
}

QSize WindowedRows::sizeHint() const {
    QSize size = QAbstractScrollArea::sizeHint();
    // Both hints follow the content up to the limit: with a limit of 300, content of 200 asks for
    // 200 and content of 900 for 300, plus the frame.
    if (m_maxShown > 0)
        size.setHeight(std::min(contentHeight(), m_maxShown) + 2 * frameWidth());
    return size;
}

QSize WindowedRows::minimumSizeHint() const {
    QSize size = QAbstractScrollArea::minimumSizeHint();
    if (m_maxShown > 0)
        size.setHeight(std::min(contentHeight(), m_maxShown) + 2 * frameWidth());
    return size;
}

bool WindowedRows::viewportEvent(QEvent *event) {
    switch (event->type()) {
    case QEvent::Resize:
    // Qt posts this to the viewport, which has no layout of its own, when a row's size hint
    // changes.
    case QEvent::LayoutRequest:
        relayout();
        break;
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void WindowedRows::scrollContentsBy(int, int) { relayout(); }

} // namespace tovrel
