/*
 * Recolours a widget through a copy of its palette, changing one role.
 */
#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace tovrel::WidgetColors {

inline void setText(QWidget *w, const QColor &color) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, color);
    w->setPalette(pal);
}

inline void setBackground(QWidget *w, const QColor &color) {
    // A plain child widget paints no background of its own without this.
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, color);
    w->setPalette(pal);
}

} // namespace tovrel::WidgetColors
