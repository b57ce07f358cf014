#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class QLabel;
class QPlainTextEdit;

namespace tovrel {

class WholeTextView;

// Outside text an operator reads in order to act on it: a caption to
// approve, a run's error, a script's output, a log event. A label of outside
// text is cut to a screen's worth; this is not. It shows the text whole,
// plain, selectable and copyable as it came, in a view as tall as its lines
// up to `mostLines` of them and scrolling past that, so what follows it stays
// in reach. Only past a bound far beyond any real text (ShownText::whole) is
// anything cut, and a line under the view says so.
class WholeText : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
public:
    static constexpr int defaultMostLines = 12;

    WholeText(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr);

    void setText(const QString &text);
    // What the view shows, and what copying all of it gives.
    const QString &text() const;
    // The sentence under the view when a bound cut the text, else empty.
    QString noteText() const;

    void setMostLines(int lines);
    int mostLines() const;
    void setTextColor(const QColor &color);

    // The view itself: where the text is selected and scrolled.
    QPlainTextEdit *view() const;

private:
    WholeTextView *m_view;
    QLabel *m_note;
    QString m_source;
};

} // namespace tovrel
