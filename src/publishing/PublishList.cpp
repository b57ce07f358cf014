#include "publishing/PublishList.h"

#include "design/Hairline.h"
#include "design/KeyedRows.h"
#include "design/ScrollColumn.h"
#include "design/Surface.h"
#include "design/Theme.h"
#include "design/UnsqueezedColumn.h"
#include "design/WholeText.h"
#include "publishing/PublishText.h"

#include <QHash>
#include <QLabel>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>

namespace tovrel {

bool PublishList::Row::sameAs(const Row &other) const {
    return m_same == other.m_same && m_same && m_same(m_value.get(), other.m_value.get());
}

bool PublishList::Row::updateFrom(QWidget *widget, const Row &was) const {
    return m_update && m_same == was.m_same && m_update(widget, was.m_value.get());
}

namespace {

// One row on a section's card: the hairline above it (none above the first)
// and the row, with the row it shows now.
class RowSlot : public QWidget {
public:
    RowSlot(const PublishList::Row &row, QWidget *parent) : QWidget(parent), m_row(row) {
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

    void show(const PublishList::Row &row) {
        if (!row.updateFrom(m_widget, m_row)) {
            delete m_widget;
            m_widget = row.make();
            m_padded->addWidget(m_widget);
        }
        m_row = row;
    }

private:
    PublishList::Row m_row;
    QWidget *m_rule;
    QHBoxLayout *m_padded;
    QWidget *m_widget;
};

} // namespace

// A section as shown: a note, or a header, a card of rows and a footer.
class PublishList::Shown {
public:
    explicit Shown(const Section &section) : key(section.key) {
        if (section.note) {
            widget = section.note;
            return;
        }
        widget = new QWidget;
        // Rows arrive in the card, the card grows in the section: neither
        // squeezes what it holds meanwhile.
        m_column = new UnsqueezedColumn(widget);
        m_column->setContentsMargins(0, 0, 0, 0);
        m_column->setSpacing(6);
        m_card = new QWidget(widget);
        Surface::apply(m_card, Theme::panel, 10, Theme::line);
        auto *cardColumn = new UnsqueezedColumn(m_card);
        cardColumn->setContentsMargins(0, 4, 0, 4);
        cardColumn->setSpacing(0);
        m_column->addWidget(m_card);
        m_rows = std::make_unique<KeyedRows<Row>>(
            cardColumn, 0,
            KeyedRows<Row>::Ops{
                [](const Row &r) { return r.id(); },
                [](const Row &a, const Row &b) { return a.sameAs(b); },
                [this](const Row &r) -> QWidget * { return new RowSlot(r, m_card); },
                [](QWidget *slot, const Row &r) { static_cast<RowSlot *>(slot)->show(r); },
            });
    }
    ~Shown() { delete widget; }

    bool isNote() const { return m_card == nullptr; }
    int rowCount() const { return m_rows ? m_rows->count() : 0; }

    // The section's new header, rows and footer.
    int show(const Section &section) {
        delete m_header;
        m_header = section.header;
        if (m_header) {
            m_column->insertWidget(0, m_header);
            // First among the section's children too, as it was when sections
            // were made whole: a search of the section finds the header first.
            m_header->lower();
        }
        const int touched = m_rows->sync(section.rows);
        for (int i = 0; i < m_rows->count(); ++i)
            static_cast<RowSlot *>(m_rows->row(i))->setFirst(i == 0);
        m_card->setVisible(m_rows->count() > 0);
        if (section.footer.isEmpty()) {
            delete m_footer;
            m_footer = nullptr;
        } else if (!m_footer) {
            m_footer = PublishText::label(section.footer, Theme::sans(11), Theme::textSecondary, widget);
            m_footer->setWordWrap(true);
            m_column->addWidget(m_footer);
        } else if (m_footer->text() != section.footer) {
            m_footer->setText(section.footer);
        }
        return touched;
    }

    QString key;
    QWidget *widget = nullptr;

private:
    QVBoxLayout *m_column = nullptr;
    QWidget *m_header = nullptr;
    QWidget *m_card = nullptr;
    QLabel *m_footer = nullptr;
    std::unique_ptr<KeyedRows<Row>> m_rows;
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
    setWidget(m_body);
}

PublishList::~PublishList() { qDeleteAll(m_shown); }

int PublishList::setSections(const QList<Section> &sections) {
    const int scrolled = verticalScrollBar()->value();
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
            s = new Shown(section);
        if (!s->isNote())
            touched += s->show(section);
        next.append(s);
    }
    const QSet<Shown *> staying(next.cbegin(), next.cend());
    for (Shown *s : std::as_const(m_shown)) {
        if (!staying.contains(s)) {
            touched += s->rowCount();
            delete s;
        }
    }
    m_shown = next;
    for (int i = 0; i < m_shown.size(); ++i) {
        QWidget *w = m_shown[i]->widget;
        if (m_layout->indexOf(w) == i)
            continue;
        m_layout->removeWidget(w);
        m_layout->insertWidget(i, w);
    }
    verticalScrollBar()->setValue(scrolled);
    return touched;
}

QList<QWidget *> PublishList::sections() const {
    QList<QWidget *> out;
    for (const Shown *s : m_shown)
        out.append(s->widget);
    return out;
}

QLabel *PublishList::header(const QString &text) {
    QLabel *label = PublishText::label(text, Theme::sans(12, QFont::DemiBold), Theme::textSecondary);
    label->setWordWrap(true);
    return label;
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
