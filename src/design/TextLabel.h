#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// Labels for text that comes from outside (the farm's and the services'
// words): always plain, never read as markup.
namespace tovrel::TextLabel {

QLabel *make(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr);
// The text colour of a label or any widget that draws text.
void setColor(QWidget *widget, const QColor &color);

} // namespace tovrel::TextLabel
