#include "design/TextLabel.h"

#include "core/ShownText.h"

#include <QFontMetricsF>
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

void setShown(QLabel *label, const QString &text) {
    label->setText(label->wordWrap() ? ShownText::capped(text) : ShownText::oneLine(text));
}

QLabel *make(const QString &text, const QFont &font, const QColor &color, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(ShownText::capped(text));
    label->setFont(font);
    setColor(label, color);
    return label;
}

QString elided(const QString &text, const QFont &font, qreal width, Qt::TextElideMode mode) {
    const QString line = ShownText::oneLine(text);
    const QFontMetricsF fm(font);
    const QString out = fm.elidedText(line, mode, width);
    const QString ellipsis(QChar(0x2026));
    if (line.isEmpty() || line == ellipsis || (!out.isEmpty() && out != ellipsis))
        return out;
    // Not one character fits with the ellipsis: the first code points of the
    // first one that do, so the text still shows what it begins with.
    auto pointEnd = [&line](qsizetype at) {
        return at + (line.at(at).isHighSurrogate() && at + 1 < line.size() ? 2 : 1);
    };
    qsizetype end = pointEnd(0);
    for (int n = 1; n < ShownText::kClusterCodePoints && end < line.size(); ++n) {
        const qsizetype next = pointEnd(end);
        if (fm.horizontalAdvance(line.left(next) + ellipsis) > width)
            break;
        end = next;
    }
    return line.left(end) + ellipsis;
}

} // namespace tovrel::TextLabel
