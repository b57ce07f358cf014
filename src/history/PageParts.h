#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace tovrel::PageParts {

// Small helpers the history pages share for their plain parts.
void fill(QWidget *widget, const QColor &color);
// A label that shows its text as given (never as markup).
QLabel *text(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr);
void setTextColor(QLabel *label, const QColor &color);

// The centred empty state of a page: a 52-point icon tile in ash with 6
// points of extra room below it, an optional title and a sentence at most
// 420 wide, `spacing` apart.
QWidget *emptyState(const QString &symbol, const QString &title, const QFont &titleFont, const QString &sentence,
                    const QFont &sentenceFont, int spacing, QWidget *parent = nullptr);

} // namespace tovrel::PageParts
