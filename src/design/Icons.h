#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

// Every system-symbol name written in the sources is either wrapped in SYM()
// or passed as a literal straight to Icons::icon/pixmap/resourcePath: the
// symbol test scans the sources for both forms and checks each name is mapped.
#define SYM(name) name

class QLabel;
class QWidget;

namespace tovrel::Icons {

// The lucide icon a system-symbol name maps to; empty when unmapped.
QString lucideName(const QString &symbol);
// ":/tovrel/icons/<icon>.svg", or empty when the symbol is unmapped.
QString resourcePath(const QString &symbol);
// Every mapped symbol name.
QStringList symbols();

// The symbol drawn in one colour at any size. A null icon when unmapped.
QIcon icon(const QString &symbol, const QColor &tint);
// The symbol rendered into a square of `size` logical pixels.
QPixmap pixmap(const QString &symbol, const QColor &tint, qreal size, qreal devicePixelRatio = 1.0);
// A label showing the symbol, exactly `size` logical pixels square, drawn
// for `parent`'s pixel ratio.
QLabel *label(const QString &symbol, const QColor &tint, qreal size, QWidget *parent);

// Any monochrome pixmap recoloured to `tint`, keeping its alpha; used to draw
// a button's icon in the button's text colour.
QPixmap tinted(const QPixmap &source, const QColor &tint);

} // namespace tovrel::Icons
