#pragma once

#include "publishing/Capsule.h"

namespace tovrel {

// A small capsule of text in one of the theme's colours, on a faint fill of
// the same colour; always one line.
class TaskChip : public Capsule {
    Q_OBJECT
public:
    TaskChip(const QString &text, const QColor &color, QWidget *parent = nullptr);

    QColor color() const { return textColor(); }
};

} // namespace tovrel
