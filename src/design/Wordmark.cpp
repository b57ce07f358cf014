/*
 * Sets the label's whole look once, in the constructor: text, font, colour and accessible name.
 */
#include "design/Wordmark.h"

#include "design/Theme.h"

namespace tovrel {

Wordmark::Wordmark(qreal size, QWidget *parent) : QLabel(QStringLiteral("tovrel"), parent)
{
    QFont font = Theme::sans(size, QFont::DemiBold);
    // At size 20 each gap between letters shrinks by 0.8 pixels.
    font.setLetterSpacing(QFont::AbsoluteSpacing, size * -0.04);
    setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Theme::bone);
    setPalette(pal);
    setTextFormat(Qt::PlainText);
    setAccessibleName(QStringLiteral("Tovrel"));
}

} // namespace tovrel
