#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace tovrel::AgentBits {

// A system symbol drawn at `size` in `tint`, as a fixed-size label.
QLabel *symbolLabel(const QString &symbol, const QColor &tint, qreal size, QWidget *parent);

// A symbol and a plain text beside it, `spacing` apart, both in `color`; the
// text wraps and, when `selectable`, can be selected and copied.
QWidget *iconText(const QString &symbol, const QString &text, const QFont &font, const QColor &color,
                  bool selectable, QWidget *parent, int spacing = 6);

} // namespace tovrel::AgentBits
