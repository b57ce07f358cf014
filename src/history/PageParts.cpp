/*
 * Makes plain labels and the centred empty state, without keeping any state. emptyState builds its
 * title and sentence through text, which colours them through setTextColor.
 */
#include "history/PageParts.h"

#include "design/IconTile.h"
#include "design/Theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tovrel::PageParts {

void fill(QWidget *widget, const QColor &color) {
    widget->setAutoFillBackground(true);
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, color);
    pal.setColor(QPalette::Base, color);
    widget->setPalette(pal);
}

void setTextColor(QLabel *label, const QColor &color) {
    QPalette pal = label->palette();
    // WindowText is the role a QLabel normally draws its text with.
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    label->setPalette(pal);
}

QLabel *text(const QString &text, const QFont &font, const QColor &color, QWidget *parent) {
    auto *label = new QLabel(parent);
    // Stops QLabel from guessing whether the string is rich text, so angle brackets show as typed.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    setTextColor(label, color);
    return label;
}

QWidget *emptyState(const QString &symbol, const QString &title, const QFont &titleFont, const QString &sentence,
                    const QFont &sentenceFont, int spacing, QWidget *parent) {
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(spacing);
    column->addStretch(1);
    column->addWidget(new IconTile(symbol, 52, Theme::ash, box), 0, Qt::AlignHCenter);
    column->addSpacing(6);
    if (!title.isEmpty())
        column->addWidget(text(title, titleFont, Theme::textPrimary, box), 0, Qt::AlignHCenter);
    // Here text is the function above; inside that function the name means its string parameter.
    QLabel *body = text(sentence, sentenceFont, Theme::textSecondary, box);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignHCenter);
    // At most 420 wide, and as tall as its wrapped lines at that width.
    const int width = std::min(420, QFontMetrics(sentenceFont).horizontalAdvance(sentence) + 4);
    // The height depends on the wrap and font set before it. An advance of 200 gives a width of
    // 204; anything from 416 up gives 420.
    body->setFixedSize(width, body->heightForWidth(width));
    column->addWidget(body, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return box;
}

} // namespace tovrel::PageParts
