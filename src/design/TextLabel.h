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
// Lets a label of outside text take the width its row gives it, its text
// cut off at the edge, instead of asking for the text's whole width: a name
// of 10,000 characters would otherwise widen its row, page and window.
void fitToRow(QLabel *label);
// The text colour of a label or any widget that draws text.
void setColor(QWidget *widget, const QColor &color);

} // namespace tovrel::TextLabel
