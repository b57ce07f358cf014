/*
 * Sets font, colour and plain text once, then passes the title to its own setText; QLabel's is not
 * virtual, so a call through a QLabel pointer skips the upper-casing.
 */
#include "design/SectionLabel.h"

#include "design/Theme.h"

namespace tovrel {

SectionLabel::SectionLabel(const QString &text, QWidget *parent) : QLabel(parent)
{
    QFont font = Theme::mono(10, QFont::Medium);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Theme::ash);
    setPalette(pal);
    setTextFormat(Qt::PlainText);
    setText(text);
}

void SectionLabel::setText(const QString &text)
{
    QLabel::setText(text.toUpper());
}

} // namespace tovrel
