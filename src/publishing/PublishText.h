#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QHBoxLayout;
class QLabel;
class QWidget;

// Labels of the publishing pages. Every text is plain: captions, states and
// the service's sentences come from outside and must never be read as markup.
namespace tovrel::PublishText {

QLabel *label(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr);
// Wrapping, selectable with the mouse and the keyboard.
QLabel *selectable(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr);
void setColor(QWidget *widget, const QColor &color);
// The row at the head of a page's content: its title, then whatever the page
// adds there.
QHBoxLayout *titleBar(const QString &title, QWidget *parent);

} // namespace tovrel::PublishText
