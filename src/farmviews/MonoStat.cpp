/*
 * Builds a small widget with a caption over a value and reads both back. The two labels are the
 * only store: the getters ask them for their text and colour, so a caller gets what is shown, with
 * the caption already in upper case.
 */
#include "farmviews/MonoStat.h"

#include "design/Theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tovrel {

namespace {
// Changes a copy of the label's own palette, so its other colour roles stay as they were.
// valueColor() reads this same role back.
void paint(QLabel *label, const QColor &color) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}
} // namespace

MonoStat::MonoStat(const QString &label, const QString &value, std::optional<QColor> tint, QWidget *parent)
    : QWidget(parent), m_caption(new QLabel(label.toUpper(), this)), m_value(new QLabel(value, this)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    QFont captionFont = Theme::mono(9, QFont::Medium);
    captionFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    m_caption->setFont(captionFont);
    m_caption->setTextFormat(Qt::PlainText);
    paint(m_caption, Theme::textSecondary);
    m_value->setFont(Theme::mono(12, QFont::Medium));
    m_value->setTextFormat(Qt::PlainText);
    paint(m_value, tint.value_or(Theme::textPrimary));
    column->addWidget(m_caption);
    column->addWidget(m_value);
}

void MonoStat::setValue(const QString &value) { m_value->setText(value); }
QString MonoStat::caption() const { return m_caption->text(); }
QString MonoStat::value() const { return m_value->text(); }
QColor MonoStat::valueColor() const { return m_value->palette().color(QPalette::WindowText); }

} // namespace tovrel
