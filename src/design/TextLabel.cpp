#include "design/TextLabel.h"

#include <QLabel>

#include <algorithm>

namespace tovrel::TextLabel {

void setColor(QWidget *widget, const QColor &color) {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    widget->setPalette(pal);
}

void fitToRow(QLabel *label) {
    // A minimum of its own overrides the label's minimum size hint, which is
    // the text's width (a wrapped label's longest word): kept while it is
    // one a real name can have, so the row shows it whole, and bounded
    // beyond, so no text can widen the row without end.
    constexpr int widest = 320;
    label->setMinimumWidth(0);
    label->setMinimumWidth(std::min(label->minimumSizeHint().width(), widest));
}

QLabel *make(const QString &text, const QFont &font, const QColor &color, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    setColor(label, color);
    return label;
}

} // namespace tovrel::TextLabel
