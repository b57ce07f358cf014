#pragma once

#include <QLabel>
#include <QStringList>

#include <array>

namespace tovrel {

// Plain text wrapped onto at most `maxLines` lines at the width it is given;
// text that does not fit ends the last line with an ellipsis. The label shows
// (and copies, when selectable) the cut text: for a title or a line of a
// banner, never for text read in order to act on it (WholeText).
//
// Lines break at word boundaries and, inside a word wider than the line,
// between two characters as Unicode has them (Qt's own finder takes a run of
// emoji joined twice or of Tamil conjuncts for one character and finds no
// place in it). Only as much of the text is laid out as its lines can show,
// once for each width: a name of thousands of emoji costs what its first
// lines do (each colour glyph shaped decodes its picture).
class ClampedLabel : public QLabel {
    Q_OBJECT
public:
    ClampedLabel(const QString &text, int maxLines, QWidget *parent = nullptr);

    // Use this, not QLabel::setText: the label lays out its lines anew.
    void setFullText(const QString &text);
    // The text as given, cut to what a label ever shows (ShownText::capped).
    const QString &fullText() const { return m_full; }
    int maxLines() const { return m_maxLines; }
    // The lines shown at `width`, joined by line breaks.
    QString clamped(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // How many characters of its text it has handed to Qt's layout so far,
    // and at how many widths it has broken it into lines: for the tests and
    // benchmarks that count its work rather than time it.
    qsizetype charactersLaidOut() const { return m_laidOut; }
    int layouts() const { return m_layouts; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Laid {
        int width = -1;
        QStringList lines;
    };

    // The layouts above it ask for its height at the same few widths again
    // and again: the last few are kept until the text or the font changes.
    const QStringList &linesAt(int width) const;
    QStringList lines(int width) const;
    qsizetype lineEnd(qsizetype start, qsizetype paragraphEnd, int width) const;
    int innerWidth(int width) const;
    void forgetLayouts();

    QString m_full;
    int m_maxLines;
    mutable std::array<Laid, 4> m_laid;
    mutable size_t m_nextLaid = 0;
    mutable int m_widest = -1;
    mutable qsizetype m_laidOut = 0;
    mutable int m_layouts = 0;
};

} // namespace tovrel
