#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// Labels for text that comes from outside (the farm's and the services'
// words): always plain, never read as markup.
namespace tovrel::TextLabel {

// The text is cut to what a label ever shows (ShownText::capped): a label
// that wraps grows with its lines.
QLabel *make(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr);
// Bounds the width a label of outside text asks for at the least: its text's
// width up to what a long real name takes, and no more, its text then cut
// off at the edge. A name of 10,000 characters would otherwise widen its
// row, page and window. Called again whenever the text changes.
void fitToRow(QLabel *label);
// Puts outside text into a label made for it: cut by lines as well as
// characters where the label wraps, on one line where it does not (a line
// break from outside would otherwise draw a second, clipped line).
void setShown(QLabel *label, const QString &text);
// The text colour of a label or any widget that draws text.
void setColor(QWidget *widget, const QColor &color);

// Outside text on one line, cut with "…" to fit `width` in `font`: what a
// painted row, chip or tile draws. Unlike QFontMetricsF::elidedText it never
// leaves a bare "…" of a text that has characters (a name that is one huge
// emoji sequence or a letter under hundreds of marks): when not even the
// first character fits, as many of its code points as fit are shown, at
// least the first. It cuts between characters as Unicode has them (Qt's own
// cut can fall inside one), and shapes only as much of the text as the
// width can show: a name of thousands of emoji costs what its first few do.
QString elided(const QString &text, const QFont &font, qreal width, Qt::TextElideMode mode = Qt::ElideRight);

// The width of one line of text in `font` where it is at most `most`; past
// that, some width above `most`. Only as much of the line is shaped as it
// takes to know.
qreal widthUpTo(const QString &line, const QFont &font, qreal most);

} // namespace tovrel::TextLabel
