/*
 * Builds the labels and title rows of the publishing pages on top of TextLabel, so that colour and
 * text handling stay in one place; selectable() and titleBar() both start from label().
 */
#include "publishing/PublishText.h"

#include "design/TextLabel.h"
#include "design/Theme.h"

#include <QHBoxLayout>
#include <QLabel>

namespace tovrel::PublishText {

void setColor(QWidget *widget, const QColor &color) { TextLabel::setColor(widget, color); }

QLabel *label(const QString &text, const QFont &font, const QColor &color, QWidget *parent) {
    return TextLabel::make(text, font, color, parent);
}

QLabel *selectable(const QString &text, const QFont &font, const QColor &color, QWidget *parent) {
    QLabel *l = label(text, font, color, parent);
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return l;
}

QHBoxLayout *titleBar(const QString &title, QWidget *parent) {
    // The layout itself gets no parent here, so the caller must add it to a layout or set it on a
    // widget; `parent` goes to the title label only.
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(24, 20, 24, 8);
    bar->setSpacing(14);
    QFont font = Theme::sans(20, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    bar->addWidget(label(title, font, Theme::textPrimary, parent), 0, Qt::AlignVCenter);
    return bar;
}

} // namespace tovrel::PublishText
