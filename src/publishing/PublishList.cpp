#include "publishing/PublishList.h"

#include "design/ScrollColumn.h"
#include "design/Surface.h"
#include "design/Theme.h"
#include "design/UnsqueezedColumn.h"
#include "design/WholeText.h"
#include "publishing/CardRows.h"
#include "publishing/PublishText.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHash>
#include <QLabel>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace tovrel {

namespace {

// What a section away from the view counts as, until it was made once: a
// header's line and a footer's.
constexpr int kHeaderGuess = 20;
constexpr int kFooterGuess = 16;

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

void appendFocusable(QList<QWidget *> &out, QWidget *root) {
    if (!root)
        return;
    if (takesFocus(root))
        out.append(root);
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (takesFocus(w))
            out.append(w);
    }
}

} // namespace

bool PublishList::Row::sameAs(const Row &other) const {
    return m_same == other.m_same && m_same && m_same(m_value.get(), other.m_value.get());
}

bool PublishList::Row::updateFrom(QWidget *widget, const Row &was) const {
    return m_update && m_same == was.m_same && m_update(widget, was.m_value.get());
}

// Where Tab and Backtab enter and leave the list: it takes the focus on its
// way and hands it on at once, to a row made for it where one is to come.
class PublishList::Gate : public QWidget {
public:
    explicit Gate(QWidget *parent) : QWidget(parent) {
        setFocusPolicy(Qt::TabFocus);
        // Nothing to see or click: it never keeps the focus.
        setFixedSize(0, 0);
    }

protected:
    void focusInEvent(QFocusEvent *event) override {
        QWidget::focusInEvent(event);
        if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
            focusNextPrevChild(event->reason() == Qt::TabFocusReason);
    }
};

// A section as shown: a note, or a header, a card of rows and a footer. A
// section away from the view holds none of them, only its height.
class PublishList::Shown {
public:
    Shown(const Section &section, PublishList *list) : key(section.key), m_list(list) {
        if (section.note) {
            widget = section.note;
            m_note = true;
            return;
        }
        widget = new QWidget;
    }
    ~Shown() { delete widget; }

    bool isNote() const { return m_note; }
    bool made() const { return m_column != nullptr; }
    CardRows *rows() const { return m_cardRows; }
    int madeRowCount() const { return m_cardRows ? int(m_cardRows->madeRows().size()) : 0; }

    // The section's new header, rows and footer: shown now when the section
    // is made, else kept for when it is.
    int show(const Section &section) {
        m_header = section.header;
        m_rows = section.rows;
        m_footer = section.footer;
        if (!made()) {
            standIn();
            return 0;
        }
        delete m_headerWidget;
        m_headerWidget = m_header ? m_header() : nullptr;
        if (m_headerWidget) {
            m_column->insertWidget(0, m_headerWidget);
            // First among the section's children too, as it was when sections
            // were made whole: a search of the section finds the header first.
            m_headerWidget->lower();
            m_headerWidget->show();
        }
        const int touched = m_cardRows->sync(m_rows);
        m_card->setVisible(m_cardRows->count() > 0);
        if (m_footer.isEmpty()) {
            delete m_footerLabel;
            m_footerLabel = nullptr;
        } else if (!m_footerLabel) {
            addFooter();
            m_footerLabel->show();
        } else if (m_footerLabel->text() != m_footer) {
            m_footerLabel->setText(m_footer);
        }
        return touched;
    }

    void make(bool keepRows) {
        widget->setMinimumHeight(0);
        widget->setMaximumHeight(QWIDGETSIZE_MAX);
        // Rows arrive in the card, the card grows in the section: neither
        // squeezes what it holds meanwhile.
        m_column = new UnsqueezedColumn(widget);
        m_column->setContentsMargins(0, 0, 0, 0);
        m_column->setSpacing(6);
        m_headerWidget = m_header ? m_header() : nullptr;
        if (m_headerWidget)
            m_column->addWidget(m_headerWidget);
        m_card = new QWidget(widget);
        Surface::apply(m_card, Theme::panel, 10, Theme::line);
        auto *cardColumn = new UnsqueezedColumn(m_card);
        cardColumn->setContentsMargins(0, 4, 0, 4);
        cardColumn->setSpacing(0);
        m_cardRows = new CardRows(m_list, m_card);
        m_cardRows->setKnown(m_known, m_list->rowGuess());
        m_cardRows->setKeepMade(keepRows);
        // At the top of the card and the card at the top of the section,
        // while the list still gives the section the height it had: laid out
        // in the middle of it, the rows would be made for another place.
        cardColumn->addWidget(m_cardRows, 0, Qt::AlignTop);
        m_column->addWidget(m_card);
        m_column->addStretch(1);
        QObject::connect(m_cardRows, &CardRows::rowsMade, m_list,
                         [list = m_list](int count) { list->rowsMade(count); });
        QObject::connect(m_cardRows, &CardRows::heightChanged, m_list, [list = m_list] { list->scheduleFill(); });
        m_cardRows->sync(m_rows);
        if (!m_footer.isEmpty())
            addFooter();
        // Shown and placed first: the rows are made at their width.
        for (QWidget *w : {m_headerWidget, static_cast<QWidget *>(m_footerLabel)}) {
            if (w)
                w->show();
        }
        m_card->setVisible(m_cardRows->count() > 0);
        m_column->activate();
        m_cardRows->start();
    }

    // Lets go of the section's widgets, keeping its height and its rows'.
    void unmake() {
        m_known = m_cardRows->known();
        m_height = widget->height();
        m_heightRows = int(m_rows.size());
        // Handed away rather than deleted: this may run inside an event of
        // one of them (a Tab that scrolled the list).
        for (QWidget *w : {m_headerWidget, m_card, static_cast<QWidget *>(m_footerLabel)}) {
            if (!w)
                continue;
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        m_headerWidget = m_card = nullptr;
        m_footerLabel = nullptr;
        m_cardRows = nullptr;
        delete m_column;
        m_column = nullptr;
        standIn();
    }

    // The widgets made that take the focus, in list order.
    QList<QWidget *> focusable() const {
        QList<QWidget *> out;
        if (m_note) {
            appendFocusable(out, widget);
            return out;
        }
        if (!made())
            return out;
        appendFocusable(out, m_headerWidget);
        for (QWidget *row : m_cardRows->madeRows())
            appendFocusable(out, row);
        appendFocusable(out, m_footerLabel);
        return out;
    }

    QString key;
    QWidget *widget = nullptr;

private:
    void addFooter() {
        m_footerLabel = PublishText::label(m_footer, Theme::sans(11), Theme::textSecondary, widget);
        m_footerLabel->setWordWrap(true);
        // Above the stretch that closes the section.
        m_column->insertWidget(m_column->count() - 1, m_footerLabel);
    }

    // The section away from the view stands as high as it was when last
    // made, or as guessed, and grows or shrinks by the rows that came or
    // went since: a guess made once stays, so that the sections before the
    // view do not move what is in it.
    void standIn() {
        const int rows = int(m_rows.size());
        if (m_height < 0) {
            m_height = m_header ? kHeaderGuess : 0;
            if (rows > 0)
                m_height += (m_height > 0 ? 6 : 0) + 8 + rows * m_list->rowGuess();
            if (!m_footer.isEmpty())
                m_height += (m_height > 0 ? 6 : 0) + kFooterGuess;
        } else {
            m_height = std::max(0, m_height + (rows - m_heightRows) * m_list->rowGuess());
        }
        m_heightRows = rows;
        widget->setFixedHeight(m_height);
    }

    PublishList *m_list;
    bool m_note = false;
    // What the section shows, made or not.
    std::function<QWidget *()> m_header;
    QList<Row> m_rows;
    QString m_footer;
    // Made while near the view.
    QVBoxLayout *m_column = nullptr;
    QWidget *m_headerWidget = nullptr;
    QWidget *m_card = nullptr;
    CardRows *m_cardRows = nullptr;
    QLabel *m_footerLabel = nullptr;
    // As it was when last made, or stood for.
    CardRows::Heights m_known;
    int m_height = -1;
    int m_heightRows = 0;
};

PublishList::PublishList(QWidget *parent) : SteadyScrollArea(parent), m_body(new ScrollColumn) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The window's backdrop shows through.
    viewport()->setAutoFillBackground(false);
    m_body->setAutoFillBackground(false);
    m_layout = m_body->rows();
    m_layout->setContentsMargins(24, 12, 24, 24);
    m_layout->setSpacing(20);
    m_layout->addStretch(1);
    // Before any section: what the list holds comes between them in the
    // focus chain.
    m_head = new Gate(m_body);
    m_tail = new Gate(m_body);
    setWidget(m_body);
}

PublishList::~PublishList() { qDeleteAll(m_shown); }

int PublishList::setSections(const QList<Section> &sections) {
    const int scrolled = verticalScrollBar()->value();
    const int madeBefore = m_made;
    ++m_batch;
    // The sections shown under a key that comes again stay; notes and the
    // rest go.
    QHash<QString, Shown *> kept;
    for (Shown *s : std::as_const(m_shown)) {
        if (!s->isNote() && !s->key.isEmpty() && !kept.contains(s->key))
            kept.insert(s->key, s);
    }
    QList<Shown *> next;
    int touched = 0;
    for (const Section &section : sections) {
        Shown *s = section.note || section.key.isEmpty() ? nullptr : kept.take(section.key);
        if (!s)
            s = new Shown(section, this);
        if (!s->isNote())
            touched += s->show(section);
        next.append(s);
    }
    const QSet<Shown *> staying(next.cbegin(), next.cend());
    for (Shown *s : std::as_const(m_shown)) {
        if (!staying.contains(s)) {
            touched += s->madeRowCount();
            delete s;
        }
    }
    m_shown = next;
    for (int i = 0; i < m_shown.size(); ++i) {
        QWidget *w = m_shown[i]->widget;
        if (m_layout->indexOf(w) == i)
            continue;
        const bool fresh = m_layout->indexOf(w) < 0;
        m_layout->removeWidget(w);
        m_layout->insertWidget(i, w);
        // Shown now rather than once the layout gets to it: the rows near
        // the view are made below, where it will be.
        if (fresh)
            w->show();
    }
    verticalScrollBar()->setValue(scrolled);
    // The sections near the view are made now, and their rows.
    fill();
    --m_batch;
    orderFocus();
    // New content moves what is in view as it comes; only rows measured
    // once the operator scrolls are kept from moving it.
    m_atEnd = false;
    m_anchor = {};
    return touched + m_made - madeBefore;
}

QList<QWidget *> PublishList::sections() const {
    QList<QWidget *> out;
    for (const Shown *s : m_shown)
        out.append(s->widget);
    return out;
}

void PublishList::keepRows(bool keep) {
    m_keepRows = keep;
    for (Shown *s : std::as_const(m_shown)) {
        if (s->rows())
            s->rows()->setKeepMade(keep);
    }
    if (!keep)
        scheduleFill();
}

int PublishList::rowGuess() const {
    return m_rowGuess > 0 ? m_rowGuess : CardRows::firstGuess;
}

bool PublishList::pinned(const Shown *shown) const {
    if (m_keepRows)
        return true;
    const QWidget *focus = QApplication::focusWidget();
    return focus && shown->widget->isAncestorOf(focus);
}

void PublishList::rowsMade(int count) {
    m_made += count;
    if (m_batch == 0)
        orderFocus();
}

void PublishList::fill() {
    if (m_filling) {
        m_refill = true;
        return;
    }
    m_fillPending = false;
    if (!isVisible())
        return;
    m_filling = true;
    ++m_batch;
    for (int round = 0; round < 4; ++round) {
        m_refill = false;
        // Making a section changes its height and moves those after it:
        // again until nothing changes.
        for (int pass = 0; pass < 8; ++pass) {
            m_layout->activate();
            const int top = verticalScrollBar()->value();
            const int height = viewport()->height();
            const int from = top - height / 2;
            const int to = top + height + height / 2;
            bool changed = false;
            for (Shown *s : std::as_const(m_shown)) {
                if (s->isNote())
                    continue;
                const QRect r = s->widget->geometry();
                const bool near = r.y() < to && r.y() + r.height() >= from;
                if (near && !s->made()) {
                    s->make(m_keepRows);
                    changed = true;
                } else if (!near && s->made() && !pinned(s)) {
                    if (const int average = s->rows()->averageHeight(); average > 0)
                        m_rowGuess = average;
                    s->unmake();
                    changed = true;
                }
            }
            if (!changed)
                break;
        }
        // Where the list scrolled, the rows in view are others.
        for (Shown *s : std::as_const(m_shown)) {
            if (CardRows *rows = s->rows()) {
                rows->relayout();
                if (const int average = rows->averageHeight(); average > 0)
                    m_rowGuess = average;
            }
        }
        // Rows measured grow their card, the card its section and the
        // section the list, each a layout pass after the other: all of them
        // now, before the list is drawn half laid out. The list may scroll
        // meanwhile (to keep what is in view), and then goes round again.
        for (int pass = 0; pass < 6; ++pass)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (!m_refill)
            break;
    }
    --m_batch;
    m_filling = false;
    orderFocus();
    keepAnchor();
}

void PublishList::scheduleFill() {
    if (m_filling) {
        // A card grew or shrank while the list was being filled: the
        // sections after it moved, and the fill goes round again.
        m_refill = true;
        return;
    }
    if (m_fillPending)
        return;
    m_fillPending = true;
    // Queued before the next paint (which Qt queues behind other events).
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_fillPending)
                fill();
        },
        Qt::QueuedConnection);
}

PublishList::Anchor PublishList::anchorNow() const {
    for (const Shown *s : std::as_const(m_shown)) {
        QWidget *w = s->widget;
        const int y = w->mapTo(viewport(), QPoint()).y();
        if (y + w->height() <= 0)
            continue;
        if (CardRows *rows = s->rows()) {
            for (QWidget *row : rows->madeRows()) {
                const int rowY = row->mapTo(viewport(), QPoint()).y();
                if (rowY + row->height() > 0)
                    return {row, rowY};
            }
        }
        return {w, y};
    }
    return {};
}

void PublishList::holdAnchor() {
    // At the top the list stays at its top, whatever is laid out below.
    m_anchor = verticalScrollBar()->value() > 0 ? anchorNow() : Anchor{};
}

void PublishList::keepAnchor() {
    QScrollBar *bar = verticalScrollBar();
    int to = bar->value();
    if (m_atEnd)
        to = bar->maximum();
    else if (m_anchor.widget && viewport()->isAncestorOf(m_anchor.widget))
        to += m_anchor.widget->mapTo(viewport(), QPoint()).y() - m_anchor.y;
    if (to == bar->value())
        return;
    m_shifting = true;
    bar->setValue(to);
    m_shifting = false;
}

void PublishList::orderFocus() {
    if (m_batch > 0)
        return;
    QWidget *previous = m_head;
    for (const Shown *s : std::as_const(m_shown)) {
        for (QWidget *w : s->focusable()) {
            QWidget::setTabOrder(previous, w);
            previous = w;
        }
    }
    QWidget::setTabOrder(previous, m_tail);
}

void PublishList::reach(const QWidget *from, bool next) {
    const int step = next ? 1 : -1;
    // Where the focus is, in list order: a section, and a row of its card
    // (-1 before the first, INT_MAX past the last).
    int section = -1;
    int row = next ? -1 : INT_MAX;
    if (from == m_head || from == m_tail) {
        if (next != (from == m_head))
            return;
        section = next ? 0 : int(m_shown.size()) - 1;
    } else {
        for (int i = 0; i < m_shown.size() && section < 0; ++i) {
            if (m_shown[i]->widget == from || m_shown[i]->widget->isAncestorOf(from))
                section = i;
        }
        if (section < 0)
            return;
        if (CardRows *rows = m_shown[section]->rows()) {
            if (const int at = rows->rowHolding(from); at >= 0)
                row = at;
        }
        if (row == -1 || row == INT_MAX) {
            // Not on the card: above it (the header) Tab leads to its rows,
            // below it (the footer) Backtab does; else on to the next section.
            const Shown *s = m_shown[section];
            const bool above =
                s->rows() && from->mapTo(s->widget, QPoint()).y() < s->rows()->mapTo(s->widget, QPoint()).y();
            if (s->isNote() || next != above)
                section += step;
        }
    }
    ++m_batch;
    const int screen = viewport()->height();
    int filled = 0;
    for (; section >= 0 && section < m_shown.size(); section += step, row = next ? -1 : INT_MAX) {
        Shown *s = m_shown[section];
        if (s->isNote()) {
            if (takesTab(s->widget))
                break;
            filled += s->widget->height();
            if (filled > screen)
                break;
            continue;
        }
        if (!s->made())
            s->make(m_keepRows);
        CardRows *rows = s->rows();
        bool found = false;
        for (int r = next ? row + 1 : std::min(row, rows->count()) - 1; r >= 0 && r < rows->count(); r += step) {
            found = takesTab(rows->makeRow(r));
            filled += rows->rowHeight(r);
            if (found || filled > screen)
                break;
        }
        if (found || filled > screen)
            break;
    }
    --m_batch;
    orderFocus();
}

bool PublishList::focusNextPrevChild(bool next) {
    // The row the focus goes to is made before Qt looks for it.
    if (const QWidget *from = QApplication::focusWidget(); from && m_body->isAncestorOf(from))
        reach(from, next);
    return SteadyScrollArea::focusNextPrevChild(next);
}

bool PublishList::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_body) {
        if (event->type() == QEvent::Resize)
            m_tail->move(0, m_body->height());
        if (!m_filling && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
            scheduleFill();
    }
    return SteadyScrollArea::eventFilter(watched, event);
}

bool PublishList::event(QEvent *event) {
    const bool handled = SteadyScrollArea::event(event);
    // The scroll bar has the content's new height now.
    if (event->type() == QEvent::LayoutRequest)
        keepAnchor();
    return handled;
}

void PublishList::scrollContentsBy(int dx, int dy) {
    SteadyScrollArea::scrollContentsBy(dx, dy);
    if (!m_shifting) {
        // The operator's scroll (or a Tab's): what shows now is to stay.
        const QScrollBar *bar = verticalScrollBar();
        m_atEnd = bar->maximum() > 0 && bar->value() == bar->maximum();
        holdAnchor();
    }
    fill();
}

void PublishList::resizeEvent(QResizeEvent *event) {
    SteadyScrollArea::resizeEvent(event);
    holdAnchor();
    scheduleFill();
}

void PublishList::showEvent(QShowEvent *event) {
    SteadyScrollArea::showEvent(event);
    fill();
}

std::function<QWidget *()> PublishList::header(const QString &text) {
    return [text]() -> QWidget * {
        QLabel *label = PublishText::label(text, Theme::sans(12, QFont::DemiBold), Theme::textSecondary);
        label->setWordWrap(true);
        return label;
    };
}

QWidget *PublishList::note(const QString &text, const QColor &color, bool selectable) {
    // A selectable note is the service's answer to a decision: read whole,
    // a few lines tall and scrolling past them.
    if (selectable) {
        auto *error = new WholeText(text, Theme::sans(11), color);
        error->setMostLines(6);
        return error;
    }
    QLabel *label = PublishText::label(text, Theme::sans(11), color);
    label->setWordWrap(true);
    return label;
}

} // namespace tovrel
