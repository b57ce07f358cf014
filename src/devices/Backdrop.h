#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace tovrel {

// Paints `widget`'s background in `color`: the fleet page's panels and sheets.
inline void fillBackground(QWidget *widget, const QColor &color) {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, color);
    widget->setPalette(pal);
    widget->setAutoFillBackground(true);
}

} // namespace tovrel
