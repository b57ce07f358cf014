#include "agent/AgentBits.h"

#include "design/Icons.h"
#include "design/TextLabel.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QtMath>

namespace tovrel::AgentBits {

QLabel *symbolLabel(const QString &symbol, const QColor &tint, qreal size, QWidget *parent) {
    auto *l = new QLabel(parent);
    l->setPixmap(Icons::pixmap(symbol, tint, size, parent ? parent->devicePixelRatioF() : 1.0));
    l->setFixedSize(qCeil(size), qCeil(size));
    return l;
}

QWidget *iconText(const QString &symbol, const QString &text, const QFont &font, const QColor &color,
                  bool selectable, QWidget *parent, int spacing) {
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    const qreal size = QFontMetricsF(font).capHeight() + 3;
    row->addWidget(symbolLabel(symbol, color, size, box), 0, Qt::AlignTop);
    QLabel *label = TextLabel::make(text, font, color, box);
    label->setObjectName(QStringLiteral("text"));
    label->setWordWrap(true);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(label, 1);
    return box;
}

} // namespace tovrel::AgentBits
