#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class QLabel;

namespace tovrel {

// A label with a system symbol before its text, both in the text's colour.
// The text is plain and wraps; it can be made selectable so a sentence can be
// copied.
class SymbolLabel : public QWidget {
    Q_OBJECT
public:
    SymbolLabel(const QString &symbol, const QString &text, const QFont &font, const QColor &color,
                bool selectable = false, QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    QString text() const;
    void setText(const QString &text);
    QLabel *textLabel() const { return m_text; }

private:
    QString m_symbol;
    QLabel *m_text;
};

} // namespace tovrel
