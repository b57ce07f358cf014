#include "publishing/PublishList.h"

#include "design/Hairline.h"
#include "design/Surface.h"
#include "design/Theme.h"
#include "design/UnsqueezedColumn.h"
#include "design/WholeText.h"
#include "publishing/PublishText.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

namespace tovrel {

namespace {

// What a section away from the view counts as, until it was made once: a
// header's line and a footer's.
constexpr int kHeaderGuess = 20;
constexpr int kFooterGuess = 16;
// Between a section's header, card and footer.
constexpr int kSectionSpacing = 6;
// Above and below the rows on a card.
constexpr int kCardPadding = 4;

// The id under which the lines of text between sections are listed: each is
// another widget, so another value, and is made anew each time.
const QString kNoteId = QStringLiteral("\x1fnote");

// What a section shows besides its key.
struct Content {
    std::function<QWidget *()> header;
    QList<ListRow> rows;
    QString footer;
    // A header is made anew each time, as it was made whole before: a
    // section made is always shown again.
    bool operator==(const Content &) const { return false; }
};

} // namespace

// One row on a section's card: the hairline above it (none above the first)
// and the row's widget, made anew inside it when the row cannot show its new
// value in place.
class PublishList::RowSlot : public QWidget {
public:
    explicit RowSlot(const ListRow &row) {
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

    void showRow(const ListRow &was, const ListRow &now) {
        if (now.updateFrom(m_widget, was))
            return;
        delete m_widget;
        m_widget = now.make();
        m_padded->addWidget(m_widget);
        // Now, not once the layout gets to it: the row is measured with it.
        m_widget->show();
    }

private:
    QWidget *m_rule;
    QHBoxLayout *m_padded;
    QWidget *m_widget;
};

// A section near the view: its header, its rows on a card, and its footer.
class PublishList::SectionView : public QWidget {
public:
    SectionView(const QString &key, const Content &content, PublishList *list) : m_key(key) {
        // Rows arrive in the card, the card grows in the section: neither
        // squeezes what it holds meanwhile.
        m_column = new UnsqueezedColumn(this);
        m_column->setContentsMargins(0, 0, 0, 0);
        m_column->setSpacing(kSectionSpacing);
        m_card = new QWidget(this);
        Surface::apply(m_card, Theme::panel, 10, Theme::line);
        auto *cardColumn = new UnsqueezedColumn(m_card);
        cardColumn->setContentsMargins(0, kCardPadding, 0, kCardPadding);
        cardColumn->setSpacing(0);
        m_rows = new WindowedList(Qt::Vertical, m_card);
        m_rows->setKnownLengths(list->m_known.take(key), list->rowGuess());
        m_rows->setKeepMade(list->m_keepRows);
        WindowedList::Ops ops;
        ops.placed = [](QWidget *slot, int row) { static_cast<RowSlot *>(slot)->setFirst(row == 0); };
        m_rows->setOps(ops);
        // At the top of the card: laid out in the middle of a card still as
        // high as guessed, the rows would be made for another place.
        cardColumn->addWidget(m_rows, 0, Qt::AlignTop);
        m_column->addWidget(m_card);
        m_column->addStretch(1);
        QObject::connect(m_rows, &WindowedList::rowsMade, list, [list](int count) { list->sectionRowsMade(count); });
        QObject::connect(m_rows, &WindowedList::lengthChanged, list,
                         [list, rows = m_rows] { list->learnRowGuess(rows->averageLength()); });
        show(content);
    }

    const QString &key() const { return m_key; }
    WindowedList *rows() const { return m_rows; }

    // The section's new header, rows and footer; how many of its rows made
    // were dropped, moved or shown anew.
    int show(const Content &content) {
        delete m_header;
        m_header = content.header ? content.header() : nullptr;
        if (m_header) {
            m_header->setParent(this);
            m_column->insertWidget(0, m_header);
            // First among the section's children too: a search of the
            // section finds the header first.
            m_header->lower();
            m_header->show();
        }
        QList<ListRow> rows;
        rows.reserve(content.rows.size());
        for (const ListRow &row : content.rows)
            rows.append(ListRow::of<ListRow>(
                row.id(), row, [](const ListRow &r) -> QWidget * { return new RowSlot(r); },
                [](QWidget *slot, const ListRow &was, const ListRow &now) {
                    static_cast<RowSlot *>(slot)->showRow(was, now);
                    return true;
                }));
        const int touched = m_rows->setRows(rows);
        m_card->setVisible(m_rows->count() > 0);
        if (content.footer.isEmpty()) {
            delete m_footer;
            m_footer = nullptr;
        } else if (!m_footer) {
            m_footer = PublishText::label(content.footer, Theme::sans(11), Theme::textSecondary, this);
            m_footer->setWordWrap(true);
            // Above the stretch that closes the section.
            m_column->insertWidget(m_column->count() - 1, m_footer);
            m_footer->show();
        } else if (m_footer->text() != content.footer) {
            m_footer->setText(content.footer);
        }
        return touched;
    }

private:
    QString m_key;
    QVBoxLayout *m_column;
    QWidget *m_header = nullptr;
    QWidget *m_card;
    WindowedList *m_rows;
    QLabel *m_footer = nullptr;
};

PublishList::PublishList(QWidget *parent) : SteadyScrollArea(parent), m_sections(new WindowedList(Qt::Vertical)) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The window's backdrop shows through.
    viewport()->setAutoFillBackground(false);
    m_sections->setAutoFillBackground(false);
    m_sections->setContentsMargins(24, 12, 24, 24);
    m_sections->setSpacing(20);
    WindowedList::Ops ops;
    // A section let go keeps its rows' lengths for when it comes back.
    ops.releasing = [this](QWidget *section) {
        if (auto *view = dynamic_cast<SectionView *>(section))
            m_known.insert(view->key(), view->rows()->knownLengths());
    };
    m_sections->setOps(ops);
    setWidget(m_sections);
}

PublishList::~PublishList() = default;

int PublishList::setSections(const QList<Section> &sections) {
    const int scrolled = verticalScrollBar()->value();
    const int madeBefore = m_made;
    m_touched = 0;
    // The rows made of the sections that leave are dropped.
    QSet<QString> staying;
    for (const Section &section : sections) {
        if (!section.note)
            staying.insert(section.key);
    }
    for (QWidget *w : m_sections->madeRows()) {
        if (auto *view = dynamic_cast<SectionView *>(w); view && !staying.contains(view->key()))
            m_touched += int(view->rows()->madeRows().size());
    }
    for (auto it = m_known.begin(); it != m_known.end();)
        it = staying.contains(it.key()) ? std::next(it) : m_known.erase(it);
    for (auto it = m_guessed.begin(); it != m_guessed.end();)
        it = staying.contains(it.key()) ? std::next(it) : m_guessed.erase(it);

    QList<ListRow> rows;
    rows.reserve(sections.size());
    for (const Section &section : sections) {
        if (section.note) {
            rows.append(ListRow::given(kNoteId, section.note));
            continue;
        }
        rows.append(ListRow::of<Content>(
                        section.key, Content{section.header, section.rows, section.footer},
                        [this, key = section.key](const Content &content) -> QWidget * {
                            return new SectionView(key, content, this);
                        },
                        [this](QWidget *view, const Content &, const Content &now) {
                            m_touched += static_cast<SectionView *>(view)->show(now);
                            return true;
                        })
                        .withGuess(sectionGuess(section)));
    }
    m_sections->setRows(rows);
    verticalScrollBar()->setValue(scrolled);
    fill();
    // New content moves what is in view as it comes; only rows measured
    // once the operator scrolls are kept from moving it.
    m_atEnd = false;
    m_anchor = {};
    return m_touched + m_made - madeBefore;
}

QList<QWidget *> PublishList::sections() const {
    QList<QWidget *> out;
    for (int i = 0; i < m_sections->count(); ++i)
        out.append(m_sections->madeRow(i));
    return out;
}

void PublishList::keepRows(bool keep) {
    m_keepRows = keep;
    m_sections->setKeepMade(keep);
    for (QWidget *w : m_sections->madeRows()) {
        if (auto *view = dynamic_cast<SectionView *>(w))
            view->rows()->setKeepMade(keep);
    }
}

void PublishList::learnRowGuess(int average) {
    // Learnt once: a section away from the view is counted by its rows'
    // guess, and a guess that changed would move every such section above
    // the view, and the view with them.
    if (m_rowGuess <= 0 && average > 0)
        m_rowGuess = average;
}

int PublishList::rowGuess() const {
    return m_rowGuess > 0 ? m_rowGuess : WindowedList::firstGuess;
}

int PublishList::sectionGuess(const Section &section) {
    const int rows = int(section.rows.size());
    Guessed &guessed = m_guessed[section.key];
    if (guessed.guess > 0) {
        // A guess made once stays, so that the sections before the view do
        // not move what is in it; it grows or shrinks by the rows that came
        // or went since.
        guessed.guess = std::max(1, guessed.guess + (rows - guessed.rows) * rowGuess());
    } else {
        int height = section.header ? kHeaderGuess : 0;
        if (rows > 0)
            height += (height > 0 ? kSectionSpacing : 0) + 2 * kCardPadding + rows * rowGuess();
        if (!section.footer.isEmpty())
            height += (height > 0 ? kSectionSpacing : 0) + kFooterGuess;
        guessed.guess = std::max(height, 1);
    }
    guessed.rows = rows;
    return guessed.guess;
}

void PublishList::sectionRowsMade(int count) {
    m_made += count;
}

void PublishList::fill() {
    if (m_filling || !isVisible())
        return;
    m_filling = true;
    // Where the list scrolled, other sections and rows are near the view.
    m_sections->relayout();
    for (QWidget *w : m_sections->madeRows()) {
        if (auto *view = dynamic_cast<SectionView *>(w))
            view->rows()->relayout();
    }
    // Rows measured grow their card, the card its section and the section
    // the list, each a layout pass after the other: all of them now, before
    // the list is drawn half laid out.
    for (int pass = 0; pass < 6; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    m_filling = false;
    keepAnchor();
}

PublishList::Anchor PublishList::anchorNow() const {
    for (QWidget *w : m_sections->madeRows()) {
        const int y = w->mapTo(viewport(), QPoint()).y();
        if (y + w->height() <= 0)
            continue;
        if (auto *view = dynamic_cast<SectionView *>(w)) {
            for (QWidget *row : view->rows()->madeRows()) {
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
