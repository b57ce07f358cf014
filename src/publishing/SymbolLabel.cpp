/*
 * Lays out a symbol and a wrapping text in one row, both sized from the same font. The text lives
 * in the inner label, which text() reads back and setText() updates.
 */
#include "publishing/SymbolLabel.h"

#include "design/Icons.h"
#include "design/TextLabel.h"
#include "publishing/PublishText.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>

namespace tovrel {

SymbolLabel::SymbolLabel(const QString &symbol, const QString &text, const QFont &font, const QColor &color,
                         bool selectable, QWidget *parent)
    : QWidget(parent), m_symbol(symbol) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    const qreal side = QFontMetrics(font).height() * 0.9;
    auto *icon = new QLabel(this);
    icon->setPixmap(Icons::pixmap(symbol, color, side, devicePixelRatioF()));
    // One text line high and aligned to the top, the box keeps the symbol beside the first line
    // when the text wraps.
    icon->setFixedSize(QSize(int(std::ceil(side)), QFontMetrics(font).height()));
    icon->setAlignment(Qt::AlignCenter);
    row->addWidget(icon, 0, Qt::AlignTop);
    m_text = selectable ? PublishText::selectable(text, font, color, this) : PublishText::label(text, font, color, this);
    m_text->setWordWrap(true);
    row->addWidget(m_text, 1);
    setAccessibleName(text);
}

QString SymbolLabel::text() const {
    return m_text->text();
}

void SymbolLabel::setText(const QString &text) {
    TextLabel::setShown(m_text, text);
    // The accessible name is a separate copy and would go stale without this.
    setAccessibleName(text);
}

} // namespace tovrel
