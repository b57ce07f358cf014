#include "publishing/PublishList.h"

#include "design/Hairline.h"
#include "design/Surface.h"
#include "design/Theme.h"
#include "design/WholeText.h"
#include "publishing/PublishText.h"

#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tovrel {

PublishList::PublishList(QWidget *parent) : SteadyScrollArea(parent), m_body(new QWidget) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The window's backdrop shows through.
    viewport()->setAutoFillBackground(false);
    m_body->setAutoFillBackground(false);
    m_layout = new QVBoxLayout(m_body);
    m_layout->setContentsMargins(24, 12, 24, 24);
    m_layout->setSpacing(20);
    m_layout->addStretch(1);
    setWidget(m_body);
}

void PublishList::setSections(const QList<QWidget *> &sections) {
    const int scrolled = verticalScrollBar()->value();
    for (QWidget *old : std::as_const(m_sections))
        delete old;
    m_sections = sections;
    for (int i = 0; i < m_sections.size(); ++i)
        m_layout->insertWidget(i, m_sections[i]);
    m_body->adjustSize();
    verticalScrollBar()->setValue(scrolled);
}

QLabel *PublishList::header(const QString &text) {
    QLabel *label = PublishText::label(text, Theme::sans(12, QFont::DemiBold), Theme::textSecondary);
    label->setWordWrap(true);
    return label;
}

QWidget *PublishList::section(QWidget *header, const QList<QWidget *> &rows, const QString &footer) {
    auto *section = new QWidget;
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (header)
        column->addWidget(header);

    if (!rows.isEmpty()) {
        auto *card = new QWidget(section);
        Surface::apply(card, Theme::panel, 10, Theme::line);
        auto *cardColumn = new QVBoxLayout(card);
        cardColumn->setContentsMargins(0, 4, 0, 4);
        cardColumn->setSpacing(0);
        for (int i = 0; i < rows.size(); ++i) {
            if (i > 0) {
                auto *rule = new QHBoxLayout;
                rule->setContentsMargins(14, 0, 14, 0);
                rule->addWidget(new Hairline(false, card));
                cardColumn->addLayout(rule);
            }
            auto *padded = new QHBoxLayout;
            padded->setContentsMargins(14, 6, 14, 6);
            padded->addWidget(rows[i]);
            cardColumn->addLayout(padded);
        }
        column->addWidget(card);
    }

    if (!footer.isEmpty()) {
        QLabel *foot = PublishText::label(footer, Theme::sans(11), Theme::textSecondary, section);
        foot->setWordWrap(true);
        column->addWidget(foot);
    }
    return section;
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
